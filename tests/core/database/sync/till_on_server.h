#pragma once
// What the tests of a till on a server of their own share: the service over a new local file, the
// server made to go away and to come back, and the waits on the service's work.
#include "core/checkout/checkout_service.h"
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/sync/raw_writes.h"
#include "core/phone_link/phone_protocol.h"
#include "core/utils/errors.h"
#include "own_cluster.h"
#include "tcp_relay.h"
#include "test_database.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace kestrova::test {

// When the tests' own rows were written.
inline const QString kWhen = QStringLiteral("2024-05-01T10:00:00.000");

// A product at 2 DA, titled by its code; gives its id.
inline qint64 productAtTwo(DatabaseAdapter& db, const QString& barcode, double stock = 1000) {
    return db.insert("products", {{"barcode", barcode}, {"title", barcode}, {"stock_qty", stock}, {"retail_price", 2.0},
                                  {"created_at", kWhen}, {"updated_at", kWhen}});
}

// A sale of one at 2 DA as a till stores it (header, line, stock lowered); gives the number on
// its receipt.
inline qint64 sellOne(DatabaseAdapter& db, qint64 product, const QString& title) {
    qint64 id = 0;
    db.transaction([&](DatabaseAdapter& tx) {
        id = tx.insert("sales", {{"date_time", kWhen}, {"total_amount", 2.0}, {"tax_amount", 0.0}, {"payment_mode", "cash"}});
        tx.insert("sale_items", {{"sale_id", id}, {"product_id", product}, {"quantity", 1.0}, {"unit_price", 2.0}, {"title", title}});
        tx.rawUpdate(RawWrites::kLowerStock, {1.0, kWhen, product});
    });
    return id;
}

// The same sale as a phone sends it, without a number of its own.
inline phone::PhoneSale phoneSaleOfOne(qint64 product, const QString& title) {
    phone::PhoneSale sale;
    sale.sale.dateTime = kWhen;
    sale.sale.totalAmount = 2;
    sale.sale.paymentMode = QStringLiteral("cash");
    SaleItem item;
    item.productId = product;
    item.quantity = 1;
    item.unitPrice = 2;
    item.title = title;
    sale.items << item;
    return sale;
}

// A recheck as the badge asks for it; gives whether the mode changed.
inline bool recheck(DatabaseService& service) {
    std::optional<bool> changed;
    service.recheckConnection([&](bool c) { changed = c; }, DatabaseService::Trigger::User);
    if (!QTest::qWaitFor([&] { return changed.has_value(); }, 30000)) throw DatabaseError("recheck did not finish");
    return *changed;
}

inline void waitIdle(DatabaseService& service) {
    if (!QTest::qWaitFor([&] { return !service.isBusy(); }, 30000)) throw DatabaseError("service stayed busy");
}

// The copy of the server into the local file, as the 300-second timer runs it.
inline void mirror(DatabaseService& service) {
    bool done = false;
    service.refreshLocalMirror([&] { done = true; });
    if (!QTest::qWaitFor([&] { return done; }, 30000)) throw DatabaseError("the copy did not finish");
}

inline qint64 scalar(DatabaseAdapter& db, const QString& sql, const QVariantList& args = {}) {
    return db.rawQuery(sql, args).first().first().toLongLong();
}

inline qint64 scalar(PgConnection& c, const QString& sql, const QVariantList& args = {}) {
    return c.exec(sql, args).rows.first().first().toLongLong();
}

// The service over a new local file, its first test of the server done.
inline DatabaseService& openService(const QString& path) {
    DatabaseService& service = DatabaseService::instance();
    service.initDatabaseAt(path);
    waitIdle(service);
    return service;
}

// The service over a new local file in the folder.
inline DatabaseService& openService(const QTemporaryDir& dir) { return openService(dir.filePath("local.db")); }

// Away: the address points at nothing, and the till goes offline.
inline void goAway(DatabaseService& service) {
    pointAt(freePort());
    if (!recheck(service)) throw DatabaseError("the till did not go offline");
}

// Back at the server's port: the journal replayed, the server copied.
inline void comeBack(DatabaseService& service, int port) {
    pointAt(port);
    if (!recheck(service)) throw DatabaseError("the server did not take over");
    waitIdle(service);
}

// What the checkout of the cart answers: empty when it stored the sale, else the rule's text.
inline QString checkoutRefusal(const CheckoutRequest& cart) {
    try {
        CheckoutService().checkout(cart);
    } catch (const RuleViolation& e) {
        return e.message();
    }
    return QString();
}

// Before each test: an empty server database, the till's address pointing at it.
inline void emptyServer(OwnCluster& cluster) {
    pointAt(cluster.port());
    auto c = cluster.connect();
    c->exec("DROP SCHEMA public CASCADE");
    c->exec("CREATE SCHEMA public");
    DbConfig::saveServerIp("127.0.0.1");
}

// After each test: the service closed with its timers, the address forgotten.
inline void closeService() {
    DatabaseService::instance().stopPeriodicChecks();
    DatabaseService::instance().close();
    DbConfig::clearServerIp();
}

// A test class over a cluster of its own: started and emptied before each test, the till
// closed after it.
class OwnServerTest : public QObject {
    Q_OBJECT
protected:
    std::unique_ptr<OwnCluster> cluster_;

private slots:
    void initTestCase() {
        KESTROVA_REQUIRE_PG();
        if (qEnvironmentVariableIsEmpty("KESTROVA_PG_HELPER")) QSKIP("no cluster helper (run scripts/test.sh)");
        cluster_ = std::make_unique<OwnCluster>();
        QVERIFY(cluster_->port() > 0);
        DbConfig::savePassword("pos_test");
    }

    void init() {
        cluster_->start();
        emptyServer(*cluster_);
    }

    void cleanup() { closeService(); }
};

} // namespace kestrova::test
