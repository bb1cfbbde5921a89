// Times the sale repository on three years of a busy shop: storing a sale, the figures of one day,
// of a year, and a page of the filtered history. Prints the median and worst of several runs.
//   sales_bench [database file]   (generated when missing; default: a temporary folder)
#include "core/database/database_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/sale_repository.h"
#include "core/repositories/statistics_repository.h"
#include "core/utils/clock.h"
#include "support/bench_start.h"
#include "support/sales_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace kestrova;

namespace {

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall time is what the user waits; processor time shows what a busy machine adds to it.
void measure(const char* what, double targetMs, int runs, const std::function<void()>& body) {
    body();  // warm the cache once, as a till that has been open for a while
    QList<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double c = cpuMs();
        t.start();
        body();
        wall << double(t.nsecsElapsed()) / 1e6;
        cpu << cpuMs() - c;
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const double median = wall[wall.size() / 2];
    std::printf("%-56s median %7.2f ms  worst %7.2f ms  cpu %7.2f ms  target < %g ms%s\n", what, median, wall.last(),
                cpu[cpu.size() / 2], targetMs, median < targetMs ? "" : "  ** OVER **");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStart start;
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());
    bench::openSalesShop(path);
    DatabaseService& service = DatabaseService::instance();
    DatabaseAdapter& db = service.adapter();
    const Row counts = db.rawQuery(QStringLiteral("SELECT (SELECT COUNT(*) FROM sales) AS s, (SELECT COUNT(*) FROM sale_items) AS l,"
                                                  " MIN(date_time) AS first, MAX(date_time) AS last FROM sales"))
                           .value(0);
    std::printf("database %s: %lld sales, %lld lines, %s .. %s\n", qPrintable(path), counts.value("s").toLongLong(),
                counts.value("l").toLongLong(), qPrintable(counts.value("first").toString().left(10)),
                qPrintable(counts.value("last").toString().left(10)));

    SaleRepository repo;
    StatisticsRepository stats;
    const QDateTime last = parseIso(counts.value("last").toString());
    const QDate lastDay = last.date();
    const QDateTime yearStart(lastDay.addYears(-1).addDays(1), QTime(0, 0));
    const QDateTime yearEnd(lastDay, QTime(23, 59, 59, 999));
    const QList<qint64> products = [&] {
        QList<qint64> ids;
        for (const Row& r : db.rawQuery(QStringLiteral("SELECT id FROM products ORDER BY id LIMIT 30")))
            ids << r.value("id").toLongLong();
        return ids;
    }();

    measure("store a 30-line sale (incl. commit)", 20, 50, [&] {
        Sale sale;
        sale.dateTime = toIso(last);
        sale.paymentMode = QStringLiteral("cash");
        QList<SaleItem> items;
        for (qint64 id : products) {
            SaleItem i;
            i.productId = id;
            i.quantity = 1;
            i.unitPrice = 10;
            items << i;
        }
        sale.totalAmount = 10.0 * double(items.size());
        repo.createSaleWithItems(sale, items);
    });

    const QDateTime day(lastDay.addDays(-3), QTime(12, 0));
    measure("day summary + hourly figures of one day", 50, 30, [&] {
        stats.getZReportSummary(day);
        stats.getDailyStats(day);
        stats.getHourlyStats(day);
        stats.getPeakHour(day);
        stats.getTopProducts(5, QDateTime(day.date(), QTime(0, 0)), QDateTime(day.date(), QTime(23, 59, 59, 999)));
    });

    measure("top products of a full year", 500, 10, [&] { stats.getTopProducts(10, yearStart, yearEnd); });
    SaleFilter yearFilter;
    yearFilter.from = yearStart;
    yearFilter.to = yearEnd;
    yearFilter.excludeCancelled = true;
    measure("statistics of a full year (compare, free items, totals)", 500, 10, [&] {
        stats.compareWithPreviousPeriod(yearStart, yearEnd);
        stats.getFreeItemsSold(yearStart, yearEnd);
        stats.getFilteredTotals(yearFilter);
        stats.getDailyRevenue(yearFilter);
        stats.getPaymentBreakdown(yearFilter);
    });
    measure("top products + statistics of a full year", 500, 10, [&] {
        stats.getTopProducts(10, yearStart, yearEnd);
        stats.compareWithPreviousPeriod(yearStart, yearEnd);
        stats.getFreeItemsSold(yearStart, yearEnd);
        stats.getFilteredTotals(yearFilter);
        stats.getDailyRevenue(yearFilter);
        stats.getPaymentBreakdown(yearFilter);
    });

    SaleFilter history;
    history.from = QDateTime(lastDay.addMonths(-6), QTime(0, 0));
    history.to = yearEnd;
    history.paymentMode = QStringLiteral("card");
    history.minAmount = 50;
    measure("history page 4 (6 months, card, >= 50) + its count", 50, 30, [&] {
        repo.getSalesWithFilters(history, 50, 3);
        repo.countSalesWithFilters(history);
    });
    SaleFilter everything;
    measure("history page 1, no filter + count", 50, 30, [&] {
        repo.getSalesWithFilters(everything, 50, 0);
        repo.countSalesWithFilters(everything);
    });
    SaleFilter byCustomer;
    byCustomer.customerIds = {1, 2, 3};
    measure("history page 1, three customers + count", 50, 30, [&] {
        repo.getSalesWithFilters(byCustomer, 50, 0);
        repo.countSalesWithFilters(byCustomer);
    });
    service.close();
    return 0;
}
