// The back office's frame: the entry load and its order, the tab badges and their rules, the title.
#include "back_office_fixture.h"
#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/unknown_product_repository.h"
#include "core/services/backup_service.h"
#include "core/utils/clock.h"
#include "features/manager/manager_dashboard_screen.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/products_tab.h"
#include "features/manager/tabs/settings_tab.h"
#include "features/manager/tabs/stock_tab.h"
#include "features/manager/widgets/metric_card.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

// Drives a real ManagerDashboardScreen over a new test database for each test. A test seeds the
// catalogue, customers or sales, builds the screen with makeScreen(), then calls enter() when it
// needs the entry load, and reads tabs, badges and title back through the screen. Screens are
// locals of the tests, so they are gone before cleanup() drops the providers they were built on.
class ManagerDashboardScreenTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<ManagerProvider> manager_;
    std::unique_ptr<AppSettingsProvider> settings_;
    std::unique_ptr<FontSizeProvider> fontSize_;
    // Counts the calls of the screen's leave callback; init() sets it back to zero so that one
    // test's logout is not counted in the next.
    int left_ = 0;

    // Returns the screen sized but not shown, so a test can look at the state before the entry
    // load. `check` answers whether the day is closed; an empty one is accepted and makes the
    // screen read the stored closing itself, as theStoredClosingRowIsRead() needs.
    std::unique_ptr<ManagerDashboardScreen> makeScreen(ManagerDashboardScreen::ClosedTodayCheck check) {
        auto s = std::make_unique<ManagerDashboardScreen>(BackOfficeContext{*manager_, *settings_, *fontSize_, {}},
                                                          [this] { ++left_; }, std::move(check));
        s->resize(1366, 768);
        return s;
    }
    // Showing the screen starts the entry load, and the wait runs the event loop until it is done.
    // By default a failed QTRY_VERIFY returns from this helper only: the calling test is marked
    // failed but goes on.
    static void enter(ManagerDashboardScreen& s) {
        s.show();
        QTRY_VERIFY(s.entryLoadDone());
    }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        // One minute before 18:00, when the closing badge becomes due: tests that leave the clock
        // alone find no badge on Comptabilité.
        Clock::setFixed(parseIso("2026-03-10T17:59:00.000"));
        manager_ = std::make_unique<ManagerProvider>();
        settings_ = std::make_unique<AppSettingsProvider>();
        fontSize_ = std::make_unique<FontSizeProvider>();
        left_ = 0;
    }
    // Qt Test calls this after each test, failed or not. The providers go before the database they
    // read, and the fixed time is static state that would otherwise outlive the test.
    void cleanup() {
        manager_.reset();
        settings_.reset();
        fontSize_.reset();
        Clock::reset();
        db_.reset();
    }

    // The other tests select tabs by number (1 for Stocks, 6 for Comptabilité, 8 for Paramètres),
    // so a change of order here breaks them too. The screen is never shown: the tabs exist from
    // construction.
    void nineTabsInTheirOrder() {
        auto s = makeScreen([] { return false; });
        QCOMPARE(s->tabs()->count(), 9);
        const QStringList labels{"Produits", "Stocks", "Clients", "Historique", "Rapports", "Codes Promo",
                                 "Comptabilité", "Non référencés", "Paramètres"};
        for (int i = 0; i < 9; ++i) QCOMPARE(s->tabs()->tabText(i), labels[i]);
        QCOMPARE(s->tabs()->currentIndex(), 0);
    }

    // At 1366 pixels and every text scale the nine tabs show whole, badges included, with each icon
    // beside its label: no tab hides behind the bar's scroll arrows.
    void theNineTabsFitAt1366_data() { addTextScaleRows(); }
    void theNineTabsFitAt1366() {
        QFETCH(double, scale);
        // Declared before the screen, so the scale is in force when the tabs are first laid out
        // and, locals being destroyed in reverse order, is still there when the screen goes.
        const TextScale textScale(scale);
        // Stocks of 0, 1 and 2 against a minimum of 5, with the pending product below, put badges
        // on Stocks and Non référencés, so the widths are measured with badges in place.
        for (int i = 0; i < 3; ++i) addCatalogueProduct(QStringLiteral("L%1").arg(i), QStringLiteral("Bas %1").arg(i), i, 5);
        UnknownProductRepository().insertPending("Divers", "X-1", 1, 300);
        auto s = makeScreen([] { return false; });
        enter(*s);
        QTabBar* bar = s->tabs()->tabBar();
        // The bar must span the window, or fitting inside it would say nothing about 1366 pixels.
        QCOMPARE(bar->width(), 1366);
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab = bar->tabRect(i);
            QVERIFY2(bar->rect().contains(tab), qPrintable(bar->tabText(i)));
            const QWidget* icon = bar->tabButton(i, QTabBar::LeftSide);
            QVERIFY2(icon && icon->isVisible(), qPrintable(bar->tabText(i)));
            QVERIFY(tab.contains(icon->geometry()));
            // The tab holds its label beside its icon, and little else.
            const int label = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
            QVERIFY2(tab.width() >= icon->width() + label, qPrintable(bar->tabText(i)));
            // Padding and gaps together may take 48 pixels at most: an icon of 20 beside a label
            // of 60 allows a tab from 80 to 128 pixels wide.
            QVERIFY2(tab.width() <= icon->width() + label + 48, qPrintable(QString("%1: %2").arg(bar->tabText(i)).arg(tab.width())));
        }
        QVERIFY(bar->tabButton(1, QTabBar::LeftSide)->width() > bar->tabButton(0, QTabBar::LeftSide)->width());  // the badge
        QVERIFY(bar->sizeHint().width() <= bar->width());
        // The labels as large as the scale asks where that fits: larger than the usual size at the
        // largest text, never smaller.
        if (scale == 1.0) QCOMPARE(s->tabLabelPixels(), 15);
        else QVERIFY(s->tabLabelPixels() > 15);
    }

    // At 20:00 with a low stock, both the Stocks and the Comptabilité badges would be due. The
    // screen is built but not entered, so nothing has been loaded and each badge must still be
    // empty.
    void noBadgeBeforeTheFirstAnswers() {
        Clock::setFixed(parseIso("2026-03-10T20:00:00.000"));
        addCatalogueProduct("L1", "Lait", 1, 5);
        auto s = makeScreen([] { return false; });
        for (DashboardTab tab : kDashboardTabs) QVERIFY2(s->badgeText(tab).isEmpty(), qPrintable(dashboardTabLabel(tab)));
    }

    // Each badge has one row or more that counts and, for stocks and customers, one that must not:
    // 50 pieces against a minimum of 5 is no alert, and Badr's 20 points are too few to redeem.
    void theEntryLoadFillsTheBadges() {
        for (int i = 0; i < 3; ++i) addCatalogueProduct(QStringLiteral("L%1").arg(i), QStringLiteral("Bas %1").arg(i), i, 5);
        addCatalogueProduct("OK", "Assez", 50, 5);
        addCustomer("Amine", 150);
        addCustomer("Badr", 20);
        UnknownProductRepository().insertPending("Divers", "X-1", 1, 300);
        UnknownProductRepository().insertPending("Divers", "X-2", 1, 300);
        auto s = makeScreen([] { return false; });
        enter(*s);
        QCOMPARE(s->badgeText(DashboardTab::Stock), QString("3"));
        QCOMPARE(s->badgeText(DashboardTab::Customers), QString("1"));
        QCOMPARE(s->badgeText(DashboardTab::Unreferenced), QString("2"));
        QCOMPARE(s->badgeText(DashboardTab::Products), QString());
        QCOMPARE(s->badgeText(DashboardTab::Accounting), QString());  // 17:59
    }

    // The customers' badge counts who may redeem: a new minimum saved in the settings moves it.
    void aNewRedeemMinimumMovesTheCustomersBadge() {
        // Only Amine's 150 points reach the minimum at first; with the minimum lowered to 10,
        // Badr's 20 do as well, so the badge goes from 1 to 2.
        addCustomer("Amine", 150);
        addCustomer("Badr", 20);
        auto s = makeScreen([] { return false; });
        enter(*s);
        QCOMPARE(s->badgeText(DashboardTab::Customers), QString("1"));
        // A tab's page is built when the tab is first shown, so the settings tab must be selected
        // before tabPage() can return it.
        s->tabs()->setCurrentIndex(8);
        auto* settings = qobject_cast<SettingsTab*>(s->tabPage(DashboardTab::Settings));
        QVERIFY(settings);
        // The new minimum is typed only after the tab's own load has ended, so that the load and
        // the text cannot cross.
        QTRY_VERIFY(!settings->isLoading());
        settings->field(SettingsTab::MinimumPoints)->setText("10");
        settings->saveLoyalty();
        QTRY_COMPARE(s->badgeText(DashboardTab::Customers), QString("2"));
    }

    // A save redraws the tab in sight; a hidden tab only marks itself stale and redraws when shown.
    // A tab first shown after a change shows it too.
    void aHiddenTabRedrawsWhenShown() {
        // Farine starts at 40 and is fine, Sucre at 2 of 5 is the one alert. The two corrections
        // below swap these roles, once before the Stocks page exists and once while it is hidden.
        const qint64 id = addCatalogueProduct("A1", "Farine", 40, 5);
        const qint64 low = addCatalogueProduct("B1", "Sucre", 2, 5);
        auto s = makeScreen([] { return false; });
        enter(*s);
        auto* products = qobject_cast<ProductsTab*>(s->tabPage(DashboardTab::Products));
        QVERIFY(products && products->isVisible());
        // No page yet: the badge checked next therefore comes from the entry load and not from the
        // Stocks tab.
        QVERIFY(!s->tabPage(DashboardTab::Stock));
        QCOMPARE(s->badgeText(DashboardTab::Stock), QString("1"));
        // Sucre goes to 50 while there is no Stocks page to be told; the page built on the next
        // line has to read the present state, hence no alert section.
        QVERIFY(manager_->adjustStock(low, 50, "Livraison"));
        s->tabs()->setCurrentIndex(1);
        auto* stock = qobject_cast<StockTab*>(s->tabPage(DashboardTab::Stock));
        QVERIFY(stock && stock->isVisible() && !products->isVisible());
        QCOMPARE(stock->headers(), QStringList{"Tous les stocks (2)"});
        // The tab widget holds the page's parent, not the page, so the parent is what must be made
        // current.
        s->tabs()->setCurrentWidget(products->parentWidget());
        QVERIFY(manager_->adjustStock(id, 2, "Inventaire physique"));
        // Farine is now 2 and Sucre 50: the visible tab already shows the sum of 52.
        QCOMPARE(products->card(1)->value(), QString("52 unités"));
        QCOMPARE(stock->headers(), QStringList{"Tous les stocks (2)"});  // not redrawn while hidden
        QCOMPARE(s->badgeText(DashboardTab::Stock), QString("1"));
        s->tabs()->setCurrentIndex(1);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(stock->headers(), (QStringList{"Alertes de rupture (1)", "Tous les stocks (2)"}));
    }

    void theClosingIsAskedOnlyAfterTheFiveLoads() {
        addCatalogueProduct("L1", "Lait", 1, 5);
        addCustomer("Amine", 150);
        UnknownProductRepository().insertPending("Divers", "X-1", 1, 300);
        addStoredSale("2026-03-04T11:00:00.000", 1500);
        // Loads a month without sales first, so that the 1500 seen later can only come from the
        // entry load.
        manager_->loadStats(parseIso("2020-01-01T00:00:00.000"), parseIso("2020-01-31T00:00:00.000"));
        QCOMPARE(manager_->highestSale(), 0.0);
        int asked = 0;
        // The checks are returned as the answer to the question, because QCOMPARE leaves with a
        // plain return and cannot stand in a lambda that returns a value. If one load had not
        // answered, closedToday() would be false below.
        auto s = makeScreen([&] {
            ++asked;
            ManagerProvider& m = *manager_;
            // The month's figures come from a worker: they too have answered.
            return !m.products().isEmpty() && m.lowStockProducts().size() == 1 && m.totalProductCount() == 1 &&
                   m.customers().size() == 1 && m.pendingUnknownProductsCount() == 1 &&
                   m.reportStart() == parseIso("2026-03-01T00:00:00.000") && m.reportEnd() == Clock::now() &&
                   !m.isLoadingStats() && m.highestSale() == 1500.0;
        });
        QCOMPARE(asked, 0);
        enter(*s);
        QCOMPARE(asked, 1);
        QVERIFY(s->closedToday());  // every load had answered when it was asked
        // Showing the screen again does not load again.
        s->hide();
        s->show();
        // Gives a second load, if showing had started one, time to reach the check.
        QTest::qWait(20);
        QCOMPARE(asked, 1);
    }

    void theClosingBadgeFollowsTheClock_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("badge");
        QTest::newRow("17:59 open") << "2026-03-10T17:59:59.000" << false << "";
        QTest::newRow("18:00 open") << "2026-03-10T18:00:00.000" << false << "!";
        QTest::newRow("23:30 open") << "2026-03-10T23:30:00.000" << false << "!";
        QTest::newRow("18:00 closed") << "2026-03-10T18:00:00.000" << true << "";
    }
    // Enters at 17:00 so that no badge can come from the entry, then moves the clock. The closing
    // answer is given at entry; the hour is looked at again on each rebuild.
    void theClosingBadgeFollowsTheClock() {
        QFETCH(QString, time);
        QFETCH(bool, closed);
        QFETCH(QString, badge);
        Clock::setFixed(parseIso("2026-03-10T17:00:00.000"));
        auto s = makeScreen([&] { return closed; });
        enter(*s);
        QCOMPARE(s->badgeText(DashboardTab::Accounting), QString());
        // No timer: the badge shows from the next rebuild on.
        Clock::setFixed(parseIso(time));
        QCOMPARE(s->tabs()->tabToolTip(6), QString("Comptabilité"));
        // Used only because it makes the provider announce a change, which rebuilds the badges;
        // the filter itself has no part here.
        manager_->togglePortionsOnlyFilter();
        QCOMPARE(s->badgeText(DashboardTab::Accounting), badge);
        QCOMPARE(s->tabs()->tabToolTip(6), badge.isEmpty() ? QString("Comptabilité") : "Comptabilité (" + badge + ")");
    }

    // With no check passed in, the screen looks for a closing row of the current day. The answer
    // is fetched at entry, so a second screen is built to see the row inserted in between.
    void theStoredClosingRowIsRead() {
        Clock::setFixed(parseIso("2026-03-10T19:00:00.000"));
        auto open = makeScreen({});
        enter(*open);
        QCOMPARE(open->badgeText(DashboardTab::Accounting), QString("!"));
        db_->adapter().insert("cashier_closings", {{"date", "2026-03-10"}, {"closed_at", "2026-03-10T18:30:00.000"}});
        auto closed = makeScreen({});
        enter(*closed);
        QCOMPARE(closed->badgeText(DashboardTab::Accounting), QString());
    }

    // The shop name is stored before the screen is built and read as the subtitle. The display
    // name changes afterwards and must reach the title without a new entry.
    void titleFollowsTheDisplayNameAndTheShopName() {
        ConfigRepository().setValue("store_name", "Épicerie du Port — Bab El Oued");
        auto s = makeScreen([] { return true; });
        QCOMPARE(s->subtitle(), QString("Épicerie du Port — Bab El Oued"));
        QCOMPARE(s->titleText(), settings_->displayName() + " · Back-Office");
        settings_->updateDisplayName("Kestrova Centre");
        QCOMPARE(s->titleText(), QString("Kestrova Centre · Back-Office"));
        QCOMPARE(s->findChild<QLabel*>("dashboardTitle")->text(), QString("Kestrova Centre · Back-Office"));
    }

    // A search, then a restore of a backup sends the manager back to the login and a new back
    // office is built over the same catalogue: its products list follows its empty search box.
    void aNewBackOfficeShowsWhatItsSearchBoxSays() {
        // manager_ outlives both screens and still holds the search for "Couscous" when the second
        // one is built. Its entry load must therefore drop that search, or the list would show one
        // product under an empty search box.
        addCatalogueProduct("6130000000011", "Couscous moyen 1 kg");
        addCatalogueProduct("6130000000028", "Huile de tournesol 5 L");
        addCatalogueProduct("6130000000035", "Sucre blanc 1 kg");
        auto first = makeScreen([] { return false; });
        enter(*first);
        auto* products = qobject_cast<ProductsTab*>(first->tabPage(DashboardTab::Products));
        QVERIFY(products);
        products->searchField()->setText("Couscous");
        // Waits for the search to narrow the list, so that the old query is really in force before
        // the restore.
        QTRY_COMPARE(manager_->products().size(), 1);
        const QString backup = BackupService::instance().createBackup();
        BackupService::instance().restoreFromPath(backup, false);
        first.reset();

        auto again = makeScreen([] { return false; });
        enter(*again);
        products = qobject_cast<ProductsTab*>(again->tabPage(DashboardTab::Products));
        QCOMPARE(products->searchField()->text(), QString());
        QCOMPARE(manager_->products().size(), 3);
        // Looks at the table as well, since the provider could be right while the view still shows
        // the former rows.
        QCOMPARE(products->findChild<QTableView*>()->model()->rowCount(), 3);
    }

    // The screen need not be shown, as click() works on a hidden button; the leave callback must
    // run exactly once.
    void logoutLeavesForTheTill() {
        auto s = makeScreen([] { return true; });
        QCOMPARE(s->logoutButton()->toolTip(), QString("Déconnexion"));
        s->logoutButton()->click();
        QCOMPARE(left_, 1);
    }
};

KESTROVA_TEST(ManagerDashboardScreenTest)
#include "manager_dashboard_screen_test.moc"
