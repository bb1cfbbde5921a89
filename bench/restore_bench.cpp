// Restores a backup of a large shop database the way the settings panel does, with a timer on the
// UI thread that records its longest gap: the till's window must not freeze while the file is
// copied, checked, upgraded, carried row by row into tables made from the program's own
// definitions (its search indexes and stock figures built again from the rows) and swapped. Prints the restore's duration and that gap,
// then the same for the restore done in one call on the UI thread, for comparison.
//   restore_bench [database file]   (generated when missing; default: a temporary folder)
#include "core/database/database_service.h"
#include "core/services/backup_service.h"
#include "support/bench_start.h"
#include "support/sales_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace kestrova;

namespace {

// The program's log lines, kept with the time they came, to tell which step a long gap followed.
QElapsedTimer sinceStart;
QList<std::pair<qint64, QString>> logLines;  // written by the workers too
QMutex logLock;
void keepLine(QtMsgType, const QMessageLogContext&, const QString& line) {
    const QMutexLocker locked(&logLock);
    logLines.append({sinceStart.nsecsElapsed(), line});
}

// Ticks every 2 ms on the UI thread and keeps the longest time between two ticks, and when it began.
class GapMeter {
public:
    GapMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double gap = since_.nsecsElapsed() / 1e6;
            if (gap > longest_) {
                longest_ = gap;
                longestFrom_ = sinceStart.nsecsElapsed() - since_.nsecsElapsed();
            }
            since_.restart();
        });
    }
    // The last log line written before the longest gap began.
    QString stepBeforeLongest() const {
        const QMutexLocker locked(&logLock);
        QString step = QStringLiteral("(none)");
        for (const auto& [at, line] : logLines)
            if (at <= longestFrom_ + 1'000'000) step = line;
        return step;
    }
    void start() {
        longest_ = 0;
        since_.start();
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return std::max(longest_, since_.nsecsElapsed() / 1e6);
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    double longest_ = 0;
    qint64 longestFrom_ = 0;
};

qint64 count(const char* table) {
    return DatabaseService::instance()
        .adapter()
        .rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM ") + QLatin1String(table))
        .value(0)
        .value("n")
        .toLongLong();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStart start;
    QTemporaryDir dir;
    DatabaseService& service = DatabaseService::instance();
    const QString live = QFileInfo(start.home() + "/live").absoluteFilePath() + "/" + DatabaseService::localFileName();
    QDir().mkpath(QFileInfo(live).absolutePath());
    const QString given = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());
    if (!QFileInfo::exists(given)) {
        QElapsedTimer t;
        t.start();
        bench::ShopGenerator shop = bench::ShopGenerator::createShop(given);
        const auto r = bench::generateSales(shop);
        std::printf("generated a shop with %lld sales and %lld lines in %.1f s\n", r.sales, r.lines, t.elapsed() / 1000.0);
        service.close();
    }
    // The shop works on a copy, so the given file is never replaced.
    if (!QFile::copy(given, live)) {
        std::printf("cannot copy %s\n", qPrintable(given));
        return 1;
    }
    service.initDatabaseAt(live);
    // The restore builds the catalogue's search indexes and stock figures again from the rows.
    std::printf("database: %.1f Mo, %lld sales, %lld lines, %lld products, %lld extra codes\n",
                QFileInfo(live).size() / 1048576.0, count("sales"), count("sale_items"), count("products"),
                count("product_barcodes"));

    QElapsedTimer t;
    t.start();
    const QString backup = BackupService::instance().createBackup();
    std::printf("%-44s %8.0f ms\n", "backup taken", double(t.elapsed()));

    // The two steps the restore leaves on the UI thread, timed alone.
    t.restart();
    service.close();
    const double closing = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    service.initDatabaseAt(live);
    std::printf("%-44s %8.1f ms  open %6.1f ms\n", "UI thread's own steps: close", closing, double(t.nsecsElapsed()) / 1e6);

    GapMeter meter;
    // A few writes after the backup, as a shop would make them, so that the restore has a WAL to fold.
    service.adapter().execute(QStringLiteral("UPDATE products SET stock_qty = stock_qty + 1 WHERE id <= 2000"));

    bool failed = false;
    QEventLoop loop;
    sinceStart.start();
    const QtMessageHandler previous = qInstallMessageHandler(keepLine);
    meter.start();
    t.restart();
    BackupService::instance().restoreFromPathAsync(&app, backup, false, [&](std::exception_ptr failure) {
        failed = failure != nullptr;
        loop.quit();
    });
    loop.exec();
    const double elapsed = double(t.elapsed());
    const double gap = meter.stop();
    qInstallMessageHandler(previous);
    std::printf("%-44s %8.0f ms  longest UI gap %6.1f ms  target < 100 ms%s\n", "restore on workers", elapsed, gap,
                failed ? "  ** FAILED **" : (gap < 100 ? "" : "  ** OVER **"));
    std::printf("  the longest gap began after: %s\n", qPrintable(meter.stepBeforeLongest()));
    std::printf("  reopened with %lld sales\n", count("sales"));
    // The same timer with nothing running, as long: what the machine itself adds to every gap.
    meter.start();
    QTimer::singleShot(int(elapsed), &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("  the same timer, idle for as long: longest gap %.1f ms\n", meter.stop());

    t.restart();
    BackupService::instance().restoreFromPath(backup, false);
    std::printf("%-44s %8.0f ms  (the UI thread held for all of it)\n", "restore in one call on the UI thread",
                double(t.elapsed()));
    return failed ? 1 : 0;
}
