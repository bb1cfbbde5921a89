#include "shared/widgets/scan_enter_guard.h"
#include "stamped_keys.h"
#include "test_registry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kestrova;
using namespace kestrova::test;

// A dialog shaped like the back-office forms: a code field with a camera button beside it, a hidden
// field, a label, a check box, a quantity and a default button.
class ScanEnterGuardTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QDialog> dialog_;
    QPushButton* confirm_ = nullptr;

    QLineEdit* field(const QString& name) { return dialog_->findChild<QLineEdit*>(name); }

private slots:
    void init() {
        dialog_ = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(dialog_.get());
        auto add = [&](QWidget* w, const QString& name) {
            w->setObjectName(name);
            layout->addWidget(w);
        };
        add(new QLineEdit, "code");
        add(new QToolButton, "camera");
        add(new QLineEdit, "hidden");
        add(new QLineEdit, "label");
        add(new QCheckBox("Prix différent"), "switch");
        add(new QLineEdit, "quantity");
        confirm_ = new QPushButton("Ajouter");
        confirm_->setDefault(true);
        layout->addWidget(confirm_);
        connect(confirm_, &QPushButton::clicked, dialog_.get(), &QDialog::accept);
        ScanEnterGuard::install(dialog_.get());
        dialog_->show();
        field("hidden")->hide();
        dialog_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
    }
    void cleanup() { dialog_.reset(); }

    void enterEndsAScanOrConfirms_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<quint64>("keyGap");
        QTest::addColumn<quint64>("enterGap");
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<int>("confirmed");
        QTest::newRow("scan moves to the next field") << "code" << quint64(10) << quint64(10) << "label" << 0;
        QTest::newRow("scan in the last field stays") << "quantity" << quint64(10) << quint64(10) << "quantity" << 0;
        QTest::newRow("exactly 50 ms is still a scan") << "code" << quint64(50) << quint64(50) << "label" << 0;
        QTest::newRow("typed by hand confirms") << "code" << quint64(150) << quint64(400) << "code" << 1;
        QTest::newRow("a pause before Enter confirms") << "code" << quint64(10) << quint64(60) << "code" << 1;
    }
    void enterEndsAScanOrConfirms() {
        QFETCH(QString, start);
        QFETCH(quint64, keyGap);
        QFETCH(quint64, enterGap);
        QFETCH(QString, focusAfter);
        QFETCH(int, confirmed);
        QSignalSpy clicks(confirm_, &QPushButton::clicked);
        field(start)->setFocus();
        StampedKeys keys;
        keys.type("6140000000007", keyGap);
        keys.enter(enterGap);
        QCOMPARE(field(start)->text(), QString("6140000000007"));
        QCOMPARE(clicks.count(), confirmed);
        QCOMPARE(dialog_->isVisible(), confirmed == 0);
        if (!confirmed) QCOMPARE(QApplication::focusWidget(), field(focusAfter));
    }

    // After a scan, the next Enter typed by hand confirms as before; the keypad's Enter is never a scan's end.
    void handEnterAfterAScanConfirms() {
        QSignalSpy clicks(confirm_, &QPushButton::clicked);
        field("code")->setFocus();
        StampedKeys keys;
        keys.scan("PK6-SHAMP");
        QCOMPARE(clicks.count(), 0);
        keys.type("Pack 6", 10);
        keys.key(Qt::Key_Enter, "\r", 10, Qt::KeypadModifier);
        QCOMPARE(clicks.count(), 1);
    }
};

// The same dialog with its code field named, and a list box of units: a burst anywhere else is
// taken back, the field showing what it held before, and the dialog is told.
class ScanEnterCodeFieldsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QDialog> dialog_;
    QPushButton* confirm_ = nullptr;
    QComboBox* unit_ = nullptr;
    QList<QWidget*> refused_;

    QLineEdit* field(const QString& name) { return dialog_->findChild<QLineEdit*>(name); }

private slots:
    void init() {
        dialog_ = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(dialog_.get());
        for (const char* name : {"code", "label", "quantity"}) {
            auto* edit = new QLineEdit;
            edit->setObjectName(name);
            layout->addWidget(edit);
        }
        unit_ = new QComboBox;
        unit_->addItems({"pcs", "kg", "614 g", "6 pack"});
        layout->addWidget(unit_);
        confirm_ = new QPushButton("Ajouter");
        confirm_->setObjectName("confirm");
        confirm_->setDefault(true);
        layout->addWidget(confirm_);
        connect(confirm_, &QPushButton::clicked, dialog_.get(), &QDialog::accept);
        refused_.clear();
        ScanEnterGuard::install(dialog_.get(), {field("code")}, [this](QWidget* w) { refused_.append(w); });
        dialog_->show();
        dialog_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
    }
    void cleanup() { dialog_.reset(); }

    void aBurstStaysOnlyInTheCodeField_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("selected");  // the field's text selected, as Tab leaves it
        QTest::addColumn<int>("bursts");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<int>("refused");
        QTest::newRow("a code scanned") << "code" << "" << false << 1 << "6140000099995" << "label" << 0;
        QTest::newRow("a code scanned after another") << "code" << "6140000000007" << false << 1 << "6140000099995" << "label" << 0;
        QTest::newRow("a code scanned over a selected one") << "code" << "6140000000007" << true << 1 << "6140000099995" << "label" << 0;
        QTest::newRow("a scan in the label") << "label" << "Pack 6" << false << 1 << "Pack 6" << "label" << 1;
        QTest::newRow("a scan over the selected label") << "label" << "Pack 6" << true << 1 << "Pack 6" << "label" << 1;
        QTest::newRow("two scans in the quantity") << "quantity" << "97" << false << 2 << "97" << "quantity" << 2;
        QTest::newRow("three scans in an empty label") << "label" << "" << false << 3 << "" << "label" << 3;
    }
    void aBurstStaysOnlyInTheCodeField() {
        QFETCH(QString, start);
        QFETCH(QString, before);
        QFETCH(bool, selected);
        QFETCH(int, bursts);
        QFETCH(QString, after);
        QFETCH(QString, focusAfter);
        QFETCH(int, refused);
        QSignalSpy clicks(confirm_, &QPushButton::clicked);
        QLineEdit* edit = field(start);
        edit->setText(before);
        edit->setFocus();
        if (selected) edit->selectAll();
        else edit->setCursorPosition(int(before.size()));
        StampedKeys keys;
        for (int i = 0; i < bursts; ++i) keys.scan("6140000099995");
        QCOMPARE(edit->text(), after);
        QCOMPARE(QApplication::focusWidget(), field(focusAfter));
        QCOMPARE(refused_.size(), refused);
        for (QWidget* w : refused_) QCOMPARE(w, edit);
        QCOMPARE(clicks.count(), 0);
        QVERIFY(dialog_->isVisible());
    }

    // Keys a person rolls quickly, even into Enter, are typing: a run is a scan only from the
    // length of the shortest code. Each key's gap is the time since the key before (the first after
    // a pause); the codes, at any pace within 50 ms, are still scans.
    void aShortRunIsTyping_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("gaps");
        QTest::addColumn<int>("enterGap");
        QTest::addColumn<bool>("scan");
        QTest::newRow("1500, the last digit rolled into Enter") << "quantity" << "1500" << QList<int>{300, 90, 90, 30} << 30 << false;
        QTest::newRow("1500 rolled throughout") << "quantity" << "1500" << QList<int>{300, 40, 40, 40} << 30 << false;
        QTest::newRow("a price keyed 50 ms apart") << "quantity" << "4850" << QList<int>{300, 50, 50, 50} << 50 << false;
        QTest::newRow("coca, its end rolled") << "code" << "coca" << QList<int>{300, 90, 40, 30} << 30 << false;
        QTest::newRow("coca at 30 ms") << "code" << "coca" << QList<int>{300, 30, 30, 30} << 30 << false;
        QTest::newRow("savon at 60 to 90 ms, a quick Enter") << "code" << "savon" << QList<int>{300, 60, 90, 70, 60} << 30 << false;
        QTest::newRow("two keys rolled on the button") << "confirm" << "12" << QList<int>{300, 30} << 30 << false;
        QTest::newRow("an EAN-8 at 30 ms") << "code" << "96385074" << QList<int>{300, 30, 30, 30, 30, 30, 30, 30} << 30 << true;
        QTest::newRow("an EAN-8 in the quantity") << "quantity" << "96385074" << QList<int>{300, 30, 30, 30, 30, 30, 30, 30} << 30 << true;
        QTest::newRow("a pack label of five") << "code" << "EAU-6" << QList<int>{300, 10, 10, 10, 10} << 10 << true;
        QTest::newRow("five keys 50 ms apart") << "quantity" << "61400" << QList<int>{300, 50, 50, 50, 50} << 50 << true;
    }
    void aShortRunIsTyping() {
        QFETCH(QString, start);
        QFETCH(QString, text);
        QFETCH(QList<int>, gaps);
        QFETCH(int, enterGap);
        QFETCH(bool, scan);
        QSignalSpy clicks(confirm_, &QPushButton::clicked);
        QWidget* target = dialog_->findChild<QWidget*>(start);
        target->setFocus();
        StampedKeys keys;
        for (int i = 0; i < text.size(); ++i) keys.type(text.mid(i, 1), quint64(gaps.at(i)));
        keys.enter(quint64(enterGap));
        auto* edit = qobject_cast<QLineEdit*>(target);
        if (!scan) {
            if (edit) QCOMPARE(edit->text(), text);
            QVERIFY(refused_.isEmpty());
            QCOMPARE(clicks.count(), 1);  // Enter confirms, as typed by hand
            return;
        }
        QCOMPARE(clicks.count(), 0);
        if (start == "code") {
            QCOMPARE(edit->text(), text);
            QCOMPARE(QApplication::focusWidget(), field("label"));
            QVERIFY(refused_.isEmpty());
        } else {
            QCOMPARE(edit->text(), QString());
            QCOMPARE(refused_, QList<QWidget*>{target});
        }
    }

    // What a person types stays, in every field, and Enter typed by hand confirms.
    void typedByHandIsKept() {
        QSignalSpy clicks(confirm_, &QPushButton::clicked);
        field("quantity")->setFocus();
        StampedKeys keys;
        keys.byHand("97");
        QCOMPARE(field("quantity")->text(), QString("97"));
        QVERIFY(refused_.isEmpty());
        QCOMPARE(clicks.count(), 1);
    }

    // Digits typed into a list box pick the choice they begin; a burst's choice is chosen back.
    void aBurstInAListBoxKeepsItsChoice() {
        QSignalSpy chosen(unit_, &QComboBox::activated);
        unit_->setFocus();
        StampedKeys keys;
        keys.type("614", 10);
        QCOMPARE(unit_->currentText(), QString("614 g"));  // the letters reach the box as typed
        keys.type("0000099995", 10);
        keys.enter(10);
        QCOMPARE(unit_->currentText(), QString("pcs"));
        QVERIFY(!chosen.isEmpty());
        QCOMPARE(chosen.last().first().toInt(), 0);  // told as a choice, as the letters were
        QCOMPARE(refused_, QList<QWidget*>{unit_});
    }

    // A code with a space inside scanned while the form's button has the keyboard presses
    // nothing: the burst's characters go nowhere and the form is told once; a space typed by hand
    // still presses the button.
    void aBurstOnAButtonPressesNothing() {
        QSignalSpy clicks(confirm_, &QPushButton::clicked);
        confirm_->setFocus();
        StampedKeys keys;
        keys.scan("AB 1234");
        keys.scan("61 40000099995");
        QCOMPARE(clicks.count(), 0);
        QVERIFY(dialog_->isVisible());
        QCOMPARE(refused_, (QList<QWidget*>{confirm_, confirm_, confirm_, confirm_}));  // at each burst, then at its Enter
        keys.key(Qt::Key_Space, " ", 400);
        QCOMPARE(clicks.count(), 1);
    }
};

KESTROVA_TEST(ScanEnterGuardTest)
KESTROVA_TEST(ScanEnterCodeFieldsTest)
#include "scan_enter_guard_test.moc"
