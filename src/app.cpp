#include "app.h"

#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/services/auth_service.h"
#include "core/utils/errors.h"
#include "features/manager/manager_login_screen.h"
#include "features/pos/pos_provider.h"
#include "features/pos/pos_screen.h"
#include "shared/theme/theme.h"

#include <QDebug>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrova {

namespace {
// A screen whose content lands later: its title, so routing is real and visible.
QWidget* titledPage(const QString& title) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", "titleLarge");
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}
} // namespace

App::App(QWidget* parent)
    : QMainWindow(parent),
      fontSize_(std::make_unique<FontSizeProvider>()),
      appSettings_(std::make_unique<AppSettingsProvider>()),
      pos_(std::make_unique<PosProvider>()),
      stack_(new QStackedWidget(this)) {
    setWindowTitle(QStringLiteral("QOR - Kestrova"));
    setCentralWidget(stack_);
    try {
        appSettings_->load();
    } catch (const std::exception& e) {
        qInfo().noquote() << "[App] display name error: " + errorText(e);
    }
    theme::apply(fontSize_->scale());
    connect(fontSize_.get(), &FontSizeProvider::changed, this, [this] { theme::apply(fontSize_->scale()); });
    // The system back action (Alt+Left).
    auto* backShortcut = new QShortcut(QKeySequence::Back, this);
    connect(backShortcut, &QShortcut::activated, this, &App::back);
    resetTo(kTill);
}

App::~App() = default;

QWidget* App::makeScreen(const QString& route) {
    if (route == kTill) return new PosScreen(*pos_, [this](const QString& next) { go(next); });
    if (route == kManagerLogin)
        return new ManagerLoginScreen(
            AuthService::instance(), [this] { replace(kManagerDashboard); }, [this] { leaveBackOffice(); });
    if (route == kManagerDashboard) {
        QWidget* page = titledPage(QStringLiteral("Back-Office"));
        auto* logout = new QPushButton(QStringLiteral("Déconnexion"));
        page->layout()->addWidget(logout);
        connect(logout, &QPushButton::clicked, this, [this] {
            AuthService::instance().logout();
            leaveBackOffice();
        });
        return page;
    }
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
        old->deleteLater();
    }
    routes_.clear();
    routes_.push_back(route);
    stack_->addWidget(screen);
    stack_->setCurrentWidget(screen);
}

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
    resetTo(kTill);
    activateWindow();
}

void App::back() {
    const QString route = currentRoute();
    if (route == kManagerDashboard) AuthService::instance().logout();
    if (route == kManagerDashboard || route == kManagerLogin) {
        leaveBackOffice();
        return;
    }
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
