// Times the back office's figures and exports on three years of a busy shop: the reports tab's
// refresh of a full year (with and without filters), the balance of a year, and the full-history
// exports (sales spreadsheet, customers and inventory files) built on a worker as the screens build
// them, with the longest stall of the UI thread's event loop meanwhile.
//   reports_bench [database file]   (generated when missing; default: a temporary folder)
#include "core/database/database_service.h"
#include "core/repositories/statistics_repository.h"
#include "core/services/export_service.h"
#include "core/utils/clock.h"
#include "features/manager/widgets/background_export.h"
#include "support/bench_start.h"
#include "support/measure.h"
#include "support/sales_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace kestrova;

using bench::measure;

namespace {


using Ended = std::function<void(const QString&)>;
using Starter = std::function<void(Ended done, Ended failed)>;

// Runs one export as the screens do and turns the event loop meanwhile, timing the gaps between
// the turns of a 5 ms timer: the longest is the longest the window could not answer.
void measureExport(const char* what, const Starter& startJob) {
    QElapsedTimer total, gap;
    double longest = 0;
    bool finished = false;
    QString outcome;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    total.start();
    gap.start();
    tick.start();
    startJob(
        [&](const QString& path) {
            finished = true;
            const QFileInfo file(path);
            outcome = file.exists() ? QStringLiteral("%1 (%2 MB)").arg(file.fileName()).arg(double(file.size()) / 1e6, 0, 'f', 1)
                                    : path;
        },
        [&](const QString& error) {
            finished = true;
            outcome = QStringLiteral("failed: ") + error;
        });
    while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    std::printf("%-58s total %8.0f ms  longest UI stall %6.1f ms  target < 100 ms%s  %s\n", what,
                double(total.nsecsElapsed()) / 1e6, longest, longest < 100 ? "" : "  ** OVER **", qPrintable(outcome));
}

Starter withDatabase(QWidget* window, const BackgroundExport::Work& work) {
    return [window, work](Ended done, Ended failed) { BackgroundExport::run(window, QStringLiteral("Export"), work, done, failed); };
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    bench::BenchStart start;
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());
    const bench::SalesShop shop = bench::openSalesShop(path);
    DatabaseService& service = DatabaseService::instance();
    DatabaseAdapter& db = service.adapter();

    StatisticsRepository stats;
    const QDateTime first = shop.first;
    const QDateTime last = shop.last;
    const QDate lastDay = last.date();
    const QDateTime yearStart(lastDay.addYears(-1).addDays(1), QTime(0, 0));
    const QDateTime yearEnd(lastDay, QTime(23, 59, 59, 999));
    SaleFilter plain;
    plain.excludeCancelled = true;
    SaleFilter narrowed = plain;
    narrowed.paymentMode = QStringLiteral("card");
    narrowed.minAmount = 1000;
    narrowed.discountOnly = true;

    // As the tab's load runs: on a worker's connection of its own.
    const DatabaseService::WorkerStore store = service.workerStore();
    const std::shared_ptr<DatabaseAdapter> workerDb = store();
    StatisticsRepository onWorker(*workerDb);
    measure("reports tab: refresh of a full year", 500, 10, [&] { onWorker.getReportFigures(yearStart, yearEnd, plain); });
    measure("reports tab: full year, card, >= 1000, discounted", 500, 10,
            [&] { onWorker.getReportFigures(yearStart, yearEnd, narrowed); });
    measure("reports tab: refresh of a month", 100, 20, [&] {
        onWorker.getReportFigures(QDateTime(QDate(lastDay.year(), lastDay.month(), 1), QTime(0, 0)), yearEnd, plain);
    });
    measure("reports tab: a full year, best sellers on a second connection", 500, 10,
            [&] { onWorker.getReportFigures(yearStart, yearEnd, plain, store); });
    measure("  of which top products of the year", 500, 10, [&] { stats.getTopProducts(10, yearStart, yearEnd); });
    measure("  of which the two periods compared", 500, 10, [&] { stats.compareWithPreviousPeriod(yearStart, yearEnd); });
    measure("  of which the report sales (totals, days, modes)", 500, 10, [&] {
        SaleFilter f = plain;
        f.from = yearStart;
        f.to = yearEnd;
        stats.getReportSalesFigures(f);
    });
    measure("  of which the free items of the year", 500, 10, [&] { stats.getFreeItemsSold(yearStart, yearEnd); });
    measure("balance pane: a full year with its 53 weeks", 500, 10, [&] { stats.getBalanceFigures(yearStart, yearEnd, plain); });

    QWidget window;
    window.resize(1366, 768);
    window.show();
    const QDateTime historyStart(first.date(), QTime(0, 0));
    const SalesReportData header = ExportService::instance().reportHeader();
    measureExport("export: sales spreadsheet of the full history",
                  withDatabase(&window, [&](DatabaseAdapter& adapter, const ExportProgress& progress) {
                      return ExportService::exportSalesReportToExcel(adapter, header, historyStart, yearEnd, progress);
                  }));
    // The PDF report: read on a worker, then laid out and painted on a worker (onto a PDF file
    // here, onto the chosen printer in the program).
    auto report = std::make_shared<SalesReportData>();
    measureExport("export: PDF report of the full history, reading",
                  withDatabase(&window, [&](DatabaseAdapter& adapter, const ExportProgress&) {
                      *report = ExportService::salesReportData(adapter, header, historyStart, yearEnd);
                      return QStringLiteral("%1 sales").arg(report->sales.size());
                  }));
    const QString pdf = start.home() + QStringLiteral("/rapport.pdf");
    measureExport("export: PDF report of the full history, pages", [&](Ended done, Ended failed) {
        BackgroundExport::runTask(
            &window, QStringLiteral("Export"),
            [&](const ExportProgress& progress) {
                QPdfWriter writer(pdf);
                if (!ExportService::paintSalesReport(writer, *report, historyStart, yearEnd, progress))
                    throw std::runtime_error("no pages");
                return pdf;
            },
            done, failed);
    });
    measureExport("export: customers CSV", withDatabase(&window, [](DatabaseAdapter& adapter, const ExportProgress& progress) {
                      return ExportService::exportCustomersToCsv(adapter, progress);
                  }));
    const QString folder = start.home();
    measureExport("export: inventory CSV (every product)",
                  withDatabase(&window, [folder](DatabaseAdapter& adapter, const ExportProgress& progress) {
                      return ExportService::exportInventoryToCsv(adapter, folder, progress);
                  }));
    service.close();
    return 0;
}
