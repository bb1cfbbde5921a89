#include "shared/widgets/tap_outside_barrier.h"
#include "test_registry.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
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
        QCOMPARE(barrier->geometry(), window.geometry());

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
