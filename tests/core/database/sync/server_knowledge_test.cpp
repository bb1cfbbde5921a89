// What a till's local file knows of its server, against a PostgreSQL cluster of this test's own
// (a second connection plays the other till): it begins with the first copy, even one cut
// halfway; a restore forgets it, but for the till's own sale numbers; another server behind the
// same address starts it afresh.
#include "core/checkout/checkout_service.h"
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/sale_id_block.h"
#include "core/repositories/held_order_repository.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/backup_service.h"
#include "core/utils/errors.h"
#include "log_capture.h"
#include "own_cluster.h"
#include "tcp_relay.h"
#include "till_on_server.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QString kReturnsUnknown = QStringLiteral("Les retours de cette vente ne sont pas encore connus de la caisse : "
                                               "retour possible une fois le serveur de nouveau joignable");

QString refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const RuleViolation& e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

// The other till's sale on the server: one line of `qty` at 10; gives the sale and its line.
std::pair<qint64, qint64> sellThere(PgConnection& other, qint64 product, double qty) {
    const qint64 sale = scalar(other, "INSERT INTO sales (date_time, total_amount, tax_amount, payment_mode) "
                                      "VALUES ($1, $2, 0, 'cash') RETURNING id", {kWhen, qty * 10});
    const qint64 line = scalar(other, "INSERT INTO sale_items (sale_id, product_id, quantity, unit_price, title) "
                                      "VALUES ($1, $2, $3, 10, 'P1') RETURNING id", {sale, product, qty});
    other.exec("UPDATE products SET stock_qty = stock_qty - $1 WHERE id = $2", {qty, product});
    return {sale, line};
}

// The other till gives back `qty` of the line; the whole sale when `full`.
void returnThere(PgConnection& other, qint64 sale, qint64 line, qint64 product, double qty, bool full) {
    const qint64 ret = scalar(other, "INSERT INTO sale_returns (sale_id, return_date, return_type, total_refund, created_at) "
                                     "VALUES ($1, $2, $3, $4, $2) RETURNING id", {sale, kWhen, full ? "full" : "partial", qty * 10});
    other.exec("INSERT INTO sale_return_items (return_id, sale_item_id, product_id, quantity_returned, unit_price, refund_amount) "
               "VALUES ($1, $2, $3, $4, 10, $5)", {ret, line, product, qty, qty * 10});
    other.exec("UPDATE products SET stock_qty = stock_qty + $1 WHERE id = $2", {qty, product});
    if (full) other.exec("UPDATE sales SET is_cancelled = 1, cancelled_at = $1 WHERE id = $2", {kWhen, sale});
}

// A sale of one line at this till, through the repository, in the store that is live.
qint64 sellHere(qint64 product, double qty, const QString& title) {
    Sale sale;
    sale.dateTime = kWhen;
    sale.totalAmount = qty * 10;
    sale.paymentMode = "cash";
    SaleItem item;
    item.productId = product;
    item.quantity = qty;
    item.unitPrice = 10;
    item.title = title;
    return SaleRepository().createSaleWithItems(sale, {item});
}

// The returns of a sale on the server: their count and what they refunded.
QString returnsOnServer(PgConnection& server, qint64 sale) {
    const Row r = server.exec("SELECT COUNT(DISTINCT sr.id) AS n, COALESCE(SUM(sri.refund_amount), 0) AS refund FROM sale_returns sr "
                              "LEFT JOIN sale_return_items sri ON sri.return_id = sr.id WHERE sr.sale_id = $1", {sale})
                          .rows.value(0);
    return QStringLiteral("%1 returns, %2 refunded").arg(r.value("n").toLongLong()).arg(r.value("refund").toDouble());
}

} // namespace

class ServerKnowledgeTest : public OwnServerTest {
    Q_OBJECT
    // The replay cut as the server's answer carrying the tag arrives; the till stays offline.
    // The log says the replay stopped, and how many entries wait.
    static void replayCut(DatabaseService& service, TcpRelay& relay, const QByteArray& tag) {
        LogCapture log;
        relay.cutOnAnswer(tag);
        pointAt(relay.port());
        QVERIFY(!recheck(service));
        QVERIFY(relay.didCut());
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        pointAt(freePort());
        QCOMPARE(log.linesWith("[SyncQueue] resync"),
                 QStringList{QStringLiteral("[SyncQueue] resync stopped: %1 pending operations still waiting").arg(service.pendingCount())});
    }

    // The replay runs while the file refuses one of its writes (as a full disk would): the
    // journal's entries marked replayed, after the server committed them; or the marks of what a
    // batch sends, before its commit. The entries still wait here.
    static void replayWithTheFileRefusing(DatabaseService& service, TcpRelay& relay, const QString& write) {
        const bool keeping = write == "keep";
        SqliteAdapter& file = *service.sqliteAdapter();
        file.execute(keeping ? "CREATE TRIGGER file_refuses BEFORE UPDATE OF synced ON sync_queue WHEN NEW.synced = 1 "
                               "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"
                             : "CREATE TRIGGER file_refuses BEFORE INSERT ON server_knowledge WHEN NEW.key LIKE 'journal_in_doubt:%' "
                               "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
        LogCapture log;
        pointAt(relay.port());
        recheck(service);
        waitIdle(service);
        file.execute("DROP TRIGGER file_refuses");
        QVERIFY(!log.linesWith(keeping ? "[SyncQueue] cannot mark replayed entries" : "[SyncQueue] cannot mark entries sent").isEmpty());
        pointAt(freePort());
    }

private slots:
    // The first copy of a new till is cut after the sales, before their returns and the customers
    // (the link lost as the returns arrive). Offline, the file is a copy all the same: a sale
    // another till then returned in full is not refunded again, and a sale to a customer read on
    // the server is not refused for want of the customer.
    void firstCopyCutHalfwayLeavesACopy() {
        auto other = cluster_->connect();
        ServerSchema::ensure(*other);
        const qint64 product = scalar(*other, "INSERT INTO products (barcode, title, stock_qty, retail_price, created_at, updated_at) "
                                              "VALUES ('P1', 'P1', 20, 10, $1, $1) RETURNING id", {kWhen});
        const qint64 customer = scalar(*other, "INSERT INTO customers (name, created_at, updated_at) VALUES ('Ali', $1, $1) RETURNING id",
                                       {kWhen});
        const auto [sale, line] = sellThere(*other, product, 2);
        // Seven returns of another sale, one at a time: the copy of the returns is the first
        // answer of seven rows the till receives.
        const auto [sold, soldLine] = sellThere(*other, product, 7);
        for (int i = 0; i < 7; ++i) returnThere(*other, sold, soldLine, product, 1, false);

        TcpRelay relay(cluster_->port());
        relay.cutOnAnswer("SELECT 7");
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(relay.didCut());
        pointAt(freePort());
        recheck(service);
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        SqliteAdapter& local = *service.sqliteAdapter();
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sales"), 2);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sale_returns"), 0);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM customers"), 0);

        returnThere(*other, sale, line, product, 2, true);
        const qint64 saleId = sale, lineId = line;  // for the lambda
        QCOMPARE(refusal([&] { ReturnRepository().processReturn({{lineId, {}, 2.0}}, "offline", saleId); }), kReturnsUnknown);

        CheckoutRequest cart;
        CartItem item;
        item.product = *ProductRepository().findByBarcode("P1");
        item.quantity = 1;
        cart.lines << item;
        cart.paymentMode = "cash";
        Customer ali;
        ali.id = customer;
        ali.name = "Ali";
        cart.customer = ali;
        QCOMPARE(checkoutRefusal(cart), QString());

        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(returnsOnServer(*other, sale), QString("1 returns, 20 refunded"));
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sales"), 3);
        QCOMPARE(scalar(*other, "SELECT total_spent FROM customers WHERE id = $1", {customer}), 10);
    }

    // Two tills on one server, this one with a complete copy. Offline it judges a return only of a
    // sale it stored itself while the server was away and has not replayed: any other sale the
    // other till may have returned a moment ago (here it did, whole, online), and the return waits
    // for the server. So does a sale whose replay may have reached the server: its commit's answer
    // lost, or the file unable to keep what the server committed. A replay cut before its commit
    // leaves the sale this till's own. The server ends with one return of 1 200 and the oil
    // restocked once.
    void offlineReturnIsJudgedOnlyForTheTillsOwnWaitingSales_data() {
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QString>("answer");
        QTest::newRow("the other till's sale, returned there") << "theirs" << kReturnsUnknown;
        QTest::newRow("this till's offline sale, replayed and returned there") << "replayed" << kReturnsUnknown;
        QTest::newRow("this till's sale whose commit answer was lost, returned there") << "answer lost" << kReturnsUnknown;
        QTest::newRow("this till's offline sale, its replay's commit answer lost, returned there")
            << "replay answer lost" << kReturnsUnknown;
        QTest::newRow("this till's offline sale, its replay committed but not kept, returned there")
            << "replay not kept" << kReturnsUnknown;
        QTest::newRow("this till's offline sale, waiting") << "waiting" << QString("<accepted>");
        QTest::newRow("this till's offline sale, its replay cut before its commit") << "replay cut" << QString("<accepted>");
        QTest::newRow("this till's offline sale, its replay unable to mark what it sends") << "replay unmarked" << QString("<accepted>");
    }
    void offlineReturnIsJudgedOnlyForTheTillsOwnWaitingSales() {
        QFETCH(QString, sale);
        QFETCH(QString, answer);
        auto other = cluster_->connect();
        ServerSchema::ensure(*other);
        const qint64 oil = scalar(*other, "INSERT INTO products (barcode, title, stock_qty, retail_price, created_at, updated_at) "
                                          "VALUES ('6130000000011', 'Huile Elio 5 L', 10, 1200, $1, $1) RETURNING id", {kWhen});
        if (sale == "theirs") {
            other->exec("INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode) VALUES (3207, $1, 1200, 0, 'cash')",
                        {kWhen});
            other->exec("INSERT INTO sale_items (sale_id, product_id, quantity, unit_price, title) VALUES (3207, $1, 1, 1200, 'Huile')",
                        {oil});
            other->exec("UPDATE products SET stock_qty = stock_qty - 1 WHERE id = $1", {oil});
        }
        TcpRelay relay(cluster_->port());
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        mirror(service);  // the complete first copy

        // A sale of one oil at 1 200, as a till stores it.
        const auto sellOil = [&] {
            Sale s;
            s.dateTime = kWhen;
            s.totalAmount = 1200;
            s.paymentMode = "cash";
            SaleItem item;
            item.productId = oil;
            item.quantity = 1;
            item.unitPrice = 1200;
            item.title = "Huile";
            return SaleRepository().createSaleWithItems(s, {item});
        };
        qint64 saleId = 3207;
        if (sale == "answer lost") {
            relay.cutOnAnswer("COMMIT");
            saleId = sellOil();
            QVERIFY(relay.didCut());
            QCOMPARE(service.mode(), DbMode::sqliteOffline);
            pointAt(freePort());
            QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sales WHERE id = $1", {saleId}), 1);  // it stands there
        } else if (sale != "theirs") {
            goAway(service);
            saleId = sellOil();
            if (sale == "replayed") comeBack(service, cluster_->port());
        }
        if (sale.startsWith("replay ")) {
            // The server back behind the relay, and the replay of the sale loses its link.
            const bool committed = sale == "replay answer lost" || sale == "replay not kept";
            if (sale == "replay not kept") replayWithTheFileRefusing(service, relay, "keep");
            else if (sale == "replay unmarked") replayWithTheFileRefusing(service, relay, "mark");
            else replayCut(service, relay, committed ? "COMMIT" : "INSERT 0 1");
            if (QTest::currentTestFailed()) return;
            QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sales WHERE id = $1", {saleId}), committed ? 1 : 0);
            QVERIFY(service.pendingCount() > 0);
        }
        if (sale != "waiting" && sale != "replay cut" && sale != "replay unmarked") {
            // Till 1, online, returns the sale whole on its own connection.
            PostgresAdapter tillOne(std::shared_ptr<PgConnection>(cluster_->connect()));
            const qint64 line = scalar(*other, "SELECT id FROM sale_items WHERE sale_id = $1", {saleId});
            ReturnRepository(tillOne).processReturn({{line, {}, 1.0}}, "Retour client", saleId);
        }
        if (service.isOnline()) goAway(service);

        // Till 2, cut off, still shows the sale as it last knew it and is asked the same return.
        QVERIFY(!SaleRepository().getSaleById(saleId)->isCancelled);
        const qint64 line = scalar(*service.sqliteAdapter(), "SELECT id FROM sale_items WHERE sale_id = ?", {saleId});
        QCOMPARE(refusal([&] { ReturnRepository().processReturn({{line, {}, 1.0}}, "Retour client", saleId); }), answer);

        LogCapture log;
        const bool replays = service.pendingCount() > 0;
        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        if (replays) QCOMPARE(log.linesWith("[SyncQueue] resync"), QStringList{"[SyncQueue] resync complete"});
        QCOMPARE(returnsOnServer(*other, saleId), QString("1 returns, 1200 refunded"));
        QCOMPARE(scalar(*other, "SELECT stock_qty FROM products WHERE id = $1", {oil}), 10);
        QCOMPARE(scalar(*other, "SELECT is_cancelled FROM sales WHERE id = $1", {saleId}), 1);
        // The file reads the return too, once the server is heard from.
        QVERIFY(SaleRepository().getSaleById(saleId)->isCancelled);
    }

    // A backup restored while the server is away: the file knows nothing of the server's rows
    // until its next copy. A sale returned online since the backup is not refunded again, and a
    // code deleted on the server since is not offered; once copied, the file knows both again.
    void restoredFileKnowsNothingOfTheServerUntilItsNextCopy() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        auto other = cluster_->connect();
        const qint64 product = scalar(*other, "INSERT INTO products (barcode, title, stock_qty, retail_price, created_at, updated_at) "
                                              "VALUES ('P1', 'P1', 10, 10, $1, $1) RETURNING id", {kWhen});
        const qint64 owner = scalar(*other, "INSERT INTO customers (name, client_type, created_at, updated_at) "
                                            "VALUES ('Sarl Atlas', 'business', $1, $1) RETURNING id", {kWhen});
        const qint64 code = scalar(*other, "INSERT INTO promo_codes (code, business_id, discount_value, valid_from, created_at) "
                                           "VALUES ('ETE', $1, 10, '2024-01-01', $2) RETURNING id", {owner, kWhen});
        const qint64 saleId = sellHere(product, 2, "P1");
        const qint64 lineId = scalar(*other, "SELECT id FROM sale_items WHERE sale_id = $1", {saleId});
        mirror(service);
        QVERIFY(PromoCodeRepository().findByCode("ETE"));
        const QString backup = BackupService::instance().createBackup();

        ReturnRepository().processReturn({{lineId, {}, 2.0}}, "online", saleId);
        other->exec("DELETE FROM promo_codes WHERE id = $1", {code});

        pointAt(freePort());
        BackupService::instance().restoreFromPath(backup, false);
        waitIdle(service);
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        QCOMPARE(refusal([&] { ReturnRepository().processReturn({{lineId, {}, 2.0}}, "offline", saleId); }), kReturnsUnknown);
        QVERIFY(!PromoCodeRepository().findByCode("ETE"));

        comeBack(service, cluster_->port());
        goAway(service);
        QCOMPARE(refusal([&] { ReturnRepository().processReturn({{lineId, {}, 2.0}}, "offline", saleId); }),
                 QString("Cette vente a déjà été intégralement retournée"));
        QVERIFY(!PromoCodeRepository().findByCode("ETE"));
        QCOMPARE(returnsOnServer(*other, saleId), QString("1 returns, 20 refunded"));
    }

    // Two carts taken back offline and sold, both held at the backup: one of the server (its
    // hold's answer lost, so the till kept a copy), one held here. A backup restored before the
    // server is back offers neither again, and the server's copy is gone once it is back.
    void restoredFileKeepsTheCartsThisTillTook() {
        TcpRelay relay(cluster_->port());
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        HeldOrderRepository repo;
        CartItem line;
        line.product = CartItem::inMemoryProduct("Piles", "Piles", 150);
        line.quantity = 1;
        relay.cutOnAnswer("COMMIT");
        repo.create("Attente 1", {line});
        QVERIFY(relay.didCut());
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        pointAt(freePort());
        repo.create("Attente 2", {line});
        const QList<HeldOrder> held = repo.getAll();
        QCOMPARE(held.size(), 2);
        const QString backup = BackupService::instance().createBackup();
        for (const HeldOrder& cart : held) QVERIFY(repo.take(cart).has_value());

        BackupService::instance().restoreFromPath(backup, false);
        waitIdle(service);
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        QCOMPARE(repo.getAll().size(), 0);

        comeBack(service, cluster_->port());
        QCOMPARE(scalar(*cluster_->connect(), "SELECT COUNT(*) FROM held_orders"), 0);
        QCOMPARE(repo.getAll().size(), 0);
    }

    // A backup taken with a sale waiting for the server, restored with its journal kept once that
    // sale was replayed and then returned in full at another till. Offline the sale is not
    // refunded again; the kept entry replayed and the server copied, it reads as returned.
    void saleKeptInARestoredJournalHasItsReturnsUnknown() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        auto other = cluster_->connect();
        const qint64 product = scalar(*other, "INSERT INTO products (barcode, title, stock_qty, retail_price, created_at, updated_at) "
                                              "VALUES ('P1', 'P1', 10, 10, $1, $1) RETURNING id", {kWhen});
        mirror(service);
        goAway(service);
        const qint64 saleId = sellHere(product, 2, "P1");
        const int waiting = service.pendingCount();
        QVERIFY(waiting > 0);
        const QString backup = BackupService::instance().createBackup();
        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        const qint64 lineId = scalar(*other, "SELECT id FROM sale_items WHERE sale_id = $1", {saleId});
        returnThere(*other, saleId, lineId, product, 2, true);

        pointAt(freePort());
        BackupService::instance().restoreFromPath(backup, true);
        waitIdle(service);
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        QCOMPARE(service.pendingCount(), waiting);
        QCOMPARE(refusal([&] { ReturnRepository().processReturn({{lineId, {}, 2.0}}, "offline", saleId); }), kReturnsUnknown);
        // The till's own sale made after the restore is its own to return.
        const qint64 mine = sellHere(product, 1, "mine");
        const qint64 mineLine = scalar(*service.sqliteAdapter(), "SELECT id FROM sale_items WHERE sale_id = ?", {mine});
        QCOMPARE(refusal([&] { ReturnRepository().processReturn({{mineLine, {}, 1.0}}, "offline", mine); }), QString("<accepted>"));

        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        goAway(service);
        QCOMPARE(refusal([&] { ReturnRepository().processReturn({{lineId, {}, 2.0}}, "offline", saleId); }),
                 QString("Cette vente a déjà été intégralement retournée"));
        QCOMPARE(returnsOnServer(*other, saleId), QString("1 returns, 20 refunded"));
        QCOMPARE(returnsOnServer(*other, mine), QString("1 returns, 10 refunded"));
    }

    // The shop's server database made afresh behind the same address: the till knows it for
    // another server, and gives none of the old one's sale numbers offline, which the new one
    // hands to other tills. Its offline sale keeps the number on its receipt.
    void newServerBehindTheSameAddressStartsAfresh() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        QVERIFY(SaleIdBlock::remaining(*service.sqliteAdapter()) > 0);  // numbers of the old server
        goAway(service);

        emptyServer(*cluster_);
        auto other = cluster_->connect();
        ServerSchema::ensure(*other);
        const qint64 product = scalar(*other, "INSERT INTO products (barcode, title, stock_qty, retail_price, created_at, updated_at) "
                                              "VALUES ('P1', 'P1', 100, 10, $1, $1) RETURNING id", {kWhen});
        pointAt(freePort());
        comeBack(service, cluster_->port());
        goAway(service);
        const qint64 theirs = sellThere(*other, product, 1).first;

        const qint64 mine = sellHere(product, 1, "mine");
        QVERIFY2(mine != theirs, qPrintable(QStringLiteral("the till gave the new server's number %1").arg(mine)));

        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(other->exec("SELECT title FROM sale_items WHERE sale_id = $1", {mine}).rows.value(0).value("title").toString(),
                 QString("mine"));
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sales"), 2);
    }
};

KESTROVA_TEST(ServerKnowledgeTest)
#include "server_knowledge_test.moc"
