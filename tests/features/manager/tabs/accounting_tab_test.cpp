// The accounting tab: its three titles, and each pane made afresh when its title is chosen.
#include "core/utils/clock.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/accounting_tab.h"
#include "features/manager/tabs/balance_pane.h"
#include "features/manager/tabs/cashier_close_pane.h"
#include "features/manager/tabs/expenses_pane.h"
#include "test_database.h"
#include "test_registry.h"

#include <QPointer>
#include <QTabBar>
#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

class AccountingTabTest : public QObject {
    Q_OBJECT
private slots:
    // The database is declared first and so destroyed last, after the tab and the manager that
    // were built while it existed. Each qobject_cast gives null for a pane of another class, so
    // those checks prove the type and not just that some pane is there.
    void threePanes() {
        TestDatabase db;
        ManagerProvider m;
        AccountingTab tab(m);
        tab.resize(1300, 700);
        tab.show();
        QCOMPARE(tab.tabBar()->count(), 3);
        QCOMPARE(tab.tabBar()->tabText(0), QString("Dépenses"));
        QCOMPARE(tab.tabBar()->tabText(1), QString("Bilan"));
        QCOMPARE(tab.tabBar()->tabText(2), QString("Clôture de caisse"));
        QCOMPARE(tab.tabBar()->currentIndex(), 0);
        QVERIFY(qobject_cast<ExpensesPane*>(tab.currentPane()));

        // QPointer turns null by itself when its widget is destroyed, which lets the later check
        // see the deletion without touching a dangling pointer.
        QPointer<QWidget> expenses = tab.currentPane();
        tab.showPane(AccountingTab::Balance);
        QVERIFY(qobject_cast<BalancePane*>(tab.currentPane()));
        tab.showPane(AccountingTab::CashierClose);
        QVERIFY(qobject_cast<CashierClosePane*>(tab.currentPane()));
        QVERIFY(tab.currentPane()->isVisible());
        // One turn of the event loop lets a deletion that was deferred to it take place before the
        // pointer is read.
        QTest::qWait(0);
        QVERIFY(!expenses);  // the pane left behind is gone
        tab.showPane(AccountingTab::Expenses);
        QVERIFY(qobject_cast<ExpensesPane*>(tab.currentPane()));
    }
};

KESTROVA_TEST(AccountingTabTest)
#include "accounting_tab_test.moc"
