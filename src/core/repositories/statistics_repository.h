#pragma once
// The figures that sum sales up: a day, a period and the one before it, the hours of a day, the day
// report, the best sellers, the free items given, and the report totals of a filter. Cancelled
// sales are left out. Each call sends its statements to the service's active adapter.
#include "core/database/database_service.h"
#include "core/models/sale_figures.h"
#include "core/repositories/sale_filter.h"

#include <QDateTime>
#include <QList>

namespace kestrova {

class StatisticsRepository {
public:
    explicit StatisticsRepository(DatabaseService& db = DatabaseService::instance()) : db_(db) {}

    // The calendar day of `day` (local), its end excluded.
    PeriodFigures getDailyStats(const QDateTime& day);
    // [start, end] against the period of the same length ending 1 ms before `start`.
    PeriodComparison compareWithPreviousPeriod(const QDateTime& start, const QDateTime& end);
    static double changePct(double current, double previous);
    // The hours of the calendar day that had sales, in increasing order.
    QList<HourFigures> getHourlyStats(const QDateTime& day);
    // The hour with the highest revenue, the earliest on a tie; 0 without sales.
    int getPeakHour(const QDateTime& day);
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

private:
    DatabaseService& db_;
};

} // namespace kestrova
