#pragma once
// The list of the current sale's lines in the till's left panel: a header, the lines drawn as one
// view (what is sold, at what price, stock warnings, per-unit rebates and quantities), the band of
// the rebates granted and the free-item button. It reads the lines from PosProvider at every change;
// the view repaints only the rows that changed, and a field being typed into keeps its text, cursor
// and focus.
#include "features/pos/widgets/cart_view.h"

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QStackedWidget;

namespace kestrova {

class PosProvider;

class CartPanel : public QWidget {
    Q_OBJECT
public:
    CartPanel(PosProvider& pos, const QString& currency, std::function<void()> onFreeItem,
              QWidget* parent = nullptr);

    // Reads the lines again; runs at every change of PosProvider.
    void refresh();

    CartView* view() const { return view_; }
    QString rebateTotalText() const;  // empty when the band is hidden

    QLabel* totalHeader() const { return totalHeader_; }

private:
    PosProvider& pos_;
    QString currency_;
    QStackedWidget* stack_;
    CartView* view_;
    QLabel* rebateBand_;
    QLabel* quantityHeader_ = nullptr;
    QLabel* totalHeader_ = nullptr;
};

} // namespace kestrova
