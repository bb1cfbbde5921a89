// The back-office forms under a keyboard-wedge scanner: a code scanned into a field, Enter
// included, stays in that field and the cursor moves on; the form is neither confirmed nor saved.
// Enter typed by hand still presses the form's default button.
#include "features/manager/widgets/customer_form_dialog.h"
#include "features/manager/widgets/extra_barcode_dialog.h"
#include "features/manager/widgets/product_form_dialog.h"
#include "features/manager/widgets/promo_code_form_dialog.h"
#include "features/manager/widgets/stock_adjust_dialog.h"

#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

struct OpenForm {
    QPointer<QDialog> dialog;
    QLineEdit* code = nullptr;  // where the scan lands
    QWidget* next = nullptr;    // where the cursor goes after it
};

OpenForm openForm(const QString& name, QWidget* host) {
    OpenForm f;
    auto line = [&](const char* objectName) { return f.dialog->findChild<QLineEdit*>(QString::fromLatin1(objectName)); };
    if (name == "extra code") {
        f.dialog = ExtraBarcodeDialog::openOver(host, std::nullopt, 1250, [](const ExtraBarcodeDialog::Entry&) {
            return std::optional<QString>();
        }, {});
        f.code = line("variantCodeField");
        f.next = line("variantLabelField");
    } else if (name == "product") {
        f.dialog = ProductFormDialog::openOver(host, std::nullopt, {});
        f.code = line("barcodeField");
        f.next = line("titleField");
    } else if (name == "promo code") {
        f.dialog = PromoCodeFormDialog::openOver(host, std::nullopt, {});
        f.code = line("codeField");
        f.next = f.dialog->findChild<QComboBox*>("businessChoice");
    } else if (name == "customer") {
        f.dialog = CustomerFormDialog::openOver(host, ClientType::individual, std::nullopt, {});
        f.code = line("phoneField");
        f.next = line("emailField");
    } else if (name == "stock count") {
        f.dialog = StockAdjustDialog::openOver(host, 12, {});
        f.code = line("quantityField");
        f.next = f.dialog->findChild<QComboBox*>("reasonChoice");
    }
    return f;
}

QPushButton* defaultButton(QDialog* dialog) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isDefault()) return b;
    return nullptr;
}

} // namespace

class ScanEnterFormsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<QWidget> host_;

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        host_ = std::make_unique<QWidget>();
        host_->resize(1366, 768);
        host_->show();
    }
    void cleanup() {
        host_.reset();
        db_.reset();
    }

    void aScanFillsTheFieldAndTypedEnterConfirms_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("scanned");
        for (const char* form : {"extra code", "product", "promo code", "customer", "stock count"})
            QTest::newRow(form) << form << "6140000000007";
    }
    void aScanFillsTheFieldAndTypedEnterConfirms() {
        QFETCH(QString, form);
        QFETCH(QString, scanned);
        OpenForm f = openForm(form, host_.get());
        QVERIFY(f.dialog && f.code && f.next);
        f.dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.dialog));
        QPushButton* confirm = defaultButton(f.dialog);
        QVERIFY(confirm);
        QSignalSpy presses(confirm, &QPushButton::clicked);

        f.code->clear();
        f.code->setFocus();
        StampedKeys keys;
        keys.scan(scanned);
        QCOMPARE(f.code->text(), scanned);
        QCOMPARE(presses.count(), 0);
        QVERIFY(f.dialog && f.dialog->isVisible());
        QCOMPARE(QApplication::focusWidget(), f.next);

        f.code->setFocus();
        keys.enter(400);
        QCOMPARE(presses.count(), 1);
        if (f.dialog) f.dialog->reject();
    }
};

KESTROVA_TEST(ScanEnterFormsTest)
#include "scan_enter_forms_test.moc"
