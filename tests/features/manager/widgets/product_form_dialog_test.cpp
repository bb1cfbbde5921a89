// The product form: what a new and an edited form show, what a save stores, the extra barcodes,
// the scanned texts and the generated codes.
#include "features/manager/widgets/product_form_dialog.h"
#include "core/phone_link/barcode_tcp_service.h"
#include "core/repositories/product_repository.h"
#include "core/utils/clock.h"
#include "core/utils/ean13.h"
#include "core/utils/formatters.h"
#include "core/utils/validators.h"
#include "features/manager/widgets/extra_barcode_dialog.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"

#include "../back_office_fixture.h"
#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Walks the widgets of the whole application and returns the first visible one of type T, in no
// set order. So at most one dialog of that type may be up when it is called, or the caller could
// get the wrong one. Null when none is shown.
template <typename T> T* shownDialog() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// A complete new-product form.
void fill(ProductFormDialog& form, const QString& code = QStringLiteral("ABC-1")) {
    // Leaves the form in a state that save() accepts; tests then change one field to see its
    // effect. The retail price of 1250 also feeds the price offered for extra codes: 6 pieces give
    // 7500 in pendingCodesAreCheckedNormalised.
    form.field("barcodeField")->setText(code);
    form.field("titleField")->setText(QStringLiteral("Huile d'olive vierge extra 1 L"));
    form.field("purchasePriceField")->setText(QStringLiteral("900"));
    form.field("retailPriceField")->setText(QStringLiteral("1250"));
}

// Types into the pending extra barcode dialog and presses "Ajouter"; the dialog's error, or empty.
QString addVariant(ProductFormDialog& form, const QString& code, const QString& quantity = QStringLiteral("1")) {
    form.openVariantDialog();
    auto* dialog = shownDialog<ExtraBarcodeDialog>();
    // No caller expects this text, so a dialog that failed to open shows up as a failed comparison
    // instead of a null dereference.
    if (!dialog) return QStringLiteral("no dialog");
    dialog->codeField()->setText(code);
    // Key presses insert into the text already there, so the field is emptied first. The quantity
    // goes in as keys because setText would bypass what the field does with typed input.
    dialog->quantityField()->clear();
    QTest::keyClicks(dialog->quantityField(), quantity);
    dialog->confirm();
    // A dialog still visible after confirm() has refused the code. Its error must be read before
    // reject(), which also clears the way for the next shownDialog() call to find the next dialog
    // and not this one.
    if (!dialog->isVisible()) return {};
    const QString error = dialog->errorText();
    dialog->reject();
    return error;
}

// Adds the product, then reads it back by its code so that the caller gets the record with its id.
// value() throws if the code is not found. The 3 is the minimum stock, which the edit test expects
// in minStockField.
Product stored(const QString& code, const QString& title, double stock = 12) {
    addCatalogueProduct(code, title, stock, 3);
    return ProductRepository().findByBarcode(code).value();
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each data row of one, so
// no row sees the products, dialogs or clock left by another. Tests drive the form through its own
// methods and named fields, then check its answer through the callback of open() or through the
// repository.
class ProductFormDialogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    // Declared after db_, so it would also be destroyed before it: the same order that cleanup()
    // follows by hand.
    std::unique_ptr<QWidget> host_;

    // Opens the form over the host, for a new product when product is empty. The callback writes
    // through the pointers given, so their targets must still exist when the form closes. A
    // cancelled form leaves result empty, just as an open one does; closed is what tells the two
    // apart.
    ProductFormDialog* open(const std::optional<Product>& product, std::optional<ProductFormResult>* result = nullptr,
                            bool* closed = nullptr) {
        return ProductFormDialog::openOver(host_.get(), product, [result, closed](std::optional<ProductFormResult> r) {
            if (result) *result = r;
            if (closed) *closed = true;
        });
    }

private slots:
    void init() {
        // The database comes first, since forms and repositories used by the tests read it.
        db_ = std::make_unique<TestDatabase>();
        // The time stands still, so a timestamp taken inside save() equals the nowIso() that a
        // test computes afterwards. A test that needs a later time sets the clock again.
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 30)));
        host_ = std::make_unique<QWidget>();
        // The same 1366x768 that the size checks of the form use as their limit.
        host_->resize(1366, 768);
        host_->show();
    }
    void cleanup() {
        // The reverse of init(): the host goes while the database is still there, so nothing that
        // closes with it finds the database gone.
        host_.reset();
        Clock::reset();
        db_.reset();
    }

    void madeCodesAreValidEan13() {
        // The digits are weighted 1 and 3 in turn from the left: 6×1 + 1×3 + 9×1 = 18, and 2 more
        // reach the next multiple of ten, so the check digit is 2.
        QCOMPARE(ean13::withCheckDigit("619000000000"), QString("6190000000002"));
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString code = ProductFormDialog::makeEan13();
            // The first check covers the shape, 13 digits starting with 619; the next one covers
            // the check digit, which the shape says nothing about.
            QVERIFY2(code.size() == 13 && code.startsWith("619") && ean13::isDigits(code, 13), qPrintable(code));
            QVERIFY2(validators::isValidBarcode(code), qPrintable(code));
            seen.insert(code);
        }
        // A thousand draws make about 500,000 pairs among a billion codes, so about 0.0005 repeats
        // are expected. Up to nine are tolerated, which a generator with a poor spread would soon
        // exceed.
        QVERIFY(seen.size() > 990);  // nine random digits: a repeat in 1,000 draws is rare
    }

    void aNewFormShowsItsDefaults() {
        auto* form = open(std::nullopt);
        QCOMPARE(form->windowTitle(), QString("Nouveau produit"));
        QCOMPARE(form->field("stockField")->text(), QString("0"));
        QCOMPARE(form->field("minStockField")->text(), QString("5"));
        QCOMPARE(form->taxChoice()->currentText(), QString("0 %"));
        QCOMPARE(form->unitChoice()->currentText(), QString("pcs — pièce"));
        QVERIFY(!form->packBox()->isChecked() && !form->cartonBox()->isChecked());
        // The pack's fields stay hidden until its box is ticked, but they hold their defaults all
        // along, as saveNormalisesAndKeepsHiddenPackValues relies on.
        QVERIFY(!form->field("packNameField")->isVisible());
        form->packBox()->setChecked(true);
        form->cartonBox()->setChecked(true);
        QVERIFY(form->field("packNameField")->isVisible());
        QCOMPARE(form->field("packNameField")->text(), QString("Pack"));
        QCOMPARE(form->field("packQtyField")->text(), QString("6"));
        QCOMPARE(form->field("cartonNameField")->text(), QString("Carton"));
        QCOMPARE(form->field("cartonQtyField")->text(), QString("4"));
        // The price starts empty, not at 0: an empty one is saved as no price, as the carton's is
        // in saveNormalisesAndKeepsHiddenPackValues.
        QVERIFY(form->field("packPriceField")->text().isEmpty());
        QVERIFY(form->findChild<QLabel*>("noVariants"));
        QVERIFY(form->width() <= 1366 && form->height() <= 768);
    }

    // What is typed and what the save stores.
    void saveMapsTheFields_data() {
        // Typed goes in key by key and shown is the text the field must then hold. Column picks
        // the product value compared after the save; "none" stops the row at the text, with
        // nothing saved.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("comma price") << "retailPriceField" << "12,5" << "12,5" << "retail" << QVariant(12.5);
        // The last key is refused, not rounded: 12.345 stays at 12.34, where rounding the number
        // would be free to give 12.35. The same holds for the stock, with one more decimal.
        QTest::newRow("third decimal dropped") << "retailPriceField" << "12.345" << "12.34" << "retail" << QVariant(12.34);
        QTest::newRow("a sign cannot be typed") << "purchasePriceField" << "-3" << "3" << "none" << QVariant();
        QTest::newRow("stock keeps three decimals") << "stockField" << "1.2345" << "1.234" << "stock" << QVariant(1.234);
        QTest::newRow("pack quantity digits only") << "packQtyField" << "1a2" << "12" << "none" << QVariant();
    }
    void saveMapsTheFields() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, column);
        QFETCH(QVariant, stored);
        std::optional<ProductFormResult> result;
        auto* form = open(std::nullopt, &result);
        fill(*form);
        QLineEdit* edit = form->field(field.toLatin1().constData());
        // The field already has a default or the value from fill(), so it is emptied before
        // typing. Real key presses are needed here: the refusal of a sign, a letter or a further
        // decimal happens while typing.
        edit->clear();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
        if (column == "none") return;
        QVERIFY(form->save());
        QVERIFY(result);
        const Product& p = result->product;
        // Any column other than "retail" is read as the stock, so a row for another product value
        // needs its own branch here.
        const double value = column == "retail" ? p.retailPrice : p.stockQty;
        QCOMPARE(value, stored.toDouble());
    }

    void saveNormalisesAndKeepsHiddenPackValues() {
        std::optional<ProductFormResult> result;
        auto* form = open(std::nullopt, &result);
        // The spaces and the line end, as a scanner may send them, must go and the letters must
        // become capitals: " ab-12\r\n" is saved as "AB-12".
        fill(*form, QStringLiteral(" ab-12\r\n"));
        // A category made of blanks is saved as no category, not as a string of spaces.
        form->field("categoryField")->setText(QStringLiteral("   "));
        form->packBox()->setChecked(true);
        form->field("packQtyField")->setText(QStringLiteral("12"));
        form->field("packPriceField")->setText(QStringLiteral("14000"));
        // An empty name falls back to "Pack" at the save, so the stored product keeps a name for
        // its pack even when the field was emptied.
        form->field("packNameField")->setText(QString());
        form->packBox()->setChecked(false);  // hidden, but kept
        QVERIFY(form->save());
        QVERIFY(result);
        const Product& p = result->product;
        QCOMPARE(p.barcode, QString("AB-12"));
        QCOMPARE(p.title, QString("Huile d'olive vierge extra 1 L"));
        QVERIFY(!p.category);
        QVERIFY(!p.packEnabled);
        QCOMPARE(p.packName, QString("Pack"));
        QCOMPARE(p.packQuantity, 12);
        QCOMPARE(p.packPrice, std::optional<double>(14000));
        QVERIFY(!p.cartonEnabled);
        QCOMPARE(p.cartonName, QString("Carton"));
        QCOMPARE(p.cartonQuantity, 4);
        QVERIFY(!p.cartonPrice);
        // The form hands the product back without an id: saving it in the form does not insert it.
        QVERIFY(!p.id);
        QCOMPARE(p.createdAt, nowIso());
        // Empty for a new product. An edited one carries the stock the form showed, as
        // editingKeepsTheRecordAndShowsItsNumbers checks.
        QVERIFY(!result->stockShownInForm);
    }

    void failingChecksKeepTheFormOpen_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("packQty");  // empty: pack sale off
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("no code") << "" << "" << "barcodeField" << "Le code-barres est obligatoire";
        // The twelve digits before it call for a 2, as in madeCodesAreValidEan13, so a 3 must be
        // refused. The same twelve digits without a check digit are accepted in twelveDigitsPass.
        QTest::newRow("wrong check digit") << "6190000000003" << "" << "barcodeField"
                                           << "Code-barres invalide (EAN-13 ou CODE128 attendu)";
        QTest::newRow("pack of 0") << "ABC-1" << "0" << "packQtyField" << "Min 1";
    }
    void failingChecksKeepTheFormOpen() {
        QFETCH(QString, code);
        QFETCH(QString, packQty);
        QFETCH(QString, field);
        QFETCH(QString, message);
        bool closed = false;
        auto* form = open(std::nullopt, nullptr, &closed);
        fill(*form, code);
        // Emptied after fill(), so that each row fails twice: on its own field and on the title. A
        // save() that stopped at its first failure would leave one of the two messages out.
        form->field("titleField")->clear();
        if (!packQty.isEmpty()) {
            // The quantity of 0 is tested with pack sale on, since the fields belong to a pack
            // that is really offered.
            form->packBox()->setChecked(true);
            form->field("packQtyField")->setText(packQty);
        }
        QVERIFY(!form->save());
        QCOMPARE(form->fieldError(field.toLatin1().constData()), message);
        QCOMPARE(form->fieldError("titleField"), QString("Désignation est obligatoire"));  // every check in one pass
        QVERIFY(form->isVisible());
        // The callback must not have run: a refused save leaves the user in the form with what was
        // typed.
        QVERIFY(!closed);
    }

    // The pack and the carton sell at their own price and count their pieces: both bounded as
    // the product's own prices and stock are.
    void packAndCartonValuesAreBounded_data() {
        QTest::addColumn<QString>("unit");  // "pack" or "carton"
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");  // empty: saved
        const QString priceTooLarge = validators::priceTooLarge();
        // The bound itself is allowed: 1000000000 must pass as a price here and as a count in the
        // last row, while 6140000099995, a barcode scanned into the wrong field, must be refused
        // in either place.
        QTest::newRow("pack at the largest price") << "pack" << "6" << "1000000000" << "packPriceField" << "";
        QTest::newRow("pack priced by a scan") << "pack" << "6" << "6140000099995" << "packPriceField" << priceTooLarge;
        QTest::newRow("carton priced by a scan") << "carton" << "4" << "6140000099995" << "cartonPriceField" << priceTooLarge;
        QTest::newRow("carton of a scan's packs") << "carton" << "6140000099995" << "" << "cartonQtyField"
                                                  << validators::quantityTooLarge();
        QTest::newRow("pack of the largest count") << "pack" << "1000000000" << "" << "packQtyField" << "";
    }
    void packAndCartonValuesAreBounded() {
        QFETCH(QString, unit);
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, field);
        QFETCH(QString, message);
        auto* form = open(std::nullopt);
        fill(*form);
        (unit == "pack" ? form->packBox() : form->cartonBox())->setChecked(true);
        // The field names are built from the unit: "pack" gives packQtyField and packPriceField,
        // "carton" gives the carton's. An empty price leaves the field as it would be for a user
        // who typed none.
        form->field((unit + "QtyField").toLatin1().constData())->setText(quantity);
        form->field((unit + "PriceField").toLatin1().constData())->setText(price);
        // An empty message stands for success in both checks: save() must return true and the
        // field must have no error. The form is still asked for its error after a successful save,
        // so it must not be destroyed inside save().
        QCOMPARE(form->save(), message.isEmpty());
        QCOMPARE(form->fieldError(field.toLatin1().constData()), message);
    }

    // An extra code counts its pieces and sells at its price within the same bounds, for a new
    // product as for one already stored; beyond the largest price no price is offered.
    void extraCodeValuesAreBounded_data() {
        QTest::addColumn<bool>("storedProduct");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");  // empty: no price of its own
        QTest::addColumn<QString>("error");   // empty: taken
        // Runs the same four cases for a new and a stored product, since their codes take
        // different paths: one waits in the form, the other goes straight to the repository.
        for (bool stored : {false, true}) {
            const char* which = stored ? "stored product" : "new product";
            QTest::addRow("%s, the largest count", which) << stored << "1000000000" << "" << "";
            QTest::addRow("%s, a scan as count", which) << stored << "6140000099995" << "" << validators::quantityTooLarge();
            QTest::addRow("%s, the largest price", which) << stored << "6" << "1000000000" << "";
            QTest::addRow("%s, a scan's price", which) << stored << "6" << "420712806851657.4" << validators::priceTooLarge();
        }
    }
    void extraCodeValuesAreBounded() {
        QFETCH(bool, storedProduct);
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, error);
        std::optional<Product> product;
        if (storedProduct) product = stored("EAU-1", "Eau minérale 1,5 L");
        auto* form = open(product);
        form->field("retailPriceField")->setText("68.52");
        // openVariantDialog() returns the dialog it opens, so it can be used here without
        // searching the application's widgets.
        auto* dialog = qobject_cast<ExtraBarcodeDialog*>(form->openVariantDialog());
        QVERIFY(dialog);
        dialog->codeField()->setText("EAU-CARTON");
        dialog->quantityField()->clear();
        QTest::keyClicks(dialog->quantityField(), quantity);
        // The price of the pieces is offered only while it could be stored.
        const bool offered = quantity.toDouble() * 68.52 <= validators::kMaxPrice;
        // With 6 pieces, 6 × 68.52 = 411.12 is offered and the switch is on. With 1000000000
        // pieces the product is 68520000000, beyond the largest price, so the switch must stay
        // off.
        QCOMPARE(dialog->priceSwitch()->isChecked(), offered);
        if (!price.isEmpty()) {
            // The switch goes first and the price after it, so that the price under test replaces
            // the one offered for the pieces.
            dialog->priceSwitch()->setChecked(true);
            dialog->priceField()->setText(price);
        } else {
            // Turned off so that the row tests the quantity alone, with no price of its own to be
            // refused.
            dialog->priceSwitch()->setChecked(false);
        }
        dialog->confirm();
        QCOMPARE(dialog->errorText(), error);
        QCOMPARE(dialog->isVisible(), !error.isEmpty());
        // The code is looked for where it should have gone: in the repository at once when the
        // product has an id, in the form's pending list when it has none. A refused code must have
        // reached neither, which the count of 0 checks for the place in question.
        const QList<ProductBarcode> taken = storedProduct ? ProductRepository().getBarcodesForProduct(*product->id)
                                                          : form->pendingBarcodes();
        QCOMPARE(taken.size(), error.isEmpty() ? 1 : 0);
        if (dialog->isVisible()) dialog->reject();
    }

    void titleIsBounded_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // The limit counts characters, not bytes: 200 times é takes 400 bytes in UTF-8 and must
        // still pass.
        QTest::newRow("200 characters") << QString(200, u'é') << "";
        QTest::newRow("201 characters") << QString(201, u'é') << "La désignation ne peut pas dépasser 200 caractères";
        // Typed with its spaces the title has 204 characters. It passes because the surrounding
        // spaces are dropped before the length is checked.
        QTest::newRow("200 within spaces") << "  " + QString(200, u'a') + "  " << "";
    }
    void titleIsBounded() {
        QFETCH(QString, title);
        QFETCH(QString, message);
        auto* form = open(std::nullopt);
        fill(*form);
        form->field("titleField")->setText(title);
        QCOMPARE(form->save(), message.isEmpty());
        QCOMPARE(form->fieldError("titleField"), message);
    }

    // The till finds main codes first: a main code may not be another product's extra code, nor an
    // extra code another product's main code, whatever the case typed; the refusal names the holder.
    void mainAndExtraCodesNeverClash() {
        const Product shampoo = stored("SHAMP-1", "Shampoing doux 250 mL");
        ProductBarcode pack;
        pack.productId = *shampoo.id;
        pack.barcode = QStringLiteral("SH-PACK6");
        pack.quantity = 6;
        // Written through the repository, so the holder of the extra code exists before any form
        // opens.
        ProductRepository().addBarcode(pack);
        const QString heldAsExtra("Code-barres déjà utilisé comme code associé du produit « Shampoing doux 250 mL »");
        const QString heldAsMain("Code déjà utilisé par le produit « Shampoing doux 250 mL »");

        bool closed = false;
        auto* form = open(std::nullopt, nullptr, &closed);
        // Typed in small letters with spaces around it, the code must still be matched against
        // SH-PACK6. A comparison of the raw text would miss the clash.
        fill(*form, " sh-pack6 ");
        QVERIFY(!form->save());
        QCOMPARE(form->fieldError("barcodeField"), heldAsExtra);
        QVERIFY(!closed);
        QCOMPARE(addVariant(*form, "shamp-1"), heldAsMain);
        // An extra code held by another product as its extra code is refused with the same text as
        // a main code, naming the product.
        QCOMPARE(addVariant(*form, "sh-pack6"), heldAsMain);
        // After three refusals a free code is enough to save: none of the refused codes was kept
        // in a way that blocks the form.
        form->field("barcodeField")->setText("NEW-1");
        QVERIFY(form->save());

        // The same checks for a product already in the database, whose extra codes are written
        // without waiting for the form's save.
        const Product soap = stored("SOAP-1", "Savon");
        auto* edit = open(soap);
        edit->field("barcodeField")->setText("sh-pack6");
        QVERIFY(!edit->save());
        QCOMPARE(edit->fieldError("barcodeField"), heldAsExtra);
        QCOMPARE(addVariant(*edit, "Shamp-1"), heldAsMain);
        // The refused code must not have been written either, since a stored product's codes do
        // not wait for a save that could still stop them.
        QVERIFY(edit->storedBarcodes().isEmpty());
        // Its own extra code, edited without a change of code, keeps it.
        QCOMPARE(addVariant(*edit, "SOAP-PACK", "4"), QString());
        // The form refreshes its list after the dialog has closed, so the size is polled. Only
        // then may the entry be read with [0].
        QTRY_COMPARE(edit->storedBarcodes().size(), 1);
        // Passing a stored entry opens the dialog on that entry instead of on a new code. Its code
        // is already in use, by itself, and the check must leave that out.
        edit->openVariantDialog(edit->storedBarcodes()[0]);
        auto* dialog = shownDialog<ExtraBarcodeDialog>();
        QVERIFY(dialog);
        dialog->labelField()->setText("Pack 4");
        dialog->confirm();
        QCOMPARE(dialog->errorText(), QString());
        QTRY_COMPARE(edit->storedBarcodes()[0].label, std::optional<QString>("Pack 4"));
    }

    // The extra code's texts, its help line and the captions of its fields, are never cut, at the
    // usual text scale and at the largest.
    void extraCodeTextsAreWhole_data() { test::addTextScaleRows(); }
    void extraCodeTextsAreWhole() {
        QFETCH(double, scale);
        // Made before the form, so that the form and its dialog are laid out at this scale, and
        // kept in a named variable, since a temporary would end with the statement.
        const test::TextScale textScale(scale);
        auto* form = open(std::nullopt);
        auto* dialog = qobject_cast<ExtraBarcodeDialog*>(form->openVariantDialog());
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->findChild<QLabel*>("variantQuantityHelp"));
        QStringList seen;
        for (QLabel* text : dialog->findChildren<QLabel*>()) {
            if (!text->isVisible() || text->text().isEmpty()) continue;
            seen << text->text();
            // The label's place is mapped to the dialog through whatever containers lie between,
            // because its own geometry is relative to its parent.
            const QRect inDialog(text->mapTo(dialog, QPoint()), text->size());
            QVERIFY2(dialog->rect().contains(inDialog), qPrintable(text->text()));
            const int flags = text->wordWrap() ? Qt::TextWordWrap : 0;
            // Wrapped text is measured at the width the label has and with ample height, so a
            // missing line shows up as too much height. Text without wrapping stays on one line
            // and shows up as too much width.
            const QRect needed = text->fontMetrics().boundingRect(QRect(0, 0, text->width(), 10000), flags, text->text());
            QVERIFY2(needed.width() <= text->width() && needed.height() <= text->height(),
                     qPrintable(QString("%1 needs %2x%3, has %4x%5").arg(text->text()).arg(needed.width()).arg(needed.height())
                                    .arg(text->width()).arg(text->height())));
        }
        // The loop passes over hidden and empty labels, so it would also succeed on a dialog
        // showing nothing. These two texts prove that it measured the ones that matter.
        QVERIFY(seen.contains("Libellé (ex: \"Pack 6\", \"Carton 12\")"));
        QVERIFY(seen.contains("Unités décomptées du stock à chaque scan de ce code"));
        dialog->reject();
    }

    // The lines that come later, the price offered for several pieces, a scan's line, a refusal,
    // make the extra code's dialog grow: every row keeps at least the height it asks for and the
    // price shows whole, at the usual text scale and at the largest.
    void theExtraCodeDialogGrowsForEveryLineItShows_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("lines");
        // Two scales and three orders of events make six rows. The order matters because the
        // dialog must grow from whatever height the line before left it with.
        for (double scale : {1.0, 1.6})
            for (const char* lines : {"price, then a scan", "price, then a refusal", "a scan, then the price"})
                QTest::addRow("%.1f, %s", scale, lines) << scale << QString(lines);
    }
    void theExtraCodeDialogGrowsForEveryLineItShows() {
        QFETCH(double, scale);
        QFETCH(QString, lines);
        const test::TextScale textScale(scale);
        auto* form = open(std::nullopt);
        form->field("retailPriceField")->setText("185000");
        auto* dialog = qobject_cast<ExtraBarcodeDialog*>(form->openVariantDialog());
        QVERIFY(dialog);
        dialog->activateWindow();
        // Keyboard focus can be given reliably only in an active window, and scan() below depends
        // on the label field really having it.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // Twelve pieces at 185000 turn the price switch on by themselves, which brings up the
        // price's own line.
        auto offerPrice = [&] {
            dialog->quantityField()->setText("12");
            QVERIFY(dialog->priceSwitch()->isChecked());
        };
        // The scan arrives as key presses while the label has the keyboard. The dialog must notice
        // it and show the line saying that the scan goes to the code, which is one more line to
        // make room for.
        auto scan = [&] {
            dialog->labelField()->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), dialog->labelField());
            test::StampedKeys keys;
            keys.scan("6140000000007");
            QCOMPARE(dialog->errorText(), ExtraBarcodeDialog::kScanGoesToCode);
        };
        if (lines == "price, then a scan") {
            offerPrice();
            scan();
        } else if (lines == "price, then a refusal") {
            offerPrice();
            dialog->confirm();  // no code yet
            QCOMPARE(dialog->errorText(), QString("Code-barres requis"));
        } else {
            scan();
            offerPrice();
        }
        // A field holding the keyboard draws a thicker border and asks for 2 pixels more until the
        // next layout: measured with the keyboard on the dialog itself.
        dialog->setFocus();
        // Gives the pending layout time to run, so that the heights read below are the final ones.
        QTest::qWait(50);
        // 12 × 185000 = 2220000, shown with one decimal. This long text is what the width check
        // further down is about.
        QCOMPARE(dialog->priceField()->text(), QString("2220000.0"));
        for (QWidget* row : dialog->findChildren<QWidget*>()) {
            // The rows of the dialog and of its price, not the parts inside a field or a button.
            QWidget* parent = row->parentWidget();
            // Keeps the widgets directly in the dialog and those in a plain QWidget container. The
            // class name is compared exactly because a cast would also accept fields and buttons,
            // which are QWidgets too, and bring their inner parts into the check.
            if (!row->isVisible() || (parent != dialog && qstrcmp(parent->metaObject()->className(), "QWidget") != 0)) continue;
            auto* label = qobject_cast<QLabel*>(row);
            // A wrapped label's need depends on its width, so it is asked for its height at that
            // width; other rows give their size hint. The maximum height caps the result, since a
            // row limited on purpose cannot reach a larger hint.
            const int wanted = std::min(row->maximumHeight(), label && label->wordWrap() ? label->heightForWidth(label->width())
                                                                                          : row->sizeHint().height());
            QVERIFY2(row->height() >= wanted, qPrintable(QString("%1 \"%2\" is %3 px high, asks for %4")
                                                             .arg(row->metaObject()->className(), row->objectName())
                                                             .arg(row->height()).arg(wanted)));
        }
        QLineEdit* price = dialog->priceField();
        QVERIFY(price->fontMetrics().horizontalAdvance(price->text()) < price->contentsRect().width());
        // Growing must not push the bottom of the dialog off the usable part of the screen.
        QVERIFY(dialog->geometry().bottom() <= dialog->screen()->availableGeometry().bottom());
        dialog->reject();
    }

    // The form's own message comes and goes above the fields without moving them: a click aimed
    // at the code while it shows lands in the code, not in the title that took its place.
    void theMessageMovesNoField_data() {
        test::addTextScaleRows();
    }
    void theMessageMovesNoField() {
        QFETCH(double, scale);
        const test::TextScale textScale(scale);
        auto* form = open(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QLineEdit* code = form->field("barcodeField");
        // Pending events are handled before the position is read, so a layout change set off by
        // the message would already show in the result.
        auto where = [&] {
            QApplication::processEvents();
            return code->mapTo(form, QPoint());
        };
        const QPoint before = where();
        // With no code in the field the preview is refused, which is a simple way to bring the
        // message up.
        QVERIFY(!form->showBarcodePreview());
        QCOMPARE(form->notice(), QString("Saisir d'abord un code-barres"));
        QCOMPARE(where(), before);
        // The longest message at the largest text: whole in its room.
        stored("6140000000014", "Sucre blanc cristallisé 1 kg");
        // The scanned code belongs to the product just stored, so the form loads it and shows its
        // longer message in place of the first.
        form->handleScannedValue("6140000000014");
        QVERIFY(form->notice().startsWith("Produit existant chargé"));
        QLabel* notice = form->noticeLabel();
        // The label keeps the room it has, so the wrapped text must fit that height at the label's
        // width instead of making it taller.
        QVERIFY(notice->heightForWidth(notice->width()) <= notice->height());
        QCOMPARE(where(), before);
        form->field("barcodeField")->setText(QString());
        QTRY_COMPARE_WITH_TIMEOUT(form->notice(), QString(), 5000);  // it goes after three seconds
        // Checked a third time because the message going away could shift the fields just as well
        // as its coming.
        QCOMPARE(where(), before);
    }

    // Every caption, button and message of the form, new or with extra codes, is drawn whole, and
    // the form lies within a 1366x768 screen, at the usual text scale and at the largest.
    void textsAreWhole_data() {
        test::addTextScaleRows();
    }
    void textsAreWhole() {
        QFETCH(double, scale);
        const test::TextScale textScale(scale);
        auto* form = open(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // The three extra codes cover three kinds of entry: a plain one, one with a very long
        // label, and a generated one.
        QCOMPARE(addVariant(*form, "6140000000021"), QString());
        form->openVariantDialog();
        auto* extra = shownDialog<ExtraBarcodeDialog>();
        QVERIFY(extra);
        extra->codeField()->setText("6140000000038");
        extra->findChild<QLineEdit*>("variantLabelField")->setText(
            "Carton de 24 bouteilles d'huile d'olive vierge extra 1 L de la coopérative de Béjaïa");
        extra->confirm();
        QVERIFY(!extra->isVisible());
        form->generateVariantBarcode();
        form->packBox()->setChecked(true);
        form->cartonBox()->setChecked(true);
        // The main code was left empty in this test, so the preview is refused and its message
        // becomes one of the texts measured.
        form->showBarcodePreview();  // a message up
        // The entries just added are laid out once the window system has answered.
        QTRY_COMPARE(form->findChildren<QFrame*>("variantEntry").size(), 3);  // the list drawn before is gone
        // A long label can need more height than the first layout gave its entry, so each entry is
        // polled until it has its minimum.
        for (QFrame* entry : form->findChildren<QFrame*>("variantEntry"))
            QTRY_VERIFY(entry->height() >= entry->minimumSizeHint().height());
        // frameGeometry() includes the window's title bar and borders, which take up screen space
        // as well.
        QVERIFY(form->frameGeometry().width() <= 1366 && form->frameGeometry().height() <= 768);
        QStringList seen;
        for (QLabel* label : form->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            seen << label->text();
            const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
            // The text can use the inside of the label without its margins and frame, so that area
            // is compared and not the label's full size.
            const QRect room = label->contentsRect();
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), flags, label->text());
            QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                     qPrintable(QString("%1 needs %2x%3, has %4x%5").arg(label->text()).arg(needed.width())
                                    .arg(needed.height()).arg(room.width()).arg(room.height())));
        }
        for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || button->text().isEmpty()) continue;
            seen << button->text();
            // An icon shares the button's width with the caption, so its width counts too. The
            // size hint checked next adds the padding that this sum leaves out.
            const int drawn = button->fontMetrics().horizontalAdvance(button->text()) +
                              (button->icon().isNull() ? 0 : button->iconSize().width());
            QVERIFY2(drawn <= button->width() && button->width() >= button->sizeHint().width(),
                     qPrintable(QString("%1 needs %2, has %3").arg(button->text()).arg(button->sizeHint().width())
                                    .arg(button->width())));
        }
        // Hidden widgets were passed over above. These texts, from different parts of the form,
        // must have been among those measured, the message included.
        for (const char* text : {"Générer un nouveau code", "Ajouter un code associé", "Prix carton (auto si vide)",
                                 "Codes-barres associés (variantes)", "Saisir d'abord un code-barres"})
            QVERIFY2(seen.contains(text), text);
    }

    void twelveDigitsPass() {
        auto* form = open(std::nullopt);
        fill(*form, QStringLiteral("619000000000"));
        // Twelve digits without a check digit must be accepted, although thirteen digits with a
        // wrong one are refused in failingChecksKeepTheFormOpen.
        QVERIFY(form->save());
    }

    void editingKeepsTheRecordAndShowsItsNumbers() {
        Product p = stored("E-1", "Café moulu 250 g");
        // These changes stay in the local copy and are not written to the database, so the form
        // must show the product it is given, not the stored one.
        p.purchasePrice = 120;
        p.stockQty = 1.5;
        p.unit = QStringLiteral("pièce");  // not among the choices
        p.taxRate = 0.07;
        std::optional<ProductFormResult> result;
        auto* form = open(p, &result);
        QCOMPARE(form->windowTitle(), QString("Modifier le produit"));
        // Prices are shown with a decimal even when whole, 120 as "120.0", while quantities drop
        // it, 3 as "3".
        QCOMPARE(form->field("purchasePriceField")->text(), QString("120.0"));
        QCOMPARE(form->field("stockField")->text(), QString("1.5"));
        QCOMPARE(form->field("minStockField")->text(), QString("3"));
        // A unit or tax rate that is not among the choices leaves its box without a selection. The
        // save must then keep the product's own value and not store an empty or first choice, as
        // the checks after the save require.
        QCOMPARE(form->unitChoice()->currentIndex(), -1);
        QCOMPARE(form->taxChoice()->currentIndex(), -1);
        // A day passes between opening and saving, so an updatedAt carried over from the record
        // would differ from nowIso(), and a createdAt renewed by mistake would differ from the
        // original.
        Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(9, 0)));
        QVERIFY(form->save());
        QVERIFY(result);
        QCOMPARE(result->product.id, p.id);
        QCOMPARE(result->product.createdAt, p.createdAt);
        QCOMPARE(result->product.updatedAt, nowIso());
        QCOMPARE(result->product.unit, QString("pièce"));
        QCOMPARE(result->product.taxRate, 0.07);
        QCOMPARE(result->stockShownInForm, std::optional<double>(1.5));
        QVERIFY(result->pendingBarcodes.isEmpty());
    }

    void portionHint() {
        auto* form = open(std::nullopt);
        form->field("purchasePriceField")->setText("100");
        form->field("stockField")->setText("10");
        QVERIFY(form->portionHintText().isEmpty());  // pcs
        form->unitChoice()->setCurrentIndex(form->unitChoice()->findData("L"));
        // setCurrentIndex() from code does not emit activated(), which Qt keeps for a choice made
        // by the user, so the test emits it to stand for that choice.
        emit form->unitChoice()->activated(form->unitChoice()->currentIndex());
        form->field("packQtyField")->setText("4");
        // A stock of 10 L in packs of 4 gives 10 / 4 = 2.5 portions, and 2.5 × the purchase price
        // of 100 gives the 250 shown.
        QCOMPARE(form->portionHintText(), QString("= 2.5 portions disponibles\nValeur stock corrigée : ") +
                                              formatters::formatCurrency(250, "DA"));
        // A quantity of 0 would mean dividing the stock by zero; the hint must be empty instead.
        form->field("packQtyField")->setText("0");
        QVERIFY(form->portionHintText().isEmpty());
    }

    void cancelDropsPendingCodes() {
        bool closed = false;
        std::optional<ProductFormResult> result;
        auto* form = open(std::nullopt, &result, &closed);
        fill(*form);
        QCOMPARE(addVariant(*form, "P-1"), QString());
        form->findChild<QPushButton*>("cancelButton")->click();
        QTRY_VERIFY(closed);
        // The callback ran, as closed shows, but without a result. The pending code existed in the
        // form alone, so it must not be found in the repository either.
        QVERIFY(!result);
        QVERIFY(!ProductRepository().barcodeExists("P-1"));
    }

    // Pending codes are compared as they will be stored, and against the form's own main code.
    void pendingCodesAreCheckedNormalised() {
        addCatalogueProduct("USED-1", "Déjà là");
        std::optional<ProductFormResult> result;
        auto* form = open(std::nullopt, &result);
        fill(*form, "MAIN-1");
        QCOMPARE(addVariant(*form, "P-1", "6"), QString());
        // The first P-1 is still pending and in no table, so this refusal has to come from the
        // form's own list. The row after it types the same code in small letters with spaces, and
        // the next one the main code still in the field.
        QCOMPARE(addVariant(*form, "P-1"), QString("Code déjà utilisé"));
        QCOMPARE(addVariant(*form, " p-1 "), QString("Code déjà utilisé"));
        QCOMPARE(addVariant(*form, "main-1"), QString("Code déjà utilisé"));
        QCOMPARE(addVariant(*form, "used-1"), QString("Code déjà utilisé par le produit « Déjà là »"));
        QCOMPARE(addVariant(*form, "Q-1", "0"), QString("Quantité invalide"));
        QCOMPARE(addVariant(*form, "", "1"), QString("Code-barres requis"));
        // A comma is taken as the decimal sign, so this is half a piece. It also shows that Q-1,
        // refused just before for its quantity, was not kept as used.
        QCOMPARE(addVariant(*form, "Q-1", "0,5"), QString());
        // Of the eight codes tried, P-1 and Q-1 were accepted; the refused ones must not appear in
        // the list.
        QCOMPARE(form->pendingBarcodes().size(), 2);
        // Six pieces without their own price would sell at one piece's price: six pieces' price is offered.
        QCOMPARE(form->pendingBarcodes()[0].priceOverride, std::optional<double>(7500));
        QCOMPARE(form->pendingBarcodes()[1].quantity, 0.5);
        // Half a piece gets no price offered, unlike the six pieces before it.
        QVERIFY(!form->pendingBarcodes()[1].priceOverride);
        // The product has no id yet, and -1 holds its place in the pending entries.
        QCOMPARE(form->pendingBarcodes()[0].productId, -1);
        // Editing a pending entry without changing its code is accepted, in its place.
        form->openVariantDialog(form->pendingBarcodes()[0], 0);
        auto* dialog = shownDialog<ExtraBarcodeDialog>();
        dialog->labelField()->setText("Pack 6");
        dialog->confirm();
        QVERIFY(!dialog->isVisible());
        // The entry is changed at its index, so the list keeps its order and its size, and the
        // generated code added next becomes entry 2.
        QCOMPARE(form->pendingBarcodes()[0].label, std::optional<QString>("Pack 6"));
        form->generateVariantBarcode();
        QCOMPARE(form->pendingBarcodes().size(), 3);
        QVERIFY(form->pendingBarcodes()[2].barcode.startsWith("619"));
        QTRY_COMPARE(form->findChildren<QWidget*>("variantEntry").size(), 3);  // the old entries go later
        QVERIFY(form->save());
        // The pending codes leave the form with the saved product, so whoever opened it can store
        // them once the product has its id. The generated one counts a single piece.
        QCOMPARE(result->pendingBarcodes.size(), 3);
        QCOMPARE(result->pendingBarcodes[2].quantity, 1.0);
    }

    void storedCodesAreWrittenAtOnce() {
        const Product p = stored("S-1", "Eau minérale 1,5 L");
        addCatalogueProduct("OTHER", "Autre");
        bool closed = false;
        auto* form = open(p, nullptr, &closed);
        QCOMPARE(addVariant(*form, "S-PACK", "6"), QString());
        QTRY_COMPARE(form->storedBarcodes().size(), 1);
        // The entry already carries the id of its product, not the -1 of a pending one, because it
        // was written without waiting for save().
        QCOMPARE(form->storedBarcodes()[0].productId, *p.id);
        // Its own main barcode is already stored: the repository refuses it with its own message.
        QVERIFY(!addVariant(*form, "S-1").isEmpty());
        QCOMPARE(addVariant(*form, "other"), QString("Code déjà utilisé par le produit « Autre »"));
        form->generateVariantBarcode();
        QTRY_COMPARE(form->storedBarcodes().size(), 2);
        // A stored entry goes only after "Oui, supprimer".
        form->deleteStoredVariant(form->storedBarcodes()[1]);
        // Asking is a separate step: deleteStoredVariant() opens the question, and the deletion
        // waits for its answer.
        auto* ask = shownDialog<ConfirmDialog>();
        QVERIFY(ask);
        ask->noButton()->click();
        // Read from the repository and not from the form's list, so it shows that "no" left the
        // stored rows alone.
        QCOMPARE(ProductRepository().getBarcodesForProduct(*p.id).size(), 2);
        form->deleteStoredVariant(form->storedBarcodes()[1]);
        // Polls until a question is visible and keeps it in ask. The doubled brackets make the
        // assignment itself the condition, so a null result means trying again.
        QTRY_VERIFY((ask = shownDialog<ConfirmDialog>()));
        ask->yesButton()->click();
        QTRY_COMPARE(form->storedBarcodes().size(), 1);
        form->reject();
        QTRY_VERIFY(closed);
        // Cancelling the form takes back neither the code added nor the one deleted: of the two
        // written, one was removed and one stays.
        QCOMPARE(ProductRepository().getBarcodesForProduct(*p.id).size(), 1);  // kept after "Annuler"
    }

    // Scanned texts from the phone, handled as the camera dialog's.
    void scannedTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("retail");
        // Digits that match no product go to the code as they came, without a check digit added.
        // Text with letters goes to the title instead, as the next row shows.
        QTest::newRow("12 digits nowhere") << "619123456789" << "619123456789" << "" << "";
        QTest::newRow("letters nowhere") << "Jus d'orange" << "" << "Jus d'orange" << "";
        QTest::newRow("json fills its keys") << R"({"barcode":"j-1","title":"Thé vert","retail_price":99.5})"
                                             << "j-1" << "Thé vert" << "99.5";
        // The id matches no product in the fresh database, so the price is what is left to fill
        // in, and the code and title stay empty.
        QTest::newRow("json by id") << R"({"id":7,"retail_price":120})" << "" << "" << "120";
        // Valid JSON all the same, but with a space after the brace it is taken as plain text and
        // lands whole in the title.
        QTest::newRow("json with a space is a text") << R"({ "barcode":"j-2"})" << "" << R"({ "barcode":"j-2"})" << "";
        // The code is filled in before the bad tax rate is met and is not taken back; the whole
        // text then goes to the title as well.
        QTest::newRow("bad tax rate: filled, then a text") << R"({"barcode":"j-3","tax_rate":"x"})" << "j-3"
                                                           << R"({"barcode":"j-3","tax_rate":"x"})" << "";
        QTest::newRow("broken json is a text") << R"({"barcode":)" << "" << R"({"barcode":)" << "";
    }
    void scannedTexts() {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(QString, retail);
        auto* form = open(std::nullopt);
        // Emitting the signal of the shared service stands for a phone sending a text. It reaches
        // the form through the form's own connection.
        emit BarcodeTcpService::instance().barcodeStream(text);
        QCOMPARE(form->field("barcodeField")->text(), code);
        QCOMPARE(form->field("titleField")->text(), title);
        QCOMPARE(form->field("retailPriceField")->text(), retail);
    }

    void aKnownCodeLoadsItsProduct() {
        Product p = stored("K-1", "Lessive liquide 3 L", 40);
        p.packEnabled = true;
        p.packQuantity = 3;
        p.packPrice = 3400;
        p.cartonEnabled = true;
        p.cartonQuantity = 5;
        ProductRepository().update(p);
        auto* form = open(std::nullopt);
        // Scanned in small letters, the code must still find K-1.
        form->handleScannedValue("k-1");
        QCOMPARE(form->field("titleField")->text(), QString("Lessive liquide 3 L"));
        QCOMPARE(form->field("stockField")->text(), QString("40"));
        QVERIFY(form->packBox()->isChecked() && form->cartonBox()->isChecked());
        QCOMPARE(form->field("packPriceField")->text(), QString("3400.0"));
        QCOMPARE(form->field("cartonQtyField")->text(), QString("5"));
        QVERIFY(form->pendingBarcodes().isEmpty());
        // Loading a known product into a form opened for a new one does not turn it into an edit
        // form, even though the message says that an existing record is being changed.
        QVERIFY(!form->isEditing());  // the form keeps its mode
        // The message stands whole inside the form, for 3 seconds.
        QCOMPARE(form->notice(), QString("Produit existant chargé — vous modifiez une fiche existante"));
        QLabel* notice = form->noticeLabel();
        QVERIFY(form->rect().contains(QRect(notice->mapTo(form, QPoint()), notice->size())));
        // The part of the label that is not clipped by a parent or covered by a sibling must be as
        // large as the label itself, which lying inside the form's rectangle does not prove.
        QCOMPARE(notice->visibleRegion().boundingRect().size(), notice->size());
        QTRY_VERIFY_WITH_TIMEOUT(form->notice().isEmpty(), 6000);
    }

    void aClosedFormIgnoresLateCodes() {
        bool closed = false;
        // A QPointer becomes null when the form is destroyed, so the test can tell a hidden form
        // from one that is gone without touching freed memory.
        QPointer<ProductFormDialog> form = open(std::nullopt, nullptr, &closed);
        form->reject();
        QTRY_VERIFY(closed);
        // Hidden or gone: the phone's code reaches nothing, and nothing breaks.
        emit BarcodeTcpService::instance().barcodeStream("619123456789");
        if (form) QVERIFY(form->field("barcodeField")->text().isEmpty());
        // The form must really be destroyed after closing. The signal is then sent once more, with
        // no receiver left, to show that the connection went with it.
        QTRY_VERIFY(!form);
        emit BarcodeTcpService::instance().barcodeStream("619123456789");
    }

    void generatedMainCodeIsFree() {
        auto* form = open(std::nullopt);
        form->generateBarcode();
        const QString code = form->field("barcodeField")->text();
        QVERIFY(code.startsWith("619") && validators::isValidBarcode(code));
        // The code must be free as well as valid: no product in the database may have it.
        QVERIFY(!ProductRepository().findByBarcode(code));
        // The button must be usable again once the code is in the field, so that another one can
        // be asked for.
        QVERIFY(form->generateButton()->isEnabled());
    }

    void previewsNeedACode() {
        auto* form = open(std::nullopt);
        QVERIFY(!form->showBarcodePreview());
        QVERIFY(!form->showQrPreview());
        QCOMPARE(form->notice(), QString("Saisir d'abord un code-barres"));
        form->field("barcodeField")->setText("619000000000");
        form->field("retailPriceField")->setText("12,5");
        const Product preview = form->buildPreviewProduct();
        QCOMPARE(preview.title, QString("Nom du produit"));
        QCOMPARE(preview.retailPrice, 12.5);
        QCOMPARE(preview.minStock, 5.0);
        // The preview returns its dialog, or null when it was refused as at the top of this test.
        // It is closed here so that it does not outlast the test.
        QDialog* shown = form->showBarcodePreview();
        QVERIFY(shown);
        shown->reject();
    }
};

// The include that follows is needed because a class with Q_OBJECT is defined in a .cpp file:
// without its .moc the class would lack the meta-object through which Qt Test finds and calls the
// slots.
KESTROVA_TEST(ProductFormDialogTest)
#include "product_form_dialog_test.moc"
