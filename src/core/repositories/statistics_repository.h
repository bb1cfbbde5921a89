#pragma once
// The figures that sum sales up: a day, a period and the one before it, the hours of a day, the day
// report, the best sellers, the free items given, and the report totals of a filter. Cancelled
// sales are left out. Each call sends its statements to the service's active adapter.
#include "core/database/database_service.h"
#include "core/models/sale_figures.h"
#include "core/repositories/sale_filter.h"

#include <QDateTime>
#include <QList>
#include <QMap>

namespace kestrova {

// The figures of the report sales (a filter) of a range, summed in one pass: the totals, the days
// (ascending) and the payment modes (the mode of the newest sale first).
struct ReportSalesFigures {
    FilteredTotals totals;
    QList<DayRevenue> days;
    QList<PaymentRevenue> modes;
};

// Everything the reports tab shows for a range: the statistics of its not-cancelled sales and the
// figures of its report sales.
struct ReportFigures {
    QList<TopProduct> topProducts;
    PeriodComparison comparison;
    QList<HourFigures> hours;  // of the day of the range's end
    int peakHour = 0;
    double highestSale = 0;
    QList<FreeItemSold> freeItems;
    ReportSalesFigures reportSales;
};

// One week of the balance chart: "S1", "S2", ... counted from the period's first day.
struct WeekFigures {
    QString week;
    double revenue = 0;
    double expenses = 0;
};

// The balance of a period: the report sales' revenue and split, all expenses, and both by week.
struct BalanceFigures {
    double revenue = 0;
    double expenses = 0;
    QList<PaymentRevenue> modes;
    QList<WeekFigures> weeks;
};

class StatisticsRepository {
public:
    explicit StatisticsRepository(DatabaseService& db = DatabaseService::instance()) : db_(&db) {}
    // Over one given adapter rather than the service's active one: a worker's own connection.
    explicit StatisticsRepository(DatabaseAdapter& adapter) : fixed_(&adapter) {}

    // The calendar day of `day` (local), its end excluded.
    PeriodFigures getDailyStats(const QDateTime& day);
    // [start, end] against the period of the same length ending 1 ms before `start`.
    // With `highestSale`, the largest sale total of [start, end] too (0 without sales).
    PeriodComparison compareWithPreviousPeriod(const QDateTime& start, const QDateTime& end,
                                               double* highestSale = nullptr);
    static double changePct(double current, double previous);
    // The hours of the calendar day that had sales, in increasing order.
    QList<HourFigures> getHourlyStats(const QDateTime& day);
    // The hour with the highest revenue, the earliest on a tie; 0 without sales.
    int getPeakHour(const QDateTime& day);
    static int peakHourOf(const QList<HourFigures>& hours);
    ZReportSummary getZReportSummary(const QDateTime& day);
    // Best sellers of [start, end] (free items left out), most sold first.
    QList<TopProduct> getTopProducts(int limit, const QDateTime& start, const QDateTime& end);
    // Free items of [start, end], newest sale first.
    QList<FreeItemSold> getFreeItemsSold(const QDateTime& start, const QDateTime& end);

    // Summed by the database over every sale that matches the filter.
    FilteredTotals getFilteredTotals(const SaleFilter& filter);
    // Days ascending.
    QList<DayRevenue> getDailyRevenue(const SaleFilter& filter);
    // The mode of the newest sale first.
    QList<PaymentRevenue> getPaymentBreakdown(const SaleFilter& filter);
    // The three above in one pass over the sales.
    ReportSalesFigures getReportSalesFigures(const SaleFilter& filter);

    // [start, end] with the report sales of `reportSales` (its range is set here). With a second
    // store, the best sellers (as long to read as every other figure together) are read over a
    // connection of their own at the same time.
    ReportFigures getReportFigures(const QDateTime& start, const QDateTime& end, SaleFilter reportSales,
                                   const DatabaseService::WorkerStore& alongside = {});
    // Seven calendar days a week from the day of start, the last one cut at the day of end; every
    // sale and every expense of the period falls into exactly one week.
    BalanceFigures getBalanceFigures(const QDateTime& start, const QDateTime& end, SaleFilter reportSales);
    static QList<WeekFigures> weeksOf(const QDateTime& start, const QDateTime& end, const QList<DayRevenue>& revenue,
                                      const QMap<QString, double>& expensesByDay);

private:
    DatabaseAdapter& adapter() const { return fixed_ ? *fixed_ : db_->adapter(); }

    DatabaseService* db_ = nullptr;
    DatabaseAdapter* fixed_ = nullptr;
};

} // namespace kestrova
