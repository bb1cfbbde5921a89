#include "features/pos/widgets/variant_selector_dialog.h"

#include "test_registry.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kestrova;

namespace {

ProductBarcode extra(qint64 id, const QString& code, std::optional<QString> label, double quantity,
                     std::optional<double> price = std::nullopt) {
    ProductBarcode b;
    b.id = id;
    b.productId = 7;
    b.barcode = code;
    b.label = std::move(label);
    b.quantity = quantity;
    b.priceOverride = price;
    return b;
}

// A product with three extra barcodes, scanned through the second.
ProductWithVariant threeVariants() {
    ProductWithVariant choice;
    choice.product.id = 7;
    choice.product.title = QStringLiteral("Eau minérale 1,5 L");
    choice.product.barcode = QStringLiteral("6130000000017");
    choice.product.retailPrice = 40;
    choice.product.variants = {extra(11, "EAU-6", QStringLiteral("Pack de 6"), 6, 220),
                               extra(12, "EAU-12", std::nullopt, 12),
                               extra(13, "EAU-DEMI", QStringLiteral("Demi"), 2.5)};
    choice.variant = choice.product.variants[1];
    choice.isVariant = true;
    return choice;
}

QStringList labelsOf(QPushButton* button) {
    QStringList texts;
    for (auto* label : button->findChildren<QLabel*>()) texts << label->text();
    return texts;
}


} // namespace

class VariantSelectorDialogTest : public QObject {
    Q_OBJECT

private slots:
    void listsTheProductAndItsExtraBarcodes() {
        VariantSelectorDialog dialog([] { return std::optional(threeVariants()); });
        const auto buttons = dialog.choiceButtons();
        QCOMPARE(buttons.size(), 4);
        QCOMPARE(labelsOf(buttons[0]), (QStringList{"Produit de base", "40,00 DA"}));
        QCOMPARE(labelsOf(buttons[1]), (QStringList{"Pack de 6", "EAU-6 · ×6", "220,00 DA"}));
        // No label and no price of its own: the code on the first line, the product's price, not 12 times it.
        QCOMPARE(labelsOf(buttons[2]), (QStringList{"EAU-12", "EAU-12 · ×12", "40,00 DA"}));
        QCOMPARE(labelsOf(buttons[3]), (QStringList{"Demi", "EAU-DEMI · ×2.5", "40,00 DA"}));
        QCOMPARE(dialog.highlightedButton(), buttons[2]);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Sélectionner la variante"));
    }

    void unlabelledSinglePieceShowsTheCodeTwice() {
        auto choice = threeVariants();
        choice.product.variants = {extra(21, "ABC-1", std::nullopt, 1), extra(22, "ABC-2", QString(), 1)};
        choice.variant = choice.product.variants[0];
        VariantSelectorDialog dialog([&] { return std::optional(choice); });
        QCOMPARE(labelsOf(dialog.choiceButtons()[1]), (QStringList{"ABC-1", "ABC-1", "40,00 DA"}));
        QCOMPARE(labelsOf(dialog.choiceButtons()[2]), (QStringList{"ABC-2", "ABC-2", "40,00 DA"}));
    }

    void choices_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("base");
        QTest::addColumn<qint64>("barcodeId");
        QTest::newRow("product itself") << 0 << true << qint64(0);
        QTest::newRow("first extra") << 1 << false << qint64(11);
        QTest::newRow("third extra") << 3 << false << qint64(13);
        QTest::newRow("cancel") << -1 << false << qint64(0);
    }
    void choices() {
        QFETCH(int, button);
        QFETCH(bool, base);
        QFETCH(qint64, barcodeId);
        VariantSelectorDialog dialog([] { return std::optional(threeVariants()); });
        QSignalSpy finished(&dialog, &QDialog::finished);
        (button < 0 ? dialog.cancelButton() : dialog.choiceButtons()[button])->click();
        QCOMPARE(finished.count(), 1);
        const auto selection = dialog.selection();
        if (button < 0) {
            QVERIFY(!selection);
            QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
            return;
        }
        QVERIFY(selection);
        QCOMPARE(std::holds_alternative<BaseProductSelection>(*selection), base);
        if (!base) QCOMPARE(std::get<ProductBarcode>(*selection).id, std::optional<qint64>(barcodeId));
    }

    // The till cleared its pending choice while the chooser was up: it closes with no value.
    void closesWhenThePendingChoiceGoes() {
        std::optional<ProductWithVariant> pending = threeVariants();
        VariantSelectorDialog dialog([&] { return pending; });
        dialog.show();
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.refresh();  // an unrelated change of the till: the same choice, the same buttons
        QCOMPARE(dialog.choiceButtons().size(), 4);
        QPushButton* before = dialog.choiceButtons()[1];
        dialog.refresh();
        QCOMPARE(dialog.choiceButtons()[1], before);
        pending.reset();
        dialog.refresh();
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!dialog.selection());
        QVERIFY(!dialog.isVisible());
    }
};

KESTROVA_TEST(VariantSelectorDialogTest)
#include "variant_selector_dialog_test.moc"
