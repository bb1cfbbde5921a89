#pragma once
// The nine tabs of the back office, in their order, and the one place where each tab's screen is
// made.
#include "features/manager/widgets/back_office_icons.h"

#include <QString>
#include <array>
#include <functional>

class QWidget;

namespace kestrova {

class AppSettingsProvider;
class FontSizeProvider;
class ManagerProvider;

enum class DashboardTab { Products, Stock, Customers, History, Reports, PromoCodes, Accounting, Unreferenced, Settings };

inline constexpr std::array<DashboardTab, 9> kDashboardTabs{
    DashboardTab::Products,   DashboardTab::Stock,      DashboardTab::Customers,
    DashboardTab::History,    DashboardTab::Reports,    DashboardTab::PromoCodes,
    DashboardTab::Accounting, DashboardTab::Unreferenced, DashboardTab::Settings,
};

// What a tab's screen may use: the shared state holders and the way to reset the routes (the restore
// of a listed backup returns to the login alone).
struct BackOfficeContext {
    ManagerProvider& manager;
    AppSettingsProvider& appSettings;
    FontSizeProvider& fontSize;
    std::function<void(const QString& route)> resetTo;
};

QString dashboardTabLabel(DashboardTab tab);
back_office_icons::Icon dashboardTabIcon(DashboardTab tab);
// The tab's screen, owned by the caller.
QWidget* createDashboardTab(DashboardTab tab, const BackOfficeContext& context);

} // namespace kestrova
