// Times the phone link's catalogue reply on a large shop, as a phone on the network sees it, and the
// longest stall of the UI thread meanwhile (a 1 ms timer on that thread records its largest gap).
//   phone_bench [database file]   (a large shop is generated when the file is missing; default: a
//                                  temporary folder)
#include "core/database/database_service.h"
#include "core/repositories/config_repository.h"
#include "core/phone_link/barcode_tcp_service.h"
#include "support/shop_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace kestrova;

namespace {

constexpr int runs = 10;
constexpr double stallTargetMs = 50;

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
    for (const int sales : {50, 500, 5000}) {
        const QByteArray batch = salesBatch(sales);
        QList<Reply> replies;
        const double stall = largestStallMs([&] { replies = askCatalogues(port, batch, 1); });
        char what[64];
        std::snprintf(what, sizeof what, "batch of %d sales (%lld KiB)", sales, qint64(batch.size() / 1024));
        printTimes(what, replies, stall);
        batchesOk = batchesOk && replies.size() == 1;
    }
    return catalogues.size() == runs && batchesOk ? 0 : 1;
}
