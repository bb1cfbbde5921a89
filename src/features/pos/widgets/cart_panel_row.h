#pragma once
// One line of the cart panel: title and tags, catalogue price, stock warning, the rebate box and
// field, the quantity field, the line total and the delete button. The row is updated in place for
// each new state of its line.
#include "core/models/cart_item.h"

#include <QColor>
#include <QFrame>
#include <QTimer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace kestrova {

class PosProvider;
class SuffixLineEdit;

class CartPanelRow : public QFrame {
    Q_OBJECT
public:
    CartPanelRow(PosProvider& pos, const CartItem& item, int position, const QString& currency,
                 QWidget* parent = nullptr);

    // A new state of the same line, at its (maybe new) position.
    void setLine(const CartItem& item, int position);

    const CartItem& item() const { return item_; }
    int position() const { return position_; }
    bool isHighlighted() const { return highlighted_; }
    bool isBadgeShown() const { return badge_; }
    bool isRebateOn() const { return rebateOn_; }

    QLineEdit* rebateField() const;
    QLineEdit* quantityField() const { return qtyField_; }
    QCheckBox* rebateBox() const { return rebateBox_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    QString totalText() const;
    bool hasStockWarning() const;

    static constexpr int kHighlightMs = 800;
    // The texts of the rebate and quantity fields for a value.
    static QString rebateText(double value);
    static QString quantityText(double quantity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showLine();
    void startHighlight(bool badge);
    void setBackground(bool animate);
    QColor targetBackground() const;
    void onRebateEdited(const QString& text);
    void onRebateToggled(bool on);
    void commitQuantity();
    void applyQuantity(const QString& text);
    void askRemoval();

    PosProvider& pos_;
    CartItem item_;
    int position_;
    QString currency_;

    QLabel* title_;
    QLabel* variant_;
    QLabel* unreferencedTag_;
    QLabel* freeTag_;
    QLabel* catalogue_;
    QLabel* stockWarning_;
    QCheckBox* rebateBox_;
    SuffixLineEdit* rebateField_;
    QLabel* effectivePrice_;
    QLineEdit* qtyField_;
    QLabel* badgeLabel_;
    QLabel* total_;
    QPushButton* deleteButton_;

    bool highlighted_ = false;
    bool badge_ = false;
    bool rebateOn_ = false;
    bool qtyDirty_ = false;  // the quantity text was typed since the last commit
    QTimer highlightTimer_;
    QColor background_;
    QVariantAnimation* backgroundAnimation_;
    int swipeStartX_ = -1;
    int swipeOffset_ = 0;
};

} // namespace kestrova
