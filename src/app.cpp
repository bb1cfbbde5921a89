/*
 * Runs the main window as a stack of screens, with a list of route names kept in step with it, one
 * name for each screen from bottom to top. Moving to a route builds its screen first and only then
 * changes the stack and the list, so an unknown route throws with both untouched. The till
 * normally stays at the bottom while the login and then the dashboard lie above it, and leaving
 * the back office uncovers it again. The screens refer to state holders owned by the window, which
 * must therefore outlive them.
 */
#include "app.h"

#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/services/auth_service.h"
#include "core/utils/errors.h"
#include "features/manager/back_office_dialogs_impl.h"
#include "features/manager/manager_dashboard_screen.h"
#include "features/manager/manager_login_screen.h"
#include "features/manager/manager_provider.h"
#include "features/pos/pos_provider.h"
#include "features/pos/pos_screen.h"
#include "shared/theme/theme.h"

#include <QDebug>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>

namespace kestrova {

App::App(QWidget* parent)
    : QMainWindow(parent),
      fontSize_(std::make_unique<FontSizeProvider>()),
      appSettings_(std::make_unique<AppSettingsProvider>()),
      pos_(std::make_unique<PosProvider>()),
      manager_(std::make_unique<ManagerProvider>()),
      stack_(new QStackedWidget(this)) {
    setWindowTitle(QStringLiteral("QOR - Kestrova"));
    setCentralWidget(stack_);
    // A failed load is only logged: the window still opens, with whatever settings the provider
    // then holds.
    try {
        appSettings_->load();
    } catch (const std::exception& e) {
        qInfo().noquote() << "[App] display name error: " + errorText(e);
    }
    // Applied before the first screen is built at the end of this constructor, and again at each
    // change of the font size.
    theme::apply(fontSize_->scale());
    installBackOfficeDialogs();
    connect(fontSize_.get(), &FontSizeProvider::changed, this, [this] { theme::apply(fontSize_->scale()); });
    // The system back action (Alt+Left).
    auto* backShortcut = new QShortcut(QKeySequence::Back, this);
    connect(backShortcut, &QShortcut::activated, this, &App::back);
    resetTo(kTill);
}

App::~App() {
    // Screens and the dialogs above them hold references to the state holders, and a focused field
    // still hands its value over as it goes: they are destroyed while the holders live.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow()) delete child;
    // Left to the base class, the stack would go only after the members, holders included. Screens
    // removed earlier but still waiting for deleteLater remain its children and go with it.
    delete stack_;
}

// The screen is returned without a parent; the caller's addWidget gives it to the stack.
QWidget* App::makeScreen(const QString& route) {
    if (route == kTill) return new PosScreen(*pos_, [this](const QString& next) { go(next); });
    if (route == kManagerLogin)
        return new ManagerLoginScreen(
            AuthService::instance(), [this] { replace(kManagerDashboard); }, [this] { leaveBackOffice(); });
    if (route == kManagerDashboard)
        return new ManagerDashboardScreen(
            BackOfficeContext{*manager_, *appSettings_, *fontSize_, [this](const QString& next) { resetTo(next); }},
            [this] { leaveBackOffice(); });
    throw RuleViolation(QStringLiteral("Écran inconnu : %1").arg(route));
}

void App::go(const QString& route) {
    QWidget* screen = makeScreen(route);
    routes_.push_back(route);
    stack_->addWidget(screen);
    stack_->setCurrentWidget(screen);
}

void App::resetTo(const QString& route) {
    QWidget* screen = makeScreen(route);
    while (stack_->count() > 0) {
        QWidget* old = stack_->widget(0);
        stack_->removeWidget(old);
        // Deleted later, not at once: the call may come from a callback of this very screen, whose
        // code is still running.
        old->deleteLater();
    }
    routes_.clear();
    routes_.push_back(route);
    stack_->addWidget(screen);
    stack_->setCurrentWidget(screen);
}

// Swaps the top screen only: till and login become till and dashboard, so the till keeps its state
// and the login is no longer underneath.
void App::replace(const QString& route) {
    QWidget* screen = makeScreen(route);
    if (stack_->count() > 0) {
        QWidget* top = stack_->widget(stack_->count() - 1);
        stack_->removeWidget(top);
        top->deleteLater();
        routes_.pop_back();
    }
    routes_.push_back(route);
    stack_->addWidget(screen);
    stack_->setCurrentWidget(screen);
}

void App::leaveBackOffice() {
    // The settings may have changed the maximum discount, the shop's name or its currency symbol.
    pos_->loadMaxDiscount();
    // The till stayed underneath with its cart, payment mode and cash given: it is shown again as
    // it was, or drawn anew from the same state when its name or currency symbol changed.
    auto* keptTill = stack_->count() > 0 ? qobject_cast<PosScreen*>(stack_->widget(0)) : nullptr;
    // The kept till is reused only if it is the bottom screen in both lists and still shows the
    // stored settings; otherwise a new one is built.
    if (!routes_.empty() && routes_.front() == kTill && keptTill && keptTill->showsStoredSettings()) {
        while (stack_->count() > 1) {
            QWidget* top = stack_->widget(stack_->count() - 1);
            stack_->removeWidget(top);
            top->deleteLater();
        }
        // Only the till's name stays, matching the single screen left.
        routes_.resize(1);
        stack_->setCurrentIndex(0);
    } else {
        resetTo(kTill);
    }
    activateWindow();
}

// The dashboard is left through its own logout and the login through leaveBackOffice, so that the
// till picks up changed settings; other screens are simply taken off.
void App::back() {
    if (auto* dashboard = qobject_cast<ManagerDashboardScreen*>(stack_->currentWidget())) {
        dashboard->logout();
        return;
    }
    if (currentRoute() == kManagerLogin) {
        leaveBackOffice();
        return;
    }
    // The last screen is never removed, so back does nothing on the till alone.
    if (stack_->count() <= 1) return;
    QWidget* top = stack_->widget(stack_->count() - 1);
    stack_->removeWidget(top);
    top->deleteLater();
    routes_.pop_back();
    stack_->setCurrentIndex(stack_->count() - 1);
}

QString App::currentRoute() const { return routes_.empty() ? QString() : routes_.back(); }
int App::depth() const { return int(routes_.size()); }

} // namespace kestrova
