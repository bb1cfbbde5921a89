#pragma once
// One line of the cart panel: title and tags, catalogue price, stock warning, the rebate box and
// field, the quantity field, the line total and the delete button. The texts are painted by the row
// itself and only the four controls are widgets, so that a scan adds a row within a frame; the row
// is updated in place for each new state of its line, and a row whose line went can serve another.
#include "core/models/cart_item.h"

#include <QColor>
#include <QFont>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace kestrova {

class PosProvider;
class SuffixLineEdit;

// Widths the cart panel gives every row, so that the columns line up and no amount is cut: the total
// column holds the widest line total, the room after the rebate field the widest reduced price.
struct CartColumns {
    int total = 0;
    int effective = 0;
    bool operator==(const CartColumns&) const = default;
};

class CartPanelRow : public QWidget {
    Q_OBJECT
public:
    // A row made ahead of need shows nothing until start() gives it a line.
    CartPanelRow(PosProvider& pos, const QString& currency, QWidget* parent = nullptr);
    CartPanelRow(PosProvider& pos, const CartItem& item, int position, const QString& currency,
                 QWidget* parent = nullptr);

    // A line shown afresh: its rebate text, the rebate on when it has one, a green flash.
    void start(const CartItem& item, int position);
    // A new state of the same line, at its (maybe new) position.
    void setLine(const CartItem& item, int position);
    void setColumns(const CartColumns& columns);

    const CartItem& item() const { return item_; }
    int position() const { return position_; }
    bool isHighlighted() const { return highlighted_; }
    bool isBadgeShown() const { return badge_; }
    bool isRebateOn() const { return rebateOn_; }

    QLineEdit* rebateField() const;
    QLineEdit* quantityField() const { return qtyField_; }
    QCheckBox* rebateBox() const { return rebateBox_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    bool hasStockWarning() const;

    // What the row draws, and where: tests hold the drawn width of each amount against its room.
    QString totalText() const;
    QString catalogueText() const;
    QString effectiveText() const;  // empty while hidden
    QString shownTitle() const;     // the title as drawn, with an ellipsis when cut
    QRect totalRect() const;
    QRect catalogueRect() const;
    QRect effectiveRect() const;
    QRect titleRect() const;
    QRect badgeRect() const;

    static QFont titleFont();
    static QFont amountFont();
    static QFont smallFont();
    static QFont tagFont();
    // The room one amount needs in the total column, and "→ price" after the rebate field.
    static int totalWidthFor(const QString& text);
    static int effectiveWidthFor(const QString& text);
    static QString effectiveTextOf(double price, const QString& currency);

    static constexpr int kHighlightMs = 800;
    static constexpr int kQuantityWidth = 80;
    static constexpr int kTotalMinWidth = 100;
    static constexpr int kDeleteWidth = 40;
    // The texts of the rebate and quantity fields for a value.
    static QString rebateText(double value);
    static QString quantityText(double quantity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void build();
    void showLine();
    void placeControls();
    void startHighlight(bool badge);
    void setBackground(bool animate);
    QColor targetBackground() const;
    void onRebateEdited(const QString& text);
    void onRebateToggled(bool on);
    void commitQuantity();
    void applyQuantity(const QString& text);
    void askRemoval();
    int descriptionRight() const;

    PosProvider& pos_;
    CartItem item_;
    int position_ = 0;
    int generation_ = 0;  // one more for each line the row starts showing
    QString currency_;
    CartColumns columns_;

    QCheckBox* rebateBox_ = nullptr;
    SuffixLineEdit* rebateField_ = nullptr;
    QLineEdit* qtyField_ = nullptr;
    QPushButton* deleteButton_ = nullptr;

    QString total_;
    QString catalogue_;
    QString effective_;
    QString drawn_;  // the title, variant and marks last drawn

    bool highlighted_ = false;
    bool badge_ = false;
    bool rebateOn_ = false;
    bool qtyDirty_ = false;  // the quantity text was typed since the last commit
    QTimer highlightTimer_;
    QColor background_;
    QVariantAnimation* backgroundAnimation_ = nullptr;
    int swipeStartX_ = -1;
    int swipeOffset_ = 0;
};

} // namespace kestrova
