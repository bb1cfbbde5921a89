// Times the sale repository on three years of a busy shop: storing a sale, the figures of one day,
// of a year, and a page of the filtered history. Prints the median and worst of several runs.
//   sales_bench [database file]   (generated when missing; default: a temporary folder)
#include "core/database/database_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/sale_repository.h"
#include "core/repositories/statistics_repository.h"
#include "core/utils/clock.h"
#include "support/bench_start.h"
#include "support/measure.h"
#include "support/sales_generator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace kestrova;

using bench::measure;

// Opens or generates the shop, then runs a fixed series of timings one after another on the UI
// thread, all on the same database. The store timing comes first and nothing takes its sales out
// again, so the yearly and history figures after it also read the sales it added. Each period is
// derived from the date of the shop's last sale and not from today, so an older database file
// still gives full periods.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStart start;
    QTemporaryDir dir;
    // Without an argument the file lies in `dir`, which is deleted when main returns, so the next
    // run has to generate the shop again.
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());
    const bench::SalesShop shop = bench::openSalesShop(path);
    DatabaseService& service = DatabaseService::instance();
    DatabaseAdapter& db = service.adapter();

    SaleRepository repo;
    StatisticsRepository stats;
    const QDateTime last = shop.last;
    const QDate lastDay = last.date();
    // The day after the same date a year earlier, so that both ends count: a last day of
    // 2025-03-07 gives 2024-03-08 00:00 to 2025-03-07 23:59:59.999, 365 days.
    const QDateTime yearStart(lastDay.addYears(-1).addDays(1), QTime(0, 0));
    const QDateTime yearEnd(lastDay, QTime(23, 59, 59, 999));
    // Read once, outside the timed code, so that the store timing does not include this query.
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
        // Taken from the lines really built, so the total still agrees with them when the shop has
        // fewer than 30 products; 30 lines give 300.
        sale.totalAmount = 10.0 * double(items.size());
        repo.createSaleWithItems(sale, items);
    });

    // Three days before the last, so the sales stored above, all dated `last`, do not swell this
    // day's figures.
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
    // The two timings above in a single run.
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
    // Pages count from 0: index 3 is page 4, after the first 150 matches at 50 a page.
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
    // Fixed ids, not looked up: in a database where they have no sales, this times an empty page.
    byCustomer.customerIds = {1, 2, 3};
    measure("history page 1, three customers + count", 50, 30, [&] {
        repo.getSalesWithFilters(byCustomer, 50, 0);
        repo.countSalesWithFilters(byCustomer);
    });
    // Closed before `dir` goes out of scope and removes the folder that may hold the open file.
    service.close();
    return 0;
}
