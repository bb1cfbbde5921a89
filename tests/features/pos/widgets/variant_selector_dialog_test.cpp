#include "features/pos/widgets/variant_selector_dialog.h"

#include "features/pos/widgets/chooser_checks.h"
#include "stamped_keys.h"
#include "text_scale.h"
#include "test_registry.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QScreen>
#include <QWindow>

using namespace kestrova;
using namespace kestrova::test;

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

// The chooser of threeVariants() on screen with the keyboard, as the till opens it.
struct OpenChooser {
    VariantSelectorDialog dialog{[] { return std::optional(threeVariants()); }};
    QSignalSpy finished{&dialog, &QDialog::finished};
    test::StampedKeys keys;

    bool ready() {
        dialog.show();
        dialog.activateWindow();
        return QTest::qWaitForWindowActive(&dialog);
    }
    // "D" Down, "U" Up, "H" Home, "E" End, each typed by hand.
    void arrows(const QString& moves) {
        for (QChar m : moves) {
            const int key = m == u'D' ? Qt::Key_Down : m == u'U' ? Qt::Key_Up : m == u'H' ? Qt::Key_Home : Qt::Key_End;
            keys.key(key, QString(), 300);
        }
    }
    // The extra barcode the dialog closed with, 0 for the product itself, -1 for none.
    qint64 chosen() const {
        const std::optional<VariantSelection> selection = dialog.selection();
        if (!selection) return -1;
        const auto* barcode = std::get_if<ProductBarcode>(&*selection);
        return barcode ? barcode->id.value_or(-2) : 0;
    }
};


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

    // Enter typed by hand takes the choice that has the keyboard: the scanned code at first, then
    // wherever the arrows took it; they stop at the first and the last choice.
    void enterByHandTakesTheChoiceWithTheKeyboard_data() {
        QTest::addColumn<QString>("moves");
        QTest::addColumn<qint64>("chosen");
        QTest::newRow("as opened: the scanned code") << "" << qint64(12);
        QTest::newRow("down") << "D" << qint64(13);
        QTest::newRow("down, up, up") << "DUU" << qint64(11);
        QTest::newRow("up to the product itself") << "UU" << qint64(0);
        QTest::newRow("down past the last") << "DDDD" << qint64(13);
        QTest::newRow("up past the first, then down") << "UUUUD" << qint64(11);
        QTest::newRow("home, end") << "HE" << qint64(13);
    }
    void enterByHandTakesTheChoiceWithTheKeyboard() {
        QFETCH(QString, moves);
        QFETCH(qint64, chosen);
        OpenChooser c;
        QVERIFY(c.ready());
        QCOMPARE(QApplication::focusWidget(), c.dialog.highlightedButton());
        c.arrows(moves);
        QVERIFY(c.finished.isEmpty());
        c.keys.enter(400);
        QCOMPARE(c.finished.count(), 1);
        QCOMPARE(c.chosen(), chosen);
    }

    // A scanner's burst never takes a choice, a space inside its code included; the cashier is
    // told that the code was not taken, and Enter by hand still works after it.
    void aScanTakesNoChoice_data() {
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("one scan") << QStringList{"6130000000017"};
        QTest::newRow("two scans") << QStringList{"EAU-6", "6130000000017"};
        QTest::newRow("a space in the code") << QStringList{"AB 1234"};
    }
    void aScanTakesNoChoice() {
        QFETCH(QStringList, codes);
        OpenChooser c;
        QVERIFY(c.ready());
        QVERIFY(!c.dialog.scanNote()->isVisible());
        for (const QString& code : codes) {
            c.keys.scan(code);
            QTest::qWait(20);
        }
        QCOMPARE(c.finished.count(), 0);
        QVERIFY(c.dialog.isVisible());
        QVERIFY(c.dialog.scanNote()->isVisible());
        QCOMPARE(c.dialog.scanNote()->text(),
                 QStringLiteral("Code scanné non ajouté : choisissez d'abord la variante, puis scannez-le à nouveau."));
        QCOMPARE(QApplication::focusWidget(), c.dialog.highlightedButton());
        c.arrows("U");
        c.keys.enter(400);
        QCOMPARE(c.finished.count(), 1);
        QCOMPARE(c.chosen(), qint64(11));
    }

    // Tab reaches "Annuler" after the last choice, and Enter there takes nothing.
    void enterOnCancelTakesNothing() {
        OpenChooser c;
        QVERIFY(c.ready());
        c.arrows("E");
        c.keys.key(Qt::Key_Tab, QStringLiteral("\t"), 300);
        QCOMPARE(QApplication::focusWidget(), c.dialog.cancelButton());
        c.keys.enter(400);
        QCOMPARE(c.finished.count(), 1);
        QCOMPARE(c.chosen(), qint64(-1));
    }

    // A click takes the choice under the pointer; a double click takes it once.
    void mouse_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("click") << false;
        QTest::newRow("double click") << true;
    }
    void mouse() {
        QFETCH(bool, doubleClick);
        OpenChooser c;
        QVERIFY(c.ready());
        QPushButton* first = c.dialog.choiceButtons()[1];
        // On the price, the painted right end of the button: its labels let the press through.
        const QPoint price = first->findChild<QLabel*>("price")->geometry().center();
        // Through the window, as the window system sends them: a double click is a click, then a
        // second press that comes as a double click.
        QWindow* window = c.dialog.windowHandle();
        const QPoint at = first->mapTo(&c.dialog, price);
        if (doubleClick) QTest::mouseDClick(window, Qt::LeftButton, {}, at);
        else QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(c.finished.count(), 1);
        QCOMPARE(c.chosen(), qint64(11));
    }

    // Long labels and prices over a million, in the dialog's 380 pixels: every line whole, a long
    // label wrapped, at the usual text scale and the largest.
    void wholeAtEveryScale_data() { test::addTextScaleRows(); }
    void wholeAtEveryScale() {
        QFETCH(double, scale);
        test::TextScale textScale(scale);
        auto choice = threeVariants();
        choice.product.title = QStringLiteral("Eau minérale naturelle des montagnes de Kabylie, bouteille 1,5 L — lot familial");
        choice.product.retailPrice = 1250.5;
        choice.product.variants[0].label = QStringLiteral("Pack de 6 bouteilles avec poignée de transport renforcée, film recyclable");
        choice.product.variants[1].barcode = QStringLiteral("6140000099995-CARTON-GROSSISTE");
        choice.product.variants[2].priceOverride = 1234567.89;
        VariantSelectorDialog dialog([&] { return std::optional(choice); });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (scale == 1.0) QCOMPARE(dialog.width(), 380);
        QVERIFY2(cutLabels(dialog).isEmpty(), qPrintable(cutLabels(dialog).join("; ")));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        test::StampedKeys().scan("6130000000017");
        QVERIFY(dialog.scanNote()->isVisible());
        QVERIFY2(cutLabels(dialog).isEmpty(), qPrintable(cutLabels(dialog).join("; ")));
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
