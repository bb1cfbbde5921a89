// The till as a cashier meets it: a maximised window on a 1366x768 screen under a real window
// manager, a scanner typing through the X server. Run by scripts/with-window-manager.sh; with
// KESTROVA_SCREENSHOTS naming a folder, the screens are also saved there as pictures.
#include "core/models/customer.h"
#include "core/models/product.h"
#include "core/repositories/customer_repository.h"
#include "core/utils/clock.h"
#include "features/pos/pos_provider.h"
#include "features/pos/pos_screen.h"
#include "features/pos/widgets/cart_panel.h"
#include "features/pos/widgets/cart_view.h"
#include "features/pos/widgets/product_browser_dialog.h"
#include "features/pos/widgets/unit_chooser_dialog.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "test_database.h"
#include "test_registry.h"

#include <QApplication>
#include <QLineEdit>
#include <QDir>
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
    bool ready() {
        if (!QTest::qWaitForWindowActive(&window)) return false;
        QTest::qWait(200);  // the window manager's own moves and the first frames
        return true;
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
    // A keyboard-wedge scanner: the keys go through the X server to whatever window has the
    // keyboard, 8 ms apart, Enter last.
    static void scanThroughX(const QString& code) {
        // `type` takes the words after it as text up to the one counted by --args.
        QProcess::execute("xdotool", {"type", "--delay", "8", "--args", "1", code, "key", "--delay", "8", "Return"});
    }
    void shoot(const QString& name) const {
        const QString folder = qEnvironmentVariable("KESTROVA_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QTest::qWait(300);
        window.screen()->grabWindow(0).save(QDir(folder).filePath(name + ".png"));
    }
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

        Till::scanThroughX("6111111111116");
        QTRY_COMPARE(t.pos.cartItems().size(), 1);
        QTRY_COMPARE(t.pos.cartItems().first().quantity, 2.0);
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
        QTest::qWait(CartView::kHighlightMs + 200);  // the green flashes are over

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
