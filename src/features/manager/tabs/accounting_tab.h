#pragma once
// The back office's accounting tab: three panes under their titles, "Dépenses", "Bilan" and
// "Clôture de caisse". A pane is made when its title is chosen and loads its own figures then, so
// coming back to a pane shows the figures of that moment.
#include <QWidget>

class QTabBar;

namespace kestrova {

class ManagerProvider;

class AccountingTab : public QWidget {
    Q_OBJECT
public:
    enum Pane { Expenses = 0, Balance = 1, CashierClose = 2 };

    explicit AccountingTab(ManagerProvider& manager, QWidget* parent = nullptr);

    QTabBar* tabBar() const { return bar_; }
    // The pane shown (made for the title chosen last).
    QWidget* currentPane() const { return pane_; }
    void showPane(Pane pane);

private:
    void makePane(int index);

    ManagerProvider& manager_;
    QTabBar* bar_;
    QWidget* pane_ = nullptr;
};

} // namespace kestrova
