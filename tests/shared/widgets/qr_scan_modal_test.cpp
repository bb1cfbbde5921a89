/*
 * Drives the camera scan dialog and the manual entry dialog from opening to result, with pictures
 * made on the spot and a file picker that answers from a list. A picture is read after the click
 * has returned, so the tests wait for the outcome: a code closes the dialog and then reaches the
 * caller's callback, while a failed read leaves it open for another try. open() ties both
 * callbacks to a Setup, which must therefore outlive the dialog's use.
 */
#include "shared/widgets/qr_scan_modal.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include "barcode_pictures.h"
#include "test_registry.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;

class QrScanModalTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // The three paths lie inside dir_, which removes its files when it is destroyed.
    QString goodPhoto_;
    QString blankPhoto_;
    QString notAPicture_;

    // The camera dialog over a till window, with the picker answering `picks` in turn.
    struct Setup {
        QWidget till;
        QStringList codes;
        QStringList picks;
        int closed = 0;
        // Turns null when the dialog is deleted, which is how the tests see that a closed dialog
        // is really gone.
        QPointer<CameraScanDialog> dialog;
        QString startFolder;
    };
    void open(Setup& s) {
        s.till.show();
        s.dialog = showQrScanModal(&s.till, [&s](const QString& code) { s.codes << code; }, [&s] { ++s.closed; });
        s.dialog->setFilePicker([&s](QWidget*, const QString& start, std::function<void(const QString&)> done) {
            s.startFolder = start;
            // Answers at once, inside the click. An empty path means a cancelled picker, which a
            // test gets once its picks are used up. The list is read at that moment, so picks may
            // be added after open().
            done(s.picks.isEmpty() ? QString() : s.picks.takeFirst());
        });
    }

private slots:
    void initTestCase() {
        goodPhoto_ = test::savePicture(test::drawCode(ZXing::BarcodeFormat::EAN13, "5901234123457"),
                                       dir_.filePath("good.jpg"));
        QImage blank(800, 600, QImage::Format_RGB32);
        blank.fill(Qt::white);
        blankPhoto_ = test::savePicture(blank, dir_.filePath("blank.png"));
        notAPicture_ = dir_.filePath("letter.png");
        QFile f(notAPicture_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A picture by its name alone: the content is plain text, so loading it as an image fails.
        f.write("Bonjour, ceci n'est pas une image.");
    }

    void cancelledPickerLeavesTheDialogOpenAndIdle() {
        Setup s;
        open(s);
        s.dialog->pickButton()->click();
        QVERIFY(s.dialog->isVisible());
        QVERIFY(!s.dialog->isBusy());
        QVERIFY(s.dialog->errorText().isEmpty());
        QVERIFY(!SnackBar::current(&s.till));
        QVERIFY(s.startFolder.isEmpty());  // no USERPROFILE camera roll here: the system's choice
    }

    void goodPhotoClosesThenRunsTheActionOnce() {
        Setup s;
        open(s);
        s.picks << goodPhoto_;
        bool closedBeforeAction = false;
        // Runs as the dialog finishes. If codes is still empty then, the dialog closed before the
        // action ran.
        QObject::connect(s.dialog, &QDialog::finished, [&] { closedBeforeAction = s.codes.isEmpty(); });
        QSignalSpy ended(s.dialog.data(), &CameraScanDialog::scanEnded);
        s.dialog->pickButton()->click();
        // Still busy here because click() returns before the picture is read; the result arrives
        // while QTRY_COMPARE runs the event loop. Until then the disabled buttons keep a second
        // action from starting.
        QVERIFY(s.dialog->isBusy());
        QVERIFY(!s.dialog->pickButton()->isEnabled());
        QVERIFY(!s.dialog->manualButton()->isEnabled());
        QVERIFY(!s.dialog->cameraButton()->isEnabled());
        QCOMPARE(s.dialog->pickButton()->text(), QStringLiteral("Lecture en cours…"));
        QTRY_COMPARE(s.codes, QStringList{"5901234123457"});
        QVERIFY(closedBeforeAction);
        QCOMPARE(s.closed, 1);
        QTRY_VERIFY(!s.dialog);  // deleted once closed
    }

    void pictureWithoutACode_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("blank photo") << "blank";
        QTest::newRow("not a picture") << "letter";
    }
    // No code: the two-line message in the dialog, the orange notice, and the dialog stays for
    // another try, which then clears the message.
    void pictureWithoutACode() {
        QFETCH(QString, which);
        Setup s;
        open(s);
        // The first click takes the file without a code, the second the good photo.
        s.picks << (which == "blank" ? blankPhoto_ : notAPicture_) << goodPhoto_;
        // The spy is in place before the click, so the end of the scan cannot be missed.
        QSignalSpy ended(s.dialog.data(), &CameraScanDialog::scanEnded);
        s.dialog->pickButton()->click();
        QVERIFY(ended.wait());
        QVERIFY(s.dialog->isVisible());
        QVERIFY(!s.dialog->isBusy());
        QVERIFY(s.dialog->pickButton()->isEnabled());
        QCOMPARE(s.dialog->errorText(),
                 QStringLiteral("Aucun code-barres détecté.\nEssayez avec une photo plus nette ou rapprochez-vous du code."));
        // The notice is looked up on the till, not in the dialog, which shows its own longer
        // message.
        SnackBar* notice = SnackBar::current(&s.till);
        QVERIFY(notice);
        QCOMPARE(notice->text(), QStringLiteral("Aucun code-barres détecté dans cette image."));
        QCOMPARE(notice->kind(), SnackBar::Kind::Warning);
        QCOMPARE(notice->durationMs(), 4000);
        QVERIFY(s.codes.isEmpty());

        s.dialog->pickButton()->click();
        // The message goes as soon as the new read starts, before its result is known.
        QVERIFY(s.dialog->errorText().isEmpty());
        QTRY_COMPARE(s.codes, QStringList{"5901234123457"});
    }

    void tapOutsideClosesWithoutAction() {
        Setup s;
        open(s);
        auto* barrier = s.till.findChild<TapOutsideBarrier*>();
        QVERIFY(barrier);
        QVERIFY(barrier->tapOutsideCloses());
        // A point near the barrier's corner, so that the click falls beside the dialog and not on
        // it.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(s.closed, 1);
        QTRY_VERIFY(!s.dialog);
        QVERIFY(s.codes.isEmpty());
    }

    void cancelRunsNoAction() {
        Setup s;
        open(s);
        s.dialog->cancelButton()->click();
        QCOMPARE(s.closed, 1);
        QTRY_VERIFY(!s.dialog);
        QVERIFY(s.codes.isEmpty());
    }

    // The camera dialog closes (so the caller's wait ends) and the manual one takes its place.
    void manualEntryDropsWhiteSpace_data() {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("code");
        QTest::newRow("typed spaces") << false << "590 1234 123457" << "5901234123457";
        QTest::newRow("pasted tab and breaks") << true << " 5901\t2341\r\n23457\n" << "5901234123457";
        QTest::newRow("pasted no-break spaces") << true << QString::fromUtf8("AB\u00a012\u202f3") << "AB123";
    }
    void manualEntryDropsWhiteSpace() {
        QFETCH(bool, paste);
        QFETCH(QString, input);
        QFETCH(QString, code);
        Setup s;
        open(s);
        s.dialog->manualButton()->click();
        QCOMPARE(s.closed, 1);
        ManualCodeDialog* manual = nullptr;
        // The manual dialog may appear only after the click has returned, so it is searched for
        // until it is visible; the focus is waited for in the same way.
        QTRY_VERIFY((manual = s.till.findChild<ManualCodeDialog*>()) && manual->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), manual->field());
        if (paste) {
            QApplication::clipboard()->setText(input);
            manual->field()->paste();
        } else {
            QTest::keyClicks(manual->field(), input);
        }
        // The spaces go in the field itself, before anything is confirmed: "590 1234 123457"
        // already reads 5901234123457 while the callback has not run.
        QCOMPARE(manual->field()->text(), code);
        QVERIFY(s.codes.isEmpty());
        QTest::keyClick(manual->field(), Qt::Key_Return);  // a scanner ends with Enter
        QCOMPARE(s.codes, QStringList{code});
        QVERIFY(!manual->isVisible());
    }

    void manualEntryEmptyDoesNothingAndCancelRunsNothing() {
        int runs = 0;
        QWidget till;
        till.show();
        auto* manual = new ManualCodeDialog([&](const QString&) { ++runs; }, &till);
        manual->open();
        // Confirming an empty field neither closes the dialog nor calls the callback; runs is
        // still 0 at the end.
        manual->validateButton()->click();
        QVERIFY(manual->isVisible());
        manual->cancelButton()->click();
        QVERIFY(!manual->isVisible());
        QCOMPARE(runs, 0);
        // The dialog is a child of till. Deleting it here takes it off its parent's list, so it is
        // not deleted twice.
        delete manual;
    }

    void cameraButtonWithoutCameraApp() {
#ifdef Q_OS_WIN
        QSKIP("the camera app is started on Windows");
#else
        Setup s;
        open(s);
        // With no camera app to start, the click ends in a warning on the till, and the dialog
        // stays open for the other ways of entering a code.
        s.dialog->cameraButton()->click();
        SnackBar* notice = SnackBar::current(&s.till);
        QVERIFY(notice);
        QCOMPARE(notice->kind(), SnackBar::Kind::Warning);
        QVERIFY(notice->text().contains(QStringLiteral("Caméra")));
        QVERIFY(s.dialog->isVisible());
#endif
    }
};

KESTROVA_TEST(QrScanModalTest)
#include "qr_scan_modal_test.moc"
