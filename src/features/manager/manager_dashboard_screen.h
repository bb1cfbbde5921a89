#pragma once
// The back office: an app bar with the shop's name and the logout, and nine tabs sharing one
// ManagerProvider, each tab's screen built when it is first shown. On entry it loads what the first tabs and the tab badges need, then asks whether
// today's cash is closed. Leaving (logout or the system back action) shows the till alone.
#include "features/manager/dashboard_tabs.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QTabWidget;
class QToolButton;

namespace kestrova {

class ManagerDashboardScreen : public QWidget {
    Q_OBJECT
public:
    // Whether today's cash closing exists; no when it cannot tell.
    using ClosedTodayCheck = std::function<bool()>;
    static constexpr int kClosingBadgeHour = 18;

    // `leave` makes the till the only screen. Without a check, the cash closing service answers.
    ManagerDashboardScreen(BackOfficeContext context, std::function<void()> leave, ClosedTodayCheck closedToday = {},
                           QWidget* parent = nullptr);
    ~ManagerDashboardScreen() override;

    // The logout button and the system back action.
    void logout();

    // What the tab carries over its icon, empty for none.
    QString badgeText(DashboardTab tab) const;
    bool closedToday() const { return closedToday_; }
    bool entryLoadDone() const { return entryLoadDone_; }
    QString subtitle() const { return subtitle_; }
    QString titleText() const;
    QTabWidget* tabs() const { return tabs_; }
    // The tab's screen, none until the tab has first been shown.
    QWidget* tabPage(DashboardTab tab) const;
    QToolButton* logoutButton() const { return logout_; }

public slots:
    void refresh();

    // The pixel size of the tab labels, as large as the text scale asks where the nine tabs fit.
    int tabLabelPixels() const { return tabLabelPixels_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void loadConfig();
    void initData();
    void askClosedToday();
    void askClosedTodayOnceLoaded();
    void ensureTabBuilt(int index);
    void fitTabLabels();

    BackOfficeContext context_;
    std::function<void()> leave_;
    ClosedTodayCheck closedTodayCheck_;
    QString subtitle_ = QStringLiteral("Back-Office");
    // Yes until the answer comes, so no closing badge shows before it is known.
    bool closedToday_ = true;
    bool entryLoadStarted_ = false;
    bool entryLoadDone_ = false;
    bool catalogueLoading_ = false;
    int tabLabelPixels_ = 0;
    QMetaObject::Connection statsWait_;

    QLabel* title_ = nullptr;
    QLabel* subtitleLabel_ = nullptr;
    QToolButton* logout_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QList<QLabel*> tabIcons_;
    QList<QWidget*> pages_;  // by tab, none until built
    // The badge each tab's icon was drawn with; none before the first drawing.
    QList<std::optional<QString>> shownBadges_;
    double badgeScale_ = 0;  // the text scale the badges were drawn at
};

} // namespace kestrova
