/*
 * Shows and edits one line of the cart. Data comes in through start() for a fresh line or
 * setLine() for a new state of the same one; both store the item and call showLine(), which builds
 * the texts and asks for a repaint only if something drawn differs. Edits go out to PosProvider
 * under position_, from the rebate box and field, the quantity field, the delete button and the
 * swipe. placeControls() sets the geometry of the child widgets, and the rectangles of the painted
 * texts are measured from it. The background colour follows the highlight, the stock warning and
 * the parity of the position.
 */
#include "features/pos/widgets/cart_panel_row.h"

#include "core/utils/formatters.h"
#include "features/pos/pos_provider.h"
#include "shared/widgets/amount_filter.h"
#include "features/pos/widgets/quantity_text.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/barcode_listener.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/suffix_line_edit.h"

#include <QCheckBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

namespace kestrova {

using formatters::formatCurrency;

namespace {

// How far a row must be dragged to the left, as a part of its width, to remove its line.
constexpr double kSwipeRemoveFraction = 0.4;
constexpr int kPadLeft = 12;
constexpr int kPadRight = 4;
constexpr int kGap = 6;

int px(double logical) { return theme::scaledPixels(logical); }
int fieldHeight() { return px(30); }
// Room for a rebate of six figures beside the currency in the field's own font: a clipped amount
// ("500" for 1 500) reads as another.
int rebateFieldWidth(const QLineEdit* field, const QString& currency) {
    // Measured in the field's current font, so the width is worked out again at each placement
    // instead of being stored.
    const QFontMetrics fm(field->font());
    return fm.horizontalAdvance(QStringLiteral("000 000")) + fm.horizontalAdvance(currency) + px(28);
}
// 80 - 28 leaves a field of 52 pixels; the strip to its right, still inside the quantity column,
// is where badgeRect() puts the "+1".
int qtyFieldWidth() { return CartPanelRow::kQuantityWidth - 28; }

const QColor kText(255, 255, 255, 235);
const QColor kDim(255, 255, 255, 153);

// The quantity field: selects its whole text when clicked, commits on Enter or when it loses the
// keyboard, and hands the keyboard back to the scanner after Enter.
class QuantityField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> onFocusOut;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const bool hadFocus = hasFocus();
        QLineEdit::mousePressEvent(event);
        if (!hadFocus) selectAll();
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        // When a click gives the focus, the press itself is handled after this event and would
        // place the cursor and drop the selection. The zero timer selects once that is over, and
        // with the field as its context it does not fire after the field is destroyed.
        QTimer::singleShot(0, this, [this] { selectAll(); });
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (onFocusOut) onFocusOut();
    }
};

// The one delete icon of every row, drawn once.
const QIcon& deleteIcon() {
    // Built at the first call rather than at program start, since a pixmap needs the application
    // object to exist.
    static const QIcon icon = icons::make(icons::Icon::Delete, palette::withAlpha(Qt::white, 0.6), 20);
    return icon;
}

struct Tag {
    QString text;
    QColor colour;
};

// The 10 pixels are 5 on each side of the centred text. shownTitle() reserves room with this width
// and paintEvent() draws with it, so both must keep using it.
int tagWidth(const QFontMetrics& fm, const QString& text) { return fm.horizontalAdvance(text) + 10; }

// Leaves the painter with a white pen and the tag font; the caller sets its own before it draws
// more text.
void paintPill(QPainter& p, const QRect& box, const QString& text, const QColor& colour, const QFont& font) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(box, 4, 4);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
}

} // namespace

QString CartPanelRow::rebateText(double value) { return AmountFilter::text(value); }

QString CartPanelRow::quantityText(double quantity) { return kestrova::quantityText(quantity); }

QFont CartPanelRow::titleFont() { return theme::scaledFont(15, QFont::Bold); }
QFont CartPanelRow::amountFont() { return theme::scaledFont(15, QFont::Bold); }
QFont CartPanelRow::smallFont() { return theme::scaledFont(12); }
QFont CartPanelRow::tagFont() { return theme::scaledFont(10, QFont::Bold); }

// paintEvent() keeps px(4) free at the right of the total, so the extra px(8) leaves the text
// uncut with a little air on its left.
int CartPanelRow::totalWidthFor(const QString& text) {
    return QFontMetrics(amountFont()).horizontalAdvance(text) + px(8);
}

int CartPanelRow::effectiveWidthFor(const QString& text) {
    return QFontMetrics(smallFont()).horizontalAdvance(text) + px(2);
}

QString CartPanelRow::effectiveTextOf(double price, const QString& currency) {
    return QStringLiteral("→ ") + formatCurrency(price, currency);
}

CartPanelRow::CartPanelRow(PosProvider& pos, const QString& currency, QWidget* parent)
    : QWidget(parent), pos_(pos), currency_(currency) {
    build();
}

CartPanelRow::CartPanelRow(PosProvider& pos, const CartItem& item, int position, const QString& currency,
                           QWidget* parent)
    : QWidget(parent), pos_(pos), currency_(currency) {
    build();
    start(item, position);
}

// Runs once, from either constructor, and before start(), which uses the controls, the timer and
// the animation made here.
void CartPanelRow::build() {
    setObjectName("cartRow");
    // Qt no longer erases the background, so paintEvent() must cover the whole row with opaque
    // colour at every paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    columns_.total = px(kTotalMinWidth);

    rebateBox_ = new QCheckBox(QStringLiteral("Rabais (DA)"), this);
    rebateBox_->setObjectName("rebateBox");
    rebateBox_->setFocusPolicy(Qt::NoFocus);
    rebateField_ = new SuffixLineEdit(this);
    rebateField_->setObjectName("rebateField");
    rebateField_->setProperty("role", "compact");
    rebateField_->setPlaceholderText("0");
    rebateField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rebateField_->setSuffix(currency_);
    rebateField_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    BarcodeListener::markScanAware(rebateField_);
    auto* qty = new QuantityField(this);
    qtyField_ = qty;
    qtyField_->setObjectName("qtyField");
    qtyField_->setProperty("role", "compact");
    qtyField_->setAlignment(Qt::AlignCenter);
    BarcodeListener::markScanAware(qtyField_);
    deleteButton_ = new QPushButton(this);
    deleteButton_->setObjectName("deleteButton");
    deleteButton_->setToolTip("Supprimer");
    deleteButton_->setIcon(deleteIcon());
    deleteButton_->setFlat(true);
    deleteButton_->setFocusPolicy(Qt::NoFocus);
    deleteButton_->setProperty("role", "rowIcon");
    backgroundAnimation_ = new QVariantAnimation(this);

    auto* filter = AmountFilter::attach(rebateField_);
    connect(filter, &AmountFilter::edited, this, &CartPanelRow::onRebateEdited);
    // Done with the field (Enter or the field left): it shows the rebate the line is charged.
    connect(rebateField_, &QLineEdit::editingFinished, this, [this] {
        if (rebateOn_) rebateField_->setText(rebateText(item_.lineDiscountDa));
    });
    // Enter applies the rebate and gives the keyboard back to the scanner.
    connect(rebateField_, &QLineEdit::returnPressed, this, [this] { rebateField_->clearFocus(); });
    connect(rebateBox_, &QCheckBox::toggled, this, &CartPanelRow::onRebateToggled);
    // textEdited comes from the user's typing only, not from setText(), so a refresh of the field
    // never counts as an entry to commit.
    connect(qtyField_, &QLineEdit::textEdited, this, [this] { qtyDirty_ = true; });
    // Enter applies the entry and gives the keyboard back to the scanner; the loss of focus that
    // follows finds nothing left to apply.
    connect(qtyField_, &QLineEdit::returnPressed, this, [this] {
        commitQuantity();
        qtyField_->clearFocus();
    });
    // After the commit the field shows the stored quantity in its usual form again, whatever was
    // typed, unless it holds the focus once more.
    qty->onFocusOut = [this] {
        commitQuantity();
        if (!qtyField_->hasFocus()) qtyField_->setText(quantityText(item_.quantity));
    };
    // position_ is read at the click, not when the connection is made, so a row that has moved
    // removes the line it shows now.
    connect(deleteButton_, &QPushButton::clicked, this, [this] { pos_.removeItem(position_); });

    // The end of the flash: green holds for 800 ms, then both flags drop and the colour fades back
    // over another 800 ms.
    highlightTimer_.setSingleShot(true);
    highlightTimer_.setInterval(kHighlightMs);
    connect(&highlightTimer_, &QTimer::timeout, this, [this] {
        highlighted_ = false;
        badge_ = false;
        setBackground(true);
    });
    backgroundAnimation_->setDuration(kHighlightMs);
    backgroundAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    // background_ is the one colour paintEvent() uses; each step of the fade stores its value
    // there and repaints.
    connect(backgroundAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        background_ = v.value<QColor>();
        update();
    });
    background_ = palette::darkRowEven;
    placeControls();
}

// Clears what an earlier line may have left in a reused row: an entry not committed, a drag under
// way, the rebate state and the fade.
void CartPanelRow::start(const CartItem& item, int position) {
    // A removal question still open for the earlier line compares this number when it is answered,
    // and then leaves the new line alone.
    ++generation_;
    item_ = item;
    position_ = position;
    qtyDirty_ = false;
    swipeStartX_ = -1;
    swipeOffset_ = 0;
    rebateField_->setText(rebateText(item_.lineDiscountDa));
    rebateOn_ = item_.lineDiscountDa > 0;
    {
        // Without the blocker, ticking the box here would run onRebateToggled() and send a
        // discount to PosProvider while the line is only being shown.
        const QSignalBlocker block(rebateBox_);
        rebateBox_->setChecked(rebateOn_);
    }
    qtyField_->setText(quantityText(item_.quantity));
    showLine();
    startHighlight(false);
    backgroundAnimation_->stop();
    background_ = targetBackground();
}

// Keeps the old quantity and position to choose the flash at the end. The rebate box is left as it
// is: ticked with 0 in its field it gives a discount of 0, and a box that followed the discount
// would untick itself while the user is about to type.
void CartPanelRow::setLine(const CartItem& item, int position) {
    const double oldQuantity = item_.quantity;
    const int oldPosition = position_;
    item_ = item;
    position_ = position;
    // Text being typed is never overwritten; with the rebate off the field keeps the text that
    // ticking the box applies again.
    const QString wanted = rebateText(item_.lineDiscountDa);
    if (rebateOn_ && rebateField_->text() != wanted && !rebateField_->hasFocus()) rebateField_->setText(wanted);
    if (!qtyField_->hasFocus() && item_.quantity != oldQuantity) qtyField_->setText(quantityText(item_.quantity));
    showLine();
    // From 2 to 3 the row flashes with the badge, from 3 to 2 without it. With the quantity
    // unchanged, the colour is set at once only if the row moved or no fade is running, so a
    // frequent refresh does not cut a fade short.
    if (item_.quantity > oldQuantity) startHighlight(true);
    else if (item_.quantity != oldQuantity) startHighlight(false);
    else if (oldPosition != position_ || !backgroundAnimation_->state()) setBackground(false);
}

void CartPanelRow::setColumns(const CartColumns& columns) {
    // Equal widths change nothing, so the controls are not placed again and the row is not
    // repainted.
    if (columns == columns_) return;
    columns_ = columns;
    placeControls();
    update();
}

bool CartPanelRow::hasStockWarning() const { return item_.lacksStock(); }

QLineEdit* CartPanelRow::rebateField() const { return rebateField_; }

QString CartPanelRow::totalText() const { return total_; }
QString CartPanelRow::catalogueText() const { return catalogue_; }
QString CartPanelRow::effectiveText() const { return effective_; }

void CartPanelRow::showLine() {
    const QString total = formatCurrency(item_.effectiveUnitPrice() * item_.quantity, currency_);
    const QString catalogue = QStringLiteral("Catalogue : ") + formatCurrency(item_.catalogPrice(), currency_);
    // Both are needed: a ticked box with no amount has no reduced price to show, and neither has a
    // box that is off.
    const bool showEffective = rebateOn_ && item_.lineDiscountDa > 0;
    const QString effective = showEffective ? effectiveTextOf(item_.effectiveUnitPrice(), currency_) : QString();
    // Stands before the early return below, because the box can change state while all the texts
    // stay the same.
    rebateField_->setEnabled(rebateOn_);
    // The till notifies often; a row whose drawing did not change is not painted again.
    const QString drawn = item_.product.title + QChar(1) + item_.variantLabel.value_or(QString()) + QChar(1) +
                          QString::number(int(hasStockWarning())) + QString::number(int(item_.isFreeItem)) +
                          QString::number(int(item_.isUnreferenced()));
    if (total == total_ && catalogue == catalogue_ && effective == effective_ && drawn == drawn_) return;
    total_ = total;
    catalogue_ = catalogue;
    effective_ = effective;
    drawn_ = drawn;
    update();
}

namespace {
int rowHeight() {
    // The same stack as in textBlock(): title, 2 pixels, small line. A change of the gap must be
    // made in both.
    const int text = QFontMetrics(CartPanelRow::titleFont()).height() + 2 + QFontMetrics(CartPanelRow::smallFont()).height();
    return qMax(text, fieldHeight()) + px(6);  // seven lines in sight at 768 pixels
}
} // namespace

QSize CartPanelRow::sizeHint() const { return {minimumSizeHint().width(), rowHeight()}; }

// Never shorter than its hint either: a list laid out in a room not yet grown for its new line
// would otherwise squeeze every row by a pixel, and move, resize and repaint all of them twice.
QSize CartPanelRow::minimumSizeHint() const {
    // Room for the controls and the amounts; the title gives way first.
    const int controls = rebateBox_->sizeHint().width() + kGap + rebateFieldWidth(rebateField_, currency_) + kGap + columns_.effective +
                         kQuantityWidth + columns_.total + kDeleteWidth;
    // px(120) is the least room kept for the description; wider rows give it all the rest.
    return {kPadLeft + px(120) + controls + kPadRight, rowHeight()};
}

// From the right: the delete button, the total, the quantity, then the rebate box, its field and
// the room for the reduced price; the description takes what is left.
void CartPanelRow::placeControls() {
    // A row without a height yet is placed by the height it asks for.
    const int h = height() > 0 ? height() : sizeHint().height();
    const int right = width() - kPadRight;
    const int fieldTop = (h - fieldHeight()) / 2;
    deleteButton_->setGeometry(right - kDeleteWidth, (h - 32) / 2, kDeleteWidth, 32);
    // With a width of 800 and a total column of 100: right is 796, the delete button starts at
    // 756, and qtyLeft is 756 - 100 - 80 = 576.
    const int qtyLeft = right - kDeleteWidth - columns_.total - kQuantityWidth;
    qtyField_->setGeometry(qtyLeft + 2, fieldTop, qtyFieldWidth(), fieldHeight());
    // The room for the reduced price is kept even in a row that has none, so the rebate fields
    // line up from row to row. From a qtyLeft of 576, a room of 90 gives 576 - 6 - 90 - 6 = 474,
    // and no room gives 570.
    const int fieldRight = qtyLeft - kGap - columns_.effective - (columns_.effective ? kGap : 0);
    rebateField_->setGeometry(fieldRight - rebateFieldWidth(rebateField_, currency_), fieldTop, rebateFieldWidth(rebateField_, currency_), fieldHeight());
    const QSize box = rebateBox_->sizeHint();
    rebateBox_->setGeometry(fieldRight - rebateFieldWidth(rebateField_, currency_) - kGap - box.width(), (h - box.height()) / 2, box.width(),
                            box.height());
}

// The right limit of all the description texts. It reads the geometry of the rebate box, so it is
// only right after placeControls() has run for the current size.
int CartPanelRow::descriptionRight() const { return rebateBox_->geometry().left() - px(10); }

QRect CartPanelRow::totalRect() const {
    const int right = width() - kPadRight - kDeleteWidth;
    return {right - columns_.total, 0, columns_.total, height()};
}

QRect CartPanelRow::effectiveRect() const {
    if (effective_.isEmpty()) return {};
    const QRect field = rebateField_->geometry();
    // QRect::right() is left + width - 1, hence the + 1. A field that ends at 474 puts the reduced
    // price at 480, and a room of 90 takes it to 570, one gap before the quantity column.
    return {field.right() + 1 + kGap, 0, columns_.effective, height()};
}

namespace {
struct TextBlock {
    int titleTop;
    int smallTop;
};
// Centres the two text lines as one block. In a row of 40, with fonts 20 and 15 high, the title
// starts at (40 - 37) / 2 = 1 and the small line at 1 + 20 + 2 = 23.
TextBlock textBlock(int rowHeight) {
    const int titleH = QFontMetrics(CartPanelRow::titleFont()).height();
    const int smallH = QFontMetrics(CartPanelRow::smallFont()).height();
    const int top = (rowHeight - (titleH + 2 + smallH)) / 2;
    return {top, top + titleH + 2};
}
} // namespace

// As wide as the title after cutting, not as the room it had, so the tags follow the text directly
// and the tooltip answers only over it.
QRect CartPanelRow::titleRect() const {
    const QFontMetrics fm(titleFont());
    const int width = fm.horizontalAdvance(shownTitle());
    return {kPadLeft, textBlock(height()).titleTop, width, fm.height()};
}

// The title gives way to its tags: cut with an ellipsis in the room they leave.
QString CartPanelRow::shownTitle() const {
    const QFontMetrics fm(titleFont());
    const QFontMetrics tags(tagFont());
    // With the right limit at 300 and one tag of 80, the title gets 300 - 12 - 80 - 6 = 202
    // pixels. The conditions and tag texts must match those in paintEvent(), or a tag would run
    // into the rebate box. Room below 0 counts as 0.
    int room = descriptionRight() - kPadLeft;
    if (item_.isUnreferenced()) room -= tagWidth(tags, QStringLiteral("Non référencé")) + kGap;
    if (item_.isFreeItem) room -= tagWidth(tags, QStringLiteral("Libre")) + kGap;
    return fm.elidedText(item_.product.title, Qt::ElideRight, qMax(0, room));
}

QRect CartPanelRow::catalogueRect() const {
    const QFontMetrics fm(smallFont());
    int left = kPadLeft;
    if (item_.variantLabel) {
        // The variant label gives way to the price, which is never cut.
        const int room = descriptionRight() - kPadLeft - fm.horizontalAdvance(catalogue_) - kGap;
        const QString variant =
            fm.elidedText(QStringLiteral("• ") + *item_.variantLabel, Qt::ElideRight, qMax(0, room));
        // A label cut to 60 pixels moves the price to 12 + 60 + 6 = 78. If no room is left the
        // label goes and the price starts at the padding.
        if (!variant.isEmpty()) left += fm.horizontalAdvance(variant) + kGap;
    }
    return {left, textBlock(height()).smallTop, fm.horizontalAdvance(catalogue_), fm.height()};
}

QRect CartPanelRow::badgeRect() const {
    const QFontMetrics fm(tagFont());
    const QRect field = qtyField_->geometry();
    const int w = tagWidth(fm, QStringLiteral("+1"));
    return {field.right() + 2, field.top() - 2, w, fm.height() + 2};
}

// No layout manages the controls, so each new size has to place them again.
void CartPanelRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControls();
}

bool CartPanelRow::event(QEvent* event) {
    // A cut title shows whole in a tooltip.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRect title = titleRect();
        if (title.contains(help->pos()) && shownTitle() != item_.product.title) {
            // Given the title's rectangle, Qt closes the tooltip by itself when the pointer leaves
            // it.
            QToolTip::showText(help->globalPos(), item_.product.title, this, title);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void CartPanelRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (swipeOffset_ > 0) {
        p.fillRect(rect(), palette::red);
        const QPixmap bin = icons::pixmap(icons::Icon::Delete, Qt::white, 24);
        p.drawPixmap(width() - 40, (height() - 24) / 2, bin);
        // Only the background gives way to the drag: at an offset of 50 in a row of 800 it covers
        // the left 750 pixels, and the red with the bin shows in the rest. The texts and controls
        // stay where they are.
        p.fillRect(rect().adjusted(0, 0, -swipeOffset_, 0), background_);
    } else {
        p.fillRect(rect(), background_);
    }
    if (item_.product.title.isEmpty() && total_.isEmpty()) return;  // a row kept ready, no line yet
    p.setRenderHint(QPainter::Antialiasing);
    const bool warning = hasStockWarning();

    // Title, then its tags.
    const QRect title = titleRect();
    p.setFont(titleFont());
    p.setPen(warning ? palette::red : kText);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
    const QFont tags = tagFont();
    const QFontMetrics tagMetrics(tags);
    // The pill lambda moves x on by the width of each tag and a gap, so a second tag lands beside
    // the first.
    int x = title.right() + 1 + kGap;
    const auto pill = [&](const QString& text, const QColor& colour) {
        const int w = tagWidth(tagMetrics, text);
        const int h = tagMetrics.height() + 2;
        paintPill(p, QRect(x, title.center().y() - h / 2, w, h), text, colour, tags);
        x += w + kGap;
    };
    if (item_.isUnreferenced()) pill(QStringLiteral("Non référencé"), palette::amber);
    if (item_.isFreeItem) pill(QStringLiteral("Libre"), palette::orange);

    // The small line: the variant, the catalogue price, the stock warning.
    const QFont small = smallFont();
    const QFontMetrics sm(small);
    p.setFont(small);
    const QRect catalogue = catalogueRect();
    if (item_.variantLabel) {
        // Takes back the sum of catalogueRect(): a price at 78 leaves 78 - 6 - 12 = 60 pixels, the
        // width the cut label was measured at, so the label is cut in the same place.
        const QString variant = sm.elidedText(QStringLiteral("• ") + *item_.variantLabel, Qt::ElideRight,
                                              qMax(0, catalogue.left() - kGap - kPadLeft));
        p.setPen(kDim);
        p.drawText(QRect(kPadLeft, catalogue.top(), catalogue.left() - kPadLeft, catalogue.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, variant);
    }
    p.setPen(kDim);
    p.drawText(catalogue, Qt::AlignLeft | Qt::AlignVCenter, catalogue_);
    if (warning) {
        const QString text = QStringLiteral("Stock insuffisant");
        const int left = catalogue.right() + 1 + px(10);
        // The warning comes last and gets only what the variant and the price leave; it is cut, or
        // not drawn at all, before it reaches the rebate box. The red title and tint still mark
        // the row.
        const int room = descriptionRight() - left;
        p.setPen(palette::red);
        p.drawText(QRect(left, catalogue.top(), qMax(0, room), catalogue.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   sm.elidedText(text, Qt::ElideRight, qMax(0, room)));
    }

    // The reduced price after the rebate field, the "+1" badge, the line total.
    if (!effective_.isEmpty()) {
        p.setPen(palette::green);
        p.drawText(effectiveRect(), Qt::AlignLeft | Qt::AlignVCenter, effective_);
    }
    if (badge_) paintPill(p, badgeRect(), QStringLiteral("+1"), palette::green, tags);
    // Set again here because the pills change the painter's font and pen.
    p.setFont(amountFont());
    p.setPen(kText);
    p.drawText(totalRect().adjusted(0, 0, -px(4), 0), Qt::AlignRight | Qt::AlignVCenter, total_);
}

// Starting a running timer begins its 800 ms afresh, so repeated scans keep the row green. The
// colour jumps to green without a fade; only the way back is animated.
void CartPanelRow::startHighlight(bool badge) {
    highlighted_ = true;
    badge_ = badge;
    highlightTimer_.start();
    setBackground(false);
}

// The flash wins over the stock warning, which shows again once the flash ends. With neither, even
// and odd positions alternate two shades, so a row that moves by one place changes its colour.
QColor CartPanelRow::targetBackground() const {
    const QColor base = position_ % 2 == 0 ? palette::darkRowEven : palette::darkRowOdd;
    // Tints are laid over the row's shade, so the row stays opaque.
    const auto over = [&base](const QColor& tint, double opacity) {
        // A plain mix of each channel: at opacity 0.35, a base of 0.2 and a tint of 0.8 give 0.2 *
        // 0.65 + 0.8 * 0.35 = 0.41.
        return QColor::fromRgbF(float(base.redF() * (1 - opacity) + tint.redF() * opacity),
                                float(base.greenF() * (1 - opacity) + tint.greenF() * opacity),
                                float(base.blueF() * (1 - opacity) + tint.blueF() * opacity));
    };
    if (highlighted_) return over(palette::green, 0.35);
    if (hasStockWarning()) return over(palette::red, 0.14);
    return base;
}

void CartPanelRow::setBackground(bool animate) {
    const QColor target = targetBackground();
    // Stopped in both cases; a fade still running would go on writing its own colours over the new
    // one.
    backgroundAnimation_->stop();
    if (!animate || !isVisible()) {
        background_ = target;
        update();
        return;
    }
    // Starts from the colour now on screen, so a fade interrupted halfway goes on without a jump.
    backgroundAnimation_->setStartValue(background_);
    backgroundAnimation_->setEndValue(target);
    backgroundAnimation_->start();
}

// Applied at each edit, without waiting for Enter. While the field has the focus, setLine() does
// not rewrite it, so the resulting refresh leaves the typed text alone.
void CartPanelRow::onRebateEdited(const QString& text) {
    if (rebateOn_) pos_.setLineDiscountDa(position_, AmountFilter::read(text));
}

void CartPanelRow::onRebateToggled(bool on) {
    // Set before PosProvider is called, because a refresh caused by that call may come back to
    // this row and must find the new state.
    rebateOn_ = on;
    rebateField_->setEnabled(on);
    // Switching off charges a rebate of 0 but leaves the text: with "50" in the field, off sends 0
    // and on sends 50 again.
    pos_.setLineDiscountDa(position_, on ? AmountFilter::read(rebateField_->text()) : 0.0);
    showLine();
}

// Enter and the loss of focus that follows it commit one entry once.
void CartPanelRow::commitQuantity() {
    if (!qtyDirty_) return;
    // Cleared before the entry is applied, because applying can open a question that takes the
    // focus, and that loss of focus calls this method again.
    qtyDirty_ = false;
    applyQuantity(qtyField_->text());
}

void CartPanelRow::applyQuantity(const QString& text) {
    // An entry that reads like the stored quantity, such as a number typed over by itself, does
    // not reach PosProvider.
    if (text == quantityText(item_.quantity)) return;
    // The call below can change the cart and with it the rows; if this one is destroyed on the
    // way, self turns null and no member may be touched.
    QPointer<CartPanelRow> self(this);
    const std::optional<double> value = pos_.parseAndSetQuantity(position_, text);
    if (!self) return;
    // No value means the text was not taken as a quantity, so the field goes back to the one the
    // line has.
    if (!value) {
        qtyField_->setText(quantityText(item_.quantity));
        return;
    }
    // A quantity above 0 needs nothing more; 0 or less leads to the question whether to remove the
    // line.
    if (*value > 0) return;
    askRemoval();
}

void CartPanelRow::askRemoval() {
    QPointer<CartPanelRow> self(this);
    const int generation = generation_;
    ConfirmDialog::ask(this, "Supprimer l'article ?",
                       QStringLiteral("Retirer \"%1\" du panier ?").arg(item_.product.title), "Non", "Oui, supprimer",
                       [self, generation](bool yes) {
                           // The row may have gone, or serve another line by now.
                           if (!self || self->generation_ != generation) return;
                           // Uses the position at the time of the answer, as the row may have
                           // moved while the question was open. A "no" puts the line's quantity
                           // back in the field.
                           if (yes) self->pos_.removeItem(self->position_);
                           else self->qtyField_->setText(quantityText(self->item_.quantity));
                       });
}

// Dragging the row to the left removes its line, without a question.
void CartPanelRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A start of 0 or more means a drag is under way, and -1 means none.
    swipeStartX_ = int(event->position().x());
    event->accept();
}

void CartPanelRow::mouseMoveEvent(QMouseEvent* event) {
    if (swipeStartX_ >= 0) {
        // Only movement to the left counts: from 500 to 450 the offset is 50, while from 500 to
        // 550 it is 0 and not negative.
        swipeOffset_ = qMax(0, swipeStartX_ - int(event->position().x()));
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void CartPanelRow::mouseReleaseEvent(QMouseEvent* event) {
    // Decided before the drag state is reset below. In a row 800 wide the limit is 320: an offset
    // of 320 lets the row fall back, 321 removes the line.
    const bool remove = swipeStartX_ >= 0 && swipeOffset_ > width() * kSwipeRemoveFraction;
    swipeStartX_ = -1;
    swipeOffset_ = 0;
    update();
    QWidget::mouseReleaseEvent(event);
    // Comes last because removing the line can make this row go or serve another line; nothing of
    // the row is used after it.
    if (remove) pos_.removeItem(position_);
}

} // namespace kestrova
