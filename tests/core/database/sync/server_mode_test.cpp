// Server mode against a PostgreSQL cluster of this test's own, which it stops and starts: the
// journal, the switch both ways, the replay with its id remapping and the copy into the local file.
#include "core/database/connection_manager.h"
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/local_schema.h"
#include "core/database/sync/offline_sync_adapter.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/sale_id_block.h"
#include "core/database/sync/sync_journal.h"
#include "core/checkout/checkout_service.h"
#include "core/database/sync/sync_queue.h"
#include "core/phone_link/barcode_tcp_service.h"
#include "core/phone_link/phone_sale_store.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/held_order_repository.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "log_capture.h"
#include "own_cluster.h"
#include "tcp_relay.h"
#include "till_on_server.h"
#include "test_database.h"
#include "test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QString kReturnsUnknown = QStringLiteral("Les retours de cette vente ne sont pas encore connus de la caisse : "
                                               "retour possible une fois le serveur de nouveau joignable");

using Relay = TcpRelay;

Row expense(const QString& label) {
    return {{"date", "2024-05-01"}, {"category", "other"}, {"label", label}, {"amount", 5.0},
            {"payment_mode", "cash"}, {"created_at", kWhen}};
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
        tx.rawUpdate(RawWrites::kLowerStock, {qty, kWhen, productId});
        tx.insert("loyalty_transactions", {{"customer_id", customerId}, {"sale_id", saleId}, {"points", 5},
                                           {"reason", "sale"}, {"created_at", kWhen}});
    });
    return saleId;
}

qint64 addProduct(DatabaseAdapter& db, const QString& barcode, double stock) {
    return db.insert("products", {{"barcode", barcode}, {"title", barcode}, {"stock_qty", stock}, {"retail_price", 10.0},
                                  {"created_at", kWhen}, {"updated_at", kWhen}});
}

// A sale of `qty` at 10 through the repository, as the till stores it; gives the sale and its line.
std::pair<qint64, qint64> sellThroughRepository(DatabaseAdapter& db, qint64 product, double qty) {
    Sale sale;
    sale.dateTime = kWhen;
    sale.totalAmount = qty * 10;
    sale.paymentMode = "cash";
    SaleItem line;
    line.productId = product;
    line.quantity = qty;
    line.unitPrice = 10;
    const qint64 id = SaleRepository().createSaleWithItems(sale, {line});
    return {id, scalar(db, "SELECT id FROM sale_items WHERE sale_id = ?", {id})};
}

QString refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const RuleViolation& e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

Customer addCustomer(DatabaseAdapter& db, qint64 points) {
    Customer c;
    c.name = "Ali";
    c.loyaltyPoints = points;
    c.createdAt = kWhen;
    c.id = db.insert("customers", c.toMap());
    return c;
}

// A 10 % code of the business customer, five uses.
PromoCode addCode(DatabaseAdapter& db, const QString& text, qint64 owner) {
    PromoCode code;
    code.code = text;
    code.businessId = owner;
    code.discountValue = 10;
    code.maxUses = 5;
    code.validFrom = "2024-01-01";
    code.createdAt = kWhen;
    code.id = db.insert("promo_codes", code.toMap());
    return code;
}

// What the returns of a sale add up to in one store (count, refunds, quantity back) and the stock
// of its product.
QString returnsOf(DatabaseAdapter& db, qint64 sale, qint64 product) {
    const Row r = db.rawQuery("SELECT COUNT(DISTINCT sr.id) AS n, COALESCE(SUM(sri.refund_amount), 0) AS refund, "
                              "COALESCE(SUM(sri.quantity_returned), 0) AS qty FROM sale_returns sr "
                              "LEFT JOIN sale_return_items sri ON sri.return_id = sr.id WHERE sr.sale_id = ?",
                              {sale}).value(0);
    const double stock = db.rawQuery("SELECT stock_qty FROM products WHERE id = ?", {product}).value(0).value("stock_qty").toDouble();
    return QStringLiteral("%1 returns, %2 refunded, %3 back, stock %4")
        .arg(r.value("n").toLongLong()).arg(r.value("refund").toDouble()).arg(r.value("qty").toDouble()).arg(stock);
}

} // namespace

class ServerModeTest : public OwnServerTest {
    Q_OBJECT

    // The same state of a sale's returns on the server and in the local file.
    void sameReturnsOnBothSides(DatabaseService& service, qint64 sale, qint64 product, const QString& expected) {
        PostgresAdapter server(std::shared_ptr<PgConnection>(cluster_->connect()));
        QCOMPARE(returnsOf(server, sale, product), expected);
        QCOMPARE(returnsOf(*service.sqliteAdapter(), sale, product), expected);
    }

private slots:

    void noAddressMeansOfflineWithoutAttempt() {
        DbConfig::clearServerIp();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        QVERIFY(!service.isBusy());
        QCOMPARE(DatabaseService::instance().mode(), DbMode::sqliteOffline);
        QVERIFY(!recheck(service));
        DbConfig::saveServerIp("   ");
        QVERIFY(!DbConfig::hasServerConfig());
        QVERIFY(!ConnectionManager::tryConnect());
    }

    // The trigram extension is made only in the schema every connection shares: on a database
    // without one, a connection working in a schema of its own gets no extension (and is told
    // why) rather than one that its schema would own.
    void trigramExtensionOnlyInTheSharedSchema() {
        auto admin = cluster_->connect();
        admin->exec("DROP SCHEMA public CASCADE");
        admin->exec("CREATE SCHEMA own");
        PgConnection::Params p{.host = "127.0.0.1", .port = cluster_->port(), .dbname = "kestrova", .user = "pos_user",
                               .password = "pos_test", .searchPath = "own"};
        auto own = PgConnection::connect(p);
        const auto extensionSchema = [&] {
            return admin->exec("SELECT n.nspname AS s FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace"
                               " WHERE e.extname = 'pg_trgm'").rows.value(0).value("s").toString();
        };
        {
            LogCapture log;
            ServerSchema::ensure(*own);
            QCOMPARE(extensionSchema(), QString());
            QCOMPARE(log.linesWith("[DB] pg_trgm cannot be created in the schema public").size(), 1);
            QCOMPARE(log.linesWith("[DB] pg_trgm is not available on the server").size(), 1);
        }
        admin->exec("CREATE SCHEMA public");
        ServerSchema::ensure(*own);
        QCOMPARE(extensionSchema(), QString("public"));
        QCOMPARE(scalar(*admin, "SELECT COUNT(*) FROM pg_indexes WHERE schemaname = 'own' AND indexname LIKE '%_trgm'"), 3);
        // Dropping the schema of its own leaves the extension to the others.
        own.reset();
        admin->exec("DROP SCHEMA own CASCADE");
        QCOMPARE(extensionSchema(), QString("public"));
    }

    void offlineSaleReachesTheServer() {
        cluster_->stop();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        QCOMPARE(DatabaseService::instance().mode(), DbMode::sqliteOffline);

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
        QCOMPARE(DatabaseService::instance().mode(), DbMode::postgres);
        waitIdle(service);

        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales WHERE id = $1", {sale}), 1);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_items WHERE sale_id = $1", {sale}), 1);
        QCOMPARE(server->exec("SELECT stock_qty FROM products").rows.first().value("stock_qty").toDouble(), 7.0);
        QCOMPARE(server->exec("SELECT value FROM config WHERE key = 'store_name'").rows.first().value("value").toString(),
                 QString("Deux"));
        QCOMPARE(SyncQueue::pendingCount(*service.sqliteAdapter()), 0);

        // The server's sequence continues after the replayed ids (and the block of sale numbers
        // this till drew once it was back).
        QVERIFY(service.adapter().insert("sales", saleRow(1.0)) > sale);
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
        QCOMPARE(DatabaseService::instance().mode(), DbMode::postgres);

        DatabaseAdapter& online = service.adapter();
        const qint64 product = online.insert("products", {{"barcode", "P1"}, {"title", "Pain"}, {"stock_qty", 100.0},
                                                          {"created_at", kWhen}, {"updated_at", kWhen}});
        const qint64 customer = online.insert("customers", {{"name", "Ali"}, {"created_at", kWhen}, {"updated_at", kWhen}});
        // The 300-second copy brings the catalogue into the local file; the sale after it is not there.
        mirror(service);
        const qint64 first = sell(online, product, customer, "online", 1);

        // Away: the address points at nothing.
        pointAt(freePort());
        QVERIFY(recheck(service));
        QCOMPARE(DatabaseService::instance().mode(), DbMode::sqliteOffline);

        // Alone, this till never reuses an id the server gave, even before any copy.
        const qint64 mine = sell(service.adapter(), product, customer, "offline", 2);
        QVERIFY(mine != first);

        // Meanwhile another till sells under the same id on the server (a till on a file restored
        // from an old backup, say).
        auto other = cluster_->connect();
        other->exec("INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode) VALUES ($1, $2, 50, 0, 'card')",
                    {mine, kWhen});
        other->exec("INSERT INTO sale_items (sale_id, product_id, quantity, unit_price, title) VALUES ($1, $2, 9, 2, 'other')",
                    {mine, product});
        other->exec("SELECT setval('sales_id_seq', GREATEST($1, (SELECT last_value FROM sales_id_seq)))", {mine});

        pointAt(cluster_->port());
        QVERIFY(recheck(service));
        waitIdle(service);

        const Rows sales = other->exec("SELECT s.id, s.total_amount, i.title, i.quantity FROM sales s "
                                       "JOIN sale_items i ON i.sale_id = s.id ORDER BY i.title").rows;
        QCOMPARE(sales.size(), 3);
        QCOMPARE(sales.at(0).value("title").toString(), QString("offline"));
        QCOMPARE(sales.at(2).value("id").toLongLong(), mine);
        QCOMPARE(sales.at(2).value("title").toString(), QString("other"));
        const qint64 moved = sales.at(0).value("id").toLongLong();
        QVERIFY(moved > first);
        QCOMPARE(sales.at(0).value("total_amount").toDouble(), 4.0);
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
        // Refused for good: set aside with the server's reason, no longer waiting.
        QCOMPARE(SyncQueue::pendingCount(*service.sqliteAdapter()), 0);
        QCOMPARE(service.pendingCount(), 0);
        const QList<SyncJournal::Problem> problems = service.journalProblems();
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.first().refused);
        QCOMPARE(problems.first().table, QString("loyalty_transactions"));
        QVERIFY2(problems.first().reason.contains("foreign key"), qPrintable(problems.first().reason));
        // The sequences were reset after the replay all the same.
        QCOMPARE(service.adapter().insert("expenses", expense), 3);
        // A later replay does not try it again.
        PostgresAdapter again(std::shared_ptr<PgConnection>(cluster_->connect()));
        QCOMPARE(SyncQueue::processPending(*service.sqliteAdapter(), again).refused, 0);
    }

    // A refusal of the moment (here a serialization failure) is no refusal for good: the entry
    // keeps waiting, is not set aside, and goes through at a later replay.
    void momentaryRefusalKeepsTheEntryWaiting() {
        cluster_->stop();
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        service.adapter().insert("expenses", {{"date", "2024-05-01"}, {"category", "other"}, {"label", "a"}, {"amount", 5.0},
                                              {"payment_mode", "cash"}, {"created_at", kWhen}});
        cluster_->start();
        auto server = cluster_->connect();
        ServerSchema::ensure(*server);
        server->exec("CREATE FUNCTION busy() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'could not serialize access' "
                     "USING ERRCODE = 'serialization_failure'; END $$ LANGUAGE plpgsql");
        server->exec("CREATE TRIGGER busy BEFORE INSERT ON expenses FOR EACH ROW EXECUTE FUNCTION busy()");

        QVERIFY(recheck(service));
        waitIdle(service);
        QCOMPARE(service.pendingCount(), 1);
        const QList<SyncJournal::Problem> problems = service.journalProblems();
        QCOMPARE(problems.size(), 1);
        QVERIFY(!problems.first().refused);
        QVERIFY2(problems.first().reason.contains("serialize"), qPrintable(problems.first().reason));

        server->exec("DROP TRIGGER busy ON expenses");
        PostgresAdapter again(std::shared_ptr<PgConnection>(cluster_->connect()));
        QCOMPARE(SyncQueue::processPending(*service.sqliteAdapter(), again).replayed, 1);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM expenses"), 1);
        QCOMPARE(SyncQueue::pendingCount(*service.sqliteAdapter()), 0);
    }

    // The link dies in the middle of a replayed page (nothing of it committed), or after the
    // server committed it, before its answer arrives: the next replay finds the entries'
    // identities there, or not, and applies each of them once.
    void replayedEntryWhoseAnswerIsLostIsAppliedOnce_data() {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<qint64>("onServerBefore");
        QTest::newRow("answer of the page's commit lost") << QByteArray("COMMIT") << qint64(1);
        QTest::newRow("lost after the stock decrement") << QByteArray("UPDATE 1") << qint64(0);
    }
    void replayedEntryWhoseAnswerIsLostIsAppliedOnce() {
        QFETCH(QByteArray, tag);
        QFETCH(qint64, onServerBefore);
        Relay relay(cluster_->port());
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        QCOMPARE(service.mode(), DbMode::postgres);
        const qint64 product = service.adapter().insert("products", {{"barcode", "P1"}, {"title", "Pain"}, {"stock_qty", 100.0},
                                                                     {"created_at", kWhen}, {"updated_at", kWhen}});
        const qint64 customer = service.adapter().insert("customers", {{"name", "Ali"}, {"created_at", kWhen}, {"updated_at", kWhen}});
        mirror(service);

        pointAt(freePort());
        QVERIFY(recheck(service));
        const qint64 sale = sell(service.adapter(), product, customer, "offline", 4);
        QCOMPARE(service.pendingCount(), 4);

        // Back, but the link breaks at the answer.
        relay.cutOnAnswer(tag);
        pointAt(relay.port());
        QVERIFY(!recheck(service));
        QVERIFY(relay.didCut());
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), onServerBefore);

        QVERIFY(recheck(service));
        waitIdle(service);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_items WHERE sale_id = $1", {sale}), 1);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM loyalty_transactions WHERE sale_id = $1", {sale}), 1);
        QCOMPARE(server->exec("SELECT stock_qty FROM products").rows.first().value("stock_qty").toDouble(), 96.0);
        SqliteAdapter& local = *service.sqliteAdapter();
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sale_items"), 1);
        QCOMPARE(local.rawQuery("SELECT stock_qty FROM products").first().value("stock_qty").toDouble(), 96.0);
        QCOMPARE(service.pendingCount(), 0);
    }

    // The server goes away in the middle of a checkout of server mode: the sale is stored in the
    // local file with its journal, the caller sees a success, and the server ends up with it once
    // whether or not its commit had gone through.
    void checkoutWhoseServerVanishesIsStoredOnce_data() {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<qint64>("onServerBefore");
        QTest::newRow("answer of the commit lost") << QByteArray("COMMIT") << qint64(1);
        QTest::newRow("lost before the commit") << QByteArray("INSERT 0 1") << qint64(0);
    }
    void checkoutWhoseServerVanishesIsStoredOnce() {
        QFETCH(QByteArray, tag);
        QFETCH(qint64, onServerBefore);
        Relay relay(cluster_->port());
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        DatabaseAdapter& db = service.adapter();  // held across the switch, as a repository may
        const qint64 product = db.insert("products", {{"barcode", "P1"}, {"title", "Pain"}, {"stock_qty", 10.0},
                                                      {"created_at", kWhen}, {"updated_at", kWhen}});
        const qint64 customer = db.insert("customers", {{"name", "Ali"}, {"created_at", kWhen}, {"updated_at", kWhen}});
        mirror(service);

        relay.cutOnAnswer(tag);
        qint64 sale = 0;
        try {
            sale = sell(db, product, customer, "vanished", 2);
        } catch (const std::exception& e) {
            QFAIL(qPrintable("the sale was refused: " + errorText(e)));
        }
        QVERIFY(relay.didCut());
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        SqliteAdapter& local = *service.sqliteAdapter();
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sale_items WHERE sale_id = ?", {sale}), 1);
        QCOMPARE(service.pendingCount(), 4);
        // Later calls through the adapter the caller kept go to the local file too.
        QCOMPARE(db.rawQuery("SELECT COUNT(*) AS n FROM sales").first().value("n").toLongLong(), 1);
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), onServerBefore);

        QVERIFY(recheck(service));
        waitIdle(service);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_items"), 1);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM loyalty_transactions"), 1);
        QCOMPARE(server->exec("SELECT stock_qty FROM products").rows.first().value("stock_qty").toDouble(), 8.0);
        const qint64 serverSale = scalar(*server, "SELECT id FROM sales");
        // The local file holds it once, under the server's id, its line and movement with it.
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(scalar(local, "SELECT id FROM sales"), serverSale);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sale_items WHERE sale_id = ?", {serverSale}), 1);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM loyalty_transactions WHERE sale_id = ?", {serverSale}), 1);
        QCOMPARE(local.rawQuery("SELECT stock_qty FROM products").first().value("stock_qty").toDouble(), 8.0);
        QCOMPARE(service.pendingCount(), 0);
    }

    // A checkout priced on the server (a code that only the server holds, points that the local
    // copy lacks: another till added 200 since its last copy) whose server goes away under it: the
    // local file stores the sale as the till priced it, the till reports it stored under its
    // number, and after the replay the server holds it once under that same number.
    void checkoutFallingBackIsStoredAsPricedOnce_data() {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<qint64>("committed");
        QTest::newRow("answer of the commit lost") << QByteArray("COMMIT") << qint64(1);
        QTest::newRow("lost before the commit") << QByteArray("INSERT 0 1") << qint64(0);
        QTest::newRow("server dead at the checkout") << QByteArray() << qint64(0);
    }
    void checkoutFallingBackIsStoredAsPricedOnce() {
        QFETCH(QByteArray, tag);
        QFETCH(qint64, committed);
        Relay relay(cluster_->port());
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        ConfigRepository().setValue("loyalty_points_per_da", "0");
        const qint64 product = addProduct(service.adapter(), "P1", 1000);
        const Customer customer = addCustomer(service.adapter(), 100);
        addCode(service.adapter(), "SRV10", *customer.id);
        mirror(service);
        {
            auto other = cluster_->connect();
            other->exec("UPDATE customers SET loyalty_points = 300 WHERE id = $1", {*customer.id});
        }
        // What the till read on the server when the customer was picked and the code applied.
        CheckoutRequest cart;
        CartItem line;
        line.product = *ProductRepository().findByBarcode("P1");
        line.quantity = 100;
        cart.lines << line;
        cart.paymentMode = "cash";
        cart.customer = CustomerRepository().findById(*customer.id);
        QCOMPARE(cart.customer->loyaltyPoints, 300);
        cart.pointsToUse = 300;
        cart.pointsDiscount = 150;
        cart.promo = PromoCodeRepository().findByCode("SRV10");
        QVERIFY(cart.promo);
        cart.promoDiscount = 100;
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM promo_codes"), 0);

        if (tag.isEmpty()) cluster_->stop();
        else relay.cutOnAnswer(tag);
        SaleResult result;
        try {
            result = CheckoutService().checkout(cart);
        } catch (const std::exception& e) {
            QFAIL(qPrintable("the sale was refused: " + errorText(e)));
        }
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        QVERIFY(result.sale.id);
        const qint64 sale = *result.sale.id;
        QCOMPARE(result.sale.totalAmount, 750.0);
        if (tag.isEmpty()) cluster_->start();
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), committed);

        QVERIFY(recheck(service));
        waitIdle(service);
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(scalar(*server, "SELECT id FROM sales"), sale);
        QCOMPARE(server->exec("SELECT total_amount FROM sales").rows.first().value("total_amount").toDouble(), 750.0);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_items WHERE sale_id = $1", {sale}), 1);
        QCOMPARE(scalar(*server, "SELECT stock_qty FROM products WHERE id = $1", {product}), 900);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM loyalty_transactions"), 1);
        QCOMPARE(scalar(*server, "SELECT points FROM loyalty_transactions"), -300);
        QCOMPARE(scalar(*server, "SELECT loyalty_points FROM customers WHERE id = $1", {*customer.id}), 0);
        // The use counts once: where the commit went through, else at the replay of the sale.
        QCOMPARE(scalar(*server, "SELECT uses_count FROM promo_codes"), 1);
        SqliteAdapter& local = *service.sqliteAdapter();
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(scalar(local, "SELECT id FROM sales"), sale);
        QCOMPARE(scalar(local, "SELECT stock_qty FROM products WHERE id = ?", {product}), 900);
    }

    // Offline, the local copy of a server: a code it lacks, or holds under another code's id,
    // refuses nothing and counts nothing, its own code counts, and the points go as the cart spends
    // them. A shop without a server judges on its one store, as ever.
    void offlineCheckoutIsStoredAsPriced_data() {
        QTest::addColumn<bool>("serverConfigured");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("server configured, away") << true << QString();
        QTest::newRow("no server") << false << QString("Points insuffisants : ce client n'a plus que 40 points");
    }
    void offlineCheckoutIsStoredAsPriced() {
        QFETCH(bool, serverConfigured);
        QFETCH(QString, refusal);
        if (!serverConfigured) {
            cluster_->stop();
            DbConfig::clearServerIp();
        }
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        if (serverConfigured) {
            // A copy of the server, its server now away.
            mirror(service);
            cluster_->stop();
            goAway(service);
        }
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        ConfigRepository().setValue("loyalty_points_per_da", "0");
        const qint64 product = addProduct(service.adapter(), "P1", 10);
        const Customer customer = addCustomer(service.adapter(), 40);
        const PromoCode own = addCode(service.adapter(), "LOCAL1", *customer.id);
        PromoCode servers = own;  // a code of the server that shares the local code's id
        servers.code = "SRV10";

        const auto cartWith = [&](const PromoCode& promo, qint64 points) {
            CheckoutRequest cart;
            CartItem line;
            line.product = *ProductRepository().findByBarcode("P1");
            line.quantity = 1;
            cart.lines << line;
            cart.paymentMode = "cash";
            cart.customer = customer;
            cart.customer->loyaltyPoints = 100;  // as the till last read it on the server
            cart.pointsToUse = points;
            cart.pointsDiscount = double(points) * 0.05;
            cart.promo = promo;
            cart.promoDiscount = 1;
            return cart;
        };
        const auto usesOfLocalCode = [&] { return scalar(*service.sqliteAdapter(), "SELECT uses_count FROM promo_codes"); };
        QCOMPARE(checkoutRefusal(cartWith(servers, 100)), refusal);
        if (!refusal.isEmpty()) {
            QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM sales"), 0);
            return;
        }
        QCOMPARE(usesOfLocalCode(), 0);
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT loyalty_points FROM customers"), -60);
        QCOMPARE(checkoutRefusal(cartWith(own, 0)), QString());
        QCOMPARE(usesOfLocalCode(), 1);
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM sales"), 2);
    }

    // Another till creates a product and a customer after this till's last copy; this till reads
    // them on the server and sells. However the server goes (the commit's answer lost, lost before
    // the commit, dead at F1, away after the pick), the sale reaches the server once with its stock
    // and its points, though the local file never held those rows.
    void writeOnRowsTheCopyLacksReachesTheServer_data() {
        QTest::addColumn<QString>("loss");
        QTest::newRow("answer of the commit lost") << "COMMIT";
        QTest::newRow("lost before the commit") << "INSERT 0 1";
        QTest::newRow("server dead at F1") << "dead";
        QTest::newRow("offline after an online pick") << "away";
    }
    void writeOnRowsTheCopyLacksReachesTheServer() {
        QFETCH(QString, loss);
        Relay relay(cluster_->port());
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        mirror(service);
        qint64 product = 0, customer = 0;
        {
            auto other = cluster_->connect();
            product = scalar(*other, "INSERT INTO products (barcode, title, retail_price, stock_qty, created_at, updated_at) "
                                     "VALUES ('NEW', 'Nouveau', 10, 1000, $1, $1) RETURNING id", {kWhen});
            customer = scalar(*other, "INSERT INTO customers (name, loyalty_points, created_at, updated_at) "
                                      "VALUES ('Yasmine', 200, $1, $1) RETURNING id", {kWhen});
            other->exec("INSERT INTO loyalty_transactions (customer_id, points, reason, created_at) "
                        "VALUES ($1, 200, 'manual_adjust', $2)", {customer, kWhen});
        }
        CheckoutRequest cart;
        CartItem line;
        line.product = *ProductRepository().findByBarcode("NEW");
        line.quantity = 30;
        cart.lines << line;
        cart.paymentMode = "cash";
        cart.customer = CustomerRepository().findById(customer);
        QVERIFY(cart.customer);
        cart.pointsToUse = 100;
        cart.pointsDiscount = 50;
        SqliteAdapter& local = *service.sqliteAdapter();
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM products WHERE id = ?", {product}), 0);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM customers WHERE id = ?", {customer}), 0);

        if (loss == "dead") {
            cluster_->stop();
        } else if (loss == "away") {
            pointAt(freePort());
            QVERIFY(recheck(service));
        } else {
            relay.cutOnAnswer(loss.toLatin1());
        }
        qint64 sale = 0;
        try {
            sale = *CheckoutService().checkout(cart).sale.id;
        } catch (const std::exception& e) {
            QFAIL(qPrintable("the sale was refused: " + errorText(e)));
        }
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        if (loss == "dead") cluster_->start();
        pointAt(relay.port());
        QVERIFY(recheck(service));
        waitIdle(service);
        QCOMPARE(service.pendingCount(), 0);

        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_items WHERE sale_id = $1", {sale}), 1);
        QCOMPARE(scalar(*server, "SELECT stock_qty FROM products WHERE id = $1", {product}), 970);
        QCOMPARE(scalar(*server, "SELECT total_spent FROM customers WHERE id = $1", {customer}), 250);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM loyalty_transactions WHERE customer_id = $1 AND points = -100", {customer}), 1);
        const qint64 balance = scalar(*server, "SELECT loyalty_points FROM customers WHERE id = $1", {customer});
        QCOMPARE(balance, scalar(*server, "SELECT SUM(points) FROM loyalty_transactions WHERE customer_id = $1", {customer}));
        // The local file, copied again, holds the server's rows.
        QCOMPARE(scalar(local, "SELECT stock_qty FROM products WHERE id = ?", {product}), 970);
        QCOMPARE(scalar(local, "SELECT loyalty_points FROM customers WHERE id = ?", {customer}), balance);
    }

    // The copy of this till's own sale at its commit holds the redemption that explains the
    // balance, writes over no local row whose insert still waits (nor gives it another's
    // movements), and leaves the sale, its line and its stock copied when a side row clashes.
    void ownSaleCopyIsWholeAndOverwritesNothing() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        addProduct(service.adapter(), "P1", 100);
        const Customer omar = addCustomer(service.adapter(), 0);
        LoyaltyService::instance().manualAdjust(*omar.id, 300, "bienvenue");
        mirror(service);
        // Nour, created here offline, waits: her phone is another's on the server. The server
        // holds a customer of its own under her id.
        SqliteAdapter& local = *service.sqliteAdapter();
        const qint64 nour = *omar.id + 10;
        const Row nourRow{{"id", nour}, {"name", "Nour"}, {"phone", "0550"}, {"created_at", kWhen}, {"updated_at", kWhen}};
        local.insert("customers", nourRow);
        SyncJournal::enqueue(local, "INSERT", "customers", QJsonObject::fromVariantMap(nourRow), kWhen);
        {
            auto other = cluster_->connect();
            const QString add = "INSERT INTO customers (id, name, phone, loyalty_points, created_at, updated_at) "
                                "VALUES ($1, $2, $3, 300, $4, $4)";
            other->exec(add, {nour, "Sami", QVariant(), kWhen});
            other->exec(add, {nour + 1, "Lina", "0550", kWhen});
            for (const qint64 id : {nour, nour + 1})
                other->exec("INSERT INTO loyalty_transactions (customer_id, points, reason, created_at) "
                            "VALUES ($1, 300, 'manual_adjust', $2)", {id, kWhen});
        }
        const auto sellTo = [&](qint64 customer) {
            CheckoutRequest cart;
            CartItem line;
            line.product = *ProductRepository().findByBarcode("P1");
            line.quantity = 2;
            cart.lines << line;
            cart.paymentMode = "cash";
            cart.customer = CustomerRepository().findById(customer);
            cart.pointsToUse = 100;
            cart.pointsDiscount = 5;
            return *CheckoutService().checkout(cart).sale.id;
        };
        const QList<qint64> sales{sellTo(nour), sellTo(nour + 1), sellTo(*omar.id)};

        goAway(service);
        QCOMPARE(local.rawQuery("SELECT name FROM customers WHERE id = ?", {nour}).value(0).value("name").toString(), QString("Nour"));
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM loyalty_transactions WHERE customer_id = ?", {nour}), 0);
        for (const qint64 sale : sales) {
            QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sales WHERE id = ?", {sale}), 1);
            QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sale_items WHERE sale_id = ?", {sale}), 1);
        }
        QCOMPARE(scalar(local, "SELECT stock_qty FROM products WHERE barcode = 'P1'"), 94);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM loyalty_transactions WHERE customer_id = ? AND points = -100", {*omar.id}), 1);
        QCOMPARE(scalar(local, "SELECT loyalty_points FROM customers WHERE id = ?", {*omar.id}),
                 scalar(local, "SELECT SUM(points) FROM loyalty_transactions WHERE customer_id = ?", {*omar.id}));
    }

    // An address saved for a server that never answered (typed by mistake, never set up): the file
    // has received no copy and judges as the shop's one store. A file that received a copy of its
    // server stores the cart as the till priced it.
    void fileNeverCopiedJudgesItsOwnRules_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("refusal");
        const QList<QPair<QString, QString>> rules{
            {"points beyond the balance", "Points insuffisants : ce client n'a plus que 40 points"},
            {"deleted customer", "Ce client n'existe plus"},
            {"used-up code", "Ce code promo a atteint son nombre maximum d'utilisations"}};
        for (const auto& [rule, text] : rules) {
            QTest::newRow(qPrintable(rule + ", never copied")) << rule << false << text;
            QTest::newRow(qPrintable(rule + ", copied")) << rule << true << QString();
        }
    }
    void fileNeverCopiedJudgesItsOwnRules() {
        QFETCH(QString, rule);
        QFETCH(bool, copied);
        QFETCH(QString, refusal);
        if (!copied) pointAt(freePort());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        if (copied) {
            QCOMPARE(service.mode(), DbMode::postgres);
            mirror(service);
            goAway(service);
        }
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        QVERIFY(DbConfig::hasServerConfig());
        ConfigRepository().setValue("loyalty_points_per_da", "0");
        DatabaseAdapter& db = service.adapter();
        addProduct(db, "P1", 10);
        const Customer customer = addCustomer(db, 40);
        CheckoutRequest cart;
        CartItem line;
        line.product = *ProductRepository().findByBarcode("P1");
        line.quantity = 1;
        cart.lines << line;
        cart.paymentMode = "cash";
        cart.customer = customer;
        if (rule == "points beyond the balance") {
            cart.customer->loyaltyPoints = 100;  // as the till read it
            cart.pointsToUse = 100;
            cart.pointsDiscount = 5;
        } else if (rule == "deleted customer") {
            db.remove("customers", "id = ?", {*customer.id});
        } else {
            PromoCode code = addCode(db, "USED1", *customer.id);
            db.update("promo_codes", {{"max_uses", 1}, {"uses_count", 1}}, "id = ?", {*code.id});
            code.maxUses = 1;  // the till read it with its use left
            cart.promo = code;
            cart.promoDiscount = 1;
        }
        QCOMPARE(checkoutRefusal(cart), refusal);
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM sales"), refusal.isEmpty() ? 1 : 0);
    }

    // Each sale this till stores on the server is in its local file at once, not at the next copy:
    // offline, its history holds everything it sold.
    void ownSalesAreInTheLocalCopyAtOnce_data() {
        QTest::addColumn<bool>("fromPhone");
        QTest::newRow("till") << false;
        QTest::newRow("phone") << true;
    }
    void ownSalesAreInTheLocalCopyAtOnce() {
        QFETCH(bool, fromPhone);
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        const qint64 product = addProduct(service.adapter(), "P1", 10);
        mirror(service);
        qint64 sale = 0;
        if (fromPhone) {
            phone::PhoneSale phoneSale;
            phoneSale.sale.dateTime = kWhen;
            phoneSale.sale.totalAmount = 30;
            phoneSale.sale.paymentMode = "cash";
            SaleItem item;
            item.productId = product;
            item.quantity = 3;
            item.unitPrice = 10;
            phoneSale.items << item;
            sale = PhoneSaleStore().store(phoneSale);
        } else {
            CheckoutRequest cart;
            CartItem line;
            line.product = *ProductRepository().findByBarcode("P1");
            line.quantity = 3;
            cart.lines << line;
            cart.paymentMode = "cash";
            sale = *CheckoutService().checkout(cart).sale.id;
        }
        goAway(service);
        const std::optional<Sale> found = SaleRepository().getSaleById(sale);
        QVERIFY(found);
        QCOMPARE(found->totalAmount, 30.0);
        QCOMPARE(SaleRepository().getSaleLines(sale).size(), 1);
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT stock_qty FROM products WHERE id = ?", {product}), 7);
    }

    // Two tills offline at once on one server: each gives its offline sales numbers from the block
    // it drew while the server answered, so every sale reaches the server under the number its
    // receipt shows, in the order of its till's time. A till whose block ran out numbers from its
    // file, and its sale takes a new number on the server rather than another till's.
    void offlineSalesOfTwoTillsKeepTheirNumbers_data() {
        QTest::addColumn<bool>("secondRanOut");
        QTest::newRow("both with a block") << false;
        QTest::newRow("the second's block ran out") << true;
    }
    void offlineSalesOfTwoTillsKeepTheirNumbers() {
        QFETCH(bool, secondRanOut);
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        const qint64 product = addProduct(service.adapter(), "P1", 100);
        const qint64 customer = service.adapter().insert("customers", {{"name", "Ali"}, {"created_at", kWhen}, {"updated_at", kWhen}});
        sellThroughRepository(service.adapter(), product, 1);
        mirror(service);
        QCOMPARE(SaleIdBlock::remaining(*service.sqliteAdapter()), SaleIdBlock::kSize);

        // The second till: a local file of its own, copied from the server, with its own block.
        auto second = std::make_shared<SqliteAdapter>(std::make_shared<SqliteConnection>(dir.filePath("second.db")));
        local_schema::open(second->connection());
        {
            PostgresAdapter server(std::shared_ptr<PgConnection>(cluster_->connect()));
            SyncQueue::pullFromPostgres(server, *second);
            QCOMPARE(SaleIdBlock::topUp(server, *second), SaleIdBlock::kSize);
        }
        if (secondRanOut) second->execute("DELETE FROM reserved_sale_ids");
        OfflineSyncAdapter secondTill(second, {JournalIdentity::newOrigin(), {}, {}});

        goAway(service);
        QMap<qint64, QString> receipts;  // number printed -> what was sold
        QList<qint64> firstTill;
        for (int round = 0; round < 3; ++round) {
            const qint64 a = sell(service.adapter(), product, customer, QString("first %1").arg(round), 1);
            const qint64 b = sell(secondTill, product, customer, QString("second %1").arg(round), 2);
            firstTill << a;
            QVERIFY2(!receipts.contains(a), "the first till reused a number");
            receipts.insert(a, QString("first %1").arg(round));
            if (!secondRanOut) {
                QVERIFY2(!receipts.contains(b), "the tills gave the same number");
                receipts.insert(b, QString("second %1").arg(round));
            }
        }
        QVERIFY(std::is_sorted(firstTill.begin(), firstTill.end()));

        // The second till comes back first, then this one.
        {
            PostgresAdapter server(std::shared_ptr<PgConnection>(cluster_->connect()));
            SyncQueue::processPending(*second, server);
        }
        comeBack(service, cluster_->port());
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), 7);
        for (auto it = receipts.cbegin(); it != receipts.cend(); ++it)
            QCOMPARE(server->exec("SELECT i.title FROM sale_items i WHERE i.sale_id = $1", {it.key()}).rows.value(0).value("title").toString(),
                     it.value());
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_items WHERE title LIKE 'second %'"), 3);
        QCOMPARE(scalar(*server, "SELECT stock_qty FROM products WHERE id = $1", {product}), 100 - 1 - 3 - 6);
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(SyncQueue::pendingCount(*second), 0);
    }

    // Entries written while the worker replays are replayed on the worker too before the switch:
    // the UI thread never waits for the server, however slow its answers.
    void catchUpRunsOnTheWorker() {
        Relay relay(cluster_->port());
        pointAt(freePort());
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        const Row expense{{"date", "2024-05-01"}, {"category", "other"}, {"label", "a"}, {"amount", 5.0},
                          {"payment_mode", "cash"}, {"created_at", kWhen}};
        for (int i = 0; i < 3; ++i) service.adapter().insert("expenses", expense);

        // Each replay's transaction waits on the server for its BEGIN's answer, and the till writes
        // meanwhile: every write comes after a replay has read the journal. The answer then comes
        // late, as from a slow server, and only this thread's own timer lets it through: a UI
        // thread that waited for the server would see each held answer at its start and its end
        // alone, never in between.
        constexpr qint64 kSlowAnswerMs = 1000;
        relay.pauseOnAnswer("BEGIN");
        pointAt(relay.port());
        QTimer writer;
        int written = 0;
        int holds = 0;
        int holdsSeenMidway = 0;
        int ticksInHold = 0;
        QElapsedTimer held;
        connect(&writer, &QTimer::timeout, this, [&] {
            if (!relay.isPaused()) return;
            if (!held.isValid()) {
                held.start();
                ticksInHold = 0;
                ++holds;
                if (!service.isOnline() && written < 3) {
                    service.adapter().insert("expenses", expense);
                    ++written;
                }
                return;
            }
            if (held.elapsed() < kSlowAnswerMs) {
                if (++ticksInHold == 1) ++holdsSeenMidway;
                return;
            }
            held.invalidate();
            if (written < 3) relay.pauseOnAnswer("BEGIN");
            relay.resume();
        });
        writer.start(20);
        QVERIFY(recheck(service));
        waitIdle(service);
        writer.stop();
        QCOMPARE(written, 3);
        QVERIFY(holds >= 3);
        QCOMPARE(holdsSeenMidway, holds);  // the event loop ran while each answer was held
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM expenses"), 3 + written);
        QCOMPARE(service.pendingCount(), 0);
    }

    // A customer created offline whose phone another customer holds on the server is a conflict:
    // never merged into her; it waits and is listed, and later independent entries replay. The
    // same holds when the other customer has the same id on the server: the copy that follows the
    // replay leaves the waiting customer as she is.
    void uniqueValueOfAnotherRowIsAConflict_data() {
        QTest::addColumn<bool>("sameId");
        QTest::newRow("under another id") << false;
        QTest::newRow("under the same id") << true;
    }
    void uniqueValueOfAnotherRowIsAConflict() {
        QFETCH(bool, sameId);
        cluster_->stop();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        DatabaseAdapter& db = service.adapter();
        const qint64 mine = db.insert("customers", {{"name", "Nour"}, {"phone", "0550"}, {"created_at", kWhen}, {"updated_at", kWhen}});
        db.rawUpdate(RawWrites::kAddLoyaltyPoints, {40, kWhen, mine});
        db.insert("expenses", {{"date", "2024-05-01"}, {"category", "other"}, {"label", "a"}, {"amount", 5.0},
                               {"payment_mode", "cash"}, {"created_at", kWhen}});

        cluster_->start();
        {
            auto server = cluster_->connect();
            ServerSchema::ensure(*server);
            server->exec("INSERT INTO customers (id, name, phone, loyalty_points, created_at, updated_at) "
                         "VALUES ($2, 'Lina', '0550', 10, $1, $1)", {kWhen, sameId ? mine : 50});
        }
        const qint64 lina = sameId ? mine : 50;
        QVERIFY(recheck(service));
        waitIdle(service);
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM customers"), 1);
        QCOMPARE(scalar(*server, "SELECT loyalty_points FROM customers WHERE id = $1", {lina}), 10);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM expenses"), 1);
        QCOMPARE(service.pendingCount(), 2);  // the customer and her points wait
        const QList<SyncJournal::Problem> problems = service.journalProblems();
        QCOMPARE(problems.size(), 1);
        QVERIFY(!problems.first().refused);
        QVERIFY2(problems.first().reason.contains("0550"), qPrintable(problems.first().reason));
        // Nour stays in the local file, with her points, after the copy that followed the replay.
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT loyalty_points FROM customers WHERE name = 'Nour'"), 40);
        if (sameId) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("pull: customers \\d+ kept out, the local row"));
        mirror(service);
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT loyalty_points FROM customers WHERE name = 'Nour'"), 40);
        QCOMPARE(service.pendingCount(), 2);
    }

    // The copy gives way to a server row holding a local row's unique value, unless the local row
    // is still in use (a waiting entry, a held cart): such a row stays. Both are logged as warnings.
    void copyKeepsLocalRowsStillInUse() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        SqliteAdapter& local = *service.sqliteAdapter();
        const auto product = [&](qint64 id, const QString& barcode) {
            local.insert("products", {{"id", id}, {"barcode", barcode}, {"title", barcode}, {"stock_qty", 1.0},
                                      {"created_at", kWhen}, {"updated_at", kWhen}});
        };
        product(101, "HELD");
        product(102, "FREE");
        product(103, "WAIT");
        local.insert("held_orders", {{"cart_json", "[{\"productId\":101,\"quantity\":1}]"}, {"created_at", kWhen}});
        // A sale of 103 still waits in the journal.
        SyncJournal::enqueue(local, "RAW_UPDATE", "products",
                             QJsonObject{{"sql", RawWrites::kLowerStock}, {"args", QJsonArray{1, kWhen, 103}}}, kWhen);
        auto server = cluster_->connect();
        for (const QString& code : {QString("HELD"), QString("FREE"), QString("WAIT")})
            server->exec("INSERT INTO products (barcode, title, stock_qty, created_at, updated_at) VALUES ($1, 'S', 5, $2, $2)", {code, kWhen});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("pull: products \\d+ kept out, local row 101"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("pull: local products 102 removed"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("pull: products \\d+ kept out, local row 103"));
        mirror(service);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM products WHERE id = 101 AND barcode = 'HELD'"), 1);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM products WHERE id = 103 AND barcode = 'WAIT'"), 1);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM products WHERE id = 102"), 0);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM products WHERE barcode = 'FREE'"), 1);
    }

    // A return made while the server is live counts in the local file at once: offline, the same
    // sale can only give back what is left, and both stores end with the same returns and stock.
    // Offline, the till decides on what its file holds. The server's balance moved meanwhile (the
    // back office took points away there): the replay stores the sale as it was made, the customer
    // having paid, and the balance goes below what was taken.
    void offlinePointsSpendReplaysOverAMovedBalance() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        ConfigRepository().setValue("loyalty_points_per_da", "0");
        const qint64 product = addProduct(service.adapter(), "P1", 10);
        Customer customer;
        customer.name = "Ali";
        customer.loyaltyPoints = 100;
        customer.createdAt = kWhen;
        customer.id = service.adapter().insert("customers", customer.toMap());
        mirror(service);

        goAway(service);
        CheckoutRequest cart;
        CartItem line;
        line.product = *ProductRepository().findByBarcode("P1");
        line.quantity = 5;  // 50 at 10 a piece: all 100 points are spent
        cart.lines << line;
        cart.paymentMode = "cash";
        cart.customer = customer;
        cart.pointsToUse = 100;
        cart.pointsDiscount = 50;
        const qint64 sale = *CheckoutService().checkout(cart).sale.id;
        auto server = cluster_->connect();
        server->exec("UPDATE customers SET loyalty_points = loyalty_points - 60 WHERE id = $1", {*customer.id});

        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales WHERE id = $1", {sale}), 1);
        QCOMPARE(scalar(*server, "SELECT loyalty_points FROM customers WHERE id = $1", {*customer.id}), -60);
        QCOMPARE(scalar(*server, "SELECT points FROM loyalty_transactions WHERE customer_id = $1", {*customer.id}), -100);
        QCOMPARE(scalar(*server, "SELECT stock_qty FROM products WHERE id = $1", {product}), 5);
    }

    // A sale of this till made offline with points and returned whole before the server is back:
    // the replay carries to the server the points given back as well as those taken back, and the
    // redemption names its sale there.
    void offlineReturnGivesBackThePointsOnTheServer() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        const qint64 product = addProduct(service.adapter(), "P1", 10);
        const Customer customer = addCustomer(service.adapter(), 200);
        mirror(service);

        goAway(service);
        CheckoutRequest cart;
        CartItem line;
        line.product = *ProductRepository().findByBarcode("P1");
        line.quantity = 30;  // 300, of which 100 paid with the 200 points; 300 points earned
        cart.lines << line;
        cart.paymentMode = "cash";
        cart.customer = customer;
        cart.pointsToUse = 200;
        cart.pointsDiscount = 100;
        const qint64 sale = *CheckoutService().checkout(cart).sale.id;
        const qint64 saleLine = scalar(*service.sqliteAdapter(), "SELECT id FROM sale_items WHERE sale_id = ?", {sale});
        ReturnRepository().processReturn({{saleLine, {}, 30.0}}, "Annulation", sale);
        QCOMPARE(CustomerRepository().findById(*customer.id)->loyaltyPoints, 200);

        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT loyalty_points FROM customers WHERE id = $1", {*customer.id}), 200);
        QCOMPARE(scalar(*server, "SELECT total_spent FROM customers WHERE id = $1", {*customer.id}), 0);
        QStringList movements;
        for (const Row& r : server->exec("SELECT reason, points FROM loyalty_transactions WHERE sale_id = $1 ORDER BY id", {sale}).rows)
            movements << r.value("reason").toString() + " " + QString::number(r.value("points").toLongLong());
        QCOMPARE(movements, QStringList({"redemption -200", "sale 300", "manual_adjust 200", "manual_adjust -300"}));
        QCOMPARE(scalar(*server, "SELECT total_refund FROM sale_returns WHERE sale_id = $1", {sale}), 200);
    }

    // A return made online is in the file at once: offline the history shows it, but the rest of
    // the sale waits for the server (another till may return it meanwhile). Back online, it goes.
    void returnMadeOnlineShowsOfflineAndTheRestWaits() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        const qint64 product = addProduct(service.adapter(), "P1", 10);
        const auto [sale, line] = sellThroughRepository(service.adapter(), product, 2);
        const qint64 saleId = sale, lineId = line;  // for the lambdas
        mirror(service);
        ReturnRepository returns;
        returns.processReturn({{line, {}, 1.0}}, "online", sale);

        goAway(service);
        QCOMPARE(returns.getReturnedQuantitiesBySale(sale).value(line), 1.0);
        QCOMPARE(refusal([&] { returns.processReturn({{lineId, {}, 1.0}}, "offline", saleId); }), kReturnsUnknown);
        QCOMPARE(service.pendingCount(), 0);

        comeBack(service, cluster_->port());
        returns.processReturn({{line, {}, 1.0}}, "back online", sale);
        sameReturnsOnBothSides(service, sale, product, "2 returns, 20 refunded, 2 back, stock 10");
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT is_cancelled FROM sales WHERE id = $1", {sale}), 1);
    }

    // Another till's return reaches this one with the copy, but a copy is only what the server
    // held when it was taken: an offline return of a sale of the server waits, before the copy of
    // its returns as after it. Back online, the return counts the other till's.
    void offlineReturnWaitsForTheServersReturns() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        const qint64 product = addProduct(service.adapter(), "P1", 10);
        const auto [sale, line] = sellThroughRepository(service.adapter(), product, 2);
        const qint64 saleId = sale, lineId = line;  // for the lambdas
        // Another till gives one back on the server; this till's copy of the returns is older.
        auto other = cluster_->connect();
        const qint64 ret = scalar(*other, "INSERT INTO sale_returns (sale_id, return_date, return_type, total_refund, created_at) "
                                          "VALUES ($1, $2, 'partial', 10, $2) RETURNING id", {sale, kWhen});
        other->exec("INSERT INTO sale_return_items (return_id, sale_item_id, product_id, quantity_returned, unit_price, "
                    "refund_amount) VALUES ($1, $2, $3, 1, 10, 10)", {ret, line, product});
        other->exec("UPDATE products SET stock_qty = stock_qty + 1 WHERE id = $1", {product});
        mirror(service);
        SqliteAdapter& local = *service.sqliteAdapter();
        // The file as one from before returns were copied: none of them, and no sale whose returns
        // it knows.
        local.rawDelete("DELETE FROM sale_return_items");
        local.rawDelete("DELETE FROM sale_returns");
        local.rawDelete("DELETE FROM sale_returns_copied");

        ReturnRepository returns;
        goAway(service);
        QCOMPARE(refusal([&] { returns.processReturn({{lineId, {}, 2.0}}, "offline", saleId); }), kReturnsUnknown);
        QCOMPARE(service.pendingCount(), 0);

        // Back, copied, away again: the other till's return shows, and the sale still waits.
        comeBack(service, cluster_->port());
        goAway(service);
        QCOMPARE(returns.getReturnedQuantitiesBySale(sale).value(line), 1.0);
        QCOMPARE(refusal([&] { returns.processReturn({{lineId, {}, 1.0}}, "offline", saleId); }), kReturnsUnknown);

        comeBack(service, cluster_->port());
        QCOMPARE(refusal([&] { returns.processReturn({{lineId, {}, 2.0}}, "online", saleId); }),
                 QString("Quantité à retourner invalide pour l'article %1").arg(line));
        returns.processReturn({{line, {}, 1.0}}, "online", sale);
        sameReturnsOnBothSides(service, sale, product, "2 returns, 20 refunded, 2 back, stock 10");
        QCOMPARE(service.pendingCount(), 0);
    }

    // A sale numbered from another till's block, a number below those the server gave since,
    // reaches this till's file by a copy whose returns could not be read, then by one that holds
    // them: whatever its number and whatever the copy held, an offline return of it waits.
    void offlineReturnGuardHoldsWithBlockNumbers() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        const qint64 product = addProduct(service.adapter(), "P1", 10);
        auto other = cluster_->connect();
        const QString insertSale = "INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode) VALUES ($1, $2, 20, 0, 'cash')";
        other->exec(insertSale, {500, kWhen});
        mirror(service);
        // The other till's sale from its block, with a return there of 1 of its 2.
        other->exec(insertSale, {300, kWhen});
        const qint64 line = scalar(*other, "INSERT INTO sale_items (sale_id, product_id, quantity, unit_price) "
                                           "VALUES (300, $1, 2, 10) RETURNING id", {product});
        const qint64 ret = scalar(*other, "INSERT INTO sale_returns (sale_id, return_date, return_type, total_refund, created_at) "
                                          "VALUES (300, $1, 'partial', 10, $1) RETURNING id", {kWhen});
        other->exec("INSERT INTO sale_return_items (return_id, sale_item_id, product_id, quantity_returned, unit_price, "
                    "refund_amount) VALUES ($1, $2, $3, 1, 10, 10)", {ret, line, product});
        other->exec("ALTER TABLE sale_returns RENAME TO sale_returns_away");
        mirror(service);
        other->exec("ALTER TABLE sale_returns_away RENAME TO sale_returns");
        SqliteAdapter& local = *service.sqliteAdapter();
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sale_items WHERE sale_id = 300"), 1);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM sale_returns"), 0);

        ReturnRepository returns;
        goAway(service);
        QCOMPARE(refusal([&] { returns.processReturn({{line, {}, 1.0}}, "offline", 300); }), kReturnsUnknown);
        comeBack(service, cluster_->port());
        goAway(service);
        QCOMPARE(returns.getReturnedQuantitiesBySale(300).value(line), 1.0);
        QCOMPARE(refusal([&] { returns.processReturn({{line, {}, 1.0}}, "offline", 300); }), kReturnsUnknown);
        comeBack(service, cluster_->port());
        returns.processReturn({{line, {}, 1.0}}, "online", 300);
        sameReturnsOnBothSides(service, 300, product, "2 returns, 20 refunded, 2 back, stock 11");
        QCOMPARE(service.pendingCount(), 0);
    }

    // A return made online at this till brings every return of its sale into the file: offline,
    // what another till gave back of it shows in the history with this till's, though the sale was
    // never copied before; what is left of it waits for the server.
    void onlineReturnBringsTheSalesOtherReturns() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        const qint64 product = addProduct(service.adapter(), "P1", 10);
        mirror(service);
        auto other = cluster_->connect();
        other->exec("INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode) VALUES (300, $1, 30, 0, 'cash')", {kWhen});
        const qint64 line = scalar(*other, "INSERT INTO sale_items (sale_id, product_id, quantity, unit_price) "
                                           "VALUES (300, $1, 3, 10) RETURNING id", {product});
        const qint64 ret = scalar(*other, "INSERT INTO sale_returns (sale_id, return_date, return_type, total_refund, created_at) "
                                          "VALUES (300, $1, 'partial', 10, $1) RETURNING id", {kWhen});
        other->exec("INSERT INTO sale_return_items (return_id, sale_item_id, product_id, quantity_returned, unit_price, "
                    "refund_amount) VALUES ($1, $2, $3, 1, 10, 10)", {ret, line, product});
        ReturnRepository returns;
        returns.processReturn({{line, {}, 1.0}}, "online", 300);

        goAway(service);
        QCOMPARE(returns.getReturnedQuantitiesBySale(300).value(line), 2.0);
        QCOMPARE(returns.getReturnsBySale(300).size(), 2);
        QCOMPARE(refusal([&] { returns.processReturn({{line, {}, 1.0}}, "offline", 300); }), kReturnsUnknown);
        comeBack(service, cluster_->port());
        returns.processReturn({{line, {}, 1.0}}, "online", 300);
        sameReturnsOnBothSides(service, 300, product, "3 returns, 30 refunded, 3 back, stock 12");
    }

    // Deleting offline what the server still needs is refused in French before anything goes; a
    // deletion the server refuses anyway (a sale there the copy had not brought) is set aside with
    // its reason and stops waiting; a returned sale deleted offline takes its returns on the server.
    void offlineDeletionsMatchTheServer() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        DatabaseAdapter& online = service.adapter();
        const qint64 sold = addProduct(online, "SOLD", 10);
        const qint64 unseen = addProduct(online, "UNSEEN", 10);
        const qint64 firstSale = sellThroughRepository(online, sold, 1).first;
        const auto [returnedSale, returnedLine] = sellThroughRepository(online, sold, 1);
        // Returned on the day it was sold: its deletion moves no day's cash.
        Clock::setFixed(QDateTime::fromString(kWhen, Qt::ISODateWithMs).addSecs(600));
        ReturnRepository().processReturn({{returnedLine, {}, 1.0}}, "rendu", returnedSale);
        Clock::reset();
        Customer business;
        business.name = "Société";
        business.clientType = ClientType::business;
        const qint64 owner = CustomerRepository().create(business);
        Customer plain;
        plain.name = "Amina";
        const qint64 individual = CustomerRepository().create(plain);
        PromoCode promo;
        promo.code = "PRO1";
        promo.businessId = owner;
        promo.validFrom = "2024-01-01";
        PromoCodeRepository().create(promo);
        QCOMPARE(refusal([&] { ProductRepository().remove(sold); }), QString("Produit présent dans des ventes"));
        QCOMPARE(refusal([&] { CustomerRepository().remove(owner); }), CustomerRepository::kOwnsPromoCodesMessage);
        mirror(service);
        // Sold at another till after the copy.
        auto other = cluster_->connect();
        other->exec("INSERT INTO sale_items (sale_id, product_id, quantity, unit_price) VALUES ($1, $2, 1, 10)",
                    {firstSale, unseen});

        goAway(service);
        QCOMPARE(refusal([&] { ProductRepository().remove(sold); }), QString("Produit présent dans des ventes"));
        QCOMPARE(refusal([&] { CustomerRepository().remove(owner); }),
                 QString("Client professionnel du serveur : suppression possible une fois le serveur de nouveau joignable"));
        QCOMPARE(service.pendingCount(), 0);
        CustomerRepository().remove(individual);
        ProductRepository().remove(unseen);
        SaleRepository().deleteSale(returnedSale);

        comeBack(service, cluster_->port());
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sales WHERE id = $1", {returnedSale}), 0);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sale_returns"), 0);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM customers WHERE id = $1", {individual}), 0);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM products WHERE id = $1", {unseen}), 1);
        // Refused for good: listed with the server's reason, no longer waiting, back in the file.
        QCOMPARE(service.pendingCount(), 0);
        const QList<SyncJournal::Problem> problems = service.journalProblems();
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.first().refused);
        QCOMPARE(problems.first().table, QString("products"));
        QVERIFY2(problems.first().reason.contains("foreign key"), qPrintable(problems.first().reason));
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM products WHERE id = ?", {unseen}), 1);
    }

    // A cart held offline is not left behind in the local file when the server takes over: it
    // moves there with its lines, and is taken from there.
    void heldCartsMoveToTheServer() {
        cluster_->stop();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        CartItem line;
        line.product = CartItem::inMemoryProduct("NEW1", "Piles", 150);
        line.quantity = 2;
        line.unknownProductRecordId = 4;
        HeldOrderRepository repo;
        repo.create("Attente 1", {line});
        QVERIFY(!repo.getAll(5).first().onServer);

        cluster_->start();
        QVERIFY(recheck(service));
        waitIdle(service);
        const QList<HeldOrder> carts = repo.getAll(5);
        QCOMPARE(carts.size(), 1);
        QVERIFY(carts.first().onServer);
        QCOMPARE(carts.first().label, QString("Attente 1"));
        const CartItem back = carts.first().items.value(0);
        QCOMPARE(back.product.title, QString("Piles"));
        QCOMPARE(back.quantity, 2.0);
        QCOMPARE(back.unknownProductRecordId, std::optional<qint64>(4));
        QVERIFY(!back.unknownProductRecordOnServer);  // its record stays in the local file
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM held_orders"), 0);
        QVERIFY(repo.remove(carts.first()));
        QCOMPARE(repo.count(), 0);
    }

    // A product made offline whose id another till took is renumbered; a cart held with it must
    // follow it, not come back as the other till's product.
    void heldCartFollowsItsRenumberedProduct() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        goAway(service);
        const qint64 mine = addProduct(service.adapter(), "LAMPE", 4);
        CartItem line;
        line.product = Product::fromMap(service.adapter().rawQuery("SELECT * FROM products WHERE id = ?", {mine}).first());
        line.quantity = 3;
        HeldOrderRepository repo;
        repo.create("Attente 1", {line});

        auto other = cluster_->connect();
        other->exec("INSERT INTO products (id, barcode, title, retail_price, created_at, updated_at) "
                    "VALUES ($1, 'VIS', 'Vis', 5, $2, $2)", {mine, kWhen});
        other->exec("SELECT setval('products_id_seq', $1)", {mine});

        comeBack(service, cluster_->port());
        const qint64 moved = scalar(*other, "SELECT id FROM products WHERE barcode = 'LAMPE'");
        QVERIFY(moved != mine);
        const QList<HeldOrder> carts = repo.getAll(5);
        QCOMPARE(carts.size(), 1);
        const CartItem back = carts.first().items.value(0);
        QCOMPARE(back.product.id, std::optional<qint64>(moved));
        QCOMPARE(back.product.barcode, QString("LAMPE"));
        QCOMPARE(back.quantity, 3.0);
    }

    // Nobody presses anything: the periodic test finds the server back and replays the journal.
    void periodicCheckComesBackByItself() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        goAway(service);
        addProduct(service.adapter(), "OFFLINE", 1);
        QCOMPARE(service.pendingCount(), 1);

        pointAt(cluster_->port());
        service.startPeriodicChecks(50, 60'000);
        QTRY_COMPARE_WITH_TIMEOUT(service.mode(), DbMode::postgres, 15'000);
        QTRY_COMPARE_WITH_TIMEOUT(service.pendingCount(), 0, 15'000);
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM products WHERE barcode = 'OFFLINE'"), 1);
    }

    void serverRestartIsSurvived() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        QCOMPARE(DatabaseService::instance().mode(), DbMode::postgres);
        cluster_->restart();
        // The probe's fresh connection answers, the old one is dead: offline, then straight back.
        QVERIFY(recheck(service));
        waitIdle(service);
        QCOMPARE(DatabaseService::instance().mode(), DbMode::postgres);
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

    // A statement that dies with the server is answered by the local file, and the till goes offline.
    void lostStatementSwitchesOffline() {
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::instance();
        service.initDatabaseAt(dir.filePath("local.db"));
        waitIdle(service);
        cluster_->stop();
        QCOMPARE(service.adapter().rawQuery("SELECT 1 AS one").value(0).value("one").toInt(), 1);
        QTRY_COMPARE(DatabaseService::instance().mode(), DbMode::sqliteOffline);
    }

    // A day of phone sales over the real link while the server is stopped and started again and
    // again, during sales and during the replays: every sale the phone was told is kept is on the
    // server and in the local file exactly once, with its line, and the stock is the starting
    // stock less what was sold. No sale is refused because the server went away.
    void phoneDayAcrossServerRestarts() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QCOMPARE(service.mode(), DbMode::postgres);
        const qint64 product = addProduct(service.adapter(), "EAU", 100000);
        ConfigRepository().setMobilePosEnabled(true);
        mirror(service);
        BarcodeTcpService& link = BarcodeTcpService::instance();
        QVERIFY(link.start(0));
        service.startPeriodicChecks(100, 600'000);

        QTcpSocket phone;
        phone.connectToHost(QHostAddress::LocalHost, link.serverPort());
        QVERIFY(phone.waitForConnected(5000));
        QByteArray received;
        const auto reply = [&]() -> QByteArray {
            if (!QTest::qWaitFor([&] { received += phone.readAll(); return received.contains('\n'); }, 60000))
                QTest::qFail("no reply from the till", __FILE__, __LINE__);
            const qsizetype lf = received.indexOf('\n');
            if (lf < 0) return {};
            const QByteArray line = received.left(lf);
            received.remove(0, lf + 1);
            return line;
        };
        constexpr int kSales = 400;
        constexpr int kBurst = 40;  // sales between two restarts
        QStringList acknowledged, refused;
        double sold = 0;
        QProcess restart;
        int restarts = 0;
        for (int i = 0; i < kSales; ++i) {
            // A restart at the start of every burst but the first, the one before it over: the
            // same restarts at the same points of the day, whatever the machine's speed. Every
            // other one waits until the till is back on the server, so some fall in the middle
            // of a replay and some in server mode, during a sale.
            if (i > 0 && i % kBurst == 0) {
                QVERIFY(QTest::qWaitFor([&] { return restart.state() == QProcess::NotRunning; }, 60'000));
                QCOMPARE(restart.exitCode(), 0);
                if (restarts % 2 == 0) QTRY_VERIFY_WITH_TIMEOUT(service.isOnline(), 30'000);
                cluster_->restartInBackground(restart);
                ++restarts;
            }
            const QString when = QStringLiteral("2025-03-07T%1:%2:%3").arg(8 + i / 3600, 2, 10, QLatin1Char('0'))
                                     .arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
            const int qty = 1 + i % 3;
            const QByteArray sale = QStringLiteral(R"({"sale":{"date_time":"%1","total_amount":%2,"tax_amount":0.0,"payment_mode":"cash"},)"
                                                   R"("items":[{"product_id":%3,"quantity":%4,"unit_price":2}]})")
                                        .arg(when).arg(qty * 2).arg(product).arg(qty).toUtf8();
            phone.write("CMD:SALE:" + sale + "\n");
            phone.flush();
            const QByteArray answer = reply();
            if (answer.startsWith("RESP:SALE_OK:")) {
                acknowledged << QDateTime::fromString(when, Qt::ISODate).toString("yyyy-MM-ddTHH:mm:ss.zzz");
                sold += qty;
            } else {
                refused << QString::fromUtf8(answer);
            }
            QTest::qWait(10);
        }
        QVERIFY(QTest::qWaitFor([&] { return restart.state() == QProcess::NotRunning; }, 60'000));
        QCOMPARE(restart.exitCode(), 0);
        QCOMPARE(restarts, kSales / kBurst - 1);
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join('\n')));
        QCOMPARE(acknowledged.size(), kSales);

        // Back for good: the journal empties and the server is copied again.
        cluster_->start();
        QTRY_COMPARE_WITH_TIMEOUT(service.mode(), DbMode::postgres, 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(service.pendingCount(), 0, 30'000);
        service.stopPeriodicChecks();
        waitIdle(service);
        QVERIFY(service.journalProblems().isEmpty());
        mirror(service);

        PostgresAdapter server(std::shared_ptr<PgConnection>(cluster_->connect()));
        for (DatabaseAdapter* store : {static_cast<DatabaseAdapter*>(&server), static_cast<DatabaseAdapter*>(service.sqliteAdapter())}) {
            QStringList times;
            for (const Row& r : store->rawQuery("SELECT s.date_time, COUNT(i.id) AS lines FROM sales s "
                                                "LEFT JOIN sale_items i ON i.sale_id = s.id GROUP BY s.id, s.date_time ORDER BY s.date_time"))
                times << r.value("date_time").toString() + (r.value("lines").toLongLong() == 1 ? QString() : " lines=" + r.value("lines").toString());
            QCOMPARE(times, acknowledged);
            QCOMPARE(store->rawQuery("SELECT stock_qty FROM products WHERE id = ?", {product}).value(0).value("stock_qty").toDouble(),
                     100000 - sold);
        }
        phone.disconnectFromHost();
    }

    // A day's journal goes back page by page, each page in one server transaction: the replay
    // never holds more than a page, and every entry lands once.
    void longJournalIsReplayedInBoundedPages() {
        cluster_->stop();
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        constexpr int kEntries = 100'000;
        service.adapter().transaction([&](DatabaseAdapter& tx) {
            for (int i = 0; i < kEntries; ++i) tx.insert("expenses", expense(QString::number(i)));
        });
        QCOMPARE(SyncQueue::pendingCount(*service.sqliteAdapter()), kEntries);

        cluster_->start();
        std::shared_ptr<PgConnection> connection(cluster_->connect());
        ServerSchema::ensure(*connection);
        PostgresAdapter server(connection);
        const SyncReplay::Result r = SyncQueue::processPending(*service.sqliteAdapter(), server);
        QCOMPARE(r.replayed, kEntries);
        QCOMPARE(r.failed + r.refused + r.blocked, 0);
        QVERIFY2(r.largestPage <= SyncReplay::kPageSize, qPrintable(QString::number(r.largestPage)));
        QCOMPARE(r.pages, (kEntries + SyncReplay::kPageSize - 1) / SyncReplay::kPageSize);
        QCOMPARE(scalar(*connection, "SELECT COUNT(*) FROM expenses"), kEntries);
        QCOMPARE(scalar(*connection, "SELECT COUNT(DISTINCT label) FROM expenses"), kEntries);
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM sync_queue"), 0);
        // The server's ids go on after the journal's.
        QCOMPARE(scalar(*connection, "SELECT nextval('expenses_id_seq')"), kEntries + 1);
    }

    // An entry that the server refuses, in the middle of a page: it alone is set aside (for good)
    // or left waiting (for the moment), and every other entry of its page and the next lands once.
    void refusedEntryInAPageIsSetAsideAlone_data() {
        QTest::addColumn<bool>("lasting");
        QTest::newRow("refused for good") << true;
        QTest::newRow("refused for the moment") << false;
    }
    void refusedEntryInAPageIsSetAsideAlone() {
        QFETCH(bool, lasting);
        cluster_->stop();
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        constexpr int kEntries = 3 * SyncReplay::kPageSize;
        constexpr int kBad = SyncReplay::kPageSize + SyncReplay::kPageSize / 3;
        service.adapter().transaction([&](DatabaseAdapter& tx) {
            for (int i = 0; i < kEntries; ++i) tx.insert("expenses", expense(i == kBad ? "bad" : QString::number(i)));
        });

        cluster_->start();
        std::shared_ptr<PgConnection> connection(cluster_->connect());
        ServerSchema::ensure(*connection);
        connection->exec(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.label = 'bad' THEN "
                                        "RAISE EXCEPTION 'refused' USING ERRCODE = '%1'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql")
                             .arg(lasting ? "check_violation" : "serialization_failure"));
        connection->exec("CREATE TRIGGER refuse BEFORE INSERT ON expenses FOR EACH ROW EXECUTE FUNCTION refuse()");
        PostgresAdapter server(connection);
        const SyncReplay::Result r = SyncQueue::processPending(*service.sqliteAdapter(), server);
        QCOMPARE(r.replayed, kEntries - 1);
        QCOMPARE(r.refused, lasting ? 1 : 0);
        QCOMPARE(r.failed, lasting ? 0 : 1);
        QCOMPARE(scalar(*connection, "SELECT COUNT(*) FROM expenses"), kEntries - 1);
        QCOMPARE(scalar(*connection, "SELECT COUNT(DISTINCT label) FROM expenses"), kEntries - 1);
        QCOMPARE(scalar(*connection, "SELECT COUNT(*) FROM expenses WHERE label = 'bad'"), 0);
        QCOMPARE(SyncQueue::pendingCount(*service.sqliteAdapter()), lasting ? 0 : 1);
        const QList<SyncJournal::Problem> problems = SyncJournal::problems(*service.sqliteAdapter());
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().refused, lasting);
        QVERIFY2(problems.first().reason.contains("refused"), qPrintable(problems.first().reason));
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
        // Bounded by the one deadline: well under a second attempt's, let alone TCP's own.
        QVERIFY(timer.elapsed() < 2 * PgConnection::kConnectTimeoutMs);
        if (silent) QVERIFY(timer.elapsed() >= 2900);
        // The tested address never replaces the stored one.
        QCOMPARE(DbConfig::serverIp().value_or(QString()), QString("127.0.0.1"));
    }
};

KESTROVA_TEST(ServerModeTest)
#include "server_mode_test.moc"
