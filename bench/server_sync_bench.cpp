// Server mode on a cluster of its own: the largest UI-thread stall while a silent server is probed,
// while 1,000 journal entries are replayed, and while the generated shop is copied from the server
// into the local file; and how long that copy takes. Then a day of phone sales, 100,000 journal
// entries, replayed: entries a second beside one bare transaction of the same statements, and the
// peak memory of the replay over the process's size before it. Last, the wait that other tills'
// online sales pay: a till on a thread and a server-mode connection of its own checks out one sale
// every 100 ms with no replay, during one 100,000-entry replay, and during three such replays of
// three tills at once; each checkout's time (median, p99, worst), the checkouts that went offline
// and those refused, for a product the replays do not sell and for the one they sell. Run from the
// source folder (uses scripts/pg.sh); the argument "replay" runs the replay of the day alone,
// "tills" the checkouts during replays alone ("tills delay=1": the replaying tills' links 1 ms
// slower each way, through the tests' relay).
#include "core/checkout/checkout_service.h"
#include "core/database/connection_manager.h"
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/local_schema.h"
#include "core/database/server_mode_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/journal_identity.h"
#include "core/database/sync/offline_sync_adapter.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/sale_id_block.h"
#include "core/database/sync/sync_queue.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "support/bench_start.h"
#include "support/pg_cluster.h"
#include "support/shop_generator.h"
#include "tcp_relay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace kestrova;

namespace {

// Runs the event loop until `done` holds, measuring the largest gap between 5-ms timer ticks.
struct StallMeter {
    qint64 worst = 0;
    qint64 wall = 0;
    void runUntil(const std::function<bool()>& done) {
        QElapsedTimer clock, tick;
        clock.start();
        tick.start();
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            worst = std::max(worst, tick.restart());
        });
        timer.start();
        while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worst = std::max(worst, tick.elapsed());
        wall = clock.elapsed();
    }
};

void waitIdle(StallMeter& meter) {
    meter.runUntil([] { return !DatabaseService::instance().isBusy(); });
}

// Copies the synchronised tables of the generated shop to the server in multi-row statements.
void pushToServer(SqliteAdapter& local, PgConnection& server) {
    for (const QString& table : ServerSchema::synchronisedTables()) {
        const Rows rows = local.query(table);
        if (rows.isEmpty()) continue;
        const QStringList columns = rows.first().keys();
        const int perStatement = 30000 / int(columns.size());
        for (int start = 0; start < rows.size(); start += perStatement) {
            QStringList tuples;
            QVariantList args;
            int n = 1;
            for (int i = start; i < std::min<int>(rows.size(), start + perStatement); ++i) {
                QStringList marks;
                for (const QString& c : columns) {
                    marks << "$" + QString::number(n++);
                    args << rows.at(i).value(c);
                }
                tuples << "(" + marks.join(",") + ")";
            }
            QStringList quoted;
            for (const QString& c : columns) quoted << SqliteAdapter::quoteIdentifier(c);
            server.exec("INSERT INTO " + table + " (" + quoted.join(",") + ") VALUES " + tuples.join(",") +
                            " ON CONFLICT DO NOTHING",
                        args, 60000);
        }
        if (table != "config")
            server.exec(QString("SELECT setval('%1_id_seq', (SELECT MAX(id) FROM %1))").arg(table));
    }
}

// The process's resident size and its peak, in MiB (Linux).
double statusMiB(const char* field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Starts the peak over again from the present size (Linux 4.0 and later).
void resetPeak() {
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// 100,000 entries as a day of phone sales leaves them offline (a sale, its line, the stock
// decrement), replayed on the server; then the same statements in one bare transaction.
void replayDay(DatabaseService& service, const QString& folder, int serverPort) {
    constexpr int kSales = 33'334;
    const QString when = QStringLiteral("2025-03-07T10:00:00.000");
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 away = closed.serverPort();
    closed.close();
    qputenv("KESTROVA_PG_PORT", QByteArray::number(away));
    service.initDatabaseAt(folder + "/day.db");
    while (service.isBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 product = service.adapter().insert("products", {{"barcode", "EAU"}, {"title", "Eau"}, {"stock_qty", 1e6},
                                                                 {"created_at", when}, {"updated_at", when}});
    service.adapter().transaction([&](DatabaseAdapter& tx) {
        for (int i = 0; i < kSales; ++i) {
            const qint64 sale = tx.insert("sales", {{"date_time", when}, {"total_amount", 2.0}, {"tax_amount", 0.0},
                                                    {"payment_mode", "cash"}});
            tx.insert("sale_items", {{"sale_id", sale}, {"product_id", product}, {"quantity", 1.0}, {"unit_price", 2.0}});
            tx.rawUpdate(RawWrites::kLowerStock, {1.0, when, product});
        }
    });
    SqliteAdapter& local = *service.sqliteAdapter();
    const int entries = SyncQueue::pendingCount(local);
    qputenv("KESTROVA_PG_PORT", QByteArray::number(serverPort));
    std::shared_ptr<PgConnection> connection(PgConnection::connect(DbConfig::params("127.0.0.1")));
    ServerSchema::ensure(*connection);
    for (const char* table : {"sale_items", "sales", "products"})
        connection->exec(QStringLiteral("TRUNCATE %1 RESTART IDENTITY CASCADE").arg(table));
    connection->exec("TRUNCATE sync_applied");

    // What the bare transaction sends: the same statements, read before the replay empties the journal.
    Rows journal = local.rawQuery("SELECT operation, table_name, row_data FROM sync_queue WHERE synced = 0 ORDER BY id");
    struct Statement { QString sql; QVariantList args; };
    std::vector<Statement> statements;
    statements.reserve(journal.size());
    for (const Row& row : journal) {
        const SyncJournal::Entry e = SyncJournal::decode({{"id", qint64(0)}, {"operation", row.value("operation")},
                                                          {"table_name", row.value("table_name")}, {"row_data", row.value("row_data")}});
        if (e.operation == "INSERT") {
            const Row values = e.data.toVariantMap();
            statements.push_back({PostgresAdapter::insertSql(e.table, values.keys(), DatabaseAdapter::Conflict::None), values.values()});
        } else {
            statements.push_back({PostgresAdapter::numberMarks(e.data.value("sql").toString()),
                                  e.data.value("args").toVariant().toList()});
        }
    }
    journal.clear();
    journal.squeeze();

    const double before = statusMiB("VmRSS:");
    resetPeak();
    PostgresAdapter server(connection);
    QElapsedTimer t;
    t.start();
    const SyncReplay::Result r = SyncQueue::processPending(local, server);
    const qint64 replayMs = std::max<qint64>(1, t.elapsed());
    const double peak = statusMiB("VmHWM:");
    const qint64 landed = connection->exec("SELECT COUNT(*) FROM sales").rows.first().first().toLongLong();

    for (const char* table : {"sale_items", "sales", "products"})
        connection->exec(QStringLiteral("TRUNCATE %1 RESTART IDENTITY CASCADE").arg(table));
    t.restart();
    connection->exec("BEGIN");
    for (const Statement& st : statements) connection->exec(st.sql, st.args);
    connection->exec("COMMIT");
    const qint64 bareMs = std::max<qint64>(1, t.elapsed());
    // The same again, committed a page at a time as the replay commits: the cost of the statements
    // alone at the replay's commit pace (one long transaction also keeps every version of the
    // product row it lowers 33,334 times).
    for (const char* table : {"sale_items", "sales", "products"})
        connection->exec(QStringLiteral("TRUNCATE %1 RESTART IDENTITY CASCADE").arg(table));
    t.restart();
    for (size_t i = 0; i < statements.size(); ++i) {
        if (i % SyncReplay::kPageSize == 0) {
            if (i > 0) connection->exec("COMMIT");
            connection->exec("BEGIN");
        }
        connection->exec(statements[i].sql, statements[i].args);
    }
    connection->exec("COMMIT");
    const qint64 pagedMs = std::max<qint64>(1, t.elapsed());

    std::printf("replay of %d entries (%d pages of at most %d): %lld ms, %.0f entries/s, %lld of %d sales on the server, "
                "%d refused, %d failed\n",
                entries, r.pages, r.largestPage, replayMs, entries * 1000.0 / replayMs, landed, kSales, r.refused, r.failed);
    std::printf("one bare transaction of the same %zu statements: %lld ms, %.0f statements/s (replay %.2fx its time)\n",
                statements.size(), bareMs, statements.size() * 1000.0 / bareMs, double(replayMs) / double(bareMs));
    std::printf("the same statements committed every %d: %lld ms, %.0f statements/s (replay %.2fx its time)\n",
                SyncReplay::kPageSize, pagedMs, statements.size() * 1000.0 / pagedMs, double(replayMs) / double(pagedMs));
    std::printf("replay memory: %.1f MiB resident before, peak %.1f MiB (+%.1f MiB)\n", before, peak, peak - before);
    service.close();
}


// --- Online checkouts at another till while tills replay ---------------------------------------

constexpr int kDaySales = 33'334;  // a sale, its line and its stock decrement: 100,002 entries

PgConnection::Params benchServer(int port) {
    return {.host = "127.0.0.1", .port = port, .dbname = "kestrova", .user = "pos_user", .password = "pos_test"};
}

qint64 addServerProduct(PgConnection& server, const QString& code) {
    const QString when = QStringLiteral("2025-03-07T08:00:00.000");
    return server.exec("INSERT INTO products (barcode, title, retail_price, stock_qty, created_at, updated_at) "
                       "VALUES ($1, $1, 2, 1000000000, $2, $2) RETURNING id", {code, when})
        .rows.first().value("id").toLongLong();
}

// A till's file after a day offline: the server's product copied in, a block of sale numbers drawn
// from the server before the outage (the day's sales keep them), and its own numbering of the
// lines from `linesFrom` on, so that the tills' lines do not meet on the server. Gives the file.
std::shared_ptr<SqliteAdapter> dayOffline(const QString& path, PgConnection& server, qint64 product, qint64 linesFrom) {
    const QString when = QStringLiteral("2025-03-07T10:00:00.000");
    auto local = std::make_shared<SqliteAdapter>(std::make_shared<SqliteConnection>(path));
    local_schema::open(local->connection());
    local->insert("products", {{"id", product}, {"barcode", "EAU"}, {"title", "Eau"}, {"stock_qty", 1e9}, {"retail_price", 2.0},
                               {"created_at", when}, {"updated_at", when}});
    SaleIdBlock::claim(*local, "127.0.0.1");
    const Rows block = server.exec("SELECT nextval('sales_id_seq') AS id FROM generate_series(1, $1)", {kDaySales}).rows;
    local->transaction([&](DatabaseAdapter& tx) {
        for (const Row& r : block) tx.rawInsert("INSERT INTO reserved_sale_ids (id) VALUES (?)", {r.value("id")});
        SyncJournal::raiseLocalSequence(tx, "sale_items", linesFrom);
    });
    OfflineSyncAdapter offline(local, {JournalIdentity::newOrigin(), {}, {}});
    offline.transaction([&](DatabaseAdapter& tx) {
        for (int i = 0; i < kDaySales; ++i) {
            const qint64 sale = tx.insert("sales", {{"date_time", when}, {"total_amount", 2.0}, {"tax_amount", 0.0},
                                                    {"payment_mode", "cash"}});
            tx.insert("sale_items", {{"sale_id", sale}, {"product_id", product}, {"quantity", 1.0}, {"unit_price", 2.0}});
            tx.rawUpdate(RawWrites::kLowerStock, {1.0, when, product});
        }
    });
    return local;
}

struct Checkouts {
    QList<double> ms;
    int offline = 0;
    int refused = 0;
    QString firstRefusal;
};

// One checkout every 100 ms at a till of its own, until `stop` holds (after at least `atLeast`).
// A checkout whose server statement ran past its deadline goes offline; the till then connects
// again, as the next recheck would take it back to the server.
Checkouts checkoutsUntil(const PgConnection::Params& params, qint64 product, const std::function<bool()>& stop, int atLeast) {
    Checkouts out;
    bool wentOffline = false;
    std::unique_ptr<ServerModeAdapter> till;
    const auto connect = [&] {
        till = std::make_unique<ServerModeAdapter>(
            std::shared_ptr<PgConnection>(PgConnection::connect(params)),
            ServerModeAdapter::Hooks{.origin = JournalIdentity::newOrigin(), .goOffline = [&]() -> std::shared_ptr<DatabaseAdapter> {
                                         wentOffline = true;
                                         throw DatabaseError("the server went away");
                                     }});
    };
    connect();
    CheckoutRequest request;
    request.paymentMode = "cash";
    CartItem line;
    line.product = Product::fromMap(till->query("products", {.where = "id = ?", .whereArgs = {product}}).value(0));
    request.lines << line;
    auto next = std::chrono::steady_clock::now();
    while (out.ms.size() < atLeast || !stop()) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(100);
        wentOffline = false;
        QElapsedTimer one;
        one.start();
        try {
            CheckoutService(*till).checkout(request);
        } catch (const std::exception& e) {
            if (!wentOffline && out.refused++ == 0) out.firstRefusal = errorText(e).section('\n', 0, 0);
        }
        out.ms << one.nsecsElapsed() / 1e6;
        if (wentOffline) {
            ++out.offline;
            connect();
        }
    }
    return out;
}

double percentile(QList<double> v, double p) {
    if (v.isEmpty()) return 0;
    std::sort(v.begin(), v.end());
    const qsizetype at = std::min<qsizetype>(v.size() - 1, qsizetype(std::ceil(p * double(v.size()))) - 1);
    return v.at(std::max<qsizetype>(0, at));
}

void printCheckouts(const char* what, const Checkouts& c, const Checkouts* base) {
    const double median = percentile(c.ms, 0.5), p99 = percentile(c.ms, 0.99), worst = percentile(c.ms, 1.0);
    std::printf("  %-34s %4lld checkouts: median %6.1f ms, p99 %7.1f ms, worst %7.1f ms", what, qint64(c.ms.size()), median, p99, worst);
    if (base)
        std::printf(" (p99 %+.1f ms beside no replay)", p99 - percentile(base->ms, 0.99));
    std::printf("; %d offline, %d refused\n", c.offline, c.refused);
    if (!c.firstRefusal.isEmpty()) std::printf("    first refusal: %s\n", qPrintable(c.firstRefusal));
}

QtMessageHandler quietPrevious = nullptr;

// The replays and the checkouts log each statement of theirs; only warnings are printed.
void quiet(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && quietPrevious) quietPrevious(type, context, message);
}

// Each replaying till reaches the server through a relay of its own that adds `wayDelayMs` each way
// (0: straight over loopback). The checkouts sell, in turn, a product the replays do not sell and
// the one they all sell; each of the four runs replays fresh tills' days.
void checkoutsDuringReplays(const QString& folder, int port, int wayDelayMs) {
    const PgConnection::Params params = benchServer(port);
    {
        auto setup = PgConnection::connect(params);
        ServerSchema::ensure(*setup);
        for (const char* table : {"sale_items", "sales", "products"})
            setup->exec(QStringLiteral("TRUNCATE %1 RESTART IDENTITY CASCADE").arg(table));
        setup->exec("TRUNCATE sync_applied");
    }
    auto server = PgConnection::connect(params);
    const qint64 water = addServerProduct(*server, "EAU");
    const qint64 bread = addServerProduct(*server, "PAIN");
    QElapsedTimer t;
    t.start();
    QList<std::shared_ptr<SqliteAdapter>> tills;
    for (int k = 1; k <= 8; ++k)
        tills << dayOffline(folder + QStringLiteral("/till%1.db").arg(k), *server, water, qint64(k) * 10'000'000);
    std::printf("online checkouts at another till, one every 100 ms, the replaying tills' links %s: "
                "8 days of %d offline sales made in %lld ms\n",
                wayDelayMs > 0 ? qPrintable(QStringLiteral("%1 ms slower each way").arg(wayDelayMs)) : "on loopback", kDaySales,
                t.elapsed());
    quietPrevious = qInstallMessageHandler(quiet);

    const Checkouts alone = checkoutsUntil(params, bread, [] { return true; }, 100);
    printCheckouts("no replay:", alone, nullptr);

    const auto during = [&](const QList<std::shared_ptr<SqliteAdapter>>& replaying, qint64 product) {
        std::atomic<int> running{int(replaying.size())};
        std::vector<std::thread> replays;
        std::vector<SyncReplay::Result> results(replaying.size());
        std::vector<std::unique_ptr<test::TcpRelay>> relays;
        for (int i = 0; i < replaying.size(); ++i) {
            relays.push_back(std::make_unique<test::TcpRelay>(port));
            relays.back()->delayEachWay(wayDelayMs);
        }
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < replaying.size(); ++i)
            replays.emplace_back([&, i] {
                try {
                    PgConnection::Params through = params;
                    if (wayDelayMs > 0) through.port = relays.at(size_t(i))->port();
                    PostgresAdapter replayServer(std::shared_ptr<PgConnection>(PgConnection::connect(through)));
                    results[size_t(i)] = SyncQueue::processPending(*replaying.at(i), replayServer);
                } catch (const std::exception& e) {
                    std::printf("  replay %d: %s\n", i + 1, qPrintable(errorText(e)));
                }
                --running;
            });
        Checkouts c = checkoutsUntil(params, product, [&] { return running == 0; }, 1);
        for (std::thread& r : replays) r.join();
        const qint64 wallMs = wall.elapsed();
        int replayed = 0, failed = 0;
        for (const SyncReplay::Result& r : results) {
            replayed += r.replayed;
            failed += r.failed + r.refused + r.blocked;
        }
        return std::tuple{c, wallMs, replayed, failed};
    };
    int next = 0;
    for (const auto& [product, what] : {std::pair{bread, "another product"}, std::pair{water, "the replays' product"}}) {
        for (const int count : {1, 3}) {
            const auto [c, wallMs, replayed, failed] = during(tills.mid(next, count), product);
            next += count;
            const QString title = QStringLiteral("%1, %2:").arg(what, count == 1 ? "one replay" : "three replays at once");
            printCheckouts(qPrintable(title), c, &alone);
            std::printf("    (%s: %d entries in %lld ms, %.0f entries/s, %d not replayed)\n", count == 1 ? "the replay" : "the replays",
                        replayed, wallMs, replayed * 1000.0 / std::max<qint64>(1, wallMs), failed);
        }
    }
    const qint64 sales = server->exec("SELECT COUNT(*) FROM sales").rows.first().first().toLongLong();
    const qint64 beyond = server->exec("SELECT COUNT(*) FROM sales WHERE id > (SELECT last_value FROM sales_id_seq)").rows.first().first().toLongLong();
    std::printf("  %lld sales on the server, %lld above the sale sequence\n", sales, beyond);
    qInstallMessageHandler(quietPrevious);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStart start;
    if (!QFile::exists(bench::pgHelper())) {
        std::printf("server_sync_bench: scripts/pg.sh not found, skipped\n");
        return 0;
    }
    QTemporaryDir work;
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString cluster = work.path() + "/cluster";
    const int port = bench::runPgHelper("start", cluster).toInt();
    if (port <= 0) {
        std::printf("server_sync_bench: the cluster did not start, skipped\n");
        return 0;
    }
    DbConfig::savePassword("pos_test");
    DbConfig::saveServerIp("127.0.0.1");
    DatabaseService& service = DatabaseService::instance();
    if (QCoreApplication::arguments().contains("replay")) {
        replayDay(service, work.path(), port);
        bench::runPgHelper("stop", cluster);
        return 0;
    }
    if (QCoreApplication::arguments().contains("tills")) {
        int delay = 0;
        for (const QString& a : QCoreApplication::arguments())
            if (a.startsWith("delay=")) delay = a.mid(6).toInt();
        checkoutsDuringReplays(work.path(), port, delay);
        bench::runPgHelper("stop", cluster);
        return 0;
    }

    // 1. A server that accepts and never answers: the start-up attempt runs into its 3 s.
    {
        QTcpServer silent;
        silent.listen(QHostAddress::LocalHost);
        qputenv("KESTROVA_PG_PORT", QByteArray::number(silent.serverPort()));
        StallMeter meter;
        service.initDatabaseAt(work.path() + "/probe.db");
        waitIdle(meter);
        std::printf("probe of a silent server: %lld ms, largest UI stall %lld ms\n", meter.wall, meter.worst);
        service.close();
    }

    // 2. 1,000 offline writes replayed when the server comes back.
    qputenv("KESTROVA_PG_PORT", QByteArray::number(port));
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 away = closed.serverPort();
        closed.close();
        qputenv("KESTROVA_PG_PORT", QByteArray::number(away));
        StallMeter start;
        service.initDatabaseAt(work.path() + "/replay.db");
        waitIdle(start);
        for (int i = 0; i < 1000; ++i)
            service.adapter().insert("expenses", {{"date", "2024-05-01"}, {"category", "other"}, {"label", "x"},
                                                  {"amount", 1.0 + i}, {"payment_mode", "cash"},
                                                  {"created_at", "2024-05-01T10:00:00.000"}});
        qputenv("KESTROVA_PG_PORT", QByteArray::number(port));
        bool finished = false;
        StallMeter meter;
        service.recheckConnection([&](bool) { finished = true; }, DatabaseService::Trigger::User);
        meter.runUntil([&] { return finished; });
        std::printf("replay of 1000 entries and copy back: %lld ms, largest UI stall %lld ms, mode %s\n", meter.wall,
                    meter.worst, qPrintable(dbModeText(DatabaseService::instance().mode())));
        service.close();
    }

    // 3. The generated shop on the server, copied into a fresh local file at start-up.
    {
        QElapsedTimer t;
        t.start();
        bench::ShopGenerator::createShop(work.path() + "/shop.db");
        auto server = PgConnection::connect(DbConfig::params("127.0.0.1"));
        ServerSchema::ensure(*server);
        pushToServer(*service.sqliteAdapter(), *server);
        service.close();
        std::printf("shop generated and put on the server in %lld ms\n", t.elapsed());

        StallMeter meter;
        service.initDatabaseAt(work.path() + "/mirror.db");
        waitIdle(meter);
        const qint64 products = service.sqliteAdapter()->rawQuery("SELECT COUNT(*) AS n FROM products").first().value("n").toLongLong();
        std::printf("full copy of the shop (%lld products) at start-up: %lld ms, largest UI stall %lld ms\n", products,
                    meter.wall, meter.worst);

        StallMeter refresh;
        bool done = false;
        service.refreshLocalMirror([&] { done = true; });
        refresh.runUntil([&] { return done; });
        std::printf("periodic copy over the existing mirror: %lld ms, largest UI stall %lld ms\n", refresh.wall, refresh.worst);
        service.close();
    }
    // 4. A day of phone sales waiting in the journal.
    replayDay(service, work.path(), port);
    // 5. Another till's online sales while tills replay.
    checkoutsDuringReplays(work.path(), port, 0);
    bench::runPgHelper("stop", cluster);
    return 0;
}
