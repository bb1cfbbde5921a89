// The back-office forms under a keyboard-wedge scanner: a code scanned into the code field, Enter
// included, stays there and the cursor moves on; scanned anywhere else it is taken back and the
// form says where a code goes. The form is neither confirmed nor saved by a scan; Enter typed by
// hand still presses its default button. The wheel over a list box that does not hold the
// keyboard scrolls the form and leaves the choice alone.
#include "features/manager/widgets/customer_form_dialog.h"
#include "features/manager/widgets/extra_barcode_dialog.h"
#include "features/manager/widgets/product_form_dialog.h"
#include "features/manager/widgets/promo_code_form_dialog.h"
#include "features/manager/widgets/stock_adjust_dialog.h"

#include "core/repositories/customer_repository.h"
#include "shared/widgets/snack_bar.h"

#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"
#include "wheel_events.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

void addCustomer(const QString& company, ClientType type) {
    Customer c;
    c.name = QStringLiteral("Nadia Benali");
    c.companyName = company;
    c.clientType = type;
    CustomerRepository().create(c);
}

struct OpenForm {
    QPointer<QDialog> dialog;
    QWidget* first = nullptr;      // where the first scan lands: the code field, else the first field
    QLineEdit* code = nullptr;     // the field that takes a scanned code; none in a form without one
    QWidget* next = nullptr;       // where the cursor goes after a scan in the code field
    std::function<QString()> line; // the line that says where a scanned code goes
    QString lineText;
    std::optional<ExtraBarcodeDialog::Entry> taken;  // what "Ajouter" handed on, for the extra code
};

std::unique_ptr<OpenForm> openForm(const QString& name, QWidget* host) {
    auto f = std::make_unique<OpenForm>();
    OpenForm* raw = f.get();
    auto line = [raw](const char* objectName) { return raw->dialog->findChild<QLineEdit*>(QString::fromLatin1(objectName)); };
    if (name == "extra code") {
        auto* d = ExtraBarcodeDialog::openOver(host, std::nullopt, 70.12, [raw](const ExtraBarcodeDialog::Entry& e) {
            raw->taken = e;
            return std::optional<QString>();
        }, {});
        f->dialog = d;
        f->code = line("variantCodeField");
        f->next = line("variantLabelField");
        f->line = [d] { return d->errorText(); };
        f->lineText = ExtraBarcodeDialog::kScanGoesToCode;
    } else if (name == "product") {
        auto* d = ProductFormDialog::openOver(host, std::nullopt, {});
        f->dialog = d;
        f->code = line("barcodeField");
        f->next = line("titleField");
        f->line = [d] { return d->notice(); };
        f->lineText = ProductFormDialog::kScanGoesToCode;
    } else if (name == "promo code") {
        auto* d = PromoCodeFormDialog::openOver(host, std::nullopt, {});
        f->dialog = d;
        f->code = line("codeField");
        f->next = d->findChild<QComboBox*>("businessChoice");
        f->line = [d] {
            SnackBar* bar = SnackBar::current(d);
            return bar ? bar->text() : QString();
        };
        f->lineText = PromoCodeFormDialog::kScanGoesToCode;
    } else if (name == "customer") {
        auto* d = CustomerFormDialog::openOver(host, ClientType::business, std::nullopt, {});
        f->dialog = d;
        f->first = line("companyField");
        f->line = [d] { return d->errorText(); };
        f->lineText = CustomerFormDialog::kScanHasNoPlace;
    } else if (name == "stock count") {
        auto* d = StockAdjustDialog::openOver(host, 97, {});
        f->dialog = d;
        f->first = line("quantityField");
        f->line = [d] { return d->hintText(); };
        f->lineText = StockAdjustDialog::kScanIsNoQuantity;
    }
    if (f->code) f->first = f->code;
    return f;
}

QPushButton* defaultButton(QDialog* dialog) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isDefault()) return b;
    return nullptr;
}

// What each field and list box of a form shows, by name.
QMap<QString, QString> shown(QDialog* dialog) {
    QMap<QString, QString> out;
    for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
        if (!e->objectName().isEmpty()) out.insert(e->objectName(), e->text());
    for (QPlainTextEdit* e : dialog->findChildren<QPlainTextEdit*>()) out.insert(e->objectName(), e->toPlainText());
    for (QComboBox* c : dialog->findChildren<QComboBox*>()) out.insert(c->objectName(), c->currentText());
    for (QCheckBox* c : dialog->findChildren<QCheckBox*>()) out.insert(c->objectName(), c->isChecked() ? "on" : "off");
    return out;
}

} // namespace

class ScanEnterFormsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<QWidget> host_;

    static void addForms() {
        QTest::addColumn<QString>("form");
        for (const char* form : {"extra code", "product", "promo code", "customer", "stock count"}) QTest::newRow(form) << form;
    }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        // Digits typed into the business list pick this one: a scan there must not.
        addCustomer("614 Distribution", ClientType::business);
        host_ = std::make_unique<QWidget>();
        host_->resize(1366, 768);
        host_->show();
    }
    void cleanup() {
        host_.reset();
        db_.reset();
    }

    // One scan: in a code field it stays and the cursor moves on; in a form without one it is
    // taken back. Enter typed by hand then presses the form's default button.
    void aScanFillsTheCodeFieldAndTypedEnterConfirms_data() { addForms(); }
    void aScanFillsTheCodeFieldAndTypedEnterConfirms() {
        QFETCH(QString, form);
        auto f = openForm(form, host_.get());
        QVERIFY(f->dialog && f->first);
        f->dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->dialog));
        QPushButton* confirm = defaultButton(f->dialog);
        QVERIFY(confirm);
        QSignalSpy presses(confirm, &QPushButton::clicked);

        if (f->code) f->code->clear();
        f->first->setFocus();
        const QMap<QString, QString> before = shown(f->dialog);
        StampedKeys keys;
        keys.scan("6140000000007");
        QCOMPARE(presses.count(), 0);
        QVERIFY(f->dialog && f->dialog->isVisible());
        if (f->code) {
            QCOMPARE(f->code->text(), QString("6140000000007"));
            QCOMPARE(QApplication::focusWidget(), f->next);
            QCOMPARE(f->line(), QString());
        } else {
            QCOMPARE(shown(f->dialog), before);
            QCOMPARE(QApplication::focusWidget(), f->first);
            QCOMPARE(f->line(), f->lineText);
        }

        f->first->setFocus();
        keys.enter(400);
        QCOMPARE(presses.count(), 1);
        if (f->dialog) f->dialog->reject();
    }

    // A new product form opens with the keyboard in its code: the very first scan, nothing
    // clicked yet, is the product's code and the cursor moves on to the title.
    void theFirstScanOfANewProductIsItsCode() {
        auto f = openForm("product", host_.get());
        f->dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->dialog));
        QTRY_COMPARE(QApplication::focusWidget(), f->code);  // once the window manager has activated it
        StampedKeys keys;
        keys.scan("6140000000007");
        QCOMPARE(f->code->text(), QString("6140000000007"));
        QCOMPARE(QApplication::focusWidget(), f->next);
        QCOMPARE(f->line(), QString());
    }

    // Three notches of the wheel over a list box: without the keyboard it keeps its choice and
    // the form scrolls when it can; clicked into, the wheel changes the choice as usual.
    void theWheelChangesOnlyTheListThatHoldsTheKeyboard_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("keyboard");
        const QList<std::pair<const char*, const char*>> lists{{"product", "taxChoice"},
                                                               {"product", "unitChoice"},
                                                               {"promo code", "businessChoice"},
                                                               {"stock count", "reasonChoice"}};
        for (const auto& [form, control] : lists)
            for (bool keyboard : {false, true})
                QTest::addRow("%s, %s, %s", form, control, keyboard ? "keyboard in it" : "keyboard elsewhere")
                    << form << control << keyboard;
    }
    void theWheelChangesOnlyTheListThatHoldsTheKeyboard() {
        QFETCH(QString, form);
        QFETCH(QString, control);
        QFETCH(bool, keyboard);
        addCustomer("Sarl Tassili Boissons", ClientType::business);
        const TextScale textScale(1.6);  // the scrolling forms scroll
        auto f = openForm(form, host_.get());
        QVERIFY(f->dialog && f->first);
        f->dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->dialog));
        auto* list = f->dialog->findChild<QComboBox*>(control);
        QVERIFY(list);
        QWidget* focused = keyboard ? static_cast<QWidget*>(list) : f->first;
        focused->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        auto* area = qobject_cast<QScrollArea*>(list->parentWidget());
        for (QWidget* up = list->parentWidget(); up && !area; up = up->parentWidget()) area = qobject_cast<QScrollArea*>(up);
        if (area) QVERIFY(area->viewport()->rect().contains(list->mapTo(area->viewport(), list->rect().center())));
        const int choice = list->currentIndex();
        const int scrolled = area ? area->verticalScrollBar()->value() : 0;
        for (int notch = 0; notch < 3; ++notch) turnWheelOver(list);
        if (keyboard) {
            QVERIFY(list->currentIndex() != choice);
        } else {
            QCOMPARE(list->currentIndex(), choice);
            if (area && area->verticalScrollBar()->maximum() > scrolled)
                QVERIFY2(area->verticalScrollBar()->value() > scrolled, "the form did not scroll");
        }
        if (form == "product") QVERIFY(area && area->verticalScrollBar()->maximum() > 0);
        f->dialog->reject();
    }

    // Two and three scans in a row, as a manager scans a carton again when nothing seems to
    // happen: the code field holds the first code, every other field and list box what it held
    // before, the form stays open and one line says where a scanned code goes.
    void aSecondAndThirdScanChangeNothingElse_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("scans");
        for (const char* form : {"extra code", "product", "promo code", "customer", "stock count"})
            for (int scans : {2, 3}) QTest::addRow("%s, %d scans", form, scans) << form << scans;
    }
    void aSecondAndThirdScanChangeNothingElse() {
        QFETCH(QString, form);
        QFETCH(int, scans);
        auto f = openForm(form, host_.get());
        QVERIFY(f->dialog && f->first);
        f->dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->dialog));
        QSignalSpy presses(defaultButton(f->dialog), &QPushButton::clicked);
        if (f->code) f->code->clear();
        f->first->setFocus();
        QMap<QString, QString> expected = shown(f->dialog);
        if (f->code) expected.insert(f->code->objectName(), "6140000000007");

        StampedKeys keys;
        keys.scan("6140000000007");
        for (int i = 1; i < scans; ++i) keys.scan("6140000099995");
        QCOMPARE(shown(f->dialog), expected);
        QCOMPARE(f->line(), f->lineText);
        QCOMPARE(presses.count(), 0);
        QVERIFY(f->dialog->isVisible());
        if (f->dialog) f->dialog->reject();
    }

    // The extra code of a carton scanned three times: "Ajouter" hands on the code alone, one
    // piece a scan and no price of its own, instead of a quantity of six trillion pieces sold at
    // 420 712 806 851 657,40 DA.
    void theExtraCodeScannedThriceAddsOnlyItsCode() {
        auto f = openForm("extra code", host_.get());
        f->dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->dialog));
        f->code->setFocus();
        StampedKeys keys;
        for (const char* code : {"6140000000007", "6140000000007", "6140000099995"}) keys.scan(code);
        auto* dialog = qobject_cast<ExtraBarcodeDialog*>(f->dialog.data());
        QVERIFY(!dialog->priceSwitch()->isChecked());
        dialog->confirm();
        QVERIFY(f->taken);
        QCOMPARE(f->taken->code, QString("6140000000007"));
        QCOMPARE(f->taken->quantity, 1.0);
        QVERIFY(!f->taken->label);
        QVERIFY(!f->taken->priceOverride);
    }

    // A quantity typed by hand, then a scan: the count keeps what was typed.
    void theStockCountKeepsWhatWasTyped() {
        std::optional<double> counted;
        auto* dialog = StockAdjustDialog::openOver(host_.get(), 12, [&](std::optional<double> q, const QString&) { counted = q; });
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        dialog->quantityField()->setFocus();
        dialog->quantityField()->selectAll();
        StampedKeys keys;
        keys.type("97", 150);
        keys.key(Qt::Key_Shift, QString(), 300);  // the scanner taken in hand
        keys.scan("6140000099995");
        QCOMPARE(dialog->quantityField()->text(), QString("97"));
        QCOMPARE(dialog->hintText(), StockAdjustDialog::kScanIsNoQuantity);
        keys.enter(400);
        QCOMPARE(counted, std::optional<double>(97));
    }
};

KESTROVA_TEST(ScanEnterFormsTest)
#include "scan_enter_forms_test.moc"
