/*
 * Runs the message bar and the banner on real, shown widgets, reading back through `current` what
 * is up after calls to show, hide or clear. All but the colour check build their own top-level
 * widget, so no message carries over from one test's window to another's. Most checks follow the
 * call directly, without a turn of the event loop; only those that depend on time wait or poll.
 */
#include "shared/widgets/banner.h"
#include "shared/widgets/snack_bar.h"
#include "test_registry.h"

#include <QPushButton>
#include <QTest>

namespace kestrova {

class SnackBarTest : public QObject {
    Q_OBJECT
private slots:
    void messagesWaitBehindTheOneShown() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto* child = new QWidget(&window);  // any widget of the window anchors its messages
        SnackBar::show(child, "first", SnackBar::Kind::Warning);
        SnackBar::show(&window, "second", SnackBar::Kind::Error);
        QVERIFY(SnackBar::current(child));
        QCOMPARE(SnackBar::current(child)->text(), QString("first"));
        QVERIFY(SnackBar::current(child)->isVisible());
        SnackBar::hideCurrent(&window);
        // The next message must be current as soon as `hideCurrent` returns, since nothing here
        // lets events run in between.
        QCOMPARE(SnackBar::current(child)->text(), QString("second"));
        QCOMPARE(SnackBar::current(child)->kind(), SnackBar::Kind::Error);
        SnackBar::clearAll(child);
        QVERIFY(!SnackBar::current(child));
    }

    void aMessageGoesAfterItsDurationAndTheNextComesUp() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        SnackBar::show(&window, "short", SnackBar::Kind::Success, 50);
        SnackBar::show(&window, "next", SnackBar::Kind::Success, 50);
        // `current` is null when no message is up, so the poll then compares an empty string
        // instead of reading through null.
        QTRY_COMPARE(SnackBar::current(&window) ? SnackBar::current(&window)->text() : QString(), QString("next"));
        QTRY_VERIFY(!SnackBar::current(&window));
    }

    void liesAlongTheBottomOfTheWindow() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto* bar = SnackBar::show(&window, "message", SnackBar::Kind::Warning);
        // `QRect::bottom()` is top + height - 1: for the 600-pixel window both sides are 599.
        QCOMPARE(bar->geometry().bottom(), window.rect().bottom());
        QCOMPARE(bar->width(), 800);
        window.resize(1000, 700);
        QCOMPARE(bar->geometry().bottom(), window.rect().bottom());
        QCOMPARE(bar->width(), 1000);
    }

    void kindsHaveTheirColours() {
        QCOMPARE(SnackBar::colorOf(SnackBar::Kind::Success), QColor(0x4C, 0xAF, 0x50));
        QCOMPARE(SnackBar::colorOf(SnackBar::Kind::Error), QColor(0xF4, 0x43, 0x36));
        QCOMPARE(SnackBar::colorOf(SnackBar::Kind::Warning), QColor(0xFF, 0x98, 0x00));
    }

    void bannerStaysUntilHiddenAndRunsItsAction() {
        QWidget page;
        page.resize(800, 600);
        page.show();
        int runs = 0;
        Banner::show(&page, "one", Qt::darkGreen, {{"OK", [&] { Banner::hideCurrent(&page); ++runs; }}});
        QTest::qWait(20);
        QVERIFY(Banner::current(&page));
        QCOMPARE(Banner::current(&page)->geometry().top(), 0);
        // The first banner goes without a click, so the single run counted below comes from the
        // second one's button.
        Banner::clearAll(&page);
        auto* second = Banner::show(&page, "two", Qt::darkGreen, {{"OK", [&] { Banner::hideCurrent(&page); ++runs; }}});
        QCOMPARE(Banner::current(&page), second);
        QCOMPARE(second->text(), QString("two"));
        QTest::mouseClick(second->actionButtons().first(), Qt::LeftButton);
        QCOMPARE(runs, 1);
        // The action hides the banner itself, from inside its own button's click.
        QVERIFY(!Banner::current(&page));
    }
};

} // namespace kestrova

using kestrova::SnackBarTest;
KESTROVA_TEST(SnackBarTest)
#include "snack_bar_test.moc"
