// The figures of sales: days, periods, hours, the day report, best sellers and report totals,
// with the same results on every engine.
#include "core/repositories/sale_repository.h"
#include "core/repositories/statistics_repository.h"
#include "sale_repository_fixtures.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>
#include <ctime>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Checks the sales figures by storing a few sales in a fresh test database and comparing what the
// statistics queries return with literal values. The usual path is to open the database, write the
// sales through the sale repository, mark some as cancelled directly in the table, then query. The
// database is opened before the repositories, which are built without being handed one. The time
// zone is switched once for the whole class and the clock is pinned before each test; both are
// undone afterwards. Tests with an engine column repeat the same data and expectations for each
// engine.
QDateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms));
}

// An empty value removes the variable, which matches what qgetenv gives for an unset one. The C
// library caches the zone, so tzset has to follow each change for local time conversions to notice
// it.
void setZone(const QByteArray& tz) {
    if (tz.isEmpty()) qunsetenv("TZ"); else qputenv("TZ", tz);
    tzset();
}

// Keeps the order of the input, so a comparison with a literal list checks the sorting of the
// hours and the absence of extra ones as well as their values.
QList<int> hoursOf(const QList<HourFigures>& hours) {
    QList<int> out;
    for (const HourFigures& h : hours) out << h.hour;
    return out;
}

// Cancels a sale the way a full return leaves it.
void cancel(DatabaseAdapter& db, qint64 saleId) {
    // Only the sale row is changed: its total and its lines stay in place, so a query leaves the
    // sale out by looking at the flag, not by finding nothing.
    db.update("sales", {{"is_cancelled", qint64(1)}, {"cancelled_at", nowIso()}}, "id = ?", {saleId});
}

} // namespace

class StatisticsRepositoryTest : public QObject {
    Q_OBJECT
    QByteArray savedTz_;

private slots:
    void initTestCase() {
        // The old value must be read before setZone overwrites it, as cleanupTestCase has no other
        // source for it.
        savedTz_ = qgetenv("TZ");
        setZone("Europe/Paris");  // a zone with 23- and 25-hour days
    }
    void cleanupTestCase() { setZone(savedTz_); }
    // Qt Test runs this before each data row and cleanup after it, even when a check fails, so the
    // pinned noon does not leak into another test.
    void init() { Clock::setFixed(at(2024, 6, 12, 12)); }
    void cleanup() { Clock::reset(); }

    // The last millisecond of a day belongs to it, the first of the next day does not.
    void dayBoundaries_data() { addEngineRows(); }
    void dayBoundaries() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        // One product serves both sales, in quantities 1 and 2, so the best seller total at the
        // end shows which of the two sales were counted.
        const qint64 p = addProduct(db, "B", 100);
        SaleRepository repo;
        StatisticsRepository stats;
        repo.createSaleWithItems(makeSale("2024-06-10T23:59:59.999", 100, "cash"), {makeLine(p, 1, 100)});
        repo.createSaleWithItems(makeSale("2024-06-11T00:00:00.000", 40, "card"), {makeLine(p, 2, 20)});

        // Mid-afternoon on purpose: the daily queries take the calendar day of their argument and
        // ignore its time, so a sale at 23:59:59.999 still counts.
        const QDateTime tenth = at(2024, 6, 10, 15);
        QCOMPARE(stats.getDailyStats(tenth).saleCount, qint64(1));
        QCOMPARE(stats.getDailyStats(tenth).totalRevenue, 100.0);
        QCOMPARE(stats.getDailyStats(at(2024, 6, 11, 8)).totalRevenue, 40.0);
        QCOMPARE(stats.getZReportSummary(tenth).cash, 100.0);
        QCOMPARE(stats.getZReportSummary(tenth).card, 0.0);
        QCOMPARE(hoursOf(stats.getHourlyStats(tenth)), QList<int>{23});
        QCOMPARE(hoursOf(stats.getHourlyStats(at(2024, 6, 11))), QList<int>{0});
        // A period includes both of its ends.
        const QList<TopProduct> top = stats.getTopProducts(10, at(2024, 6, 10), at(2024, 6, 11));
        // The end of the period is 11 June at 00:00:00.000, exactly the moment of the second sale.
        // With both ends included the quantity is 1 + 2 = 3; an exclusive end would give 1.
        QCOMPARE(top.value(0).totalQty, 3.0);
    }

    // Days of 23 and 25 hours are whole calendar days.
    void daylightSavingDays_data() {
        QTest::addColumn<QString>("saleTime");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<qint64>("count");
        // Midnight plus 24 hours is only 23:00 local time on this day, so a day end computed that
        // way would lose the 23:30 sale.
        QTest::newRow("25-hour day, 23:30") << "2024-10-27T23:30:00.000" << QDate(2024, 10, 27) << qint64(1);
        // The opposite case: midnight plus 24 hours falls at 01:00 on 1 April, which would wrongly
        // pull the 00:30 sale into 31 March.
        QTest::newRow("23-hour day, next 00:30") << "2024-04-01T00:30:00.000" << QDate(2024, 3, 31) << qint64(0);
        QTest::newRow("23-hour day, 23:59") << "2024-03-31T23:59:00.000" << QDate(2024, 3, 31) << qint64(1);
    }
    void daylightSavingDays() {
        QFETCH(QString, saleTime);
        QFETCH(QDate, day);
        QFETCH(qint64, count);
        TestDatabase tdb;
        SaleRepository repo;
        StatisticsRepository stats;
        // No lines are needed, because the count comes from the sale itself.
        repo.createSaleWithItems(makeSale(saleTime, 10), {});
        // Noon exists exactly once on both changeover days, as the clocks move during the night,
        // so the argument is never an ambiguous or skipped time.
        const QDateTime noon(day, QTime(12, 0));
        QCOMPARE(stats.getDailyStats(noon).saleCount, count);
        QCOMPARE(stats.getZReportSummary(noon).saleCount, count);
    }

    void emptyDay() {
        TestDatabase tdb;
        StatisticsRepository stats;
        const PeriodFigures daily = stats.getDailyStats(at(2024, 6, 1));
        QCOMPARE(daily.saleCount, qint64(0));
        // With no sales the average is defined as 0 and not the result of dividing by zero.
        QCOMPARE(daily.averageBasket, 0.0);
        QVERIFY(stats.getHourlyStats(at(2024, 6, 1)).isEmpty());
        // 0 is also the midnight hour, so the peak hour alone does not tell an empty day from one
        // that peaks at midnight; the empty hourly list does.
        QCOMPARE(stats.getPeakHour(at(2024, 6, 1)), 0);
        const ZReportSummary z = stats.getZReportSummary(at(2024, 6, 1));
        for (double v : {z.totalRevenue, z.averageBasket, z.cash, z.card, z.check, z.totalDiscount}) QCOMPARE(v, 0.0);
        QCOMPARE(z.freeItemsCount, qint64(0));
    }

    // One data set, every figure; the expected values are literal, so both engines must agree.
    void figuresOfADay_data() { addEngineRows(); }
    void figuresOfADay() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        const qint64 soap = addProduct(db, "SOAP", 100, "Savon");
        const qint64 milk = addProduct(db, "MILK", 100, "Lait");
        SaleRepository repo;
        StatisticsRepository stats;
        // The total of 80 matches the paid lines, 1 × 60 + 4 × 5. The discount of 5 is reported
        // separately and is not taken off the revenue again.
        Sale morning = makeSale("2024-06-12T09:15:00.000", 80, "cash");
        morning.discountAmount = 5;
        repo.createSaleWithItems(morning, {makeLine(soap, 1, 60, "carton", 24), makeLine(soap, 4, 5),
                                           makeFreeLine("Sac", 2, 1)});
        repo.createSaleWithItems(makeSale("2024-06-12T15:40:00.000", 50, "card"), {makeLine(milk, 2, 25)});
        repo.createSaleWithItems(makeSale("2024-06-12T15:50:00.000", 30, "check"),
                                 {makeLine(milk, 1, 25), makeLine(std::nullopt, 1, 5)});
        // A line with a title but no product, to show that such lines are grouped by their title.
        SaleItem typed = makeLine(std::nullopt, 3, 2);
        typed.title = QStringLiteral("Pain");
        repo.createSaleWithItems(makeSale("2024-06-12T18:00:00.000", 6, "cash"), {typed});
        // Large amounts make a leak obvious: if this sale counted, hour 10 would appear, soap
        // would reach 55 and a second free item would be listed.
        const qint64 gone = repo.createSaleWithItems(makeSale("2024-06-12T10:00:00.000", 5000, "cash"),
                                                     {makeLine(soap, 50, 100), makeFreeLine("Sac", 1, 1)});
        cancel(db, gone);

        const QDateTime day = at(2024, 6, 12, 20);
        const ZReportSummary z = stats.getZReportSummary(day);
        QCOMPARE(z.saleCount, qint64(4));
        // 80 + 50 + 30 + 6 = 166, and 166 / 4 sales gives the basket of 41.5. Cash adds the first
        // and last sales, 80 + 6 = 86.
        QCOMPARE(z.totalRevenue, 166.0);
        QCOMPARE(z.averageBasket, 41.5);
        QCOMPARE(z.cash, 86.0);
        QCOMPARE(z.card, 50.0);
        QCOMPARE(z.check, 30.0);
        QCOMPARE(z.totalDiscount, 5.0);
        // Counts free lines, not pieces: the one remaining line has quantity 2 and still counts as
        // 1.
        QCOMPARE(z.freeItemsCount, qint64(1));

        const QList<HourFigures> hours = stats.getHourlyStats(day);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments. Hours without sales are left out of the list, not returned as zeros.
        QCOMPARE(hoursOf(hours), (QList<int>{9, 15, 18}));
        QCOMPARE(hours[1].saleCount, qint64(2));
        // The sales of 15:40 and 15:50 share one hour, 50 + 30 = 80, which sets up the tie with
        // hour 9 checked next.
        QCOMPARE(hours[1].revenue, 80.0);
        QCOMPARE(stats.getPeakHour(day), 9);  // 80 at 09 and 80 at 15: the earlier hour

        const QList<TopProduct> top = stats.getTopProducts(10, at(2024, 6, 12), at(2024, 6, 12, 23, 59));
        // Savon, Lait, Pain and the untitled group. The free bags are absent although two were
        // given. The order fits both the quantities 5, 3, 3, 1 and the revenues 80, 75, 6, 5.
        QCOMPARE(top.size(), 4);
        // 1 carton and 4 pieces add up as stored: 5
        QCOMPARE(top[0].productId, std::optional<qint64>(soap));
        QCOMPARE(top[0].title, std::optional<QString>("Savon"));
        QCOMPARE(top[0].barcode, std::optional<QString>("SOAP"));
        QCOMPARE(top[0].totalQty, 5.0);
        QCOMPARE(top[0].totalRevenue, 80.0);
        QCOMPARE(top[1].title, std::optional<QString>("Lait"));
        QCOMPARE(top[1].totalQty, 3.0);
        QCOMPARE(top[2].title, std::optional<QString>("Pain"));
        QVERIFY(!top[2].productId);
        QVERIFY(!top[3].title);  // lines without product nor title form one group
        // The limit applies to the groups after adding up, so two of the four remain.
        QCOMPARE(stats.getTopProducts(2, at(2024, 6, 12), at(2024, 6, 13)).size(), 2);

        const QList<FreeItemSold> free = stats.getFreeItemsSold(at(2024, 6, 1), at(2024, 6, 30));
        // The bag of the cancelled sale is left out, otherwise there would be two entries.
        QCOMPARE(free.size(), 1);
        QCOMPARE(free[0].title, std::optional<QString>("Sac"));
        QCOMPARE(free[0].saleDateTime, QString("2024-06-12T09:15:00.000"));
        QCOMPARE(free[0].quantity, 2.0);
    }

    void changePct_data() {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("pct");
        // A previous value of 0 cannot be a divisor, so growth from nothing is fixed at 100, and 0
        // against 0 at no change.
        QTest::newRow("from nothing") << 500.0 << 0.0 << 100.0;
        QTest::newRow("nothing twice") << 0.0 << 0.0 << 0.0;
        // The change is relative to the previous value: (300 - 400) / 400 = -25 %.
        QTest::newRow("down a quarter") << 300.0 << 400.0 << -25.0;
        QTest::newRow("up half") << 150.0 << 100.0 << 50.0;
        QTest::newRow("to nothing") << 0.0 << 80.0 << -100.0;
    }
    void changePct() {
        QFETCH(double, current);
        QFETCH(double, previous);
        QFETCH(double, pct);
        QCOMPARE(StatisticsRepository::changePct(current, previous), pct);
    }

    void peakHour_data() {
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QList<double>>("totals");
        QTest::addColumn<int>("peak");
        // The later hour is stored first, so the tie is settled by the hour itself and not by the
        // order of insertion.
        QTest::newRow("tie keeps the first") << QStringList{"15:00", "09:00"} << QList<double>{80, 80} << 9;
        // Hour 8 has two sales but only 50 + 50 = 100, below the single sale of 120 at 17.
        QTest::newRow("highest revenue, not count") << QStringList{"08:00", "08:30", "17:00"} << QList<double>{50, 50, 120} << 17;
        // An hour whose revenue is 0 can still be the peak. A search that starts at 0 and accepts
        // only larger revenue would miss it and answer 0 instead of 11.
        QTest::newRow("only zero totals") << QStringList{"11:00"} << QList<double>{0} << 11;
    }
    void peakHour() {
        QFETCH(QStringList, times);
        QFETCH(QList<double>, totals);
        QFETCH(int, peak);
        TestDatabase tdb;
        SaleRepository repo;
        StatisticsRepository stats;
        // The two lists run in parallel: the total at an index belongs to the time at the same
        // index.
        for (int i = 0; i < times.size(); ++i)
            repo.createSaleWithItems(makeSale("2024-06-12T" + times[i], totals[i]), {});
        QCOMPARE(StatisticsRepository().getPeakHour(at(2024, 6, 12)), peak);
    }

    // Seven days against the seven before them; the previous period ends 1 ms before the start.
    void comparesWithPreviousPeriod_data() { addEngineRows(); }
    void comparesWithPreviousPeriod() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        SaleRepository repo;
        StatisticsRepository stats;
        const QDateTime start = at(2024, 6, 8);
        // Seven whole days, so the previous period runs from 1 June 00:00:00.000 to 7 June
        // 23:59:59.999. The sales below sit on the edges of both periods, where an error of one
        // millisecond would change the counts.
        const QDateTime end = at(2024, 6, 14, 23, 59, 59, 999);
        repo.createSaleWithItems(makeSale("2024-06-07T23:59:59.999", 400), {});  // last ms of previous
        repo.createSaleWithItems(makeSale("2024-06-01T00:00:00.000", 100), {});  // first ms of previous
        repo.createSaleWithItems(makeSale("2024-05-31T23:59:59.999", 999), {});  // before both
        repo.createSaleWithItems(makeSale("2024-06-08T00:00:00.000", 300), {});  // first ms of current
        repo.createSaleWithItems(makeSale("2024-06-14T23:59:59.999", 450), {});  // last ms of current
        cancel(db, repo.createSaleWithItems(makeSale("2024-06-10T10:00:00.000", 7000), {}));

        const PeriodComparison c = stats.compareWithPreviousPeriod(start, end);
        QCOMPARE(c.current.saleCount, qint64(2));
        QCOMPARE(c.current.totalRevenue, 750.0);
        QCOMPARE(c.previous.saleCount, qint64(2));
        QCOMPARE(c.previous.totalRevenue, 500.0);
        // Revenue goes from 400 + 100 = 500 to 300 + 450 = 750, up 50 %. With two sales on each
        // side the count does not move, and the basket follows the revenue, from 250 to 375.
        QCOMPARE(c.revenueChangePct, 50.0);
        QCOMPARE(c.countChangePct, 0.0);
        QCOMPARE(c.basketChangePct, 50.0);
    }

    // Report figures follow the filters and are summed by the database, not over a capped list.
    void reportFigures_data() { addEngineRows(); }
    void reportFigures() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        SaleRepository repo;
        StatisticsRepository stats;
        Sale discounted = makeSale("2024-03-02T10:00:00.000", 100, "card");
        discounted.discountAmount = 10;
        discounted.taxAmount = 16;
        repo.createSaleWithItems(discounted, {});
        repo.createSaleWithItems(makeSale("2024-03-02T18:00:00.000", 50, "cash"), {});
        // Stored after the sales of 2 March though dated before them, so the daily list must be
        // sorted by day to put it first.
        repo.createSaleWithItems(makeSale("2024-03-01T09:00:00.000", 30, "cash"), {});
        cancel(db, repo.createSaleWithItems(makeSale("2024-03-01T11:00:00.000", 5000, "card"), {}));

        SaleFilter f;
        f.from = at(2024, 3, 1);
        f.to = at(2024, 3, 31, 23, 59);
        // Cancelled sales are left out only on request here, unlike in the day report; without
        // this the 5000 sale would be added.
        f.excludeCancelled = true;
        const FilteredTotals totals = stats.getFilteredTotals(f);
        QCOMPARE(totals.saleCount, qint64(3));
        // 100 + 50 + 30 = 180, and 180 / 3 = 60 for the basket.
        QCOMPARE(totals.totalRevenue, 180.0);
        QCOMPARE(totals.averageBasket, 60.0);
        QCOMPARE(totals.totalTax, 16.0);

        const QList<DayRevenue> days = stats.getDailyRevenue(f);
        // The filter spans all of March, but only days that have a matching sale get an entry.
        QCOMPARE(days.size(), 2);
        QCOMPARE(days[0].day, QString("2024-03-01"));
        QCOMPARE(days[0].saleCount, qint64(1));
        QCOMPARE(days[1].revenue, 150.0);
        QCOMPARE(days[1].saleCount, qint64(2));

        const QList<PaymentRevenue> modes = stats.getPaymentBreakdown(f);  // the mode of the newest sale first
        QCOMPARE(modes.size(), 2);
        // The newest sale, at 18:00 on 2 March, was paid in cash, so cash comes first with 50 + 30
        // = 80 although card earned more.
        QCOMPARE(modes[0].paymentMode, QString("cash"));
        QCOMPARE(modes[0].revenue, 80.0);
        QCOMPARE(modes[1].revenue, 100.0);

        f.discountOnly = true;
        QCOMPARE(stats.getFilteredTotals(f).totalRevenue, 100.0);
        // Must be switched off again, as the conditions add up: the only discounted sale was paid
        // by card and would leave nothing for the cash filter.
        f.discountOnly = false;
        f.paymentMode = "cash";
        f.minAmount = 40;
        // Of the cash sales of 50 and 30, only the first reaches the minimum of 40.
        QCOMPARE(stats.getFilteredTotals(f).saleCount, qint64(1));
        // A default filter has no limits and keeps cancelled sales, hence 3 + 1 = 4.
        QCOMPARE(stats.getFilteredTotals(SaleFilter{}).saleCount, qint64(4));
        SaleFilter none;
        // Only the start is set, later than every stored sale, which gives an empty selection: an
        // average of 0 and no days.
        none.from = at(2025, 1, 1);
        QCOMPARE(stats.getFilteredTotals(none).averageBasket, 0.0);
        QVERIFY(stats.getDailyRevenue(none).isEmpty());
    }
};

KESTROVA_TEST(StatisticsRepositoryTest)
#include "statistics_repository_test.moc"
