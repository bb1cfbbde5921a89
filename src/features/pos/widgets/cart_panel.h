#pragma once
// The list of the current sale's lines in the till's left panel: what is sold, at what price, stock
// warnings, per-unit rebates and quantities. It reads the lines from PosProvider at every change and
// updates its rows in place, so a field being typed into keeps its text, cursor and focus.
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kestrova {

class CartItem;
class CartPanelRow;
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

private:
    void scrollToBottom();

    PosProvider& pos_;
    QString currency_;
    QStackedWidget* stack_;
    QScrollArea* scroll_;
    QVBoxLayout* rowsLayout_;
    QLabel* rebateBand_;
    QList<CartPanelRow*> rows_;
    int lastLineCount_ = 0;
};

} // namespace kestrova
