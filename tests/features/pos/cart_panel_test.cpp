#include "core/utils/formatters.h"
#include "features/pos/widgets/cart_panel.h"
#include "features/pos/widgets/cart_view.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "shop_fixture.h"
#include "text_scale.h"
#include "test_registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>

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
    // Lines L0, L1... each scanned once.
    void scanLines(int count) {
        for (int i = 0; i < count; ++i) {
            shop.addProduct(QString("L%1").arg(i), 100 + i);
            shop.pos->addProductByBarcode(QString("L%1").arg(i));
        }
    }
    CartView* view() const { return panel->view(); }
    CartView::Row row(int i) const { return panel->view()->row(i); }
    // A click on a painted control of a row.
    void click(const QRect& control) const { QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, control.center()); }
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
        QCOMPARE(f.row(0).quantityText, QString("3"));
        QLineEdit* field = f.view()->editQuantity(0);
        QCOMPARE(field->text(), QString("3"));
        typeInto(field, entry);
        if (enterThenFocusLoss) {
            QTest::keyClick(field, Qt::Key_Return);
            field->clearFocus();  // whatever takes the keyboard next, the entry is not applied again
        } else {
            field->clearFocus();
        }
        QCOMPARE(f.shop.pos->cartItems().first().quantity, quantity);
        QCOMPARE(f.row(0).quantityText, shown);
        QTRY_COMPARE(f.view()->quantityEditorRow(), -1);  // the field closed, the row shows its quantity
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
        QLineEdit* field = f.view()->editQuantity(0);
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
            QCOMPARE(f.row(0).quantityText, QString("3"));
        }
    }

    // The cart changes under a rebate being typed (a phone scan, another line's quantity): the field
    // keeps its text, its cursor and the keyboard, and stays over its line.
    void theRebateFieldKeepsItsTextWhileTheCartChanges() {
        PanelFixture f;
        f.shop.addProduct("111", 100);
        f.shop.addProduct("222", 50);
        f.shop.pos->addProductByBarcode("111");
        f.shop.pos->addProductByBarcode("222");
        f.click(f.row(0).rebateBoxRect);
        QVERIFY(f.row(0).rebateOn);
        f.click(f.row(0).rebateFieldRect);
        QLineEdit* rebate = f.view()->rebateEditor();
        QCOMPARE(f.view()->rebateEditorRow(), 0);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(rebate));
        QTest::keyClicks(rebate, "12.5");
        QCOMPARE(f.shop.pos->cartItems().first().lineDiscountDa, 12.5);
        QTest::keyClick(rebate, Qt::Key_Left);  // the cursor inside the text

        f.shop.pos->addProductByBarcode("222");
        f.shop.pos->addProductByBarcode("111");
        f.shop.addProduct("333", 10);
        f.shop.pos->addProductByBarcode("333");
        f.shop.pos->setLineDiscountDa(0, 12.5);

        QCOMPARE(f.view()->rebateEditorRow(), 0);
        QCOMPARE(rebate->geometry(), f.row(0).rebateFieldRect);
        QCOMPARE(rebate->text(), QString("12.5"));
        QCOMPARE(rebate->cursorPosition(), 3);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(rebate));
        QCOMPARE(f.shop.pos->cartItems().first().quantity, 2.0);
        QCOMPARE(f.row(0).quantityText, QString("2"));
        QVERIFY(f.row(0).badge);  // the second scan flashes its line with "+1"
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
        f.view()->setRebateOn(0, true);
        QLineEdit* field = f.view()->editRebate(0);
        typeInto(field, "1000");
        QCOMPARE(field->text(), QString("1000"));  // typed text is never overwritten
        if (byEnter) QTest::keyClick(field, Qt::Key_Return);
        else field->clearFocus();
        QCOMPARE(field->text(), QString("300"));
        QCOMPARE(f.shop.pos->cartItems().first().lineDiscountDa, 300.0);
        QTRY_COMPARE(f.view()->rebateEditorRow(), -1);
        QCOMPARE(f.row(0).rebateText, QString("300"));
        f.shop.pos->addProductByBarcode("111");  // a later change of the line keeps it so
        QCOMPARE(f.row(0).rebateText, QString("300"));
    }

    // A click on the rebate field of a line whose box is not ticked opens nothing and says why; once
    // ticked, the same click opens it.
    void aClickOnAnUntickedRebateFieldSaysToTickTheBox() {
        PanelFixture f;
        f.scanLines(1);
        f.click(f.row(0).rebateFieldRect);
        QVERIFY(!f.view()->rebateEditor()->isVisible());
        SnackBar* hint = SnackBar::current(f.view());
        QVERIFY(hint);
        QCOMPARE(hint->text(), QStringLiteral("Cochez d'abord « Rabais (DA) » pour saisir un rabais"));
        QCOMPARE(f.shop.pos->cartItems().first().lineDiscountDa, 0.0);
        SnackBar::clearAll(f.view());
        f.click(f.row(0).rebateBoxRect);
        f.click(f.row(0).rebateFieldRect);
        QVERIFY(f.view()->rebateEditor()->isVisible());
        QVERIFY(!SnackBar::current(f.view()));
    }

    void untickingGivesTheCatalogPriceAndTickingAppliesTheFieldAgain() {
        PanelFixture f;
        f.shop.addProduct("111", 100);
        f.shop.pos->addProductByBarcode("111");
        f.view()->setRebateOn(0, true);
        typeInto(f.view()->editRebate(0), "20");
        QTest::keyClick(f.view()->rebateEditor(), Qt::Key_Return);
        f.click(f.row(0).rebateBoxRect);
        QCOMPARE(f.shop.pos->cartItems().first().lineDiscountDa, 0.0);
        QVERIFY(!f.row(0).rebateOn);
        QVERIFY(!f.view()->editRebate(0));  // the field is closed while the rebate is off
        QCOMPARE(f.row(0).rebateText, QString("20"));
        f.click(f.row(0).rebateBoxRect);
        QCOMPARE(f.shop.pos->cartItems().first().lineDiscountDa, 20.0);
    }

    // Removing a line in the middle leaves the other rows as they were, with their own state.
    void rowsFollowTheirLinesWhenALineGoes() {
        PanelFixture f;
        for (const char* code : {"111", "222", "333"}) {
            f.shop.addProduct(code, 100);
            f.shop.pos->addProductByBarcode(code);
        }
        f.view()->setRebateOn(2, true);
        f.click(f.row(1).deleteRect);
        QCOMPARE(f.view()->rowCount(), 2);
        QCOMPARE(f.row(1).item.product.barcode, QString("333"));
        QVERIFY(f.row(1).rebateOn);
        QVERIFY(!f.row(0).rebateOn);
    }

    // A press on the quantity field of a line cut by the bottom edge opens the field and scrolls
    // it into sight; the release then lies over that line's rebate box and must not untick it.
    void aPressThatScrollsTheCartActsOnNothingAtItsRelease_data() { test::addTextScaleRows(); }
    void aPressThatScrollsTheCartActsOnNothingAtItsRelease() {
        QFETCH(double, scale);
        test::TextScale textScale(scale);
        PanelFixture f;
        f.scanLines(30);
        // A line of 150 units above a million: its total widens the column that the quantity
        // field stands beside, over the rebate box of the line below.
        f.shop.addProduct("BIG", 1234567);
        f.shop.pos->addProductByBarcode("BIG");
        f.shop.pos->parseAndSetQuantity(30, "150");
        // As narrow as the rows allow: two lines each, at either scale.
        f.panel->resize(f.panel->width() - f.view()->width() + f.view()->minimumSizeHint().width(), 700);
        QApplication::processEvents();
        QVERIFY(f.view()->isTwoLines());
        const int line = 12;
        f.view()->setRebateOn(line, true);
        f.shop.pos->setLineDiscountDa(line, 50);
        QScrollBar* bar = f.view()->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());

        // The release point: the box's centre once the row is scrolled to the bottom edge; the
        // press point: the same point over the quantity field before.
        const CartView::Row laid = f.row(line);
        const QRect field = laid.quantityFieldRect.translated(0, -laid.rect.top());
        const QRect box = laid.rebateBoxRect.translated(0, -laid.rect.top());
        const int left = qMax(field.left(), box.left()), right = qMin(field.right(), box.right());
        QVERIFY2(left <= right, "the quantity field lies over the rebate box");
        const int height = f.view()->viewport()->height();
        const QPoint at((left + right) / 2, height - laid.rect.height() + box.center().y());
        const int top = at.y() - field.center().y();
        bar->setValue(laid.rect.top() + bar->value() - top);
        QCOMPARE(f.row(line).rect.top(), top);
        QVERIFY(f.row(line).rect.bottom() >= height);  // cut by the edge

        const int before = bar->value();
        QTest::mousePress(f.view()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.view()->quantityEditorRow(), line);
        QVERIFY(bar->value() > before);
        QVERIFY(f.row(line).rebateBoxRect.contains(at));  // what the release meets
        QTest::mouseRelease(f.view()->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(f.row(line).rebateOn);
        QCOMPARE(f.shop.pos->cartItems().at(line).lineDiscountDa, 50.0);
        QCOMPARE(f.view()->rowCount(), 31);
    }

    // A click acts at its release only on the control its press began on, on the same line.
    void aClickActsOnlyOnTheControlItPressed_data() {
        QTest::addColumn<int>("pressLine");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<int>("releaseLine");
        QTest::addColumn<QString>("released");
        QTest::addColumn<bool>("acts");
        QTest::newRow("box, released on it") << 0 << "box" << 0 << "box" << true;
        QTest::newRow("delete, released on it") << 0 << "delete" << 0 << "delete" << true;
        QTest::newRow("box, released on the line's delete") << 0 << "box" << 0 << "delete" << false;
        QTest::newRow("delete, released on the line's box") << 0 << "delete" << 0 << "box" << false;
        QTest::newRow("box, released on the next line's box") << 0 << "box" << 1 << "box" << false;
        QTest::newRow("delete, released on the next line's delete") << 1 << "delete" << 2 << "delete" << false;
        QTest::newRow("title, released on the box") << 0 << "title" << 0 << "box" << false;
    }
    void aClickActsOnlyOnTheControlItPressed() {
        QFETCH(int, pressLine);
        QFETCH(QString, pressed);
        QFETCH(int, releaseLine);
        QFETCH(QString, released);
        QFETCH(bool, acts);
        PanelFixture f;
        f.scanLines(3);
        const auto point = [&](int line, const QString& control) {
            const CartView::Row r = f.row(line);
            return (control == "box" ? r.rebateBoxRect : control == "delete" ? r.deleteRect : r.titleRect).center();
        };
        QTest::mousePress(f.view()->viewport(), Qt::LeftButton, {}, point(pressLine, pressed));
        QTest::mouseMove(f.view()->viewport(), point(releaseLine, released));
        QTest::mouseRelease(f.view()->viewport(), Qt::LeftButton, {}, point(releaseLine, released));
        const bool removed = acts && pressed == "delete";
        QCOMPARE(f.view()->rowCount(), removed ? 2 : 3);
        for (int i = 0; i < f.view()->rowCount(); ++i)
            QCOMPARE(f.row(i).rebateOn, acts && pressed == "box" && i == pressLine);
    }

    // The view glides to a line scanned while the mouse is held on a rebate box: the release, over
    // the box of the line that took its place, ticks nothing.
    void aLineScannedDuringAPressTicksNoBox() {
        PanelFixture f;
        f.scanLines(30);
        QScrollBar* bar = f.view()->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        const int line = 20;
        const QPoint at = f.row(line).rebateBoxRect.center();
        QTest::mousePress(f.view()->viewport(), Qt::LeftButton, {}, at);
        f.shop.addProduct("NEW", 5);
        f.shop.pos->addProductByBarcode("NEW");
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(f.row(line + 1).rebateBoxRect.contains(at));
        QTest::mouseRelease(f.view()->viewport(), Qt::LeftButton, {}, at);
        for (int i = 0; i < f.view()->rowCount(); ++i) QVERIFY2(!f.row(i).rebateOn, qPrintable(QString::number(i)));
    }

    void draggingARowToTheLeftRemovesItsLine() {
        PanelFixture f;
        f.shop.addProduct("111", 100);
        f.shop.addProduct("222", 100);
        f.shop.pos->addProductByBarcode("111");
        f.shop.pos->addProductByBarcode("222");
        QWidget* viewport = f.view()->viewport();
        // From the total, near the right edge, most of the way to the left.
        const QPoint start = f.row(0).totalRect.center();
        const QPoint end(start.x() - f.row(0).rect.width() / 2, start.y());
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        QTest::mouseMove(viewport, end);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
        QCOMPARE(f.shop.pos->cartItems().size(), 1);
        QCOMPARE(f.shop.pos->cartItems().first().product.barcode, QString("222"));
        QVERIFY(!f.openQuestion());  // no question asked
    }

    // The cart is one view: a scan repaints the row it added or raised, not the others.
    void aScanRepaintsItsRowAlone() {
        PanelFixture f;
        f.scanLines(6);
        f.shop.addProduct("NEW", 5);
        QTRY_VERIFY(!f.view()->isAnimating());  // the flashes and their fading are over
        QVERIFY(!f.row(5).highlighted);
        struct PaintSpy : QObject {
            QRegion painted;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
                return false;
            }
        } spy;
        f.view()->viewport()->installEventFilter(&spy);
        QApplication::processEvents();
        spy.painted = QRegion();
        f.shop.pos->addProductByBarcode("L2");  // raised: its row flashes with "+1"
        QApplication::processEvents();
        QCOMPARE(spy.painted.boundingRect(), f.row(2).rect & f.view()->viewport()->rect());
        spy.painted = QRegion();
        f.shop.pos->addProductByBarcode("NEW");
        QApplication::processEvents();
        QCOMPARE(spy.painted.boundingRect(), f.row(6).rect & f.view()->viewport()->rect());
    }

    // Tab reaches the cart's fields from the keyboard: the first line's quantity, then each
    // line's rebate while it is on, then the next line's quantity; Enter applies and gives the
    // keyboard back.
    void theFieldsAreReachedByTab() {
        PanelFixture f;
        f.shop.addProduct("111", 100);
        f.shop.addProduct("222", 100);
        f.shop.pos->addProductByBarcode("111");
        f.shop.pos->addProductByBarcode("222");
        f.view()->setRebateOn(0, true);
        f.view()->setFocus(Qt::TabFocusReason);
        QCOMPARE(f.view()->quantityEditorRow(), 0);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.view()->quantityEditor()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.view()->rebateEditor()));
        QCOMPARE(f.view()->rebateEditorRow(), 0);
        QTest::keyClicks(QApplication::focusWidget(), "7");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(f.shop.pos->cartItems().first().lineDiscountDa, 7.0);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.view()->quantityEditor()));
        QCOMPARE(f.view()->quantityEditorRow(), 1);
        QTest::keyClicks(QApplication::focusWidget(), "4");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f.shop.pos->cartItems().at(1).quantity, 4.0);
        QVERIFY(!f.view()->quantityEditor()->hasFocus());
    }

    // A new line glides into sight from where the list stands, also when it comes during the glide
    // of the line before (the list never leaps); raising a quantity leaves the list where it is.
    void aNewLineGlidesIntoSight() {
        PanelFixture f;
        f.scanLines(20);
        f.shop.addProduct("NEW1", 5);
        f.shop.addProduct("NEW2", 6);
        QScrollBar* bar = f.view()->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        bar->setValue(0);
        f.shop.pos->addProductByBarcode("L0");
        QTest::qWait(400);  // longer than a glide
        QCOMPARE(bar->value(), 0);

        const int end = bar->maximum();
        f.shop.pos->addProductByBarcode("NEW1");
        QCOMPARE(bar->value(), 0);  // the frame of the scan shows the list as it stood
        QVERIFY(bar->maximum() > end);
        QTRY_VERIFY(bar->value() > 0);  // on its way
        const int midway = bar->value();
        f.shop.pos->addProductByBarcode("NEW2");
        QCOMPARE(bar->value(), midway);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(f.view()->viewport()->rect().contains(f.row(21).rect));
    }

    // In a cart longer than its room, the field the keyboard moves to is in sight, whole: Tab from
    // the scanner's end of the list opens the first line's quantity at the top, and every Tab after
    // it brings the next line into view.
    void theFieldTheKeyboardMovesToIsInSight() {
        PanelFixture f;
        const int lines = 30;
        f.scanLines(lines);
        QScrollBar* bar = f.view()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());  // glided to the newest line
        const QRect sight = f.view()->viewport()->rect();
        f.view()->setFocus(Qt::TabFocusReason);
        QCOMPARE(f.view()->quantityEditorRow(), 0);
        QVERIFY(sight.contains(f.view()->quantityEditor()->geometry()));
        for (int i = 1; i < lines; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(f.view()->quantityEditorRow(), i);
            QVERIFY2(sight.contains(f.view()->quantityEditor()->geometry()), qPrintable(QString("line %1").arg(i)));
            QVERIFY(sight.contains(f.row(i).rect));
        }
        // Back up the list, past the top of what is in sight.
        for (int i = lines - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QCOMPARE(f.view()->quantityEditorRow(), i);
            QVERIFY2(sight.contains(f.view()->quantityEditor()->geometry()), qPrintable(QString("line %1").arg(i)));
        }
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
        QCOMPARE(f.row(0).stockWarning, warning);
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
            f.view()->setRebateOn(0, true);
            f.shop.pos->setLineDiscountDa(0, rebate);
        }
        QApplication::processEvents();
        const QFontMetrics amount(CartView::amountFont());
        const QFontMetrics small(CartView::smallFont());
        const CartView::Row big = f.row(0);
        QCOMPARE(big.total, formatters::formatCurrency((price - rebate) * quantity, "DA"));
        QVERIFY2(amount.horizontalAdvance(big.total) <= big.totalRect.width() - 4, qPrintable(big.total));
        QVERIFY(big.rect.contains(big.totalRect));
        QVERIFY(!big.totalRect.intersects(big.quantityFieldRect));
        QVERIFY(!big.totalRect.intersects(big.deleteRect));
        // One column for every row, and the header's.
        QCOMPARE(f.row(1).totalRect.left(), big.totalRect.left());
        QCOMPARE(f.row(1).totalRect.width(), big.totalRect.width());
        QCOMPARE(f.panel->totalHeader()->width(), big.totalRect.width());
        QCOMPARE(big.catalogueRect.width(), small.horizontalAdvance(big.catalogue));
        QVERIFY(big.catalogueRect.right() < big.rebateBoxRect.left());
        if (rebate > 0) {
            QCOMPARE(big.effective, QString("→ ") + formatters::formatCurrency(price - rebate, "DA"));
            QVERIFY(small.horizontalAdvance(big.effective) <= big.effectiveRect.width());
            QVERIFY(big.effectiveRect.left() > big.rebateFieldRect.right());
            QVERIFY(big.effectiveRect.right() < big.quantityFieldRect.left());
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
        const CartView::Row row = f.row(0);
        QVERIFY(row.title.endsWith(QChar(0x2026)));
        QVERIFY(title.startsWith(row.title.chopped(1)));
        QVERIFY(row.titleRect.right() < row.rebateBoxRect.left());
        QWidget* viewport = f.view()->viewport();
        QHelpEvent help(QEvent::ToolTip, row.titleRect.center(), viewport->mapToGlobal(row.titleRect.center()));
        QApplication::sendEvent(viewport, &help);
        QTRY_COMPARE(QToolTip::text(), title);

        QVERIFY(row.badge);
        QVERIFY(QFontMetrics(CartView::tagFont()).horizontalAdvance("+1") < row.badgeRect.width());
        QVERIFY(!row.badgeRect.intersects(row.quantityFieldRect));
        QVERIFY(row.rect.contains(row.badgeRect));
    }

    // The text scale changed while the cart holds lines (in the back office): the rows are laid
    // out again in the new fonts, the title cut for them and every amount whole in its column.
    void aNewTextScaleLaysTheRowsOutAgain() {
        PanelFixture f;
        const QString title = "Huile d'olive vierge extra première pression à froid, bouteille en verre de 75 cl";
        f.shop.addProduct("111", 123456.5, [&](Product& p) { p.title = title; });
        f.shop.pos->addProductByBarcode("111");
        f.shop.pos->parseAndSetQuantity(0, "40");
        QApplication::processEvents();
        const CartView::Row before = f.row(0);
        {
            test::TextScale larger(1.6);
            QApplication::processEvents();
            const CartView::Row row = f.row(0);
            QVERIFY(row.rect.height() > before.rect.height());
            QVERIFY(row.title.size() < before.title.size());
            QCOMPARE(row.titleRect.width(), QFontMetrics(CartView::titleFont()).horizontalAdvance(row.title));
            QVERIFY(row.titleRect.right() < row.rebateBoxRect.left());
            QVERIFY2(QFontMetrics(CartView::amountFont()).horizontalAdvance(row.total) <= row.totalRect.width() - 4,
                     qPrintable(row.total));
            QCOMPARE(row.catalogueRect.width(), QFontMetrics(CartView::smallFont()).horizontalAdvance(row.catalogue));
            QCOMPARE(f.panel->totalHeader()->width(), row.totalRect.width());
        }
    }

    // A line added afresh starts from itself, not from a line that went before it.
    void aNewLineStartsFromItself() {
        PanelFixture f;
        f.shop.addProduct("111", 100);
        f.shop.addProduct("222", 300);
        f.shop.pos->addProductByBarcode("111");
        f.view()->setRebateOn(0, true);
        f.shop.pos->setLineDiscountDa(0, 20);
        f.click(f.row(0).deleteRect);
        QCOMPARE(f.view()->rowCount(), 0);
        f.shop.pos->addProductByBarcode("222");
        const CartView::Row next = f.row(0);
        QVERIFY(!next.rebateOn);
        QCOMPARE(next.rebateText, QString());
        QVERIFY(!f.view()->editRebate(0));
        QCOMPARE(next.quantityText, QString("1"));
        QCOMPARE(next.total, formatters::formatCurrency(300, "DA"));
        QVERIFY(next.highlighted && !next.badge);
    }

    void freeAndUnreferencedLines() {
        PanelFixture f;
        f.shop.pos->addFreeItemToCart("Service", 1, 200);
        QVERIFY(!f.row(0).stockWarning);
        f.shop.pos->addProductByBarcode("UNKNOWN1");
        f.shop.pos->addUnknownProductToCart("Divers", 1, 50);
        QCOMPARE(f.view()->rowCount(), 2);
        QVERIFY(f.row(1).stockWarning);
        QCOMPARE(f.row(1).total, formatters::formatCurrency(50, "DA"));
    }
};

} // namespace kestrova

using kestrova::CartPanelTest;
KESTROVA_TEST(CartPanelTest)
#include "cart_panel_test.moc"
