// The Tab order of the back office's forms, read from their focus chains: every field, list and
// button is reached left to right, row by row, as the form draws it, and Shift+Tab runs the same
// way back. A product typed by the keyboard alone gets its purchase price in "Prix achat".
#include "features/manager/manager_login_screen.h"
#include "features/manager/tabs/customers_tab.h"
#include "features/manager/tabs/expenses_pane.h"
#include "features/manager/tabs/products_tab.h"
#include "features/manager/tabs/settings_tab.h"
#include "features/manager/tabs/stock_tab.h"
#include "features/manager/widgets/change_password_dialog.h"
#include "features/manager/widgets/customer_detail_dialog.h"
#include "features/manager/widgets/customer_form_dialog.h"
#include "features/manager/widgets/extra_barcode_dialog.h"
#include "features/manager/widgets/period_picker_dialog.h"
#include "features/manager/widgets/product_form_dialog.h"
#include "features/manager/widgets/promo_code_form_dialog.h"
#include "features/manager/widgets/stock_adjust_dialog.h"

#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/repositories/customer_repository.h"
#include "core/services/auth_service.h"
#include "features/manager/back_office_fixture.h"
#include "features/manager/manager_provider.h"

#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The widgets Tab reaches inside `form`, in the order it reaches them: the focus chain, less what
// Tab skips (hidden, disabled, no Tab focus, handing its focus to another).
QList<QWidget*> tabChain(QWidget* form) {
    QList<QWidget*> out;
    for (QWidget* w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
        if (!form->isAncestorOf(w) || !w->isVisible() || !w->isEnabled()) continue;
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
        if (out.contains(w)) break;
        out.append(w);
    }
    return out;
}

// Why `b` is not drawn after `a`, read left to right and row by row, or empty. The two are
// compared where their branches part, so a scrolled form compares its rows as laid out.
QString misorder(QWidget* a, QWidget* b) {
    if (a->isAncestorOf(b)) return {};  // a scrolling area, then what it holds
    const QString pair = nameOf(a) + QStringLiteral(" → ") + nameOf(b);
    if (b->isAncestorOf(a)) return pair + QStringLiteral(" (the whole after its part)");
    QWidget* common = a->parentWidget();
    while (common && !common->isAncestorOf(b)) common = common->parentWidget();
    auto branch = [common](QWidget* w) {
        while (w->parentWidget() != common) w = w->parentWidget();
        return w;
    };
    const QRect ra = branch(a)->geometry();
    const QRect rb = branch(b)->geometry();
    const bool sameRow = rb.top() < ra.bottom() - 1 && rb.bottom() > ra.top() + 1;
    if (sameRow ? rb.left() >= ra.right() - 1 : rb.top() >= ra.bottom() - 1) return {};
    return pair + QStringLiteral(" (%1 after %2)").arg(QDebug::toString(rb), QDebug::toString(ra));
}

void checkReadingOrder(QWidget* form, int atLeast) {
    const QList<QWidget*> chain = tabChain(form);
    QStringList names;
    for (QWidget* w : chain) names << nameOf(w);
    QVERIFY2(chain.size() >= atLeast, qPrintable(names.join(", ")));
    for (qsizetype i = 1; i < chain.size(); ++i) {
        const QString wrong = misorder(chain[i - 1], chain[i]);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong + QStringLiteral("\n  chain: ") + names.join(", ")));
    }
}

} // namespace

class TabOrderTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<ManagerProvider> manager_;
    AppSettingsProvider appSettings_;
    FontSizeProvider fontSize_;

    // Shows `form` (a dialog over the host, or a pane in it) and waits until it is laid out.
    void show(QWidget* form) {
        if (!form->isWindow()) {
            form->setParent(host_.get());
            form->resize(host_->size());
        }
        form->show();
        form->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(form->window()));
    }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        manager_ = std::make_unique<ManagerProvider>();
        host_ = std::make_unique<QWidget>();
        host_->resize(1366, 768);
        host_->show();
    }
    void cleanup() {
        host_.reset();
        manager_.reset();
        db_.reset();
    }

    void everyFormReadsLeftToRightRowByRow_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<double>("scale");
        for (const char* form : {"product", "product with pack and carton", "extra code", "business customer",
                                 "individual customer", "customer card", "stock count", "password change", "period",
                                 "expenses", "login", "products tab", "customers tab", "stock tab", "settings",
                                 "promo code"})
            for (double scale : {1.0, 1.6}) QTest::addRow("%s, %.1f", form, scale) << form << scale;
    }
    void everyFormReadsLeftToRightRowByRow() {
        QFETCH(QString, form);
        QFETCH(double, scale);
        const TextScale textScale(scale);
        QPointer<QWidget> shown;
        int atLeast = 3;
        if (form.startsWith("product ") || form == "product") {
            auto* d = ProductFormDialog::openOver(host_.get(), std::nullopt, {});
            if (form != "product")
                for (QCheckBox* box : d->findChildren<QCheckBox*>()) box->setChecked(true);
            shown = d;
            atLeast = form == "product" ? 14 : 20;
        } else if (form == "extra code") {
            shown = ExtraBarcodeDialog::openOver(host_.get(), std::nullopt, 70.12, [](const ExtraBarcodeDialog::Entry&) {
                return std::optional<QString>();
            }, {});
        } else if (form.endsWith("customer")) {
            shown = CustomerFormDialog::openOver(host_.get(), form.startsWith("business") ? ClientType::business
                                                                                         : ClientType::individual,
                                                 std::nullopt, {});
            atLeast = 5;
        } else if (form == "customer card") {
            const qint64 id = addCustomer(QStringLiteral("Nadia Benali"), 120, QStringLiteral("0550123456"));
            shown = CustomerDetailDialog::openOver(host_.get(), *manager_, *CustomerRepository().findById(id));
            atLeast = 6;
        } else if (form == "stock count") {
            shown = StockAdjustDialog::openOver(host_.get(), 12, {});
        } else if (form == "password change") {
            auto* d = new ChangePasswordDialog(host_.get());
            d->setAttribute(Qt::WA_DeleteOnClose);
            d->open();
            shown = d;
            atLeast = 5;
        } else if (form == "period") {
            shown = PeriodPickerDialog::pickRange(host_.get(), QDate(2026, 3, 1), QDate(2026, 3, 14), {});
        } else if (form == "expenses") {
            shown = new ExpensesPane(*manager_);
            atLeast = 8;
        } else if (form == "login") {
            shown = new ManagerLoginScreen(AuthService::instance(), {}, {});
            atLeast = 2;  // the login button waits for a password
        } else if (form == "products tab") {
            addCatalogueProduct(QStringLiteral("6130000000001"), QStringLiteral("Eau minérale 1.5L"));
            shown = new ProductsTab(*manager_);
        } else if (form == "customers tab") {
            addCustomer(QStringLiteral("Nadia Benali"));
            shown = new CustomersTab(*manager_);
        } else if (form == "stock tab") {
            addCatalogueProduct(QStringLiteral("6130000000001"), QStringLiteral("Eau minérale 1.5L"));
            shown = new StockTab(*manager_);
        } else if (form == "promo code") {
            shown = PromoCodeFormDialog::openOver(host_.get(), std::nullopt, {});
            atLeast = 8;
        } else if (form == "settings") {
            auto* tab = new SettingsTab(appSettings_, fontSize_);
            shown = tab;
            atLeast = 20;
            show(tab);
            QTRY_VERIFY(!tab->isLoading());
        }
        QVERIFY(shown);
        show(shown);
        QTest::qWait(0);  // loads started after the first frame
        checkReadingOrder(shown, atLeast);
        if (shown->isWindow()) shown->close();
        delete shown.data();
    }

    // The keyboard alone: the name, Tab, 35, Tab, 50 stores a purchase price of 35 and a retail
    // price of 50; Shift+Tab walks back through the prices to the name.
    void aProductTypedByTheKeyboardAlone() {
        std::optional<ProductFormResult> stored;
        bool done = false;
        auto* d = ProductFormDialog::openOver(host_.get(), std::nullopt, [&](std::optional<ProductFormResult> r) {
            stored = r;
            done = true;
        });
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        auto* code = d->findChild<QLineEdit*>("barcodeField");
        auto* title = d->findChild<QLineEdit*>("titleField");
        auto* purchase = d->findChild<QLineEdit*>("purchasePriceField");
        auto* retail = d->findChild<QLineEdit*>("retailPriceField");
        code->setText(QStringLiteral("6130000000008"));
        title->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(title));
        // Typed at a person's pace: keys typed all at once would read as a scanner's burst.
        StampedKeys keys;
        keys.type(QStringLiteral("Eau minérale 1.5L"), 150);
        keys.key(Qt::Key_Tab, QStringLiteral("\t"), 150);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(purchase));
        keys.type(QStringLiteral("35"), 150);
        keys.key(Qt::Key_Tab, QStringLiteral("\t"), 150);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(retail));
        keys.type(QStringLiteral("50"), 150);
        keys.key(Qt::Key_Backtab, QString(), 150, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(purchase));
        keys.key(Qt::Key_Backtab, QString(), 150, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(title));
        keys.enter(400);
        QTRY_VERIFY(done);
        QVERIFY(stored);
        QCOMPARE(stored->product.purchasePrice, 35.0);
        QCOMPARE(stored->product.retailPrice, 50.0);
    }
};

KESTROVA_TEST(TabOrderTest)
#include "tab_order_test.moc"
