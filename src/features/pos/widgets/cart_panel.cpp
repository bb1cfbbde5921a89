#include "features/pos/widgets/cart_panel.h"

#include "core/utils/formatters.h"
#include "features/pos/pos_provider.h"
#include "features/pos/widgets/cart_panel_row.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrova {

namespace {

constexpr int kScrollMs = 300;
// Spare rows are built once the frame of a scan is drawn.
constexpr int kSpareDelayMs = 30;

QLabel* headerLabel(const QString& text, Qt::Alignment align, int width = 0) {
    auto* label = new QLabel(text);
    label->setProperty("role", "cartHeader");
    label->setAlignment(align | Qt::AlignVCenter);
    if (width > 0) label->setFixedWidth(width);
    return label;
}

QWidget* makeHeader(QLabel* total) {
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 4, 4, 4);
    layout->setSpacing(0);
    layout->addWidget(headerLabel("Article", Qt::AlignLeft), 1);
    layout->addWidget(headerLabel("Qté", Qt::AlignHCenter, CartPanelRow::kQuantityWidth));
    layout->addWidget(total);
    layout->addSpacing(CartPanelRow::kDeleteWidth);
    return header;
}

// The total column holds the widest line total (never less than its usual width), and the room
// after the rebate fields the widest reduced price, so that no amount is ever cut.
CartColumns columnsFor(const QList<CartItem>& items, const QString& currency) {
    CartColumns columns;
    columns.total = theme::scaledPixels(CartPanelRow::kTotalMinWidth);
    for (const CartItem& item : items) {
        const QString total = formatters::formatCurrency(item.effectiveUnitPrice() * item.quantity, currency);
        columns.total = qMax(columns.total, CartPanelRow::totalWidthFor(total));
        if (item.lineDiscountDa > 0)
            columns.effective = qMax(columns.effective, CartPanelRow::effectiveWidthFor(
                                                            CartPanelRow::effectiveTextOf(item.effectiveUnitPrice(), currency)));
    }
    return columns;
}

// The rows' room paints its own background, so that the view moves it by copying what is drawn
// when the newest line scrolls into sight, and a room grown by a line paints only that line.
class RowsHost : public QWidget {
public:
    RowsHost() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_StaticContents);
    }

protected:
    void paintEvent(QPaintEvent* event) override { QPainter(this).fillRect(event->rect(), palette::darkBackground); }
};

} // namespace

QString CartPanel::lineKey(const CartItem& item, int occurrence) {
    QString key;
    if (item.product.id) {
        key = QStringLiteral("p:%1|%2|%3|%4|%5")
                  .arg(*item.product.id)
                  .arg(item.selectedUnit, item.variantLabel.value_or(QStringLiteral("\x01")))
                  .arg(item.variantPriceOverride ? QString::number(*item.variantPriceOverride, 'g', 17) : QString())
                  .arg(item.variantQuantity ? QString::number(*item.variantQuantity, 'g', 17) : QString());
    } else {
        key = (item.isFreeItem ? QStringLiteral("f:") : QStringLiteral("u:")) + item.product.barcode;
    }
    return occurrence == 0 ? key : key + QLatin1Char('#') + QString::number(occurrence);
}

CartPanel::CartPanel(PosProvider& pos, const QString& currency, std::function<void()> onFreeItem, QWidget* parent)
    : QWidget(parent), pos_(pos), currency_(currency), stack_(new QStackedWidget), scroll_(new QScrollArea),
      rowsLayout_(nullptr), rebateBand_(new QLabel) {
    setObjectName("CartPanel");

    // No line: a placeholder over all the room.
    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* scannerIcon = new QLabel;
    scannerIcon->setPixmap(icons::pixmap(icons::Icon::Barcode, palette::withAlpha(Qt::white, 0.3), 64));
    scannerIcon->setAlignment(Qt::AlignCenter);
    auto* placeholder = new QLabel("Scanner un article ou utiliser le bouton\nci-dessous pour ajouter un produit libre");
    placeholder->setObjectName("cartPlaceholder");
    placeholder->setProperty("role", "placeholder");
    placeholder->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(scannerIcon);
    emptyLayout->addSpacing(12);
    emptyLayout->addWidget(placeholder);
    emptyLayout->addStretch(1);

    // Lines: the header, the rows that scroll, the rebate band.
    auto* lines = new QWidget;
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(0);
    totalHeader_ = headerLabel("Total", Qt::AlignRight);
    totalHeader_->setContentsMargins(0, 0, 4, 0);
    linesLayout->addWidget(makeHeader(totalHeader_));
    auto* rowsHost = new RowsHost;
    rowsHost_ = rowsHost;
    rowsLayout_ = new QVBoxLayout(rowsHost);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(1);
    rowsLayout_->addStretch(1);
    // The rows' room grows with a new line before they are laid out in it: in a room not grown yet
    // every row would be squeezed by a pixel, then moved, resized and painted again.
    rowsLayout_->setSizeConstraint(QLayout::SetMinimumSize);
    scroll_->setWidget(rowsHost);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    linesLayout->addWidget(scroll_, 1);
    // A view left at its last line stays there when the room above changes (a customer's banner
    // appears, say): the newest line is not pushed out of sight.
    // The glide to a new line aims at the last line as laid out when it ends, not when it began.
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!scrollAnimation_) followsLastLine_ = value == bar->maximum();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (scrollAnimation_) scrollAnimation_->setEndValue(maximum);
        else if (followsLastLine_) bar->setValue(maximum);
    });
    auto* band = new QFrame;
    band->setObjectName("RebateBand");
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(12, 6, 12, 6);
    rebateBand_->setObjectName("rebateTotal");
    rebateBand_->setTextFormat(Qt::PlainText);
    rebateBand_->setProperty("tone", "orange");
    rebateBand_->setStyleSheet("font-weight: 700;");
    rebateBand_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bandLayout->addWidget(rebateBand_);
    linesLayout->addWidget(band);
    band->setVisible(false);

    stack_->addWidget(empty);
    stack_->addWidget(lines);

    auto* freeButton = new QPushButton("+ Produit libre");
    freeButton->setObjectName("freeItemButton");
    freeButton->setProperty("role", "outlined");
    freeButton->setFocusPolicy(Qt::NoFocus);
    connect(freeButton, &QPushButton::clicked, this, [onFreeItem] {
        if (onFreeItem) onFreeItem();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(stack_, 1);
    auto* freeRow = new QHBoxLayout;
    freeRow->setContentsMargins(8, 0, 8, 4);
    freeRow->addWidget(freeButton);
    layout->addLayout(freeRow);

    connect(&pos_, &PosProvider::changed, this, &CartPanel::refresh);
    refresh();
}

QString CartPanel::rebateTotalText() const {
    return rebateBand_->parentWidget()->isVisibleTo(this) ? rebateBand_->text() : QString();
}

// Rows are matched to lines by identity and updated in place; only rows of lines that went are
// removed, and rows of new lines are inserted, so a field under the cashier's cursor stays as it is.
void CartPanel::refresh() {
    const QList<CartItem> items = pos_.cartItems();
    QHash<QString, CartPanelRow*> byKey;
    {
        QHash<QString, int> seen;
        for (CartPanelRow* row : std::as_const(rows_)) {
            const QString base = lineKey(row->item(), 0);
            byKey.insert(lineKey(row->item(), seen[base]++), row);
        }
    }
    QList<CartPanelRow*> next;
    next.reserve(items.size());
    QHash<QString, int> seen;
    for (int i = 0; i < items.size(); ++i) {
        const QString base = lineKey(items[i], 0);
        const QString key = lineKey(items[i], seen[base]++);
        CartPanelRow* row = byKey.take(key);
        if (row) row->setLine(items[i], i);
        else row = takeRow(items[i], i);
        next.append(row);
    }
    for (CartPanelRow* gone : std::as_const(byKey)) releaseRow(gone);
    const CartColumns columns = columnsFor(items, currency_);
    if (columns != columns_) {
        columns_ = columns;
        totalHeader_->setFixedWidth(columns_.total);
    }
    for (CartPanelRow* row : std::as_const(next)) row->setColumns(columns_);
    // Kept rows stay in their relative order; new rows go to their place.
    for (int i = 0; i < next.size(); ++i) {
        if (rowsLayout_->indexOf(next[i]) != i) {
            rowsLayout_->removeWidget(next[i]);
            rowsLayout_->insertWidget(i, next[i]);
        }
        next[i]->show();
    }
    rows_ = next;

    const double rebates = pos_.summary().lineRebates;
    rebateBand_->parentWidget()->setVisible(rebates > 0);
    if (rebates > 0)
        rebateBand_->setText(QStringLiteral("Total rabais accordés : -") + formatters::formatCurrency(rebates, currency_));

    stack_->setCurrentIndex(items.isEmpty() ? 0 : 1);
    if (items.size() > lastLineCount_) scrollToBottom();
    lastLineCount_ = int(items.size());
    topUpSpares();
}

CartPanelRow* CartPanel::takeRow(const CartItem& item, int position) {
    if (spares_.isEmpty()) return new CartPanelRow(pos_, item, position, currency_, rowsHost_);
    CartPanelRow* row = spares_.takeLast();
    row->start(item, position);
    return row;
}

// A row whose line went waits hidden for the next line; beyond the spares it is deleted, later, as
// it may be running the handler that removed its line.
void CartPanel::releaseRow(CartPanelRow* row) {
    row->hide();
    rowsLayout_->removeWidget(row);
    if (spares_.size() < kSpareRows && !row->rebateField()->hasFocus() && !row->quantityField()->hasFocus()) {
        spares_.append(row);
        return;
    }
    row->deleteLater();
}

void CartPanel::topUpSpares() {
    if (topUpQueued_ || spares_.size() >= kSpareRows) return;
    topUpQueued_ = true;
    QTimer::singleShot(kSpareDelayMs, this, [this] {
        topUpQueued_ = false;
        while (spares_.size() < kSpareRows) {
            auto* row = new CartPanelRow(pos_, currency_, rowsHost_);
            row->hide();
            row->ensurePolished();  // the style is worked out now, not when a scan shows it
            spares_.append(row);
        }
    });
}

void CartPanel::scrollToBottom() {
    QTimer::singleShot(0, this, [this] {
        if (!scroll_->isVisible()) return;
        QScrollBar* bar = scroll_->verticalScrollBar();
        if (scrollAnimation_) scrollAnimation_->stop();
        auto* animation = new QPropertyAnimation(bar, "value", this);
        scrollAnimation_ = animation;
        animation->setDuration(kScrollMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        connect(animation, &QAbstractAnimation::finished, this, [this, bar] { followsLastLine_ = bar->value() == bar->maximum(); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

} // namespace kestrova
