// Several tills on one server, on a cluster of its own: 2, then 4 tills in server mode, each on a
// thread and a connection of its own, each storing 200 sales of the same two products through the
// checkout, one sale as soon as the last is answered; even tills put the lines A then B, odd tills
// B then A. Prints, per run, the sales stored and refused, the transactions the server aborted for
// a clash and ran again, the slowest sale and the mean, and checks that the stocks add up. Run
// from the source folder (uses scripts/pg.sh); arguments: the till counts (default "2 4").
#include "core/checkout/checkout_service.h"
#include "core/database/pg_connection.h"
#include "core/database/server_mode_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sync/journal_identity.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "support/bench_start.h"
#include "support/pg_cluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace kestrova;

namespace {

// Each till tries this many sales in each run: with 4 tills, 800 sales in all.
constexpr int kSalesPerTill = 200;
// Opening stock of both products, far above what the default runs sell: 800 sales leave 99,200 of
// each.
constexpr double kStock = 100000;

// Raised from the tills' threads at the same time through the log handler, hence atomic; runTills
// sets it back to 0 before its tills start.
std::atomic<int> reruns{0};
// The handler that was in place before countReruns; null until main installs the counter, which is
// why it is tested before each call.
QtMessageHandler previousHandler = nullptr;

// Counts the lines the adapter writes when it runs a transaction again; the rest of the log
// (every statement of 800 sales) is not printed.
void countReruns(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The count rests on the exact start of this log line: if its wording changes, the reruns are
    // reported as 0 though they still happen.
    if (message.startsWith(QLatin1String("[DB] PG transaction aborted by the server"))) ++reruns;
    // Warnings and worse still reach the earlier handler; debug and info lines stop here, so
    // printing them does not weigh on the timings.
    if (type != QtDebugMsg && type != QtInfoMsg && previousHandler) previousHandler(type, context, message);
}

// What one till's thread works with and measures. Only that thread writes to it during a run, and
// the totals are read after the join, so its plain counters need no lock.
struct Till {
    std::shared_ptr<PgConnection> connection;
    // Declared after the connection, so it is destroyed before this struct lets go of its share of
    // the connection.
    std::unique_ptr<ServerModeAdapter> adapter;
    int stored = 0;
    int refused = 0;
    qint64 slowestUs = 0;
    qint64 totalUs = 0;
    // First line of the first error only; later refusals are just counted.
    QString firstRefusal;
};

// One complete run for a number of tills: builds a fresh schema with two products, lets the tills
// sell at once, then compares what they counted with what the server holds. Database errors of the
// setup and of the final check go up to main.
void runTills(const PgConnection::Params& params, int count) {
    auto admin = PgConnection::connect(params);
    // Clears what an earlier run left when an error kept it from reaching its own drop at the end.
    admin->exec("DROP SCHEMA IF EXISTS tills CASCADE");
    admin->exec("CREATE SCHEMA tills");
    PgConnection::Params inSchema = params;
    // Connections opened with these parameters find unqualified table names in the run's own
    // schema, so the check at the end counts this run's sales alone.
    inSchema.searchPath = "tills";
    auto setup = PgConnection::connect(inSchema);
    ServerSchema::ensure(*setup);
    QList<Product> products;
    for (const char* code : {"A", "B"}) {
        Product p;
        p.barcode = code;
        p.title = code;
        p.retailPrice = 100;
        p.stockQty = kStock;
        p.createdAt = p.updatedAt = nowIso();
        QStringList marks;
        QVariantList args;
        const QVariantMap row = p.toMap();
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            // The id is left out so that the server assigns it; RETURNING hands it back for the
            // cart lines to use.
            if (it.key() == "id") continue;
            // The number is taken before the value is added, so the first column gets $1. Columns
            // and values both follow the map's key order, which keeps each mark on its own column.
            marks << "$" + QString::number(args.size() + 1);
            args << it.value();
        }
        QStringList columns = row.keys();
        columns.removeAll("id");
        p.id = setup->exec("INSERT INTO products (" + columns.join(", ") + ") VALUES (" + marks.join(", ") + ") RETURNING id", args)
                   .rows.value(0).value("id").toLongLong();
        products << p;
    }

    // Sized once before the threads start: each thread keeps a reference to its element, which a
    // later growth of the vector would break.
    std::vector<Till> tills(count);
    for (Till& t : tills) {
        t.connection = PgConnection::connect(inSchema);
        t.adapter = std::make_unique<ServerModeAdapter>(
            t.connection, ServerModeAdapter::Hooks{.origin = JournalIdentity::newOrigin(),
                                                   .goOffline = []() -> std::shared_ptr<DatabaseAdapter> {
                                                       // No local store takes over: the hook throws
                                                       // instead, so it cannot divert sales to a place the
                                                       // server's count would miss.
                                                       throw DatabaseError("server lost");
                                                   }});
    }
    reruns = 0;
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> threads;
    for (int n = 0; n < count; ++n) {
        // The till number is copied since the loop goes on changing it; the rest is taken by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, n] {
            Till& till = tills[n];
            CheckoutService checkout(*till.adapter);
            CheckoutRequest request;
            request.paymentMode = "cash";
            for (int k = 0; k < 2; ++k) {
                CartItem line;
                // Till 0 takes products 0 then 1, till 1 takes 1 then 0: neighbouring tills reach
                // the same two stock rows from opposite ends.
                line.product = products.at(n % 2 == 0 ? k : 1 - k);
                request.lines << line;
            }
            for (int i = 0; i < kSalesPerTill; ++i) {
                QElapsedTimer one;
                one.start();
                // Caught for each sale, so that a refusal is counted and the till goes on; an
                // exception leaving the thread's function would end the whole program.
                try {
                    checkout.checkout(request);
                    ++till.stored;
                } catch (const std::exception& e) {
                    if (till.refused++ == 0) till.firstRefusal = errorText(e).section('\n', 0, 0);
                }
                // Refused sales are timed too, and a sale's time includes any rerun made inside
                // the checkout call.
                const qint64 us = one.nsecsElapsed() / 1000;
                till.slowestUs = std::max(till.slowestUs, us);
                till.totalUs += us;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const qint64 wallMs = wall.elapsed();

    int stored = 0, refused = 0;
    qint64 slowest = 0, total = 0;
    QString why;
    for (const Till& t : tills) {
        stored += t.stored;
        refused += t.refused;
        slowest = std::max(slowest, t.slowestUs);
        total += t.totalUs;
        if (why.isEmpty()) why = t.firstRefusal;
    }
    const qint64 sales = setup->exec("SELECT COUNT(*) AS n FROM sales").rows.value(0).value("n").toLongLong();
    const Rows stocks = setup->exec("SELECT stock_qty FROM products ORDER BY id").rows;
    // Each stored sale takes one piece of each product: 400 stored sales must leave 99,600 of
    // both. Whole numbers of this size are exact in a double, so they can be compared with ==.
    const bool exact = sales == stored && stocks.size() == 2 &&
                       stocks.at(0).value("stock_qty").toDouble() == kStock - stored &&
                       stocks.at(1).value("stock_qty").toDouble() == kStock - stored;
    std::printf("%d tills, %d sales each in opposite line orders: %d stored, %d refused, %d run again after a clash; "
                "slowest sale %.1f ms, mean %.2f ms, %lld ms in all; %s\n",
                count, kSalesPerTill, stored, refused, reruns.load(), slowest / 1000.0,
                double(total) / 1000.0 / std::max(1, count * kSalesPerTill), wallMs,
                exact ? "sales and stocks exact" : "SALES OR STOCKS WRONG");
    if (!why.isEmpty()) std::printf("  first refusal: %s\n", qPrintable(why));
    admin->exec("DROP SCHEMA IF EXISTS tills CASCADE");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStart start;
    if (!QFile::exists(bench::pgHelper())) {
        std::printf("tills_bench: scripts/pg.sh not found, skipped\n");
        return 0;
    }
    QList<int> counts;
    // Arguments that are not positive whole numbers are dropped; if none remains, the default
    // counts are used.
    for (const QString& a : QCoreApplication::arguments().mid(1))
        if (a.toInt() > 0) counts << a.toInt();
    if (counts.isEmpty()) counts = {2, 4};
    QTemporaryDir work;
    // QTemporaryDir makes a folder for its owner alone; this lets other accounts enter and read
    // it, while only the owner can write.
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString cluster = work.path() + "/cluster";
    // The helper's output is read as the port; text that is not a number gives 0 and counts as a
    // failed start.
    const int port = bench::runPgHelper("start", cluster).toInt();
    if (port <= 0) {
        std::printf("tills_bench: the cluster did not start, skipped\n");
        return 0;
    }
    previousHandler = qInstallMessageHandler(countReruns);
    const PgConnection::Params params{.host = "127.0.0.1", .port = port, .dbname = "kestrova", .user = "pos_user",
                                      .password = "pos_test"};
    // An error gives up the remaining till counts but is caught here, so the cluster is still
    // stopped below.
    try {
        for (int count : counts) runTills(params, count);
    } catch (const std::exception& e) {
        std::printf("tills_bench: %s\n", qPrintable(errorText(e)));
    }
    bench::runPgHelper("stop", cluster);
    return 0;
}
