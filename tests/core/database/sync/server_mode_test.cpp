// Server mode against a PostgreSQL cluster of this test's own, which it stops and starts: the
// journal, the switch both ways, the replay with its id remapping and the copy into the local file.
#include "core/database/connection_manager.h"
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/sync_queue.h"
#include "core/utils/errors.h"
#include "test_database.h"
#include "test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QString kWhen = QStringLiteral("2024-05-01T10:00:00.000");

// A cluster in a folder of its own (pg.sh gives it pos_user and the kestrova database).
class Cluster {
public:
    Cluster() {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        port_ = run("start").trimmed().toInt();
    }
    ~Cluster() { run("stop"); }
    void stop() { run("stop"); }
    void start() { run("start"); }
    void restart() { run("restart"); }
    int port() const { return port_; }
    std::unique_ptr<PgConnection> connect() const {
        PgConnection::Params p{.host = "127.0.0.1", .port = port_, .dbname = "kestrova", .user = "pos_user", .password = "pos_test"};
        return PgConnection::connect(p);
    }

private:
    QByteArray run(const QString& command) {
        QProcess p;
        p.start(qEnvironmentVariable("KESTROVA_PG_HELPER"), {command, dir_.path() + "/cluster"});
        p.waitForFinished(120000);
        if (p.exitCode() != 0) qWarning().noquote() << "[Test] pg.sh " + command + ": " + p.readAllStandardError();
        return p.readAllStandardOutput();
    }
    QTemporaryDir dir_;
    int port_ = 0;
};

int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

void pointAt(int port) { qputenv("KESTROVA_PG_PORT", QByteArray::number(port)); }

bool recheck(DatabaseService& service) {
    std::optional<bool> changed;
    service.recheckConnection([&](bool c) { changed = c; }, DatabaseService::Trigger::User);
    if (!QTest::qWaitFor([&] { return changed.has_value(); }, 30000)) throw DatabaseError("recheck did not finish");
    return *changed;
}

void waitIdle(DatabaseService& service) {
    if (!QTest::qWaitFor([&] { return !service.isBusy(); }, 30000)) throw DatabaseError("service stayed busy");
}

qint64 scalar(DatabaseAdapter& db, const QString& sql, const QVariantList& args = {}) {
    return db.rawQuery(sql, args).first().first().toLongLong();
}

qint64 scalar(PgConnection& c, const QString& sql, const QVariantList& args = {}) {
    return c.exec(sql, args).rows.first().first().toLongLong();
}

Row saleRow(double total) {
    return {{"date_time", kWhen}, {"total_amount", total}, {"tax_amount", 0.0}, {"payment_mode", "cash"}};
}

// A sale as the till stores it: header, lines, stock lowered, loyalty movement.
qint64 sell(DatabaseAdapter& db, qint64 productId, qint64 customerId, const QString& title, double qty) {
    qint64 saleId = 0;
    db.transaction([&](DatabaseAdapter& tx) {
        saleId = tx.insert("sales", saleRow(qty * 2.0));
        tx.insert("sale_items", {{"sale_id", saleId}, {"product_id", productId}, {"quantity", qty},
                                 {"unit_price", 2.0}, {"title", title}});
        tx.rawUpdate("UPDATE products SET stock_qty = stock_qty - ?, updated_at = ? WHERE id = ?", {qty, kWhen, productId});
        tx.insert("loyalty_transactions", {{"customer_id", customerId}, {"sale_id", saleId}, {"points", 5},
                                           {"reason", "sale"}, {"created_at", kWhen}});
    });
    return saleId;
}

} // namespace

class ServerModeTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Cluster> cluster_;

private slots:
    void initTestCase() {
        KESTROVA_REQUIRE_PG();
        if (qEnvironmentVariableIsEmpty("KESTROVA_PG_HELPER")) QSKIP("no cluster helper (run scripts/test.sh)");
        cluster_ = std::make_unique<Cluster>();
        QVERIFY(cluster_->port() > 0);
        DbConfig::savePassword("pos_test");
    }

    void init() {
        // Every test starts from an empty server database.
        pointAt(cluster_->port());
        cluster_->start();
        auto c = cluster_->connect();
        c->exec("DROP SCHEMA public CASCADE");
        c->exec("CREATE SCHEMA public");
        DbConfig::saveServerIp("127.0.0.1");
    }

    void cleanup() {
        DatabaseService::instance().close();
        ConnectionManager::setCurrentMode(DbMode::sqliteOffline);
        DbConfig::clearServerIp();
    }

    void noAddressMeansOfflineWithoutAttempt() {
        DbConfig::clearServerIp();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        QVERIFY(!service.isBusy());
        QCOMPARE(ConnectionManager::currentMode(), DbMode::sqliteOffline);
        QVERIFY(!recheck(service));
        DbConfig::saveServerIp("   ");
        QVERIFY(!DbConfig::hasServerConfig());
        QVERIFY(!ConnectionManager::tryConnect());
    }

    void offlineSaleReachesTheServer() {
        cluster_->stop();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        QCOMPARE(ConnectionManager::currentMode(), DbMode::sqliteOffline);

        DatabaseAdapter& db = service.adapter();
        const qint64 product = db.insert("products", {{"barcode", "P1"}, {"title", "Pain"}, {"stock_qty", 10.0},
                                                      {"created_at", kWhen}, {"updated_at", kWhen}});
        const qint64 customer = db.insert("customers", {{"name", "Ali"}, {"created_at", kWhen}, {"updated_at", kWhen}});
        const qint64 sale = sell(db, product, customer, "Pain", 3);
        db.insert("config", {{"key", "store_name"}, {"value", "Un"}}, DatabaseAdapter::Conflict::Replace);
        db.insert("config", {{"key", "store_name"}, {"value", "Deux"}}, DatabaseAdapter::Conflict::Replace);
        QCOMPARE(db.update("sales", {{"notes", "x"}}, "id = ?", {999}), 0); // no row, no entry
        db.insert("held_orders", {{"cart_json", "[]"}, {"created_at", kWhen}}); // not synchronised

        const Rows journal = service.sqliteAdapter()->query("sync_queue", {.orderBy = "id"});
        QStringList ops;
        for (const Row& r : journal) ops << r.value("operation").toString() + " " + r.value("table_name").toString();
        QCOMPARE(ops, QStringList({"INSERT products", "INSERT customers", "INSERT sales", "INSERT sale_items",
                                   "RAW_UPDATE products", "INSERT loyalty_transactions", "INSERT config", "INSERT config"}));
        QVERIFY(journal.at(2).value("row_data").toString().contains(QString("\"id\":%1").arg(sale)));

        cluster_->start();
        QVERIFY(recheck(service));
        QCOMPARE(ConnectionManager::currentMode(), DbMode::postgres);
        waitIdle(service);

        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales WHERE id = $1", {sale}), 1);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_items WHERE sale_id = $1", {sale}), 1);
        QCOMPARE(server->exec("SELECT stock_qty FROM products").rows.first().value("stock_qty").toDouble(), 7.0);
        QCOMPARE(server->exec("SELECT value FROM config WHERE key = 'store_name'").rows.first().value("value").toString(),
                 QString("Deux"));
        QCOMPARE(SyncQueue::pendingCount(*service.sqliteAdapter()), 0);

        // The server's sequence continues after the replayed ids.
        QCOMPARE(service.adapter().insert("sales", saleRow(1.0)), sale + 1);
        // The mirror holds the server's rows (the settings seeded there included).
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM sales"), 1);
        QVERIFY(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM config") >= 38);
    }

    // Another till takes the id of this till's offline sale; both sales must survive whole.
    void collidingIdsAreRemapped() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        QCOMPARE(ConnectionManager::currentMode(), DbMode::postgres);

        DatabaseAdapter& online = service.adapter();
        const qint64 product = online.insert("products", {{"barcode", "P1"}, {"title", "Pain"}, {"stock_qty", 100.0},
                                                          {"created_at", kWhen}, {"updated_at", kWhen}});
        const qint64 customer = online.insert("customers", {{"name", "Ali"}, {"created_at", kWhen}, {"updated_at", kWhen}});
        // The 300-second copy brings the catalogue into the local file; the sale after it is not there.
        bool mirrored = false;
        service.refreshLocalMirror([&] { mirrored = true; });
        QTRY_VERIFY(mirrored);
        const qint64 first = sell(online, product, customer, "online", 1);

        // Away: the address points at nothing.
        pointAt(freePort());
        QVERIFY(recheck(service));
        QCOMPARE(ConnectionManager::currentMode(), DbMode::sqliteOffline);

        // Alone, this till never reuses an id the server gave, even before any copy.
        const qint64 mine = sell(service.adapter(), product, customer, "offline", 2);
        QCOMPARE(mine, first + 1);

        // Meanwhile another till sells under the same id on the server.
        auto other = cluster_->connect();
        other->exec("INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode) VALUES ($1, $2, 50, 0, 'card')",
                    {mine, kWhen});
        other->exec("INSERT INTO sale_items (sale_id, product_id, quantity, unit_price, title) VALUES ($1, $2, 9, 2, 'other')",
                    {mine, product});
        other->exec("SELECT setval('sales_id_seq', $1)", {mine});

        pointAt(cluster_->port());
        QVERIFY(recheck(service));
        waitIdle(service);

        const Rows sales = other->exec("SELECT s.id, s.total_amount, i.title, i.quantity FROM sales s "
                                       "JOIN sale_items i ON i.sale_id = s.id ORDER BY s.id").rows;
        QCOMPARE(sales.size(), 3);
        QCOMPARE(sales.at(1).value("id").toLongLong(), mine);
        QCOMPARE(sales.at(1).value("title").toString(), QString("other"));
        const qint64 moved = sales.at(2).value("id").toLongLong();
        QVERIFY(moved > mine);
        QCOMPARE(sales.at(2).value("title").toString(), QString("offline"));
        QCOMPARE(sales.at(2).value("total_amount").toDouble(), 4.0);
        // The loyalty movement followed its sale; the other till's sale has none.
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM loyalty_transactions WHERE sale_id = $1", {moved}), 1);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM loyalty_transactions WHERE sale_id = $1", {mine}), 0);
        QCOMPARE(other->exec("SELECT stock_qty FROM products").rows.first().value("stock_qty").toDouble(), 97.0);

        // The local file holds both under the server's ids.
        SqliteAdapter& local = *service.sqliteAdapter();
        QCOMPARE(local.rawQuery("SELECT title FROM sale_items WHERE sale_id = ?", {mine}).first().value("title").toString(),
                 QString("other"));
        QCOMPARE(local.rawQuery("SELECT title FROM sale_items WHERE sale_id = ?", {moved}).first().value("title").toString(),
                 QString("offline"));
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sale_items"), 3);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM loyalty_transactions WHERE sale_id = ?", {moved}), 1);
        QCOMPARE(SyncQueue::pendingCount(local), 0);
    }

    void failedEntryWaitsWhileOthersGoOn() {
        cluster_->stop();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        DatabaseAdapter& db = service.adapter();
        const Row expense{{"date", "2024-05-01"}, {"category", "other"}, {"label", "a"}, {"amount", 5.0},
                          {"payment_mode", "cash"}, {"created_at", kWhen}};
        db.insert("expenses", expense);
        // The server refuses this one: no such customer there.
        db.insert("loyalty_transactions", {{"customer_id", 777}, {"points", 1}, {"reason", "manual_adjust"}, {"created_at", kWhen}});
        db.insert("expenses", expense);

        cluster_->start();
        QVERIFY(recheck(service));
        waitIdle(service);
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM expenses"), 2);
        QCOMPARE(SyncQueue::pendingCount(*service.sqliteAdapter()), 1);
        // The sequences were reset after the replay all the same.
        QCOMPARE(service.adapter().insert("expenses", expense), 3);
    }

    void serverRestartIsSurvived() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        QCOMPARE(ConnectionManager::currentMode(), DbMode::postgres);
        cluster_->restart();
        // The probe's fresh connection answers, the old one is dead: offline, then straight back.
        QVERIFY(recheck(service));
        waitIdle(service);
        QCOMPARE(ConnectionManager::currentMode(), DbMode::postgres);
        QVERIFY(service.adapter().insert("expenses", {{"date", "2024-05-01"}, {"category", "other"}, {"label", "a"},
                                                      {"amount", 5.0}, {"payment_mode", "cash"}, {"created_at", kWhen}}) > 0);
    }

    void serverGoneSwitchesToOfflineAndJournals() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        QList<DbMode> announced;
        auto subscription = connect(&service, &DatabaseService::modeChanged, this, [&](DbMode m) { announced << m; });
        cluster_->stop();
        QVERIFY(recheck(service));
        QCOMPARE(announced, QList<DbMode>{DbMode::sqliteOffline});
        QVERIFY(!recheck(service)); // still away: nothing changes
        service.adapter().insert("customers", {{"name", "B"}, {"created_at", kWhen}, {"updated_at", kWhen}});
        QCOMPARE(SyncQueue::pendingCount(*service.sqliteAdapter()), 1);
        disconnect(subscription);
    }

    // A statement that dies with the server switches to offline once it has failed.
    void lostStatementSwitchesOffline() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        cluster_->stop();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, service.adapter().rawQuery("SELECT 1"));
        QTRY_COMPARE(ConnectionManager::currentMode(), DbMode::sqliteOffline);
    }

    void connectionAttemptsAreBounded_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("refused") << false;
        QTest::newRow("accepts and never answers") << true;
    }
    void connectionAttemptsAreBounded() {
        QFETCH(bool, silent);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const int port = listener.serverPort();
        if (!silent) listener.close();
        pointAt(port);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!ConnectionManager::tryConnect(QString("127.0.0.1")));
        QVERIFY(timer.elapsed() < 3500);
        if (silent) QVERIFY(timer.elapsed() >= 2900);
        // The tested address never replaces the stored one.
        QCOMPARE(DbConfig::serverIp().value_or(QString()), QString("127.0.0.1"));
    }
};

KESTROVA_TEST(ServerModeTest)
#include "server_mode_test.moc"
