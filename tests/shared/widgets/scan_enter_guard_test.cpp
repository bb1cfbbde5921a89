#include "shared/widgets/scan_enter_guard.h"
#include "stamped_keys.h"
#include "test_registry.h"

#include <QCheckBox>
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

KESTROVA_TEST(ScanEnterGuardTest)
#include "scan_enter_guard_test.moc"
