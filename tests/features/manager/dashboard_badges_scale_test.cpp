// The tab badges follow the text scale at once: the back office entered at 160 % and brought back
// to 100 % draws them as a new entry at 100 % does, and the other way round. At either size each
// badge stands beside its icon, never over it.
#include "back_office_fixture.h"
#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/utils/clock.h"
#include "features/manager/manager_dashboard_screen.h"
#include "features/manager/manager_provider.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QLabel>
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

    // The Stocks tab's icon as drawn with its badge "3": the red of the badge and the lines of the
    // warehouse lie in rectangles that do not meet, and the badge is drawn whole in the picture.
    void eachBadgeStandsBesideItsIcon_data() { addTextScaleRows(); }
    void eachBadgeStandsBesideItsIcon() {
        QFETCH(double, scale);
        const TextScale textScale(scale);
        auto s = enter();
        QVERIFY(s);
        QTRY_COMPARE(s->badgeText(DashboardTab::Stock), QString("3"));
        auto* icon = qobject_cast<QLabel*>(s->tabs()->tabBar()->tabButton(1, QTabBar::LeftSide));
        QVERIFY(icon);
        const QImage image = icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QRect red, lines;
        const auto near = [](const QColor& c, const QColor& to) {
            return std::abs(c.red() - to.red()) < 40 && std::abs(c.green() - to.green()) < 40 && std::abs(c.blue() - to.blue()) < 40;
        };
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 160) continue;
                if (near(c, palette::red)) red |= QRect(x, y, 1, 1);
                else if (near(c, QColor(0x42, 0x42, 0x42))) lines |= QRect(x, y, 1, 1);
            }
        QVERIFY(!red.isEmpty() && !lines.isEmpty());
        QVERIFY2(!red.intersects(lines), qPrintable(QString("badge %1 over icon %2").arg(QDebug::toString(red), QDebug::toString(lines))));
        QVERIFY(red.top() > 0 && red.bottom() < image.height() - 1);
    }
};

KESTROVA_TEST(DashboardBadgesScaleTest)
#include "dashboard_badges_scale_test.moc"
