/*
 * Drives the payment panel with simulated keys and clicks, then compares what it displays with
 * what the till holds. Typed text goes from a field to the provider, which limits it and works out
 * the totals; the panel shows the result and follows changes made to the till elsewhere. A field
 * keeps the typed text while it is being edited, so text and stored value may differ for a time.
 * Expected amounts go through the same currency formatter as the panel.
 */
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "features/pos/widgets/payment_panel.h"
#include "shared/widgets/snack_bar.h"
#include "shop_fixture.h"
#include "test_registry.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace kestrova {

using formatters::formatCurrency;
using test::Shop;

namespace {

// The order of the members matters: they are destroyed in reverse, so the window and its child
// panel go before the shop whose provider the panel refers to.
struct PanelFixture {
    Shop shop;
    QWidget window;
    PaymentPanel* panel;

    PanelFixture() : panel(new PaymentPanel(*shop.pos, QStringLiteral("DA"), &window)) {
        window.resize(560, 760);
        panel->resize(560, 760);
        window.show();
        // Keyboard focus needs an active window, and the fields react to gaining and losing focus,
        // so the fixture waits for activation before a test types.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    // One line of the given gross amount.
    void sell(double amount) {
        shop.addProduct("G1", amount);
        shop.pos->addProductByBarcode("G1");
    }
};

// Selecting the old content first makes the new text replace it. An empty text sends no key, so
// the field only gains focus and keeps what it had.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

class PaymentPanelTest : public QObject {
    Q_OBJECT
private slots:
    void aFixedDiscountAboveTheGrossTotalGivesZero() {
        PanelFixture f;
        f.sell(3000);
        type(f.panel->discountField(), "5000");
        // The till keeps the 5000 as typed, while the discount given stops at the gross total: the
        // hint says 3000 and the subtotal is 0, not -2000.
        QCOMPARE(f.shop.pos->discountFixed(), 5000.0);
        QCOMPARE(f.panel->discountField()->text(), QString("5000"));
        QCOMPARE(f.panel->discountHintText(), "= " + formatCurrency(3000, "DA") + " de remise");
        QCOMPARE(f.panel->subtotalText(), formatCurrency(0, "DA"));
        QCOMPARE(f.panel->grossText(), formatCurrency(3000, "DA"));
    }

    void aPercentageAboveTheMaximumIsClamped() {
        PanelFixture f;
        f.sell(3000);
        QTest::mouseClick(f.panel->percentChip(), Qt::LeftButton);
        QVERIFY(!f.shop.pos->isFixedDiscountMode());
        type(f.panel->discountField(), "150");
        QCOMPARE(f.shop.pos->discountPercent(), 10.0);  // the shop's maximum
        QCOMPARE(f.panel->discountField()->text(), QString("150"));  // not rewritten while typed
        // Return ends the edit, and the field then takes the till's value: 150 becomes 10. On 3000
        // that is 300 off, leaving 2700.
        QTest::keyClick(f.panel->discountField(), Qt::Key_Return);
        QCOMPARE(f.panel->discountField()->text(), QString("10"));
        QCOMPARE(f.panel->subtotalText(), formatCurrency(2700, "DA"));
        QCOMPARE(f.panel->notesText(), "1 article | \u2212" + formatCurrency(300, "DA") + " remise");
    }

    // The discount field keeps what the cashier types while the till holds what it gave, and shows
    // the till's value again once left or once the till changed it otherwise.
    void theDiscountFieldFollowsTheTill_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("percent");
        QTest::newRow("left, clamped to the maximum") << "leave" << "10" << true;
        QTest::newRow("left, an amount") << "leave" << "150" << false;
        // The field still shows 150 although the till holds 10: a window opening on top is not the
        // end of the edit.
        QTest::newRow("a dialog over the till") << "dialog" << "150" << true;
        QTest::newRow("customer taken off") << "deselect" << "" << false;
        QTest::newRow("cart emptied") << "clear" << "" << false;
    }
    void theDiscountFieldFollowsTheTill() {
        QFETCH(QString, then);
        QFETCH(QString, shown);
        QFETCH(bool, percent);
        PanelFixture f;
        f.sell(3000);
        // The customer comes before the choice of mode, because selecting one can change the mode
        // and would undo the click below.
        if (then == "deselect") f.shop.pos->selectCustomer(f.shop.addCustomer("Nadia Benali", 0));
        QTest::mouseClick(percent ? f.panel->percentChip() : f.panel->fixedChip(), Qt::LeftButton);
        QCOMPARE(f.shop.pos->isFixedDiscountMode(), !percent);
        QLineEdit* field = f.panel->discountField();
        type(field, "150");
        QCOMPARE(field->text(), QString("150"));
        if (then == "leave") {
            field->clearFocus();
        } else if (then == "dialog") {
            // Sends the event a field gets when another window becomes active. clearFocus would
            // give another reason and count as leaving the field.
            QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(field, &away);
        } else if (then == "deselect") {
            // The change comes from the till and not from the keyboard, so the field is refreshed
            // even though it still has the focus.
            f.shop.pos->selectCustomer(std::nullopt);
        } else {
            f.shop.pos->clearCart();
        }
        QCOMPARE(field->text(), shown);
        // Typing again is an edit of its own.
        type(field, "7");
        QCOMPARE(field->text(), QString("7"));
        // Checks that the new edit reaches the till in whichever mode is active; 7 is below the
        // maximum and stays as typed.
        QCOMPARE(f.shop.pos->isFixedDiscountMode() ? f.shop.pos->discountFixed() : f.shop.pos->discountPercent(), 7.0);
    }

    // A cash given that the till sets itself is shown in the field.
    void theCashFieldShowsTheTillsCashGiven() {
        PanelFixture f;
        f.sell(100);
        // The value is set on the provider without any typing. It is large enough to show that the
        // field writes plain digits and no exponent.
        f.shop.pos->setCashGiven(50000000);
        QCOMPARE(f.panel->cashField()->text(), QString("50000000"));
        QCOMPARE(f.panel->renduText(), "Monnaie à rendre +" + formatCurrency(49999900, "DA"));
    }

    void switchingTheDiscountModeEmptiesTheField() {
        PanelFixture f;
        f.sell(3000);
        type(f.panel->discountField(), "200");
        // An amount has no meaning as a percentage, so the 200 is dropped and not carried over,
        // and both values return to zero.
        QTest::mouseClick(f.panel->percentChip(), Qt::LeftButton);
        QCOMPARE(f.panel->discountField()->text(), QString());
        QCOMPARE(f.shop.pos->discountFixed(), 0.0);
        QCOMPARE(f.shop.pos->discountPercent(), 0.0);
    }

    void change_data() {
        QTest::addColumn<double>("gross");
        QTest::addColumn<QString>("cash");
        QTest::addColumn<QString>("rendu");
        QTest::addColumn<double>("percent");
        QTest::newRow("change") << 950.0 << "1000" << "Monnaie à rendre +" + formatCurrency(50, "DA") << 0.0;
        QTest::newRow("exact") << 950.0 << "950" << "Monnaie à rendre +" + formatCurrency(0, "DA") << 0.0;
        // When the cash falls short the text changes and the gap is shown as a positive amount:
        // 1500 less 1000 is 500.
        QTest::newRow("short") << 1500.0 << "1000" << "Montant insuffisant " + formatCurrency(500, "DA") << 0.0;
        // With nothing typed there is no message at all, rather than a shortfall of the full 1500.
        QTest::newRow("nothing typed") << 1500.0 << "" << QString() << 0.0;
        // A comma is accepted as the decimal sign: 16000.50 less 15749.55 gives 250.95.
        QTest::newRow("decimal comma") << 15749.55 << "16000,50" << "Monnaie à rendre +" + formatCurrency(250.95, "DA") << 0.0;
        // 9.785 to pay is shown as 9.79: the difference is that of the amounts shown.
        // 5 % of 10.30: a discount of 0.52 to the cent, 9.78 to pay.
        QTest::newRow("half-cent discount, one cent more") << 10.30 << "9.79" << "Monnaie à rendre +" + formatCurrency(0.01, "DA") << 5.0;
        // The till rounds the discount to the cent before subtracting: 5 percent of 10.30 is
        // 0.515, taken as 0.52, so 9.78 is the exact payment.
        QTest::newRow("half-cent discount, exact") << 10.30 << "9.78" << "Monnaie à rendre +" + formatCurrency(0, "DA") << 5.0;
        QTest::newRow("half-cent discount, one cent short") << 10.30 << "9.77" << "Montant insuffisant " + formatCurrency(0.01, "DA") << 5.0;
    }
    void change() {
        QFETCH(double, gross);
        QFETCH(QString, cash);
        QFETCH(QString, rendu);
        QFETCH(double, percent);
        PanelFixture f;
        f.sell(gross);
        if (percent > 0) {
            // Passing false selects percent mode, which has to be active before the percentage is
            // set.
            f.shop.pos->setDiscountMode(false);
            f.shop.pos->setDiscountPercent(percent);
        }
        type(f.panel->cashField(), cash);
        QCOMPARE(f.panel->renduText(), rendu);
        QCOMPARE(f.shop.pos->cashGiven(), QString(cash).replace(',', '.').toDouble());
    }

    void anotherModeHidesAndEmptiesTheCashBlock() {
        PanelFixture f;
        f.sell(100);
        type(f.panel->cashField(), "200");
        QCOMPARE(f.shop.pos->cashGiven(), 200.0);
        QTest::mouseClick(f.panel->modeButton("card"), Qt::LeftButton);
        QCOMPARE(f.shop.pos->paymentMode(), QString("card"));
        QCOMPARE(f.shop.pos->cashGiven(), 0.0);
        // Without cash the sale carries no amount at all. In cash mode it carries a number, so the
        // two cases stay distinct in the stored sale.
        QCOMPARE(f.shop.pos->cashGivenForSale(), std::nullopt);
        QVERIFY(!f.panel->isCashBlockShown());
        QTest::mouseClick(f.panel->modeButton("cash"), Qt::LeftButton);
        QVERIFY(f.panel->isCashBlockShown());
        QCOMPARE(f.panel->cashField()->text(), QString());
        type(f.panel->cashField(), "50");
        QCOMPARE(f.shop.pos->cashGivenForSale(), std::optional<double>(50));
        QTest::mouseClick(f.panel->modeButton("cash"), Qt::LeftButton);  // the mode shown empties it too
        QCOMPARE(f.panel->cashField()->text(), QString());
        QCOMPARE(f.shop.pos->cashGiven(), 0.0);
    }

    // The cash given belongs to its sale: a cancelled sale ("Oui, annuler", or "Abandonner" in the
    // held carts bar) and a cart put on hold take it with them, as a checkout does; the field
    // empties and the next article shows no change. The payment mode stays, and a panel made later
    // (the till drawn again) shows it.
    void theCashGivenGoesWithItsSale_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("held") << "hold";
    }
    void theCashGivenGoesWithItsSale() {
        QFETCH(QString, end);
        PanelFixture f;
        f.sell(100);
        type(f.panel->cashField(), "1500");
        QCOMPARE(f.panel->renduText(), "Monnaie à rendre +" + formatCurrency(1400, "DA"));
        // Both ways of ending the sale must leave the same state, so the checks that follow are
        // shared.
        if (end == "cancel") f.shop.pos->clearCart();
        else f.shop.pos->holdCart();
        QVERIFY(f.shop.pos->cartItems().isEmpty());
        QCOMPARE(f.shop.pos->cashGiven(), 0.0);
        QCOMPARE(f.panel->cashField()->text(), QString());
        QCOMPARE(f.shop.pos->paymentMode(), QString("cash"));
        QVERIFY(f.panel->isCashBlockShown());
        f.shop.addProduct("G2", 530.93);
        f.shop.pos->addProductByBarcode("G2");
        // A leftover 1500 would show change on this new article. The empty text proves that the
        // amount left with the earlier sale.
        QCOMPARE(f.panel->renduText(), QString());
        // In cash mode an untouched field counts as 0 and not as an absent value.
        QCOMPARE(f.shop.pos->cashGivenForSale(), std::optional<double>(0));

        // Repeats the ending with another mode while the second article is in the cart, so the
        // hold has something to store.
        QTest::mouseClick(f.panel->modeButton("check"), Qt::LeftButton);
        if (end == "cancel") f.shop.pos->clearCart();
        else f.shop.pos->holdCart();
        QCOMPARE(f.shop.pos->paymentMode(), QString("check"));
        // A new panel takes its first state from the provider, so it must open on "check" with the
        // cash block hidden and not on a default.
        PaymentPanel second(*f.shop.pos, QStringLiteral("DA"));
        QVERIFY(!second.isCashBlockShown());
        QCOMPARE(second.modeButton("check")->property("selected").toBool(), true);
        QCOMPARE(second.modeButton("cash")->property("selected").toBool(), false);
    }

    void articleCount() {
        PanelFixture f;
        f.sell(100);
        QCOMPARE(f.panel->notesText(), QString("1 article"));
        f.shop.addProduct("G2", 10);
        f.shop.pos->addProductByBarcode("G2");
        // The count adds up quantities and not lines: 1 and 1.5 give 2.5, with the plural form.
        f.shop.pos->setQuantity(1, 1.5);
        QCOMPARE(f.panel->notesText(), QString("2.5 articles"));
    }

    void aRefusedPromoCodeShowsItsReasonInRed() {
        PanelFixture f;
        f.sell(100);
        type(f.panel->promoField(), "NOPE");
        QTest::keyClick(f.panel->promoField(), Qt::Key_Return);
        SnackBar* bar = SnackBar::current(f.panel);
        QVERIFY(bar);
        QCOMPARE(bar->text(), QString("Code promo invalide"));
        QCOMPARE(bar->kind(), SnackBar::Kind::Error);
        // The refused code stays in the field, so the cashier can correct it instead of typing it
        // again.
        QCOMPARE(f.panel->promoField()->text(), QString("NOPE"));
    }

    void anAppliedPromoCodeShowsItsBandUntilRemoved() {
        PanelFixture f;
        f.sell(2000);
        // The row is written straight to the table and found when the code is submitted. Typing it
        // in small letters also checks that case is ignored.
        f.shop.db.adapter().insert("promo_codes", {{"code", "PROMO10"}, {"business_id", 1}, {"discount_type", "percent"},
                                                   {"discount_value", 10.0}, {"points_per_use", 0.0},
                                                   {"customer_points_per_use", 0.0}, {"uses_count", 0},
                                                   {"valid_from", "2020-01-01"}, {"is_active", 1},
                                                   {"created_at", nowIso()}});
        type(f.panel->promoField(), "promo10");
        QTest::mouseClick(f.panel->promoButton(), Qt::LeftButton);
        QVERIFY(f.panel->isPromoApplied());
        // Ten percent of 2000 is 200, which leaves 1800; the note must end with that same 200.
        QCOMPARE(f.panel->subtotalText(), formatCurrency(1800, "DA"));
        QVERIFY(f.panel->notesText().endsWith("\u2212" + formatCurrency(200, "DA") + " promo"));
        // The remove control is found by its object name, so renaming it in the panel would make
        // this lookup return null.
        QTest::mouseClick(static_cast<QAbstractButton*>(f.panel->findChild<QWidget*>("promoRemove")), Qt::LeftButton);
        QVERIFY(!f.panel->isPromoApplied());
        QCOMPARE(f.panel->promoField()->text(), QString());
    }
};

} // namespace kestrova

using kestrova::PaymentPanelTest;
KESTROVA_TEST(PaymentPanelTest)
#include "payment_panel_test.moc"
