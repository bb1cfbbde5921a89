/*
 * Checks cart prices at two levels. A table of rows drives a bare CartItem, with no shop behind
 * it, through its catalogue price, unit multiplier and line total. The remaining tests go through
 * the till of a test shop and check the tax contained in the prices and the cart-wide discount.
 * Each of those builds its own shop, so no cart or discount carries over from one test to the
 * next.
 */
#include "core/utils/money.h"
#include "core/models/cart_item.h"
#include "shop_fixture.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

namespace {
constexpr double kNone = -1;  // a table cell without a value
// The exact comparison works because the rows pass kNone itself; a price of 0 would still count as
// a value.
std::optional<double> opt(double v) { return v == kNone ? std::nullopt : std::optional<double>(v); }
} // namespace

// Qt Test pairs linePrice with linePrice_data by name. As the class is declared in a .cpp, its moc
// output must be included after it.
class CartPricingTest : public QObject {
    Q_OBJECT
private slots:
    void linePrice_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("packPrice");
        QTest::addColumn<double>("cartonPrice");
        QTest::addColumn<double>("variantPrice");
        QTest::addColumn<double>("variantQuantity");
        QTest::addColumn<double>("rebate");
        QTest::addColumn<double>("catalogPrice");
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<double>("lineTotal");  // for 2 units
        // The product: 100 a piece, 6 pieces a pack, 4 packs a carton.
        QTest::newRow("piece") << "piece" << kNone << kNone << kNone << kNone << 0.0 << 100.0 << 1.0 << 200.0;
        QTest::newRow("pack without pack price") << "pack" << kNone << kNone << kNone << kNone << 0.0 << 600.0 << 6.0 << 1200.0;
        QTest::newRow("pack with pack price") << "pack" << 550.0 << kNone << kNone << kNone << 0.0 << 550.0 << 6.0 << 1100.0;
        // The pack price is set but plays no part: 100 × 6 × 4 = 2400, not 4 × 550 = 2200.
        QTest::newRow("carton without carton price") << "carton" << 550.0 << kNone << kNone << kNone << 0.0 << 2400.0 << 24.0 << 4800.0;
        QTest::newRow("carton with carton price") << "carton" << kNone << 2000.0 << kNone << kNone << 0.0 << 2000.0 << 24.0 << 4000.0;
        QTest::newRow("variant with its own price") << "piece" << kNone << kNone << 500.0 << 6.0 << 0.0 << 500.0 << 6.0 << 1000.0;
        // The variant quantity raises only the multiplier; the price stays 100, not 300.
        QTest::newRow("variant at the retail price") << "piece" << kNone << kNone << kNone << 3.0 << 0.0 << 100.0 << 3.0 << 200.0;
        // The rebate comes off each unit, (550 − 50) × 2 = 1000, and leaves the catalogue price at
        // 550.
        QTest::newRow("rebate") << "pack" << 550.0 << kNone << kNone << kNone << 50.0 << 550.0 << 6.0 << 1000.0;
        QTest::newRow("rebate above the price") << "piece" << kNone << kNone << kNone << kNone << 150.0 << 100.0 << 1.0 << 0.0;
    }
    void linePrice() {
        QFETCH(QString, unit);
        QFETCH(double, packPrice);
        QFETCH(double, cartonPrice);
        QFETCH(double, variantPrice);
        QFETCH(double, variantQuantity);
        QFETCH(double, rebate);
        CartItem line;
        line.product = CartItem::inMemoryProduct("P1", "Eau", 100);
        line.product.packQuantity = 6;
        line.product.packPrice = opt(packPrice);
        line.product.cartonQuantity = 4;
        line.product.cartonPrice = opt(cartonPrice);
        line.selectedUnit = unit;
        line.variantPriceOverride = opt(variantPrice);
        line.variantQuantity = opt(variantQuantity);
        line.lineDiscountDa = rebate;
        line.quantity = 2;
        // QTEST looks the expected value up by column name, so the text must match the one given
        // to addColumn.
        QTEST(line.catalogPrice(), "catalogPrice");
        QTEST(line.unitMultiplier(), "multiplier");
        QTEST(line.lineTotal(), "lineTotal");
        QVERIFY(line.effectiveUnitPrice() >= 0);
    }

    void taxIsIncludedInThePrice() {
        test::Shop shop;
        shop.addProduct("TVA19", 119, [](Product& p) { p.taxRate = 0.19; });
        shop.addProduct("TVA0", 50);
        shop.pos->addProductByBarcode("TVA19");
        shop.pos->addProductByBarcode("TVA0");
        QCOMPARE(shop.pos->totalTTC(), 169.0);
        // 119 × 0.19 / 1.19 = 19; the untaxed 50 adds nothing. Rounding absorbs the floating-point
        // error of the division.
        QCOMPARE(roundCents(shop.pos->totalTax()), 19.0);
        QCOMPARE(roundCents(shop.pos->subtotalHT()), 150.0);
        QCOMPARE(shop.pos->itemCount(), 2.0);
    }

    void globalDiscount() {
        test::Shop shop;
        PosProvider& pos = *shop.pos;
        pos.setDiscountFixed(500);
        QCOMPARE(pos.discountAmount(), 0.0);  // an empty cart
        QCOMPARE(pos.finalTotal(), 0.0);
        pos.addFreeItemToCart("Sac", 2, 150);
        QCOMPARE(pos.discountAmount(), 300.0);  // capped at the cart
        QCOMPARE(pos.finalTotal(), 0.0);
        QCOMPARE(pos.discountFixed(), 500.0);  // as typed
        // Changing the mode drops the amount typed in the other one, here the 500.
        pos.setDiscountMode(false);
        QCOMPARE(pos.discountFixed(), 0.0);
        pos.setDiscountPercent(25);
        QCOMPARE(pos.discountPercent(), 10.0);  // the shop's maximum
        // 10 % of 300 is 30, which leaves 270.
        QCOMPARE(pos.finalTotal(), 270.0);
        pos.setDiscountMode(true);
        QCOMPARE(pos.discountPercent(), 0.0);
        QCOMPARE(pos.isFixedDiscountMode(), true);
    }
};

KESTROVA_TEST(CartPricingTest)
#include "cart_pricing_test.moc"
