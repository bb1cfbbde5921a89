// The screens a manager sets the shop up with, at the usual and the largest text scale on a
// 1366x768 screen under a real window manager: Paramètres with every card, the code dialog, the
// promo code form and the extra code dialog show every text whole, stay on the screen and never
// scroll sideways, and the dashboard's badges stand beside their icons. With KESTROVA_SCREENSHOTS
// naming a folder, the screens are also saved there as pictures.
#include "core/labels/barcode_generator_type.h"
#include "core/models/customer.h"
#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/unknown_product_repository.h"
#include "core/utils/clock.h"
#include "features/manager/back_office_fixture.h"
#include "features/manager/manager_dashboard_screen.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/barcode_generator_panel.h"
#include "features/manager/tabs/settings_tab.h"
#include "features/manager/widgets/extra_barcode_dialog.h"
#include "features/manager/widgets/metric_card.h"
#include "features/manager/widgets/print_section.h"
#include "features/manager/widgets/store_info_form.h"
#include "features/manager/widgets/promo_code_form_dialog.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"
#include "window_manager_shots.h"

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Whole, on the screen and without a sideways bar: what a dialog must be at every text scale,
// once the window manager has placed it and its layout has settled (each awaited, not timed).
void checkDialog(QWidget* dialog) {
    QTRY_VERIFY2(offScreen(dialog).isEmpty(), qPrintable(offScreen(dialog)));
    QTRY_VERIFY2(sidewaysScrollBars(dialog).isEmpty(), qPrintable(sidewaysScrollBars(dialog).join('\n')));
    QTRY_VERIFY2(cutTexts(dialog).isEmpty(), qPrintable(cutTexts(dialog).join('\n')));
}

// The dialog checked, and saved as `shot` on request.
void checkSettledDialog(QWidget* window, QWidget* dialog, const QString& shot) {
    checkDialog(dialog);
    shoot(window, shot);
}

// The dialog shown over the window, if any.
QDialog* shownDialog() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QDialog* d : top->findChildren<QDialog*>())
            if (d->isVisible()) return d;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) return d;
    return nullptr;
}

Product bigProduct() {
    Product p;
    p.barcode = QStringLiteral("6130000000015");
    p.title = QStringLiteral("Huile de tournesol Elio bouteille familiale 5 L");
    p.retailPrice = 1245000.5;
    return p;
}

// Paramètres alone in the window, over providers of its own.
struct SettingsPage {
    explicit SettingsPage(QWidget* window) : tab(new SettingsTab(app, font, {})) { window->layout()->addWidget(tab); }
    AppSettingsProvider app;
    FontSizeProvider font;
    SettingsTab* tab;
};

} // namespace

class SettingsScreensScaleTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<QWidget> window_;

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle("Kestrova");
        window_->resize(1366, 768);
        new QVBoxLayout(window_.get());
        window_->layout()->setContentsMargins(0, 0, 0, 0);
    }
    void cleanup() {
        window_.reset();
        Clock::reset();
        db_.reset();
    }

    // Paramètres card by card, the labels' card with its sliders at the defaults (35 × 45 mm, bars
    // of 20 mm, 1.5 px): every name and value whole, the page never wider than the window.
    void theSettingsCardsShowWhole_data() { addTextScaleRows(); }
    void theSettingsCardsShowWhole() {
        QFETCH(double, scale);
        const TextScale textScale(scale);
        SettingsPage page(window_.get());
        SettingsTab* tab = page.tab;
        QVERIFY(shownMaximized(window_.get()));
        QTRY_VERIFY(!tab->isLoading());
        auto* area = tab->findChild<QScrollArea*>();
        QVERIFY(area);
        // The page seen screen by screen, the labels' card first.
        auto* print = tab->findChild<PrintSection*>();
        area->ensureWidgetVisible(print->sliderRow(PrintSection::Width), 0, 200);
        shoot(window_.get(), QStringLiteral("settings-labels-%1").arg(scale));
        int shot = 0;
        for (int at = 0; at <= area->verticalScrollBar()->maximum(); at += area->viewport()->height() - 40) {
            area->verticalScrollBar()->setValue(at);
            shoot(window_.get(), QStringLiteral("settings-%1-%2").arg(scale).arg(shot++, 2, 10, QChar('0')));
        }
        const QStringList cut = cutTexts(tab);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
        const QStringList sideways = sidewaysScrollBars(tab);
        QVERIFY2(sideways.isEmpty(), qPrintable(sideways.join('\n')));
    }

    // The dialogs the page opens: the password change and the receipt's preview.
    void theSettingsDialogsShowWhole_data() { addTextScaleRows("dialog", {"password", "receipt preview"}); }
    void theSettingsDialogsShowWhole() {
        QFETCH(double, scale);
        QFETCH(QString, dialog);
        const TextScale textScale(scale);
        SettingsPage page(window_.get());
        SettingsTab* tab = page.tab;
        QVERIFY(shownMaximized(window_.get()));
        QTRY_VERIFY(!tab->isLoading());
        if (dialog == "password") tab->openPasswordChange();
        else tab->findChild<StoreInfoForm*>()->previewButton()->click();
        QPointer<QDialog> shown;
        QTRY_VERIFY((shown = shownDialog()) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        checkSettledDialog(window_.get(), shown, QStringLiteral("settings-%1-%2").arg(QString(dialog).replace(' ', '-')).arg(scale));
        shown->reject();
    }

    // The code dialog of the print settings' test label (no product: the empty preview), of a
    // product with a long name and a big price, and of a label turned a quarter.
    void theCodeDialogShowsWhole_data() { addTextScaleRows("shown", {"test label", "product", "turned EAN-13"}); }
    void theCodeDialogShowsWhole() {
        QFETCH(double, scale);
        QFETCH(QString, shown);
        const TextScale textScale(scale);
        if (shown == "turned EAN-13") {
            ConfigRepository config;
            config.setLabelRotation(90);
            config.setLabelHeight(100);
        }
        window_->layout()->addWidget(new QWidget);
        QVERIFY(shownMaximized(window_.get()));
        std::optional<Product> product;
        if (shown != "test label") product = bigProduct();
        const BarcodeGeneratorType type = shown == "turned EAN-13" ? BarcodeGeneratorType::ean13 : BarcodeGeneratorType::qrCode;
        QPointer<QDialog> dialog = BarcodeGeneratorPanel::showInDialog(window_.get(), product, type);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        checkSettledDialog(window_.get(), dialog, QStringLiteral("code-dialog-%1-%2").arg(shown.replace(' ', '-')).arg(scale));
        // The longest caption, the EAN-13's, and a refusal under the field.
        auto* panel = dialog->findChild<BarcodeGeneratorPanel*>();
        panel->setType(BarcodeGeneratorType::ean13);
        panel->findChild<QLineEdit*>("dataField")->setText(QStringLiteral("61300000000"));
        checkSettledDialog(window_.get(), dialog, QStringLiteral("code-dialog-%1-refused-%2").arg(shown).arg(scale));
        dialog->reject();
    }

    // The promo code form with a business of a long name, and the extra code dialog of a product.
    void theFormsShowWhole_data() { addTextScaleRows("form", {"promo code", "extra code"}); }
    void theFormsShowWhole() {
        QFETCH(double, scale);
        QFETCH(QString, form);
        const TextScale textScale(scale);
        Customer business;
        business.clientType = ClientType::business;
        business.name = QStringLiteral("Karim Benali");
        business.companyName = QStringLiteral("Société de distribution alimentaire du Sahel");
        CustomerRepository().create(business);
        window_->layout()->addWidget(new QWidget);
        QVERIFY(shownMaximized(window_.get()));
        QPointer<QDialog> dialog;
        if (form == "promo code") {
            auto* promo = PromoCodeFormDialog::openOver(window_.get(), std::nullopt, {});
            promo->setEndDate(QDate(2026, 12, 31));
            dialog = promo;
        } else {
            dialog = ExtraBarcodeDialog::openOver(window_.get(), std::nullopt, 1245000.5,
                                                  [](const ExtraBarcodeDialog::Entry&) { return std::optional<QString>(); }, {});
        }
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        checkSettledDialog(window_.get(), dialog, QStringLiteral("%1-%2").arg(QString(form).replace(' ', '-')).arg(scale));
        if (form == "promo code") {
            // The window manager gives the keyboard to the form, and the form to its code.
            QTRY_VERIFY(dialog->isActiveWindow());
            QTRY_COMPARE(QApplication::focusWidget(), dialog->findChild<QWidget*>("codeField"));
            // Its end: the two dates, the start one holding the keyboard.
            QWidget* start = dialog->findChild<QWidget*>("startDateField");
            dialog->findChild<QScrollArea*>()->ensureWidgetVisible(dialog->findChild<QWidget*>("activeSwitch"));
            start->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(start->hasFocus());
            shoot(window_.get(), QStringLiteral("promo-code-dates-%1").arg(scale));
            checkDialog(dialog);
            QWidget* cross = dialog->findChild<QWidget*>("endDateField")->findChild<QWidget*>("clearDate");
            cross->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(cross->hasFocus());
            shoot(window_.get(), QStringLiteral("promo-code-cross-%1").arg(scale));
        }
        dialog->reject();
    }

    // The back office with three low stocks, a customer who may redeem and two unreferenced codes:
    // each badge beside its icon, the nine tabs whole.
    void theDashboardBadgesShowBesideTheirIcons_data() { addTextScaleRows(); }
    void theDashboardBadgesShowBesideTheirIcons() {
        QFETCH(double, scale);
        const TextScale textScale(scale);
        for (int i = 0; i < 3; ++i)
            addCatalogueProduct(QStringLiteral("L%1").arg(i), QStringLiteral("Eau minérale Ifri 1,5 L pack %1").arg(i), i, 5);
        for (int i = 0; i < 4; ++i)
            addCatalogueProduct(QStringLiteral("613000000%1").arg(1000 + i),
                                QStringLiteral("Réfrigérateur combiné Condor 450 L inox classe A++ n°%1").arg(i), 950, 2,
                                QStringLiteral("pcs"), 1245000.5);
        UnknownProductRepository().insertPending("Divers", "X-1", 1, 300);
        UnknownProductRepository().insertPending("Divers", "X-2", 1, 1250);
        addCustomer(QStringLiteral("Amina Haddad"), 500);
        ManagerProvider manager;
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* dashboard = new ManagerDashboardScreen(BackOfficeContext{manager, app, font, {}}, [] {}, [] { return false; });
        window_->layout()->addWidget(dashboard);
        QVERIFY(shownMaximized(window_.get()));
        QTRY_VERIFY(dashboard->entryLoadDone());
        QTRY_COMPARE(dashboard->badgeText(DashboardTab::Stock), QString("3"));
        QTabBar* bar = dashboard->tabs()->tabBar();
        for (int i = 0; i < bar->count(); ++i)
            QTRY_VERIFY2(bar->rect().contains(bar->tabRect(i)), qPrintable(bar->tabText(i)));
        shoot(window_.get(), QStringLiteral("dashboard-%1").arg(scale));
        // The figures of the catalogue and of the stock, in the thousands of millions, whole.
        dashboard->tabs()->setCurrentIndex(1);
        for (auto tab : {DashboardTab::Products, DashboardTab::Stock})
            for (MetricCard* card : dashboard->tabPage(tab)->findChildren<MetricCard*>())
                QTRY_VERIFY2(card->shownValue() == card->value(), qPrintable(card->shownValue() + " for " + card->value()));
        shoot(window_.get(), QStringLiteral("dashboard-stock-%1").arg(scale));
    }
};

KESTROVA_TEST(SettingsScreensScaleTest)
#include "settings_screens_scale_test.moc"
