#include "shared/theme/theme.h"
#include "shared/widgets/barcode_listener.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "test_registry.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScreen>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>

namespace kestrova {

class TapOutsideBarrierTest : public QObject {
    Q_OBJECT
private slots:
    void aClickOutsideClosesOnlyWhenAsked_data() {
        QTest::addColumn<bool>("tapOutsideCloses");
        QTest::newRow("closes") << true;
        QTest::newRow("stays") << false;
    }
    void aClickOutsideClosesOnlyWhenAsked() {
        QFETCH(bool, tapOutsideCloses);
        QWidget window;
        window.resize(1000, 700);
        window.show();
        auto* dialog = new QDialog;
        dialog->resize(300, 200);
        std::optional<int> result;
        QPointer<TapOutsideBarrier> barrier =
            TapOutsideBarrier::open(dialog, &window, tapOutsideCloses, [&](int r) { result = r; });
        QVERIFY(dialog->isVisible());
        // The barrier is the modal window: the page underneath takes no input meanwhile.
        QCOMPARE(QApplication::activeModalWidget(), barrier.data());
        QCOMPARE(barrier->geometry(), window.geometry() & window.screen()->geometry());

        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        if (tapOutsideCloses) {
            QCOMPARE(result, std::optional<int>(QDialog::Rejected));
            QTRY_VERIFY(barrier.isNull());
        } else {
            QVERIFY(!result);
            QVERIFY(dialog->isVisible());
            dialog->accept();
            QCOMPARE(result, std::optional<int>(QDialog::Accepted));
            QTRY_VERIFY(barrier.isNull());
        }
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A window that reaches past the screen's bottom edge (a window manager's title bar above it):
    // the barrier covers only what is on the screen, so no window manager moves it, and the
    // picture of the page keeps its place under it. A dialog of the till has no frame of its own.
    void theBarrierLiesOnTheWindowWithinTheScreen() {
        QWidget window;
        theme::useDarkTheme(&window);
        const QRect screen = window.screen()->geometry();
        window.setGeometry(screen.left(), screen.top() + 20, screen.width(), screen.height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* dialog = new QDialog;
        dialog->resize(300, 200);
        QPointer<TapOutsideBarrier> barrier = TapOutsideBarrier::open(dialog, &window, false);
        QVERIFY(window.geometry().bottom() > screen.bottom());
        QCOMPARE(barrier->geometry(), window.geometry() & screen);
        QCOMPARE(barrier->geometry().topLeft(), window.geometry().topLeft());
        QCOMPARE(barrier->pageOffset(), QPoint(0, 0));
        QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
        dialog->reject();
        QTRY_VERIFY(barrier.isNull());
    }

    void theResultIsReadWhileTheDialogLives() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto* dialog = new QDialog;
        dialog->setProperty("choice", "pack");
        QString seen;
        int answers = 0;
        TapOutsideBarrier::open(dialog, &window, true, [&](int) {
            seen = dialog->property("choice").toString();
            ++answers;
        });
        dialog->done(QDialog::Accepted);
        dialog->reject();  // a second close before the dialog goes (a late self-close) is not a second answer
        QCOMPARE(seen, QString("pack"));
        QCOMPARE(answers, 1);
    }

    // A dialog is sized and placed before it is shown: its share of the window (or its own size),
    // centred on the window, and never past the screen.
    void aDialogIsPlacedBeforeItIsShown_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSizeF>("fraction");  // empty: the dialog's own size
        QTest::addColumn<QSize>("expected");   // empty: bounded by the screen
        QTest::newRow("90 % x 85 % of the window") << QSize(700, 500) << QSizeF(0.9, 0.85) << QSize(630, 425);
        QTest::newRow("its own size") << QSize(700, 500) << QSizeF() << QSize(300, 200);
        QTest::newRow("a window larger than the screen") << QSize(4000, 3000) << QSizeF(0.9, 0.85) << QSize();
    }
    void aDialogIsPlacedBeforeItIsShown() {
        QFETCH(QSize, window);
        QFETCH(QSizeF, fraction);
        QFETCH(QSize, expected);
        QWidget till;
        till.resize(window);
        till.move(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        till.show();
        auto* dialog = new QDialog;
        dialog->setMinimumSize(300, 200);
        if (fraction.isValid()) dialog->setProperty(TapOutsideBarrier::kWindowFraction, fraction);
        QRect placedAtShow;
        struct ShowWatch : QObject {
            QRect* out;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Show) *out = static_cast<QWidget*>(o)->geometry();
                return false;
            }
        } watch;
        watch.out = &placedAtShow;
        dialog->installEventFilter(&watch);
        TapOutsideBarrier::open(dialog, &till, true);
        const QRect screen = till.screen()->availableGeometry();
        QCOMPARE(placedAtShow, dialog->geometry());  // nothing moved it once shown
        if (expected.isValid()) {
            QCOMPARE(dialog->size(), expected);
            QCOMPARE(dialog->geometry().center(), till.geometry().center());
        }
        QVERIFY(screen.contains(dialog->geometry()));
        dialog->reject();
    }

    // Once the dialog closes the window is active again and the keyboard is back: with the scanner
    // of the till when the window holds one, else with the widget that had it.
    void theWindowGetsTheKeyboardBack_data() {
        QTest::addColumn<bool>("scanner");
        QTest::newRow("a till page with its scanner") << true;
        QTest::newRow("a page without one") << false;
    }
    void theWindowGetsTheKeyboardBack() {
        QFETCH(bool, scanner);
        QWidget window;
        auto* page = new QWidget(&window);
        page->setFocusPolicy(Qt::ClickFocus);
        auto* field = new QLineEdit(page);
        auto* other = new QLineEdit(page);
        other->move(0, 40);
        window.resize(600, 400);
        std::unique_ptr<BarcodeListener> listener;
        if (scanner) listener = std::make_unique<BarcodeListener>(page);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        auto* dialog = new QDialog;
        auto* input = new QLineEdit(dialog);
        TapOutsideBarrier::open(dialog, &window, true);
        input->setFocus();
        QTRY_VERIFY(input->hasFocus());
        dialog->reject();
        QTRY_VERIFY(window.isActiveWindow());
        QWidget* expected = scanner ? page : static_cast<QWidget*>(field);
        QTRY_COMPARE(QApplication::focusWidget(), expected);
    }

    void closingTheWindowDropsTheDialogWithoutAnAnswer() {
        auto* window = new QWidget;
        window->resize(800, 600);
        window->show();
        QPointer<QDialog> dialog = new QDialog;
        bool answered = false;
        TapOutsideBarrier::open(dialog, window, true, [&](int) { answered = true; });
        delete window;
        QVERIFY(dialog.isNull());
        QVERIFY(!answered);
    }
};

} // namespace kestrova

using kestrova::TapOutsideBarrierTest;
KESTROVA_TEST(TapOutsideBarrierTest)
#include "tap_outside_barrier_test.moc"
