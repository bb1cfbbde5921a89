// Several tills on one PostgreSQL cluster of this test's own, at the same moment: after an outage
// every till replays at once, phones send their sales under their own numbers, and no statement
// winds the server's sale sequence back under another till's batch. What the tills witness for
// each other on the server lives by the server's clock, whatever a till's own clock says.
#include "core/checkout/checkout_service.h"
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/local_schema.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_mode_adapter.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/journal_identity.h"
#include "core/database/sync/offline_sync_adapter.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/sale_id_block.h"
#include "core/database/sync/sync_journal.h"
#include "core/database/sync/sync_queue.h"
#include "core/phone_link/phone_protocol.h"
#include "core/phone_link/phone_sale_store.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "own_cluster.h"
#include "tcp_relay.h"
#include "till_on_server.h"
#include "test_database.h"
#include "test_registry.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

using namespace kestrova;
using namespace kestrova::test;

namespace {

PgConnection::Params serverAt(int port) {
    return {.host = "127.0.0.1", .port = port, .dbname = "kestrova", .user = "pos_user", .password = "pos_test"};
}

// Another till's local file, with the server's rows copied into it.
std::shared_ptr<SqliteAdapter> otherTill(const QString& path, OwnCluster& cluster) {
    auto local = std::make_shared<SqliteAdapter>(std::make_shared<SqliteConnection>(path));
    local_schema::open(local->connection());
    PostgresAdapter server(std::shared_ptr<PgConnection>(cluster.connect()));
    SyncQueue::pullFromPostgres(server, *local);
    return local;
}

// Another till whose block is used up: its file numbers its sales after every number the server
// had handed out.
std::shared_ptr<SqliteAdapter> tillPastItsBlock(const QString& path, OwnCluster& cluster, qint64 handedOut) {
    auto local = otherTill(path, cluster);
    SyncJournal::raiseLocalSequence(*local, "sales", handedOut);
    return local;
}

// The till's journal replayed on the server at the port (a relay's, to hold or cut it).
void replayThrough(SqliteAdapter& till, int port) {
    PostgresAdapter server(std::shared_ptr<PgConnection>(PgConnection::connect(serverAt(port))));
    SyncQueue::processPending(till, server);
}

// Work of another till, on a thread of its own, as its worker runs it.
class Worker {
public:
    explicit Worker(std::function<void()> work)
        : thread_([this, work = std::move(work)] {
              try {
                  work();
              } catch (const std::exception& e) {
                  failure_ = errorText(e);
              }
              done_ = true;
          }) {}
    ~Worker() { thread_.join(); }
    bool done() const { return done_; }
    QString failure() const { return failure_; }

private:
    std::atomic<bool> done_{false};
    QString failure_;
    std::thread thread_;
};

// Statements of other sessions waiting on a lock of the server.
qint64 waitingOnALock(OwnCluster& cluster) {
    return scalar(*cluster.connect(), "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'");
}

// A full return of the sale, made offline in the till's file: the return and its restock.
qint64 returnOffline(DatabaseAdapter& till, qint64 sale, qint64 product) {
    qint64 id = 0;
    till.transaction([&](DatabaseAdapter& tx) {
        id = tx.insert("sale_returns", {{"sale_id", sale}, {"return_date", kWhen}, {"return_type", "full"}, {"total_refund", 2.0},
                                        {"created_at", kWhen}});
        tx.rawUpdate(RawWrites::kRaiseStock, {1.0, kWhen, product});
    });
    return id;
}

const QString kReturnOnServer = QStringLiteral(
    "INSERT INTO sale_returns (sale_id, return_date, return_type, reason, total_refund, created_at) "
    "VALUES ($1, $2, 'full', 'online', 1, $2) RETURNING id");

// Empty when the online sale was stored, else why not.
QString sellOnline(DatabaseService& service, qint64 product) {
    CheckoutRequest cart;
    cart.paymentMode = QStringLiteral("cash");
    CartItem line;
    line.product = Product::fromMap(service.adapter().query("products", {.where = "id = ?", .whereArgs = {product}}).value(0));
    line.quantity = 1;
    cart.lines << line;
    try {
        CheckoutService().checkout(cart);
    } catch (const std::exception& e) {
        return errorText(e).section('\n', 0, 0);
    }
    return QString();
}

const QString kServerNow = QStringLiteral("to_char(CURRENT_TIMESTAMP%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')");

} // namespace

class TillsTogetherTest : public OwnServerTest {
    Q_OBJECT

private slots:
    // Till B replays 150 offline sales numbered by its file, each beside a price written again
    // (so that its batches go entry by entry), over a link 5 ms slow each way: seconds of round
    // trips. Another till sells online meanwhile, of a product the replay sells or of another one:
    // none of its sales waits on the replay for the length of a batch (the sale sequence is held
    // only for the one statement of B's raise, the product rows a batch locks about 100 ms), none
    // goes offline or is refused, and B's sales keep their numbers.
    void anotherTillsSaleWaitsNotForASlowReplay_data() {
        QTest::addColumn<bool>("sameProduct");
        QTest::newRow("a product the replay sells") << true;
        QTest::newRow("another product") << false;
    }
    void anotherTillsSaleWaitsNotForASlowReplay() {
        QFETCH(bool, sameProduct);
        TcpRelay relay(cluster_->port());
        relay.delayEachWay(5);
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        const qint64 replayed = productAtTwo(service.adapter(), "P1", 100000);
        const qint64 other = productAtTwo(service.adapter(), "P2", 100000);
        auto server = cluster_->connect();
        const qint64 handedOut = scalar(*server, "SELECT last_value FROM sales_id_seq");
        auto tillB = tillPastItsBlock(dir.filePath("b.db"), *cluster_, handedOut);
        OfflineSyncAdapter offlineB(tillB, {JournalIdentity::newOrigin(), {}, {}});
        constexpr int kSales = 150;
        QList<qint64> salesOfB;
        for (int i = 1; i <= kSales; ++i) {
            salesOfB << sellOne(offlineB, replayed, QStringLiteral("B %1").arg(i));
            offlineB.update("products", {{"retail_price", 2.0}}, "id = ?", {replayed});
        }

        Worker replayB([&] { replayThrough(*tillB, relay.port()); });
        // B's raise past its sales comes first: sales made after it keep theirs.
        QTRY_VERIFY_WITH_TIMEOUT(scalar(*server, "SELECT COUNT(*) FROM sale_number_raises") > 0, 10000);
        QElapsedTimer replay;
        replay.start();
        double worstMs = 0;
        int sold = 0;
        QStringList refusals;
        while (!replayB.done()) {
            QElapsedTimer one;
            one.start();
            const QString refusal = sellOnline(service, sameProduct ? replayed : other);
            worstMs = std::max(worstMs, one.nsecsElapsed() / 1e6);
            if (!refusal.isEmpty()) refusals << refusal;
            ++sold;
            QTest::qWait(20);
            QVERIFY2(replay.elapsed() < 120000, "the replay did not end");
        }
        QCOMPARE(replayB.failure(), QString());
        // A batch held the sequence for all of its round trips before: seconds over this link.
        QVERIFY2(worstMs < 1000, qPrintable(QStringLiteral("a sale waited %1 ms on the replay").arg(worstMs)));
        QCOMPARE(refusals, QStringList());
        QVERIFY(service.isOnline());
        QVERIFY2(sold >= 10, qPrintable(QStringLiteral("only %1 sales during a replay of %2 ms").arg(sold).arg(replay.elapsed())));

        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), kSales + sold);
        for (int i = 0; i < salesOfB.size(); ++i)
            QCOMPARE(server->exec("SELECT title FROM sale_items WHERE sale_id = $1", {salesOfB.at(i)}).rows.value(0).value("title").toString(),
                     QStringLiteral("B %1").arg(i + 1));
        QCOMPARE(scalar(*server, "SELECT stock_qty FROM products WHERE id = $1", {replayed}),
                 100000 - kSales - (sameProduct ? sold : 0));
    }

    // Till B replays a return it made offline, whose number another till's return took on the
    // server meanwhile: its batch locks the product the return restocks, then places the return
    // under a new number. Till C is inside an online return of that product, its return's number
    // drawn and its restock to come, at once or 1.5 s after B's replay began to wait or ended.
    // Or another till's replay moves a return of its own at the same moment. B takes no hold of
    // the sequence after its row lock: none fails, none waits on B's replay 500 ms.
    void movedReturnTakesNoHoldAfterARowLock_data() {
        QTest::addColumn<int>("restockAfterMs");
        QTest::addColumn<bool>("anotherReplay");
        QTest::newRow("a return restocking at once") << 0 << false;
        QTest::newRow("a return restocking 1.5 s later") << 1500 << false;
        QTest::newRow("another till's replay moving a return") << 0 << true;
    }
    void movedReturnTakesNoHoldAfterARowLock() {
        QFETCH(int, restockAfterMs);
        QFETCH(bool, anotherReplay);
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        const qint64 product = productAtTwo(service.adapter(), "P1");
        const qint64 otherProduct = productAtTwo(service.adapter(), "P2");
        const qint64 sale = sellOne(service.adapter(), product, "sold");
        const qint64 secondSale = sellOne(service.adapter(), otherProduct, "sold too");
        auto tillB = otherTill(dir.filePath("b.db"), *cluster_);
        auto tillC = otherTill(dir.filePath("c.db"), *cluster_);
        OfflineSyncAdapter offlineB(tillB, {JournalIdentity::newOrigin(), {}, {}});
        OfflineSyncAdapter offlineC(tillC, {JournalIdentity::newOrigin(), {}, {}});
        const qint64 returnOfB = returnOffline(offlineB, sale, product);
        // The other replay restocks another product: the two batches lock no row of each other.
        if (anotherReplay) QCOMPARE(returnOffline(offlineC, secondSale, otherProduct), returnOfB);
        auto server = cluster_->connect();
        // Another till's return took the number on the server meanwhile.
        QCOMPARE(scalar(*server, kReturnOnServer, {sale, kWhen}), returnOfB);

        auto online = cluster_->connect();
        if (!anotherReplay) {
            online->exec("BEGIN");
            scalar(*online, kReturnOnServer, {secondSale, kWhen});
        }
        Worker replayB([&] { replayThrough(*tillB, cluster_->port()); });
        double waitedMs = 0;
        QString onlineFailure;
        if (anotherReplay) {
            QElapsedTimer replay;
            replay.start();
            replayThrough(*tillC, cluster_->port());
            waitedMs = replay.nsecsElapsed() / 1e6;
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(replayB.done() || waitingOnALock(*cluster_) > 0, 10000);
            QTest::qWait(restockAfterMs);
            QElapsedTimer restock;
            restock.start();
            try {
                online->exec(PostgresAdapter::numberMarks(RawWrites::kRaiseStock), {1.0, kWhen, product});
                online->exec("COMMIT");
            } catch (const std::exception& e) {
                onlineFailure = errorText(e);
            }
            waitedMs = restock.nsecsElapsed() / 1e6;
        }
        QTRY_VERIFY_WITH_TIMEOUT(replayB.done(), 20000);
        QCOMPARE(onlineFailure, QString());
        QCOMPARE(replayB.failure(), QString());
        QVERIFY2(waitedMs < 500, qPrintable(QStringLiteral("waited %1 ms on the replay").arg(waitedMs)));

        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_returns"), 3);
        QCOMPARE(scalar(*server, "SELECT COUNT(DISTINCT id) FROM sale_returns"), 3);
        QCOMPARE(scalar(*server, "SELECT stock_qty FROM products WHERE id = $1", {product}), 1000 - 1 + 1 + (anotherReplay ? 0 : 1));
        QCOMPARE(scalar(*server, "SELECT stock_qty FROM products WHERE id = $1", {otherProduct}), 1000 - 1 + (anotherReplay ? 1 : 0));
        for (SqliteAdapter* till : {tillB.get(), tillC.get()})
            if (till == tillB.get() || anotherReplay)
                QCOMPARE(scalar(*till, "SELECT COUNT(*) FROM sync_queue WHERE synced = 0"), 0);
        // The moved return is under its new number in B's file too, and the next return there comes after it.
        const qint64 moved = scalar(*tillB, "SELECT id FROM sale_returns WHERE sale_id = ?", {sale});
        QVERIFY(moved != returnOfB);
        QCOMPARE(scalar(*server, "SELECT sale_id FROM sale_returns WHERE id = $1", {moved}), sale);
        QVERIFY(scalar(*server, "SELECT last_value FROM sale_returns_id_seq") >= scalar(*server, "SELECT MAX(id) FROM sale_returns"));
    }

    // Till B replays its offline sales, numbered above every number the server had handed out:
    // its raise of the sale sequence past them is done, and B waits for its answer. Meanwhile
    // another till's statement sets the same sequence: the end of till A's replay (which had no
    // sale), or a phone sale stored under the phone's own number. It does not wait for B (the hold
    // of B's raise ended with its statement), and does not put back what B raised: a third till's
    // online sale and the block of numbers it draws for its next outage come after B's sales.
    void noStatementWindsTheSaleSequenceBack_data() {
        QTest::addColumn<bool>("phone");
        QTest::newRow("another till's replay ends") << false;
        QTest::newRow("a phone sale under its own number") << true;
    }
    void noStatementWindsTheSaleSequenceBack() {
        QFETCH(bool, phone);
        SaleIdBlock::resetPace();
        TcpRelay relay(cluster_->port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        const qint64 product = productAtTwo(service.adapter(), "P1");
        auto server = cluster_->connect();
        const qint64 handedOut = scalar(*server, "SELECT last_value FROM sales_id_seq");
        QVERIFY(handedOut >= SaleIdBlock::kSize);  // this till's block

        // Till B: its block used up, three sales offline.
        auto tillB = tillPastItsBlock(dir.filePath("b.db"), *cluster_, handedOut);
        OfflineSyncAdapter offlineB(tillB, {JournalIdentity::newOrigin(), {}, {}});
        QList<qint64> salesOfB;
        for (int i = 1; i <= 3; ++i) salesOfB << sellOne(offlineB, product, QStringLiteral("B %1").arg(i));
        QCOMPARE(salesOfB.first(), handedOut + 1);
        // Till A: an expense made offline, no sale.
        auto tillA = otherTill(dir.filePath("a.db"), *cluster_);
        OfflineSyncAdapter offlineA(tillA, {JournalIdentity::newOrigin(), {}, {}});
        offlineA.insert("expenses", {{"date", "2024-05-01"}, {"category", "other"}, {"label", "Café"}, {"amount", 3.0},
                                     {"payment_mode", "cash"}, {"created_at", kWhen}});
        // The phone's own number: one of this till's block, given to no sale yet.
        const qint64 phoneNumber = scalar(*service.sqliteAdapter(), "SELECT MIN(id) FROM reserved_sale_ids");
        QVERIFY(phoneNumber < handedOut);

        relay.pauseOnAnswer(QByteArray("DO", 3));
        Worker replayB([&] { replayThrough(*tillB, relay.port()); });
        QTRY_VERIFY_WITH_TIMEOUT(relay.isPaused(), 10000);
        Worker other([&] {
            if (!phone) {
                replayThrough(*tillA, cluster_->port());
                return;
            }
            std::shared_ptr<PgConnection> connection(PgConnection::connect(serverAt(cluster_->port())));
            ServerModeAdapter tillOfThePhone(connection, {.origin = JournalIdentity::newOrigin(),
                                                          .goOffline = []() -> std::shared_ptr<DatabaseAdapter> {
                                                              throw DatabaseError("server lost");
                                                          }});
            phone::PhoneSale sale = phoneSaleOfOne(product, QStringLiteral("phone"));
            sale.sale.id = phoneNumber;
            PhoneSaleStore(tillOfThePhone).store(sale);
        });
        QTRY_VERIFY_WITH_TIMEOUT(other.done(), 4000);
        QCOMPARE(other.failure(), QString());
        QVERIFY(relay.isPaused());
        // B's batch commits; its answer waits, so B's own end of replay comes later.
        relay.pauseOnAnswer("COMMIT");
        relay.resume();
        QTRY_VERIFY_WITH_TIMEOUT(relay.isPaused(), 10000);

        const QString refusal = sellOnline(service, product);
        auto tillD = otherTill(dir.filePath("d.db"), *cluster_);
        {
            PostgresAdapter direct(std::shared_ptr<PgConnection>(cluster_->connect()));
            SaleIdBlock::claim(*tillD, "127.0.0.1");
            QVERIFY(SaleIdBlock::topUp(direct, *tillD, "127.0.0.1") > 0);
        }
        relay.resume();
        QTRY_VERIFY_WITH_TIMEOUT(replayB.done(), 20000);
        QCOMPARE(replayB.failure(), QString());

        QCOMPARE(refusal, QString());
        for (const qint64 id : salesOfB)
            QCOMPARE(server->exec("SELECT title FROM sale_items WHERE sale_id = $1", {id}).rows.value(0).value("title").toString(),
                     QStringLiteral("B %1").arg(salesOfB.indexOf(id) + 1));
        QStringList blockIds;
        for (const Row& r : tillD->rawQuery("SELECT id FROM reserved_sale_ids")) blockIds << r.value("id").toString();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales WHERE id = ANY($1::bigint[])", {"{" + blockIds.join(",") + "}"}), 0);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), 3 + 1 + (phone ? 1 : 0));
        if (phone) QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales WHERE id = $1", {phoneNumber}), 1);
        QVERIFY(scalar(*server, "SELECT last_value FROM sales_id_seq") >= scalar(*server, "SELECT MAX(id) FROM sales"));
    }

    // A sale stands on the server above where its sale sequence is (stored under its own number by
    // a till of before, which left the sequence behind it). Till B's replay raises the sequence
    // past its own sales and past that one too: an online sale made before B's replay ends does
    // not take its number.
    void batchRaisesTheSequencePastEverySaleStored() {
        TcpRelay relay(cluster_->port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        const qint64 product = productAtTwo(service.adapter(), "P1");
        auto server = cluster_->connect();
        const qint64 handedOut = scalar(*server, "SELECT last_value FROM sales_id_seq");
        auto tillB = tillPastItsBlock(dir.filePath("b.db"), *cluster_, handedOut);
        OfflineSyncAdapter offlineB(tillB, {JournalIdentity::newOrigin(), {}, {}});
        for (int i = 1; i <= 3; ++i) QCOMPARE(sellOne(offlineB, product, QStringLiteral("B %1").arg(i)), handedOut + i);
        server->exec("INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode) VALUES ($1, $2, 2, 0, 'cash')",
                     {handedOut + 4, kWhen});

        // B's batch committed, its answer (and so its closing reset) still to come.
        relay.pauseOnAnswer("COMMIT");
        Worker replayB([&] { replayThrough(*tillB, relay.port()); });
        QTRY_VERIFY_WITH_TIMEOUT(relay.isPaused(), 10000);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), 4);
        const QString refusal = sellOnline(service, product);
        relay.resume();
        QTRY_VERIFY_WITH_TIMEOUT(replayB.done(), 20000);
        QCOMPARE(replayB.failure(), QString());
        QCOMPARE(refusal, QString());
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), 5);
    }

    // A till whose clock runs ahead (the program's clock 60 days on, the machine's zone far east of
    // the server's) replays: the identities and raise witnesses it records are stamped by the
    // server's clock, and its pruning forgets only what the server's clock says is older than the
    // days kept: another till's witnesses of yesterday stay for that till to settle.
    void witnessesLiveByTheServersClock() {
        const QByteArray zone = qgetenv("TZ");
        const QByteArray serverZone = qgetenv("PGTZ");
        const auto restore = qScopeGuard([&] {
            Clock::reset();
            for (const auto& [name, value] : {std::pair{"TZ", zone}, std::pair{"PGTZ", serverZone}})
                value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
        });
        qputenv("PGTZ", "UTC");        // the server's time, for the till's sessions and this test's
        qputenv("TZ", "Etc/GMT-14");   // the till's machine: 14 hours ahead
        Clock::setFixed(QDateTime::currentDateTime().addDays(60));
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        auto server = cluster_->connect();
        // Another till's witnesses, stamped by the server's clock (or by an older till's own clock,
        // in the same form): one of nearly the days kept, one just past them.
        const QString daysAgo = QStringLiteral(" - INTERVAL '%1'");
        for (const auto& [name, age] : {std::pair{"recent", "59 days 23 hours"}, std::pair{"old", "60 days 1 hour"}}) {
            server->exec("INSERT INTO sync_applied (till_id, entry_id, kind, inserted, created_at) VALUES ('other', $1, 'replay', NULL, " +
                             kServerNow.arg(daysAgo.arg(age)) + ")", {QString(name)});
            server->exec("INSERT INTO sale_number_raises (witness, from_id, to_id, created_at) VALUES ($1, 1, 2, " +
                             kServerNow.arg(daysAgo.arg(age)) + ")", {QString(name)});
        }

        // Offline, a sale the file numbers itself above the server's sequence: the replay raises
        // the sequence and leaves its witness.
        SqliteAdapter& local = *service.sqliteAdapter();
        const qint64 handedOut = scalar(*server, "SELECT last_value FROM sales_id_seq");
        goAway(service);
        local.rawDelete("DELETE FROM reserved_sale_ids");
        SyncJournal::raiseLocalSequence(local, "sales", handedOut + 5);
        const qint64 product = productAtTwo(service.adapter(), "P1", 10);
        QCOMPARE(sellOne(service.adapter(), product, "ahead"), handedOut + 6);
        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales WHERE id = $1", {handedOut + 6}), 1);

        for (const char* table : {"sync_applied", "sale_number_raises"}) {
            const QString key = QString(table) == "sync_applied" ? "entry_id" : "witness";
            QCOMPARE(scalar(*server, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 'recent'").arg(table, key)), 1);
            QCOMPARE(scalar(*server, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 'old'").arg(table, key)), 0);
            // This till's own rows: stamped within a minute of the server's time, not of its own.
            const QString mine = QString(table) == "sync_applied" ? "till_id <> 'other'" : "witness NOT IN ('recent', 'old')";
            QVERIFY(scalar(*server, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, mine)) > 0);
            QCOMPARE(scalar(*server, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 AND (created_at < %3 OR created_at > %4)")
                                         .arg(table, mine, kServerNow.arg(" - INTERVAL '1 minute'"),
                                              kServerNow.arg(" + INTERVAL '1 minute'"))),
                     0);
        }
    }
};

KESTROVA_TEST(TillsTogetherTest)
#include "tills_together_test.moc"
