/*
 * Checks how a run of keys is recognised as a barcode scan, first in a bare WedgeDecoder with
 * made-up times, then through a BarcodeListener set on a page inside a real window. Keys that
 * follow each other within 50 ms are gathered and Enter turns them into a code; a longer gap
 * throws them away. The window tests send keys to the focused widget and watch whether
 * barcodeScanned fires or the widget keeps them. The listener is built on the page, so init()
 * makes the page first and cleanup() deletes the listener before the window.
 */
#include "shared/widgets/barcode_listener.h"
#include "shared/widgets/wedge_decoder.h"
#include "test_registry.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace kestrova;

namespace {

// A scanner script: "+N" waits N ms, "<enter>" the main Enter, "<kp>" the keypad's, "<shift>" a key
// without text, "<tab>" a control key; any other token types its characters one key each.
struct Script {
    QStringList codes;
    QString unhandled;  // the tokens the decoder left to other handlers
};

// Runs the tokens through one fresh decoder on a clock of its own, so no real time passes. Time
// moves on waits and after typed characters: for "123" the keys come at 1000, 1010 and 1020, and
// an <enter> right after them at 1030.
Script runScript(const QStringList& tokens) {
    WedgeDecoder decoder;
    Script out;
    qint64 t = 1000;
    auto feed = [&](bool enter, const QString& text, const QString& name) {
        const auto outcome = decoder.keyDown(t, enter, text);
        // A key can be handled without giving a code, as a lone Enter is, so the two results are
        // recorded apart.
        if (!outcome.handled) out.unhandled += name;
        if (outcome.code) out.codes << *outcome.code;
    };
    for (const QString& token : tokens) {
        if (token.startsWith('+')) t += token.mid(1).toLongLong();
        else if (token == "<enter>") feed(true, "\r", "E");
        else if (token == "<kp>") feed(false, "\r", "K");
        else if (token == "<shift>") feed(false, {}, "S");
        else if (token == "<tab>") feed(false, "\t", "T");
        else
            for (QChar c : token) {
                feed(false, QString(c), c);
                // The step comes after the key, so a "+50" that follows makes a gap of 60 ms, not
                // 50.
                t += 10;
            }
    }
    return out;
}

} // namespace

class WedgeDecoderTest : public QObject {
    Q_OBJECT
private slots:
    void timing_data() {
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("unhandled");
        // Typing a token advances 10 ms per key.
        QTest::newRow("13 digits at 10 ms") << QStringList{"6111111111111", "<enter>"}
                                            << QStringList{"6111111111111"} << "";
        // The last digit is 60 ms old when Enter comes, so the digits are dropped. The empty last
        // column shows that Enter is handled all the same.
        QTest::newRow("60 ms before Enter") << QStringList{"6111111111111", "+50", "<enter>"}
                                            << QStringList{} << "";
        // The limit is inclusive: 3 is typed at 1020, Enter comes at 1020 + 10 + 40 = 1070, and
        // the code survives.
        QTest::newRow("exactly 50 ms keeps") << QStringList{"123", "+40", "<enter>"} << QStringList{"123"} << "";
        // 4 comes 60 ms after 3, so 123 is discarded and the code starts again at 4.
        QTest::newRow("60 ms gap starts a new code") << QStringList{"123", "+50", "456", "<enter>"}
                                                     << QStringList{"456"} << "";
        QTest::newRow("two scans 200 ms apart") << QStringList{"AB1", "<enter>", "+200", "CD2", "<enter>"}
                                                << QStringList{"AB1", "CD2"} << "";
        // The keypad's Enter is left to other handlers and does not break the code either: 34
        // joins the 12 before it.
        QTest::newRow("keypad Enter ends nothing") << QStringList{"12", "<kp>", "34", "<enter>"}
                                                   << QStringList{"1234"} << "K";
        QTest::newRow("spaces inside kept, around trimmed") << QStringList{" AB 12 ", "<enter>"}
                                                            << QStringList{"AB 12"} << "";
        QTest::newRow("Enter alone is handled") << QStringList{"<enter>"} << QStringList{} << "";
        // 2 is typed at 1010, shift at 1050 and A at 1090. A comes 80 ms after 2, yet the code
        // holds, because the key without text restarts the 50 ms count.
        QTest::newRow("a key without text keeps the rhythm")
            << QStringList{"12", "+30", "<shift>", "+40", "A", "<enter>"} << QStringList{"12A"} << "S";
        // Tab does carry text, "\t", but it stays out of the code and is left to other handlers.
        QTest::newRow("control keys are not collected") << QStringList{"12", "<tab>", "3", "<enter>"}
                                                        << QStringList{"123"} << "T";
    }
    void timing() {
        QFETCH(QStringList, tokens);
        QFETCH(QStringList, codes);
        QFETCH(QString, unhandled);
        const Script out = runScript(tokens);
        QCOMPARE(out.codes, codes);
        QCOMPARE(out.unhandled, unhandled);
    }
};

class BarcodeListenerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window_;
    // Qt parents own these three: the page belongs to the window, the field and the button to the
    // page. They die with window_, so the pointers are stale from cleanup() until the next init().
    QWidget* page_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* button_ = nullptr;
    std::unique_ptr<BarcodeListener> listener_;
    // Runs on from test to test and stays above zero: a key event built without a time has
    // timestamp 0, which is the separate case of syntheticEventsWithoutTimeUseTheMonotonicClock().
    quint64 time_ = 5000;

    QWidget* target() { return QApplication::focusWidget() ? QApplication::focusWidget() : window_.get(); }

    // Sends one key press and release to where the keyboard goes, stamped with the scanner's clock.
    void key(int code, const QString& text, quint64 gapMs = 10, bool repeat = false) {
        time_ += gapMs;
        QKeyEvent down(QEvent::KeyPress, code, Qt::NoModifier, text, repeat);
        down.setTimestamp(time_);
        QApplication::sendEvent(target(), &down);
        QKeyEvent up(QEvent::KeyRelease, code, Qt::NoModifier, text, repeat);
        // The release does not move time_, so gapMs is measured from press to press.
        up.setTimestamp(time_ + 2);
        QApplication::sendEvent(target(), &up);
    }
    void scan(const QString& code, quint64 gapBeforeEnter = 10) {
        // Qt numbers letter keys by their capitals, hence toUpper(); the case of the code travels
        // in the text.
        for (QChar c : code) key(c == ' ' ? Qt::Key_Space : c.toUpper().unicode(), QString(c));
        key(Qt::Key_Return, "\r", gapBeforeEnter);
    }

private slots:
    void init() {
        window_ = std::make_unique<QWidget>();
        page_ = new QWidget(window_.get());
        auto* layout = new QVBoxLayout(page_);
        field_ = new QLineEdit(page_);
        button_ = new QPushButton("Encaisser", page_);
        layout->addWidget(field_);
        layout->addWidget(button_);
        (new QVBoxLayout(window_.get()))->addWidget(page_);
        listener_ = std::make_unique<BarcodeListener>(page_);
        window_->show();
        window_->activateWindow();
        // Focus takes effect in an active window. Without this wait focusWidget() could be null,
        // and target() would send the keys to the window instead of the widget under test.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    void cleanup() {
        listener_.reset();
        window_.reset();
    }

    void scanReachesTheListener() {
        QSignalSpy spy(listener_.get(), &BarcodeListener::barcodeScanned);
        page_->setFocus();
        scan("6111111111111");
        // Same digits, but 60 ms before Enter is past the limit, so the count stays at 1.
        scan("6111111111111", 60);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), "6111111111111");
    }

    void focusedLineEditKeepsItsKeys() {
        QSignalSpy spy(listener_.get(), &BarcodeListener::barcodeScanned);
        field_->setFocus();
        // The field is not marked scan aware here, so even a burst at scanner speed is plain text
        // for it.
        scan("ABC1");
        QCOMPARE(spy.count(), 0);
        QCOMPARE(field_->text(), "ABC1");
    }

    void focusedButtonIsNotPressedByAScannedSpace() {
        QSignalSpy spy(listener_.get(), &BarcodeListener::barcodeScanned);
        QSignalSpy clicks(button_, &QPushButton::clicked);
        button_->setFocus();
        // A QPushButton is clicked by the press and release of Space, so the listener has to take
        // the space as part of the code before the button acts on it.
        scan("A B");
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), "A B");
    }

    void heldKeysAddNothing() {
        QSignalSpy spy(listener_.get(), &BarcodeListener::barcodeScanned);
        page_->setFocus();
        key('1', "1");
        // Repeats arrive at scanner pace, so by timing alone the code would be "111"; the repeat
        // flag is what rules them out.
        key('1', "1", 10, true);
        key('1', "1", 10, true);
        key(Qt::Key_Return, "\r");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), "1");
    }

    void syntheticEventsWithoutTimeUseTheMonotonicClock() {
        QSignalSpy spy(listener_.get(), &BarcodeListener::barcodeScanned);
        page_->setFocus();
        // These keys carry no timestamp, so real time counts: they go out back to back, while the
        // 80 ms wait further down exceeds the 50 ms limit and loses "XY".
        QTest::keyClicks(page_, "XY12");
        QTest::keyClick(page_, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), "XY12");
        QTest::keyClicks(page_, "XY");
        QTest::qWait(80);
        QTest::keyClick(page_, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
    }

    void silentWhileTheTillHasNotTheKeyboard_data() {
        QTest::addColumn<QString>("reason");
        QTest::newRow("disabled") << "disabled";
        QTest::newRow("page hidden") << "hidden";
        QTest::newRow("modal dialog") << "modal";
    }
    void silentWhileTheTillHasNotTheKeyboard() {
        QFETCH(QString, reason);
        QSignalSpy spy(listener_.get(), &BarcodeListener::barcodeScanned);
        // Declared outside the branches so that the dialog is still open during the scan.
        std::unique_ptr<QDialog> dialog;
        if (reason == "disabled") listener_->setEnabled(false);
        if (reason == "hidden") page_->hide();
        if (reason == "modal") {
            dialog = std::make_unique<QDialog>(window_.get());
            dialog->setModal(true);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        }
        scan("123456");
        QCOMPARE(spy.count(), 0);
    }

    void focusComesBackWhenNothingHasIt() {
        field_->setFocus();
        QVERIFY(field_->hasFocus());
        field_->clearFocus();
        // The focus comes back after a delay, so the check polls for up to a second. On failure it
        // prints the class of the widget that holds the focus.
        QTRY_VERIFY2_WITH_TIMEOUT(page_->hasFocus(), QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none", 1000);

        listener_->setEnabled(false);
        field_->setFocus();
        field_->clearFocus();
        // That nothing happens cannot be polled for, so this waits three times the reclaim delay
        // before looking.
        QTest::qWait(3 * BarcodeListener::kReclaimDelayMs);
        QVERIFY(!page_->hasFocus());
    }

    // An amount field of the till: keys typed by a person reach it, Enter included; a burst at
    // scanner speed ended by Enter is a scan that landed there: the field gets its text back (as
    // typed, so its value is applied again), gives up the keyboard, and the code goes out.
    void aScanIntoAnAmountFieldIsAScan_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("empty field") << "";
        QTest::newRow("a typed rebate") << "25";
    }
    void aScanIntoAnAmountFieldIsAScan() {
        QFETCH(QString, before);
        // Without this mark the field would keep the scan as typed text, as in
        // focusedLineEditKeepsItsKeys().
        BarcodeListener::markScanAware(field_);
        QSignalSpy spy(listener_.get(), &BarcodeListener::barcodeScanned);
        QStringList edits;
        connect(field_, &QLineEdit::textEdited, this, [&](const QString& text) { edits << text; });
        QSignalSpy entered(field_, &QLineEdit::returnPressed);
        field_->setFocus();
        // setText() does not emit textEdited, so this value enters edits only if the listener puts
        // it back as an edit.
        field_->setText(before);
        scan("6111111111111");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), "6111111111111");
        QCOMPARE(field_->text(), before);
        // The "-" tells no edit at all from a last edit that is empty, which is what the "empty
        // field" row expects.
        QCOMPARE(edits.isEmpty() ? QString("-") : edits.last(), before);  // applied again
        QCOMPARE(entered.count(), 0);
        QVERIFY(!field_->hasFocus());

        // A person: a gap before every key. The keys and Enter are the field's.
        field_->setFocus();
        // Gaps of 200 ms are past the limit, so the keys add to what is there: "25" becomes
        // "2540", and Enter fires returnPressed once.
        for (QChar c : QString("40")) key(c.unicode(), QString(c), 200);
        key(Qt::Key_Return, "\r", 200);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(field_->text(), before + "40");
        QCOMPARE(entered.count(), 1);
    }

    // A quantity or an amount typed quickly into such a field, its last key rolled into Enter, is
    // typing: the field keeps it and its Enter applies it; from the length of a code it is a scan.
    void quickTypingIntoAnAmountFieldIsTyping_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("enterMs");
        QTest::addColumn<bool>("scan");
        QTest::newRow("a quantity, Enter at once") << "2" << 30 << 5 << false;
        QTest::newRow("cash given, keys 30 ms apart") << "500" << 30 << 20 << false;
        QTest::newRow("cash given, keys 45 ms apart") << "1500" << 45 << 40 << false;
        // Gaps of 50 ms are still within what the decoder joins, so pace alone would make this a
        // scan; its four characters are what keep it typing. The shortest scan below has five.
        QTest::newRow("a rebate, keys 50 ms apart") << "1250" << 50 << 50 << false;
        QTest::newRow("five keys at a scanner's pace") << "61110" << 10 << 10 << true;
        QTest::newRow("an EAN-8") << "61234567" << 10 << 10 << true;
    }
    void quickTypingIntoAnAmountFieldIsTyping() {
        QFETCH(QString, typed);
        QFETCH(int, gapMs);
        QFETCH(int, enterMs);
        QFETCH(bool, scan);
        BarcodeListener::markScanAware(field_);
        QSignalSpy spy(listener_.get(), &BarcodeListener::barcodeScanned);
        QSignalSpy entered(field_, &QLineEdit::returnPressed);
        field_->setFocus();
        // The keyboard was idle before the first key.
        for (qsizetype i = 0; i < typed.size(); ++i) key(typed[i].unicode(), QString(typed[i]), i == 0 ? 500 : quint64(gapMs));
        key(Qt::Key_Return, "\r", quint64(enterMs));
        QCOMPARE(spy.count(), scan ? 1 : 0);
        QCOMPARE(entered.count(), scan ? 0 : 1);
        // The field was empty before the first key, so getting its text back after a scan leaves
        // it empty.
        QCOMPARE(field_->text(), scan ? QString() : typed);
        if (scan) QCOMPARE(spy.at(0).at(0).toString(), typed);
    }

    // A window manager hands the window back its activation with nothing focused: the page takes
    // the keyboard again.
    void theKeyboardComesBackWhenTheWindowIsActivatedAgain() {
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // A window remembers its last focused child and hands it the focus on activation. Clearing
        // that leaves nothing focused, so the page can get the keyboard only by the listener
        // taking it.
        if (QWidget* f = window_->focusWidget()) f->clearFocus();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QTRY_VERIFY2_WITH_TIMEOUT(page_->hasFocus(), QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none", 1000);
        // The answer tells whether the window had a page to take the keyboard: the other window
        // has no listener, so it gives false.
        QVERIFY(BarcodeListener::takeKeyboard(window_.get()));
        QVERIFY(!BarcodeListener::takeKeyboard(&other));
    }

    void textFieldsAreRecognised() {
        QVERIFY(BarcodeListener::isTextField(field_));
        // A read-only line edit takes no typing, so it does not count as a text field. Null is
        // accepted and gives false.
        field_->setReadOnly(true);
        QVERIFY(!BarcodeListener::isTextField(field_));
        QVERIFY(!BarcodeListener::isTextField(button_));
        QVERIFY(!BarcodeListener::isTextField(nullptr));
    }
};

KESTROVA_TEST(WedgeDecoderTest)
KESTROVA_TEST(BarcodeListenerTest)
#include "barcode_listener_test.moc"
