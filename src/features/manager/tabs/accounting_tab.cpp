/*
 * Shows one accounting pane at a time under a row of titles. The tab bar drives everything: a
 * click or showPane() moves its current index, and its signal calls makePane(), which drops the
 * old pane and builds the new one. No pane is kept aside, so whatever was set in one is gone after
 * a switch.
 */
#include "features/manager/tabs/accounting_tab.h"

#include "features/manager/manager_provider.h"
#include "features/manager/tabs/balance_pane.h"
#include "features/manager/tabs/cashier_close_pane.h"
#include "features/manager/tabs/expenses_pane.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"

#include <QTabBar>
#include <QVBoxLayout>

namespace kestrova {

AccountingTab::AccountingTab(ManagerProvider& manager, QWidget* parent)
    : QWidget(parent), manager_(manager), bar_(new QTabBar) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_->setObjectName(QStringLiteral("accountingTabs"));
    bar_->setExpanding(true);
    bar_->setDrawBase(false);
    bar_->setFont(theme::scaledFont(14, QFont::Medium));
    bar_->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 10px 18px; color: #616161; border: none;"
                                       " border-bottom: 3px solid transparent; background: transparent; }"
                                       "QTabBar::tab:selected { color: %1; border-bottom: 3px solid %1; font-weight: bold; }")
                            .arg(palette::blue.name()));
    bar_->addTab(QStringLiteral("Dépenses"));
    bar_->addTab(QStringLiteral("Bilan"));
    bar_->addTab(QStringLiteral("Clôture de caisse"));
    layout->addWidget(bar_);
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: #E0E0E0;"));
    layout->addWidget(rule);
    // Adding the first title already made it current, before the connection below existed, so the
    // first pane has to be made by hand.
    makePane(0);
    connect(bar_, &QTabBar::currentChanged, this, &AccountingTab::makePane);
    reading_order::apply(this);
}

// Asking for the pane already shown changes no index, so no signal is sent and that pane is not
// rebuilt.
void AccountingTab::showPane(Pane pane) { bar_->setCurrentIndex(int(pane)); }

void AccountingTab::makePane(int index) {
    if (pane_) {
        // Later: a button of the old pane may be the one whose signal led here.
        pane_->hide();
        pane_->deleteLater();
    }
    // The index is the title's position: the addTab() calls and the Pane values must keep the same
    // order.
    switch (index) {
    case Balance: pane_ = new BalancePane(manager_); break;
    case CashierClose: pane_ = new CashierClosePane; break;
    default: pane_ = new ExpensesPane(manager_); break;
    }
    // QLayout's own addWidget() takes no stretch, hence the cast. The stretch of 1 gives the pane
    // all the height left under the titles.
    static_cast<QVBoxLayout*>(layout())->addWidget(pane_, 1);
    pane_->show();  // a child added to a shown widget stays hidden until told
}

} // namespace kestrova
