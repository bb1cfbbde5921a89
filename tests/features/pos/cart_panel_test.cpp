#include "core/utils/formatters.h"
#include "features/pos/widgets/cart_panel.h"
#include "features/pos/widgets/cart_panel_row.h"
#include "shared/widgets/confirm_dialog.h"
#include "shop_fixture.h"
#include "test_registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>

namespace kestrova {

using test::Shop;

namespace {

// The panel in a window of its own, shown and active, over a fresh shop.
struct PanelFixture {
    Shop shop;
    QWidget window;
    CartPanel* panel;

    PanelFixture() : panel(new CartPanel(*shop.pos, QStringLiteral("DA"), {}, &window)) {
        window.resize(900, 700);
        panel->resize(900, 700);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    CartPanelRow* row(int i) const { return panel->rows().at(i); }
    ConfirmDialog* openQuestion() const {
        for (auto* d : window.findChildren<ConfirmDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    }
};

void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

class CartPanelTest : public QObject {
    Q_OBJECT
private slots:
    void quantityEntries_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("enterThenFocusLoss");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("shown");
        QTest::newRow("+2") << "+2" << false << 5.0 << "5";
        QTest::newRow("*2 applied once") << "*2" << true << 6.0 << "6";
        QTest::newRow("-5 stops at 1") << "-5" << false << 1.0 << "1";
        QTest::newRow("2,5") << "2,5" << false << 2.5 << "2.50";
        QTest::newRow("abc") << "abc" << false << 3.0 << "3";
        QTest::newRow("same") << "3" << false << 3.0 << "3";
    }
    void quantityEntries() {
        QFETCH(QString, entry);
        QFETCH(bool, enterThenFocusLoss);
        QFETCH(double, quantity);
        QFETCH(QString, shown);
        PanelFixture f;
        f.shop.addProduct("111", 100);
        for (int i = 0; i < 3; ++i) f.shop.pos->addProductByBarcode("111");
        QLineEdit* field = f.row(0)->quantityField();
        QCOMPARE(field->text(), QString("3"));
        typeInto(field, entry);
        if (enterThenFocusLoss) {
            QTest::keyClick(field, Qt::Key_Return);
            field->clearFocus();  // whatever takes the keyboard next, the entry is not applied again
        } else {
            field->clearFocus();
        }
        QCOMPARE(f.shop.pos->cartItems().first().quantity, quantity);
        QCOMPARE(f.row(0)->quantityField()->text(), shown);
    }

    void aQuantityOfZeroAsksBeforeRemoving_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Non keeps the line") << false;
        QTest::newRow("Oui, supprimer removes it") << true;
    }
    void aQuantityOfZeroAsksBeforeRemoving() {
        QFETCH(bool, confirm);
        PanelFixture f;
        f.shop.addProduct("111", 100, [](Product& p) { p.title = "Lait"; });
        for (int i = 0; i < 3; ++i) f.shop.pos->addProductByBarcode("111");
        QLineEdit* field = f.row(0)->quantityField();
        typeInto(field, "0");
        QTest::keyClick(field, Qt::Key_Return);
        ConfirmDialog* question = f.openQuestion();
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), QString("Supprimer l'article ?"));
        QCOMPARE(f.shop.pos->cartItems().size(), 1);  // nothing changes before the answer
        QTest::mouseClick(confirm ? question->yesButton() : question->noButton(), Qt::LeftButton);
        if (confirm) {
            QVERIFY(f.shop.pos->cartItems().isEmpty());
        } else {
            QCOMPARE(f.shop.pos->cartItems().first().quantity, 3.0);
            QCOMPARE(f.row(0)->quantityField()->text(), QString("3"));
        }
    }

    // The cart changes under a rebate being typed (a phone scan, another line's quantity): the field
    // keeps its text, its cursor and the keyboard, and its row stays the same widget.
    void theRebateFieldKeepsItsTextWhileTheCartChanges() {
        PanelFixture f;
        f.shop.addProduct("111", 100);
        f.shop.addProduct("222", 50);
        f.shop.pos->addProductByBarcode("111");
        f.shop.pos->addProductByBarcode("222");
        CartPanelRow* row = f.row(0);
        QTest::mouseClick(row->rebateBox(), Qt::LeftButton, {}, QPoint(5, row->rebateBox()->height() / 2));
        QVERIFY(row->isRebateOn());
        QLineEdit* rebate = row->rebateField();
        rebate->setFocus();
        QTest::keyClicks(rebate, "12.5");
        QCOMPARE(f.shop.pos->cartItems().first().lineDiscountDa, 12.5);
        QTest::keyClick(rebate, Qt::Key_Left);  // the cursor inside the text

        f.shop.pos->addProductByBarcode("222");
        f.shop.pos->addProductByBarcode("111");
        f.shop.addProduct("333", 10);
        f.shop.pos->addProductByBarcode("333");
        f.shop.pos->setLineDiscountDa(0, 12.5);

        QCOMPARE(f.row(0), row);
        QCOMPARE(rebate->text(), QString("12.5"));
        QCOMPARE(rebate->cursorPosition(), 3);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(rebate));
        QCOMPARE(f.shop.pos->cartItems().first().quantity, 2.0);
        QCOMPARE(row->quantityField()->text(), QString("2"));
        QVERIFY(row->isBadgeShown());  // the second scan flashes its line with "+1"
    }

    // Once the cashier is done with the field, it shows the rebate the line is charged.
    void aClampedRebateShowsClampedOnceTyped_data() {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("Enter") << true;
        QTest::newRow("the field left") << false;
    }
    void aClampedRebateShowsClampedOnceTyped() {
        QFETCH(bool, byEnter);
        PanelFixture f;
        f.shop.addProduct("111", 300);
        f.shop.pos->addProductByBarcode("111");
        CartPanelRow* row = f.row(0);
        row->rebateBox()->setChecked(true);
        typeInto(row->rebateField(), "1000");
        QCOMPARE(row->rebateField()->text(), QString("1000"));  // typed text is never overwritten
        if (byEnter) QTest::keyClick(row->rebateField(), Qt::Key_Return);
        else row->rebateField()->clearFocus();
        QCOMPARE(row->rebateField()->text(), QString("300"));
        QCOMPARE(f.shop.pos->cartItems().first().lineDiscountDa, 300.0);
        f.shop.pos->addProductByBarcode("111");  // a later change of the line keeps it so
        QCOMPARE(row->rebateField()->text(), QString("300"));
    }

    void untickingGivesTheCatalogPriceAndTickingAppliesTheFieldAgain() {
        PanelFixture f;
        f.shop.addProduct("111", 100);
        f.shop.pos->addProductByBarcode("111");
        CartPanelRow* row = f.row(0);
        row->rebateBox()->setChecked(true);
        typeInto(row->rebateField(), "20");
        QTest::keyClick(row->rebateField(), Qt::Key_Return);
        row->rebateBox()->setChecked(false);
        QCOMPARE(f.shop.pos->cartItems().first().lineDiscountDa, 0.0);
        QVERIFY(!row->rebateField()->isEnabled());
        row->rebateBox()->setChecked(true);
        QCOMPARE(f.shop.pos->cartItems().first().lineDiscountDa, 20.0);
    }

    // Removing a line in the middle leaves the other rows as they were, with their own state.
    void rowsFollowTheirLinesWhenALineGoes() {
        PanelFixture f;
        for (const char* code : {"111", "222", "333"}) {
            f.shop.addProduct(code, 100);
            f.shop.pos->addProductByBarcode(code);
        }
        CartPanelRow* last = f.row(2);
        last->rebateBox()->setChecked(true);
        QTest::mouseClick(f.row(1)->deleteButton(), Qt::LeftButton);
        QCOMPARE(f.panel->rows().size(), 2);
        QCOMPARE(f.row(1), last);
        QCOMPARE(last->position(), 1);
        QVERIFY(last->isRebateOn());
        QVERIFY(!f.row(0)->isRebateOn());
    }

    void draggingARowToTheLeftRemovesItsLine() {
        PanelFixture f;
        f.shop.addProduct("111", 100);
        f.shop.addProduct("222", 100);
        f.shop.pos->addProductByBarcode("111");
        f.shop.pos->addProductByBarcode("222");
        CartPanelRow* row = f.row(0);
        const int y = row->height() - 4;
        QTest::mousePress(row, Qt::LeftButton, {}, QPoint(row->width() - 10, y));
        QTest::mouseMove(row, QPoint(row->width() / 4, y));
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(row->width() / 4, y));
        QCOMPARE(f.shop.pos->cartItems().size(), 1);
        QCOMPARE(f.shop.pos->cartItems().first().product.barcode, QString("222"));
        QVERIFY(!f.openQuestion());  // no question asked
    }

    void theRebateBandSumsTheRebates() {
        PanelFixture f;
        f.shop.addProduct("111", 100);
        f.shop.addProduct("222", 100);
        f.shop.pos->addProductByBarcode("111");
        f.shop.pos->addProductByBarcode("111");
        f.shop.pos->addProductByBarcode("222");
        QVERIFY(f.panel->rebateTotalText().isEmpty());
        f.shop.pos->setLineDiscountDa(0, 10);
        f.shop.pos->setLineDiscountDa(1, 5);
        QCOMPARE(f.panel->rebateTotalText(),
                 QString("Total rabais accordés : -") + formatters::formatCurrency(25, "DA"));
    }

    void stockWarnings_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("stock");
        QTest::addColumn<int>("scans");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QStringList>("entries");  // quantity entries typed afterwards
        QTest::newRow("stock 3, 4 pieces") << "piece" << 3.0 << 4 << true << QStringList{};
        QTest::newRow("stock 4, 4 pieces") << "piece" << 4.0 << 4 << false << QStringList{};
        QTest::newRow("stock 5, a pack of 6") << "pack" << 5.0 << 1 << true << QStringList{};
        // 0.2 + 0.1 is 0.30000000000000004 in floating point: the 0.3 in stock covers it.
        QTest::newRow("stock 0.3, 0.2 then +0.1") << "piece" << 0.3 << 1 << false << QStringList{"0.2", "+0.1"};
        QTest::newRow("stock 0.3, 0.2 then +0.2") << "piece" << 0.3 << 1 << true << QStringList{"0.2", "+0.2"};
    }
    void stockWarnings() {
        QFETCH(QString, unit);
        QFETCH(double, stock);
        QFETCH(int, scans);
        QFETCH(bool, warning);
        QFETCH(QStringList, entries);
        PanelFixture f;
        const Product p = f.shop.addProduct("111", 100, [&](Product& p) {
            p.stockQty = stock;
            p.packEnabled = unit == "pack";
            p.packQuantity = 6;
        });
        for (int i = 0; i < scans; ++i) {
            if (unit == "piece") f.shop.pos->addProductByBarcode("111");
            else f.shop.pos->addProductWithUnit(p, unit);
        }
        for (const QString& entry : entries) f.shop.pos->parseAndSetQuantity(0, entry);
        QCOMPARE(f.row(0)->hasStockWarning(), warning);
    }

    // No amount is ever cut: each line total fits the total column by its drawn width, every row
    // and the header share that column, and the catalogue and reduced prices fit their room.
    void amountsFitWhereTheyAreDrawn_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("rebate");
        QTest::newRow("12 x 1 250") << 1250.0 << 12.0 << 0.0;
        QTest::newRow("40 x 125 000") << 125000.0 << 40.0 << 0.0;
        QTest::newRow("3 x 99 999.99, rebate 0.01") << 99999.99 << 3.0 << 0.01;
        QTest::newRow("1 x 12") << 12.0 << 1.0 << 0.0;
    }
    void amountsFitWhereTheyAreDrawn() {
        QFETCH(double, price);
        QFETCH(double, quantity);
        QFETCH(double, rebate);
        PanelFixture f;
        f.shop.addProduct("111", price, [](Product& p) { p.stockQty = 1000; });
        f.shop.addProduct("222", 5);
        f.shop.pos->addProductByBarcode("111");
        f.shop.pos->parseAndSetQuantity(0, QString::number(quantity));
        f.shop.pos->addProductByBarcode("222");
        if (rebate > 0) {
            f.row(0)->rebateBox()->setChecked(true);
            f.shop.pos->setLineDiscountDa(0, rebate);
        }
        QApplication::processEvents();
        const QFontMetrics amount(CartPanelRow::amountFont());
        const QFontMetrics small(CartPanelRow::smallFont());
        CartPanelRow* big = f.row(0);
        QCOMPARE(big->totalText(), formatters::formatCurrency((price - rebate) * quantity, "DA"));
        QVERIFY2(amount.horizontalAdvance(big->totalText()) <= big->totalRect().width() - 4, qPrintable(big->totalText()));
        QVERIFY(big->rect().contains(big->totalRect()));
        QVERIFY(!big->totalRect().intersects(big->quantityField()->geometry()));
        QVERIFY(!big->totalRect().intersects(big->deleteButton()->geometry()));
        QCOMPARE(f.row(1)->totalRect(), big->totalRect());  // one column for every row
        QCOMPARE(f.panel->totalHeader()->width(), big->totalRect().width());
        const QRect catalogue = big->catalogueRect();
        QCOMPARE(catalogue.width(), small.horizontalAdvance(big->catalogueText()));
        QVERIFY(catalogue.right() < big->rebateBox()->geometry().left());
        if (rebate > 0) {
            QCOMPARE(big->effectiveText(), QString("→ ") + formatters::formatCurrency(price - rebate, "DA"));
            const QRect effective = big->effectiveRect();
            QVERIFY(small.horizontalAdvance(big->effectiveText()) <= effective.width());
            QVERIFY(effective.left() > big->rebateField()->geometry().right());
            QVERIFY(effective.right() < big->quantityField()->geometry().left());
        }
    }

    // A long title is cut at a word's end with an ellipsis and shows whole in a tooltip; the
    // "+1" badge of a second scan is drawn whole, clear of the quantity field.
    void longTitlesAndTheBadgeAreDrawnWhole() {
        PanelFixture f;
        const QString title = "Huile d'olive vierge extra première pression à froid, bouteille en verre de 75 cl";
        f.shop.addProduct("111", 1250, [&](Product& p) { p.title = title; });
        f.shop.pos->addProductByBarcode("111");
        f.shop.pos->addProductByBarcode("111");
        QApplication::processEvents();
        CartPanelRow* row = f.row(0);
        QVERIFY(row->shownTitle().endsWith(QChar(0x2026)));
        QVERIFY(title.startsWith(row->shownTitle().chopped(1)));
        QVERIFY(row->titleRect().right() < row->rebateBox()->geometry().left());
        QHelpEvent help(QEvent::ToolTip, row->titleRect().center(), row->mapToGlobal(row->titleRect().center()));
        QApplication::sendEvent(row, &help);
        QTRY_COMPARE(QToolTip::text(), title);

        QVERIFY(row->isBadgeShown());
        const QRect badge = row->badgeRect();
        QVERIFY(QFontMetrics(CartPanelRow::tagFont()).horizontalAdvance("+1") < badge.width());
        QVERIFY(!badge.intersects(row->quantityField()->geometry()));
        QVERIFY(row->rect().contains(badge));
    }

    // A row whose line went serves the next line: it starts from that line, not from the old one.
    void aReusedRowStartsFromItsNewLine() {
        PanelFixture f;
        f.shop.addProduct("111", 100);
        f.shop.addProduct("222", 300);
        f.shop.pos->addProductByBarcode("111");
        CartPanelRow* row = f.row(0);
        row->rebateBox()->setChecked(true);
        f.shop.pos->setLineDiscountDa(0, 20);
        QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
        QVERIFY(f.panel->rows().isEmpty());
        f.shop.pos->addProductByBarcode("222");
        CartPanelRow* next = f.row(0);
        QVERIFY(!next->isRebateOn());
        QCOMPARE(next->rebateField()->text(), QString());
        QVERIFY(!next->rebateField()->isEnabled());
        QCOMPARE(next->quantityField()->text(), QString("1"));
        QCOMPARE(next->totalText(), formatters::formatCurrency(300, "DA"));
        QVERIFY(next->isHighlighted() && !next->isBadgeShown());
        QVERIFY(next->isVisible());
    }

    void freeAndUnreferencedLines() {
        PanelFixture f;
        f.shop.pos->addFreeItemToCart("Service", 1, 200);
        QVERIFY(!f.row(0)->hasStockWarning());
        f.shop.pos->addProductByBarcode("UNKNOWN1");
        f.shop.pos->addUnknownProductToCart("Divers", 1, 50);
        QCOMPARE(f.panel->rows().size(), 2);
        QVERIFY(f.row(1)->hasStockWarning());
        QCOMPARE(f.row(1)->totalText(), formatters::formatCurrency(50, "DA"));
    }
};

} // namespace kestrova

using kestrova::CartPanelTest;
KESTROVA_TEST(CartPanelTest)
#include "cart_panel_test.moc"
