// The till as a cashier meets it: a maximised window on a 1366x768 screen under a real window
// manager, a scanner typing through the X server. Run by scripts/with-window-manager.sh; with
// KESTROVA_SCREENSHOTS naming a folder, the screens are also saved there as pictures.
#include "core/models/customer.h"
#include "core/models/product.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/utils/formatters.h"
#include "features/pos/widgets/payment_panel.h"
#include "core/utils/clock.h"
#include "features/pos/pos_provider.h"
#include "features/pos/pos_screen.h"
#include "features/pos/widgets/cart_panel.h"
#include "features/pos/widgets/cart_view.h"
#include "features/pos/widgets/customer_search_widget.h"
#include "features/pos/widgets/held_orders_bar.h"
#include "features/pos/widgets/product_browser_dialog.h"
#include "features/pos/widgets/unit_chooser_dialog.h"
#include "shared/theme/theme.h"
#include "shared/widgets/barcode_listener.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QKeyEvent>
#include <QTimer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace kestrova {

namespace {

struct Till {
    test::TestDatabase db;
    PosProvider pos;
    QStackedWidget window;
    PosScreen* screen;

    Till() : screen(new PosScreen(pos)) {
        pos.loadMaxDiscount();
        screen->setReceiptPrinter([](QWidget*, const Sale&, const QList<SaleItem>&, const QList<Product>&) {});
        window.setWindowTitle("Kestrova");
        window.addWidget(screen);
        window.resize(1366, 768);
        window.showMaximized();
    }
    // The till as the cashier finds it: maximised by the window manager, active, with the keyboard.
    bool ready() {
        return QTest::qWaitFor([this] {
            return window.isActiveWindow() && window.frameGeometry() == window.screen()->availableGeometry() &&
                   QApplication::focusWidget() == screen;
        });
    }
    // The green of the lines just added is gone: the cart is drawn as it stays.
    bool calm() const {
        return QTest::qWaitFor([this] { return !screen->cartPanel()->view()->isAnimating(); });
    }
    Product add(const QString& code, const QString& title, double price, const std::function<void(Product&)>& adjust = {}) {
        Product p;
        p.barcode = code;
        p.title = title;
        p.retailPrice = price;
        p.purchasePrice = price / 2;
        p.stockQty = 200;
        p.createdAt = p.updatedAt = nowIso();
        if (adjust) adjust(p);
        p.id = db.adapter().insert(QStringLiteral("products"), p.toMap());
        return p;
    }
    template <typename T>
    T* openDialog() const {
        for (T* d : window.findChildren<T*>())
            if (d->isVisible()) return d;
        return nullptr;
    }
    // What a person waits for before answering a question: it is shown, it is the active window
    // of the X server, and the keys go into it.
    // A field clicked takes the keyboard, and keeps it over a person's pause before typing, longer
    // than the till and its scanner take to give a keyboard nobody uses back to the scanner.
    static bool keepsTheKeyboard(QWidget* field) {
        if (!QTest::qWaitFor([field] { return QApplication::focusWidget() == field; })) return false;
        QTest::qWait(4 * qMax(PosScreen::kReclaimDelayMs, BarcodeListener::kReclaimDelayMs));
        return QApplication::focusWidget() == field;
    }
    static bool hasKeyboard(QWidget* dialog) {
        if (!dialog || !dialog->isVisible() || !dialog->isActiveWindow()) return false;
        QWidget* focus = QApplication::focusWidget();
        return !focus || focus->window() == dialog;
    }
    // A keyboard-wedge scanner: the keys go through the X server to whatever window has the
    // keyboard, Enter last, all in one call at the highest priority the test may take, since the
    // X server stamps each key as it takes it in. Keys are 30 ms apart, their releases 15 ms after
    // them: within the 50 ms of a scan with room for a busy machine's delays, and far enough from
    // the next press of the same digit for Qt not to take the pair for a held key's repeat
    // (10 ms at most), which it does once the events wait in its queue.
    static void scanThroughX(const QString& code) {
        // `type` takes the words after it as text up to the one counted by --args. Without the
        // right to raise its priority, nice runs it all the same.
        QProcess::execute("nice", {"-n", "-20", "xdotool", "type", "--delay", "30", "--args", "1", code, "key",
                                   "--delay", "30", "Return"});
    }
    // A click of the mouse through the X server at a point of a widget, then a pause.
    static void clickThroughX(QWidget* widget, const QPoint& at) {
        const QPoint global = widget->mapToGlobal(at);
        QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()),
                                      "click", "1"});
    }
    // Keys typed by a person through the X server, 80 ms apart, then Enter (a key and Enter close
    // together would be a scan).
    static void typeThroughX(const QString& text) {
        QProcess::execute("xdotool", {"type", "--delay", "80", text});
        QTest::qWait(120);
        QProcess::execute("xdotool", {"key", "Return"});
    }
    void shoot(const QString& name) const {
        const QString folder = qEnvironmentVariable("KESTROVA_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QTest::qWait(300);
        window.screen()->grabWindow(0).save(QDir(folder).filePath(name + ".png"));
    }
};

// Counts the Enter keys that reach the program's windows: a key typed through the X server has
// arrived, and what it does is done, once it is counted. Installed after the till's scanner, it sees
// each key before the scanner takes it.
class EntersArrived : public QObject {
public:
    EntersArrived() { qApp->installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched->isWindowType() && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return && !key->isAutoRepeat()) {
                // Counted once the key has been handled.
                QTimer::singleShot(0, this, [this] { ++count_; });
            }
        }
        return false;
    }

private:
    int count_ = 0;
};

// A row is seen whole when it lies entirely inside the cart's visible area.
int wholeRowsInSight(CartPanel* panel) {
    CartView* view = panel->view();
    const QRect sight = view->viewport()->rect();
    int whole = 0;
    for (int i = 0; i < view->rowCount(); ++i)
        if (sight.contains(view->row(i).rect)) ++whole;
    return whole;
}

} // namespace

class TillWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server and a window manager (scripts/with-window-manager.sh)");
        theme::apply(1.0);
    }

    // After any dialog of the till closes, the window is active again and the very next scan,
    // typed through the X server, reaches the cart.
    void theFirstScanAfterADialogReachesTheCart_data() {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("cancel question") << "cancel";
        QTest::newRow("product browser") << "browser";
        QTest::newRow("unit chooser") << "unit";
    }
    void theFirstScanAfterADialogReachesTheCart() {
        QFETCH(QString, dialog);
        Till t;
        t.add("6111111111116", "Eau minérale 1,5 L", 1250);
        t.add("PACK1", "Jus d'orange", 150, [](Product& p) {
            p.packEnabled = true;
            p.packQuantity = 6;
            p.packPrice = 850;
        });
        QVERIFY(t.ready());
        t.pos.addProductByBarcode("6111111111116");
        QApplication::processEvents();

        QWidget* opened = nullptr;
        if (dialog == "cancel") {
            QTest::keyClick(&t.window, Qt::Key_Escape);
            QTRY_VERIFY((opened = t.openDialog<ConfirmDialog>()));
        } else if (dialog == "browser") {
            QTest::mouseClick(t.screen->findChild<QToolButton*>("browseButton"), Qt::LeftButton);
            QTRY_VERIFY((opened = t.openDialog<ProductBrowserDialog>()));
        } else {
            t.pos.addProductByBarcode("PACK1");
            QTRY_VERIFY((opened = t.openDialog<UnitChooserDialog>()));
        }
        QTRY_VERIFY(opened->isActiveWindow());
        // The dialog lies on the screen, whole, with the window manager's frame.
        QVERIFY(t.window.screen()->availableGeometry().contains(opened->frameGeometry()));
        // No frame of the window manager (whose resize grips drew a bar along the bottom edge), and
        // the dimmed page behind it lies exactly where the window is, under its title bar.
        QCOMPARE(opened->frameGeometry(), opened->geometry());
        auto* barrier = qobject_cast<TapOutsideBarrier*>(opened->parentWidget());
        QVERIFY(barrier);
        QTRY_COMPARE(barrier->geometry().topLeft(), t.window.geometry().topLeft());
        QCOMPARE(barrier->pageOffset(), QPoint(0, 0));
        t.shoot("dialog-" + dialog);

        if (dialog == "cancel") QTest::mouseClick(static_cast<ConfirmDialog*>(opened)->noButton(), Qt::LeftButton);
        else if (dialog == "browser") QTest::mouseClick(static_cast<ProductBrowserDialog*>(opened)->closeButton(), Qt::LeftButton);
        else QTest::mouseClick(static_cast<UnitChooserDialog*>(opened)->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(t.window.isActiveWindow());
        // The scanner has the keyboard back (within about 100 ms, later on a busy machine).
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));

        Till::scanThroughX("6111111111116");
        QTRY_COMPARE(t.pos.cartItems().size(), 1);
        QTRY_COMPARE(t.pos.cartItems().first().quantity, 2.0);
    }

    // A scan through the X server while the till asks a question answers nothing and adds
    // nothing: the question stays open and says that the code was not added.
    void aScanDuringAQuestionIsSaidNotAdded_data() {
        QTest::addColumn<QString>("question");
        QTest::newRow("cancel the sale") << "Annuler la vente ?";
        QTest::newRow("remove a line") << "Supprimer l'article ?";
        QTest::newRow("restore over a cart") << "Panier actuel non vide";
    }
    void aScanDuringAQuestionIsSaidNotAdded() {
        QFETCH(QString, question);
        Till t;
        t.add("6111111111116", "Eau minérale 1,5 L", 1250);
        t.add("6222222222229", "Sucre en morceaux 1 kg", 180);
        QVERIFY(t.ready());
        if (question == "Panier actuel non vide") {
            t.pos.addProductByBarcode("6222222222229");
            t.pos.holdCart();
        }
        t.pos.addProductByBarcode("6111111111116");
        QVERIFY(t.calm());
        if (question == "Annuler la vente ?") {
            QTest::keyClick(&t.window, Qt::Key_Escape);
        } else if (question == "Supprimer l'article ?") {
            CartView* view = t.screen->cartPanel()->view();
            Till::clickThroughX(view->viewport(), view->row(0).quantityFieldRect.center());
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view->quantityEditor()));
            Till::typeThroughX("0");
        } else {
            t.screen->findChild<HeldOrdersBar*>()->chips().first()->click();
        }
        QDialog* dialog = nullptr;
        QTRY_VERIFY(([&] {
            for (QDialog* d : t.window.findChildren<QDialog*>())
                if (d->isVisible() && d->windowTitle() == question) dialog = d;
            return dialog != nullptr;
        }()));
        QTRY_VERIFY(Till::hasKeyboard(dialog));
        auto* note = dialog->findChild<QLabel*>("scanNote");
        QVERIFY(note && !note->isVisible());
        EntersArrived enters;
        Till::scanThroughX("6111111111116");
        Till::scanThroughX("611 1111 11116");  // a space inside presses no button
        QTRY_COMPARE(enters.count(), 2);
        QVERIFY(dialog->isVisible());
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Code scanné non ajouté : répondez d'abord à la question, puis scannez-le à nouveau."));
        QVERIFY(QRect(QPoint(0, 0), dialog->size()).contains(QRect(note->mapTo(dialog, QPoint(0, 0)), note->size())));
        QVERIFY(t.window.screen()->availableGeometry().contains(dialog->frameGeometry()));
        t.shoot("question-scanned-" + question.left(6));
        QCOMPARE(t.pos.cartItems().size(), 1);
        QCOMPARE(t.pos.cartItems().first().quantity, 1.0);
        QCOMPARE(t.pos.heldOrders().size(), question == "Panier actuel non vide" ? 1 : 0);
        dialog->reject();
        QTRY_VERIFY(t.window.isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));
        QCOMPARE(t.pos.cartItems().size(), 1);
        // Once answered, the same code scanned again reaches the cart.
        Till::scanThroughX("6111111111116");
        QTRY_COMPARE(t.pos.cartItems().first().quantity, 2.0);
    }

    // Without a mouse: the customer's phone typed by hand, the one match taken with Enter; then
    // another search, the arrows down to the second match, Enter.
    void aCustomerPickedWithTheKeyboard() {
        Till t;
        for (const auto& [name, phone] : QList<QPair<QString, QString>>{{"Rayan Cherif", "0500000002"},
                                                                       {"Rayan Belkacem", "0500000003"},
                                                                       {"Rayane Saidi", "0500000004"}}) {
            Customer c;
            c.name = name;
            c.phone = phone;
            c.createdAt = c.updatedAt = nowIso();
            c.id = CustomerRepository().create(c);
        }
        QVERIFY(t.ready());
        auto* area = t.screen->findChild<CustomerSearchWidget*>();
        Till::clickThroughX(area->field(), area->field()->rect().center());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(area->field()));
        QProcess::execute("xdotool", {"type", "--delay", "80", "0500000002"});
        QTRY_COMPARE(area->matches().size(), 1);
        QProcess::execute("xdotool", {"key", "Return"});
        QTRY_VERIFY(t.pos.selectedCustomer());
        QCOMPARE(t.pos.selectedCustomer()->name, QStringLiteral("Rayan Cherif"));

        t.pos.selectCustomer(std::nullopt);
        Till::clickThroughX(area->field(), area->field()->rect().center());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(area->field()));
        QProcess::execute("xdotool", {"type", "--delay", "80", "rayan"});
        QTRY_COMPARE(area->matches().size(), 3);
        QProcess::execute("xdotool", {"key", "--delay", "80", "Down", "Down"});
        QTRY_COMPARE(area->currentMatch(), 1);
        t.shoot("customer-picked-by-keyboard");
        QProcess::execute("xdotool", {"key", "Return"});
        QTRY_VERIFY(t.pos.selectedCustomer());
        QCOMPARE(t.pos.selectedCustomer()->name, QStringLiteral("Rayan Cherif"));  // after "Rayan Belkacem"
        QVERIFY(area->showsCard());
    }

    // With the mouse alone: a click on a line's quantity, a pause, digits typed by hand and Enter
    // set the quantity; a click on the rebate box, then on its field, the same for the rebate.
    void aClickOnACartFieldThenTypedKeys() {
        Till t;
        t.add("6111111111116", "Eau minérale 1,5 L", 1250);
        QVERIFY(t.ready());
        t.pos.addProductByBarcode("6111111111116");
        QVERIFY(t.calm());
        CartView* view = t.screen->cartPanel()->view();

        Till::clickThroughX(view->viewport(), view->row(0).quantityFieldRect.center());
        QVERIFY(Till::keepsTheKeyboard(view->quantityEditor()));
        Till::typeThroughX("4");
        QTRY_COMPARE(t.pos.cartItems().first().quantity, 4.0);

        Till::clickThroughX(view->viewport(), view->row(0).rebateBoxRect.center());
        QTRY_VERIFY(view->row(0).rebateOn);
        Till::clickThroughX(view->viewport(), view->row(0).rebateFieldRect.center());
        QVERIFY(Till::keepsTheKeyboard(view->rebateEditor()));
        Till::typeThroughX("25");
        QTRY_COMPARE(t.pos.cartItems().first().lineDiscountDa, 25.0);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));
        Till::scanThroughX("6111111111116");
        QTRY_COMPARE(t.pos.cartItems().first().quantity, 5.0);
    }

    // A cashier who typed the cash given by hand goes on from the field with the keyboard: F2
    // holds the cart, Escape asks to cancel the sale (and Escape again answers no), F1 checks
    // out with the cash as typed.
    void theTillsKeysFromTheCashField_data() { test::addTextScaleRows(); }
    void theTillsKeysFromTheCashField() {
        QFETCH(double, scale);
        test::TextScale textScale(scale);
        Till t;
        t.add("6111111111116", "Eau minérale 1,5 L", 1250);
        QVERIFY(t.ready());
        QLineEdit* cash = t.screen->paymentPanel()->cashField();
        // A click in the field, once the till has drawn the new line, and the amount by hand.
        const auto typeCash = [&](const QString& amount) {
            if (!t.calm()) return false;
            Till::clickThroughX(cash, cash->rect().center());
            if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == cash; })) return false;
            QProcess::execute("xdotool", {"key", "ctrl+a"});  // what is typed replaces it
            QProcess::execute("xdotool", {"type", "--delay", "80", amount});
            const bool typed = QTest::qWaitFor([&] { return cash->text() == amount; });
            QTest::qWait(120);  // a person's pause before the next key
            return typed;
        };

        t.pos.addProductByBarcode("6111111111116");
        QVERIFY(typeCash("1500"));
        QProcess::execute("xdotool", {"key", "F2"});
        QTRY_COMPARE(t.pos.heldOrders().size(), 1);
        QVERIFY(t.pos.cartItems().isEmpty());
        QCOMPARE(cash->text(), QString());

        t.pos.addProductByBarcode("6111111111116");
        QVERIFY(typeCash("200"));
        QProcess::execute("xdotool", {"key", "Escape"});
        // The second Escape once the question has the keyboard, as a person reads it first.
        QTRY_VERIFY(Till::hasKeyboard(t.openDialog<ConfirmDialog>()));
        t.shoot(QString("till-cancel-from-cash-%1").arg(scale, 0, 'f', 1));
        QProcess::execute("xdotool", {"key", "Escape"});
        QTRY_VERIFY(!t.openDialog<ConfirmDialog>());
        QCOMPARE(t.pos.cartItems().size(), 1);
        QCOMPARE(cash->text(), QString("200"));  // the sale goes on as it was
        QTRY_VERIFY(t.window.isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));

        QVERIFY(typeCash("1500"));
        QProcess::execute("xdotool", {"key", "F1"});
        QTRY_VERIFY(t.pos.cartItems().isEmpty());
        const auto sales = t.db.adapter().rawQuery("SELECT cash_given FROM sales");
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().value("cash_given").toDouble(), 1500.0);
        QCOMPARE(t.pos.heldOrders().size(), 1);
    }

    // A cashier by the keyboard alone through the X server: 40 typed in "Remise", a promo code
    // typed and not applied, F1 from the promo field. The sale is stored with both; the panel then
    // shows the next sale as the till holds it, empty, and the next article is sold without them.
    void aSaleWithADiscountAndATypedCode_data() { test::addTextScaleRows(); }
    void aSaleWithADiscountAndATypedCode() {
        QFETCH(double, scale);
        test::TextScale textScale(scale);
        Till t;
        t.add("6111111111116", "Eau minérale 1,5 L", 1250);
        Customer owner;
        owner.name = "Société Beta";
        owner.clientType = ClientType::business;
        owner.createdAt = owner.updatedAt = nowIso();
        PromoCode promo;
        promo.code = "BETA1";
        promo.businessId = CustomerRepository().create(owner);
        promo.discountType = "percent";
        promo.discountValue = 10;
        promo.validFrom = "2020-01-01";
        promo.createdAt = nowIso();
        PromoCodeRepository().create(promo);
        QVERIFY(t.ready());
        PaymentPanel* panel = t.screen->paymentPanel();
        t.pos.addProductByBarcode("6111111111116");
        QVERIFY(t.calm());
        for (const auto& [field, text] : {std::pair{panel->discountField(), QString("40")}, std::pair{panel->promoField(), QString("beta1")}}) {
            // At the largest text the panel scrolls: the field is brought in sight first.
            t.screen->findChild<QScrollArea*>("PaymentScroll")->ensureWidgetVisible(field);
            QTRY_VERIFY(!field->visibleRegion().isEmpty());
            Till::clickThroughX(field, field->rect().center());
            QVERIFY(Till::keepsTheKeyboard(field));
            QProcess::execute("xdotool", {"type", "--delay", "80", text});
            QTRY_COMPARE(field->text(), text);
        }
        QCOMPARE(t.pos.discountFixed(), 40.0);
        QVERIFY(!t.pos.appliedPromoCode());
        t.shoot(QString("till-discount-and-code-typed-%1").arg(scale, 0, 'f', 1));
        QProcess::execute("xdotool", {"key", "F1"});
        QTRY_VERIFY(t.pos.cartItems().isEmpty());
        const auto sales = t.db.adapter().rawQuery("SELECT total_amount, discount_amount FROM sales ORDER BY id");
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().value("discount_amount").toDouble(), 40 + 121.0);  // 10 % of the 1 210 left
        QCOMPARE(sales.first().value("total_amount").toDouble(), 1250 - 161.0);
        QCOMPARE(panel->discountField()->text(), QString());
        QCOMPARE(panel->promoField()->text(), QString());
        QVERIFY(!panel->isPromoApplied());
        t.shoot(QString("till-after-sale-%1").arg(scale, 0, 'f', 1));
        QVERIFY(t.window.isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(t.screen));
        Till::scanThroughX("6111111111116");
        QTRY_COMPARE(t.pos.cartItems().size(), 1);
        QVERIFY(t.calm());
        QCOMPARE(panel->discountField()->text(), QString());
        QCOMPARE(panel->subtotalText(), formatters::formatCurrency(1250, "DA"));
        t.shoot(QString("till-next-sale-%1").arg(scale, 0, 'f', 1));
        QProcess::execute("xdotool", {"key", "F1"});
        QTRY_VERIFY(t.pos.cartItems().isEmpty());
        const auto next = t.db.adapter().rawQuery("SELECT total_amount, discount_amount FROM sales ORDER BY id DESC LIMIT 1");
        QCOMPARE(next.first().value("discount_amount").toDouble(), 0.0);
        QCOMPARE(next.first().value("total_amount").toDouble(), 1250.0);
    }

    // At the usual text and the largest, maximised with a full cart (long titles, prices over a
    // million, a customer, a held cart): the till lies whole on the screen.
    void aFullCartAtEveryTextScale_data() { test::addTextScaleRows(); }
    void aFullCartAtEveryTextScale() {
        QFETCH(double, scale);
        test::TextScale textScale(scale);
        Till t;
        Customer c;
        c.name = "Nadia Benali-Haddad";
        c.phone = "0555 12 34 56";
        c.loyaltyPoints = 1850;
        c.createdAt = c.updatedAt = nowIso();
        c.id = CustomerRepository().create(c);
        t.add("HELD", "Sucre en morceaux 1 kg", 180);
        for (int i = 0; i < 9; ++i)
            t.add(QString("BIG%1").arg(i), "Réfrigérateur combiné inox no frost 360 litres classe énergétique A++, garantie 5 ans",
                  1234567.5 + i * 98765);
        QVERIFY(t.ready());
        t.pos.addProductByBarcode("HELD");
        t.pos.holdCart();
        for (int i = 0; i < 9; ++i) t.pos.addProductByBarcode(QString("BIG%1").arg(i));
        t.pos.parseAndSetQuantity(0, "3");
        t.screen->cartPanel()->view()->setRebateOn(1, true);
        t.pos.setLineDiscountDa(1, 1500);
        t.pos.selectCustomer(c);
        t.pos.setCashGiven(50000000);
        QTRY_VERIFY(t.window.isActiveWindow());
        QVERIFY(t.calm());

        const QRect screen = t.window.screen()->availableGeometry();
        QVERIFY2(screen.contains(t.window.frameGeometry()),
                 qPrintable(QString("%1x%2").arg(t.window.frameGeometry().width()).arg(t.window.frameGeometry().height())));
        for (const char* name : {"backOfficeButton", "mode_check", "chipPercent", "heldChip", "promoField", "checkoutButton"}) {
            QWidget* w = t.screen->findChild<QWidget*>(name);
            QVERIFY2(w && w->isVisible(), name);
            // Across the screen; up and down, the payment panel may scroll.
            const int left = w->mapToGlobal(QPoint(0, 0)).x();
            QVERIFY2(left >= screen.left() && left + w->width() <= screen.right() + 1, name);
        }
        t.shoot(QString("till-full-cart-%1").arg(scale, 0, 'f', 1));

        // The last line's quantity opened by a click, whole, with the keyboard in it.
        CartView* view = t.screen->cartPanel()->view();
        const int last = view->rowCount() - 1;
        QVERIFY(view->viewport()->rect().contains(view->row(last).quantityFieldRect));
        Till::clickThroughX(view->viewport(), view->row(last).quantityFieldRect.center());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view->quantityEditor()));
        t.shoot(QString("till-quantity-open-%1").arg(scale, 0, 'f', 1));
        QTest::qWait(300);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view->quantityEditor()));
        // Then its rebate: the box, then the field, where each is drawn.
        Till::clickThroughX(view->viewport(), view->row(last).rebateBoxRect.center());
        QTRY_VERIFY(view->row(last).rebateOn);
        Till::clickThroughX(view->viewport(), view->row(last).rebateFieldRect.center());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view->rebateEditor()));
        QCOMPARE(view->rebateEditor()->geometry(), view->row(last).rebateFieldRect);
        Till::typeThroughX("2500");
        QTRY_COMPARE(t.pos.cartItems().last().lineDiscountDa, 2500.0);
        t.shoot(QString("till-rebate-typed-%1").arg(scale, 0, 'f', 1));
    }

    // Maximised on a 1366x768 screen, with a customer and twelve lines over 1 000 DA: the whole
    // till is on the screen, at least seven lines show whole, and every amount fits its room.
    void aFullCartAt1366x768() {
        Till t;
        const QStringList titles = {
            "Huile d'olive vierge extra, bouteille en verre de 75 cl",
            "Café moulu pur arabica torréfaction italienne 1 kg",
            "Lessive liquide concentrée 60 lavages",
            "Couscous moyen 5 kg",
            "Thé vert à la menthe, boîte de 100 sachets",
            "Lait entier UHT",
            "Dattes Deglet Nour branchées 1 kg",
            "Chocolat noir 70 % cacao tablette 200 g",
            "Fromage à pâte dure affiné 18 mois",
            "Miel de montagne toutes fleurs 500 g",
            "Semoule fine 25 kg",
            "Riz basmati long grain 5 kg",
        };
        for (int i = 0; i < titles.size(); ++i) {
            const bool pack = i % 4 == 1;
            t.add(QString("CODE%1").arg(i), titles[i], 1250 + i * 11237.5, [&](Product& p) {
                p.packEnabled = pack;
                p.packName = "Pack";
                p.packQuantity = 6;
                p.stockQty = i == 3 ? 2 : 500;
            });
        }
        Customer c;
        c.name = "Nadia Benali-Haddad";
        c.phone = "0555 12 34 56";
        c.loyaltyPoints = 1850;
        c.createdAt = c.updatedAt = nowIso();
        c.id = CustomerRepository().create(c);
        QVERIFY(t.ready());
        for (int i = 0; i < titles.size(); ++i) {
            const QString code = QString("CODE%1").arg(i);
            if (i % 4 == 1) {
                t.pos.addProductByBarcode(code);
                QTRY_VERIFY(t.openDialog<UnitChooserDialog>());
                UnitChooserDialog* chooser = t.openDialog<UnitChooserDialog>();
                // Answered as a cashier would, once it has the keyboard; the till has it back after.
                QTRY_VERIFY(chooser->isActiveWindow());
                QTest::mouseClick(chooser->tileButtons().at(1), Qt::LeftButton);
                QTRY_VERIFY(t.window.isActiveWindow());
            } else {
                t.pos.addProductByBarcode(code);
            }
            QApplication::processEvents();
        }
        t.pos.parseAndSetQuantity(0, "12");
        t.pos.parseAndSetQuantity(2, "3");
        t.screen->cartPanel()->view()->setRebateOn(4, true);
        t.pos.setLineDiscountDa(4, 1500);
        t.pos.selectCustomer(c);
        QTRY_VERIFY(t.window.isActiveWindow());
        QVERIFY(t.calm());

        const QRect screen = t.window.screen()->availableGeometry();
        QVERIFY(screen.contains(t.window.frameGeometry()));
        QWidget* held = t.screen->findChild<QWidget*>("heldOrdersBar");
        QVERIFY(held && held->isVisible());
        QVERIFY(screen.contains(QRect(held->mapToGlobal(QPoint(0, 0)), held->size())));
        t.shoot("till-12-lines-customer");
        CartPanel* panel = t.screen->cartPanel();
        QCOMPARE(panel->view()->rowCount(), 12);
        const int whole = wholeRowsInSight(panel);
        QVERIFY2(whole >= 7, qPrintable(QString("%1 lines in sight").arg(whole)));
        QLineEdit* rebate = panel->view()->editRebate(4);
        QVERIFY(rebate);
        const QMargins margins = rebate->textMargins();
        QVERIFY2(rebate->fontMetrics().horizontalAdvance(rebate->text()) + margins.left() + margins.right() + 8 <=
                     rebate->width(), qPrintable(rebate->text()));
        rebate->clearFocus();
        const QFontMetrics amount(CartView::amountFont());
        for (int i = 0; i < panel->view()->rowCount(); ++i) {
            const CartView::Row row = panel->view()->row(i);
            QVERIFY2(amount.horizontalAdvance(row.total) <= row.totalRect.width() - 4, qPrintable(row.total));
        }

        QTest::mouseClick(t.screen->findChild<QToolButton*>("browseButton"), Qt::LeftButton);
        QTRY_VERIFY(t.openDialog<ProductBrowserDialog>());
        ProductBrowserDialog* browser = t.openDialog<ProductBrowserDialog>();
        QTRY_VERIFY(browser->isActiveWindow());
        QTRY_COMPARE(browser->shownCount(), 12);
        QVERIFY(screen.contains(browser->frameGeometry()));
        QVERIFY(browser->closeButton()->isVisible());
        QVERIFY(QRect(QPoint(0, 0), browser->size()).contains(QRect(browser->closeButton()->mapTo(browser, QPoint(0, 0)), browser->closeButton()->size())));
        t.shoot("product-browser");
        QTest::mouseClick(browser->closeButton(), Qt::LeftButton);
    }
};

} // namespace kestrova

using kestrova::TillWindowTest;
KESTROVA_TEST(TillWindowTest)
#include "till_window_test.moc"
