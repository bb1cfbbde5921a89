/*
 * Turns a DashboardTab value into what the back office shows for it: a French label, an icon and a
 * page widget. The label and icon lookups keep no state, so the dashboard can call them again
 * whenever it redraws a badge or tooltip. Pages go through one factory that picks the class and
 * hands it the shared state holders from the context, then a common step applies to whichever page
 * came out. Each call builds a new page, so the caller has to keep the one it got.
 */
#include "features/manager/dashboard_tabs.h"

#include "features/manager/manager_provider.h"

#include "features/manager/tabs/accounting_tab.h"
#include "features/manager/tabs/customers_tab.h"
#include "features/manager/tabs/products_tab.h"
#include "features/manager/tabs/promo_codes_tab_scaffold.h"
#include "features/manager/tabs/reports_tab.h"
#include "features/manager/tabs/sales_history_tab.h"
#include "features/manager/tabs/settings_tab.h"
#include "features/manager/tabs/stock_tab.h"
#include "features/manager/tabs/unreferenced_products_tab.h"
#include "shared/widgets/wheel_guard.h"

#include <QWidget>

namespace kestrova {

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
    // No default case, so a compiler that checks enum switches can point out a tab added without
    // an icon.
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

namespace {

// Pages are made without a parent: until the caller puts one in a layout or deletes it, nothing
// owns it.
QWidget* createTabPage(DashboardTab tab, const BackOfficeContext& context) {
    switch (tab) {
    case DashboardTab::Products: return new ProductsTab(context.manager);
    case DashboardTab::Stock: return new StockTab(context.manager);
    case DashboardTab::Customers: return new CustomersTab(context.manager);
    case DashboardTab::History: return new SalesHistoryTab(context.manager);
    case DashboardTab::Reports: return new ReportsTab(context.manager);
    case DashboardTab::PromoCodes: return new PromoCodesTabScaffold;
    case DashboardTab::Accounting: return new AccountingTab(context.manager);
    case DashboardTab::Unreferenced: return new UnreferencedProductsTab(context.manager);
    case DashboardTab::Settings: {
        auto* settings = new SettingsTab(context.appSettings, context.fontSize, context.resetTo);
        // The customers' badge counts who may redeem, which a new minimum changes.
        ManagerProvider& manager = context.manager;
        // The lambda captures the provider itself, not the context parameter, so it stays valid
        // after this function returns as long as the provider outlives the page. With settings as
        // the receiver, the connection ends when the page is destroyed.
        QObject::connect(settings, &SettingsTab::loyaltySaved, settings, [&manager] { manager.loadCustomers(); });
        return settings;
    }
    }
    // Reached only by a value outside the enum; createDashboardTab then passes the null on.
    return nullptr;
}

} // namespace

QWidget* createDashboardTab(DashboardTab tab, const BackOfficeContext& context) {
    QWidget* page = createTabPage(tab, context);
    // The wheel over a list box or a number box of any tab changes nothing until it is clicked into.
    if (page) WheelGuard::guardChildren(page);
    return page;
}

} // namespace kestrova
