// Returning a sale's items through the dialog over a real shop database: what each line offers,
// the refund shown against the one stored, the rules of the reason and the password, and the
// repository's refusals.
#include "features/manager/back_office_fixture.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/return_repository.h"
#include "core/services/auth_service.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/sale_return_dialog.h"
#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// The ids storedSale() hands to a test: the sale, for reading it back and returning it, and the
// two products in it.
struct ShopSale {
    qint64 id = 0;
    qint64 oil = 0, flour = 0;  // products
};

// Two lines, 3 × oil at 1 250 and 2 × flour at 480, under a global discount: the customer paid
// 4 000 for lines worth 4 710.
ShopSale storedSale() {
    ShopSale s;
    // Both products start with 10 in stock. Storing the sale takes its quantities off, so the
    // tests start from 7 oil and 8 flour.
    s.oil = addCatalogueProduct("OIL5", "Huile d'olive extra vierge première pression à froid 5 L", 10);
    s.flour = addCatalogueProduct("FAR1", "Farine 1 kg", 10);
    Sale sale;
    sale.dateTime = "2026-03-18T11:00:00.000";
    // 3 × 1 250 + 2 × 480 = 4 710, less the discount of 710, gives 4 000. Refunds are scaled by 4
    // 000 / 4 710, so changing one of these figures changes the refunds expected below.
    sale.totalAmount = 4000;
    sale.discountAmount = 710;
    sale.paymentMode = "cash";
    SaleItem oil;
    oil.productId = s.oil;
    oil.quantity = 3;
    oil.unitPrice = 1250;
    oil.catalogPrice = 1250;
    SaleItem flour;
    flour.productId = s.flour;
    flour.quantity = 2;
    flour.unitPrice = 480;
    flour.catalogPrice = 480;
    s.id = SaleRepository().createSaleWithItems(sale, {oil, flour});
    return s;
}

// Gives the id of the sale line, which a return is addressed by and which the refusal messages
// quote. The index must exist in the sale.
qint64 lineOf(qint64 sale, int index) {
    return SaleRepository().getSaleItemsWithProducts(sale).at(index).value("id").toLongLong();
}

// Reads the stock anew from the database at each call; the barcode must be a stored product's, as
// the result is dereferenced unchecked.
double stockOf(const QString& barcode) { return ProductRepository().findByBarcode(barcode)->stockQty; }

Sale saleOf(qint64 id) { return *SaleRepository().getSaleById(id); }

} // namespace

class SaleReturnDialogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    // Depends on the database, so it is created after it in init() and released before it in
    // cleanup().
    std::unique_ptr<ManagerProvider> manager_;

    // The dialog loads its lines after it is shown. The wait runs the event loop for 200 rounds of
    // 10 ms, about 2 s, and stops as soon as loading ends. If it runs out, the dialog is returned
    // as it is and the test's own checks fail.
    std::unique_ptr<SaleReturnDialog> openDialog(qint64 sale) {
        auto dialog = std::make_unique<SaleReturnDialog>(*manager_, saleOf(sale));
        dialog->show();
        for (int i = 0; i < 200 && dialog->isLoading(); ++i) QTest::qWait(10);
        return dialog;
    }
    // Replaces what the two fields held, so a test can call it again before a second submission.
    static void fill(SaleReturnDialog& d, const QString& reason, const QString& password) {
        d.reasonField()->setPlainText(reason);
        d.passwordField()->setText(password);
    }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        manager_ = std::make_unique<ManagerProvider>();
        // Stores the hash of "1234", the password the dialog accepts in the tests below.
        ConfigRepository().setValue(AuthService::kHashKey, DatabaseService::hashPassword("1234"));
    }
    void cleanup() {
        manager_.reset();
        db_.reset();
    }

    // A whole quantity is written without decimals, any other with two, so 2.5 reads "2.50".
    void formatQty_data() {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 3.0 << "3";
        QTest::newRow("half") << 2.5 << "2.50";
        QTest::newRow("zero") << 0.0 << "0";
    }
    void formatQty() {
        QFETCH(double, quantity);
        QFETCH(QString, text);
        QCOMPARE(SaleReturnDialog::formatQty(quantity), text);
    }

    // Comma and point both work as the decimal separator. Text that is no number gives 0, the same
    // as an empty field, and 0 means that the line is not being returned.
    void typedQuantity_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("quantity");
        QTest::newRow("comma") << "1,5" << 1.5;
        QTest::newRow("point") << "2.25" << 2.25;
        QTest::newRow("point alone") << "." << 0.0;
        QTest::newRow("two points") << "1.2.3" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
    }
    void typedQuantity() {
        QFETCH(QString, text);
        QFETCH(double, quantity);
        QCOMPARE(SaleReturnDialog::typedQuantity(text), quantity);
    }

    // A partial return, then the rest: each refund shown is the one stored, the stock comes back,
    // and the second return cancels the sale with its reason.
    void partialThenFullReturn() {
        const ShopSale s = storedSale();
        const qint64 oilLine = lineOf(s.id, 0);
        // Made before the dialog opens and without it. It refunds 1 250 × 4 000 / 4 710 = 1
        // 061.57, which the last return of this test has to take into account.
        ReturnRepository().processReturn({{oilLine, std::nullopt, 1.0}}, "Abîmé", s.id);

        auto d = openDialog(s.id);
        QCOMPARE(d->lineCount(), 2);
        QCOMPARE(d->soldLabel(0)->text(), QString("3"));
        QCOMPARE(d->returnedLabel(0)->text(), QString("1"));
        // Nothing returned yet reads as a dash, while the field for the quantity to return starts
        // at "0".
        QCOMPARE(d->returnedLabel(1)->text(), QString("—"));
        QCOMPARE(d->quantityField(0)->text(), QString("0"));
        d->checkBox(0)->click();
        // Ticking a line fills in all that is left of it: 3 sold less 1 returned.
        QCOMPARE(d->quantityField(0)->text(), QString("2"));
        QCOMPARE(d->selectedCount(), 1);
        QCOMPARE(d->selectionLabel()->text(), QString("1 article(s) sélectionné(s)"));
        // 2 × 1 250 of lines worth 4 710, scaled to the 4 000 paid.
        const double shown = d->totalRefund();
        QCOMPARE(shown, 2123.14);
        QCOMPARE(d->refundLabel(0)->text(), formatters::formatCurrency(2123.14, "DA"));
        QCOMPARE(d->totalLabel()->text(), "Total à rembourser : " + formatters::formatCurrency(2123.14, "DA"));
        // The spaces around the reason are there on purpose: it must be stored without them.
        fill(*d, "  Client mécontent  ", "1234");
        QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(stockOf("OIL5"), 10.0);  // 3 sold, 1 + 2 back
        // The newest return comes first in this list; the refund of 1 061.57 made at the start of
        // the test follows it.
        const Rows returns = ReturnRepository().getReturnsBySale(s.id);
        QCOMPARE(returns.first().value("total_refund").toDouble(), shown);
        QCOMPARE(returns.first().value("reason").toString(), QString("Client mécontent"));
        QCOMPARE(returns.first().value("return_type").toString(), QString("partial"));
        // The flour has not come back yet, so the sale stays valid.
        QVERIFY(!saleOf(s.id).isCancelled);

        // The oil line is now exhausted: grey, disabled, left out of "Tout sélectionner".
        d = openDialog(s.id);
        QVERIFY(!d->checkBox(0)->isEnabled());
        QVERIFY(!d->quantityField(0)->isEnabled());
        // And drawn so: its field is not painted as the field of a line still open.
        const auto fieldGround = [&](int line) {
            // One pixel at the same spot of both fields, 6 from the left edge at mid-height, is
            // enough to tell their backgrounds apart.
            QLineEdit* f = d->quantityField(line);
            return f->grab().toImage().pixelColor(6, f->height() / 2);
        };
        QVERIFY(fieldGround(0) != fieldGround(1));
        QCOMPARE(d->returnedLabel(0)->text(), QString("3"));
        // The button must pass over the exhausted line and fill the open one with its full 2.
        QTest::mouseClick(d->selectAllButton(), Qt::LeftButton);
        QVERIFY(!d->checkBox(0)->isChecked());
        QVERIFY(d->checkBox(1)->isChecked());
        QCOMPARE(d->quantityField(1)->text(), QString("2"));
        // The return that completes the sale refunds exactly what is left of its total.
        const double left = 815.29;  // 4 000 - 1 061.57 - 2 123.14
        QCOMPARE(d->totalRefund(), left);
        fill(*d, "Retour complet", "1234");
        QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        QCOMPARE(d->result(), int(QDialog::Accepted));
        const Sale after = saleOf(s.id);
        QVERIFY(after.isCancelled);
        // The reason typed for the final return becomes the cancellation reason of the sale.
        QCOMPARE(after.cancellationReason, std::optional<QString>("Retour complet"));
        QCOMPARE(ReturnRepository().getReturnsBySale(s.id).first().value("total_refund").toDouble(), left);
        QCOMPARE(stockOf("FAR1"), 10.0);
    }

    // Another till returned part of the sale after the dialog opened: the store refuses what is
    // no longer there, the dialog says so, shows what is left and sends what is left.
    void returnedElsewhereMeanwhile() {
        const ShopSale s = storedSale();
        const qint64 oilLine = lineOf(s.id, 0);
        // Opened before the other till's return, so the dialog still counts 3 oil as returnable
        // when it is submitted.
        auto d = openDialog(s.id);
        d->checkBox(0)->click();
        QCOMPARE(d->quantityField(0)->text(), QString("3"));
        ReturnRepository().processReturn({{oilLine, std::nullopt, 2.0}}, "Autre caisse", s.id);

        fill(*d, "Abîmé", "1234");
        QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        // Rejected is also the result of a dialog that has not been closed, as here.
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(d->errorText(), QStringLiteral("Quantité à retourner invalide pour l'article %1").arg(oilLine));
        QCOMPARE(d->returnedLabel(0)->text(), QString("2"));
        // 10 - 3 + 2 = 9: the refused return of 3 has added nothing to the stock.
        QCOMPARE(stockOf("OIL5"), 9.0);  // 3 sold, 2 back once
        QCOMPARE(ReturnRepository().getReturnsBySale(s.id).size(), 1);

        // The line is still ticked after the refusal. The first click unticks it and the second
        // ticks it again, which fills in what is left now: 3 - 2 = 1.
        d->checkBox(0)->click();
        d->checkBox(0)->click();
        QCOMPARE(d->quantityField(0)->text(), QString("1"));
        fill(*d, "Abîmé", "1234");
        QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(stockOf("OIL5"), 10.0);
    }

    // 3 sold, 2 asked here, 2 returned by another till meanwhile: after the refusal "Déjà
    // retourné" reads 2, the field comes down to the 1 that is left (the cursor in it), and the
    // refund shows what the field holds; sent again, that is what is stored.
    void aLineReturnedElsewhereComesDownToWhatIsLeft() {
        const ShopSale s = storedSale();
        const qint64 oilLine = lineOf(s.id, 0);
        auto d = openDialog(s.id);
        d->activateWindow();
        // The focus check further down needs an active window; without one
        // QApplication::focusWidget() does not report the field.
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        // The field holds "0"; with it selected, the typed 2 replaces it instead of being added to
        // it.
        d->quantityField(0)->selectAll();
        QTest::keyClicks(d->quantityField(0), "2");
        // Typing a quantity ticks the line by itself.
        QVERIFY(d->checkBox(0)->isChecked());
        ReturnRepository().processReturn({{oilLine, std::nullopt, 2.0}}, "Autre caisse", s.id);

        fill(*d, "Abîmé", "1234");
        QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(d->errorText(), QStringLiteral("Quantité à retourner invalide pour l'article %1").arg(oilLine));
        QCOMPARE(d->returnedLabel(0)->text(), QString("2"));
        QCOMPARE(d->quantityField(0)->text(), QString("1"));
        QVERIFY(d->quantityField(0)->isEnabled());
        // The line remains selected because one oil can still be returned; a line with nothing
        // left is deselected, as in the next test.
        QVERIFY(d->checkBox(0)->isChecked());
        QCOMPARE(QApplication::focusWidget(), d->quantityField(0));
        // One oil of the 4 000 paid for lines worth 4 710.
        QCOMPARE(d->totalRefund(), 1061.57);
        QCOMPARE(d->refundLabel(0)->text(), formatters::formatCurrency(1061.57, "DA"));
        QCOMPARE(d->totalLabel()->text(), "Total à rembourser : " + formatters::formatCurrency(1061.57, "DA"));
        QCOMPARE(d->selectionLabel()->text(), QString("1 article(s) sélectionné(s)"));

        // Sent again without filling anything in, so the reason and the password must have
        // survived the refusal.
        QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(stockOf("OIL5"), 10.0);
        const Rows returns = ReturnRepository().getReturnsBySale(s.id);
        QCOMPARE(returns.size(), 2);
        QCOMPARE(returns.first().value("total_refund").toDouble(), 1061.57);
    }

    // A line another till returned whole while the dialog was open is drawn, once the store has
    // refused, exactly as a dialog opened now draws it; the line still open keeps its look.
    void aLineClosedElsewhereLooksLikeOneClosedAtOpening() {
        const ShopSale s = storedSale();
        const qint64 oilLine = lineOf(s.id, 0);
        auto d = openDialog(s.id);
        d->checkBox(0)->click();
        // Takes back all 3 oil, so nothing remains of the line that is ticked in the open dialog.
        ReturnRepository().processReturn({{oilLine, std::nullopt, 3.0}}, "Autre caisse", s.id);
        fill(*d, "Abîmé", "1234");
        QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        QCOMPARE(d->errorText(), QStringLiteral("Quantité à retourner invalide pour l'article %1").arg(oilLine));
        QCOMPARE(d->selectedCount(), 0);

        // The reference: a second dialog that loads the sale after the other till's return and so
        // draws the line closed from the start.
        auto opened = openDialog(s.id);
        for (int line : {0, 1}) {
            QCOMPARE(d->checkBox(line)->isEnabled(), opened->checkBox(line)->isEnabled());
            QCOMPARE(d->quantityField(line)->isEnabled(), opened->quantityField(line)->isEnabled());
            QCOMPARE(d->quantityField(line)->text(), opened->quantityField(line)->text());
            QCOMPARE(d->returnedLabel(line)->text(), opened->returnedLabel(line)->text());
            // Sizes are compared before the pictures, so that a difference in layout is reported
            // as such and not as a difference in drawing.
            QCOMPARE(d->lineRow(line)->size(), opened->lineRow(line)->size());
            QVERIFY2(d->lineRow(line)->grab().toImage() == opened->lineRow(line)->grab().toImage(),
                     qPrintable(QStringLiteral("line %1 drawn otherwise").arg(line)));
        }
        // Checks the reference itself, since two dialogs that were wrong in the same way would
        // still match each other.
        QVERIFY(!opened->checkBox(0)->isEnabled());
        QVERIFY(opened->checkBox(1)->isEnabled());
    }

    // A full return made elsewhere meanwhile: the sale is refused whole and every line closes.
    void cancelledElsewhereMeanwhile() {
        const ShopSale s = storedSale();
        auto d = openDialog(s.id);
        d->checkBox(1)->click();
        // Both lines go back whole in a single return, which completes the sale and cancels it.
        ReturnRepository().processReturn({{lineOf(s.id, 0), std::nullopt, 3.0}, {lineOf(s.id, 1), std::nullopt, 2.0}},
                                         "Autre caisse", s.id);
        fill(*d, "Abîmé", "1234");
        QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        // The refusal now concerns the sale, so the message names no line, unlike the one for a
        // quantity that is too large.
        QCOMPARE(d->errorText(), QString("Cette vente a déjà été intégralement retournée"));
        for (int line : {0, 1}) {
            QVERIFY(!d->checkBox(line)->isEnabled());
            QVERIFY(!d->quantityField(line)->isEnabled());
        }
        QCOMPARE(d->returnedLabel(1)->text(), QString("2"));
        QCOMPARE(d->selectedCount(), 0);
        // 8 after the sale plus the 2 returned elsewhere; the refused submission has not put them
        // back a second time.
        QCOMPARE(stockOf("FAR1"), 10.0);
    }

    void typingSelects() {
        const ShopSale s = storedSale();
        auto d = openDialog(s.id);
        QTest::keyClicks(d->quantityField(1), "1,5");
        QVERIFY(d->checkBox(1)->isChecked());
        QCOMPARE(d->selectedCount(), 1);
        d->quantityField(1)->clear();
        // A lone point counts as 0, so the line that "1,5" had selected is deselected again.
        QTest::keyClicks(d->quantityField(1), ".");
        QVERIFY(!d->checkBox(1)->isChecked());
        QCOMPARE(d->selectedCount(), 0);
        // Letters and the minus sign are not accepted by the field, which keeps the point it had.
        QTest::keyClicks(d->quantityField(1), "x-");
        QCOMPARE(d->quantityField(1)->text(), QString("."));
        d->checkBox(1)->click();
        // Deselecting also puts the quantity back to "0", so no figure stays on a line that is not
        // being returned.
        QTest::mouseClick(d->deselectAllButton(), Qt::LeftButton);
        QCOMPARE(d->quantityField(1)->text(), QString("0"));
        QCOMPARE(d->selectedCount(), 0);
    }

    // What stops a submission before anything is stored; the dialog keeps what was typed, and the
    // cursor goes to the field at fault. Sent by Enter in the password field.
    void submissionRules_data() {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // Names the field expected to get the cursor: "reason", "password", or "line" followed by
        // the index of the line in the dialog.
        QTest::addColumn<QString>("fault");
        QTest::newRow("nothing selected") << "0" << "Abîmé" << "1234" << "Sélectionnez au moins un article à retourner."
                                          << "line 0";
        QTest::newRow("reason of spaces") << "1" << "   " << "1234" << "Le motif du retour est obligatoire." << "reason";
        QTest::newRow("empty password") << "1" << "Abîmé" << "" << "Mot de passe manager obligatoire." << "password";
        QTest::newRow("wrong password") << "1" << "Abîmé" << "4321" << "Mot de passe incorrect" << "password";
        QTest::newRow("password taken as typed") << "1" << "Abîmé" << "1234 " << "Mot de passe incorrect" << "password";
        // Two flour were sold, so 5 is too many. The %1 is filled in later, because the id of the
        // line is not known until the sale is stored.
        QTest::newRow("more than is left") << "5" << "Abîmé" << "1234" << "Quantité à retourner invalide pour l'article %1"
                                           << "line 1";
    }
    void submissionRules() {
        QFETCH(QString, quantity);
        QFETCH(QString, reason);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(QString, fault);
        const ShopSale s = storedSale();
        auto d = openDialog(s.id);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        // Set from code and not typed, yet a quantity above 0 selects the line just the same.
        d->quantityField(1)->setText(quantity);
        fill(*d, reason, password);
        // Enter is sent from here in each row, so for the other faults the cursor has to move away
        // from the password.
        d->passwordField()->setFocus();
        QTest::keyClick(d->passwordField(), Qt::Key_Return);
        QCOMPARE(d->errorText(), error.contains("%1") ? error.arg(lineOf(s.id, 1)) : error);
        QVERIFY(d->isVisible());
        QVERIFY(d->submitButton()->isEnabled());
        // Even "5" stays as typed, though just 2 are left. Compare the test of a line returned
        // elsewhere, where the field is lowered.
        QCOMPARE(d->quantityField(1)->text(), quantity);
        QCOMPARE(d->passwordField()->text(), password);
        QVERIFY(ReturnRepository().getReturnsBySale(s.id).isEmpty());
        // 10 less the 2 sold: no row has put any flour back.
        QCOMPARE(stockOf("FAR1"), 8.0);
        QWidget* expected = fault == "reason"     ? static_cast<QWidget*>(d->reasonField())
                            : fault == "password" ? static_cast<QWidget*>(d->passwordField())
                                                  : d->quantityField(fault.back().digitValue());
        QCOMPARE(QApplication::focusWidget(), expected);
    }

    // Enter in the password field sends the return, the mouse is not needed.
    void enterInThePasswordConfirms() {
        const ShopSale s = storedSale();
        auto d = openDialog(s.id);
        QTest::keyClicks(d->quantityField(1), "1");
        fill(*d, "Abîmé", "1234");
        QCOMPARE(d->passwordField()->displayText(), QString(4, QChar(0x2022)));
        QTest::keyClick(d->passwordField(), Qt::Key_Return);
        QCOMPARE(d->result(), int(QDialog::Accepted));
        // One of the two flour is back: 10 - 2 + 1.
        QCOMPARE(stockOf("FAR1"), 9.0);
    }

    // A scanner's burst, once, twice or three times, in a quantity, the reason or the password: the
    // field shows again what it held, the refund stays, one line says where the burst went, and no
    // return is stored.
    void scansAreTakenBack_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("scans");
        QTest::addColumn<QString>("line");
        for (int scans : {1, 2, 3}) {
            // The number in "quantity 0" and "quantity 1" is what the field holds, not a line:
            // both rows scan into the flour's field, untouched in one and with a 1 typed in the
            // other.
            QTest::addRow("empty quantity, %d scans", scans) << "quantity 0" << scans << SaleReturnDialog::kScanIsNoQuantity;
            QTest::addRow("typed quantity, %d scans", scans) << "quantity 1" << scans << SaleReturnDialog::kScanIsNoQuantity;
            QTest::addRow("reason, %d scans", scans) << "reason" << scans << SaleReturnDialog::kScanIsNoReason;
            QTest::addRow("password, %d scans", scans) << "password" << scans << SaleReturnDialog::kScanIsNoPassword;
        }
    }
    void scansAreTakenBack() {
        QFETCH(QString, field);
        QFETCH(int, scans);
        QFETCH(QString, line);
        const ShopSale s = storedSale();
        auto d = openDialog(s.id);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        // Typing this also ticks the line, so the checks cover a ticked line here and an unticked
        // one in the other rows.
        if (field == "quantity 1") QTest::keyClicks(d->quantityField(1), "1");
        fill(*d, "Abîmé", "1234");
        QWidget* target = field.startsWith("quantity") ? static_cast<QWidget*>(d->quantityField(1))
                          : field == "reason"          ? static_cast<QWidget*>(d->reasonField())
                                                       : d->passwordField();
        target->setFocus();
        // The state is recorded just before the scans, and each value must be the same after them.
        const QString quantity = d->quantityField(1)->text();
        const bool ticked = d->checkBox(1)->isChecked();
        const QString total = d->totalLabel()->text();
        const double stock = stockOf("FAR1");
        StampedKeys keys;
        // The scans follow one another through the same StampedKeys, with nothing typed by hand in
        // between.
        for (int i = 0; i < scans; ++i) keys.scan(QStringLiteral("06130000000024"));
        QCOMPARE(d->quantityField(1)->text(), quantity);
        QCOMPARE(d->checkBox(1)->isChecked(), ticked);
        QCOMPARE(d->totalLabel()->text(), total);
        QCOMPARE(d->reasonField()->toPlainText(), QString("Abîmé"));
        QCOMPARE(d->passwordField()->text(), QString("1234"));
        // An exact comparison, so the message must not pile up after two or three scans.
        QCOMPARE(d->errorText(), line);
        QVERIFY(d->isVisible());
        // An open dialog has this result as well; with the visibility check it shows that the
        // burst has not submitted the return.
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(stockOf("FAR1"), stock);
        QVERIFY(ReturnRepository().getReturnedQuantitiesBySale(s.id).isEmpty());
    }

    // After scans, Enter typed by hand in the password still sends the return.
    void enterByHandAfterScans() {
        const ShopSale s = storedSale();
        auto d = openDialog(s.id);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        d->quantityField(1)->setFocus();
        StampedKeys keys;
        keys.scan(QStringLiteral("06130000000024"));
        // A digit typed by hand after a scan must be kept. It is added to the "0" in the field,
        // which gives the "01" checked below, a quantity of 1.
        keys.type(QStringLiteral("1"), 300);
        fill(*d, "Abîmé", "1234");
        d->passwordField()->setFocus();
        keys.key(Qt::Key_Shift, QString(), 300);  // the scanner taken in hand
        keys.scan(QStringLiteral("06130000000024"));
        QCOMPARE(d->quantityField(1)->text(), QString("01"));
        QCOMPARE(d->passwordField()->text(), QString("1234"));
        // The scan before this left its message in the dialog; a return that goes through must
        // clear it.
        keys.enter(400);
        QCOMPARE(d->errorText(), QString());
        QCOMPARE(d->result(), int(QDialog::Accepted));
    }

    void withoutLines() {
        // The sale is built in place by a lambda called on the spot and stored with an empty list
        // of lines.
        const qint64 sale = SaleRepository().createSaleWithItems(
            [] {
                Sale s;
                s.dateTime = "2026-03-18T11:00:00.000";
                s.totalAmount = 0;
                s.paymentMode = "cash";
                return s;
            }(),
            {});
        auto d = openDialog(sale);
        QCOMPARE(d->lineCount(), 0);
        // Reason and password are both in order, so what stops the submission is that a sale
        // without lines offers nothing to select.
        fill(*d, "Abîmé", "1234");
        QTest::mouseClick(d->submitButton(), Qt::LeftButton);
        QCOMPARE(d->errorText(), QString("Sélectionnez au moins un article à retourner."));
    }
};

KESTROVA_TEST(SaleReturnDialogTest)
#include "sale_return_dialog_test.moc"
