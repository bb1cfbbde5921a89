#include "features/manager/manager_dashboard_screen.h"

#include "core/database/database_service.h"
#include "core/providers/app_settings_provider.h"
#include "core/repositories/config_repository.h"
#include "core/services/auth_service.h"
#include "core/services/cashier_close_service.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/back_office_icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrova {

namespace bo = back_office_icons;

namespace {
constexpr int kTabIconSize = 22;
const QColor kIconColour{0x42, 0x42, 0x42};

// A tab's icon with its badge, cut at the right of what is drawn: every tab icon shares one canvas
// wide enough for a four-digit badge, and drawn at that width each icon stood far from its label.
QPixmap drawnPart(const QIcon& icon, const QSize& canvas) {
    const qreal dpr = 2.0;
    const QPixmap full = icon.pixmap(canvas, dpr);
    const QImage image = full.toImage().convertToFormat(QImage::Format_ARGB32);
    int right = 0;
    for (int x = image.width() - 1; x >= 0 && right == 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 0) {
                right = x + 1;
                break;
            }
    QPixmap out = full.copy(0, 0, std::max(right, 1), full.height());
    out.setDevicePixelRatio(full.devicePixelRatio());
    return out;
}
} // namespace

ManagerDashboardScreen::ManagerDashboardScreen(BackOfficeContext context, std::function<void()> leave,
                                               ClosedTodayCheck closedToday, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), leave_(std::move(leave)),
      closedTodayCheck_(closedToday ? std::move(closedToday) : ClosedTodayCheck([] { return CashierCloseService::instance().isClosedToday(); })) {
    setObjectName("managerDashboard");
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#managerDashboard { background: #FAFAFA; }"
                                 "#dashboardAppBar { background: white; border-bottom: 1px solid #E0E0E0; }"
                                 "#dashboardTabs::pane { border: none; background: #FAFAFA; }"
                                 "#dashboardTabs QTabBar { background: white; }"
                                 "#dashboardTabs QTabBar::tab { background: white; padding: 8px 14px; border: none;"
                                 " border-bottom: 3px solid transparent; color: rgba(0, 0, 0, 0.6); }"
                                 "#dashboardTabs QTabBar::tab:selected { border-bottom: 3px solid %1; color: %1; }"
                                 "#dashboardTabs QTabBar::tab:focus { background: rgba(33, 150, 243, 0.08); }")
                      .arg(palette::blue.name()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget;
    bar->setObjectName("dashboardAppBar");
    bar->setAttribute(Qt::WA_StyledBackground, true);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 8, 8, 8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    title_ = new QLabel;
    title_->setObjectName("dashboardTitle");
    title_->setTextFormat(Qt::PlainText);
    subtitleLabel_ = new QLabel;
    subtitleLabel_->setObjectName("dashboardSubtitle");
    subtitleLabel_->setTextFormat(Qt::PlainText);
    subtitleLabel_->setStyleSheet(QStringLiteral("color: #757575;"));
    titles->addWidget(title_);
    titles->addWidget(subtitleLabel_);
    barLayout->addLayout(titles, 1);
    logout_ = new QToolButton;
    logout_->setObjectName("logoutButton");
    logout_->setToolTip(QStringLiteral("Déconnexion"));
    logout_->setIcon(bo::make(bo::Icon::Logout, kIconColour, 24));
    logout_->setIconSize(QSize(24, 24));
    logout_->setAutoRaise(true);
    connect(logout_, &QToolButton::clicked, this, &ManagerDashboardScreen::logout);
    barLayout->addWidget(logout_);
    layout->addWidget(bar);

    tabs_ = new QTabWidget;
    tabs_->setObjectName("dashboardTabs");
    tabs_->setDocumentMode(true);
    tabs_->setUsesScrollButtons(true);
    tabs_->setElideMode(Qt::ElideNone);
    tabs_->tabBar()->setExpanding(false);
    for (DashboardTab tab : kDashboardTabs) {
        // Each tab's screen is built the first time it is shown (see ensureTabBuilt): building the
        // nine at once held the entry for a quarter of a second.
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("tabHolder"));
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        tabs_->addTab(holder, dashboardTabLabel(tab));
        pages_.append(nullptr);
        // The icon is a button of the tab rather than its icon, so each tab is as wide as its own
        // icon and badge need, and the nine fit across the screen.
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("tabIcon"));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        tabIcons_.append(icon);
    }
    tabs_->setCurrentIndex(0);
    ensureTabBuilt(0);
    connect(tabs_, &QTabWidget::currentChanged, this, &ManagerDashboardScreen::ensureTabBuilt);
    layout->addWidget(tabs_, 1);

    // Drawn again at every notice of the back office (the closing badge follows the clock); only a
    // badge that changed draws its icon again.
    ManagerProvider& m = context_.manager;
    connect(&m.catalogueState(), &CatalogueState::changed, this, &ManagerDashboardScreen::refresh);
    connect(&m.customerState(), &CustomerState::changed, this, &ManagerDashboardScreen::refresh);
    connect(&m.historyState(), &SalesHistoryState::changed, this, &ManagerDashboardScreen::refresh);
    connect(&m.reportState(), &ReportState::changed, this, &ManagerDashboardScreen::refresh);
    connect(&context_.appSettings, &AppSettingsProvider::changed, this, &ManagerDashboardScreen::refresh);
    refresh();
    loadConfig();
}

ManagerDashboardScreen::~ManagerDashboardScreen() = default;

void ManagerDashboardScreen::ensureTabBuilt(int index) {
    if (index < 0 || index >= pages_.size() || pages_[index]) return;
    QWidget* holder = tabs_->widget(index);
    QWidget* page = createDashboardTab(kDashboardTabs[size_t(index)], context_);
    holder->layout()->addWidget(page);
    // Shown with its holder now rather than on the layout's next turn, so it draws in this frame.
    page->show();
    pages_[index] = page;
}

QWidget* ManagerDashboardScreen::tabPage(DashboardTab tab) const {
    for (int i = 0; i < int(kDashboardTabs.size()); ++i)
        if (kDashboardTabs[size_t(i)] == tab) return pages_.value(i);
    return nullptr;
}

void ManagerDashboardScreen::loadConfig() {
    try {
        subtitle_ = ConfigRepository().getStoreName();
    } catch (const std::exception& e) {
        qInfo().noquote() << "[ManagerDashboard] getStoreName error: " + errorText(e);
    }
    refresh();
}

void ManagerDashboardScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (entryLoadStarted_) return;
    entryLoadStarted_ = true;
    // After the first frame, so the back office shows at once and fills in.
    QPointer<ManagerDashboardScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->initData();
    });
}

void ManagerDashboardScreen::initData() {
    ManagerProvider& m = context_.manager;
    const QDateTime now = Clock::now();
    // The catalogue's first page with the low stock and the stock cards, and the month's figures,
    // are read on workers: the window draws while they read, and each fills in as it answers.
    catalogueLoading_ = true;
    QPointer<ManagerDashboardScreen> self(this);
    m.catalogueState().loadEntryInBackground([self] {
        if (!self) return;
        self->catalogueLoading_ = false;
        self->askClosedTodayOnceLoaded();
    });
    m.loadStatsInBackground(QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0)), now);
    m.loadCustomers();
    m.loadUnknownProductsSummary();
    // Today's closing is asked once every load has answered (or failed, or a newer load of the
    // statistics has), never while one of them still runs.
    statsWait_ = connect(&m.reportState(), &ReportState::changed, this, [this] { askClosedTodayOnceLoaded(); });
    askClosedTodayOnceLoaded();
}

void ManagerDashboardScreen::askClosedTodayOnceLoaded() {
    // Before the wait is in place the five loads have not all been started.
    if (entryLoadDone_ || !statsWait_ || catalogueLoading_ || context_.manager.isLoadingStats()) return;
    disconnect(statsWait_);
    askClosedToday();
}

void ManagerDashboardScreen::askClosedToday() {
    closedToday_ = closedTodayCheck_ ? closedTodayCheck_() : false;
    entryLoadDone_ = true;
    refresh();
}

void ManagerDashboardScreen::logout() {
    AuthService::instance().logout();
    if (leave_) leave_();
}

QString ManagerDashboardScreen::titleText() const {
    return context_.appSettings.displayName() + QStringLiteral(" · Back-Office");
}

QString ManagerDashboardScreen::badgeText(DashboardTab tab) const {
    const ManagerProvider& m = context_.manager;
    switch (tab) {
    case DashboardTab::Stock: {
        const auto n = m.lowStockProducts().size();
        return n > 0 ? QString::number(n) : QString();
    }
    case DashboardTab::Customers:
        return m.redeemableCustomersCount() > 0 ? QString::number(m.redeemableCustomersCount()) : QString();
    case DashboardTab::Accounting:
        return !closedToday_ && Clock::now().time().hour() >= kClosingBadgeHour ? QStringLiteral("!") : QString();
    case DashboardTab::Unreferenced:
        return m.pendingUnknownProductsCount() > 0 ? QString::number(m.pendingUnknownProductsCount()) : QString();
    default:
        return {};
    }
}

void ManagerDashboardScreen::refresh() {
    title_->setFont(theme::scaledFont(17, QFont::Bold));
    subtitleLabel_->setFont(theme::scaledFont(12));
    title_->setText(titleText());
    subtitleLabel_->setText(subtitle_);
    // A badge is drawn at the text scale: a new scale draws them all again.
    if (badgeScale_ != theme::currentScale()) {
        shownBadges_.clear();
        badgeScale_ = theme::currentScale();
    }
    for (int i = 0; i < int(kDashboardTabs.size()); ++i) {
        const DashboardTab tab = kDashboardTabs[i];
        const QString badge = badgeText(tab);
        // An icon is drawn again only when its badge changed.
        if (shownBadges_.size() > i && shownBadges_[i] == badge) continue;
        if (shownBadges_.size() <= i) shownBadges_.resize(i + 1);
        shownBadges_[i] = badge;
        QLabel* icon = tabIcons_[i];
        icon->setPixmap(drawnPart(bo::tabIcon(dashboardTabIcon(tab), kIconColour, badge, kTabIconSize),
                                  bo::tabIconSize(kTabIconSize)));
        icon->resize(icon->sizeHint());
        // Set again, so the bar lays its tabs out for the icon's new width; the bar hides the
        // button it replaces, so it is taken off first.
        tabs_->tabBar()->setTabButton(i, QTabBar::LeftSide, nullptr);
        tabs_->tabBar()->setTabButton(i, QTabBar::LeftSide, icon);
        tabs_->tabBar()->setTabToolTip(i, badge.isEmpty() ? dashboardTabLabel(tab)
                                                           : dashboardTabLabel(tab) + QStringLiteral(" (") + badge + ')');
    }
    fitTabLabels();
}

void ManagerDashboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTabLabels();
}

void ManagerDashboardScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new text scale: the badges are drawn and the labels measured again once the new fonts
    // are in place.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        QTimer::singleShot(0, this, [this] { refresh(); });
}

void ManagerDashboardScreen::fitTabLabels() {
    // The nine tabs stand whole across the window at every text scale: the labels take the
    // scale's size where it fits, else the largest size that still fits, so no tab hides behind
    // the bar's scroll arrows.
    QTabBar* bar = tabs_->tabBar();
    const int room = tabs_->width();
    if (room <= 0) return;
    const int wanted = theme::scaledPixels(15);
    const int least = std::min(wanted, 15);  // never below the usual size
    int size = wanted;
    const auto apply = [bar](int pixels) {
        const QString sheet = QStringLiteral("QTabBar { font-size: %1px; }").arg(pixels);
        if (bar->styleSheet() != sheet) bar->setStyleSheet(sheet);
    };
    apply(size);
    while (size > least && bar->sizeHint().width() > room) apply(--size);
    tabLabelPixels_ = size;
}

} // namespace kestrova
