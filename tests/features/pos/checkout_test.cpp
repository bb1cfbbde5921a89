#include "core/models/sale.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/money.h"
#include "log_capture.h"
#include "shop_fixture.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

namespace {

Sale storedSale(qint64 id) { return *SaleRepository().getSaleById(id); }

double storedLinesTotal(test::Shop& shop, qint64 saleId) {
    return shop.db.adapter()
        .rawQuery("SELECT SUM(unit_price * quantity) AS s FROM sale_items WHERE sale_id = ?", {saleId})
        .first().value("s").toDouble();
}

double storedLinesTax(test::Shop& shop, qint64 saleId) {
    double tax = 0;
    for (const Row& r : shop.db.adapter().rawQuery("SELECT * FROM sale_items WHERE sale_id = ?", {saleId})) {
        const double amount = r.value("unit_price").toDouble() * r.value("quantity").toDouble();
        const double rate = r.value("tax_rate").toDouble();
        tax += amount * rate / (1 + rate);
    }
    return tax;
}

double stockOf(test::Shop& shop, const QString& barcode) {
    return shop.db.adapter().rawQuery("SELECT stock_qty FROM products WHERE barcode = ?", {barcode}).first().value("stock_qty").toDouble();
}

qint64 pointsOf(qint64 customerId) { return CustomerRepository().findById(customerId)->loyaltyPoints; }

} // namespace

class CheckoutTest : public QObject {
    Q_OBJECT
private slots:
    void payment_data() {
        QTest::addColumn<QList<double>>("prices");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QVariant>("cashGiven");
        QTest::addColumn<QVariant>("change");  // invalid: none stored
        QTest::addColumn<double>("percent");   // a global discount in percent, 0 for none
        QTest::newRow("cash with change") << QList<double>{950} << "cash" << QVariant(1000.0) << QVariant(50.0) << 0.0;
        QTest::newRow("cash short") << QList<double>{950} << "cash" << QVariant(900.0) << QVariant() << 0.0;
        QTest::newRow("cash exact") << QList<double>{950} << "cash" << QVariant(950.0) << QVariant(0.0) << 0.0;
        QTest::newRow("cents that sum to 17") << QList<double>{0.01, 16.26, 0.73} << "cash" << QVariant(17.0) << QVariant(0.0) << 0.0;
        QTest::newRow("card") << QList<double>{950} << "card" << QVariant(1000.0) << QVariant() << 0.0;
        QTest::newRow("card without cash") << QList<double>{950} << "card" << QVariant() << QVariant() << 0.0;
        // 5 % of 10.30 leaves 9.785 to pay, shown and charged as 9.79: the change is reckoned on
        // what the cashier sees.
        // 5 % of 10.30 is 0.515: the discount is 0.52 to the cent, so 9.78 is to pay.
        QTest::newRow("half-cent discount, one cent more given") << QList<double>{10.30} << "cash" << QVariant(9.79) << QVariant(0.01) << 5.0;
        QTest::newRow("half-cent discount, the shown total given") << QList<double>{10.30} << "cash" << QVariant(9.78) << QVariant(0.0) << 5.0;
        QTest::newRow("half-cent discount, one cent short") << QList<double>{10.30} << "cash" << QVariant(9.77) << QVariant() << 5.0;
    }
    void payment() {
        QFETCH(QList<double>, prices);
        QFETCH(QString, mode);
        QFETCH(QVariant, cashGiven);
        QFETCH(QVariant, change);
        QFETCH(double, percent);
        test::Shop shop;
        for (double price : prices) shop.pos->addFreeItemToCart("Article", 1, price);
        if (percent > 0) {
            shop.pos->setDiscountMode(false);
            shop.pos->setDiscountPercent(percent);
        }
        const std::optional<double> cash = cashGiven.isValid() ? std::optional(cashGiven.toDouble()) : std::nullopt;
        const SaleResult result = shop.pos->validateSale(mode, cash);
        QVERIFY(result.saleId() > 0);
        const Sale sale = storedSale(result.saleId());
        QCOMPARE(sale.paymentMode, mode);
        QCOMPARE(sale.cashGiven, cash);
        QCOMPARE(sale.changeGiven.has_value(), change.isValid());
        if (change.isValid()) QCOMPARE(*sale.changeGiven, change.toDouble());
        // What is stored is what the customer pays: to the cent, and the gross less the discount.
        double gross = 0;
        for (double price : prices) gross += price;
        QCOMPARE(sale.totalAmount, roundCents(sale.totalAmount));
        QVERIFY(sameAmount(sale.totalAmount + sale.discountAmount, gross));
        QVERIFY(shop.pos->cartItems().isEmpty());
    }

    void amountsAndCounters() {
        test::Shop shop;
        shop.addProduct("PK", 300, [](Product& p) {
            p.packEnabled = true;
            p.packQuantity = 6;
            p.packPrice = 1500;
            p.taxRate = 0.19;
        });
        const Customer customer = shop.addCustomer("Amina", 100);
        const qint64 promoId = shop.addPromoCode("MOINS30", "fixed", 30);
        PosProvider& pos = *shop.pos;
        pos.addProductByBarcode("PK");
        pos.addProductWithUnit(*pos.pendingUnitProduct(), "pack");
        pos.setQuantity(0, 2);
        pos.setLineDiscountDa(0, 100);           // 2 × 1400 = 2800
        pos.addFreeItemToCart("Emballage", 1, 200);  // 3000 gross
        pos.selectCustomer(customer);
        pos.setDiscountMode(true);
        pos.setDiscountFixed(100);
        pos.toggleUsePoints();                   // 100 points at 0.5: 50
        QCOMPARE(pos.pointsDiscount(), 50.0);
        QCOMPARE(pos.applyPromoCode(" moins30 "), std::nullopt);
        QCOMPARE(pos.promoDiscount(), 30.0);
        QCOMPARE(pos.finalTotal(), 2820.0);

        const SaleResult result = pos.validateSale("cash", 3000);
        QVERIFY(result.saleId() > 0);
        const Sale sale = storedSale(result.saleId());
        QCOMPARE(sale.totalAmount, 2820.0);
        QCOMPARE(sale.discountAmount, 130.0);  // the points are not part of it
        QCOMPARE(*sale.changeGiven, 180.0);
        QCOMPARE(storedLinesTotal(shop, result.saleId()), 3000.0);
        QCOMPARE(roundCents(sale.taxAmount), roundCents(storedLinesTax(shop, result.saleId())));

        QCOMPARE(result.items.size(), 2);
        const SaleItem pack = result.items.at(0);
        QCOMPARE(pack.unitPrice, 1400.0);
        QCOMPARE(pack.discount, 200.0);
        QCOMPARE(pack.catalogPrice, 1500.0);
        QCOMPARE(pack.unitMultiplier, 6.0);
        QCOMPARE(pack.saleUnit, "pack");
        QCOMPARE(stockOf(shop, "PK"), 100.0 - 12);
        const SaleItem free = result.items.at(1);
        QVERIFY(!free.productId);
        QCOMPARE(free.title, std::optional<QString>("Emballage"));
        QVERIFY(free.barcode->startsWith("FREE-"));
        QVERIFY(free.isFreeItem);

        // 100 − 100 redeemed + 3000 earned on the gross total.
        QCOMPARE(pointsOf(*customer.id), 3000);
        QCOMPARE(CustomerRepository().findById(*customer.id)->totalSpent, 2820.0);
        QCOMPARE(shop.count(QStringLiteral("SELECT uses_count FROM promo_codes WHERE id = %1").arg(promoId)), 1);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM loyalty_transactions"), 2);
        // The till is ready for the next sale.
        QVERIFY(!pos.selectedCustomer());
        QVERIFY(!pos.appliedPromoCode());
        QCOMPARE(pos.discountFixed(), 0.0);
    }

    void pointsFollowTheFinalCart() {
        test::Shop shop;
        const Customer customer = shop.addCustomer("Karim", 300);
        PosProvider& pos = *shop.pos;
        pos.addFreeItemToCart("A", 1, 60);
        pos.addFreeItemToCart("B", 1, 40);
        pos.selectCustomer(customer);
        pos.toggleUsePoints();
        QCOMPARE(pos.pointsToUse(), 200);  // capped at the cart of 100
        pos.removeItem(0);                 // 40 left: the points now pay 40 only
        QCOMPARE(pos.finalTotal(), 0.0);
        QVERIFY(pos.validateSale("cash", 0).saleId() > 0);
        // 80 points bought the 40; 40 earned.
        QCOMPARE(pointsOf(*customer.id), 300 - 80 + 40);
    }

    void pointsEarnedOnCents() {
        test::Shop shop;
        const Customer customer = shop.addCustomer("Lina", 0);
        shop.pos->addFreeItemToCart("A", 1, 2.99);
        shop.pos->addFreeItemToCart("B", 1, 0.01);
        shop.pos->selectCustomer(customer);
        QVERIFY(shop.pos->validateSale("card", std::nullopt).saleId() > 0);
        QCOMPARE(pointsOf(*customer.id), 3);
    }

    void unreferencedLines() {
        test::Shop shop;
        shop.pos->addProductByBarcode("NEW1");
        shop.pos->addUnknownProductToCart("Piles", 2, 150);
        shop.pos->setLineDiscountDa(0, 10);
        shop.pos->addProductByBarcode("LATER1");
        shop.pos->addUnknownProductToCart("Câble", 1, 99);
        // Meanwhile the back office added LATER1 to the catalogue at another price and tax rate.
        const Product later = shop.addProduct("LATER1", 120, [](Product& p) { p.taxRate = 0.19; });
        const double toPay = shop.pos->finalTotal();

        const SaleResult result = shop.pos->validateSale("cash", 500);
        QVERIFY(result.saleId() > 0);
        QCOMPARE(stockOf(shop, "NEW1"), -2.0);
        QCOMPARE(shop.db.adapter().rawQuery("SELECT retail_price FROM products WHERE barcode = 'NEW1'").first().value("retail_price").toDouble(), 150.0);
        QCOMPARE(result.products.at(1).id, later.id);
        QCOMPARE(result.items.at(1).productId, later.id);
        QCOMPARE(result.items.at(1).unitPrice, 99.0);  // what the cart charged
        QCOMPARE(result.items.at(1).taxRate, 0.0);
        const Sale sale = storedSale(result.saleId());
        QCOMPARE(sale.totalAmount, toPay);
        QCOMPARE(storedLinesTotal(shop, result.saleId()), toPay);
        QCOMPARE(sale.taxAmount, storedLinesTax(shop, result.saleId()));
        const Rows records = shop.db.adapter().rawQuery("SELECT * FROM unknown_products ORDER BY id");
        QCOMPARE(records.size(), 2);
        QVERIFY(!records.at(0).value("sold_at").isNull());
        QCOMPARE(records.at(0).value("quantity_sold").toDouble(), 2.0);
        QCOMPARE(records.at(0).value("unit_price").toDouble(), 140.0);
    }

    void emptyCart() {
        test::Shop shop;
        const SaleResult result = shop.pos->validateSale("cash", 10);
        QCOMPARE(result.saleId(), -1);
        QCOMPARE(shop.pos->errorMessage(), "Le panier est vide");
        QCOMPARE(shop.count("SELECT COUNT(*) FROM sales"), 0);
    }

    // A failure at any step of the checkout, the promo code's use count last of all, stores
    // nothing: the cart stays as it was, and a retry stores the sale once.
    void failureAtAnyStepKeepsTheCart_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("operation");
        QTest::newRow("new catalogue product") << "products" << "INSERT";
        QTest::newRow("sale lines") << "sale_items" << "INSERT";
        QTest::newRow("unreferenced record") << "unknown_products" << "UPDATE";
        QTest::newRow("loyalty movement") << "loyalty_transactions" << "INSERT";
        QTest::newRow("customer counters") << "customers" << "UPDATE";
        QTest::newRow("promo uses") << "promo_codes" << "UPDATE";
    }
    void failureAtAnyStepKeepsTheCart() {
        QFETCH(QString, table);
        QFETCH(QString, operation);
        test::Shop shop;
        shop.addProduct("111", 100);
        const Customer customer = shop.addCustomer("Amina", 300);
        const qint64 promoId = shop.addPromoCode("DIX", "percent", 10);
        PosProvider& pos = *shop.pos;
        pos.addProductByBarcode("111");
        pos.addProductByBarcode("NEW1");
        pos.addUnknownProductToCart("Piles", 1, 50);
        pos.selectCustomer(customer);
        pos.toggleUsePoints();
        QCOMPARE(pos.applyPromoCode("DIX"), std::nullopt);
        const double toPay = pos.finalTotal();
        const qint64 pointsUsed = pos.pointsToUse();
        QVERIFY(pointsUsed > 0);

        shop.breakTable(table, operation);
        QCOMPARE(pos.validateSale("cash", 200).saleId(), -1);
        QCOMPARE(pos.errorMessage(), "Erreur lors de la validation de la vente");
        QCOMPARE(shop.count("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM loyalty_transactions"), 0);
        QCOMPARE(pointsOf(*customer.id), 300);
        QCOMPARE(shop.count(QStringLiteral("SELECT uses_count FROM promo_codes WHERE id = %1").arg(promoId)), 0);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM products WHERE barcode = 'NEW1'"), 0);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM unknown_products WHERE sold_at IS NULL"), 1);
        // The cart, its customer, points and code are as they were.
        QCOMPARE(pos.cartItems().size(), 2);
        QCOMPARE(pos.selectedCustomer()->id, customer.id);
        QCOMPARE(pos.pointsToUse(), pointsUsed);
        QVERIFY(pos.appliedPromoCode());
        QCOMPARE(pos.finalTotal(), toPay);

        shop.repairTable(table, operation);
        const SaleResult retry = pos.validateSale("cash", 200);
        QVERIFY(retry.saleId() > 0);
        QVERIFY(pos.cartItems().isEmpty());
        QCOMPARE(shop.count("SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM products WHERE barcode = 'NEW1'"), 1);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM unknown_products WHERE sold_at IS NULL"), 0);
        QCOMPARE(shop.count(QStringLiteral("SELECT uses_count FROM promo_codes WHERE id = %1").arg(promoId)), 1);
        QCOMPARE(storedSale(retry.saleId()).totalAmount, toPay);
    }

    // The points were taken away in the back office after the customer was picked: F1 is refused
    // with the points left, the cart stays with the customer read again and the points off, and
    // the next F1 goes through at the full price.
    void pointsSpentElsewhereAreReadAgain() {
        test::Shop shop;
        shop.addProduct("111", 1000);
        const Customer customer = shop.addCustomer("Karim", 100);
        PosProvider& pos = *shop.pos;
        pos.addProductByBarcode("111");
        pos.selectCustomer(customer);
        pos.toggleUsePoints();
        QCOMPARE(pos.pointsToUse(), 100);
        QCOMPARE(pos.finalTotal(), 950.0);
        LoyaltyService::instance().manualAdjust(*customer.id, -60, "correction");

        QCOMPARE(pos.validateSale("cash", 1000).saleId(), -1);
        QCOMPARE(pos.errorMessage(), "Points insuffisants : ce client n'a plus que 40 points");
        QCOMPARE(shop.count("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(pos.cartItems().size(), 1);
        QCOMPARE(pos.selectedCustomer()->id, customer.id);
        QCOMPARE(pos.selectedCustomer()->loyaltyPoints, 40);
        QVERIFY(!pos.usePoints());
        QCOMPARE(pos.finalTotal(), 1000.0);

        const SaleResult retry = pos.validateSale("cash", 1000);
        QVERIFY(retry.saleId() > 0);
        QCOMPARE(storedSale(retry.saleId()).totalAmount, 1000.0);
        QCOMPARE(pointsOf(*customer.id), 40 + 1000);  // none spent, 1000 earned on the gross
    }

    // The cashier took 1 500 for a sale that was then cancelled or held: the next sale, of
    // 530,93 in cash with nothing typed, stores no cash given of 1 500 and no change of 969,07.
    void theCashGivenGoesWithItsSale_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("held") << "hold";
        QTest::newRow("last line deleted") << "delete";
    }
    void theCashGivenGoesWithItsSale() {
        QFETCH(QString, end);
        test::Shop shop;
        shop.addProduct("111", 1000);
        shop.addProduct("222", 530.93);
        PosProvider& pos = *shop.pos;
        pos.addProductByBarcode("111");
        pos.addProductByBarcode("222");
        pos.setCashGiven(1500);
        if (end == "delete") {
            pos.removeItem(1);
            QCOMPARE(pos.cashGiven(), 1500.0);  // a line of the sale goes, the sale stays
            pos.removeItem(0);
        } else if (end == "cancel") {
            pos.clearCart();
        } else {
            pos.holdCart();
        }
        QCOMPARE(pos.cashGiven(), 0.0);
        QCOMPARE(pos.paymentMode(), QString("cash"));

        pos.addProductByBarcode("222");
        const SaleResult result = pos.validateSale(pos.paymentMode(), pos.cashGivenForSale());
        QVERIFY(result.saleId() > 0);
        const Sale sale = storedSale(result.saleId());
        QCOMPARE(sale.totalAmount, 530.93);
        QCOMPARE(sale.cashGiven, std::optional<double>(0));
        QCOMPARE(sale.changeGiven, std::nullopt);

        // The mode is the till's: it stays through a cancel or a hold, as through a checkout.
        pos.setPaymentMode("card");
        pos.addProductByBarcode("222");
        if (end == "delete") pos.removeItem(0);
        else if (end == "cancel") pos.clearCart();
        else pos.holdCart();
        QCOMPARE(pos.paymentMode(), QString("card"));
    }

    // The customer was deleted in the back office after it was picked, its discount and points in
    // use: F1 is refused saying so, nothing is stored, the customer leaves the cart with its
    // discount and points while the lines and the promo code stay; the next F1 sells without it.
    void aCustomerDeletedSinceThePickLeavesTheCart() {
        test::Shop shop;
        shop.addProduct("111", 1000);
        shop.addPromoCode("DIX", "percent", 10);
        const Customer customer = shop.addCustomer("Karim", 100, [](Customer& c) { c.discountRate = 0.05; });
        PosProvider& pos = *shop.pos;
        pos.addProductByBarcode("111");
        pos.selectCustomer(customer);
        pos.toggleUsePoints();
        QCOMPARE(pos.applyPromoCode("DIX"), std::nullopt);
        QCOMPARE(pos.discountPercent(), 5.0);
        QVERIFY(pos.usePoints());
        CustomerRepository().remove(*customer.id);

        QCOMPARE(pos.validateSale("cash", 1000).saleId(), -1);
        QCOMPARE(pos.errorMessage(), "Ce client n'existe plus : il a été retiré du panier");
        QCOMPARE(shop.count("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(pos.cartItems().size(), 1);
        QVERIFY(!pos.selectedCustomer());
        QCOMPARE(pos.discountPercent(), 0.0);
        QVERIFY(!pos.usePoints());
        QCOMPARE(pos.pointsDiscount(), 0.0);
        QCOMPARE(pos.appliedPromoCode()->code, QString("DIX"));
        QCOMPARE(pos.finalTotal(), 900.0);

        const SaleResult retry = pos.validateSale("cash", 1000);
        QVERIFY(retry.saleId() > 0);
        QCOMPARE(storedSale(retry.saleId()).totalAmount, 900.0);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM loyalty_transactions"), 0);
    }

    // The code's last use went to another sale after it was applied: F1 is refused with the
    // till's text, the code leaves the cart and the till says so; the next F1 sells at full price.
    void aCodeUsedUpElsewhereLeavesTheCart() {
        test::Shop shop;
        shop.addProduct("111", 1000);
        const qint64 promoId = shop.addPromoCode("DIX", "percent", 10);
        shop.db.adapter().rawUpdate("UPDATE promo_codes SET max_uses = 1 WHERE id = ?", {promoId});
        PosProvider& pos = *shop.pos;
        pos.addProductByBarcode("111");
        QCOMPARE(pos.applyPromoCode("DIX"), std::nullopt);
        QCOMPARE(pos.finalTotal(), 900.0);
        PromoCodeRepository().incrementUses(promoId);

        QCOMPARE(pos.validateSale("card", std::nullopt).saleId(), -1);
        QCOMPARE(pos.errorMessage(),
                 "Ce code promo a atteint son nombre maximum d'utilisations. Le code a été retiré du panier.");
        QCOMPARE(shop.count("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(pos.cartItems().size(), 1);
        QVERIFY(!pos.appliedPromoCode());
        QCOMPARE(pos.finalTotal(), 1000.0);

        const SaleResult retry = pos.validateSale("card", std::nullopt);
        QVERIFY(retry.saleId() > 0);
        QCOMPARE(storedSale(retry.saleId()).totalAmount, 1000.0);
        QCOMPARE(storedSale(retry.saleId()).discountAmount, 0.0);
        QCOMPARE(shop.count(QStringLiteral("SELECT uses_count FROM promo_codes WHERE id = %1").arg(promoId)), 1);
    }

    // A failed checkout gives one log line, the till's, not a second one from the store below it.
    void aFailedCheckoutIsLoggedOnce() {
        test::Shop shop;
        shop.addProduct("111", 100);
        PosProvider& pos = *shop.pos;
        pos.addProductByBarcode("111");
        shop.breakTable("sales", "INSERT");
        test::LogCapture log;
        QCOMPARE(pos.validateSale("card", std::nullopt).saleId(), -1);
        const QStringList failures = log.linesWith("disk I/O error");
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().startsWith("[PosProvider] validateSale error: "), qPrintable(failures.first()));
    }
};

KESTROVA_TEST(CheckoutTest)
#include "checkout_test.moc"
