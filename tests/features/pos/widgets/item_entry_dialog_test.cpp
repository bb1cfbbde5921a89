/*
 * Checks the two item entry forms, FreeProductDialog and UnknownProductDialog, through their
 * common base ItemEntryDialog. A number field first limits what can be entered; confirming then
 * either shows an error for the faulty fields and keeps the form open, or emits submitted, stores
 * a result and closes. Key timing is central: digits 5 ms apart ending in Enter count as a scan
 * and are taken back, while slow typing is kept and its Enter confirms. StampedKeys sends both
 * kinds, and later tests add the whole till screen and the layout at larger text.
 */
#include "core/utils/validators.h"
#include "features/pos/pos_provider.h"
#include "features/pos/pos_screen.h"
#include "features/pos/widgets/free_product_dialog.h"
#include "features/pos/widgets/unknown_product_dialog.h"
#include "shared/theme/theme.h"
#include "shared/widgets/tap_outside_barrier.h"

#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using namespace kestrova;
using test::StampedKeys;

namespace {

// The scanner of the shop, taken in hand a moment after the last key: then a digit every 5 ms,
// and Enter.
void scan(StampedKeys& keys, const QString& code) {
    // code must not be empty. For a digit the Qt key code equals the character code ('6' is 0x36
    // in both), so the character can serve as the key. The 300 ms gap keeps the burst apart from
    // whatever was typed before; with 5 ms here too, earlier keys would run into the code.
    keys.key(int(code.front().unicode()), code.left(1), 300);
    keys.type(code.mid(1), 5);
    keys.enter(5);
}

// The name "free" gives one form and any other name the other. With a parent, the dialog belongs
// to it until the test deletes it; with null the caller has to give it an owner or delete it.
ItemEntryDialog* makeForm(const QString& form, QWidget* parent) {
    if (form == "free") return new FreeProductDialog(parent);
    return new UnknownProductDialog(QStringLiteral("6130000000017"), parent);
}

// Any name but "name" and "quantity" gives the price field, so a misspelt one is not reported.
QLineEdit* fieldOf(ItemEntryDialog* dialog, const QString& field) {
    if (field == "name") return dialog->nameField();
    if (field == "quantity") return dialog->quantityField();
    return dialog->priceField();
}

// All three texts in a fixed order, so one comparison also shows digits that ended up in a field
// other than the focused one.
QStringList fieldTexts(ItemEntryDialog* dialog) {
    return {dialog->nameField()->text(), dialog->quantityField()->text(), dialog->priceField()->text()};
}

// A label is whole when its lines fit its width and its height, and it lies inside the dialog.
bool labelIsWhole(const QLabel* label, const QDialog* dialog) {
    const QRect box = label->contentsRect();
    const QFontMetrics metrics = label->fontMetrics();
    // Wrapping breaks lines between words, so a single word wider than the box would be cut even
    // when the height is enough; both are checked. Text without wrapping has to fit on one line.
    if (label->wordWrap()) {
        for (const QString& word : label->text().split(QLatin1Char(' ')))
            if (metrics.horizontalAdvance(word) > box.width()) return false;
        if (label->heightForWidth(label->width()) > label->height()) return false;
    } else if (metrics.horizontalAdvance(label->text()) > box.width()) {
        return false;
    }
    // The label may sit in nested containers, so its corner is first mapped to the dialog's
    // coordinates.
    return dialog->rect().contains(QRect(label->mapTo(dialog, QPoint(0, 0)), label->size()));
}

} // namespace

class ItemEntryDialogTest : public QObject {
    Q_OBJECT

private slots:
    // What a cashier types or pastes is cut to the longest leading number the field may hold.
    void numberFieldsKeepTheLeadingNumber_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");
        // A price keeps two decimals, so the key 5 is refused as a third one. A quantity keeps
        // three.
        QTest::newRow("price typed 12,345") << "price" << false << "12,345" << "12,34";
        // Typed keys are judged one by one: after 12.3 the comma is refused, and 4 still joins as
        // the second decimal. A paste arrives whole and is cut at the first character that does
        // not fit, as 3.5.1 shows below with 3.5.
        QTest::newRow("price second separator typed") << "price" << false << "12.3,4" << "12.34";
        QTest::newRow("price pasted with letters") << "price" << true << "45abc" << "45";
        QTest::newRow("price pasted with a space") << "price" << true << "1 200" << "1";
        QTest::newRow("price pasted minus") << "price" << true << "-5" << "";
        QTest::newRow("quantity pasted 3.5.1") << "quantity" << true << "3.5.1" << "3.5";
        QTest::newRow("quantity typed four decimals") << "quantity" << false << "2,5555" << "2,555";
        QTest::newRow("quantity typed exponent") << "quantity" << false << "1e3" << "13";
    }
    void numberFieldsKeepTheLeadingNumber() {
        QFETCH(QString, field);
        QFETCH(bool, paste);
        QFETCH(QString, input);
        QFETCH(QString, kept);
        FreeProductDialog dialog;
        QLineEdit* edit = field == "price" ? dialog.priceField() : dialog.quantityField();
        // The quantity starts as "1"; without clearing, typed keys would be added to it.
        edit->clear();
        if (paste) {
            // paste() reads the system clipboard, so its content is overwritten.
            QApplication::clipboard()->setText(input);
            edit->paste();
        } else {
            QTest::keyClicks(edit, input);
        }
        QCOMPARE(edit->text(), kept);
    }

    void validation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("quantityError");
        QTest::addColumn<QString>("priceError");
        // The last three columns are the messages expected per field. An empty one is checked as
        // well, so a row also shows that the fields in order raise no complaint.
        QTest::newRow("no price") << "Autre" << "1" << "" << "" << "" << "Requis";
        QTest::newRow("price 0") << "Autre" << "1" << "0" << "" << "" << "Requis";
        QTest::newRow("price 0,00") << "Autre" << "1" << "0,00" << "" << "" << "Requis";
        QTest::newRow("quantity 0") << "Autre" << "0" << "5" << "" << "Invalide" << "";
        QTest::newRow("quantity lone comma") << "Autre" << "," << "5" << "" << "Invalide" << "";
        QTest::newRow("quantity empty") << "Autre" << "" << "5" << "" << "Invalide" << "";
        QTest::newRow("blank name") << "   " << "1" << "5" << "Nom requis" << "" << "";
        QTest::newRow("all three") << "" << "0" << "." << "Nom requis" << "Invalide" << "Requis";
        // A code typed where the price goes, and what lies beyond what a shop can mean.
        QTest::newRow("price a scanned code") << "Divers" << "1" << "6130000000024" << "" << ""
                                              << validators::priceTooLarge();
        // The bound is 1000000000 and is itself allowed, as acceptedResult shows; 0.01 more is the
        // smallest price above it.
        QTest::newRow("price a cent above the bound") << "Divers" << "1" << "1000000000,01" << "" << ""
                                                      << validators::priceTooLarge();
        QTest::newRow("quantity above the bound") << "Autre" << "1000000000,001" << "5" << ""
                                                  << validators::quantityTooLarge() << "";
        QTest::newRow("both above the bound") << "Autre" << "6130000000024" << "6130000000024" << ""
                                              << validators::quantityTooLarge() << validators::priceTooLarge();
    }
    void validation() {
        QFETCH(QString, name);
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, nameError);
        QFETCH(QString, quantityError);
        QFETCH(QString, priceError);
        FreeProductDialog dialog;
        dialog.nameField()->setText(name);
        dialog.quantityField()->setText(quantity);
        dialog.priceField()->setText(price);
        QSignalSpy submitted(&dialog, &ItemEntryDialog::submitted);
        dialog.confirmButton()->click();
        QCOMPARE(dialog.nameError(), nameError);
        QCOMPARE(dialog.quantityError(), quantityError);
        QCOMPARE(dialog.priceError(), priceError);
        QCOMPARE(submitted.count(), 0);
        // This is the form's own result, empty until a confirmation is accepted, and not the int
        // of QDialog that it hides.
        QVERIFY(!dialog.result());
    }

    void acceptedResult_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("wantName");
        QTest::addColumn<double>("wantQuantity");
        QTest::addColumn<double>("wantPrice");
        QTest::newRow("comma decimals") << "Café" << "2,5" << "3,75" << "Café" << 2.5 << 3.75;
        QTest::newRow("point decimals") << "Café" << "2.5" << "3.75" << "Café" << 2.5 << 3.75;
        QTest::newRow("name trimmed") << "  Sac  " << "1" << "20" << "Sac" << 1.0 << 20.0;
        // A separator with no digits after it reads as a whole number: "3," is 3.
        QTest::newRow("trailing separator") << "Sac" << "3," << "20." << "Sac" << 3.0 << 20.0;
        // 250 characters are cut to 200 without an error.
        QTest::newRow("name bounded as a title") << QString(250, u'x') << "1" << "20" << QString(200, u'x') << 1.0 << 20.0;
        QTest::newRow("price and quantity at the bound") << "Lot" << "1000000000" << "1000000000" << "Lot" << 1e9 << 1e9;
    }
    void acceptedResult() {
        QFETCH(QString, name);
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, wantName);
        QFETCH(double, wantQuantity);
        QFETCH(double, wantPrice);
        UnknownProductDialog dialog(QStringLiteral("3017620422003"));
        dialog.nameField()->setText(name);
        dialog.quantityField()->setText(quantity);
        dialog.priceField()->setText(price);
        QSignalSpy submitted(&dialog, &ItemEntryDialog::submitted);
        dialog.confirmButton()->click();
        QCOMPARE(submitted.count(), 1);
        QVERIFY(dialog.result());
        QCOMPARE(dialog.result()->name, wantName);
        QCOMPARE(dialog.result()->quantity, wantQuantity);
        QCOMPARE(dialog.result()->unitPrice, wantPrice);
        QCOMPARE(dialog.QDialog::result(), int(QDialog::Accepted));
    }

    // Opening the free item and typing only a price adds one "Autre" at that price; Enter confirms.
    void freeItemWithOnlyAPrice() {
        QWidget till;
        till.show();
        auto* dialog = new FreeProductDialog(&till);
        // open() returns at once, so the test can go on to type; exec() would block here.
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_COMPARE(QApplication::focusWidget(), dialog->priceField());
        StampedKeys keys;
        // Only the price is touched: name and quantity keep their prefilled "Autre" and "1", and
        // the comma is read as a decimal point, giving 150.5.
        keys.byHand("150,5");
        QVERIFY(dialog->result());
        QCOMPARE(dialog->result()->name, QStringLiteral("Autre"));
        QCOMPARE(dialog->result()->quantity, 1.0);
        QCOMPARE(dialog->result()->unitPrice, 150.5);
        QVERIFY(!dialog->isVisible());
        delete dialog;
    }

    // One, two and three scans in a row into a field of the form, as a cashier scans the next
    // article while the form still waits for its price: each is taken back, the field shows what
    // it held, the cursor stays, the form stays open and one line says why.
    void aScanIsTakenBackAndConfirmsNothing_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");  // typed by hand before the scans
        QTest::addColumn<int>("scans");
        QTest::addColumn<QString>("note");
        for (const char* form : {"free", "unreferenced"})
            for (int scans : {1, 2, 3})
                QTest::addRow("%s, empty price, %d scans", form, scans)
                    << form << "price" << "" << scans << ItemEntryDialog::kScanIsNoPrice;
        // A price typed before the scans must survive them: 75 stays 75, with no scanned digit
        // added.
        QTest::newRow("unreferenced, price typed, 2 scans") << "unreferenced" << "price" << "75" << 2
                                                            << ItemEntryDialog::kScanIsNoPrice;
        // Nothing is typed first, so the prefilled "1" here, or "Divers" in the next row, is what
        // the scan must leave as it was.
        QTest::newRow("free, quantity, 2 scans") << "free" << "quantity" << "" << 2 << ItemEntryDialog::kScanIsNoQuantity;
        QTest::newRow("unreferenced, name, 1 scan") << "unreferenced" << "name" << "" << 1 << ItemEntryDialog::kScanIsNoName;
    }
    void aScanIsTakenBackAndConfirmsNothing() {
        QFETCH(QString, form);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(int, scans);
        QFETCH(QString, note);
        QWidget till;
        till.show();
        QVERIFY(QTest::qWaitForWindowActive(&till));  // else a window manager may activate it later
        // QPointer turns null if the dialog is deleted, so the checks after each scan can test it
        // instead of reading freed memory.
        QPointer<ItemEntryDialog> dialog = makeForm(form, &till);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QLineEdit* edit = fieldOf(dialog, field);
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        // Puts the cursor at the end and drops any selection, so typed keys add to the text
        // instead of replacing it.
        edit->end(false);
        StampedKeys keys;
        // 150 ms between keys is typing by hand, far from the 5 ms of a scan, so these keys must
        // stay.
        keys.type(typed, 150);
        // Taken after the hand typing and before the first scan: this is the state the scans have
        // to leave behind.
        const QStringList before = fieldTexts(dialog);
        const int cursor = edit->cursorPosition();
        QSignalSpy submitted(dialog.data(), &ItemEntryDialog::submitted);
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        QCOMPARE(dialog->scanNote(), QString());

        for (int i = 0; i < scans; ++i) {
            // The code alternates: scans 1 and 3 send the one ending in 24, scan 2 the one ending
            // in 31, so successive scans differ.
            scan(keys, i % 2 ? QStringLiteral("6130000000031") : QStringLiteral("6130000000024"));
            QVERIFY(dialog && dialog->isVisible());
        }
        QCOMPARE(submitted.count(), 0);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!dialog->result());
        QCOMPARE(fieldTexts(dialog), before);
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->cursorPosition(), cursor);
        QCOMPARE(dialog->scanNote(), note);
        // The Enter of a scan must not have run the validation: an empty price would then show
        // "Requis".
        QCOMPARE(dialog->priceError(), QString());
        delete dialog;
    }

    // Enter typed by hand still confirms, also after a scan was taken back.
    void typedEnterConfirmsAfterScans_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("scans");
        // The free form with no scan first is the test above.
        QTest::newRow("free, 2 scans first") << "free" << 2;
        QTest::newRow("unreferenced, no scan") << "unreferenced" << 0;
        QTest::newRow("unreferenced, 2 scans first") << "unreferenced" << 2;
    }
    void typedEnterConfirmsAfterScans() {
        QFETCH(QString, form);
        QFETCH(int, scans);
        QWidget till;
        till.show();
        QVERIFY(QTest::qWaitForWindowActive(&till));  // else a window manager may activate it later
        QPointer<ItemEntryDialog> dialog = makeForm(form, &till);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_COMPARE(QApplication::focusWidget(), dialog->priceField());
        QSignalSpy submitted(dialog.data(), &ItemEntryDialog::submitted);
        StampedKeys keys;
        for (int i = 0; i < scans; ++i) {
            scan(keys, QStringLiteral("6130000000024"));
            QVERIFY(dialog->isVisible());
        }
        keys.byHand("420,5");
        QCOMPARE(submitted.count(), 1);
        QVERIFY(dialog->result());
        // Any scanned digit left behind would have changed this number.
        QCOMPARE(dialog->result()->unitPrice, 420.5);
        QCOMPARE(dialog->result()->quantity, 1.0);
        QVERIFY(!dialog->isVisible());
        delete dialog;
    }

    // The till itself: a code that matches no product opens the form, a second scan lands in its
    // price, and neither the cart nor the pending records take anything until a price is typed by
    // hand; a price beyond the bound is refused the same way.
    void theTillAddsNothingForAScanInThePrice() {
        test::TestDatabase db;
        // Declared before the window, so it is destroyed after the screen that uses it.
        PosProvider pos;
        pos.loadMaxDiscount();
        QStackedWidget window;
        auto* screen = new PosScreen(pos);
        window.addWidget(screen);
        window.resize(1366, 768);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Counts the table's rows anew at each call, so it shows what is stored and not what the
        // screen remembers.
        auto pending = [&db] {
            return db.adapter().rawQuery("SELECT COUNT(*) AS n FROM unknown_products").first().value("n").toLongLong();
        };
        // Skips forms that are not visible and gives null when none is open, which lets
        // QTRY_VERIFY poll until the form appears.
        auto openForm = [&window]() -> UnknownProductDialog* {
            for (auto* d : window.findChildren<UnknownProductDialog*>())
                if (d->isVisible()) return d;
            return nullptr;
        };

        // The test stores no products, so this code matches none.
        pos.addProductByBarcode(QStringLiteral("6130000000017"));
        QTRY_VERIFY(openForm());
        QPointer<UnknownProductDialog> dialog = openForm();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_COMPARE(QApplication::focusWidget(), dialog->priceField());
        StampedKeys keys;
        scan(keys, QStringLiteral("6130000000024"));
        // Runs what the keys left in the event queue; without it the next checks could pass before
        // a delayed effect arrives.
        QApplication::processEvents();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(pos.cartItems().size(), 0);
        QCOMPARE(pending(), 0);

        // The same code, now set as text without key timing, so it is not taken as a scan and
        // reaches the price check: 6130000000024 is above 1000000000.
        dialog->priceField()->setText(QStringLiteral("6130000000024"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->priceError(), validators::priceTooLarge());
        QCOMPARE(pos.cartItems().size(), 0);
        QCOMPARE(pending(), 0);

        // The click may have moved the focus and the refused price is still there; both must be
        // put right before typing.
        dialog->priceField()->clear();
        dialog->priceField()->setFocus();
        keys.byHand("250");
        QTRY_COMPARE(pos.cartItems().size(), 1);
        QCOMPARE(pos.cartItems().first().product.retailPrice, 250.0);
        QCOMPARE(pos.cartItems().first().product.title, QStringLiteral("Divers"));
        // The pending record appears along with the cart line, once the form is confirmed.
        QCOMPARE(pending(), 1);
    }

    void freeItemNameIsSelectedOnTap() {
        FreeProductDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.nameField(), Qt::LeftButton, {}, QPoint(5, 5));
        // The tap selects the whole prefilled name, so the keys typed next replace it; the wait
        // allows for a selection made just after the click.
        QTRY_COMPARE(dialog.nameField()->selectedText(), QStringLiteral("Autre"));
        QTest::keyClicks(dialog.nameField(), "Livraison");
        QCOMPARE(dialog.nameField()->text(), QStringLiteral("Livraison"));
    }

    void textsOfTheTwoForms() {
        FreeProductDialog free;
        UnknownProductDialog unknown(QStringLiteral("ABC-12"));
        QCOMPARE(free.windowTitle(), QStringLiteral("Produit libre"));
        QCOMPARE(unknown.windowTitle(), QStringLiteral("Produit non référencé"));
        QCOMPARE(free.nameField()->text(), QStringLiteral("Autre"));
        QCOMPARE(unknown.nameField()->text(), QStringLiteral("Divers"));
        QCOMPARE(free.quantityField()->text(), QStringLiteral("1"));
        QCOMPARE(free.confirmButton()->text(), QStringLiteral("Ajouter"));
        QCOMPARE(unknown.confirmButton()->text(), QStringLiteral("Ajouter au panier"));
        QCOMPARE(free.width(), 340);
        QCOMPARE(unknown.width(), 380);
        auto* code = unknown.findChild<QLabel*>(QStringLiteral("scannedCode"));
        QVERIFY(code);
        QCOMPARE(code->text(), QStringLiteral("Code-barres scanné : ABC-12"));
        QVERIFY(!free.findChild<QLabel*>(QStringLiteral("scannedCode")));
    }

    // At the usual text and the largest, the scanned code, the captions, the fields' hints and the
    // buttons of both forms show whole, also with the line of two scans taken back and a bound's
    // refusal under each number. Opened over a till-sized window as the till opens them; with
    // KESTROVA_SCREENSHOTS naming a folder, each is saved there as a picture.
    void wholeAtEveryScale_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("refused");
        for (double scale : {1.0, 1.6})
            for (const char* form : {"free", "unreferenced"})
                for (bool refused : {false, true})
                    QTest::addRow("%.1f, %s%s", scale, form, refused ? ", two scans and bounds refused" : "")
                        << scale << form << refused;
    }
    void wholeAtEveryScale() {
        QFETCH(double, scale);
        QFETCH(QString, form);
        QFETCH(bool, refused);
        // Set before any widget is built, so fonts and sizes follow this scale from the start.
        test::TextScale textScale(scale);
        QWidget till;
        till.resize(1366, 768);
        till.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&till));
        QPointer<ItemEntryDialog> dialog = makeForm(form, nullptr);
        TapOutsideBarrier::open(dialog, &till, false);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_COMPARE(QApplication::focusWidget(), dialog->priceField());
        const QString folder = qEnvironmentVariable("KESTROVA_SCREENSHOTS");
        // Does nothing unless the folder is set. The 300 ms let the drawing settle, and
        // grabWindow(0) takes the whole screen, not just the form. A file name looks like
        // free-1.6-two-scans.png.
        auto shoot = [&](const QString& step) {
            if (folder.isEmpty()) return;
            QDir().mkpath(folder);
            QTest::qWait(300);
            dialog->screen()->grabWindow(0).save(QDir(folder).filePath(QStringLiteral("%1-%2%3.png").arg(form).arg(scale).arg(step)));
        };
        // The scans run first, while the price still has the focus from opening. The numbers
        // beyond the bound are then set as text, without keys that could count as a scan, so that
        // confirming refuses both.
        if (refused) {
            StampedKeys keys;
            scan(keys, QStringLiteral("6130000000024"));
            QVERIFY(dialog->isVisible());
            scan(keys, QStringLiteral("6130000000031"));
            QCOMPARE(dialog->scanNote(), ItemEntryDialog::kScanIsNoPrice);
            shoot("-two-scans");
            dialog->quantityField()->setText(QStringLiteral("6130000000024"));
            dialog->priceField()->setText(QStringLiteral("6130000000024"));
            dialog->confirmButton()->click();
            QCOMPARE(dialog->priceError(), validators::priceTooLarge());
            QCOMPARE(dialog->quantityError(), validators::quantityTooLarge());
        }
        QTest::qWait(100);
        const QRect screen = dialog->screen()->availableGeometry();
        // frameGeometry() includes the window's title bar and borders, so these must be on the
        // screen too.
        QVERIFY2(screen.contains(dialog->frameGeometry()), "the form lies on the screen");
        // Hidden and empty labels are skipped: a message that is not shown needs no room.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                QVERIFY2(labelIsWhole(label, dialog), qPrintable(label->text()));
        // sizeHint() gives the width the button asks for with its text, so a narrower button could
        // cut it.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
            QVERIFY2(theme::fieldWidth(field, 0) <= field->width(), qPrintable(field->placeholderText()));
        shoot(refused ? "-bounds" : "");
        dialog->reject();
    }

    void cancelGivesNoValue() {
        UnknownProductDialog dialog(QStringLiteral("X1"));
        // With the prefilled name and quantity this form could be confirmed, so the missing result
        // comes from cancelling alone.
        dialog.priceField()->setText("12");
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.cancelButton()->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        QVERIFY(!dialog.result());
    }
};

KESTROVA_TEST(ItemEntryDialogTest)
#include "item_entry_dialog_test.moc"
