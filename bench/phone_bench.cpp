// Times the phone link's catalogue reply on a large shop, as a phone on the network sees it, and the
// longest stall of the UI thread meanwhile (a 1 ms timer on that thread records its largest gap);
// then batches of phone sales, the largest against the same writes in one bare SQLite transaction.
//   phone_bench [database file]   (a large shop is generated when the file is missing; default: a
//                                  temporary folder)
#include "core/database/database_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/config_repository.h"
#include "core/phone_link/barcode_tcp_service.h"
#include "support/bench_start.h"
#include "support/shop_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace kestrova;

namespace {

constexpr int runs = 10;
constexpr double stallTargetMs = 50;
constexpr int largeBatch = 5000;
constexpr int largeBatchRuns = 3;
constexpr double bareRatioTarget = 4;

struct Reply {
    double ms = 0;
    qint64 bytes = 0;
};

// The phone: its own thread and blocking socket, so its reading costs the UI thread nothing.
QList<Reply> askCatalogues(quint16 port, const QByteArray& command, int count) {
    QList<Reply> replies;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return replies;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        socket.write(command);
        socket.waitForBytesWritten(5000);
        QByteArray line;
        while (!line.endsWith('\n')) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000)) return replies;
            line += socket.readAll();
        }
        replies << Reply{double(t.nsecsElapsed()) / 1e6, line.size()};
    }
    return replies;
}

// A batch of `sales` phone sales of three lines each, on the first products of the shop.
QByteArray salesBatch(int sales) {
    QByteArray out = "CMD:SYNC_SALES:{\"sales\":[";
    for (int i = 0; i < sales; ++i) {
        if (i) out += ',';
        out += QStringLiteral(R"({"sale":{"date_time":"2025-03-07T09:%1:%2.000","total_amount":350.0,"tax_amount":0.0,)"
                              R"("payment_mode":"cash"},"items":[)")
                   .arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')).toUtf8();
        for (int line = 0; line < 3; ++line) {
            if (line) out += ',';
            out += QStringLiteral(R"({"product_id":%1,"quantity":1,"unit_price":116.67,"title":"Article %1"})")
                       .arg(1 + (i * 3 + line) % 1000).toUtf8();
        }
        out += "]}";
    }
    return out + "]}\n";
}

// The writes of `sales` phone sales as salesBatch has them, through bare SQLite: prepared
// statements in one transaction, no journal, no reading of JSON. Gives milliseconds.
double bareOneTransactionMs(sqlite3* db, int sales) {
    auto check = [db](int rc) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE) {
            std::fprintf(stderr, "bare SQLite: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
    };
    sqlite3_stmt* sale = nullptr;
    sqlite3_stmt* line = nullptr;
    sqlite3_stmt* stock = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO sales (date_time, total_amount, tax_amount, discount_amount, payment_mode, "
                                 "is_cancelled) VALUES (?, 350.0, 0.0, 0.0, 'cash', 0)", -1, &sale, nullptr));
    check(sqlite3_prepare_v2(db, "INSERT INTO sale_items (sale_id, product_id, quantity, unit_price, tax_rate, discount, "
                                 "catalog_price, sale_unit, unit_multiplier, title, is_free_item) "
                                 "VALUES (?, ?, 1.0, 116.67, 0.0, 0.0, 0.0, 'piece', 1.0, ?, 0)", -1, &line, nullptr));
    check(sqlite3_prepare_v2(db, "UPDATE products SET stock_qty = stock_qty - 1.0, updated_at = ? WHERE id = ?", -1, &stock, nullptr));
    QElapsedTimer t;
    t.start();
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    for (int i = 0; i < sales; ++i) {
        const QByteArray time = QStringLiteral("2025-03-07T09:%1:%2.000").arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                    .arg(i % 60, 2, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(sale, 1, time.constData(), int(time.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(sale));
        sqlite3_reset(sale);
        const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
        for (int l = 0; l < 3; ++l) {
            const int product = 1 + (i * 3 + l) % 1000;
            const QByteArray title = QByteArray("Article ") + QByteArray::number(product);
            sqlite3_bind_int64(line, 1, saleId);
            sqlite3_bind_int64(line, 2, product);
            sqlite3_bind_text(line, 3, title.constData(), int(title.size()), SQLITE_TRANSIENT);
            check(sqlite3_step(line));
            sqlite3_reset(line);
            sqlite3_bind_text(stock, 1, "2025-03-07T09:00:00.000", -1, SQLITE_STATIC);
            sqlite3_bind_int64(stock, 2, product);
            check(sqlite3_step(stock));
            sqlite3_reset(stock);
        }
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_finalize(sale);
    sqlite3_finalize(line);
    sqlite3_finalize(stock);
    return ms;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The largest gap between ticks of a 1 ms timer on the UI thread while `work` runs on another thread.
double largestStallMs(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.nsecsElapsed();
    qint64 largest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        largest = std::max(largest, now - lastTick);
        lastTick = now;
    });
    std::atomic<bool> done = false;
    probe.start();
    std::thread worker([&] {
        work();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    worker.join();
    QCoreApplication::processEvents();
    return double(largest) / 1e6;
}

void printTimes(const char* what, QList<Reply> replies, double stallMs) {
    if (replies.isEmpty()) {
        std::printf("%-34s no reply\n", what);
        return;
    }
    std::sort(replies.begin(), replies.end(), [](const Reply& a, const Reply& b) { return a.ms < b.ms; });
    std::printf("%-34s %9lld bytes   median %7.1f ms   worst %7.1f ms   largest UI stall %5.1f ms (target < %g ms)%s\n",
                what, replies.first().bytes, replies[replies.size() / 2].ms, replies.last().ms, stallMs, stallTargetMs,
                stallMs < stallTargetMs ? "" : "   ** OVER **");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStart start;
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());
    if (!QFileInfo::exists(path)) {
        QElapsedTimer t;
        t.start();
        bench::ShopGenerator::createShop(path);
        std::printf("generated a shop in %.1f s\n", t.elapsed() / 1000.0);
        DatabaseService::instance().close();
    }
    DatabaseService::instance().initDatabaseAt(path);
    const qint64 products =
        DatabaseService::instance().adapter().rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM products")).value(0).value("n").toLongLong();
    std::printf("database %s: %lld products\n", qPrintable(path), products);

    BarcodeTcpService& service = BarcodeTcpService::instance();
    if (!service.start(0)) return 1;
    const quint16 port = service.serverPort();

    const double idleStall = largestStallMs([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
    std::printf("%-34s largest UI stall %5.1f ms (timer jitter, for comparison)\n", "idle", idleStall);

    QList<Reply> pings;
    const double pingStall = largestStallMs([&] { pings = askCatalogues(port, "CMD:PING\n", 100); });
    printTimes("ping (x100)", pings, pingStall);

    // One request at a time, each with its own stall figure; the summary takes the worst.
    QList<Reply> catalogues;
    QList<double> stalls;
    for (int i = 0; i < runs; ++i) {
        QList<Reply> one;
        stalls << largestStallMs([&] { one = askCatalogues(port, "CMD:SYNC_REQUEST\n", 1); });
        catalogues += one;
    }
    std::sort(stalls.begin(), stalls.end());
    std::printf("%-34s UI stalls per request: median %5.1f ms, worst %5.1f ms\n", "", stalls[stalls.size() / 2], stalls.last());
    printTimes("catalogue, 9999 products (x10)", catalogues, stalls.last());

    // Sales uploaded by a phone that worked offline: stored on the UI thread, so the figure to watch
    // is the stall while a batch is stored.
    ConfigRepository().setMobilePosEnabled(true);
    bool batchesOk = true;
    for (const int sales : {50, 500}) {
        const QByteArray batch = salesBatch(sales);
        QList<Reply> replies;
        const double stall = largestStallMs([&] { replies = askCatalogues(port, batch, 1); });
        char what[64];
        std::snprintf(what, sizeof what, "batch of %d sales (%lld KiB)", sales, qint64(batch.size() / 1024));
        printTimes(what, replies, stall);
        batchesOk = batchesOk && replies.size() == 1 && replies.first().bytes > 0;
    }

    // The target: a day's upload within 4 × the same writes in one bare SQLite transaction, both
    // measured here, on this file, in this run. The phone's figure runs from its first byte sent to
    // its reply: reading the JSON, the checks, the offline journal and a commit per slice.
    sqlite3* handle = DatabaseService::instance().sqliteAdapter()->connection().handle();
    QList<double> bare, uploads, stalls5000;
    const QByteArray batch = salesBatch(largeBatch);
    QByteArray lastReply;
    for (int run = 0; run < largeBatchRuns; ++run) {
        bare << bareOneTransactionMs(handle, largeBatch);
        QList<Reply> replies;
        stalls5000 << largestStallMs([&] { replies = askCatalogues(port, batch, 1); });
        if (replies.size() != 1) {
            batchesOk = false;
            continue;
        }
        uploads << replies.first().ms;
    }
    if (!uploads.isEmpty()) {
        const double ratio = median(uploads) / median(bare);
        std::printf("%-34s bare SQLite, one transaction: median %7.1f ms\n", "batch of 5000 sales", median(bare));
        std::printf("%-34s phone upload: median %7.1f ms = %4.2f x bare (target <= %g x)%s\n", "", median(uploads), ratio,
                    bareRatioTarget, ratio <= bareRatioTarget ? "" : "   ** OVER **");
        const double worstStall = *std::max_element(stalls5000.begin(), stalls5000.end());
        std::printf("%-34s largest UI stall %5.1f ms (target < %g ms)%s\n", "", worstStall, stallTargetMs,
                    worstStall < stallTargetMs ? "" : "   ** OVER **");
    }
    return catalogues.size() == runs && batchesOk ? 0 : 1;
}
