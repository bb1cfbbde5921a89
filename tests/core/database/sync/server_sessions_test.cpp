// What a till leaves on the server it shares with other tills, on a PostgreSQL cluster of this
// test's own: a session whose link went silent inside a batch holds no other till past its
// deadline, the connections a till gives up are closed at once, and a till that comes back takes
// no lock another till's sale needs when its schema is whole.
#include "core/database/database_service.h"
#include "core/database/local_schema.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_mode_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/journal_identity.h"
#include "core/database/sync/offline_sync_adapter.h"
#include "core/database/sync/sync_queue.h"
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
#include <chrono>
#include <future>
#include <thread>

using namespace kestrova;
using namespace kestrova::test;

namespace {

PgConnection::Params serverAt(int port) {
    return {.host = "127.0.0.1", .port = port, .dbname = "kestrova", .user = "pos_user", .password = "pos_test"};
}

// Another till's local file, the server's rows copied into it.
std::shared_ptr<SqliteAdapter> copyOfServer(const QString& path, OwnCluster& cluster) {
    auto local = std::make_shared<SqliteAdapter>(std::make_shared<SqliteConnection>(path));
    local_schema::open(local->connection());
    PostgresAdapter server(std::shared_ptr<PgConnection>(cluster.connect()));
    SyncQueue::pullFromPostgres(server, *local);
    return local;
}

// The till's journal replayed on the server at the port (a relay's, to silence it).
void replayThrough(SqliteAdapter& till, int port) {
    PostgresAdapter server(std::shared_ptr<PgConnection>(PgConnection::connect(serverAt(port))));
    SyncQueue::processPending(till, server);
}

// Another till selling one sale every 20 ms in server mode, with no file to fall back on (losing
// the server fails its sale), until `selling` goes false; gives its slowest sale in ms.
std::future<qint64> steadySales(OwnCluster& cluster, qint64 product, const std::atomic<bool>& selling) {
    return std::async(std::launch::async, [&cluster, product, &selling] {
        ServerModeAdapter other(std::shared_ptr<PgConnection>(cluster.connect()),
                                {.origin = JournalIdentity::newOrigin(), .goOffline = []() -> std::shared_ptr<DatabaseAdapter> {
                                     throw DatabaseError("the other till lost the server");
                                 }});
        qint64 worst = 0;
        for (int i = 0; selling; ++i) {
            QElapsedTimer clock;
            clock.start();
            sellOne(other, product, QStringLiteral("other %1").arg(i));
            worst = std::max(worst, clock.elapsed());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return worst;
    });
}

bool finished(const std::future<void>& work) { return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

// This program's sessions on the cluster, as "pid state", but the asking one and those named.
QStringList programSessions(OwnCluster& cluster, const QList<int>& except = {}) {
    QStringList pids;
    for (const int pid : except) pids << QString::number(pid);
    QStringList sessions;
    for (const Row& r : cluster.connect()->exec("SELECT pid, state FROM pg_stat_activity WHERE application_name = 'Kestrova' "
                                                "AND pid <> pg_backend_pid() AND NOT (pid = ANY($1::int[])) ORDER BY pid",
                                                {"{" + pids.join(",") + "}"}).rows)
        sessions << r.value("pid").toString() + " " + r.value("state").toString();
    return sessions;
}

// A session of the test's own that keeps a transaction open as long as it likes.
std::unique_ptr<PgConnection> patientSession(OwnCluster& cluster) {
    auto c = cluster.connect();
    c->exec("SET idle_in_transaction_session_timeout = 0");
    return c;
}

} // namespace

class ServerSessionsTest : public OwnServerTest {
    Q_OBJECT

private slots:
    // Till B replays its offline sales and its link goes silent inside the batch, after the batch
    // locked the product: no answer, no end of the link. The server ends B's session at its idle
    // time-out, so this till's sale of the same product, which waits for B's batch, is stored on
    // the server before its own statement deadline, the till still online. B's replay, once its
    // link is back, stores each of its sales once.
    void silentReplayHoldsNoTillPastItsDeadline() {
        TcpRelay relay(cluster_->port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        const qint64 product = productAtTwo(service.adapter(), "P1", 100);
        auto server = cluster_->connect();
        auto tillB = copyOfServer(dir.filePath("b.db"), *cluster_);
        OfflineSyncAdapter offlineB(tillB, {JournalIdentity::newOrigin(), {}, {}});
        for (int i = 1; i <= 3; ++i) sellOne(offlineB, product, QStringLiteral("B %1").arg(i));

        // The answer to the batch's claim of its entries, which comes after its locks.
        relay.pauseOnAnswer("till_id");
        std::future<void> replayB = std::async(std::launch::async, [&] { replayThrough(*tillB, relay.port()); });
        QTRY_VERIFY_WITH_TIMEOUT(relay.isPaused(), 15000);
        relay.hold();
        QElapsedTimer clock;
        clock.start();
        const qint64 sale = sellOne(service.adapter(), product, "A");
        const qint64 waited = clock.elapsed();
        QVERIFY2(waited < PgConnection::kStatementTimeoutMs, qPrintable(QStringLiteral("waited %1 ms").arg(waited)));
        QVERIFY(service.isOnline());
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_items WHERE sale_id = $1 AND title = 'A'", {sale}), 1);

        // B's link is cut by the server's end of its session; its replay goes again over a link
        // that answers.
        QTRY_VERIFY_WITH_TIMEOUT(finished(replayB), 30000);
        replayB.get();
        QVERIFY(SyncQueue::pendingCount(*tillB) > 0);
        replayThrough(*tillB, cluster_->port());
        QCOMPARE(SyncQueue::pendingCount(*tillB), 0);
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_items WHERE title = $1", {QStringLiteral("B %1").arg(i)}), 1);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), 4);
        QCOMPARE(scalar(*server, "SELECT stock_qty FROM products WHERE id = $1", {product}), 96);
    }

    // A sale waits on a product row another session holds, past its deadline: it is stored in the
    // file and the till goes offline. The connection it gave up is closed at once, so nothing of
    // it stays on the server (no session idle in its transaction, holding the sale's rows); once
    // the row is free the till is back at its next check, the sale on the server once. Three
    // times: the server holds no session of the till but the one it uses.
    void givenUpConnectionsLeaveNothingOnTheServer() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        const qint64 product = productAtTwo(service.adapter(), "P1", 100);
        auto holder = patientSession(*cluster_);
        auto server = cluster_->connect();
        const QList<int> ours{int(scalar(*holder, "SELECT pg_backend_pid()")), int(scalar(*server, "SELECT pg_backend_pid()"))};
        QList<qint64> sales;
        for (int round = 1; round <= 3; ++round) {
            holder->exec("BEGIN");
            holder->exec("SELECT id FROM products WHERE id = $1 FOR UPDATE", {product});
            sales << sellOne(service.adapter(), product, QStringLiteral("round %1").arg(round));
            QTRY_COMPARE(service.mode(), DbMode::sqliteOffline);
            // Gone at once: before the server's own idle time-out (2.5 s) would end it.
            QTRY_COMPARE_WITH_TIMEOUT(programSessions(*cluster_, ours), QStringList(), 2000);
            holder->exec("COMMIT");
            QVERIFY(recheck(service));
            waitIdle(service);
            QCOMPARE(service.mode(), DbMode::postgres);
            QCOMPARE(service.pendingCount(), 0);
            const QStringList sessions = programSessions(*cluster_, ours);
            QCOMPARE(sessions.size(), 1);
            QVERIFY2(sessions.first().endsWith(" idle"), qPrintable(sessions.first()));
        }
        for (const qint64 sale : sales) QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales WHERE id = $1", {sale}), 1);
        QCOMPARE(scalar(*server, "SELECT stock_qty FROM products WHERE id = $1", {product}), 97);
    }

    // Another session keeps a transaction open on sales for 3 s (a replay over a slow link, a sale
    // waiting on a row). This till comes back meanwhile: its schema is whole, so its check takes
    // no lock, and another till selling all along never waits on it.
    void returnOnABusyServerHoldsNoSale() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        const qint64 product = productAtTwo(service.adapter(), "P1", 1000);
        goAway(service);

        auto holder = patientSession(*cluster_);
        holder->exec("BEGIN");
        holder->exec("INSERT INTO sales (date_time, total_amount, tax_amount, payment_mode) VALUES ($1, 2, 0, 'cash')", {kWhen});
        std::atomic<bool> holding{true};
        std::future<void> release = std::async(std::launch::async, [&] {
            holder->exec("SELECT pg_sleep(3)");
            holder->exec("COMMIT");
            holding = false;
        });
        std::atomic<bool> selling{true};
        std::future<qint64> slowest = steadySales(*cluster_, product, selling);
        const auto stop = qScopeGuard([&] { selling = false; });
        comeBack(service, cluster_->port());
        const bool backWhileHeld = holding;
        selling = false;
        const qint64 worst = slowest.get();
        release.get();
        QVERIFY(service.isOnline());
        QVERIFY(backWhileHeld);
        QVERIFY2(worst <= 250, qPrintable(QStringLiteral("another till's sale waited %1 ms").arg(worst)));
    }

    // An older server whose sales lack an index: the till that comes back while a transaction is
    // open on sales cannot make it, and gives way (another till's sale barely waits) rather than
    // queue every sale behind it; it stays on its file. Its next check, the table free, makes the
    // index and takes over.
    void schemaLeftUnfinishedWaitsForTheNextCheck() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        const qint64 product = productAtTwo(service.adapter(), "P1", 1000);
        goAway(service);
        auto server = cluster_->connect();
        server->exec("DROP INDEX idx_sales_date");

        auto holder = patientSession(*cluster_);
        holder->exec("BEGIN");
        holder->exec("INSERT INTO sales (date_time, total_amount, tax_amount, payment_mode) VALUES ($1, 2, 0, 'cash')", {kWhen});
        std::atomic<bool> selling{true};
        std::future<qint64> slowest = steadySales(*cluster_, product, selling);
        const auto stop = qScopeGuard([&] { selling = false; });
        pointAt(cluster_->port());
        QVERIFY(!recheck(service));
        selling = false;
        const qint64 worst = slowest.get();
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'idx_sales_date'"), 0);
        // Each try waits its lock time-out at most, with a margin for a loaded machine.
        QVERIFY2(worst <= ServerSchema::kLockTimeoutMs + 250, qPrintable(QStringLiteral("another till's sale waited %1 ms").arg(worst)));

        holder->exec("COMMIT");
        QVERIFY(recheck(service));
        waitIdle(service);
        QVERIFY(service.isOnline());
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'idx_sales_date'"), 1);
    }
};

KESTROVA_TEST(ServerSessionsTest)
#include "server_sessions_test.moc"
