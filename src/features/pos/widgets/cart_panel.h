#pragma once
// The list of the current sale's lines in the till's left panel: what is sold, at what price, stock
// warnings, per-unit rebates and quantities. It reads the lines from PosProvider at every change and
// updates its rows in place, so a field being typed into keeps its text, cursor and focus.
#include <QList>
#include <QString>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <functional>

#include "features/pos/widgets/cart_panel_row.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kestrova {

class CartItem;
class PosProvider;

class CartPanel : public QWidget {
    Q_OBJECT
public:
    CartPanel(PosProvider& pos, const QString& currency, std::function<void()> onFreeItem,
              QWidget* parent = nullptr);

    // Reads the lines again; runs at every change of PosProvider.
    void refresh();

    // For tests and the screen: the rows in cart order.
    QList<CartPanelRow*> rows() const { return rows_; }
    QString rebateTotalText() const;  // empty when the band is hidden

    // The identity of a line across changes, so that its row keeps its state while it shows it.
    static QString lineKey(const CartItem& item, int occurrence);

    // The widths every row is given, from the widest amounts of the lines.
    CartColumns columns() const { return columns_; }
    QLabel* totalHeader() const { return totalHeader_; }

    // Rows kept ready, built while the till is idle, so that a scan does not wait for one.
    static constexpr int kSpareRows = 3;

private:
    void scrollToBottom();
    CartPanelRow* takeRow(const CartItem& item, int position);
    void releaseRow(CartPanelRow* row);
    void topUpSpares();

    PosProvider& pos_;
    QString currency_;
    QStackedWidget* stack_;
    QScrollArea* scroll_;
    QVBoxLayout* rowsLayout_;
    QLabel* rebateBand_;
    QList<CartPanelRow*> rows_;
    QList<CartPanelRow*> spares_;
    QWidget* rowsHost_ = nullptr;
    QLabel* totalHeader_ = nullptr;
    CartColumns columns_;
    bool topUpQueued_ = false;
    int lastLineCount_ = 0;
    bool followsLastLine_ = true;
    QPointer<QPropertyAnimation> scrollAnimation_;
};

} // namespace kestrova
