/*
 * Computes sales figures for reports by running aggregate queries through the repository's adapter
 * and filling plain result records. Times are compared as stored text: the figures of one day use
 * a range that leaves out the next midnight, while the figures of a given period include both
 * ends. Totals, days and payment modes of a filtered report come from a single grouped query,
 * folded in memory by getReportSalesFigures, and the balance reuses that result together with the
 * daily expenses. getReportFigures gathers a whole report and can run its product ranking on a
 * worker thread with an adapter of its own. Several folds rely on the order the SQL gives, so an
 * ORDER BY here is often part of the calculation.
 */
#include "core/repositories/statistics_repository.h"

#include "core/repositories/repository_support.h"
#include "core/repositories/expense_repository.h"
#include "core/utils/clock.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>

namespace kestrova {

namespace {

// Binds the class name once, so that each method gives loggedCall only its own name. The result
// has the type the body returns, which lets one wrapper serve records, lists and numbers alike.
template <typename F>
auto logged(const char* operation, F&& body) -> decltype(body()) {
    return loggedCall("StatisticsRepository", operation, std::forward<F>(body));
}

// An SQL NULL and a column absent from the row both give none, while a text that is empty but not
// null stays a value.
std::optional<QString> optionalText(const Row& row, const char* key) {
    const QVariant v = row.value(QLatin1String(key));
    if (v.isNull() || !v.isValid()) return std::nullopt;
    return v.toString();
}

// Figures of the not-cancelled sales in [start, end] or [start, end) as stored texts.
PeriodFigures periodFigures(DatabaseAdapter& db, const QString& start, const QString& end, bool endIncluded) {
    // An aggregate without GROUP BY gives one row even when no sale matches, but SUM and AVG are
    // then NULL: COALESCE turns them into 0. Only the comparison sign and the fixed condition are
    // put into the text; the two bounds are bound as values.
    const Row r = db.rawQuery(
                        QStringLiteral("SELECT COUNT(*) AS sale_count, COALESCE(SUM(total_amount), 0) AS total_revenue,"
                                       " COALESCE(AVG(total_amount), 0) AS average_basket FROM sales"
                                       " WHERE date_time >= ? AND date_time %1 ? AND %2")
                            .arg(endIncluded ? QStringLiteral("<=") : QStringLiteral("<"), kNotCancelled),
                        {start, end})
                      .value(0);
    // The values are given by position, so their order must follow the fields of PeriodFigures.
    return {integerOf(r, "sale_count"), numberOf(r, "total_revenue"), numberOf(r, "average_basket")};
}

// Converts before taking the date: a time of 23:30 UTC belongs to the next day on a till set to
// UTC+1.
QDate localDay(const QDateTime& t) { return t.toLocalTime().date(); }

} // namespace

// Any time within the day gives the same answer, as only its local date is used. The end is
// excluded, so a sale at exactly midnight counts in the day that begins and not in both.
PeriodFigures StatisticsRepository::getDailyStats(const QDateTime& day) {
    return logged("getDailyStats", [&] {
        const QDate d = localDay(day);
        return periodFigures(adapter(), dayStartIso(d), nextDayStartIso(d), false);
    });
}

// Change in percent relative to the previous value: 120 after 80 gives (120 - 80) / 80 × 100 = 50.
// With a previous value of 0 the division has no meaning, so a positive current value counts as
// 100 and anything else as 0.
double StatisticsRepository::changePct(double current, double previous) {
    if (previous != 0) return (current - previous) / previous * 100.0;
    return current > 0 ? 100.0 : 0.0;
}

// Compares the period with the one of equal length just before it. The highest sale of the current
// period comes out of the same pass and is written only when the caller gives a pointer for it.
PeriodComparison StatisticsRepository::compareWithPreviousPeriod(const QDateTime& start, const QDateTime& end,
                                                                double* highestSale) {
    return logged("compareWithPreviousPeriod", [&] {
        // The previous period ends one millisecond before the start, so no sale at the boundary
        // counts twice. From 8 March 00:00:00.000 to 14 March 23:59:59.999, it runs from 1 March
        // 00:00:00.000 to 7 March 23:59:59.999 when no change of the clocks falls between.
        const QDateTime previousEnd = start.addMSecs(-1);
        const QDateTime previousStart = previousEnd.addMSecs(-start.msecsTo(end));
        const QString s = toIso(start), pe = toIso(previousEnd);
        // Both periods in one pass over the sales from the previous start to the end.
        const Row r = adapter().rawQuery(
                               QStringLiteral(
                                   "SELECT COALESCE(SUM(CASE WHEN date_time >= ? THEN 1 ELSE 0 END), 0) AS cur_n,"
                                   " COALESCE(SUM(CASE WHEN date_time >= ? THEN total_amount ELSE 0 END), 0) AS cur_revenue,"
                                   " COALESCE(MAX(CASE WHEN date_time >= ? THEN total_amount END), 0) AS cur_highest,"
                                   " COALESCE(SUM(CASE WHEN date_time <= ? THEN 1 ELSE 0 END), 0) AS prev_n,"
                                   " COALESCE(SUM(CASE WHEN date_time <= ? THEN total_amount ELSE 0 END), 0) AS prev_revenue"
                                   " FROM sales WHERE date_time >= ? AND date_time <= ? AND %1")
                                   .arg(kNotCancelled),
                               {s, s, s, pe, pe, toIso(previousStart), toIso(end)})
                          .value(0);
        // The average is derived from the sum and the count, and a period without sales gets 0
        // instead of a division by zero.
        const auto figures = [](qint64 n, double revenue) {
            return PeriodFigures{n, revenue, n > 0 ? revenue / double(n) : 0};
        };
        PeriodComparison c;
        c.current = figures(integerOf(r, "cur_n"), numberOf(r, "cur_revenue"));
        c.previous = figures(integerOf(r, "prev_n"), numberOf(r, "prev_revenue"));
        c.revenueChangePct = changePct(c.current.totalRevenue, c.previous.totalRevenue);
        c.countChangePct = changePct(double(c.current.saleCount), double(c.previous.saleCount));
        c.basketChangePct = changePct(c.current.averageBasket, c.previous.averageBasket);
        if (highestSale) *highestSale = numberOf(r, "cur_highest");
        return c;
    });
}

// The hour is read from characters 12 and 13 of the stored time, so "2024-03-05T14:30:00" counts
// under 14. An hour without sales has no entry: a caller that draws 24 bars must fill the gaps
// itself. The ascending order is what lets peakHourOf settle ties.
QList<HourFigures> StatisticsRepository::getHourlyStats(const QDateTime& day) {
    return logged("getHourlyStats", [&] {
        const QDate d = localDay(day);
        const Rows rows = adapter().rawQuery(
            QStringLiteral("SELECT SUBSTR(date_time, 12, 2) AS hh, COUNT(*) AS nb,"
                           " COALESCE(SUM(total_amount), 0) AS ca FROM sales"
                           " WHERE date_time >= ? AND date_time < ? AND %1"
                           " GROUP BY SUBSTR(date_time, 12, 2) ORDER BY hh")
                .arg(kNotCancelled),
            {dayStartIso(d), nextDayStartIso(d)});
        QList<HourFigures> hours;
        hours.reserve(rows.size());
        for (const Row& r : rows)
            hours.append({r.value(QStringLiteral("hh")).toString().toInt(), integerOf(r, "nb"), numberOf(r, "ca")});
        return hours;
    });
}

int StatisticsRepository::getPeakHour(const QDateTime& day) { return peakHourOf(getHourlyStats(day)); }

// An empty list gives 0, the same answer as a peak at midnight; a caller that must tell them apart
// checks the list first.
int StatisticsRepository::peakHourOf(const QList<HourFigures>& hours) {
    int best = 0;
    // Starts below zero so that an hour whose revenue is exactly 0 can still be chosen: a single
    // entry for 9 h with revenue 0 gives 9.
    double bestRevenue = -1;
    for (const HourFigures& h : hours) {  // in increasing hour order: a tie keeps the earlier hour
        if (h.revenue > bestRevenue) {
            bestRevenue = h.revenue;
            best = h.hour;
        }
    }
    return best;
}

// Both queries share the same day bounds and leave out cancelled sales. A sale whose mode is not
// cash, card or check counts in the total revenue but in none of the three mode sums, so these
// need not add up to it.
ZReportSummary StatisticsRepository::getZReportSummary(const QDateTime& day) {
    return logged("getZReportSummary", [&] {
        DatabaseAdapter& db = adapter();
        const QDate d = localDay(day);
        const QVariantList bounds{dayStartIso(d), nextDayStartIso(d)};
        const Row totals = db.rawQuery(
            QStringLiteral("SELECT COUNT(*) AS sale_count, COALESCE(SUM(total_amount), 0) AS total_revenue,"
                           " COALESCE(AVG(total_amount), 0) AS average_basket,"
                           " COALESCE(SUM(CASE WHEN payment_mode = 'cash' THEN total_amount ELSE 0 END), 0) AS cash_total,"
                           " COALESCE(SUM(CASE WHEN payment_mode = 'card' THEN total_amount ELSE 0 END), 0) AS card_total,"
                           " COALESCE(SUM(CASE WHEN payment_mode = 'check' THEN total_amount ELSE 0 END), 0) AS check_total,"
                           " COALESCE(SUM(discount_amount), 0) AS total_discount"
                           " FROM sales WHERE date_time >= ? AND date_time < ? AND %1")
                .arg(kNotCancelled),
            bounds).value(0);
        // Asked separately because joining the lines to the totals query would repeat each sale's
        // amount once per line. It counts lines and not quantities: one free line of 3 pieces adds
        // 1.
        const Row free = db.rawQuery(
            QStringLiteral("SELECT COUNT(*) AS free_items_count FROM sale_items si JOIN sales s ON s.id = si.sale_id"
                           " WHERE s.date_time >= ? AND s.date_time < ? AND %1 AND si.is_free_item = 1")
                .arg(kNotCancelledS),
            bounds).value(0);
        ZReportSummary z;
        z.saleCount = integerOf(totals, "sale_count");
        z.totalRevenue = numberOf(totals, "total_revenue");
        z.averageBasket = numberOf(totals, "average_basket");
        z.cash = numberOf(totals, "cash_total");
        z.card = numberOf(totals, "card_total");
        z.check = numberOf(totals, "check_total");
        z.totalDiscount = numberOf(totals, "total_discount");
        z.freeItemsCount = integerOf(free, "free_items_count");
        return z;
    });
}

// Free lines are left out, and a line whose free flag is NULL counts as sold. Revenue is quantity
// × unit price of the lines, before any discount. Without the CASE in the outer grouping, all
// lines whose product is gone would fall into one group, their product id being NULL. The limit
// applies before the titles are looked up, and the order is repeated outside because a join does
// not promise to keep it. Equal quantities are ranked by revenue, then by the newest line.
QList<TopProduct> StatisticsRepository::getTopProducts(int limit, const QDateTime& start, const QDateTime& end) {
    return logged("getTopProducts", [&] {
        // Lines of a product still in the catalogue group by product, the others by their own title.
        // The lines are first summed per (product id, title), which sorts on a cheap key; the
        // catalogue then merges those partial sums. The newest line of a group gives its title
        // and barcode (else the product's).
        const Rows rows = adapter().rawQuery(
            QStringLiteral(
                "SELECT h.pid AS id, COALESCE(l.title, p2.title) AS title, COALESCE(l.barcode, p2.barcode) AS barcode,"
                " h.total_qty AS total_qty, h.total_revenue AS total_revenue FROM ("
                "SELECT p.id AS pid, MAX(g.last_line) AS last_line, SUM(g.qty) AS total_qty, SUM(g.revenue) AS total_revenue"
                " FROM (SELECT si.product_id AS product_id, si.title AS title, MAX(si.id) AS last_line,"
                " SUM(si.quantity) AS qty, SUM(si.quantity * si.unit_price) AS revenue"
                " FROM sale_items si JOIN sales s ON s.id = si.sale_id"
                " WHERE s.date_time >= ? AND s.date_time <= ? AND %1 AND COALESCE(si.is_free_item, 0) = 0"
                " GROUP BY si.product_id, si.title) g"
                " LEFT JOIN products p ON p.id = g.product_id"
                " GROUP BY p.id, CASE WHEN p.id IS NULL THEN g.title END"
                " ORDER BY total_qty DESC, total_revenue DESC, last_line DESC LIMIT ?) h"
                " JOIN sale_items l ON l.id = h.last_line LEFT JOIN products p2 ON p2.id = h.pid"
                " ORDER BY h.total_qty DESC, h.total_revenue DESC, h.last_line DESC")
                .arg(kNotCancelledS),
            {toIso(start), toIso(end), limit});
        QList<TopProduct> result;
        result.reserve(rows.size());
        for (const Row& r : rows) {
            // NULL here means the product is no longer in the catalogue; the entry then has no id
            // and stands for a title alone.
            const QVariant id = r.value(QStringLiteral("id"));
            result.append({id.isNull() ? std::nullopt : std::optional<qint64>(id.toLongLong()), optionalText(r, "title"),
                           optionalText(r, "barcode"), numberOf(r, "total_qty"), numberOf(r, "total_revenue")});
        }
        return result;
    });
}

// The newest sale comes first, but the lines within one sale keep their id order. Both ends of the
// period are included.
QList<FreeItemSold> StatisticsRepository::getFreeItemsSold(const QDateTime& start, const QDateTime& end) {
    return logged("getFreeItemsSold", [&] {
        const Rows rows = adapter().rawQuery(
            QStringLiteral("SELECT si.id AS id, si.sale_id AS sale_id, s.date_time AS date_time, si.title AS title,"
                           " si.barcode AS barcode, si.quantity AS quantity, si.unit_price AS unit_price"
                           " FROM sale_items si JOIN sales s ON s.id = si.sale_id"
                           " WHERE s.date_time >= ? AND s.date_time <= ? AND %1 AND si.is_free_item = 1"
                           " ORDER BY s.date_time DESC, s.id DESC, si.id ASC")
                .arg(kNotCancelledS),
            {toIso(start), toIso(end)});
        QList<FreeItemSold> result;
        result.reserve(rows.size());
        for (const Row& r : rows) {
            result.append({integerOf(r, "id"), integerOf(r, "sale_id"), r.value(QStringLiteral("date_time")).toString(),
                           optionalText(r, "title"), optionalText(r, "barcode"), numberOf(r, "quantity"),
                           numberOf(r, "unit_price")});
        }
        return result;
    });
}

// This and the next two methods each run the full grouped query and keep one part of it. A caller
// that needs several parts should call getReportSalesFigures once, which also takes them all from
// the same reading.
FilteredTotals StatisticsRepository::getFilteredTotals(const SaleFilter& filter) {
    return getReportSalesFigures(filter).totals;
}

QList<DayRevenue> StatisticsRepository::getDailyRevenue(const SaleFilter& filter) {
    return getReportSalesFigures(filter).days;
}

QList<PaymentRevenue> StatisticsRepository::getPaymentBreakdown(const SaleFilter& filter) {
    return getReportSalesFigures(filter).modes;
}

// Folds the groups into totals, days and modes in one loop. The query adds no condition of its own
// about cancelled sales: what counts is decided by the filter's condition alone.
ReportSalesFigures StatisticsRepository::getReportSalesFigures(const SaleFilter& filter) {
    return logged("getReportSalesFigures", [&] {
        // One group per day and mode: the totals, the days and the modes are all sums of these.
        const SaleFilter::Condition c = filter.condition();
        const Rows rows = adapter().rawQuery(
            QStringLiteral("SELECT SUBSTR(date_time, 1, 10) AS day, payment_mode, COUNT(*) AS n,"
                           " COALESCE(SUM(total_amount), 0) AS revenue, COALESCE(SUM(tax_amount), 0) AS tax,"
                           " MAX(date_time) AS last_time, MAX(id) AS last_id FROM sales") +
                c.whereClause() + QStringLiteral(" GROUP BY SUBSTR(date_time, 1, 10), payment_mode ORDER BY day"),
            c.args);
        // Keeps the latest time and id next to each mode's revenue, for the sorting only; they do
        // not reach the result.
        struct Mode {
            PaymentRevenue figures;
            QString lastTime;
            qint64 lastId = 0;
        };
        ReportSalesFigures out;
        QList<Mode> modes;
        for (const Row& r : rows) {
            const QString day = r.value(QStringLiteral("day")).toString();
            const qint64 n = integerOf(r, "n");
            const double revenue = numberOf(r, "revenue");
            out.totals.saleCount += n;
            out.totals.totalRevenue += revenue;
            out.totals.totalTax += numberOf(r, "tax");
            // Comparing with the last day alone is enough because the rows come ordered by day, so
            // the modes of one day follow each other. Without that order a day would appear
            // several times.
            if (out.days.isEmpty() || out.days.last().day != day) out.days.append({day, 0, 0});
            out.days.last().revenue += revenue;
            out.days.last().saleCount += n;
            const QString mode = r.value(QStringLiteral("payment_mode")).toString();
            const QString lastTime = r.value(QStringLiteral("last_time")).toString();
            const qint64 lastId = integerOf(r, "last_id");
            // A mode comes back on each day it was used, so its entry is searched for and added
            // to. New entries start at revenue 0, as the row's revenue is added just below for old
            // and new alike.
            auto it = std::find_if(modes.begin(), modes.end(), [&](const Mode& m) { return m.figures.paymentMode == mode; });
            if (it == modes.end()) it = modes.insert(modes.end(), Mode{{mode, 0}, lastTime, lastId});
            it->figures.revenue += revenue;
            it->lastTime = std::max(it->lastTime, lastTime);
            it->lastId = std::max(it->lastId, lastId);
        }
        // Taken from the overall sums, since averaging the groups' averages would ignore their
        // sizes: one sale of 10 and three sales making 90 give 100 / 4 = 25, not (10 + 30) / 2 =
        // 20.
        out.totals.averageBasket = out.totals.saleCount > 0 ? out.totals.totalRevenue / double(out.totals.saleCount) : 0;
        // The mode used most recently comes first; equal times are settled by the higher sale id.
        std::sort(modes.begin(), modes.end(), [](const Mode& a, const Mode& b) {
            return a.lastTime != b.lastTime ? a.lastTime > b.lastTime : a.lastId > b.lastId;
        });
        for (const Mode& m : modes) out.modes.append(m.figures);
        return out;
    });
}

// With `alongside`, the product ranking runs on a worker thread while this thread runs the other
// queries; without it, everything runs here in turn. The hours and the peak hour concern only the
// day of `end`, not the whole period. The filter is a copy, so setting its period does not touch
// the caller's.
ReportFigures StatisticsRepository::getReportFigures(const QDateTime& start, const QDateTime& end, SaleFilter reportSales,
                                                     const DatabaseService::WorkerStore& alongside) {
    // Carries either the products or the exception out of the worker, so that the failure can be
    // thrown again on the calling thread with its own type.
    struct Top {
        QList<TopProduct> products;
        std::exception_ptr failure;
    };
    QFuture<Top> top;
    if (alongside) {
        // The captures are copies because a query failing on the calling thread leaves this method
        // without waiting for the worker, which must then not refer to this frame.
        top = QtConcurrent::run([alongside, start, end] {
            Top t;
            try {
                // The adapter is obtained on the worker thread itself and held by the shared
                // pointer until the ranking has been read.
                const std::shared_ptr<DatabaseAdapter> db = alongside();
                t.products = StatisticsRepository(*db).getTopProducts(10, start, end);
            } catch (...) {
                t.failure = std::current_exception();
            }
            return t;
        });
    }
    ReportFigures f;
    if (!alongside) f.topProducts = getTopProducts(10, start, end);
    f.comparison = compareWithPreviousPeriod(start, end, &f.highestSale);
    f.hours = getHourlyStats(end);
    // Derived from the hours just read, which spares the second query getPeakHour would make.
    f.peakHour = peakHourOf(f.hours);
    f.freeItems = getFreeItemsSold(start, end);
    reportSales.from = start;
    reportSales.to = end;
    f.reportSales = getReportSalesFigures(reportSales);
    if (alongside) {
        // Waits for the worker to finish before looking at its outcome.
        const Top t = top.result();
        if (t.failure) std::rethrow_exception(t.failure);
        f.topProducts = t.products;
    }
    return f;
}

// Cuts the period into runs of seven days counted from its first day, whatever the weekday,
// labelled S1, S2 and so on. From 1 to 10 March, S1 covers 1 to 7 and S2 covers 8 to 10. Days are
// compared as text, so the revenue days, the expense keys and dayText must share one form whose
// text order is the date order. A week without sales or expenses is still listed with zeros.
QList<WeekFigures> StatisticsRepository::weeksOf(const QDateTime& start, const QDateTime& end,
                                                 const QList<DayRevenue>& revenue,
                                                 const QMap<QString, double>& expensesByDay) {
    QList<WeekFigures> weeks;
    const QDate last = end.date();
    // Calendar days, not 7 × 24 hours: a week across a change of the clocks still starts at 00:00.
    QDate day = start.date();
    // Compares the midnight that opens the week with `end`, so a week is added as soon as its
    // first day has begun. An end earlier than the first day's midnight gives an empty list.
    for (int n = 1; QDateTime(day, QTime(0, 0)) <= end; ++n, day = day.addDays(7)) {
        const QString first = dayText(day);
        // The last week stops at the end date, even when fewer than seven days remain.
        const QString lastOfWeek = dayText(std::min(day.addDays(6), last));
        WeekFigures w{QStringLiteral("S%1").arg(n), 0, 0};
        for (const DayRevenue& d : revenue)
            if (d.day >= first && d.day <= lastOfWeek) w.revenue += d.revenue;
        // The map is sorted by day, so the walk starts at the first key within the week and stops
        // at the first one past it.
        for (auto it = expensesByDay.lowerBound(first); it != expensesByDay.end() && it.key() <= lastOfWeek; ++it)
            w.expenses += it.value();
        weeks.append(w);
    }
    return weeks;
}

// The total revenue, the modes and the weeks come from one reading of the sales, and the total
// expenses and the weekly ones from one map, so the parts of the balance agree with each other.
// The period given replaces the one in the filter copy.
BalanceFigures StatisticsRepository::getBalanceFigures(const QDateTime& start, const QDateTime& end, SaleFilter reportSales) {
    return logged("getBalanceFigures", [&] {
        reportSales.from = start;
        reportSales.to = end;
        const ReportSalesFigures sales = getReportSalesFigures(reportSales);
        const QMap<QString, double> spent = ExpenseRepository(adapter()).getDailyTotals(start, end);
        BalanceFigures b;
        b.revenue = sales.totals.totalRevenue;
        for (double v : spent) b.expenses += v;
        b.modes = sales.modes;
        b.weeks = weeksOf(start, end, sales.days, spent);
        return b;
    });
}

} // namespace kestrova
