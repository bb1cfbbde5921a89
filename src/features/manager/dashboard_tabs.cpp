#include "features/manager/dashboard_tabs.h"

#include "features/manager/tabs/products_tab.h"
#include "features/manager/tabs/settings_tab.h"
#include "features/manager/tabs/stock_tab.h"
#include "features/manager/tabs/unreferenced_products_tab.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace kestrova {

namespace {
// The place of a tab whose screen has not landed yet: its title, centred.
QWidget* titledTab(DashboardTab tab) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(dashboardTabLabel(tab));
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", "titleLarge");
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}
} // namespace

QString dashboardTabLabel(DashboardTab tab) {
    switch (tab) {
    case DashboardTab::Products: return QStringLiteral("Produits");
    case DashboardTab::Stock: return QStringLiteral("Stocks");
    case DashboardTab::Customers: return QStringLiteral("Clients");
    case DashboardTab::History: return QStringLiteral("Historique");
    case DashboardTab::Reports: return QStringLiteral("Rapports");
    case DashboardTab::PromoCodes: return QStringLiteral("Codes Promo");
    case DashboardTab::Accounting: return QStringLiteral("Comptabilité");
    case DashboardTab::Unreferenced: return QStringLiteral("Non référencés");
    case DashboardTab::Settings: return QStringLiteral("Paramètres");
    }
    return {};
}

back_office_icons::Icon dashboardTabIcon(DashboardTab tab) {
    using back_office_icons::Icon;
    switch (tab) {
    case DashboardTab::Products: return Icon::Inventory;
    case DashboardTab::Stock: return Icon::Warehouse;
    case DashboardTab::Customers: return Icon::People;
    case DashboardTab::History: return Icon::History;
    case DashboardTab::Reports: return Icon::BarChart;
    case DashboardTab::PromoCodes: return Icon::DiscountTag;
    case DashboardTab::Accounting: return Icon::Bank;
    case DashboardTab::Unreferenced: return Icon::HelpCircle;
    case DashboardTab::Settings: return Icon::Gear;
    }
    return Icon::Inventory;
}

QWidget* createDashboardTab(DashboardTab tab, const BackOfficeContext& context) {
    (void)context;
    // Each tab's screen is made here as it lands: return new ProductsTab(context.manager); ...
    switch (tab) {
    case DashboardTab::Products: return new ProductsTab(context.manager);
    case DashboardTab::Stock: return new StockTab(context.manager);
    case DashboardTab::Customers:
    case DashboardTab::History:
    case DashboardTab::Reports:
    case DashboardTab::PromoCodes:
    case DashboardTab::Accounting:
        return titledTab(tab);
    case DashboardTab::Unreferenced: return new UnreferencedProductsTab(context.manager);
    case DashboardTab::Settings:
        return new SettingsTab(context.appSettings, context.fontSize, context.resetTo);
    }
    return titledTab(tab);
}

} // namespace kestrova
