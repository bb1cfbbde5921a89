// The balance pane: the weeks of a period and what falls into each, the figure cards with the net
// result's colour, the payment split, and a report filter narrowing the revenue but not expenses.
#include "core/utils/clock.h"
#include "core/repositories/statistics_repository.h"
#include "core/utils/formatters.h"
#include "features/manager/back_office_fixture.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/balance_pane.h"
#include "features/manager/widgets/simple_bar_chart.h"
#include "shared/theme/palette.h"
#include "test_database.h"
#include "test_registry.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace kestrova;
using kestrova::test::addStoredSale;
using kestrova::test::TestDatabase;

namespace {

// Expected texts go through the shared formatter, so the tests compare amounts and labels without
// fixing the separators or decimals themselves.
QString da(double amount) { return formatters::formatCurrency(amount, "DA"); }

// Writes the row straight through the adapter. The date column holds the day alone, while
// created_at adds 08:00 to it; the mode is card unless the caller gives another.
void addExpense(const QString& day, double amount, const QString& mode = QStringLiteral("card")) {
    DatabaseService::instance().adapter().insert(
        "expenses", {{"date", day}, {"category", "loyer"}, {"label", "Dépense"}, {"amount", amount},
                     {"payment_mode", mode}, {"created_at", day + "T08:00:00.000"}});
}

// A moment in March 2026, the month all the data here falls in; with the day alone it is midnight,
// the start of that day.
QDateTime at(int day, int h = 0, int m = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(h, m, s, ms));
}

// Pads the day to two digits, so iso(1, "09:00:00.000") gives 2026-03-01T09:00:00.000.
QString iso(int day, const char* time) { return QStringLiteral("2026-03-%1T%2").arg(day, 2, 10, QChar('0')).arg(time); }

// The first load starts after the first frame and is read on a worker.
void waitLoaded(BalancePane& pane) {
    // The event loop must turn once before the wait: until the load has begun, isLoading() may
    // still be false and the wait would end at once with nothing read.
    QTest::qWait(0);
    QTRY_VERIFY(!pane.isLoading());
}

} // namespace

// The pane tests share one order: the database, then the fixed clock and the stored rows, then the
// manager and the pane, which is shown and waited for before its figures are read. The clock has
// to be fixed before the pane is built, since the period it opens on ends at the current time. The
// weeks test skips the pane and asks the repository directly.
class BalancePaneTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, failed ones included, so a
    // fixed clock never carries over to the next.
    void cleanup() { Clock::reset(); }

    void weeks_data() {
        QTest::addColumn<int>("lastDay");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<double>>("revenue");
        QTest::addColumn<QList<double>>("expenses");
        // S1 is 1000 + 500 = 1500, S2 is 2300 and S3 holds day 15 alone with 4000. A period that
        // stops inside a week still gets a label for it, and the one-day row keeps just the 1000
        // from day 1.
        QTest::newRow("1 to 15") << 15 << QStringList{"S1", "S2", "S3"} << QList<double>{1500, 2300, 4000}
                                 << QList<double>{700, 800, 900};
        QTest::newRow("1 to 14") << 14 << QStringList{"S1", "S2"} << QList<double>{1500, 2300} << QList<double>{700, 800};
        QTest::newRow("one day") << 1 << QStringList{"S1"} << QList<double>{1000} << QList<double>{700};
    }
    void weeks() {
        QFETCH(int, lastDay);
        QFETCH(QStringList, labels);
        QFETCH(QList<double>, revenue);
        QFETCH(QList<double>, expenses);
        TestDatabase db;
        // The edges of the weeks: the last millisecond of day 7 in S1, midnight of day 8 in S2.
        addStoredSale(iso(1, "00:00:00.000"), 1000);
        addStoredSale(iso(7, "23:59:59.999"), 500, "card");
        addStoredSale(iso(8, "00:00:00.000"), 2300);
        addStoredSale(iso(15, "21:10:00.000"), 4000);
        addStoredSale(iso(16, "00:00:00.000"), 99999);  // after every period here
        addExpense("2026-03-01", 700);
        addExpense("2026-03-08", 800, "cash");
        addExpense("2026-03-15", 900);
        // The last millisecond of lastDay, reached by stepping back from the next midnight: 14
        // gives 14 March 23:59:59.999. With 15, the sale stored at midnight on day 16 falls one
        // millisecond outside.
        const QDateTime end = QDateTime(QDate(2026, 3, lastDay + 1), QTime(0, 0)).addMSecs(-1);
        SaleFilter reportSales;
        reportSales.excludeCancelled = true;
        const QList<WeekFigures> weeks = StatisticsRepository().getBalanceFigures(at(1), end, reportSales).weeks;
        QStringList gotLabels;
        QList<double> gotRevenue, gotExpenses;
        for (const WeekFigures& w : weeks) {
            gotLabels << w.week;
            gotRevenue << w.revenue;
            gotExpenses << w.expenses;
        }
        QCOMPARE(gotLabels, labels);
        QCOMPARE(gotRevenue, revenue);
        QCOMPARE(gotExpenses, expenses);
    }

    void openedOnTheFirstOfTheMonth() {
        TestDatabase db;
        // On the first of the month the opening period runs from midnight to now, here 00:00 to
        // 09:45. It must still make one week, not none, and take in the 09:00 sale.
        Clock::setFixed(at(1, 9, 45));
        addStoredSale(iso(1, "09:00:00.000"), 1250);
        ManagerProvider m;
        BalancePane pane(m);
        pane.show();
        waitLoaded(pane);
        QCOMPARE(pane.periodStart(), at(1));
        QCOMPARE(pane.periodEnd(), at(1, 9, 45));
        QCOMPARE(pane.weeks().size(), 1);
        QCOMPARE(pane.weeks().first().week, QString("S1"));
        QCOMPARE(pane.weeks().first().revenue, 1250.0);
    }

    void emptyPeriodAxis() {
        TestDatabase db;
        Clock::setFixed(at(20, 18));
        ManagerProvider m;
        BalancePane pane(m);
        pane.show();
        waitLoaded(pane);
        QCOMPARE(pane.weeks().size(), 3);  // 1-7, 8-14, 15-20
        // With each week at zero the axis still tops out at 1, so the chart keeps a scale that is
        // not zero. The static function and the chart are both checked, as the chart has to be
        // given that same value.
        QCOMPARE(BalancePane::axisMax(pane.weeks()), 1.0);
        QVERIFY(pane.chart()->isVisible());
        QCOMPARE(pane.chart()->axisMax(), 1.0);
        QCOMPARE(pane.chart()->series().size(), 2);
        // Series 1 is the expenses; weeks without any rows stay as zeros instead of being dropped,
        // so the bars keep in step with the labels.
        QCOMPARE(pane.chart()->series().at(1), (QList<double>{0, 0, 0}));
        QCOMPARE(pane.netLabel()->text(), da(0));
        // isHidden() reads the label's own hidden state, so it is true here because the label
        // itself was hidden and not because a parent is.
        QVERIFY(pane.revenueSplitLabel()->isHidden());
    }

    void cardsAndNetColour_data() {
        QTest::addColumn<double>("sales");
        QTest::addColumn<double>("spent");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("arrow");
        // The first two rows pin the boundary: a net of exactly 0 counts as green with the up
        // arrow, and 1500 - 1500.01 = -0.01 is already red with the down arrow.
        QTest::newRow("zero is green") << 1500.0 << 1500.0 << palette::green << "⬆";
        QTest::newRow("a cent short is red") << 1500.0 << 1500.01 << palette::red << "⬇";
        QTest::newRow("profit") << 125000.5 << 48000.0 << palette::green << "⬆";
    }
    void cardsAndNetColour() {
        QFETCH(double, sales);
        QFETCH(double, spent);
        QFETCH(QColor, colour);
        QFETCH(QString, arrow);
        TestDatabase db;
        Clock::setFixed(at(10, 18));
        // The total is split over two modes so that the split label has two lines. In the profit
        // row this is 124800.5 in cash plus 200 by card, 125000.5 in all, and the net is 77000.5.
        // The card sale is a day later, which puts its line first.
        addStoredSale(iso(3, "10:00:00.000"), sales - 200, "cash");
        addStoredSale(iso(4, "11:00:00.000"), 200, "card");
        addExpense("2026-03-05", spent);
        ManagerProvider m;
        BalancePane pane(m);
        // A set size before showing gives the layout a known width, which the check that the net
        // amount fits its label depends on.
        pane.resize(1300, 700);
        pane.show();
        waitLoaded(pane);
        QCOMPARE(pane.revenueLabel()->text(), da(sales));
        QCOMPARE(pane.expensesLabel()->text(), da(spent));
        QCOMPARE(pane.netLabel()->text(), da(sales - spent));
        // QColor::name() gives the #rrggbb form in lower case, so the style sheet must spell the
        // colour that way for this to match.
        QVERIFY(pane.netLabel()->styleSheet().contains(colour.name()));
        QCOMPARE(pane.netIcon()->text(), arrow);
        // Newest sale's mode first.
        QCOMPARE(pane.revenueSplitLabel()->text(), "Carte: " + da(200) + "\nEspèces: " + da(sales - 200));
        // Two bars a week, 12 wide and 4 apart, revenue then expenses, whatever the chart's width.
        const QRectF revenueBar = pane.chart()->barRect(0, 0), expenseBar = pane.chart()->barRect(0, 1);
        QCOMPARE(revenueBar.width(), 12.0);
        // QRectF::right() is left plus width, without the one-pixel offset of QRect, so the gap
        // comes out as exactly 4 and the second bar starts 16 after the first.
        QCOMPARE(expenseBar.left() - revenueBar.right(), 4.0);
        QCOMPARE(pane.chart()->series().at(1).at(0), spent);
        // The card's amount fits in its label.
        QVERIFY(pane.netLabel()->fontMetrics().horizontalAdvance(pane.netLabel()->text()) <= pane.netLabel()->width());
    }

    // The same rows are read twice, first without a filter and then with card chosen, so the
    // filter alone accounts for the difference in the figures.
    void filterNarrowsRevenueNotExpenses() {
        TestDatabase db;
        Clock::setFixed(at(10, 18));
        addStoredSale(iso(2, "10:00:00.000"), 3000, "cash");
        addStoredSale(iso(3, "10:00:00.000"), 1800, "card");
        addStoredSale(iso(4, "10:00:00.000"), 950, "bon_achat");
        addExpense("2026-03-05", 400, "cash");
        addExpense("2026-03-06", 600, "card");
        ManagerProvider m;
        {
            // This pane's scope ends before the filter is set. The second pane is built afterwards
            // and has to take the filter from the manager when it opens.
            BalancePane pane(m);
            pane.show();
            waitLoaded(pane);
            // 3000 + 1800 + 950 = 5750, all three modes together.
            QCOMPARE(pane.revenueLabel()->text(), da(5750));
            QVERIFY(pane.revenueSplitLabel()->text().startsWith("bon_achat: " + da(950)));  // unknown mode as stored
        }
        ReportFilterChange card;
        card.paymentMode = std::optional<QString>(QStringLiteral("card"));
        m.setReportFilter(card);
        BalancePane pane(m);
        pane.show();
        waitLoaded(pane);
        QCOMPARE(pane.revenueLabel()->text(), da(1800));
        QCOMPARE(pane.revenueSplitLabel()->text(), "Carte: " + da(1800));
        // Both expenses remain, 400 in cash and 600 by card, although the filter asks for card;
        // the week's figures below must agree with the cards.
        QCOMPARE(pane.expensesLabel()->text(), da(1000));
        QCOMPARE(pane.weeks().first().revenue, 1800.0);
        QCOMPARE(pane.weeks().first().expenses, 1000.0);
    }

    void pickedPeriodEndsAtTheEndOfItsLastDay() {
        TestDatabase db;
        Clock::setFixed(at(20, 18));
        // Half an hour before midnight, this sale is inside a period picked as 12 to 12 March only
        // if the end is the close of that day and not its start.
        addStoredSale(iso(12, "23:30:00.000"), 2500);
        ManagerProvider m;
        BalancePane pane(m);
        pane.show();
        waitLoaded(pane);
        pane.setPeriod(QDate(2026, 3, 12), QDate(2026, 3, 12));
        QTRY_VERIFY(!pane.isLoading());
        QCOMPARE(pane.periodEnd(), at(12, 23, 59, 59, 999));
        QCOMPARE(pane.revenueLabel()->text(), da(2500));
        // Two dates of 10 characters and a separator of 3 make 23, so whatever the button shows
        // before the dates is left out of the comparison.
        QCOMPARE(pane.periodButton()->text().right(23), QString("12/03/2026 — 12/03/2026"));
    }
};

KESTROVA_TEST(BalancePaneTest)
#include "balance_pane_test.moc"
