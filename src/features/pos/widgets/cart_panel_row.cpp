#include "features/pos/widgets/cart_panel_row.h"

#include "core/utils/formatters.h"
#include "features/pos/pos_provider.h"
#include "features/pos/widgets/amount_filter.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/theme/till_theme.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/suffix_line_edit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace kestrova {

using formatters::formatCurrency;

namespace {

constexpr int kQuantityWidth = 80;
constexpr int kTotalWidth = 100;
constexpr int kDeleteWidth = 40;
// How far a row must be dragged to the left, as a part of its width, to remove its line.
constexpr double kSwipeRemoveFraction = 0.4;

bool isWhole(double v) { return std::abs(v - std::round(v)) < 1e-9; }

// The quantity field: selects its whole text when clicked, commits on Enter or when it loses the
// keyboard, and hands the keyboard back to the till after Enter.
class QuantityField : public QLineEdit {
public:
    std::function<void()> onFocusOut;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const bool hadFocus = hasFocus();
        QLineEdit::mousePressEvent(event);
        if (!hadFocus) selectAll();
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        QTimer::singleShot(0, this, [this] { selectAll(); });
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (onFocusOut) onFocusOut();
    }
};


} // namespace

QString CartPanelRow::rebateText(double value) { return AmountFilter::text(value); }

QString CartPanelRow::quantityText(double quantity) {
    return isWhole(quantity) ? QString::number(qint64(std::llround(quantity))) : QString::number(quantity, 'f', 2);
}

CartPanelRow::CartPanelRow(PosProvider& pos, const CartItem& item, int position, const QString& currency,
                           QWidget* parent)
    : QFrame(parent), pos_(pos), item_(item), position_(position), currency_(currency),
      title_(theme::makeLabel("cartTitle")), variant_(theme::makeLabel("cartSmall")), unreferencedTag_(theme::makeLabel("tag", "Non référencé")),
      freeTag_(theme::makeLabel("tag", "Libre")), catalogue_(theme::makeLabel("cartSmall")), stockWarning_(theme::makeLabel("cartSmall", "Stock insuffisant")),
      rebateBox_(new QCheckBox("Rabais (DA)")), rebateField_(new SuffixLineEdit), effectivePrice_(theme::makeLabel("cartSmall")),
      qtyField_(new QuantityField), badgeLabel_(theme::makeLabel("badge", "+1")), total_(theme::makeLabel("lineTotal")),
      deleteButton_(new QPushButton), backgroundAnimation_(new QVariantAnimation(this)) {
    setObjectName("cartRow");
    // One line per title: a wrapped label makes every layout pass of the cart measure each row again.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    unreferencedTag_->setProperty("tone", "amber");
    freeTag_->setProperty("tone", "orange");
    stockWarning_->setProperty("tone", "red");
    effectivePrice_->setProperty("tone", "green");
    badgeLabel_->setProperty("tone", "green");

    // Description column.
    auto* description = new QVBoxLayout;
    description->setSpacing(2);
    description->addWidget(title_);
    description->addWidget(variant_);
    auto* tags = new QHBoxLayout;
    tags->setSpacing(6);
    tags->addWidget(unreferencedTag_);
    tags->addWidget(freeTag_);
    tags->addStretch(1);
    description->addLayout(tags);
    description->addWidget(catalogue_);
    description->addWidget(stockWarning_);
    auto* rebate = new QHBoxLayout;
    rebate->setSpacing(6);
    rebateField_->setObjectName("rebateField");
    rebateField_->setProperty("role", "compact");
    rebateField_->setFixedSize(theme::scaledPixels(72), theme::scaledPixels(30));
    rebateField_->setPlaceholderText("0");
    rebateField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rebateField_->setSuffix(currency_);
    rebateField_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    rebateBox_->setObjectName("rebateBox");
    rebate->addWidget(rebateBox_);
    rebate->addWidget(rebateField_);
    rebate->addWidget(effectivePrice_);
    rebate->addStretch(1);
    description->addLayout(rebate);

    // Quantity column with its "+1" badge over the top right corner.
    auto* qtyColumn = new QWidget;
    qtyColumn->setFixedWidth(kQuantityWidth);
    qtyField_->setObjectName("qtyField");
    qtyField_->setAlignment(Qt::AlignCenter);
    qtyField_->setParent(qtyColumn);
    qtyField_->setGeometry(6, 8, kQuantityWidth - 12, theme::scaledPixels(34));
    badgeLabel_->setParent(qtyColumn);
    badgeLabel_->adjustSize();
    badgeLabel_->move(kQuantityWidth - badgeLabel_->width() - 2, 0);
    qtyColumn->setMinimumHeight(theme::scaledPixels(34) + 10);

    total_->setObjectName("lineTotal");
    total_->setFixedWidth(kTotalWidth);
    total_->setAlignment(Qt::AlignRight | Qt::AlignTop);

    deleteButton_->setObjectName("deleteButton");
    deleteButton_->setToolTip("Supprimer");
    deleteButton_->setIcon(icons::make(icons::Icon::Delete, palette::withAlpha(Qt::white, 0.6), 20));
    deleteButton_->setFixedSize(kDeleteWidth, 32);
    deleteButton_->setFlat(true);
    deleteButton_->setFocusPolicy(Qt::NoFocus);
    deleteButton_->setProperty("role", "rowIcon");

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 4, 8);
    row->setSpacing(0);
    row->addLayout(description, 1);
    row->addWidget(qtyColumn, 0, Qt::AlignTop);
    row->addWidget(total_, 0, Qt::AlignTop);
    row->addWidget(deleteButton_, 0, Qt::AlignTop);

    auto* filter = AmountFilter::attach(rebateField_);
    connect(filter, &AmountFilter::edited, this, &CartPanelRow::onRebateEdited);
    // Done with the field (Enter or the field left): it shows the rebate the line is charged.
    connect(rebateField_, &QLineEdit::editingFinished, this, [this] {
        if (rebateOn_) rebateField_->setText(rebateText(item_.lineDiscountDa));
    });
    connect(rebateBox_, &QCheckBox::toggled, this, &CartPanelRow::onRebateToggled);
    connect(qtyField_, &QLineEdit::textEdited, this, [this] { qtyDirty_ = true; });
    connect(qtyField_, &QLineEdit::returnPressed, this, [this] {
        commitQuantity();
        qtyField_->clearFocus();
    });
    static_cast<QuantityField*>(qtyField_)->onFocusOut = [this] {
        commitQuantity();
        if (!qtyField_->hasFocus()) qtyField_->setText(quantityText(item_.quantity));
    };
    connect(deleteButton_, &QPushButton::clicked, this, [this] { pos_.removeItem(position_); });

    highlightTimer_.setSingleShot(true);
    highlightTimer_.setInterval(kHighlightMs);
    connect(&highlightTimer_, &QTimer::timeout, this, [this] {
        highlighted_ = false;
        badge_ = false;
        badgeLabel_->setVisible(false);
        setBackground(true);
    });
    backgroundAnimation_->setDuration(kHighlightMs);
    backgroundAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(backgroundAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        background_ = v.value<QColor>();
        update();
    });

    // A row made for a line starts from it: its rebate text, the rebate on when there is one.
    rebateField_->setText(rebateText(item_.lineDiscountDa));
    rebateOn_ = item_.lineDiscountDa > 0;
    {
        const QSignalBlocker block(rebateBox_);
        rebateBox_->setChecked(rebateOn_);
    }
    qtyField_->setText(quantityText(item_.quantity));
    showLine();
    startHighlight(false);
    background_ = targetBackground();
}

void CartPanelRow::setLine(const CartItem& item, int position) {
    const double oldQuantity = item_.quantity;
    item_ = item;
    position_ = position;
    // Text being typed is never overwritten; with the rebate off the field keeps the text that
    // ticking the box applies again.
    const QString wanted = rebateText(item_.lineDiscountDa);
    if (rebateOn_ && rebateField_->text() != wanted && !rebateField_->hasFocus()) rebateField_->setText(wanted);
    if (!qtyField_->hasFocus() && item_.quantity != oldQuantity) qtyField_->setText(quantityText(item_.quantity));
    showLine();
    if (item_.quantity > oldQuantity) startHighlight(true);
    else if (item_.quantity != oldQuantity) startHighlight(false);
    else setBackground(false);
}

bool CartPanelRow::hasStockWarning() const { return item_.lacksStock(); }

QLineEdit* CartPanelRow::rebateField() const { return rebateField_; }

QString CartPanelRow::totalText() const { return total_->text(); }

void CartPanelRow::showLine() {
    const bool warning = hasStockWarning();
    title_->setText(item_.product.title);
    theme::setStyleProperty(title_, "tone", warning ? QStringLiteral("red") : QString());
    variant_->setVisible(item_.variantLabel.has_value());
    if (item_.variantLabel) variant_->setText(QStringLiteral("• ") + *item_.variantLabel);
    unreferencedTag_->setVisible(!item_.product.id && !item_.isFreeItem);
    freeTag_->setVisible(item_.isFreeItem);
    catalogue_->setText(QStringLiteral("Catalogue : ") + formatCurrency(item_.catalogPrice(), currency_));
    stockWarning_->setVisible(warning);
    rebateField_->setEnabled(rebateOn_);
    const bool showEffective = rebateOn_ && item_.lineDiscountDa > 0;
    effectivePrice_->setVisible(showEffective);
    if (showEffective) effectivePrice_->setText(QStringLiteral("→ ") + formatCurrency(item_.effectiveUnitPrice(), currency_));
    total_->setText(formatCurrency(item_.effectiveUnitPrice() * item_.quantity, currency_));
}

void CartPanelRow::startHighlight(bool badge) {
    highlighted_ = true;
    badge_ = badge;
    badgeLabel_->setVisible(badge);
    badgeLabel_->raise();
    highlightTimer_.start();
    setBackground(false);
}

QColor CartPanelRow::targetBackground() const {
    if (highlighted_) return palette::withAlpha(palette::green, 0.35);
    if (hasStockWarning()) return palette::withAlpha(palette::red, 0.14);
    return position_ % 2 == 0 ? palette::darkRowEven : palette::darkRowOdd;
}

void CartPanelRow::setBackground(bool animate) {
    const QColor target = targetBackground();
    backgroundAnimation_->stop();
    if (!animate || !isVisible()) {
        background_ = target;
        update();
        return;
    }
    backgroundAnimation_->setStartValue(background_);
    backgroundAnimation_->setEndValue(target);
    backgroundAnimation_->start();
}

void CartPanelRow::onRebateEdited(const QString& text) {
    if (rebateOn_) pos_.setLineDiscountDa(position_, AmountFilter::read(text));
}

void CartPanelRow::onRebateToggled(bool on) {
    rebateOn_ = on;
    rebateField_->setEnabled(on);
    pos_.setLineDiscountDa(position_, on ? AmountFilter::read(rebateField_->text()) : 0.0);
    showLine();
}

// Enter and the loss of focus that follows it commit one entry once.
void CartPanelRow::commitQuantity() {
    if (!qtyDirty_) return;
    qtyDirty_ = false;
    applyQuantity(qtyField_->text());
}

void CartPanelRow::applyQuantity(const QString& text) {
    if (text == quantityText(item_.quantity)) return;
    QPointer<CartPanelRow> self(this);
    const std::optional<double> value = pos_.parseAndSetQuantity(position_, text);
    if (!self) return;
    if (!value) {
        qtyField_->setText(quantityText(item_.quantity));
        return;
    }
    if (*value > 0) return;
    askRemoval();
}

void CartPanelRow::askRemoval() {
    QPointer<CartPanelRow> self(this);
    ConfirmDialog::ask(this, "Supprimer l'article ?",
                       QStringLiteral("Retirer \"%1\" du panier ?").arg(item_.product.title), "Non", "Oui, supprimer",
                       [self](bool yes) {
                           if (!self) return;
                           if (yes) self->pos_.removeItem(self->position_);
                           else self->qtyField_->setText(quantityText(self->item_.quantity));
                       });
}

void CartPanelRow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (swipeOffset_ > 0) {
        p.fillRect(rect(), palette::red);
        const QPixmap bin = icons::pixmap(icons::Icon::Delete, Qt::white, 24);
        p.drawPixmap(width() - 40, (height() - 24) / 2, bin);
        p.fillRect(rect().adjusted(0, 0, -swipeOffset_, 0), background_);
    } else {
        p.fillRect(rect(), background_);
    }
    QFrame::paintEvent(event);
}

// Dragging the row to the left removes its line, without a question.
void CartPanelRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    swipeStartX_ = int(event->position().x());
    event->accept();
}

void CartPanelRow::mouseMoveEvent(QMouseEvent* event) {
    if (swipeStartX_ >= 0) {
        swipeOffset_ = qMax(0, swipeStartX_ - int(event->position().x()));
        update();
    }
    QFrame::mouseMoveEvent(event);
}

void CartPanelRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool remove = swipeStartX_ >= 0 && swipeOffset_ > width() * kSwipeRemoveFraction;
    swipeStartX_ = -1;
    swipeOffset_ = 0;
    update();
    QFrame::mouseReleaseEvent(event);
    if (remove) pos_.removeItem(position_);
}

} // namespace kestrova
