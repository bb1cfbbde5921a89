// The reports tab: the quick periods over the calendar, the filters keeping one another, the
// period's own figures following them, what an empty period shows, and the page fitting the window
// at the largest text.
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "features/manager/back_office_fixture.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/reports_tab.h"
#include "features/manager/widgets/simple_bar_chart.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {
// Formats expected amounts with the application's own formatter, so the tests check which figure
// is shown and not how it is written.
QString da(double amount) { return formatters::formatCurrency(amount, "DA"); }
// Leaving out the time gives midnight, the first instant of a day, as period starts need.
QDateTime t(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}
// The first refresh starts after the first frame; every refresh is read on a worker.
void waitLoaded(ReportsTab& tab) {
    // Runs the event loop once so that the first refresh can begin; without it isLoading() could
    // still be false because nothing has started, and the wait below would end too early.
    QTest::qWait(0);
    QTRY_VERIFY(!tab.isLoading());
}
} // namespace

// Static functions are tested with plain values; the other tests store sales, build a tab on a
// ManagerProvider and compare both the tab's figures and the filters kept in the provider. Each of
// those fixes the clock itself.
class ReportsTabTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after a failed check as well, so a fixed time never leaks into the next test.
    void cleanup() { Clock::reset(); }

    void quickPeriods_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        // Both 1 March dates make "yesterday" fall on the last day of February, the 29th in 2024
        // and the 28th in 2026.
        const QDateTime leap = t(2024, 3, 1, 10, 30);
        const QDateTime common = t(2026, 3, 1, 10, 30);
        const QDateTime january = t(2026, 1, 15, 9, 0);
        // A period that includes today ends at the current moment, while one that is over ends on
        // its last day at 23:59:59.999.
        QTest::newRow("today") << "today" << common << t(2026, 3, 1) << common;
        QTest::newRow("yesterday, leap year") << "yesterday" << leap << t(2024, 2, 29) << t(2024, 2, 29, 23, 59, 59, 999);
        QTest::newRow("yesterday, common year") << "yesterday" << common << t(2026, 2, 28) << t(2026, 2, 28, 23, 59, 59, 999);
        // Today counts as one of the seven: 23 to 28 February is six days, and 1 March is the
        // seventh.
        QTest::newRow("7 days across months") << "last7" << common << t(2026, 2, 23) << common;
        // 31 January, the 28 days of February and 1 March make thirty.
        QTest::newRow("30 days") << "last30" << common << t(2026, 1, 31) << common;
        QTest::newRow("this month on the 1st") << "month" << common << t(2026, 3, 1) << common;
        QTest::newRow("previous month in January") << "prevMonth" << january << t(2025, 12, 1) << t(2025, 12, 31, 23, 59, 59, 999);
        QTest::newRow("previous month, leap February") << "prevMonth" << leap << t(2024, 2, 1) << t(2024, 2, 29, 23, 59, 59, 999);
    }
    void quickPeriods() {
        QFETCH(QString, key);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const auto [s, e] = ReportsTab::quickPeriod(key, now);
        QCOMPARE(s, start);
        QCOMPARE(e, end);
    }

    void texts() {
        // No change takes the upward arrow.
        QCOMPARE(ReportsTab::changeLine(0, da(0)), "↑ 0% vs période préc. (" + da(0) + ")");
        // The arrow carries the sign, so the number is printed without one, and 12.6 rounds to 13.
        QCOMPARE(ReportsTab::changeLine(-12.6, "40"), QString("↓ 13% vs période préc. (40)"));
        QCOMPARE(ReportsTab::shareText(250, 1000), QString("25.0%"));
        // A total of zero gives a share of zero instead of a division by zero.
        QCOMPARE(ReportsTab::shareText(0, 0), QString("0.0%"));
    }

    void filtersKeepEachOther() {
        TestDatabase db;
        Clock::setFixed(t(2026, 3, 14, 18));
        addStoredSale("2026-03-10T10:00:00.000", 80, "cash");
        // The last argument is a discount of 100. It is the only discounted sale of the three,
        // which the discount filter relies on at the end.
        addStoredSale("2026-03-11T10:00:00.000", 1500, "cash", 100);
        addStoredSale("2026-03-12T10:00:00.000", 2400, "card");
        ManagerProvider m;
        m.loadStats(t(2026, 3, 1), Clock::now());
        ReportsTab tab(m);
        tab.resize(1300, 700);
        tab.show();
        waitLoaded(tab);
        QCOMPARE(tab.periodSummary().saleCount, 3);
        // 80 + 1500 + 2400 = 3980.
        QCOMPARE(tab.cardValue("CA Total"), da(3980));

        tab.paymentBox()->setCurrentIndex(tab.paymentBox()->findText("Espèces"));
        // Setting the index in code does not emit activated(), which Qt keeps for a choice by the
        // user, so the test sends it.
        emit tab.paymentBox()->activated(tab.paymentBox()->currentIndex());
        QTest::keyClicks(tab.minField(), "100");
        // The provider holds the filters at once, whereas the tab's figures arrive later from the
        // worker and need a waiting check.
        QVERIFY(m.reportPaymentMode() == QString("cash"));
        QVERIFY(m.reportMinAmount() == 100.0);
        // The tab's own figures follow the filters.
        QTRY_COMPARE(tab.periodSummary().saleCount, 1);
        // Of the two cash sales the 80 one falls below the minimum of 100, which leaves 1500.
        QCOMPARE(tab.cardValue("CA Total"), da(1500));
        QCOMPARE(tab.cardValue("Espèces"), da(1500));

        // Clearing the minimum removes only the minimum; a comma is no number.
        tab.minField()->selectAll();
        QTest::keyClick(tab.minField(), Qt::Key_Backspace);
        QVERIFY(!m.reportMinAmount());
        QVERIFY(m.reportPaymentMode() == QString("cash"));
        QTest::keyClicks(tab.maxField(), "99,5");
        QVERIFY(!m.reportMaxAmount());
        // With the minimum gone and no maximum taken from "99,5", both cash sales count again, 80
        // and 1500.
        QTRY_COMPARE(tab.periodSummary().saleCount, 2);

        QTest::mouseClick(tab.discountChip(), Qt::LeftButton);
        QVERIFY(m.reportDiscountOnly());
        QTRY_COMPARE(tab.periodSummary().saleCount, 1);
        QVERIFY(m.reportPaymentMode() == QString("cash"));
        QCOMPARE(tab.dailyRevenue().size(), 1);
        // The one sale left was made on 11 March, and the daily chart labels its bar with the day
        // of the month.
        QCOMPARE(tab.dailyChart()->labels(), QStringList{"11"});
    }

    void emptyPeriod() {
        TestDatabase db;
        Clock::setFixed(t(2026, 3, 14, 18));
        ManagerProvider m;
        m.loadStats(t(2026, 3, 1), Clock::now());
        ReportsTab tab(m);
        tab.show();
        waitLoaded(tab);
        QCOMPARE(tab.cardValue("CA Total"), da(0));
        QCOMPARE(tab.cardValue("Ventes"), QString("0"));
        // Nothing compared with nothing reads as a change of 0%, with the upward arrow.
        QCOMPARE(tab.comparisonLine("cmp:CA période"), "↑ 0% vs période préc. (" + da(0) + ")");
        // Without sales the peak hour falls back to hour 0.
        QCOMPARE(tab.cardValue("Heure de pointe"), QString("00h"));
        QCOMPARE(tab.cardValue("Vente la plus élevée"), da(0));
        // Each chart sits in a section that is hidden as a whole, so its parent is the widget to
        // check.
        QVERIFY(tab.hourlyChart()->parentWidget()->isHidden());
        QVERIFY(tab.dailyChart()->parentWidget()->isHidden());
        QVERIFY(tab.paymentSection()->isHidden());
        QVERIFY(tab.topTable()->parentWidget()->isHidden());
    }

    void quickPeriodAndHours() {
        TestDatabase db;
        Clock::setFixed(t(2026, 3, 14, 18));
        addStoredSale("2026-03-13T09:15:00.000", 1200, "cash");
        addStoredSale("2026-03-14T09:15:00.000", 3400, "check");
        addStoredSale("2026-03-14T11:05:00.000", 600, "card");
        ManagerProvider m;
        ReportsTab tab(m);
        tab.show();
        waitLoaded(tab);
        tab.setQuickPeriod("last7");
        // Seven days counted back from 14 March, that day included, start on the 8th. The provider
        // has the new start before the figures are read.
        QCOMPARE(m.reportStart(), t(2026, 3, 8));
        QTRY_VERIFY(!tab.isLoading());
        QCOMPARE(tab.periodSummary().saleCount, 3);
        // The hours are those of the range's last day: today.
        QCOMPARE(tab.hourlyChart()->values().at(9), 3400.0);
        // Only some hours carry a label, so that the axis stays readable: hour 3 has one and hour
        // 4 is left blank.
        QCOMPARE(tab.hourlyChart()->labels().at(3), QString("3h"));
        QVERIFY(tab.hourlyChart()->labels().at(4).isEmpty());
        QCOMPARE(tab.cardValue("Heure de pointe"), QString("09h"));
        QCOMPARE(tab.cardValue("Vente la plus élevée"), da(3400));
        // The seven days before had no sales, and growth from zero is shown as 100%.
        QCOMPARE(tab.comparisonLine("cmp:CA période"), "↑ 100% vs période préc. (" + da(0) + ")");
        // The cheque sale is 3400 out of 1200 + 3400 + 600 = 5200, or 65.4%.
        QCOMPARE(tab.comparisonLine("Chèque"), QString("65.4%"));
        // A picked range counts its last day in full.
        tab.setCustomRange(QDate(2026, 3, 13), QDate(2026, 3, 13));
        QCOMPARE(m.reportEnd(), t(2026, 3, 13, 23, 59, 59, 999));
        QTRY_VERIFY(!tab.isLoading());
        // Only the sale of 13 March is left, which shows that both sales of the 14th fall outside
        // the range.
        QCOMPARE(tab.cardValue("CA Total"), da(1200));
    }

    // Two periods picked one after the other: the tab ends on the second, whichever is read first.
    void aLaterPeriodWins() {
        TestDatabase db;
        Clock::setFixed(t(2026, 3, 14, 18));
        addStoredSale("2026-02-10T10:00:00.000", 80, "cash");
        // One sale in each period, with different amounts, so the total tells which period the tab
        // ended on.
        addStoredSale("2026-03-14T10:00:00.000", 1500, "card");
        ManagerProvider m;
        ReportsTab tab(m);
        tab.show();
        waitLoaded(tab);
        tab.setQuickPeriod("prevMonth");
        // No event loop runs between the two calls, so the second period is asked for before the
        // tab can receive the first one's answer.
        tab.setQuickPeriod("today");
        QTRY_VERIFY(!tab.isLoading());
        QTest::qWait(50);  // the first period's answer, had it been kept, would be in by now
        QCOMPARE(tab.cardValue("CA Total"), da(1500));
        QCOMPARE(tab.cardValue("Vente la plus élevée"), da(1500));
        QCOMPARE(m.reportStart(), t(2026, 3, 14));
    }

    // Large figures at both text scales in a window of the shop's screen width: the page does not
    // scroll sideways, and every card's figure and change line and every button lies whole inside it.
    void fitsTheWindow_data() { addTextScaleRows(); }
    void fitsTheWindow() {
        QFETCH(double, scale);
        const TextScale textScale(scale);
        TestDatabase db;
        Clock::setFixed(t(2026, 3, 14, 18));
        // Falls before 1 March, so it feeds only the comparison with the previous period.
        addStoredSale("2026-02-20T10:00:00.000", 700000000, "check");
        addStoredSale("2026-03-10T10:00:00.000", 391725664.5, "cash");
        addStoredSale("2026-03-14T10:00:00.000", 391725664.5, "card");
        ManagerProvider m;
        m.loadStats(t(2026, 3, 1), Clock::now());
        ReportsTab tab(m);
        tab.resize(1366, 700);
        tab.show();
        waitLoaded(tab);
        QCOMPARE(tab.cardValue("CA Total"), da(783451329));
        // The two March sales add up to 783,451,329, which is 11.9% above 700,000,000 and rounds
        // to 12%.
        QCOMPARE(tab.comparisonLine("cmp:CA période"), "↑ 12% vs période préc. (" + da(700000000) + ")");

        auto* page = tab.findChild<QScrollArea*>();
        QVERIFY(page);
        QApplication::processEvents();
        QTRY_COMPARE(page->horizontalScrollBar()->maximum(), 0);
        const QRect viewport = page->viewport()->rect();
        int checked = 0;
        for (QLabel* label : page->widget()->findChildren<QLabel*>()) {
            const QString name = label->objectName();
            // The cards' figures and change lines are recognised by the start of their object
            // names; renaming those labels would take them out of this check.
            if (!label->isVisibleTo(&tab) || !(name.startsWith("card:") || name.startsWith("change:"))) continue;
            // Positions are translated into the viewport's coordinates so that labels nested at
            // different depths can be compared with the same edge.
            const QRect r(label->mapTo(page->viewport(), QPoint(0, 0)), label->size());
            QVERIFY2(r.left() >= 0 && r.right() <= viewport.right(), qPrintable(name + " runs past the window"));
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()), qPrintable(name + " is cut"));
            ++checked;
        }
        // At least 12 labels must have been measured; otherwise the loop could pass without having
        // matched anything.
        QVERIFY(checked >= 4 + 3 * 2 + 2);
        for (QPushButton* b : page->widget()->findChildren<QPushButton*>()) {
            if (!b->isVisibleTo(&tab)) continue;
            const QRect r(b->mapTo(page->viewport(), QPoint(0, 0)), b->size());
            QVERIFY2(r.left() >= 0 && r.right() <= viewport.right(), qPrintable(b->text() + " runs past the window"));
            QVERIFY2(b->width() >= b->minimumSizeHint().width(), qPrintable(b->text() + " is cut"));
        }
    }
};

KESTROVA_TEST(ReportsTabTest)
#include "reports_tab_test.moc"
