// A busy day of phone sales with the server stopped under it, on a cluster of its own: the sales
// are stored one after the other as fast as the till takes them, while the server is stopped
// several times for 2 to 14 s, every other stop aimed inside the replay that follows the previous
// one. Reports the sales per second, the sales the replay renumbered and the receipts that name
// another sale, the replay's entries per second beside one bare transaction of as many statements
// on the same server, and the time from the server's last start until it holds every sale.
//   busy_day_bench [sales=20000] [stops=10] [seed=1] [recheck=30000] [rate=100]   ("quick": 2,000 sales, 4 stops)
// rate: the sales a second the phone link brings (0: as fast as the till stores them, a day that
// ends within seconds and leaves most stops out). "busy": the phone sends each sale once the last
// is answered (rate 0), the stops placed by time over the day, every other one aimed inside the
// replay that follows the previous one, the till looking for its server every 5 s.
// Run from the source folder (uses scripts/pg.sh).
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/sale_id_block.h"
#include "core/phone_link/phone_protocol.h"
#include "core/phone_link/phone_sale_store.h"
#include "support/bench_start.h"
#include "support/pg_cluster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <mutex>

using namespace kestrova;

namespace {

// What the service logs about its replays, read on whichever thread logs it.
struct ReplayLog {
    std::mutex mutex;
    QElapsedTimer clock;
    qint64 replayStarted = -1;
    qint64 replayMs = 0;
    int replays = 0;
    int renumbered = 0;
    bool replaying = false;
    int replayStarts = 0;  // read by the stop schedule
    qint64 startWaiting = 0;
    qint64 replayed = 0;   // entries each replay took out of the journal
    QString file;          // the till's local file
};

// Entries waiting in the till's journal, read over a connection of the logging thread's own.
qint64 waitingIn(const QString& file) {
    try {
        SqliteConnection db(file, SqliteConnection::ReadOnly{});
        return db.select(QStringLiteral("SELECT COUNT(*) AS n FROM sync_queue WHERE synced = 0")).value(0).value("n").toLongLong();
    } catch (const std::exception&) {
        return 0;
    }
}

ReplayLog& replayLog() {
    static ReplayLog log;
    return log;
}

QtMessageHandler previousHandler = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    ReplayLog& log = replayLog();
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        static const QRegularExpression starting(QStringLiteral("\\[SyncQueue\\] replaying (\\d+) "));
        if (const QRegularExpressionMatch m = starting.match(message); m.hasMatch()) {
            log.startWaiting = m.captured(1).toLongLong();
            log.replayStarted = log.clock.elapsed();
            log.replaying = true;
            ++log.replayStarts;
        } else if (message.contains(QLatin1String("[SyncQueue] resync complete")) && log.replayStarted >= 0) {
            log.replayMs += log.clock.elapsed() - log.replayStarted;
            // Sales stored meanwhile add entries the replay did not take: the count errs low.
            log.replayed += std::max<qint64>(0, log.startWaiting - waitingIn(log.file));
            log.replayStarted = -1;
            log.replaying = false;
            ++log.replays;
        }
        static const QRegularExpression moved(QStringLiteral(": sales \\d+ is \\d+ on the server"));
        if (moved.match(message).hasMatch()) ++log.renumbered;
    }
    // The day's log is long: only what is not about each entry goes out.
    if (message.startsWith(QLatin1String("[PG] ")) || message.contains(QLatin1String("[SyncQueue] entry ")) ||
        message.contains(QLatin1String("[SyncQueue] replay error")) || message.contains(QLatin1String("[SyncQueue] pulled ")))
        return;
    if (previousHandler) previousHandler(type, context, message);
}

int argument(const QString& name, int fallback) {
    for (const QString& a : QCoreApplication::arguments())
        if (a.startsWith(name + QLatin1Char('='))) return a.mid(name.size() + 1).toInt();
    return fallback;
}

struct Stop {
    int atSale = 0;       // stopped once this many sales are stored (or, by time, this many ms in)...
    bool inReplay = false; // ...or, after that, as soon as the next replay starts
    int seconds = 2;
};

void runDay(const QString& cluster, const QString& folder, int sales, int stops, quint32 seed, int recheckMs, int rate, int dayMs) {
    DatabaseService& service = DatabaseService::instance();
    ReplayLog& log = replayLog();
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.file = folder + QStringLiteral("/day_%1.db").arg(seed);
    }
    service.initDatabaseAt(log.file);
    while (service.isBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!service.isOnline()) {
        std::printf("busy_day_bench: the server did not answer, skipped\n");
        return;
    }
    const QString when = QStringLiteral("2025-03-07T10:00:00.000");
    const qint64 product = service.adapter().insert("products", {{"barcode", "EAU"}, {"title", "Eau"}, {"stock_qty", 1e7},
                                                                 {"retail_price", 2.0}, {"created_at", when}, {"updated_at", when}});
    service.startPeriodicChecks(recheckMs, DatabaseService::kMirrorMs);

    QRandomGenerator random(seed);
    QList<Stop> schedule;
    // By time, a day of `dayMs` (a till selling back to back has no pace to place stops by).
    const qint64 span = dayMs > 0 ? dayMs : sales;
    for (int i = 0; i < stops; ++i)
        schedule.append({int(span * (i / 2 * 2 + 1) / (stops + 1)), i % 2 == 1, 2 + int(random.bounded(13))});

    bool serverUp = true;
    bool stopping = false;
    int next = 0;
    int inReplay = 0;
    int replaysAtLastStop = 0;
    QElapsedTimer lastStart;
    lastStart.start();
    QProcess pg;
    const auto runPg = [&](const QString& command, std::function<void()> then) {
        QObject::disconnect(&pg, nullptr, nullptr, nullptr);
        QObject::connect(&pg, &QProcess::finished, [then] { then(); });
        pg.start(bench::pgHelper(), {command, cluster});
    };
    const auto stopNow = [&](int seconds) {
        stopping = true;
        serverUp = false;
        runPg(QStringLiteral("stop"), [&, seconds] {
            QTimer::singleShot(seconds * 1000, [&] {
                runPg(QStringLiteral("start"), [&] {
                    serverUp = true;
                    stopping = false;
                    lastStart.restart();
                });
            });
        });
    };

    QMap<qint64, int> receipts;  // number returned -> the sale's own mark
    int renumberedReceipts = 0;
    int refused = 0;
    QString firstRefusal;
    QElapsedTimer selling;
    selling.start();
    for (int i = 0; i < sales; ++i) {
        if (rate > 0)
            while (selling.elapsed() < qint64(i) * 1000 / rate) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        phone::PhoneSale sale;
        sale.sale.dateTime = when;
        sale.sale.totalAmount = 2;
        sale.sale.paymentMode = QStringLiteral("cash");
        SaleItem item;
        item.productId = product;
        item.quantity = 1;
        item.unitPrice = 2;
        item.title = QStringLiteral("day %1").arg(i);
        sale.items << item;
        try {
            const qint64 id = PhoneSaleStore().store(sale);
            if (receipts.contains(id)) ++renumberedReceipts;
            receipts.insert(id, i);
        } catch (const std::exception& e) {
            if (refused++ == 0) firstRefusal = QString::fromUtf8(e.what());
        }
        QCoreApplication::processEvents();
        const qint64 at = dayMs > 0 ? selling.elapsed() : i;
        if (next < schedule.size() && !stopping && serverUp && at >= schedule.at(next).atSale) {
            const Stop& s = schedule.at(next);
            bool go = !s.inReplay;
            bool cutsReplay = false;
            {
                std::lock_guard<std::mutex> lock(log.mutex);
                // Aimed at the replay that follows the last stop; one over already makes it a plain stop.
                cutsReplay = log.replaying;
                if (s.inReplay) go = log.replayStarts > replaysAtLastStop;
                if (go) replaysAtLastStop = log.replayStarts;
            }
            if (go) {
                stopNow(s.seconds);
                ++next;
                if (cutsReplay) ++inReplay;
            }
        }
    }
    const qint64 sellingMs = std::max<qint64>(1, selling.elapsed());
    // The stops not reached by the end of the sales are dropped; the one under way ends.
    while (stopping) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    auto check = PgConnection::connect(DbConfig::params(QStringLiteral("127.0.0.1")));
    QElapsedTimer waited;
    waited.start();
    qint64 onServer = 0;
    while (waited.elapsed() < 600'000) {
        onServer = check->exec(QStringLiteral("SELECT COUNT(*) FROM sales")).rows.first().first().toLongLong();
        if (onServer >= receipts.size() && service.pendingCount() == 0) break;
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const double untilAll = lastStart.elapsed() / 1000.0;
    service.stopPeriodicChecks();
    while (service.isBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // Receipts that name another sale on the server (or none).
    int wrong = 0;
    const Rows lines = check->exec(QStringLiteral("SELECT sale_id, title FROM sale_items")).rows;
    QHash<qint64, QString> titleOf;
    for (const Row& r : lines) titleOf.insert(r.value("sale_id").toLongLong(), r.value("title").toString());
    for (auto it = receipts.cbegin(); it != receipts.cend(); ++it)
        if (titleOf.value(it.key()) != QStringLiteral("day %1").arg(it.value())) ++wrong;

    // One bare transaction of the day's statements (a sale, its line, the stock), on the same server, undone.
    const qint64 bareStatements = qint64(sales) * 3;
    QElapsedTimer bare;
    bare.start();
    check->exec(QStringLiteral("BEGIN"));
    const qint64 base = check->exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1000000 AS b FROM sales")).rows.first().first().toLongLong();
    for (qint64 k = 0; k < bareStatements / 3; ++k) {
        check->exec(QStringLiteral("INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode) VALUES ($1, $2, 2, 0, 'cash')"),
                    {base + k, when});
        check->exec(QStringLiteral("INSERT INTO sale_items (sale_id, product_id, quantity, unit_price, title) VALUES ($1, $2, 1, 2, 'bare')"),
                    {base + k, product});
        check->exec(PostgresAdapter::numberMarks(RawWrites::kLowerStock), {1.0, when, product});
    }
    check->exec(QStringLiteral("ROLLBACK"));
    const qint64 bareMs = std::max<qint64>(1, bare.elapsed());

    qint64 replayMs = 0, replayed = 0;
    int replays = 0, renumbered = 0;
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        replayMs = std::max<qint64>(1, log.replayMs);
        replayed = log.replayed;
        replays = log.replays;
        renumbered = log.renumbered;
        log.replayMs = 0;
        log.replays = 0;
        log.renumbered = 0;
    }
    std::printf("day %u: %d sales in %.1f s (%.0f sales/s), %d of %d stops (%d in a replay)\n", seed, sales, sellingMs / 1000.0,
                sales * 1000.0 / sellingMs, next, stops, inReplay);
    std::printf("  renumbered by the replay: %d sales (%.2f %%); receipts naming another sale or none: %d; numbers given twice: %d; "
                "refused: %d\n", renumbered, renumbered * 100.0 / sales, wrong, renumberedReceipts, refused);
    if (refused > 0) std::printf("    first refusal: %s\n", qPrintable(firstRefusal));
    std::printf("  replay: %lld entries replayed in %d replays, %.1f s replaying, %.0f entries/s "
                "(bare transaction of %lld statements of the same kinds: %.0f statements/s)\n",
                replayed, replays, replayMs / 1000.0, replayed * 1000.0 / replayMs, bareStatements, bareStatements * 1000.0 / bareMs);
    std::printf("  server holds %lld of %d sales %.1f s after its last start; block of %d numbers at the end\n", onServer, sales,
                untilAll, SaleIdBlock::remaining(*service.sqliteAdapter()));
    service.close();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStart start;
    if (!QFile::exists(bench::pgHelper())) {
        std::printf("busy_day_bench: scripts/pg.sh not found, skipped\n");
        return 0;
    }
    const bool quick = QCoreApplication::arguments().contains(QStringLiteral("quick"));
    const int sales = argument(QStringLiteral("sales"), quick ? 2'000 : 20'000);
    const int stops = argument(QStringLiteral("stops"), quick ? 4 : 10);
    const int seed = argument(QStringLiteral("seed"), 1);
    const int recheckMs = argument(QStringLiteral("recheck"), QCoreApplication::arguments().contains(QStringLiteral("busy"))
                                                                  ? 5000 : DatabaseService::kRecheckMs);
    const bool busy = QCoreApplication::arguments().contains(QStringLiteral("busy"));
    const int rate = argument(QStringLiteral("rate"), quick || busy ? 0 : 100);
    // Back to back the till stores about 150 sales a second online: the stops spread over that day.
    const int dayMs = busy ? argument(QStringLiteral("day"), sales * 1000 / 150) : 0;
    QTemporaryDir work;
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString cluster = work.path() + QStringLiteral("/cluster");
    const int port = bench::runPgHelper(QStringLiteral("start"), cluster).toInt();
    if (port <= 0) {
        std::printf("busy_day_bench: the cluster did not start, skipped\n");
        return 0;
    }
    qputenv("KESTROVA_PG_PORT", QByteArray::number(port));
    DbConfig::savePassword(QStringLiteral("pos_test"));
    DbConfig::saveServerIp(QStringLiteral("127.0.0.1"));
    replayLog().clock.start();
    previousHandler = qInstallMessageHandler(handler);
    runDay(cluster, work.path(), sales, stops, quint32(seed), recheckMs, rate, dayMs);
    bench::runPgHelper(QStringLiteral("stop"), cluster);
    return 0;
}
