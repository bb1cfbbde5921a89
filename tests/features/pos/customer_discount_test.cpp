/*
 * Runs the till's discount rules on a fresh test shop with real tables: the discount a customer
 * brings, the loyalty points spent on a sale, and promo codes. Tests put lines in the cart, pick a
 * customer or type a code, then read the amounts back from the same provider. The order of calls
 * matters, because a customer's fixed amount is turned into a share of the cart as it stands at
 * selection. A promo code is taken on what the manual discount leaves, and points fill what is
 * then left to pay.
 */
#include "core/repositories/config_repository.h"
#include "core/utils/clock.h"
#include "shop_fixture.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

class CustomerDiscountTest : public QObject {
    Q_OBJECT
private slots:
    void customerDiscount_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("defaultType");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("cart");
        QTest::addColumn<double>("percent");
        // The shop allows 20 %; business customers get 7 % by default.
        QTest::newRow("individual with a rate") << "individual" << "none" << 0.05 << 2000.0 << 5.0;
        // An individual's rate is a fraction: 0.05 gives 5 percent, and 0.5 would give 50 but
        // stops at the shop's 20.
        QTest::newRow("individual above the maximum") << "individual" << "none" << 0.5 << 2000.0 << 20.0;
        QTest::newRow("business percent") << "business" << "percent" << 8.0 << 2000.0 << 8.0;
        // A fixed amount becomes a percentage of the cart: 300 of 2000 is 15. In the next row 500
        // of 2000 would be 25, so the maximum of 20 applies.
        QTest::newRow("business fixed as a share") << "business" << "fixed_da" << 300.0 << 2000.0 << 15.0;
        QTest::newRow("business fixed above the maximum") << "business" << "fixed_da" << 500.0 << 2000.0 << 20.0;
        // With nothing in the cart there is no total to take a share of, so the business default
        // of 7 is used instead of a division by zero.
        QTest::newRow("business fixed on an empty cart") << "business" << "fixed_da" << 500.0 << 0.0 << 7.0;
        QTest::newRow("business without default") << "business" << "none" << 0.0 << 2000.0 << 7.0;
    }
    void customerDiscount() {
        QFETCH(QString, type);
        QFETCH(QString, defaultType);
        QFETCH(double, value);
        QFETCH(double, cart);
        test::Shop shop;
        ConfigRepository().setMaxDiscountPercent(20);
        ConfigRepository().setBusinessDefaultDiscountPercent(7);
        // The limit is written to the configuration first and loaded afterwards, since the
        // provider already exists when the test changes it.
        shop.pos->loadMaxDiscount();
        // The cart has to be filled before the customer is selected, or a fixed amount would have
        // no total to be compared with.
        if (cart > 0) shop.pos->addFreeItemToCart("Lot", 1, cart);
        const Customer customer = shop.addCustomer("Client", 0, [&](Customer& c) {
            c.clientType = clientTypeFromString(type);
            c.defaultDiscountType = discountTypeFromString(defaultType);
            c.defaultDiscountValue = value;
            if (type == "individual") c.discountRate = value;
        });
        // This earlier manual discount must be gone after the selection: the customer's percentage
        // replaces it and is not added to it.
        shop.pos->setDiscountFixed(50);
        shop.pos->selectCustomer(customer);
        QTEST(shop.pos->discountPercent(), "percent");
        QVERIFY(!shop.pos->isFixedDiscountMode());
        QCOMPARE(shop.pos->discountFixed(), 0.0);

        // Taking the customer off returns the till to fixed mode and drops the percentage, so the
        // next client does not inherit it.
        shop.pos->selectCustomer(std::nullopt);
        QVERIFY(shop.pos->isFixedDiscountMode());
        QCOMPARE(shop.pos->discountPercent(), 0.0);
    }

    void points() {
        test::Shop shop;
        PosProvider& pos = *shop.pos;
        pos.toggleUsePoints();  // no customer: nothing
        QVERIFY(!pos.usePoints());
        pos.addFreeItemToCart("Lot", 1, 100);
        pos.selectCustomer(shop.addCustomer("Pauvre", 99));
        pos.toggleUsePoints();
        QVERIFY(!pos.usePoints());  // below the minimum of 100
        pos.selectCustomer(shop.addCustomer("Fidèle", 300));
        pos.toggleUsePoints();
        QVERIFY(pos.usePoints());
        // Here 200 points pay 100, so a point is worth 0.5. The customer has 300, but spending
        // stops once the total is covered.
        QCOMPARE(pos.pointsToUse(), 200);
        QCOMPARE(pos.pointsDiscount(), 100.0);
        QCOMPARE(pos.finalTotal(), 0.0);
        pos.toggleUsePoints();
        QVERIFY(!pos.usePoints());
        QCOMPARE(pos.pointsToUse(), 0);
        QCOMPARE(pos.finalTotal(), 100.0);
    }

    void pointsOnCents() {
        test::Shop shop;
        // 0.7 − 0.4 leaves 0.29999999999999993 of room: three points of 0.1, not two.
        shop.db.adapter().update("config", Row{{"value", "0.1"}}, "key = ?", {"loyalty_da_per_point"});
        shop.pos->addFreeItemToCart("Lot", 1, 0.7);
        shop.pos->selectCustomer(shop.addCustomer("Fidèle", 500));
        // Selecting a customer can switch the till to percent mode, so the fixed mode is set after
        // it and before the amount.
        shop.pos->setDiscountMode(true);
        shop.pos->setDiscountFixed(0.4);
        shop.pos->toggleUsePoints();
        QCOMPARE(shop.pos->pointsToUse(), 3);
    }

    void promoFollowsTheCart() {
        test::Shop shop;
        shop.addPromoCode("DIX", "percent", 10);
        PosProvider& pos = *shop.pos;
        pos.addFreeItemToCart("A", 1, 1700);
        pos.addFreeItemToCart("B", 1, 300);
        // The code is stored in capitals and typed in small letters. An empty optional means it
        // was accepted; a refusal carries its message.
        QCOMPARE(pos.applyPromoCode("dix"), std::nullopt);
        QCOMPARE(pos.promoDiscount(), 200.0);
        pos.removeItem(0);
        // The promo is worked out again when a line goes: 10 percent of the remaining 300 is 30.
        QCOMPARE(pos.promoDiscount(), 30.0);
        pos.setDiscountFixed(100);
        QCOMPARE(pos.promoDiscount(), 20.0);  // on what the discount left
        QCOMPARE(pos.finalTotal(), 180.0);
        pos.removePromoCode();
        QCOMPARE(pos.promoDiscount(), 0.0);
        QCOMPARE(pos.finalTotal(), 200.0);
    }

    void promoRefusals_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("change");  // an SQL update of the code before it is typed
        QTest::addColumn<QString>("answer");
        QTest::newRow("empty") << "  " << "" << "Veuillez saisir un code promo";
        QTest::newRow("unknown") << "AUTRE" << "" << "Code promo invalide";
        QTest::newRow("inactive") << "DIX" << "is_active = 0" << "Ce code promo est désactivé";
        // The last day is exclusive: a code whose end date is today is already refused.
        QTest::newRow("expired today") << "DIX" << "valid_until = '" + dayText(QDate::currentDate()) + "'"
                                       << "Ce code promo a expiré";
        QTest::newRow("used up") << "DIX" << "max_uses = 3, uses_count = 3"
                                 << "Ce code promo a atteint son nombre maximum d'utilisations";
    }
    void promoRefusals() {
        QFETCH(QString, typed);
        QFETCH(QString, change);
        test::Shop shop;
        shop.addPromoCode("DIX", "percent", 10);
        if (!change.isEmpty()) shop.db.adapter().execute("UPDATE promo_codes SET " + change);
        shop.pos->addFreeItemToCart("A", 1, 100);
        // A code accepted by mistake gives "applied", so the failure shows a readable text next to
        // the expected refusal.
        QTEST(shop.pos->applyPromoCode(typed).value_or("applied"), "answer");
        QVERIFY(!shop.pos->appliedPromoCode());
        QCOMPARE(shop.pos->finalTotal(), 100.0);
    }
};

KESTROVA_TEST(CustomerDiscountTest)
#include "customer_discount_test.moc"
