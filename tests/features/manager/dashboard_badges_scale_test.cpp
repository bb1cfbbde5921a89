// The tab badges follow the text scale at once: the back office entered at 160 % and brought back
// to 100 % draws them as a new entry at 100 % does, and the other way round.
#include "back_office_fixture.h"
#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/utils/clock.h"
#include "features/manager/manager_dashboard_screen.h"
#include "features/manager/manager_provider.h"
#include "shared/theme/theme.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

class DashboardBadgesScaleTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<ManagerProvider> manager_;
    AppSettingsProvider settings_;
    FontSizeProvider fontSize_;

    std::unique_ptr<ManagerDashboardScreen> enter() {
        auto s = std::make_unique<ManagerDashboardScreen>(BackOfficeContext{*manager_, settings_, fontSize_, {}},
                                                          [] {}, [] { return false; });
        s->resize(1366, 768);
        s->show();
        if (!QTest::qWaitFor([&s] { return s->entryLoadDone(); })) return nullptr;
        return s;
    }
    // The width of the stock tab's icon, which carries the badge of the three low stocks.
    static int badged(ManagerDashboardScreen& s) { return s.tabs()->tabBar()->tabButton(1, QTabBar::LeftSide)->width(); }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        Clock::setFixed(parseIso("2026-03-10T11:00:00.000"));
        for (int i = 0; i < 3; ++i) addCatalogueProduct(QStringLiteral("L%1").arg(i), QStringLiteral("Bas %1").arg(i), i, 5);
        manager_ = std::make_unique<ManagerProvider>();
    }
    void cleanup() {
        manager_.reset();
        Clock::reset();
        db_.reset();
    }

    void theBadgesFollowTheScale_data() {
        QTest::addColumn<double>("entered");
        QTest::addColumn<double>("then");
        QTest::newRow("160 % back to 100 %") << 1.6 << 1.0;
        QTest::newRow("100 % up to 160 %") << 1.0 << 1.6;
    }
    void theBadgesFollowTheScale() {
        QFETCH(double, entered);
        QFETCH(double, then);
        const TextScale restore(theme::currentScale());
        theme::apply(then);
        int expected = 0;
        {
            auto fresh = enter();
            QVERIFY(fresh);
            expected = badged(*fresh);
        }
        theme::apply(entered);
        auto s = enter();
        QVERIFY(s);
        QVERIFY(badged(*s) != expected);
        theme::apply(then);
        QTRY_COMPARE(badged(*s), expected);
    }
};

KESTROVA_TEST(DashboardBadgesScaleTest)
#include "dashboard_badges_scale_test.moc"
