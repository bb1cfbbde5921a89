// The till's money rules on their own: the reductions in their order, the points a balance pays,
// a customer's percentage and the change.
#include "core/pricing/cart_pricing.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

namespace {

CartItem line(double price, double quantity, double taxRate = 0) {
    CartItem item;
    item.product = CartItem::inMemoryProduct("P", "Article", price, taxRate);
    item.quantity = quantity;
    return item;
}

// The value is a percentage for "percent" and an amount of money for "fixed".
PromoCode promo(const QString& type, double value) {
    PromoCode p;
    p.id = 1;
    p.code = "CODE";
    p.discountType = type;
    p.discountValue = value;
    p.validFrom = "2000-01-01";
    return p;
}

} // namespace

class CartPricingTest : public QObject {
    Q_OBJECT
private slots:
    void totals() {
        // The tax is taken out of the price, not added: 119 / 1.19 = 100 net, which leaves 19. The
        // item count adds up quantities, so 1 and 2.5 give 3.5 rather than two lines.
        const CartTotals t = CartPricing::totals({line(119, 1, 0.19), line(50, 2.5)});
        QCOMPARE(t.gross, 119.0 + 125.0);
        QCOMPARE(t.tax, 19.0);
        QCOMPARE(t.net, 100.0 + 125.0);
        QCOMPARE(t.itemCount, 3.5);
        const CartTotals empty = CartPricing::totals({});
        QCOMPARE(empty.gross, 0.0);
        QCOMPARE(empty.itemCount, 0.0);
    }

    // Rows may fill both percent and amount; the flag decides which one counts. The amount of 999
    // in a percent row must have no effect.
    void globalDiscount_data() {
        QTest::addColumn<double>("gross");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::newRow("fixed") << 1000.0 << true << 0.0 << 150.0 << 150.0;
        QTest::newRow("fixed above the cart") << 1000.0 << true << 0.0 << 5000.0 << 1000.0;
        QTest::newRow("fixed on an empty cart") << 0.0 << true << 0.0 << 50.0 << 0.0;
        // A negative amount counts as 0, otherwise the discount would raise the price.
        QTest::newRow("negative fixed") << 1000.0 << true << 0.0 << -5.0 << 0.0;
        QTest::newRow("percent") << 2000.0 << false << 10.0 << 999.0 << 200.0;
        // 5 % of 10.30 is 0.515, rounded to 0.52.
        QTest::newRow("percent to the cent") << 10.30 << false << 5.0 << 0.0 << 0.52;
    }
    void globalDiscount() {
        QFETCH(double, gross);
        QFETCH(bool, fixed);
        QFETCH(double, percent);
        QFETCH(double, amount);
        QTEST(CartPricing::globalDiscount(gross, fixed, percent, amount), "discount");
    }

    // The discount on the gross total, the points on what it leaves, the promo code on the rest.
    void reductionsStackInOrder() {
        // The order changes the result. 3000 less 100 leaves 2900, the points take 50 and leave
        // 2850, and 10 % of that is 285, so 2565 is due. Taken on the gross total, the code would
        // give 300.
        const double gross = 3000;
        const double discount = CartPricing::globalDiscount(gross, true, 0, 100);
        const PointsUse points = CartPricing::pointsFor(100, 0.5, gross - discount);
        QCOMPARE(points.value, 50.0);
        const double promoValue = CartPricing::promoDiscount(promo("percent", 10), gross, discount, points.value);
        QCOMPARE(promoValue, 285.0);  // 10 % of 2850
        QCOMPARE(CartPricing::promoDiscount(promo("fixed", 30), gross, discount, points.value), 30.0);
        QCOMPARE(CartPricing::promoDiscount(std::nullopt, gross, discount, points.value), 0.0);
        QCOMPARE(CartPricing::amountToPay(gross, discount, points.value, promoValue), 2565.0);
        // A fixed code larger than what is left takes what is left; nothing is ever below 0.
        QCOMPARE(CartPricing::promoDiscount(promo("fixed", 5000), 100, 20, 30), 50.0);
        QCOMPARE(CartPricing::amountToPay(100, 100, 50, 10), 0.0);
    }

    void pointsFor_data() {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("room");
        QTest::addColumn<qint64>("points");
        QTest::addColumn<double>("value");
        QTest::newRow("all of them") << qint64(100) << 0.5 << 1000.0 << qint64(100) << 50.0;
        // Paying 100 at 0.5 a point takes 200 points; the other 100 stay on the balance.
        QTest::newRow("capped at the room") << qint64(300) << 0.5 << 100.0 << qint64(200) << 100.0;
        // 99.75 / 0.5 is 199.5, rounded down to 199 points worth 99.5. A 200th point would pay
        // more than the room left.
        QTest::newRow("whole points only") << qint64(300) << 0.5 << 99.75 << qint64(199) << 99.5;
        QTest::newRow("no room") << qint64(300) << 0.5 << 0.0 << qint64(0) << 0.0;
        // A rate of 0 must give no points, since working out how many fit would divide by it.
        QTest::newRow("worthless points") << qint64(300) << 0.0 << 100.0 << qint64(0) << 0.0;
        QTest::newRow("negative balance") << qint64(-20) << 0.5 << 100.0 << qint64(0) << 0.0;
    }
    void pointsFor() {
        QFETCH(qint64, balance);
        QFETCH(double, rate);
        QFETCH(double, room);
        const PointsUse use = CartPricing::pointsFor(balance, rate, room);
        QTEST(use.points, "points");
        QTEST(use.value, "value");
    }

    // Points taken on a cart of 100 that shrank to 40 spend only what buys the 40.
    void pointsSpentFollowTheCart() {
        QCOMPARE(CartPricing::pointsSpent(200, 100, 100, 0), qint64(200));
        // The points shrink with the amount they still cover: 200 × 40 / 100 = 80.
        QCOMPARE(CartPricing::pointsSpent(200, 100, 40, 0), qint64(80));
        // 40.25 needs 80.5 points and takes 81. This rounds up, where pointsFor rounds down.
        QCOMPARE(CartPricing::pointsSpent(200, 100, 40.25, 0), qint64(81));  // a part of a point is a point
        // The last argument is a reduction already taken from the cart; at 100 of 100 nothing is
        // left for points to pay.
        QCOMPARE(CartPricing::pointsSpent(200, 100, 100, 100), qint64(0));
        // With no points taken their value is 0 too, and the proportion would divide by it.
        QCOMPARE(CartPricing::pointsSpent(0, 0, 100, 0), qint64(0));
    }

    void customerPercent_data() {
        QTest::addColumn<int>("type");  // 0 individual, 1 business
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("defaultType");  // DiscountType
        QTest::addColumn<double>("defaultValue");
        QTest::addColumn<double>("gross");
        QTest::addColumn<double>("percent");
        QTest::addColumn<bool>("readsDefault");
        // An individual's rate is a fraction, 0.05 for 5 %, while a business default of type
        // percent is already a percentage, 7.0 for 7 %.
        QTest::newRow("individual rate") << 0 << 0.05 << int(DiscountType::none) << 0.0 << 100.0 << 5.0 << false;
        QTest::newRow("individual above the maximum") << 0 << 0.5 << int(DiscountType::none) << 0.0 << 100.0 << 10.0 << false;
        QTest::newRow("business percent") << 1 << 0.0 << int(DiscountType::percent) << 7.0 << 100.0 << 7.0 << false;
        // A fixed amount is expressed as a share of the cart: 500 of 10000 is 5 %. On 2000 it
        // would be 25 %, which the next row cuts to the maximum of 10.
        QTest::newRow("business fixed as a share") << 1 << 0.0 << int(DiscountType::fixedDa) << 500.0 << 10000.0 << 5.0 << false;
        QTest::newRow("business fixed capped") << 1 << 0.0 << int(DiscountType::fixedDa) << 500.0 << 2000.0 << 10.0 << false;
        // An empty cart has no share to compute, so the fallback percentage is used instead of
        // dividing by 0.
        QTest::newRow("business fixed, empty cart") << 1 << 0.0 << int(DiscountType::fixedDa) << 500.0 << 0.0 << 3.0 << true;
        QTest::newRow("business without default") << 1 << 0.0 << int(DiscountType::none) << 0.0 << 100.0 << 3.0 << true;
    }
    void customerPercent() {
        QFETCH(int, type);
        QFETCH(double, rate);
        QFETCH(int, defaultType);
        QFETCH(double, defaultValue);
        QFETCH(double, gross);
        QFETCH(bool, readsDefault);
        Customer c;
        c.clientType = type ? ClientType::business : ClientType::individual;
        c.discountRate = rate;
        c.defaultDiscountType = DiscountType(defaultType);
        c.defaultDiscountValue = defaultValue;
        // The fallback comes through a callback, and this flag records whether it was called. It
        // must be asked for only when the customer's own settings give no percentage.
        bool read = false;
        QTEST(CartPricing::customerDiscountPercent(c, gross, 10, [&] {
                  read = true;
                  return 3.0;
              }),
              "percent");
        QCOMPARE(read, readsDefault);
    }

    void change_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QVariant>("cash");
        QTest::addColumn<double>("toPay");
        // An invalid QVariant means no change at all, which differs from a change of 0: exact cash
        // gives 0.0, while too little cash, a card or no cash given yields nothing.
        QTest::addColumn<QVariant>("change");
        QTest::newRow("cash with change") << "cash" << QVariant(1000.0) << 950.0 << QVariant(50.0);
        QTest::newRow("cash exact") << "cash" << QVariant(950.0) << 950.0 << QVariant(0.0);
        QTest::newRow("cash short") << "cash" << QVariant(900.0) << 950.0 << QVariant();
        QTest::newRow("card") << "card" << QVariant(1000.0) << 950.0 << QVariant();
        QTest::newRow("cash not given") << "cash" << QVariant() << 950.0 << QVariant();
    }
    void change() {
        QFETCH(QString, mode);
        QFETCH(QVariant, cash);
        QFETCH(double, toPay);
        QFETCH(QVariant, change);
        const auto given = cash.isValid() ? std::optional(cash.toDouble()) : std::nullopt;
        const std::optional<double> result = CartPricing::changeGiven(mode, given, toPay);
        // Presence is compared before the value, because an invalid QVariant converts to 0.0 and
        // would pass for exact change.
        QCOMPARE(result.has_value(), change.isValid());
        if (result) QCOMPARE(*result, change.toDouble());
    }
};

KESTROVA_TEST(CartPricingTest)
#include "cart_pricing_test.moc"
