/*
 * Drives a shop's PosProvider through scans, prompt answers, typed quantities, rebates and
 * failures, and checks the cart and the waiting prompt after them. A scan either changes the cart
 * or leaves a unit, variant or unknown-code prompt, which a later call answers or cancels.
 * describeCart and describePrompt turn both outcomes into short texts, so one comparison covers a
 * whole state. Each test builds its own test::Shop, so no cart passes from one to the next; the
 * fixed Clock is shared and has to be reset.
 */
#include "core/repositories/product_repository.h"
#include "core/utils/clock.h"
#include "shop_fixture.h"
#include "test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestrova;

namespace {

// The catalogue every case starts from:
//   111    plain product at 100, stock 100
//   ABC1   plain product at 40
//   222    product at 80 with one extra barcode PACK6 (Pack 6, 6 pieces, 500), one without label
//          EXTRA1 (1 piece), and one of 6 pieces without label SIX6
//          (three extra barcodes: a scan of any of them asks for the variant)
//   333    product at 90 with one extra barcode SOLO6 (Pack 6, 6 pieces, 500)
//   444    product at 60 with one extra barcode PLAIN1 (no label, 1 piece, no price)
//   555    product at 70 with one extra barcode SIX (no label, 6 pieces, no price)
//   PK     product at 50 sold by pack
void fillCatalogue(test::Shop& shop) {
    shop.addProduct("111", 100);
    shop.addProduct("ABC1", 40);
    // The returned product is kept for its id, which ties the extra barcodes to it.
    const Product p222 = shop.addProduct("222", 80);
    shop.addExtraBarcode(*p222.id, "PACK6", QStringLiteral("Pack 6"), 6, 500);
    shop.addExtraBarcode(*p222.id, "EXTRA1", std::nullopt, 1, std::nullopt);
    shop.addExtraBarcode(*p222.id, "SIX6", std::nullopt, 6, std::nullopt);
    const Product p333 = shop.addProduct("333", 90);
    shop.addExtraBarcode(*p333.id, "SOLO6", QStringLiteral("Pack 6"), 6, 500);
    const Product p444 = shop.addProduct("444", 60);
    shop.addExtraBarcode(*p444.id, "PLAIN1", std::nullopt, 1, std::nullopt);
    const Product p555 = shop.addProduct("555", 70);
    shop.addExtraBarcode(*p555.id, "SIX", std::nullopt, 6, std::nullopt);
    // No pack price is set here, so a pack is charged by its pieces: 6 × 50 = 300, as
    // promptAnswers expects.
    shop.addProduct("PK", 50, [](Product& p) {
        p.packEnabled = true;
        p.packQuantity = 6;
    });
}

// "barcode unit label ×quantity @price /multiplier" per line, joined by " | ".
QString describeCart(const PosProvider& pos) {
    QStringList lines;
    // Lines keep the cart's order, so a comparison also catches a line that moved. Quantities are
    // doubles, which arg() writes without trailing zeros: 2.0 reads as 2.
    for (const CartItem& line : pos.cartItems())
        lines << QStringLiteral("%1 %2 %3 ×%4 @%5 /%6")
                     .arg(line.product.barcode, line.selectedUnit, line.variantLabel.value_or("-"))
                     .arg(line.quantity)
                     .arg(line.catalogPrice())
                     .arg(line.unitMultiplier());
    return lines.join(" | ");
}

// Names one prompt only: if two kinds waited together, a unit prompt would hide a variant one, and
// either would hide an unknown code.
QString describePrompt(const PosProvider& pos) {
    if (pos.pendingUnitProduct()) return "unit " + pos.pendingUnitProduct()->barcode;
    if (pos.pendingVariant()) return "variant " + pos.pendingVariant()->product.barcode;
    if (pos.pendingUnknownBarcode()) return "unknown " + *pos.pendingUnknownBarcode();
    return "none";
}

} // namespace

class CartAddTest : public QObject {
    Q_OBJECT
private slots:
    void scan_data() {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("cart");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("main barcode three times") << QStringList{"111", "111", "111"} << "111 piece - ×3 @100 /1" << "none";
        // Spaces and the line ending around a code are dropped and its case ignored; otherwise the
        // first scan would be an unknown code.
        QTest::newRow("lower case joins the same line") << QStringList{" abc1\r\n", "ABC1"} << "ABC1 piece - ×2 @40 /1" << "none";
        // The third scan raises the Pack 6 line rather than adding another, and that line keeps
        // its first place although 333 came in between.
        QTest::newRow("one extra barcode: its own line")
            << QStringList{"SOLO6", "333", "SOLO6"} << "333 piece Pack 6 ×2 @500 /6 | 333 piece - ×1 @90 /1" << "none";
        QTest::newRow("several extra barcodes ask for the variant") << QStringList{"PACK6"} << "" << "variant 222";
        QTest::newRow("extra barcode of one piece joins the plain line")
            << QStringList{"444", "PLAIN1"} << "444 piece - ×2 @60 /1" << "none";
        // SIX has no price of its own, so its line keeps the product's 70 but counts 6 pieces per
        // unit; that multiplier alone keeps it apart from the plain line.
        QTest::newRow("extra barcode of six pieces stays apart")
            << QStringList{"555", "SIX", "SIX"} << "555 piece - ×1 @70 /1 | 555 piece - ×2 @70 /6" << "none";
        QTest::newRow("pack enabled asks for the unit") << QStringList{"PK"} << "" << "unit PK";
        QTest::newRow("unknown code twice stays one prompt") << QStringList{"zz9", "ZZ9"} << "" << "unknown ZZ9";
        // A waiting prompt does not block the scanner: 111 enters the cart while PK still waits
        // for its unit.
        QTest::newRow("a code while a prompt waits") << QStringList{"PK", "111"} << "111 piece - ×1 @100 /1" << "unit PK";
        QTest::newRow("a later prompt of the same kind replaces it")
            << QStringList{"zz9", "yy8"} << "" << "unknown YY8";
    }
    void scan() {
        QFETCH(QStringList, codes);
        test::Shop shop;
        fillCatalogue(shop);
        for (const QString& code : codes) shop.pos->addProductByBarcode(code);
        QTEST(describeCart(*shop.pos), "cart");
        QTEST(describePrompt(*shop.pos), "prompt");
        // Checked straight after the last call, without running the event loop: a lookup is over
        // when addProductByBarcode returns.
        QVERIFY(!shop.pos->isProcessing());
    }

    void promptAnswers() {
        test::Shop shop;
        fillCatalogue(shop);
        PosProvider& pos = *shop.pos;

        pos.addProductByBarcode("PK");
        pos.addProductWithUnit(*pos.pendingUnitProduct(), "pack");
        pos.addProductByBarcode("PK");
        pos.addProductWithUnit(*pos.pendingUnitProduct(), "pack");
        pos.addProductByBarcode("PK");
        pos.cancelPendingProduct();
        // The two answers share one pack line, and the cancelled third scan adds nothing.
        QCOMPARE(describeCart(pos), "PK pack - ×2 @300 /6");
        QCOMPARE(describePrompt(pos), "none");
        pos.clearCart();

        pos.addProductByBarcode("PACK6");
        // A copy, because it is used again below when the provider has no pending variant left.
        const ProductWithVariant waiting = *pos.pendingVariant();
        QCOMPARE(waiting.product.variants.size(), 3);
        // The pending variant is the one whose barcode was scanned, here PACK6, hence 500 for 6
        // pieces.
        pos.confirmVariantSelection(waiting.variant);
        pos.addProductByBarcode("EXTRA1");
        pos.confirmVariantSelection(std::nullopt);  // the product as itself
        pos.addProductByBarcode("SIX6");
        pos.cancelVariantSelection();
        pos.confirmVariantSelection(waiting.variant);  // nothing waits any more
        QCOMPARE(describeCart(pos), "222 piece Pack 6 ×1 @500 /6 | 222 piece - ×1 @80 /1");
        QCOMPARE(describePrompt(pos), "none");
    }

    void unreferencedCode() {
        test::Shop shop;
        PosProvider& pos = *shop.pos;
        pos.addProductByBarcode("zz9");
        pos.addUnknownProductToCart("Piles", 2, 150);
        pos.addUnknownProductToCart("Piles", 2, 150);  // a second answer adds nothing
        QCOMPARE(describeCart(pos), "ZZ9 piece - ×2 @150 /1");
        QVERIFY(pos.cartItems().first().unknownProductRecordId);
        // One record for two answers: the second found no prompt and wrote nothing. It counts as
        // unsold because no sale took place.
        QCOMPARE(shop.count("SELECT COUNT(*) FROM unknown_products WHERE sold_at IS NULL"), 1);

        pos.addProductByBarcode("ZZ9");  // raised, no dialog
        QCOMPARE(describeCart(pos), "ZZ9 piece - ×3 @150 /1");
        QCOMPARE(describePrompt(pos), "none");

        pos.addFreeItemToCart("Sac", 1, 20);
        pos.addFreeItemToCart("Sac", 1, 20);
        QCOMPARE(pos.cartItems().size(), 3);  // free lines never join
        QVERIFY(pos.cartItems().last().product.barcode.startsWith("FREE-"));

        pos.removeItem(2);
        pos.removeItem(0);
        // Taking the unreferenced line out of the cart deletes its record too.
        QCOMPARE(shop.count("SELECT COUNT(*) FROM unknown_products"), 0);
        pos.removeItem(5);  // outside the cart
        QCOMPARE(pos.cartItems().size(), 1);
    }

    void unreferencedRecordFailure() {
        test::Shop shop;
        // With inserts into the table failing, the answer must add no line, since the line would
        // have no record behind it. The prompt closes all the same.
        shop.breakTable("unknown_products", "INSERT");
        shop.pos->addProductByBarcode("ZZ9");
        shop.pos->addUnknownProductToCart("Piles", 1, 150);
        QCOMPARE(shop.pos->cartItems().size(), 0);
        QCOMPARE(shop.pos->errorMessage(), "Erreur lors de l'ajout du produit");
        QVERIFY(!shop.pos->pendingUnknownBarcode());
    }

    void lookupFailureLeavesTheCart() {
        test::Shop shop;
        shop.addProduct("111", 100);
        shop.pos->addProductByBarcode("111");
        // Dropped only after 111 is in the cart, so the failing lookup has a line it could damage.
        shop.db.adapter().execute("DROP TABLE product_barcodes");
        shop.pos->addProductByBarcode("999");
        QCOMPARE(shop.pos->errorMessage(), "Erreur lors de la recherche du produit");
        QCOMPARE(shop.pos->cartItems().size(), 1);
        QVERIFY(!shop.pos->isProcessing());
    }

    void stockWarning() {
        test::Shop shop;
        shop.addProduct("111", 100, [](Product& p) {
            p.stockQty = 2;
            p.title = "Lait";
        });
        shop.pos->addProductByBarcode("111");
        shop.pos->addProductByBarcode("111");
        QCOMPARE(shop.pos->errorMessage(), "");
        shop.pos->addProductByBarcode("111");
        // The warning does not refuse the scan: the third piece is added against a stock of 2. Two
        // pieces, exactly the stock, raised no message.
        QCOMPARE(shop.pos->cartItems().first().quantity, 3.0);
        QCOMPARE(shop.pos->errorMessage(), "Stock insuffisant pour \"Lait\"");
        shop.pos->addProductByBarcode("111");  // each lookup starts without the old text
        QCOMPARE(shop.pos->errorMessage(), "Stock insuffisant pour \"Lait\"");
    }

    void quantityEntry_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QVariant>("answer");  // invalid: none
        QTest::addColumn<double>("after");
        QTest::newRow("*3") << "*3" << QVariant(6.0) << 6.0;
        QTest::newRow("+1.5") << "+1.5" << QVariant(3.5) << 3.5;
        QTest::newRow("+1,5") << "+1,5" << QVariant() << 2.0;
        // 2 - 5 would be -3; a relative entry stops at 1 and so cannot empty the line.
        QTest::newRow("-5") << "-5" << QVariant(1.0) << 1.0;
        // A comma works as the decimal sign in a plain number, but not after a + as in the row
        // above.
        QTest::newRow("2,5") << "2,5" << QVariant(2.5) << 2.5;
        // Zero is answered but not applied: the line stays at 2 and the caller decides what to do
        // with it.
        QTest::newRow("0") << "0" << QVariant(0.0) << 2.0;
        QTest::newRow("abc") << "abc" << QVariant() << 2.0;
        QTest::newRow("empty") << "  " << QVariant() << 2.0;
        QTest::newRow("1e3") << "1e3" << QVariant() << 2.0;
        QTest::newRow("*inf") << "*inf" << QVariant() << 2.0;
    }
    void quantityEntry() {
        QFETCH(QString, entry);
        QFETCH(QVariant, answer);
        test::Shop shop;
        shop.pos->addFreeItemToCart("Sac", 2, 10);
        const std::optional<double> result = shop.pos->parseAndSetQuantity(0, entry);
        // The cart line starts at 2. Whether there is an answer is compared first, so the value is
        // read only when one exists.
        QCOMPARE(result.has_value(), answer.isValid());
        if (result) QCOMPARE(*result, answer.toDouble());
        QTEST(shop.pos->cartItems().first().quantity, "after");
    }

    void quantityAndRebate() {
        test::Shop shop;
        shop.addProduct("PK", 300, [](Product& p) {
            p.packEnabled = true;
            p.packQuantity = 6;
            p.packPrice = 1500;
        });
        PosProvider& pos = *shop.pos;
        pos.addProductWithUnit(*ProductRepository().findByBarcode("PK"), "pack");
        pos.setLineDiscountDa(0, 1000);
        QCOMPARE(pos.cartItems().first().lineDiscountDa, 300.0);  // one piece's price
        // The rebate comes off the pack's price once, not per piece: 1500 - 300 = 1200.
        QCOMPARE(pos.cartItems().first().effectiveUnitPrice(), 1200.0);
        pos.setLineDiscountDa(0, -5);
        QCOMPARE(pos.cartItems().first().lineDiscountDa, 0.0);
        // Unlike a typed "0", setQuantity with 0 removes the line at once.
        pos.setQuantity(0, 0);
        QCOMPARE(pos.cartItems().size(), 0);
    }

    void errorRepeatFilter() {
        test::Shop shop;
        // With the clock standing still, both calls below fall at the same instant, so the second
        // error counts as a repeat and emits no signal.
        Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        QSignalSpy spy(shop.pos.get(), &PosProvider::changed);
        shop.pos->holdCart();  // "Le panier est vide"
        shop.pos->holdCart();
        QCOMPARE(spy.count(), 1);
        Clock::advance(2000);
        shop.pos->holdCart();
        // Once the clock has moved on by 2000, the same message is signalled again.
        QCOMPARE(spy.count(), 2);
        shop.pos->clearError();
        QCOMPARE(shop.pos->errorMessage(), "");
        QCOMPARE(spy.count(), 3);
        // The clock is static, so without this the tests that follow would run at the fixed time.
        Clock::reset();
    }
};

// The class has Q_OBJECT inside a .cpp, so its moc output has to be included below, after the
// class definition.
KESTROVA_TEST(CartAddTest)
#include "cart_add_test.moc"
