// The till asks each question once, by its signal, and again only when an answer leaves a newer
// one of the same kind waiting.
#include "shop_fixture.h"
#include "test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestrova;

class PromptSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void unreferencedCodes() {
        test::Shop shop;
        PosProvider& pos = *shop.pos;
        QSignalSpy asked(&pos, &PosProvider::unknownProductRequested);
        pos.addProductByBarcode("new1");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.last().first().toString(), QString("NEW1"));
        pos.addProductByBarcode("NEW2");  // a phone scan while the dialog for NEW1 is open
        QCOMPARE(asked.size(), 1);
        pos.addUnknownProductToCart("Piles", 1, 100, QString("NEW1"));
        QCOMPARE(asked.size(), 2);  // NEW2 still waits: asked again
        QCOMPARE(asked.last().first().toString(), QString("NEW2"));
        pos.cancelUnknownBarcode(QString("NEW2"));
        QCOMPARE(asked.size(), 2);
        QVERIFY(!pos.pendingUnknownBarcode());
        pos.addProductByBarcode("NEW1");  // in the cart already: raised, nothing asked
        QCOMPARE(asked.size(), 2);
        QCOMPARE(pos.cartItems().first().quantity, 2.0);
    }

    void sellingUnitsAndVariants() {
        test::Shop shop;
        const Product a = shop.addProduct("PA", 100, [](Product& p) { p.packEnabled = true; p.packQuantity = 6; });
        shop.addProduct("PB", 100, [](Product& p) { p.cartonEnabled = true; p.cartonQuantity = 4; });
        const Product v = shop.addProduct("V", 80);
        shop.addExtraBarcode(*v.id, "V6", QString("Pack 6"), 6, 400);
        shop.addExtraBarcode(*v.id, "V12", QString("Pack 12"), 12, 750);
        PosProvider& pos = *shop.pos;
        QSignalSpy units(&pos, &PosProvider::unitChoiceRequested);
        QSignalSpy variants(&pos, &PosProvider::variantChoiceRequested);

        pos.addProductByBarcode("PA");
        pos.addProductByBarcode("PB");
        QCOMPARE(units.size(), 1);
        pos.addProductWithUnit(a, "pack");  // PB took the prompt's place meanwhile: asked now
        QCOMPARE(units.size(), 2);
        QCOMPARE(pos.pendingUnitProduct()->barcode, QString("PB"));
        pos.cancelPendingProduct(pos.pendingUnitProduct()->id);
        QCOMPARE(units.size(), 2);

        pos.addProductByBarcode("V6");
        pos.addProductByBarcode("V12");
        QCOMPARE(variants.size(), 1);
        pos.confirmVariantSelection(std::nullopt);
        QCOMPARE(variants.size(), 1);
        QCOMPARE(pos.cartItems().size(), 2);
    }
};

KESTROVA_TEST(PromptSignalsTest)
#include "prompt_signals_test.moc"
