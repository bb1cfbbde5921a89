#include "core/repositories/config_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/formatters.h"
#include "features/manager/back_office_dialogs_impl.h"
#include "features/pos/pos_screen.h"
#include "features/manager/widgets/customer_form_dialog.h"
#include "features/pos/widgets/cart_panel.h"
#include "features/pos/widgets/cart_view.h"
#include "features/pos/widgets/customer_search_widget.h"
#include "features/pos/widgets/fit_label.h"
#include "features/pos/widgets/held_orders_bar.h"
#include "features/pos/widgets/payment_panel.h"
#include "features/pos/widgets/product_browser_dialog.h"
#include "features/pos/widgets/product_search_widget.h"
#include "features/pos/widgets/unit_chooser_dialog.h"
#include "features/pos/widgets/unknown_product_dialog.h"
#include "shared/widgets/amount_filter.h"
#include "shared/widgets/banner.h"
#include "shared/widgets/barcode_listener.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "shop_fixture.h"
#include "stamped_keys.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTest>

namespace kestrova {

using test::Shop;

namespace {

// The till in a window of its own (a page of a stack, as in the program), shown and active.
struct Till {
    Shop shop;
    QStackedWidget window;
    PosScreen* screen;
    QWidget* otherPage;
    QList<Sale> printed;

    // The shop's name, when given, is stored before the till reads it.
    explicit Till(const QString& storeName = {}) : screen(makeScreen(storeName)), otherPage(new QWidget) {
        screen->setReceiptPrinter([this](QWidget*, const Sale& sale, const QList<SaleItem>&, const QList<Product>&) {
            printed.append(sale);
        });
        window.addWidget(screen);
        window.addWidget(otherPage);
        window.resize(1366, 768);
        window.show();
        activate();
    }
    PosScreen* makeScreen(const QString& storeName) {
        if (!storeName.isEmpty()) ConfigRepository().setValue("store_name", storeName);
        return new PosScreen(*shop.pos);
    }
    // The offscreen platform does not give the window back its activation after a modal closes.
    void activate() {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QApplication::processEvents();
    }
    void sellOne(const QString& code = "111", double price = 100) {
        shop.addProduct(code, price);
        shop.pos->addProductByBarcode(code);
        QApplication::processEvents();
    }
    qint64 sales() { return shop.count("SELECT COUNT(*) FROM sales"); }
    // A field of the till by its name: the first line's rebate and quantity, the payment panel's
    // cash given and discount, the product search.
    QLineEdit* field(const QString& name) const {
        // The cart's fields open over their row.
        if (name == "rebateField") return screen->cartPanel()->view()->editRebate(0);
        if (name == "qtyField") return screen->cartPanel()->view()->editQuantity(0);
        if (name == "cashField") return screen->paymentPanel()->cashField();
        if (name == "discountField") return screen->paymentPanel()->discountField();
        return screen->findChild<QLineEdit*>(name);
    }
    // What a field shows: the cart's fields close once left, and their row shows the value.
    QString shown(const QString& name) const {
        if (name == "rebateField") return screen->cartPanel()->view()->row(0).rebateText;
        if (name == "qtyField") return screen->cartPanel()->view()->row(0).quantityText;
        return field(name)->text();
    }
    void press(Qt::Key key) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : screen;
        QTest::keyClick(target, key);
    }
    template <typename T>
    QList<T*> openDialogs() const {
        QList<T*> out;
        for (T* d : window.findChildren<T*>())
            if (d->isVisible()) out.append(d);
        return out;
    }
};


// The parts of the till drawn cut: a label, button or field smaller than its text, a part that
// runs past the side of a panel holding it, or past the window.
QStringList cutParts(QWidget* window) {
    QStringList cut;
    const auto name = [](QWidget* w) {
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text().isEmpty() ? b->toolTip() : b->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->placeholderText();
        const QString kind = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        return QStringLiteral("%1 \"%2\"").arg(kind, text.replace('\n', ' '));
    };
    const auto smaller = [&](QWidget* w, const QSize& has, const QSize& needs) {
        if (has.width() < needs.width() || has.height() < needs.height())
            cut << QStringLiteral("%1: %2x%3 for %4x%5").arg(name(w)).arg(has.width()).arg(has.height()).arg(needs.width()).arg(needs.height());
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow()) continue;
        if (auto* fit = qobject_cast<FitLabel*>(w)) {
            // An amount drawn smaller, a name cut with an ellipsis, yet inside its room.
            smaller(w, fit->contentsRect().size(), QFontMetrics(fit->shownFont()).size(0, fit->shownText()));
        } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
            const QSize text = l->fontMetrics().size(0, l->text());
            smaller(w, l->contentsRect().size(), l->wordWrap() ? QSize(0, l->fontMetrics().height()) : text);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->layout() && !qobject_cast<QLineEdit*>(b->parentWidget())) {
            // The text and the icon whole; a padding of the style may give way.
            const QSize text = b->text().isEmpty() ? QSize() : b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
            const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + (b->text().isEmpty() ? 0 : 4);
            smaller(w, b->size(), QSize(text.width() + icon, qMax(text.height(), b->icon().isNull() ? 0 : b->iconSize().height())));
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            smaller(w, e->size(), QSize(e->text().isEmpty() && !e->placeholderText().isEmpty() ? theme::fieldWidth(e, 0) : 0,
                                         e->minimumSizeHint().height()));
        }
        // Across, a part lies inside every part that holds it (up and down, a panel may scroll).
        const int left = w->mapTo(window, QPoint(0, 0)).x();
        for (QWidget* holder = w->parentWidget(); holder && holder != window; holder = holder->parentWidget()) {
            const int holderLeft = holder->mapTo(window, QPoint(0, 0)).x();
            if (left < holderLeft || left + w->width() > holderLeft + holder->width()) {
                cut << QStringLiteral("%1 runs out of %2").arg(name(w), name(holder));
                break;
            }
        }
        if (left + w->width() > window->width()) cut << QStringLiteral("%1 runs out of the window").arg(name(w));
    }
    return cut;
}

// Keys typed by hand into a field after a click in it, as a cashier does.
void typeByHand(QLineEdit* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
    field->selectAll();
    test::StampedKeys().type(text, 150);
}

// The payment panel and the customer area show what the till holds.
void showsTheTill(const Till& t) {
    const PosProvider& pos = *t.shop.pos;
    PaymentPanel* panel = t.screen->paymentPanel();
    QCOMPARE(panel->discountField()->text(),
             AmountFilter::text(pos.isFixedDiscountMode() ? pos.discountFixed() : pos.discountPercent()));
    QCOMPARE(panel->fixedChip()->property("selected").toBool(), pos.isFixedDiscountMode());
    QCOMPARE(panel->cashField()->text(), AmountFilter::text(pos.cashGiven()));
    QCOMPARE(panel->isPromoApplied(), pos.appliedPromoCode().has_value());
    QCOMPARE(panel->subtotalText(), formatters::formatCurrency(pos.finalTotal(), "DA"));
    QCOMPARE(panel->notesText().contains(" pts"), pos.usePoints() && pos.pointsDiscount() > 0);
    QCOMPARE(t.screen->findChild<CustomerSearchWidget*>()->showsCard(), pos.selectedCustomer().has_value());
}

} // namespace

class PosScreenTest : public QObject {
    Q_OBJECT
private slots:
    // The till opens the back office's dialogs through the entry the application fills.
    void initTestCase() { installBackOfficeDialogs(); }
    void anEmptyCartDisablesTheActionsAndTheKeys() {
        Till t;
        QVERIFY(!t.screen->checkoutButton()->isEnabled());
        QVERIFY(!t.screen->holdButton()->isEnabled());
        QVERIFY(!t.screen->cancelButton()->isEnabled());
        for (Qt::Key key : {Qt::Key_F1, Qt::Key_F2, Qt::Key_Escape}) t.press(key);
        QApplication::processEvents();
        QCOMPARE(t.sales(), 0);
        QVERIFY(t.openDialogs<ConfirmDialog>().isEmpty());
    }

    // The panels read the till's totals as worked out once for a change: a scan, or a key typed in
    // a field that changes the sale, costs one computation, however many figures are drawn.
    void totalsOnceForEachChange_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("scan") << "";
        QTest::newRow("cash given") << "cashField";
        QTest::newRow("discount") << "discountField";
        QTest::newRow("rebate") << "rebateField";
        QTest::newRow("quantity") << "qtyField";
    }
    void totalsOnceForEachChange() {
        QFETCH(QString, field);
        Till t;
        t.sellOne("111", 1500);
        t.shop.addProduct("222", 2500);
        PosProvider& pos = *t.shop.pos;
        if (field == "rebateField") t.screen->cartPanel()->view()->setRebateOn(0, true);
        QLineEdit* edit = field.isEmpty() ? nullptr : t.field(field);
        if (edit) {
            QTest::mouseClick(edit, Qt::LeftButton);
            edit->selectAll();
        }
        QApplication::processEvents();
        const quint64 before = pos.summaryComputations();
        if (edit) {
            QTest::keyClicks(edit, "5");
            if (field == "qtyField") QTest::keyClick(edit, Qt::Key_Return);
        } else {
            pos.addProductByBarcode("222");
        }
        QApplication::processEvents();
        QCOMPARE(pos.summaryComputations() - before, quint64(1));
        // And what the panels show is that one summary.
        QCOMPARE(t.screen->findChild<QLabel*>("summaryTotal")->text(),
                 formatters::formatCurrency(pos.finalTotal(), "DA"));
        QCOMPARE(t.screen->paymentPanel()->subtotalText(), formatters::formatCurrency(pos.finalTotal(), "DA"));
    }

    // F1, F2 and Escape act from every field of the till as from the cart, once the field's entry
    // is applied: the sale is stored or held as typed, or the cancel question comes. A field that
    // has something open of its own (a line's quantity or rebate field, the quick search) takes
    // Escape for it, and the next Escape asks. Each key acts once.
    void theKeysActFromEveryField_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("outcome");  // "sold", "held", "asked", "left" or "refused"
        const struct {
            const char* name;
            const char* field;
            const char* entry;
            bool escapeIsItsOwn;
        } fields[] = {{"quantity", "qtyField", "3", true},        {"rebate", "rebateField", "20", true},
                      {"cash given", "cashField", "500", false},  {"discount", "discountField", "10", false},
                      {"promo code", "promoField", "PRO", false}, {"customer search", "customerSearch", "Ra", false},
                      {"product search", "productSearchField", "zz", true}};
        for (const auto& f : fields) {
            // A promo code typed counts: "PRO" is none of the shop's, and the sale waits.
            QTest::addRow("%s, F1", f.name) << f.field << f.entry << int(Qt::Key_F1)
                                            << (QString(f.field) == "promoField" ? "refused" : "sold");
            QTest::addRow("%s, F2", f.name) << f.field << f.entry << int(Qt::Key_F2) << "held";
            QTest::addRow("%s, Escape", f.name) << f.field << f.entry << int(Qt::Key_Escape)
                                                << (f.escapeIsItsOwn ? "left" : "asked");
        }
        // A quantity of 0 asks whether the line goes; the key waits for the answer.
        QTest::newRow("quantity 0, F1") << "qtyField" << "0" << int(Qt::Key_F1) << "asked";
        QTest::newRow("quantity 0, F2") << "qtyField" << "0" << int(Qt::Key_F2) << "asked";
    }
    void theKeysActFromEveryField() {
        QFETCH(QString, field);
        QFETCH(QString, entry);
        QFETCH(int, key);
        QFETCH(QString, outcome);
        Till t;
        t.sellOne();
        if (field == "rebateField") t.screen->cartPanel()->view()->setRebateOn(0, true);
        QLineEdit* edit = t.field(field);
        QVERIFY(edit);
        QTest::mouseClick(edit, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
        edit->selectAll();
        test::StampedKeys().type(entry, 150);  // by hand
        QTest::keyClick(edit, Qt::Key(key));
        QApplication::processEvents();

        const QList<HeldOrder> held = t.shop.pos->heldOrders();
        QCOMPARE(t.sales(), outcome == "sold" ? 1 : 0);
        QCOMPARE(held.size(), outcome == "held" ? 1 : 0);
        QCOMPARE(t.openDialogs<ConfirmDialog>().size(), outcome == "asked" ? 1 : 0);
        QCOMPARE(t.shop.pos->cartItems().isEmpty(), outcome == "sold" || outcome == "held");
        if (outcome == "refused") QCOMPARE(SnackBar::current(t.screen->paymentPanel())->text(), QString("Code promo invalide"));
        if (outcome == "sold") {
            const Sale& sale = t.printed.first();
            if (field == "qtyField") QCOMPARE(sale.totalAmount, 300.0);
            if (field == "rebateField") QCOMPARE(sale.totalAmount, 80.0);
            if (field == "cashField") QCOMPARE(sale.cashGiven, std::optional<double>(500));
            if (field == "discountField") QCOMPARE(sale.totalAmount, 90.0);
        }
        if (outcome == "held") {
            if (field == "qtyField") QCOMPARE(held.first().items.first().quantity, 3.0);
            if (field == "rebateField") QCOMPARE(held.first().items.first().lineDiscountDa, 20.0);
        }
        if (outcome == "left") {
            // The quantity typed is dropped; a rebate counts as typed; the search is emptied.
            const CartItem line = t.shop.pos->cartItems().first();
            QCOMPARE(line.quantity, 1.0);
            QCOMPARE(line.lineDiscountDa, field == "rebateField" ? 20.0 : 0.0);
            if (field == "productSearchField") QCOMPARE(edit->text(), QString());
            QVERIFY(!edit->hasFocus());
            t.press(Qt::Key_Escape);  // now from the cart
            QCOMPARE(t.openDialogs<ConfirmDialog>().size(), 1);
        }
        if (t.openDialogs<ConfirmDialog>().size() == 1) {
            QTest::mouseClick(t.openDialogs<ConfirmDialog>().first()->yesButton(), Qt::LeftButton);
            QVERIFY(t.shop.pos->cartItems().isEmpty());
            QCOMPARE(t.sales(), 0);
            QVERIFY(t.shop.pos->heldOrders().isEmpty());
        }
        // The keyboard is the scanner's again.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));
    }

    // Escape in a search whose list is open closes the list first; the next Escape asks to cancel.
    void escapeClosesASearchListFirst_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("customer search") << "customerSearch";
        QTest::newRow("product search") << "productSearchField";
    }
    void escapeClosesASearchListFirst() {
        QFETCH(QString, field);
        Till t;
        t.sellOne();
        t.shop.addProduct("6111111111116", 80, [](Product& p) { p.title = "Rayon"; });
        t.shop.addCustomer("Rayan Cherif", 0);
        QLineEdit* edit = t.field(field);
        QTest::mouseClick(edit, Qt::LeftButton);
        test::StampedKeys().type("Ray", 150);
        auto* search = t.screen->findChild<ProductSearchWidget*>();
        const auto listOpen = [&] {
            return field == "customerSearch" ? !t.screen->findChild<CustomerSearchWidget*>()->matches().isEmpty()
                                             : search->isDropdownOpen();
        };
        QTRY_VERIFY(listOpen());
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!listOpen());
        QVERIFY(t.openDialogs<ConfirmDialog>().isEmpty());
        t.press(Qt::Key_Escape);
        QCOMPARE(t.openDialogs<ConfirmDialog>().size(), 1);
        QTest::mouseClick(t.openDialogs<ConfirmDialog>().first()->noButton(), Qt::LeftButton);
        QCOMPARE(t.shop.pos->cartItems().size(), 1);
    }

    // A click on an empty part of the screen gives the keyboard back to the scanner.
    void aClickOutsideTheFieldsGivesTheScannerTheKeyboard() {
        Till t;
        t.sellOne();
        QTest::mouseClick(t.field("productSearchField"), Qt::LeftButton);
        QTest::mouseClick(t.screen->findChild<QWidget*>("CompactSummary"), Qt::LeftButton, {}, QPoint(300, 10));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));
        t.press(Qt::Key_F2);
        QCOMPARE(t.shop.pos->heldOrders().size(), 1);
    }

    // Enter in a field of the cart or the payment panel applies the value and gives the keyboard
    // back to the scanner: the next scan reaches the cart, not the field.
    void enterInATillFieldGivesTheKeyboardBack_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("rebate") << "rebateField";
        QTest::newRow("quantity") << "qtyField";
        QTest::newRow("cash given") << "cashField";
        QTest::newRow("discount") << "discountField";
    }
    void enterInATillFieldGivesTheKeyboardBack() {
        QFETCH(QString, field);
        Till t;
        t.sellOne("111", 1250);
        t.shop.addProduct("6111111111116", 80);
        if (field == "rebateField") t.screen->cartPanel()->view()->setRebateOn(0, true);
        QLineEdit* edit = t.field(field);
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, "2", {}, 80);  // a person types: a gap before each key
        QTest::keyClick(edit, Qt::Key_Return, {}, 80);
        if (field == "rebateField") QCOMPARE(t.shop.pos->cartItems().first().lineDiscountDa, 2.0);
        if (field == "qtyField") QCOMPARE(t.shop.pos->cartItems().first().quantity, 2.0);
        if (field == "cashField") QCOMPARE(t.shop.pos->cashGiven(), 2.0);
        if (field == "discountField") QCOMPARE(t.shop.pos->discountFixed(), 2.0);
        QVERIFY(!edit->hasFocus());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));

        QTest::keyClicks(QApplication::focusWidget(), "6111111111116");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(t.shop.pos->cartItems().size(), 2);
        QCOMPARE(t.shown(field), QString("2"));
    }

    // A scan while the cursor sits in an amount field of the till is a scan: the product goes to the
    // cart and the field keeps its value (a rebate is not capped at the price, the line not sold at
    // nothing).
    void aScanIntoATillFieldGoesToTheCart_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("rebate") << "rebateField";
        QTest::newRow("quantity") << "qtyField";
        QTest::newRow("cash given") << "cashField";
        QTest::newRow("discount") << "discountField";
        // Typed searches and codes: the scan is not appended to what was typed.
        QTest::newRow("customer search") << "customerSearch";
        QTest::newRow("promo code") << "promoField";
    }
    void aScanIntoATillFieldGoesToTheCart() {
        QFETCH(QString, field);
        Till t;
        t.sellOne("111", 1250);
        t.shop.addProduct("6111111111116", 80);
        t.shop.addCustomer("Rayan Cherif", 0);
        if (field == "rebateField") {
            t.screen->cartPanel()->view()->setRebateOn(0, true);
            t.shop.pos->setLineDiscountDa(0, 50);
        }
        QLineEdit* edit = t.field(field);
        QTest::mouseClick(edit, Qt::LeftButton);
        if (field == "customerSearch") {
            test::StampedKeys().type("Rayan Cherif", 150);  // by hand, and its matches come
            QTRY_VERIFY(t.screen->findChild<QPushButton*>("customerRow"));
        }
        if (field == "promoField") test::StampedKeys().type("PROMO", 150);
        const QString before = edit->text();
        QTest::keyClicks(edit, "6111111111116");  // at scanner speed
        QTest::keyClick(edit, Qt::Key_Return);
        const QList<CartItem> lines = t.shop.pos->cartItems();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.last().product.barcode, QString("6111111111116"));
        QCOMPARE(t.shown(field), before);
        QCOMPARE(lines.first().lineDiscountDa, field == "rebateField" ? 50.0 : 0.0);
        QCOMPARE(lines.first().quantity, 1.0);
        QCOMPARE(t.shop.pos->cashGiven(), 0.0);
        QCOMPARE(t.shop.pos->discountAmount(), 0.0);
        QVERIFY(!edit->hasFocus());
        QVERIFY(!t.shop.pos->selectedCustomer());
        QVERIFY(t.shop.pos->errorMessage().isEmpty());  // no "Code promo invalide"
        QTest::qWait(CustomerSearchWidget::kDebounceMs + 100);
        QCOMPARE(t.shown(field), before);
        if (field == "promoField") QVERIFY(!SnackBar::current(t.screen));
    }

    // With a mouse or a touch screen: a click on the painted quantity or rebate field of a line
    // opens it with the keyboard in it, for good, and keys typed by hand go into it until Enter;
    // a scan while it is open is still a scan; Escape leaves it, the cart untouched.
    void aClickOnACartFieldTakesTheKeysTypedAfter_data() {
        QTest::addColumn<bool>("rebate");
        QTest::newRow("quantity") << false;
        QTest::newRow("rebate") << true;
    }
    void aClickOnACartFieldTakesTheKeysTypedAfter() {
        QFETCH(bool, rebate);
        Till t;
        t.sellOne("111", 1250);
        t.shop.addProduct("6111111111116", 80);
        CartView* view = t.screen->cartPanel()->view();
        const auto click = [&](const QRect& place) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place.center());
            // Longer than the till and the scanner wait before they take the keyboard back.
            QTest::qWait(PosScreen::kReclaimDelayMs + BarcodeListener::kReclaimDelayMs + 100);
        };
        const auto fieldPlace = [&] { return rebate ? view->row(0).rebateFieldRect : view->row(0).quantityFieldRect; };
        QLineEdit* editor = rebate ? view->rebateEditor() : view->quantityEditor();
        const auto value = [&] {
            const CartItem line = t.shop.pos->cartItems().first();
            return rebate ? line.lineDiscountDa : line.quantity;
        };
        if (rebate) {
            click(view->row(0).rebateBoxRect);
            QVERIFY(view->row(0).rebateOn);
        }

        click(fieldPlace());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
        if (!rebate) QCOMPARE(editor->selectedText(), QString("1"));  // what is typed replaces it
        QTest::keyClicks(QApplication::focusWidget(), "4", {}, 80);  // a person types
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, {}, 80);
        QCOMPARE(value(), 4.0);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));

        click(fieldPlace());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
        QTest::keyClicks(QApplication::focusWidget(), "6111111111116");  // at scanner speed
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(t.shop.pos->cartItems().size(), 2);
        QCOMPARE(value(), 4.0);

        click(fieldPlace());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
        if (rebate) editor->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), "9", {}, 80);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape, {}, 80);
        QCOMPARE(value(), rebate ? 9.0 : 4.0);
        QVERIFY(t.openDialogs<ConfirmDialog>().isEmpty());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));
        QCOMPARE(rebate ? view->rebateEditorRow() : view->quantityEditorRow(), -1);
        QCOMPARE(rebate ? view->row(0).rebateText : view->row(0).quantityText, QString(rebate ? "9" : "4"));
    }

    // After a dialog of the till closes, the window is active and the scanner has the keyboard.
    void theScannerHasTheKeyboardAfterADialog() {
        Till t;
        t.sellOne();
        t.shop.addProduct("6111111111116", 80);
        t.press(Qt::Key_Escape);
        QTRY_COMPARE(t.openDialogs<ConfirmDialog>().size(), 1);
        QTest::mouseClick(t.openDialogs<ConfirmDialog>().first()->noButton(), Qt::LeftButton);
        QTRY_VERIFY(t.window.isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));
        QTest::keyClicks(QApplication::focusWidget(), "6111111111116");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(t.shop.pos->cartItems().size(), 2);
    }

    // "Client" opens the form for an individual and the saved customer becomes the cart's;
    // "Entreprise" opens it for a business, and "Annuler" keeps the cart's customer.
    void theCustomerButtonsOpenTheCustomerForm() {
        Till t;
        QTest::mouseClick(t.screen->findChild<QPushButton*>("customerButton"), Qt::LeftButton);
        QTRY_COMPARE(t.openDialogs<CustomerFormDialog>().size(), 1);
        CustomerFormDialog* form = t.openDialogs<CustomerFormDialog>().first();
        QCOMPARE(form->findChild<QLabel*>("formTitle")->text(), QString("Nouveau client"));
        form->findChild<QLineEdit*>("nameField")->setText("Karim Haddad");
        form->findChild<QLineEdit*>("phoneField")->setText("0555 12 34 56");
        QTest::mouseClick(form->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        QTRY_VERIFY(t.openDialogs<CustomerFormDialog>().isEmpty());
        QVERIFY(t.shop.pos->selectedCustomer());
        QCOMPARE(t.shop.pos->selectedCustomer()->name, QString("Karim Haddad"));
        QVERIFY(t.shop.pos->selectedCustomer()->id);
        t.activate();

        QTest::mouseClick(t.screen->findChild<QPushButton*>("businessButton"), Qt::LeftButton);
        QTRY_COMPARE(t.openDialogs<CustomerFormDialog>().size(), 1);
        form = t.openDialogs<CustomerFormDialog>().first();
        QCOMPARE(form->findChild<QLabel*>("formTitle")->text(), QString("Nouvelle entreprise"));
        QVERIFY(form->findChild<QLineEdit*>("companyField"));
        QTest::mouseClick(form->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(t.openDialogs<CustomerFormDialog>().isEmpty());
        QCOMPARE(t.shop.pos->selectedCustomer()->name, QString("Karim Haddad"));
        QCOMPARE(t.shop.count("SELECT COUNT(*) FROM customers"), qint64(1));
    }

    // After a checkout with a customer, the customer area gives its room back to the cart.
    void theCustomerAreaShrinksAfterTheSale() {
        Till t;
        const int before = t.screen->cartPanel()->height();
        t.shop.pos->selectCustomer(t.shop.addCustomer("Nadia Benali", 40));
        t.sellOne();
        QApplication::processEvents();
        QVERIFY(t.screen->cartPanel()->height() < before);
        t.press(Qt::Key_F1);
        QCOMPARE(t.sales(), 1);
        QTRY_COMPARE(t.screen->cartPanel()->height(), before);
    }

    // The whole till stays usable on a 1280x720 screen under a title bar: with a customer, twelve
    // lines and held carts nothing falls off the bottom, and the cart still shows lines.
    void theWholeTillFitsA1280x720Screen() {
        Till t;
        for (int i = 0; i < 3; ++i) {
            t.sellOne(QString("H%1").arg(i), 1250);
            t.press(Qt::Key_F2);
        }
        for (int i = 0; i < 12; ++i) t.sellOne(QString("L%1").arg(i), 1250 + i * 10000);
        t.shop.pos->selectCustomer(t.shop.addCustomer("Nadia Benali", 1850));
        t.window.resize(1280, 720 - 30);
        QApplication::processEvents();
        QVERIFY(t.window.minimumSizeHint().height() <= t.window.height());
        for (const char* name : {"heldOrdersBar", "CompactSummary", "checkoutButton", "grossTotal"}) {
            QWidget* w = t.screen->findChild<QWidget*>(name);
            QVERIFY2(w && w->isVisible(), name);
            QVERIFY2(t.window.rect().contains(QRect(w->mapTo(&t.window, QPoint(0, 0)), w->size())), name);
        }
        QVERIFY(t.screen->cartPanel()->height() > 4 * CartView::rowHeight());
    }

    // At every text scale a person may choose, the till with a full cart fits a 1366x768 screen
    // under a title bar, and every button, label and amount shows whole; only the cart's titles
    // may end in an ellipsis. A scale chosen while the till is open lays it out the same.
    void theTillFitsTheScreenAtEveryScale_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("changedWhileOpen");
        QTest::addColumn<bool>("promo");
        for (int tenths = 8; tenths <= 16; ++tenths) {
            const double scale = tenths / 10.0;
            QTest::addRow("%.1f", scale) << scale << false << false;
        }
        QTest::newRow("1.6, chosen while the till is open") << 1.6 << true << false;
        QTest::newRow("1.6, a promo code applied, a long shop name") << 1.6 << false << true;
    }

    // A day's path: at the usual text a line with a rebate, a held cart and a cheque sale; then the
    // text raised to the largest while the till is open, back to cash, and sixteen long lines, one
    // of them out of stock. The till still fits the screen and shows every part whole.
    void theTillFitsAfterTheScaleRaisedDuringTheDay() {
        Till t;
        const QString longTitle = "Huile d'olive vierge extra première pression à froid, bouteille en verre de 75 cl";
        for (int i = 0; i < 16; ++i)
            t.shop.addProduct(QString("L%1").arg(i), 1234567.89 + i * 1000, [&](Product& p) {
                p.title = longTitle + QString(" n° %1").arg(i);
                if (i == 6) p.stockQty = 0;
            });
        t.sellOne("R1", 1250);
        t.screen->cartPanel()->view()->setRebateOn(0, true);
        t.shop.pos->setLineDiscountDa(0, 125);
        t.press(Qt::Key_F2);
        t.sellOne("C1", 4500);
        QTest::mouseClick(t.screen->findChild<QAbstractButton*>("mode_check"), Qt::LeftButton);
        t.press(Qt::Key_F1);
        QCOMPARE(t.printed.size(), 1);
        QCOMPARE(t.printed.first().paymentMode, QString("check"));
        QApplication::processEvents();

        test::TextScale largest(1.6);
        QApplication::processEvents();
        QTest::mouseClick(t.screen->findChild<QAbstractButton*>("mode_cash"), Qt::LeftButton);
        for (int i = 0; i < 16; ++i) {
            t.shop.pos->addProductByBarcode(QString("L%1").arg(i));
            QApplication::processEvents();
        }
        t.window.resize(1366, 768 - 30);
        QTest::qWait(100);

        QCOMPARE(t.shop.pos->paymentMode(), QString("cash"));
        QCOMPARE(t.shop.pos->cartItems().size(), 16);
        const QSize least = t.window.minimumSizeHint();
        QStringList cut = cutParts(&t.window);
        if (least.width() > 1366 || least.height() > 768 - 30) cut << QString("the till needs %1x%2").arg(least.width()).arg(least.height());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
        QCOMPARE(t.window.size(), QSize(1366, 768 - 30));
    }
    void theTillFitsTheScreenAtEveryScale() {
        QFETCH(double, scale);
        QFETCH(bool, changedWhileOpen);
        QFETCH(bool, promo);
        std::optional<test::TextScale> textScale;
        if (!changedWhileOpen) textScale.emplace(scale);
        Till t(promo ? "Épicerie fine et primeurs du marché couvert de la place des Martyrs" : "");
        t.sellOne("H1", 1250);
        t.press(Qt::Key_F2);
        const QString longTitle = "Huile d'olive vierge extra première pression à froid, bouteille en verre de 75 cl";
        for (int i = 0; i < 12; ++i)
            t.shop.addProduct(QString("L%1").arg(i), 1234567.89 + i * 1000, [&](Product& p) { p.title = longTitle; });
        for (int i = 0; i < 12; ++i) t.shop.pos->addProductByBarcode(QString("L%1").arg(i));
        t.shop.pos->parseAndSetQuantity(0, "12");
        t.shop.pos->parseAndSetQuantity(2, "2.5");
        if (promo) {
            t.shop.addPromoCode("PROMO10", "percent", 10);
            QVERIFY(!t.shop.pos->applyPromoCode("PROMO10"));
        }
        t.screen->cartPanel()->view()->setRebateOn(1, true);
        t.shop.pos->setLineDiscountDa(1, 1234.5);
        t.shop.pos->selectCustomer(t.shop.addCustomer("Nadia Benali-Haddad", 1850, [](Customer& c) { c.phone = "0555 12 34 56"; }));
        t.shop.pos->setDiscountFixed(1500);
        t.shop.pos->setCashGiven(99999999);
        QApplication::processEvents();
        if (changedWhileOpen) textScale.emplace(scale);
        t.window.resize(1366, 768 - 30);

        // The layouts settle one request after another, later on a busy machine: what is still cut
        // once they have is cut for good.
        QStringList cut;
        const auto fits = [&] {
            const QSize least = t.window.minimumSizeHint();
            cut = cutParts(&t.window);
            if (least.width() > 1366 || least.height() > 768 - 30)
                cut << QString("the till needs %1x%2").arg(least.width()).arg(least.height());
            return cut.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(fits(), qPrintable(cut.join("\n")), 3000);
        QCOMPARE(t.window.size(), QSize(1366, 768 - 30));
        if (promo) {
            // The long name gives way, cut, to the bar's buttons, yet reads.
            const auto* title = t.screen->findChild<FitLabel*>("storeTitle");
            QVERIFY(title->shownText().startsWith("— Épicerie fine") && title->shownText().endsWith("…"));
        }
        CartView* view = t.screen->cartPanel()->view();
        const QFontMetrics amount(CartView::amountFont());
        const QFontMetrics small(CartView::smallFont());
        for (int i = 0; i < view->rowCount(); ++i) {
            const CartView::Row row = view->row(i);
            QVERIFY2(amount.horizontalAdvance(row.total) <= row.totalRect.width() - 4, qPrintable(row.total));
            QVERIFY2(row.catalogueRect.right() < row.rebateBoxRect.left(), qPrintable(row.catalogue));
            QVERIFY2(small.horizontalAdvance(row.catalogue) <= row.catalogueRect.width(), qPrintable(row.catalogue));
            if (!row.effective.isEmpty())
                QVERIFY2(small.horizontalAdvance(row.effective) <= row.effectiveRect.width(), qPrintable(row.effective));
            QVERIFY(row.rect.contains(row.deleteRect));
            const QFontMetrics field(view->quantityEditor()->font());
            QVERIFY2(field.horizontalAdvance(row.quantityText) + 8 <= row.quantityFieldRect.width(), qPrintable(row.quantityText));
        }
    }

    // A code refused in red, then one applied: the refusal goes.
    void anAppliedPromoCodeClearsTheEarlierRefusal() {
        Till t;
        t.sellOne("111", 1000);
        t.shop.addPromoCode("PROMO10", "percent", 10);
        PaymentPanel* panel = t.screen->paymentPanel();
        panel->promoField()->setText("NOPE");
        QTest::mouseClick(panel->promoButton(), Qt::LeftButton);
        QVERIFY(SnackBar::current(panel));
        QCOMPARE(SnackBar::current(panel)->text(), QString("Code promo invalide"));
        panel->promoField()->setText("PROMO10");
        QTest::mouseClick(panel->promoButton(), Qt::LeftButton);
        QVERIFY(panel->isPromoApplied());
        QTRY_VERIFY(!SnackBar::current(panel));
    }

    void aHeldF1OrADoubleClickStoresOneSale() {
        Till t;
        t.sellOne();
        for (int i = 0; i < 6; ++i) QTest::keyPress(t.screen, Qt::Key_F1);  // repeats of a held key
        QTest::keyRelease(t.screen, Qt::Key_F1);
        QApplication::processEvents();
        QCOMPARE(t.sales(), 1);
        t.sellOne("222");
        QTest::mouseDClick(t.screen->checkoutButton(), Qt::LeftButton);
        QTest::mouseClick(t.screen->checkoutButton(), Qt::LeftButton);
        QCOMPARE(t.sales(), 2);
        QCOMPARE(t.printed.size(), 2);
    }

    // The receipt's sale equals the stored one: cash given and change by the mode, the discount of
    // the global discount and the promo code.
    void theReceiptSaleFollowsTheMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("cash");
        QTest::addColumn<std::optional<double>>("cashGiven");
        QTest::addColumn<std::optional<double>>("change");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("percent");  // 0: a fixed discount of 50
        QTest::newRow("card") << "card" << "" << std::optional<double>() << std::optional<double>() << 1000.0 << 0.0;
        QTest::newRow("cash, nothing typed") << "cash" << "" << std::optional<double>(0) << std::optional<double>() << 1000.0 << 0.0;
        QTest::newRow("cash, exact") << "cash" << "950" << std::optional<double>(950) << std::optional<double>(0) << 1000.0 << 0.0;
        QTest::newRow("cash, change") << "cash" << "1000" << std::optional<double>(1000) << std::optional<double>(50) << 1000.0 << 0.0;
        QTest::newRow("cash, short") << "cash" << "900" << std::optional<double>(900) << std::optional<double>() << 1000.0 << 0.0;
        // 5 % of 10.30 leaves 9.785, shown as 9.79.
        QTest::newRow("cash, half-cent discount") << "cash" << "9.79" << std::optional<double>(9.79) << std::optional<double>(0.01) << 10.30 << 5.0;
    }
    void theReceiptSaleFollowsTheMode() {
        QFETCH(QString, mode);
        QFETCH(QString, cash);
        QFETCH(std::optional<double>, cashGiven);
        QFETCH(std::optional<double>, change);
        QFETCH(double, price);
        QFETCH(double, percent);
        Till t;
        t.sellOne("111", price);
        if (percent > 0) {
            t.shop.pos->setDiscountMode(false);
            t.shop.pos->setDiscountPercent(percent);
        } else {
            t.shop.pos->setDiscountFixed(50);
        }
        QTest::mouseClick(t.screen->paymentPanel()->modeButton(mode), Qt::LeftButton);
        if (!cash.isEmpty()) {
            t.screen->paymentPanel()->cashField()->setFocus();
            QTest::keyClicks(t.screen->paymentPanel()->cashField(), cash);
        }
        QTest::mouseClick(t.screen->checkoutButton(), Qt::LeftButton);
        QCOMPARE(t.printed.size(), 1);
        const Sale& sale = t.printed.first();
        QCOMPARE(sale.paymentMode, mode);
        QCOMPARE(sale.cashGiven, cashGiven);
        QCOMPARE(sale.changeGiven, change);
        const Sale stored = *SaleRepository().getSaleById(*sale.id);
        QCOMPARE(sale.dateTime, stored.dateTime);
        QCOMPARE(sale.totalAmount, stored.totalAmount);
        QCOMPARE(sale.taxAmount, stored.taxAmount);
        QCOMPARE(sale.discountAmount, stored.discountAmount);
        QCOMPARE(sale.cashGiven, stored.cashGiven);
        QCOMPARE(sale.changeGiven, stored.changeGiven);
        if (percent == 0) QCOMPARE(sale.totalAmount, 950.0);
        // The next sale starts in the same mode with nothing given.
        QCOMPARE(t.shop.pos->paymentMode(), mode);
        QCOMPARE(t.shop.pos->cashGiven(), 0.0);
        QCOMPARE(t.screen->paymentPanel()->cashField()->text(), QString());
    }

    // The screen runs its prompt step at every change and every second: the chooser opens once.
    void theUnitChooserOpensOnceForTenChanges() {
        Till t;
        t.shop.addProduct("PACK", 100, [](Product& p) {
            p.packEnabled = true;
            p.packQuantity = 6;
            p.packPrice = 500;
        });
        t.shop.pos->addProductByBarcode("PACK");
        for (int i = 0; i < 10; ++i) {
            t.shop.pos->setDiscountFixed(i);  // each notifies
            QApplication::processEvents();
        }
        const auto choosers = t.openDialogs<UnitChooserDialog>();
        QCOMPARE(choosers.size(), 1);
        QVERIFY(t.screen->isTrackedDialogOpen());
        QVERIFY(t.screen->shortcutsBlocked());
        QCOMPARE(choosers.first()->tileButtons().size(), 2);
        QTest::mouseClick(choosers.first()->cancelButton(), Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(t.shop.pos->cartItems().isEmpty());
        QVERIFY(!t.shop.pos->pendingUnitProduct());
        QVERIFY(t.openDialogs<UnitChooserDialog>().isEmpty());

        t.shop.pos->addProductByBarcode("PACK");
        QTRY_COMPARE(t.openDialogs<UnitChooserDialog>().size(), 1);
        QTest::mouseClick(t.openDialogs<UnitChooserDialog>().first()->tileButtons().at(1), Qt::LeftButton);
        QCOMPARE(t.shop.pos->cartItems().size(), 1);
        QCOMPARE(t.shop.pos->cartItems().first().selectedUnit, QString("pack"));
    }

    // A phone code that needs the same prompt while its dialog is open waits for a dialog of its
    // own: the open dialog's answer belongs to the code it shows, and neither code is lost.
    void aSecondPromptWaitsForItsOwnDialog_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("answered");
        QTest::newRow("unreferenced code, answered") << "unknown" << true;
        QTest::newRow("unreferenced code, cancelled") << "unknown" << false;
        QTest::newRow("selling unit, answered") << "unit" << true;
        QTest::newRow("selling unit, cancelled") << "unit" << false;
    }
    void aSecondPromptWaitsForItsOwnDialog() {
        QFETCH(QString, kind);
        QFETCH(bool, answered);
        Till t;
        const bool unknown = kind == QLatin1String("unknown");
        for (const QString& code : {QStringLiteral("PK1"), QStringLiteral("PK2")})
            t.shop.addProduct(code, 100, [](Product& p) {
                p.packEnabled = true;
                p.packQuantity = 6;
            });
        const QString first = unknown ? "NEW1" : "PK1";
        const QString second = unknown ? "NEW2" : "PK2";
        // What the open dialog is about: the code it shows, or the product it is titled with.
        auto subjects = [&] {
            QStringList out;
            if (unknown) {
                for (auto* d : t.openDialogs<UnknownProductDialog>())
                    out << d->findChild<QLabel*>("scannedCode")->text().section(' ', -1);
            } else {
                for (auto* d : t.openDialogs<UnitChooserDialog>()) out << d->windowTitle();
            }
            return out;
        };
        const QString firstTitle = unknown ? first : t.shop.db.adapter().rawQuery("SELECT title FROM products WHERE barcode = ?", {first}).first().value("title").toString();
        const QString secondTitle = unknown ? second : t.shop.db.adapter().rawQuery("SELECT title FROM products WHERE barcode = ?", {second}).first().value("title").toString();

        t.shop.pos->addProductByBarcode(first);
        QTRY_COMPARE(subjects(), QStringList{firstTitle});
        t.screen->onPhoneCode(second);
        QApplication::processEvents();
        QCOMPARE(subjects(), QStringList{firstTitle});

        if (unknown) {
            auto* dialog = t.openDialogs<UnknownProductDialog>().first();
            if (answered) {
                dialog->priceField()->setText("150");
                QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
            } else {
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            }
        } else {
            auto* dialog = t.openDialogs<UnitChooserDialog>().first();
            QTest::mouseClick(answered ? dialog->tileButtons().at(1) : dialog->cancelButton(), Qt::LeftButton);
        }
        QTRY_COMPARE(subjects(), QStringList{secondTitle});
        const QList<CartItem> lines = t.shop.pos->cartItems();
        QCOMPARE(lines.size(), answered ? 1 : 0);
        if (answered) QCOMPARE(lines.first().product.barcode, first);
        if (unknown && answered)
            QCOMPARE(t.shop.count("SELECT COUNT(*) FROM unknown_products WHERE scanned_barcode = 'NEW1' AND name = 'Divers'"), 1);
    }

    // A chooser opened over the product browser closes; the browser, still open, keeps the keys
    // blocked until it closes too.
    void aDialogOverAnotherKeepsTheTillBlocked() {
        Till t;
        t.shop.addProduct("PACK", 100, [](Product& p) {
            p.packEnabled = true;
            p.packQuantity = 6;
        });
        QTest::mouseClick(t.screen->findChild<QToolButton*>("browseButton"), Qt::LeftButton);
        QTRY_COMPARE(t.openDialogs<ProductBrowserDialog>().size(), 1);
        t.shop.pos->addProductByBarcode("PACK");  // a card of the browser tapped
        QTRY_COMPARE(t.openDialogs<UnitChooserDialog>().size(), 1);
        QTest::mouseClick(t.openDialogs<UnitChooserDialog>().first()->cancelButton(), Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(t.openDialogs<ProductBrowserDialog>().size(), 1);
        QVERIFY(t.screen->isTrackedDialogOpen());
        QVERIFY(t.screen->shortcutsBlocked());
        QTest::mouseClick(t.openDialogs<ProductBrowserDialog>().first()->closeButton(), Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(!t.screen->isTrackedDialogOpen());
    }

    void escapeAsksOnceBeforeEmptyingTheCart() {
        Till t;
        t.sellOne();
        t.press(Qt::Key_Escape);
        QCOMPARE(t.openDialogs<ConfirmDialog>().size(), 1);
        t.screen->onCancel();  // a second Escape or a click while the question is open
        QTest::keyClick(t.screen, Qt::Key_Escape);
        QCOMPARE(t.openDialogs<ConfirmDialog>().size(), 1);
        QTest::mouseClick(t.openDialogs<ConfirmDialog>().first()->yesButton(), Qt::LeftButton);
        QVERIFY(t.shop.pos->cartItems().isEmpty());
        QVERIFY(!t.screen->isTrackedDialogOpen());
    }

    // As a cashier tried it: scan, 1 500 in "Montant remis", then "Annuler la vente" → "Oui,
    // annuler" or F2; the next article of 530,93 with F1 is stored with nothing given and no
    // change, and the field shows nothing in between.
    void theCashGivenGoesWithItsSale_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("held") << "hold";
    }
    void theCashGivenGoesWithItsSale() {
        QFETCH(QString, end);
        Till t;
        t.sellOne();
        QLineEdit* cash = t.field("cashField");
        cash->setFocus();
        QTest::keyClicks(cash, "1500");
        QTest::keyClick(cash, Qt::Key_Return);  // the keyboard back to the scanner
        QCOMPARE(t.shop.pos->cashGiven(), 1500.0);
        if (end == "cancel") {
            QTest::mouseClick(t.screen->cancelButton(), Qt::LeftButton);
            QCOMPARE(t.openDialogs<ConfirmDialog>().size(), 1);
            QTest::mouseClick(t.openDialogs<ConfirmDialog>().first()->yesButton(), Qt::LeftButton);
        } else {
            t.screen->setFocus();
            t.press(Qt::Key_F2);
            QCOMPARE(t.shop.pos->heldOrders().size(), 1);
        }
        QVERIFY(t.shop.pos->cartItems().isEmpty());
        QCOMPARE(cash->text(), QString());

        t.sellOne("222", 530.93);
        QCOMPARE(t.screen->paymentPanel()->renduText(), QString());
        t.screen->setFocus();
        t.press(Qt::Key_F1);
        QCOMPARE(t.printed.size(), 1);
        const Sale stored = *SaleRepository().getSaleById(*t.printed.first().id);
        QCOMPARE(stored.totalAmount, 530.93);
        QCOMPARE(stored.paymentMode, QString("cash"));
        QCOMPARE(stored.cashGiven, std::optional<double>(0));
        QCOMPARE(stored.changeGiven, std::nullopt);
        QCOMPARE(t.printed.first().cashGiven, stored.cashGiven);
    }

    void aRefusedHoldIsShownInOrange() {
        Till t;
        for (int i = 0; i < 5; ++i) {
            t.sellOne(QString("H%1").arg(i));
            t.press(Qt::Key_F2);
        }
        QCOMPARE(t.shop.pos->heldOrders().size(), 5);
        t.sellOne("H9");
        QVERIFY(!t.screen->holdButton()->isEnabled());
        t.screen->onHold();
        SnackBar* bar = SnackBar::current(t.screen);
        QVERIFY(bar);
        QCOMPARE(bar->text(), QString("Maximum 5 paniers en attente atteint"));
        QCOMPARE(bar->kind(), SnackBar::Kind::Warning);
        QCOMPARE(t.shop.pos->cartItems().size(), 1);
    }

    void anErrorTextIsShownForThreeSecondsAndCleared() {
        Till t;
        t.shop.addProduct("LOW", 100, [](Product& p) {
            p.stockQty = 0;
            p.title = "Sucre";
        });
        t.shop.pos->addProductByBarcode("LOW");
        QTRY_VERIFY(SnackBar::current(t.screen));
        QCOMPARE(SnackBar::current(t.screen)->text(), QString("Stock insuffisant pour \"Sucre\""));
        QCOMPARE(SnackBar::current(t.screen)->durationMs(), PosScreen::kErrorSnackMs);
        QVERIFY(t.shop.pos->errorMessage().isEmpty());
    }

    // Phone codes go to the cart while the till is shown, also over its own dialogs; while another
    // page (the back office) is shown they do not.
    void phoneCodesGoToTheCartOnlyWhileTheTillIsShown() {
        Till t;
        t.shop.addProduct("P1", 10);
        t.sellOne();
        t.press(Qt::Key_Escape);  // a dialog of the till is open
        t.screen->onPhoneCode("P1");
        QCOMPARE(t.shop.pos->cartItems().size(), 2);
        QTest::mouseClick(t.openDialogs<ConfirmDialog>().first()->noButton(), Qt::LeftButton);
        t.window.setCurrentWidget(t.otherPage);
        t.screen->onPhoneCode("P1");
        QCOMPARE(t.shop.pos->cartItems().size(), 2);
        QCOMPARE(t.shop.pos->cartItems().last().quantity, 1.0);
    }

    // A cashier's sale: 40 typed in "Remise", a customer paying with points, a promo code
    // applied and the cash given, then the sale ends with the cursor still in "Remise". Every field
    // then shows what the till holds: nothing after a sale or a cancel, the next sale stored and
    // shown without a discount; after a hold the discount, points and code stay on the till, and a
    // restored cart is sold with them.
    void theFieldsShowTheTillAfterTheSale_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("F1") << "F1";
        QTest::newRow("Encaisser clicked") << "click";
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("F2") << "F2";
        QTest::newRow("held, restored, F1") << "restore";
    }
    void theFieldsShowTheTillAfterTheSale() {
        QFETCH(QString, end);
        Till t;
        t.shop.addPromoCode("PROMO10", "percent", 10);
        const Customer nadia = t.shop.addCustomer("Nadia Benali", 400);
        t.sellOne("111", 1000);
        PosProvider& pos = *t.shop.pos;
        PaymentPanel* panel = t.screen->paymentPanel();
        auto* customerArea = t.screen->findChild<CustomerSearchWidget*>();
        pos.selectCustomer(nadia);
        QTest::mouseClick(panel->fixedChip(), Qt::LeftButton);
        pos.toggleUsePoints();
        QVERIFY(pos.usePoints());
        typeByHand(panel->promoField(), "PROMO10");
        QTest::keyClick(panel->promoField(), Qt::Key_Return);
        QVERIFY(panel->isPromoApplied());
        typeByHand(panel->cashField(), "2000");
        typeByHand(panel->discountField(), "40");
        QCOMPARE(pos.discountFixed(), 40.0);
        const double promo = pos.promoDiscount();
        QVERIFY(promo > 0);

        if (end == "F1" || end == "restore") {
            if (end == "restore") {
                t.press(Qt::Key_F2);
                QCOMPARE(pos.heldOrders().size(), 1);
                QTest::mouseClick(t.screen->findChild<HeldOrdersBar*>()->chips().first(), Qt::LeftButton);
                QCOMPARE(pos.cartItems().size(), 1);
                QCOMPARE(panel->discountField()->text(), QString("40"));
                QVERIFY(panel->isPromoApplied());
                QVERIFY(customerArea->showsCard());
                QVERIFY(panel->notesText().contains(" pts"));
                t.screen->setFocus();
            }
            t.press(Qt::Key_F1);
        } else if (end == "click") {
            QTest::mouseClick(t.screen->checkoutButton(), Qt::LeftButton);
        } else if (end == "cancel") {
            t.press(Qt::Key_Escape);
            QCOMPARE(t.openDialogs<ConfirmDialog>().size(), 1);
            QTest::mouseClick(t.openDialogs<ConfirmDialog>().first()->yesButton(), Qt::LeftButton);
        } else {
            t.press(Qt::Key_F2);
            QCOMPARE(pos.heldOrders().size(), 1);
        }
        QVERIFY(pos.cartItems().isEmpty());
        showsTheTill(t);
        if (QTest::currentTestFailed()) return;

        if (end == "F2") {
            // The discount, the customer with the points and the code wait for the next cart.
            QCOMPARE(panel->discountField()->text(), QString("40"));
            QCOMPARE(panel->cashField()->text(), QString());
            QVERIFY(panel->isPromoApplied());
            QVERIFY(customerArea->showsCard());
            return;
        }
        QCOMPARE(panel->discountField()->text(), QString());
        QCOMPARE(panel->cashField()->text(), QString());
        QVERIFY(!panel->isPromoApplied());
        QCOMPARE(panel->promoField()->text(), QString());
        QVERIFY(!customerArea->showsCard());
        QCOMPARE(panel->notesText(), QString("0 article"));
        if (end != "cancel") {
            QCOMPARE(t.printed.size(), 1);
            QCOMPARE(SaleRepository().getSaleById(*t.printed.first().id)->discountAmount, 40 + promo);
        }
        // The next sale is shown and stored as the till holds it: no discount.
        t.sellOne("222", 500);
        showsTheTill(t);
        QCOMPARE(panel->discountField()->text(), QString());
        QCOMPARE(panel->subtotalText(), formatters::formatCurrency(500, "DA"));
        t.screen->setFocus();
        t.press(Qt::Key_F1);
        const Sale next = *SaleRepository().getSaleById(*t.printed.last().id);
        QCOMPARE(next.totalAmount, 500.0);
        QCOMPARE(next.discountAmount, 0.0);
    }

    // A code typed and not applied counts at checkout, as Enter would apply it: a valid one is
    // sold with, and the field is empty after; a refused one keeps the sale waiting with its
    // reason in red and the code in the field, until the cashier mends or empties it.
    void aTypedPromoCodeIsAppliedAtCheckout_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("byKey");  // F1 from the field, else "Encaisser" clicked
        QTest::addColumn<QString>("refusal");
        QTest::newRow("valid, F1") << "beta1" << true << QString();
        QTest::newRow("valid, Encaisser") << " BETA1 " << false << QString();
        QTest::newRow("unknown, F1") << "beta2" << true << "Code promo invalide";
        QTest::newRow("unknown, Encaisser") << "beta2" << false << "Code promo invalide";
        QTest::newRow("expired, F1") << "OLD5" << true << "Ce code promo a expiré";
    }
    void aTypedPromoCodeIsAppliedAtCheckout() {
        QFETCH(QString, code);
        QFETCH(bool, byKey);
        QFETCH(QString, refusal);
        Till t;
        const qint64 beta = t.shop.addPromoCode("BETA1", "percent", 10);
        t.shop.addPromoCode("OLD5", "percent", 5);
        t.shop.db.adapter().execute("UPDATE promo_codes SET valid_until = '2020-01-01' WHERE code = 'OLD5'");
        t.sellOne("111", 1000);
        PaymentPanel* panel = t.screen->paymentPanel();
        typeByHand(panel->promoField(), code);
        if (byKey) t.press(Qt::Key_F1);
        else QTest::mouseClick(t.screen->checkoutButton(), Qt::LeftButton);

        if (refusal.isEmpty()) {
            QCOMPARE(t.sales(), 1);
            const Sale sale = *SaleRepository().getSaleById(*t.printed.first().id);
            QCOMPARE(sale.discountAmount, 100.0);
            QCOMPARE(sale.totalAmount, 900.0);
            QCOMPARE(t.shop.count(QString("SELECT uses_count FROM promo_codes WHERE id = %1").arg(beta)), qint64(1));
            QCOMPARE(panel->promoField()->text(), QString());
            QVERIFY(!panel->isPromoApplied());
            QVERIFY(!SnackBar::current(panel));
            return;
        }
        QCOMPARE(t.sales(), 0);
        QCOMPARE(t.shop.pos->cartItems().size(), 1);
        QVERIFY(SnackBar::current(panel));
        QCOMPARE(SnackBar::current(panel)->text(), refusal);
        QCOMPARE(SnackBar::current(panel)->kind(), SnackBar::Kind::Error);
        QCOMPARE(panel->promoField()->text(), code);
        // The cashier empties the field: the sale goes through at full price.
        panel->promoField()->clear();
        t.screen->setFocus();
        t.press(Qt::Key_F1);
        QCOMPARE(t.sales(), 1);
        QCOMPARE(SaleRepository().getSaleById(*t.printed.first().id)->totalAmount, 1000.0);
    }

    // What was typed in the customer search goes with the sale (stored or cancelled), list and
    // all; a hold keeps it, as it keeps the customer.
    void theCustomerSearchIsEmptiedWithTheSale_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("F1") << int(Qt::Key_F1);
        QTest::newRow("cancelled") << int(Qt::Key_Escape);
        QTest::newRow("F2") << int(Qt::Key_F2);
    }
    void theCustomerSearchIsEmptiedWithTheSale() {
        QFETCH(int, key);
        Till t;
        t.shop.addCustomer("Rayan Cherif", 0);
        t.sellOne();
        auto* area = t.screen->findChild<CustomerSearchWidget*>();
        typeByHand(area->field(), "Ray");
        QTRY_COMPARE(area->matches().size(), 1);
        if (key == Qt::Key_Escape) {
            // "Annuler" clicked: Escape in the field would close the list first.
            QTest::mouseClick(t.screen->cancelButton(), Qt::LeftButton);
            QCOMPARE(t.openDialogs<ConfirmDialog>().size(), 1);
            QTest::mouseClick(t.openDialogs<ConfirmDialog>().first()->yesButton(), Qt::LeftButton);
        } else {
            t.press(Qt::Key(key));
        }
        QVERIFY(t.shop.pos->cartItems().isEmpty());
        QCOMPARE(area->field()->text(), key == Qt::Key_F2 ? QString("Ray") : QString());
        if (key != Qt::Key_F2) {
            QVERIFY(area->matches().isEmpty());
            QVERIFY(!area->isSearchPending());
        }
    }

    void aSecondPhoneSaleReplacesTheBanner() {
        Till t;
        QWidget* body = t.screen->findChild<QWidget*>("PosBody");
        t.screen->onMobileSale({1500});
        QPointer<Banner> first = Banner::current(body);
        QVERIFY(first && first->isVisible());
        t.screen->onMobileSale({250});
        QVERIFY(!first || !first->isVisible());
        Banner* banner = Banner::current(body);
        QVERIFY(banner);
        QCOMPARE(banner->text(), QString("📱 Vente mobile reçue — ") + formatters::formatCurrency(250, "DA"));
        QTest::mouseClick(banner->actionButtons().first(), Qt::LeftButton);
        QVERIFY(!Banner::current(body));
    }
};

} // namespace kestrova

using kestrova::PosScreenTest;
KESTROVA_TEST(PosScreenTest)
#include "pos_screen_test.moc"
