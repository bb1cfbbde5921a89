#include "features/pos/widgets/cart_view.h"

#include "core/utils/formatters.h"
#include "features/pos/pos_provider.h"
#include "features/pos/widgets/quantity_text.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/amount_filter.h"
#include "shared/widgets/barcode_listener.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/suffix_line_edit.h"

#include <QCheckBox>
#include <QEasingCurve>
#include <QFocusEvent>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <utility>

namespace kestrova {

using formatters::formatCurrency;

namespace {

// How far a row must be dragged to the left, as a part of its width, to remove its line.
constexpr double kSwipeRemoveFraction = 0.4;
constexpr int kPadLeft = 12;
constexpr int kPadRight = 4;
constexpr int kGap = 6;
constexpr int kRowSpacing = 1;
constexpr int kScrollMs = 300;
constexpr int kTickMs = 16;

int px(double logical) { return theme::scaledPixels(logical); }
int fieldHeight() { return px(30); }
int quantityColumn() { return px(CartView::kQuantityWidth); }
int qtyFieldWidth() { return quantityColumn() - px(28); }
// Up and down, around the two lines of a row laid out on two.
int twoLinesPad() { return px(3); }
int lineOneHeight() { return qMax(QFontMetrics(CartView::titleFont()).height(), fieldHeight()); }
int lineTwoHeight() { return qMax(QFontMetrics(CartView::smallFont()).height(), fieldHeight()); }

const QColor kText(255, 255, 255, 235);
const QColor kDim(255, 255, 255, 153);
const QColor kDisabledText(255, 255, 255, 97);

const QIcon& deleteIcon() {
    static const QIcon icon = icons::make(icons::Icon::Delete, palette::withAlpha(Qt::white, 0.6), 20);
    return icon;
}

int tagWidth(const QFontMetrics& fm, const QString& text) { return fm.horizontalAdvance(text) + 10; }

void paintPill(QPainter& p, const QRect& box, const QString& text, const QColor& colour, const QFont& font) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(box, 4, 4);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
}

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// What a row's drawing depends on, besides its position and the columns.
bool drawnAlike(const CartItem& a, const CartItem& b) {
    return a.quantity == b.quantity && a.lineDiscountDa == b.lineDiscountDa && a.product.stockQty == b.product.stockQty &&
           a.product.title == b.product.title && a.variantLabel == b.variantLabel && a.catalogPrice() == b.catalogPrice() &&
           a.isFreeItem == b.isFreeItem && a.isUnreferenced() == b.isUnreferenced();
}

struct TextBlock {
    int titleTop;
    int smallTop;
};
TextBlock textBlock(int rowHeight) {
    const int titleH = QFontMetrics(CartView::titleFont()).height();
    const int smallH = QFontMetrics(CartView::smallFont()).height();
    const int top = (rowHeight - (titleH + 2 + smallH)) / 2;
    return {top, top + titleH + 2};
}

} // namespace

QString CartView::rebateText(double value) { return AmountFilter::text(value); }
QString CartView::quantityText(double quantity) { return kestrova::quantityText(quantity); }

QFont CartView::titleFont() { return theme::scaledFont(15, QFont::Bold); }
QFont CartView::amountFont() { return theme::scaledFont(15, QFont::Bold); }
QFont CartView::smallFont() { return theme::scaledFont(12); }
QFont CartView::tagFont() { return theme::scaledFont(10, QFont::Bold); }

int CartView::totalWidthFor(const QString& text) { return QFontMetrics(amountFont()).horizontalAdvance(text) + px(8); }
int CartView::effectiveWidthFor(const QString& text) { return QFontMetrics(smallFont()).horizontalAdvance(text) + px(2); }
QString CartView::effectiveTextOf(double price, const QString& currency) {
    return QStringLiteral("→ ") + formatCurrency(price, currency);
}

int CartView::rowHeight() {
    const int text = QFontMetrics(titleFont()).height() + 2 + QFontMetrics(smallFont()).height();
    return qMax(text, fieldHeight()) + px(6);  // seven lines in sight at 768 pixels
}

QString CartView::lineKey(const CartItem& item, int occurrence) {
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

CartView::CartView(PosProvider& pos, const QString& currency, QWidget* parent)
    : QAbstractScrollArea(parent), pos_(pos), currency_(currency) {
    setObjectName("CartView");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Reached by Tab, which opens a quantity field; a click lands on the painted controls.
    setFocusPolicy(Qt::TabFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    columns_.total = px(kTotalMinWidth);
    columns_.quantity = quantityColumn();
    clock_.start();
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, &CartView::tick);

    boxLook_ = new QCheckBox(QStringLiteral("Rabais (DA)"), viewport());
    boxLook_->setObjectName("rebateBox");
    boxLook_->hide();
    fieldLook_ = new QLineEdit(viewport());
    fieldLook_->setProperty("role", "compact");
    fieldLook_->hide();

    qtyEditor_ = new QLineEdit(viewport());
    qtyEditor_->setObjectName("qtyField");
    qtyEditor_->setProperty("role", "compact");
    qtyEditor_->setAlignment(Qt::AlignCenter);
    qtyEditor_->setFocusPolicy(Qt::ClickFocus);
    qtyEditor_->hide();
    qtyEditor_->installEventFilter(this);
    BarcodeListener::markScanAware(qtyEditor_);
    connect(qtyEditor_, &QLineEdit::textEdited, this, [this] { qtyDirty_ = true; });
    // Enter applies the entry and gives the keyboard back to the scanner; the loss of focus that
    // follows finds nothing left to apply.
    connect(qtyEditor_, &QLineEdit::returnPressed, this, [this] {
        commitQuantity();
        qtyEditor_->clearFocus();
    });

    rebateEditor_ = new SuffixLineEdit(viewport());
    rebateEditor_->setObjectName("rebateField");
    rebateEditor_->setProperty("role", "compact");
    rebateEditor_->setPlaceholderText("0");
    rebateEditor_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rebateEditor_->setSuffix(currency_);
    rebateEditor_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    rebateEditor_->setFocusPolicy(Qt::ClickFocus);
    rebateEditor_->hide();
    rebateEditor_->installEventFilter(this);
    BarcodeListener::markScanAware(rebateEditor_);
    auto* filter = AmountFilter::attach(rebateEditor_);
    connect(filter, &AmountFilter::edited, this, &CartView::onRebateEdited);
    // Done with the field (Enter or the field left): it shows the rebate the line is charged.
    connect(rebateEditor_, &QLineEdit::editingFinished, this, [this] {
        const int position = positionOfKey(rebateKey_);
        if (position >= 0 && rows_[position].rebateOn)
            rebateEditor_->setText(rebateText(rows_[position].item.lineDiscountDa));
    });
    connect(rebateEditor_, &QLineEdit::returnPressed, this, [this] { rebateEditor_->clearFocus(); });

    // The glide to a new line aims at the last line as laid out when it ends, not when it began.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (scrollAnimation_) scrollAnimation_->setEndValue(maximum);
        placeEditors();
    });
}

int CartView::heightOfRow() const { return twoLines_ ? 2 * twoLinesPad() + lineOneHeight() + lineTwoHeight() : rowHeight(); }

// One line: the description (never narrower than its catalogue price), the rebate box, its field
// and the reduced price, the quantity, the total, the delete icon.
int CartView::oneLineWidth() const {
    const int rebate = rebateBoxWidth() + kGap + rebateFieldWidth() + kGap + columns_.effective + (columns_.effective ? kGap : 0);
    return kPadLeft + qMax(px(120), columns_.catalogue) + px(10) + rebate + columns_.quantity + columns_.total +
           kDeleteWidth + kPadRight;
}

// Two lines: the title, cut first, beside the quantity and the total; under them the catalogue
// price beside the rebate box, its field and the reduced price.
int CartView::twoLinesWidth() const {
    const int first = kPadLeft + px(60) + px(10) + columns_.quantity + columns_.total + kDeleteWidth + kPadRight;
    const int second = kPadLeft + columns_.catalogue + px(10) + rebateBoxWidth() + kGap + rebateFieldWidth() +
                       (columns_.effective ? kGap + columns_.effective : 0) + kDeleteWidth + kPadRight;
    return qMax(first, second);
}

// Decided on the width with the scroll bar counted, shown or not, so that rows grown taller (and a
// scroll bar come) do not change the decision back.
void CartView::updateLineMode() {
    const int room = contentsRect().width() - verticalScrollBar()->sizeHint().width();
    const bool two = room < oneLineWidth();
    if (two == twoLines_) return;
    twoLines_ = two;
    for (const State& state : std::as_const(rows_)) state.titleRoom = -1;
    updateScrollRange(true);
    placeEditors();
    viewport()->update();
}

QSize CartView::minimumSizeHint() const {
    // Room for the controls and the amounts, on two lines at worst; the title gives way first.
    return {twoLinesWidth() + verticalScrollBar()->sizeHint().width(), heightOfRow()};
}

// Room for a rebate of six figures beside the currency in the field's own font: a clipped amount
// ("500" for 1 500) reads as another.
int CartView::rebateFieldWidth() const {
    const QFontMetrics fm(rebateEditor_->font());
    return fm.horizontalAdvance(QStringLiteral("000 000")) + fm.horizontalAdvance(currency_) + px(28);
}

int CartView::rebateBoxWidth() const { return boxLook_->sizeHint().width(); }

CartView::State CartView::fresh(const QString& key, const CartItem& item) {
    State s;
    s.key = key;
    s.item = item;
    s.generation = ++generations_;
    s.rebateText = rebateText(item.lineDiscountDa);
    // A line brought back from a held cart keeps its rebate on.
    s.rebateOn = item.lineDiscountDa > 0;
    describe(s);
    return s;
}

// The amounts are written, and measured, once per change of their line rather than at each
// painting: a scan then costs the one row it touched.
void CartView::describe(State& s) const {
    const CartItem& item = s.item;
    s.total = formatCurrency(item.effectiveUnitPrice() * item.quantity, currency_);
    s.totalWidth = totalWidthFor(s.total);
    s.catalogue = QStringLiteral("Catalogue : ") + formatCurrency(item.catalogPrice(), currency_);
    s.catalogueWidth = QFontMetrics(smallFont()).horizontalAdvance(s.catalogue);
    s.effective = item.lineDiscountDa > 0 ? effectiveTextOf(item.effectiveUnitPrice(), currency_) : QString();
    s.effectiveWidth = s.effective.isEmpty() ? 0 : effectiveWidthFor(s.effective);
    s.quantity = quantityText(item.quantity);
    s.titleRoom = -1;
}

// The total column holds the widest line total (never less than its usual width), and the room
// after the rebate fields the widest reduced price, so that no amount is ever cut.
void CartView::updateColumns() {
    CartColumns columns;
    columns.total = px(kTotalMinWidth);
    columns.quantity = quantityColumn();
    for (const State& s : std::as_const(rows_)) {
        columns.total = qMax(columns.total, s.totalWidth);
        columns.effective = qMax(columns.effective, s.effectiveWidth);
        columns.catalogue = qMax(columns.catalogue, s.catalogueWidth);
    }
    if (columns == columns_) return;
    columns_ = columns;
    updateGeometry();
    updateLineMode();
    viewport()->update();
    emit columnsChanged();
}

void CartView::setLines(const QList<CartItem>& items) {
    QHash<QString, int> old;
    for (int i = 0; i < rows_.size(); ++i) old.insert(rows_[i].key, i);
    QList<State> next;
    next.reserve(items.size());
    QHash<QString, int> seen;
    int firstMoved = -1;
    QList<int> changed;
    for (int i = 0; i < items.size(); ++i) {
        const QString base = lineKey(items[i], 0);
        const int occurrence = seen[base]++;
        const QString key = occurrence == 0 ? base : base + QLatin1Char('#') + QString::number(occurrence);
        const auto found = old.constFind(key);
        if (found == old.constEnd()) {
            State s = fresh(key, items[i]);
            flash(s, false);
            next.append(s);
            changed << i;
            continue;
        }
        State s = std::move(rows_[*found]);
        const double oldQuantity = s.item.quantity;
        const bool alike = drawnAlike(s.item, items[i]);
        s.item = items[i];
        if (!alike) describe(s);
        // Text being typed is never overwritten; with the rebate off the field keeps the text that
        // ticking the box applies again.
        const QString wanted = rebateText(s.item.lineDiscountDa);
        if (s.rebateOn && key != rebateKey_) s.rebateText = wanted;
        if (s.item.quantity > oldQuantity) flash(s, true);
        else if (s.item.quantity != oldQuantity) flash(s, false);
        if (*found != i && firstMoved < 0) firstMoved = i;
        else if (!alike) changed << i;
        next.append(s);
    }
    const int before = int(rows_.size());
    if (int(next.size()) < before && firstMoved < 0) firstMoved = int(next.size());
    rows_ = std::move(next);
    updateColumns();
    if (swipeOffset_ > 0 && positionOfKey(swipeKey_) < 0) {
        swipeKey_.clear();
        swipeStartX_ = -1;
        swipeOffset_ = 0;
    }
    // A new line glides into sight below, from where the view stands: a glide still running would
    // otherwise leap towards the new end as the range grows. Otherwise a view at its last line
    // stays there.
    if (rows_.size() > before) stopGlide();
    updateScrollRange(rows_.size() <= before);
    if (firstMoved >= 0) updateFrom(firstMoved);
    for (int i : std::as_const(changed))
        if (firstMoved < 0 || i < firstMoved) updateRow(i);
    placeEditors();
    if (rows_.size() > before) {
        // A new line glides into sight.
        QScrollBar* bar = verticalScrollBar();
        if (bar->maximum() > bar->value()) {
            auto* animation = new QPropertyAnimation(bar, "value", this);
            scrollAnimation_ = animation;
            animation->setDuration(kScrollMs);
            animation->setEasingCurve(QEasingCurve::OutCubic);
            animation->setStartValue(bar->value());
            animation->setEndValue(bar->maximum());
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
}

// ---- state of a row ----

QColor CartView::targetOf(const State& state, int position) const {
    const QColor base = position % 2 == 0 ? palette::darkRowEven : palette::darkRowOdd;
    // Tints are laid over the row's shade, so the row stays opaque.
    if (state.highlighted) return mix(base, palette::green, 0.35);
    if (!state.item.isFreeItem && state.item.lacksStock()) return mix(base, palette::red, 0.14);
    return base;
}

QColor CartView::backgroundOf(const State& state) const {
    const int position = positionOfKey(state.key);
    if (state.fadeStart < 0) return targetOf(state, position);
    const double t = qBound(0.0, double(clock_.elapsed() - state.fadeStart) / kHighlightMs, 1.0);
    return mix(state.from, targetOf(state, position), QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
}

// A new line flashes green, a second scan of the same product flashes its line with "+1", and a
// lowered quantity flashes without the badge; the green fades out once the flash is over.
void CartView::flash(State& state, bool badge) {
    state.highlighted = true;
    state.badge = badge;
    state.highlightEnd = clock_.elapsed() + kHighlightMs;
    state.fadeStart = -1;
    if (!ticker_.isActive()) ticker_.start();
}

void CartView::tick() {
    const qint64 now = clock_.elapsed();
    bool running = false;
    for (int i = 0; i < rows_.size(); ++i) {
        State& s = rows_[i];
        if (s.highlighted && now >= s.highlightEnd) {
            s.from = targetOf(s, i);
            s.highlighted = false;
            s.badge = false;
            s.fadeStart = now;
            if (!isVisible()) s.fadeStart = -1;
        }
        if (s.fadeStart >= 0 && now - s.fadeStart >= kHighlightMs) {
            s.fadeStart = -1;
            updateRow(i);
        }
        if (s.fadeStart >= 0) updateRow(i);
        running |= s.highlighted || s.fadeStart >= 0;
    }
    if (!running) ticker_.stop();
}

// ---- geometry ----

int CartView::rowTop(int position) const { return position * (heightOfRow() + kRowSpacing) - verticalScrollBar()->value(); }

bool CartView::isControlAt(const QPoint& point) const {
    const int position = rowAt(point);
    if (position < 0) return false;
    const Row r = layoutRow(position);
    for (const QRect& control : {r.quantityFieldRect, r.rebateFieldRect, r.rebateBoxRect, r.deleteRect})
        if (control.contains(point)) return true;
    return false;
}

int CartView::rowAt(const QPoint& point) const {
    const int step = heightOfRow() + kRowSpacing;
    const int y = point.y() + verticalScrollBar()->value();
    if (y < 0) return -1;
    const int position = y / step;
    if (position >= rows_.size() || y % step >= heightOfRow()) return -1;
    return position;
}

int CartView::positionOfKey(const QString& key) const {
    if (key.isEmpty()) return -1;
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].key == key) return i;
    return -1;
}

void CartView::updateRow(int position) {
    if (position < 0 || position >= rows_.size()) return;
    const QRect r(0, rowTop(position), viewport()->width(), heightOfRow());
    if (r.intersects(viewport()->rect())) viewport()->update(r);
}

void CartView::updateFrom(int position) {
    const int top = qMax(0, rowTop(position));
    if (top < viewport()->height()) viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void CartView::updateScrollRange(bool follow) {
    const int content = rows_.isEmpty() ? 0 : int(rows_.size()) * (heightOfRow() + kRowSpacing) - kRowSpacing;
    QScrollBar* bar = verticalScrollBar();
    // Following the last line: at it, or gliding to it.
    const bool atEnd = bar->value() >= bar->maximum() || scrollAnimation_;
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(heightOfRow() + kRowSpacing);
    bar->setRange(0, qMax(0, content - viewport()->height()));
    if (follow && atEnd && rows_.size() > 0) {
        // Following the last line (the room above changed, say): the newest line stays in sight.
        const int wanted = bar->maximum();
        if (scrollAnimation_) scrollAnimation_->setEndValue(wanted);
        else if (bar->value() != wanted) bar->setValue(wanted);
    }
}

void CartView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateLineMode();
    updateScrollRange(true);
    placeEditors();
}

void CartView::scrollContentsBy(int, int dy) {
    viewport()->scroll(0, dy);
    placeEditors();
}

CartView::Row CartView::row(int position) const { return layoutRow(position); }

CartView::Row CartView::layoutRow(int position) const {
    Row r;
    if (position < 0 || position >= rows_.size()) return r;
    const State& s = rows_[position];
    const CartItem& item = s.item;
    r.item = item;
    r.rebateOn = s.rebateOn;
    r.rebateText = s.rebateText;
    r.quantityText = s.quantity;
    r.highlighted = s.highlighted;
    r.badge = s.badge;
    r.stockWarning = !item.isFreeItem && item.lacksStock();
    r.background = backgroundOf(s);
    r.total = s.total;
    r.catalogue = s.catalogue;
    if (s.rebateOn) r.effective = s.effective;

    const int h = heightOfRow();
    const int top = rowTop(position);
    const int w = viewport()->width();
    r.rect = QRect(0, top, w, h);
    const int right = w - kPadRight;
    // The band of the quantity and the total, and the band of the rebate: the whole row on one
    // line; the first line and the second on two.
    int firstTop = top, firstHeight = h, secondTop = top, secondHeight = h;
    if (twoLines_) {
        firstTop = top + twoLinesPad();
        firstHeight = lineOneHeight();
        secondTop = firstTop + firstHeight;
        secondHeight = lineTwoHeight();
    }
    r.deleteRect = QRect(right - kDeleteWidth, firstTop + (firstHeight - 32) / 2, kDeleteWidth, 32);
    r.totalRect = QRect(right - kDeleteWidth - columns_.total, firstTop, columns_.total, firstHeight);
    const int qtyLeft = right - kDeleteWidth - columns_.total - columns_.quantity;
    r.quantityFieldRect = QRect(qtyLeft + 2, firstTop + (firstHeight - fieldHeight()) / 2, qtyFieldWidth(), fieldHeight());
    const int rebateRight = twoLines_ ? right - kDeleteWidth : qtyLeft - kGap;
    const int fieldRight = rebateRight - columns_.effective - (columns_.effective ? kGap : 0);
    r.rebateFieldRect = QRect(fieldRight - rebateFieldWidth(), secondTop + (secondHeight - fieldHeight()) / 2,
                              rebateFieldWidth(), fieldHeight());
    const QSize box = boxLook_->sizeHint();
    r.rebateBoxRect = QRect(r.rebateFieldRect.left() - kGap - box.width(), secondTop + (secondHeight - box.height()) / 2,
                            box.width(), box.height());
    if (!r.effective.isEmpty())
        r.effectiveRect = QRect(r.rebateFieldRect.right() + 1 + kGap, secondTop, columns_.effective, secondHeight);
    const QFontMetrics tags(tagFont());
    r.badgeRect = QRect(r.quantityFieldRect.right() + 2, r.quantityFieldRect.top() - 2, tagWidth(tags, QStringLiteral("+1")),
                        tags.height() + 2);

    // The description takes what is left; the title gives way to its tags.
    const int descriptionRight = r.rebateBoxRect.left() - px(10);
    const int titleRight = twoLines_ ? qtyLeft - px(10) : descriptionRight;
    TextBlock block = textBlock(h);
    if (twoLines_) {
        block.titleTop = firstTop - top + (firstHeight - QFontMetrics(titleFont()).height()) / 2;
        block.smallTop = secondTop - top + (secondHeight - QFontMetrics(smallFont()).height()) / 2;
    }
    const QFontMetrics fm(titleFont());
    int room = titleRight - kPadLeft;
    if (item.isUnreferenced()) room -= tagWidth(tags, QStringLiteral("Non référencé")) + kGap;
    if (item.isFreeItem) room -= tagWidth(tags, QStringLiteral("Libre")) + kGap;
    room = qMax(0, room);
    if (s.titleRoom != room) {
        s.title = fm.elidedText(item.product.title, Qt::ElideRight, room);
        s.titleWidth = fm.horizontalAdvance(s.title);
        s.titleRoom = room;
    }
    r.title = s.title;
    r.titleRect = QRect(kPadLeft, top + block.titleTop, s.titleWidth, fm.height());
    const QFontMetrics sm(smallFont());
    int left = kPadLeft;
    if (item.variantLabel) {
        // The variant label gives way to the price, which is never cut.
        const int variantRoom = descriptionRight - kPadLeft - sm.horizontalAdvance(r.catalogue) - kGap;
        const QString variant = sm.elidedText(QStringLiteral("• ") + *item.variantLabel, Qt::ElideRight, qMax(0, variantRoom));
        if (!variant.isEmpty()) left += sm.horizontalAdvance(variant) + kGap;
    }
    r.catalogueRect = QRect(left, top + block.smallTop, s.catalogueWidth, sm.height());
    return r;
}

// ---- painting ----

void CartView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.fillRect(event->rect(), palette::darkBackground);
    const int step = heightOfRow() + kRowSpacing;
    const int first = qMax(0, (event->rect().top() + verticalScrollBar()->value()) / step);
    for (int i = first; i < rows_.size(); ++i) {
        if (rowTop(i) > event->rect().bottom()) break;
        paintRow(p, i);
    }
}

void CartView::paintRow(QPainter& p, int position) {
    const Row r = layoutRow(position);
    const bool swiped = swipeOffset_ > 0 && rows_[position].key == swipeKey_;
    if (swiped) {
        p.fillRect(r.rect, palette::red);
        const QPixmap bin = icons::pixmap(icons::Icon::Delete, Qt::white, 24);
        p.drawPixmap(r.rect.right() - 40, r.rect.top() + (r.rect.height() - 24) / 2, bin);
        p.fillRect(r.rect.adjusted(0, 0, -swipeOffset_, 0), r.background);
    } else {
        p.fillRect(r.rect, r.background);
    }
    p.save();
    p.setClipRect(r.rect);
    p.setRenderHint(QPainter::Antialiasing);

    // Title, then its tags.
    p.setFont(titleFont());
    p.setPen(r.stockWarning ? palette::red : kText);
    p.drawText(r.titleRect, Qt::AlignLeft | Qt::AlignVCenter, r.title);
    const QFont tags = tagFont();
    const QFontMetrics tagMetrics(tags);
    int x = r.titleRect.right() + 1 + kGap;
    const auto pill = [&](const QString& text, const QColor& colour) {
        const int w = tagWidth(tagMetrics, text);
        const int h = tagMetrics.height() + 2;
        paintPill(p, QRect(x, r.titleRect.center().y() - h / 2, w, h), text, colour, tags);
        x += w + kGap;
    };
    if (r.item.isUnreferenced()) pill(QStringLiteral("Non référencé"), palette::amber);
    if (r.item.isFreeItem) pill(QStringLiteral("Libre"), palette::orange);

    // The small line: the variant, the catalogue price, the stock warning.
    const QFont small = smallFont();
    const QFontMetrics sm(small);
    p.setFont(small);
    if (r.item.variantLabel) {
        const QString variant = sm.elidedText(QStringLiteral("• ") + *r.item.variantLabel, Qt::ElideRight,
                                              qMax(0, r.catalogueRect.left() - kGap - kPadLeft));
        p.setPen(kDim);
        p.drawText(QRect(kPadLeft, r.catalogueRect.top(), r.catalogueRect.left() - kPadLeft, r.catalogueRect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, variant);
    }
    p.setPen(kDim);
    p.drawText(r.catalogueRect, Qt::AlignLeft | Qt::AlignVCenter, r.catalogue);
    if (r.stockWarning) {
        const int left = r.catalogueRect.right() + 1 + px(10);
        const int room = r.rebateBoxRect.left() - px(10) - left;
        p.setPen(palette::red);
        p.drawText(QRect(left, r.catalogueRect.top(), qMax(0, room), r.catalogueRect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   sm.elidedText(QStringLiteral("Stock insuffisant"), Qt::ElideRight, qMax(0, room)));
    }

    // The rebate box and its field, in the theme's look.
    p.drawPixmap(r.rebateBoxRect.topLeft(), look(r.rebateOn ? Look::BoxOn : Look::BoxOff, r.rebateBoxRect.size()));
    const auto field = [&](const QRect& rect, bool enabled) {
        p.drawPixmap(rect.topLeft(), look(enabled ? Look::Field : Look::FieldDisabled, rect.size()));
    };
    const QFont fieldFont = fieldLook_->font();
    const QFontMetrics ff(fieldFont);
    if (rows_[position].key != rebateKey_) {
        field(r.rebateFieldRect, r.rebateOn);
        const QRect inner = r.rebateFieldRect.adjusted(px(6), 0, -px(6), 0);
        const int suffixWidth = ff.horizontalAdvance(currency_);
        p.setFont(fieldFont);
        p.setPen(QColor(0x75, 0x75, 0x75));
        p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, currency_);
        p.setPen(r.rebateOn ? palette::withAlpha(Qt::white, 0.9) : kDisabledText);
        const QString shown = r.rebateText.isEmpty() ? QStringLiteral("0") : r.rebateText;
        if (r.rebateText.isEmpty()) p.setPen(kDisabledText);
        p.drawText(inner.adjusted(0, 0, -suffixWidth - px(4), 0), Qt::AlignRight | Qt::AlignVCenter, shown);
    }
    if (rows_[position].key != qtyKey_) {
        field(r.quantityFieldRect, true);
        p.setFont(fieldFont);
        p.setPen(palette::withAlpha(Qt::white, 0.9));
        p.drawText(r.quantityFieldRect, Qt::AlignCenter, r.quantityText);
    }

    // The reduced price after the rebate field, the "+1" badge, the line total, the delete icon.
    if (!r.effective.isEmpty()) {
        p.setFont(small);
        p.setPen(palette::green);
        p.drawText(r.effectiveRect, Qt::AlignLeft | Qt::AlignVCenter, r.effective);
    }
    if (r.badge) paintPill(p, r.badgeRect, QStringLiteral("+1"), palette::green, tags);
    p.setFont(amountFont());
    p.setPen(kText);
    p.drawText(r.totalRect.adjusted(0, 0, -px(4), 0), Qt::AlignRight | Qt::AlignVCenter, r.total);
    const QRect icon(r.deleteRect.center().x() - 10, r.deleteRect.center().y() - 10, 20, 20);
    deleteIcon().paint(&p, icon);
    p.restore();
}

// The style draws the box and the fields through the theme's style sheet, which costs more than
// the rest of a row; each state is drawn once into a picture that every row then shows.
const QPixmap& CartView::look(Look kind, const QSize& size) {
    const qreal ratio = devicePixelRatioF();
    const quint64 key = quint64(kind) | quint64(size.width() & 0xffff) << 8 |
                        quint64(size.height() & 0xffff) << 24 | quint64(qRound(ratio * 100) & 0xffff) << 40;
    auto found = looks_.find(key);
    if (found != looks_.end()) return *found;
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect rect(QPoint(0, 0), size);
    if (kind == Look::BoxOn || kind == Look::BoxOff) {
        QStyleOptionButton box;
        box.initFrom(boxLook_);
        box.rect = rect;
        box.text = boxLook_->text();
        box.state |= kind == Look::BoxOn ? QStyle::State_On : QStyle::State_Off;
        box.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        box.state |= QStyle::State_Active;  // the same look whichever window has the keyboard
        p.setFont(boxLook_->font());
        boxLook_->style()->drawControl(QStyle::CE_CheckBox, &box, &p, boxLook_);
    } else {
        QStyleOptionFrame frame;
        frame.initFrom(fieldLook_);
        frame.rect = rect;
        frame.lineWidth = fieldLook_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, fieldLook_);
        frame.midLineWidth = 0;
        frame.state |= QStyle::State_Sunken;
        frame.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        frame.state |= QStyle::State_Active;  // the same look whichever window has the keyboard
        if (kind == Look::FieldDisabled) frame.state &= ~QStyle::State_Enabled;
        fieldLook_->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &p, fieldLook_);
    }
    p.end();
    return *looks_.insert(key, picture);
}

void CartView::changeEvent(QEvent* event) {
    // A new theme or text scale: the pictures are drawn again, and the texts measured again in
    // the new fonts, rows taller or shorter.
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
        looks_.clear();
        for (State& state : rows_) describe(state);
        updateColumns();
        updateLineMode();
        updateScrollRange(true);
        placeEditors();
        viewport()->update();
        break;
    default:
        break;
    }
    QAbstractScrollArea::changeEvent(event);
}

// ---- the two fields ----

void CartView::placeEditors() {
    const int q = positionOfKey(qtyKey_);
    if (!qtyKey_.isEmpty() && q < 0) closeQuantity();  // its line went
    else if (q >= 0) qtyEditor_->setGeometry(layoutRow(q).quantityFieldRect);
    const int r = positionOfKey(rebateKey_);
    if (!rebateKey_.isEmpty() && r < 0) closeRebate();
    else if (r >= 0) rebateEditor_->setGeometry(layoutRow(r).rebateFieldRect);
}

QLineEdit* CartView::quantityEditor() const { return qtyEditor_; }
QLineEdit* CartView::rebateEditor() const { return rebateEditor_; }
int CartView::quantityEditorRow() const { return positionOfKey(qtyKey_); }
int CartView::rebateEditorRow() const { return positionOfKey(rebateKey_); }

QLineEdit* CartView::editQuantity(int position) {
    if (position < 0 || position >= rows_.size()) return nullptr;
    const QString key = rows_[position].key;
    if (qtyKey_ != key) {
        if (qtyEditor_->hasFocus()) qtyEditor_->clearFocus();  // the other line's entry is applied
        const int now = positionOfKey(key);
        if (now < 0) return nullptr;
        position = now;
        qtyKey_ = key;
        qtyDirty_ = false;
        qtyEditor_->setText(quantityText(rows_[position].item.quantity));
        qtyEditor_->setGeometry(layoutRow(position).quantityFieldRect);
        qtyEditor_->show();
        updateRow(position);
    }
    scrollToRow(position);
    qtyEditor_->setFocus(Qt::OtherFocusReason);
    qtyEditor_->selectAll();  // what is typed next replaces the quantity
    return qtyEditor_;
}

QLineEdit* CartView::editRebate(int position) {
    if (position < 0 || position >= rows_.size() || !rows_[position].rebateOn) return nullptr;
    const QString key = rows_[position].key;
    if (rebateKey_ != key) {
        if (rebateEditor_->hasFocus()) rebateEditor_->clearFocus();
        const int now = positionOfKey(key);
        if (now < 0 || !rows_[now].rebateOn) return nullptr;
        position = now;
        rebateKey_ = key;
        {
            const QSignalBlocker block(rebateEditor_);
            rebateEditor_->setText(rows_[position].rebateText);
        }
        rebateEditor_->setGeometry(layoutRow(position).rebateFieldRect);
        rebateEditor_->show();
        updateRow(position);
    }
    scrollToRow(position);
    rebateEditor_->setFocus(Qt::OtherFocusReason);
    return rebateEditor_;
}

void CartView::stopGlide() {
    if (!scrollAnimation_) return;
    scrollAnimation_->stop();  // and deleted
    scrollAnimation_ = nullptr;
}

// The row whose field takes the keyboard comes into sight whole: what is typed is seen.
void CartView::scrollToRow(int position) {
    const int top = rowTop(position);
    const int bottom = top + heightOfRow();
    int by = 0;
    if (top < 0) by = top;
    else if (bottom > viewport()->height()) by = bottom - viewport()->height();
    if (by == 0) return;
    stopGlide();  // the glide to the newest line would take it away
    verticalScrollBar()->setValue(verticalScrollBar()->value() + by);
}

void CartView::closeQuantity() {
    const int position = positionOfKey(qtyKey_);
    qtyKey_.clear();
    qtyDirty_ = false;
    qtyEditor_->hide();
    updateRow(position);
}

void CartView::closeRebate() {
    const int position = positionOfKey(rebateKey_);
    if (position >= 0) rows_[position].rebateText = rebateEditor_->text();
    rebateKey_.clear();
    rebateEditor_->hide();
    updateRow(position);
}

bool CartView::eventFilter(QObject* watched, QEvent* event) {
    // Escape leaves a field of the cart rather than asking to cancel the sale: the quantity typed
    // is dropped, the rebate stays as typed (it applies at each key), and the scanner has the
    // keyboard again.
    if ((watched == qtyEditor_ || watched == rebateEditor_) &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (watched == qtyEditor_) {
                    qtyDirty_ = false;
                    const int position = positionOfKey(qtyKey_);
                    if (position >= 0) qtyEditor_->setText(quantityText(rows_[position].item.quantity));
                }
                static_cast<QWidget*>(watched)->clearFocus();
            }
            return true;
        }
    }
    if (watched == qtyEditor_) {
        if (event->type() == QEvent::FocusIn) {
            QTimer::singleShot(0, qtyEditor_, [this] { qtyEditor_->selectAll(); });
        } else if (event->type() == QEvent::FocusOut) {
            // Enter and the loss of focus that follows it commit one entry once.
            QTimer::singleShot(0, this, [this] {
                if (qtyEditor_->hasFocus()) return;
                commitQuantity();
                if (!qtyEditor_->hasFocus()) closeQuantity();
            });
            commitQuantity();
        }
    } else if (watched == rebateEditor_ && event->type() == QEvent::FocusOut) {
        QTimer::singleShot(0, this, [this] {
            if (!rebateEditor_->hasFocus() && !rebateKey_.isEmpty()) closeRebate();
        });
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void CartView::commitQuantity() {
    if (!qtyDirty_) return;
    qtyDirty_ = false;
    applyQuantity(qtyKey_, qtyEditor_->text());
}

void CartView::applyQuantity(const QString& key, const QString& text) {
    const int position = positionOfKey(key);
    if (position < 0) return;
    if (text == quantityText(rows_[position].item.quantity)) return;
    QPointer<CartView> self(this);
    const std::optional<double> value = pos_.parseAndSetQuantity(position, text);
    if (!self) return;
    const int now = positionOfKey(key);
    if (!value) {
        // An entry that cannot be read: the field shows the quantity again.
        if (now >= 0 && qtyKey_ == key) qtyEditor_->setText(quantityText(rows_[now].item.quantity));
        return;
    }
    if (*value > 0) {
        if (now >= 0 && qtyKey_ == key && !qtyEditor_->hasFocus()) qtyEditor_->setText(quantityText(rows_[now].item.quantity));
        return;
    }
    askRemoval(key);
}

void CartView::askRemoval(const QString& key) {
    const int position = positionOfKey(key);
    if (position < 0) return;
    QPointer<CartView> self(this);
    const int generation = rows_[position].generation;
    ConfirmDialog* question = ConfirmDialog::ask(this, "Supprimer l'article ?",
                       QStringLiteral("Retirer \"%1\" du panier ?").arg(rows_[position].item.product.title), "Non",
                       "Oui, supprimer", [self, key, generation](bool yes) {
                           if (!self) return;
                           // The line may have gone, or been added afresh, by now.
                           const int now = self->positionOfKey(key);
                           if (now < 0 || self->rows_[now].generation != generation) return;
                           if (yes) {
                               self->pos_.removeItem(now);
                           } else {
                               if (self->qtyKey_ == key)
                                   self->qtyEditor_->setText(quantityText(self->rows_[now].item.quantity));
                               self->updateRow(now);
                           }
                       });
    question->setScanNote(ConfirmDialog::kScanNotAdded);
}

void CartView::onRebateEdited(const QString& text) {
    const int position = positionOfKey(rebateKey_);
    if (position >= 0 && rows_[position].rebateOn) pos_.setLineDiscountDa(position, AmountFilter::read(text));
}

void CartView::setRebateOn(int position, bool on) {
    if (position < 0 || position >= rows_.size()) return;
    State& s = rows_[position];
    if (s.rebateOn == on) return;
    if (!on && rebateKey_ == s.key) {
        rebateEditor_->clearFocus();
        closeRebate();
    }
    s.rebateOn = on;
    const double amount = on ? AmountFilter::read(s.rebateText) : 0.0;
    updateRow(position);
    pos_.setLineDiscountDa(position, amount);
}

// The fields in cart order: each line's quantity, then its rebate while it is on.
bool CartView::moveAlong(bool forward) {
    QList<std::pair<int, bool>> stops;  // (position, rebate)
    for (int i = 0; i < rows_.size(); ++i) {
        stops.append({i, false});
        if (rows_[i].rebateOn) stops.append({i, true});
    }
    int current = -1;
    if (qtyEditor_->hasFocus()) current = int(stops.indexOf({positionOfKey(qtyKey_), false}));
    else if (rebateEditor_->hasFocus()) current = int(stops.indexOf({positionOfKey(rebateKey_), true}));
    else return false;
    const int next = current + (forward ? 1 : -1);
    if (current < 0 || next < 0 || next >= stops.size()) return false;
    const QString key = rows_[stops[next].first].key;
    const bool rebate = stops[next].second;
    // The field left applies its entry first, which may change the lines.
    if (qtyEditor_->hasFocus()) commitQuantity();
    const int position = positionOfKey(key);
    if (position < 0) return false;
    if (rebate) return editRebate(position) != nullptr;
    return editQuantity(position) != nullptr;
}

void CartView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Tab into the cart opens the first line's quantity, Shift+Tab the last line's.
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason) return;
    if (rows_.isEmpty()) {
        focusNextPrevChild(event->reason() == Qt::TabFocusReason);
        return;
    }
    editQuantity(event->reason() == Qt::TabFocusReason ? 0 : int(rows_.size()) - 1);
}

bool CartView::focusNextPrevChild(bool next) {
    if (moveAlong(next)) return true;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool CartView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // A cut title shows whole in a tooltip.
        auto* help = static_cast<QHelpEvent*>(event);
        const int position = rowAt(help->pos());
        if (position >= 0) {
            const Row r = layoutRow(position);
            if (r.titleRect.contains(help->pos()) && r.title != r.item.product.title) {
                QToolTip::showText(help->globalPos(), r.item.product.title, viewport(), r.titleRect);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- the mouse: the painted controls, and the swipe ----

void CartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    const int position = rowAt(at);
    swipeKey_.clear();
    swipeStartX_ = -1;
    pressed_ = {};
    if (position < 0) return;
    const Row r = layoutRow(position);
    if (r.quantityFieldRect.contains(at)) {
        if (QLineEdit* field = editQuantity(position)) {
            QTimer::singleShot(0, field, [field] { field->selectAll(); });
        }
        return;
    }
    if (r.rebateFieldRect.contains(at)) {
        // A field that is not open yet would let the keys typed next go nowhere: say why.
        if (!editRebate(position))
            SnackBar::show(this, kRebateOffHint, SnackBar::Kind::Warning, kRebateOffHintMs);
        return;
    }
    if (const Control control = controlAt(at, position); control != Control::None) {
        pressed_ = {rows_[position].key, control, verticalScrollBar()->value()};  // acted on at release
        return;
    }
    swipeKey_ = rows_[position].key;
    swipeStartX_ = at.x();
    event->accept();
}

void CartView::mouseMoveEvent(QMouseEvent* event) {
    if (swipeStartX_ >= 0) {
        swipeOffset_ = qMax(0, swipeStartX_ - int(event->position().x()));
        updateRow(positionOfKey(swipeKey_));
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CartView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (swipeStartX_ >= 0) {
        const int position = positionOfKey(swipeKey_);
        const bool remove = position >= 0 && swipeOffset_ > viewport()->width() * kSwipeRemoveFraction;
        swipeStartX_ = -1;
        swipeOffset_ = 0;
        swipeKey_.clear();
        updateRow(position);
        // Dragging the row to the left removes its line, without a question.
        if (remove) pos_.removeItem(position);
        return;
    }
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    // As a button: the release acts only on the control the press began on, on the same line,
    // with the view where it stood. A press that opened a field and scrolled it into sight, a line
    // gone or moved meanwhile, a release beside the control: nothing, since what now lies under
    // the pointer is not what the cashier aimed at.
    const Press pressed = std::exchange(pressed_, {});
    if (pressed.control == Control::None || pressed.scroll != verticalScrollBar()->value()) return;
    const int position = rowAt(at);
    if (position < 0 || rows_[position].key != pressed.key || controlAt(at, position) != pressed.control) return;
    if (pressed.control == Control::Delete) pos_.removeItem(position);
    else setRebateOn(position, !rows_[position].rebateOn);
}

// The second press of a double click is no press of its own: a double click on a delete control
// would otherwise remove the line that took the removed one's place.
void CartView::mouseDoubleClickEvent(QMouseEvent* event) {
    pressed_ = {};
    event->accept();
}

CartView::Control CartView::controlAt(const QPoint& point, int position) const {
    const Row r = layoutRow(position);
    if (r.deleteRect.contains(point)) return Control::Delete;
    if (r.rebateBoxRect.contains(point)) return Control::RebateBox;
    return Control::None;
}

} // namespace kestrova
