/*
 * Draws a sample label with rulers, a border and, when the content is too high, a red warning
 * below. The size helpers turn the stored millimetres into clamped pixels that both the size hint
 * and the painting use. paintEvent() turns the painter, paintBlock() draws the surroundings, and
 * paintLabel() stacks the rows that arrangement() lists. Values and rotation change through
 * setters that ask for a new layout as well as a repaint.
 */
#include "features/manager/widgets/label_preview_widget.h"

#include "features/manager/widgets/label_preview_ruler.h"
#include "shared/theme/icons.h"
#include "shared/theme/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

const QColor kBorder(0x78, 0x90, 0x9C);
const QColor kWarningRed(0xF4, 0x43, 0x36);
const QString kSampleName = QStringLiteral("Produit exemple");
const QString kSampleCode = QStringLiteral("6111234567890");
const QString kSamplePrice = QStringLiteral("1000.00 DA");
constexpr double kNameGap = 2;
constexpr int kWarningGap = 6;
constexpr double kWarningTextPx = 11;

// Any other value means centred.
Qt::Alignment horizontalOf(const QString& alignment) {
    if (alignment == QLatin1String("left")) return Qt::AlignLeft;
    if (alignment == QLatin1String("right")) return Qt::AlignRight;
    return Qt::AlignHCenter;
}

// A text of the sample at its size, scaled with the program's texts.
QFont previewFont(double size, int weight) {
    QFont f;
    // QFont needs a pixel size above 0, so a very small scaled text stays at 1.
    f.setPixelSize(std::max(1, int(std::lround(size * theme::currentScale()))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

LabelPreviewWidget::LabelPreviewWidget(const LabelSettings& values, QWidget* parent)
    : QWidget(parent), values_(values) {
    setObjectName(QStringLiteral("labelPreview"));
    // Fixed in both directions, so a layout gives the widget exactly its sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LabelPreviewWidget::setValues(const LabelSettings& values) {
    values_ = values;
    // New values can change the box or bring up the warning, and with it the size hint; a repaint
    // alone would keep the old size.
    updateGeometry();
    update();
}

void LabelPreviewWidget::setQuarterTurns(int turns) {
    // Keeps the turns within 0 to 3: 5 becomes 1 and -1 becomes 3.
    quarterTurns_ = turns & 3;
    updateGeometry();
    update();
}

// The clamp bounds the drawn box, so beyond these limits it no longer follows the label's real
// proportions.
double LabelPreviewWidget::boxWidth() const { return std::clamp(values_.widthMm * kPxPerMm, 80.0, 240.0); }

double LabelPreviewWidget::boxHeight() const { return std::clamp(values_.heightMm * kPxPerMm, 80.0, 300.0); }

double LabelPreviewWidget::barsHeight() const { return std::clamp(values_.barcodeHeightMm * kPxPerMm, 6.0, 150.0); }

// In a box 200 wide at 80 percent, a bar thickness of 1.5 gives a factor of 1 and 160 pixels. A
// thickness of 3 gives 2, cut to 1.6, and the resulting 256 is cut to the box's 200. The margins
// are applied last, so they can take the width below the minimum of 20.
double LabelPreviewWidget::barsWidth() const {
    const double w = boxWidth();
    const double thickness = std::clamp(values_.barThickness / 1.5, 0.5, 1.6);
    // As on the printed label, the bars keep within the margins.
    const double inside = std::max(0.0, w - 2 * values_.marginMm * kPxPerMm);
    return std::min(std::clamp(w * values_.barcodeWidthPercent / 100 * thickness, 20.0, w), inside);
}

// A font size of 10 is drawn at 8, 20 stops at 14 and 6 is raised to 6 again from 4.8.
double LabelPreviewWidget::textSize(double fontSize) { return std::clamp(fontSize * 0.8, 6.0, 14.0); }

double LabelPreviewWidget::gap() const { return std::clamp(values_.textSpacingMm * kPxPerMm, 0.0, 20.0); }

// An estimate at 1.4 times the text size per line, where arrangement() measures the real fonts. It
// takes the text spacing unclamped, unlike gap().
double LabelPreviewWidget::estimatedContentHeight() const {
    double height = barsHeight();
    if (values_.showCodeText) height += values_.textSpacingMm * kPxPerMm + codeTextSize() * 1.4;
    if (values_.showProductName) height += nameSize() * 1.4 + 2;
    if (values_.showPrice) height += priceSize() * 1.4;
    return height;
}

// The height between the top and bottom margins; it goes negative when the margins exceed the box.
double LabelPreviewWidget::room() const { return boxHeight() - 2 * values_.marginMm * kPxPerMm; }

// Zero without an overflow, so no empty strip is reserved under the label.
int LabelPreviewWidget::warningHeight() const {
    if (!overflows()) return 0;
    return kWarningGap + int(std::ceil(QFontMetricsF(theme::scaledFont(kWarningTextPx)).height()));
}

// The size before rotation: box plus rulers, with the warning line below when there is one. The
// width then grows to the warning's text if that is wider than the label.
QSize LabelPreviewWidget::unturnedSize() const {
    const int width = int(std::ceil(boxWidth())) + kRulerThickness;
    int height = int(std::ceil(boxHeight())) + kRulerThickness + warningHeight();
    if (overflows()) {
        const QFontMetricsF metrics(theme::scaledFont(kWarningTextPx));
        return {std::max(width, int(std::ceil(metrics.horizontalAdvance(overflowText())))), height};
    }
    return {width, height};
}

QSize LabelPreviewWidget::sizeHint() const {
    const QSize size = unturnedSize();
    return quarterTurns_ % 2 ? size.transposed() : size;
}

// Rotation turns about the origin and would swing the drawing out of the widget, so the painter is
// moved first. For a block of 200 by 120 turned once, the widget is 120 by 200: the top left
// corner lands at (120, 0) and the bottom right one at (0, 200).
void LabelPreviewWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize size = unturnedSize();
    switch (quarterTurns_) {
    case 1: painter.translate(size.height(), 0); painter.rotate(90); break;
    case 2: painter.translate(size.width(), size.height()); painter.rotate(180); break;
    case 3: painter.translate(0, size.width()); painter.rotate(270); break;
    default: break;
    }
    paintBlock(painter);
}

// The order sets what covers what: the white box goes over its shadow, the label's content over
// the box, and the border over the content. The rulers are shifted by their thickness, which
// leaves the corner between them free.
void LabelPreviewWidget::paintBlock(QPainter& painter) const {
    const double w = boxWidth(), h = boxHeight();
    const double t = kRulerThickness;
    painter.save();
    painter.translate(t, 0);
    RulerPainter(values_.widthMm, kPxPerMm, true).paint(painter, QSizeF(w, t));
    painter.restore();
    painter.save();
    painter.translate(0, t);
    RulerPainter(values_.heightMm, kPxPerMm, false).paint(painter, QSizeF(t, h));
    painter.restore();

    const QRectF box(t, t, w, h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow: 12 % black, 1 right and 2 down, spread over about 4 pixels.
    painter.setPen(Qt::NoPen);
    // Four rectangles with an alpha of 7 each, reaching 2 pixels out for the largest and half a
    // pixel for the smallest. They add up where they overlap, so the shadow fades outwards.
    for (int i = 4; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.12 / 4)));
        painter.drawRect(box.translated(1, 2).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0));
    }
    painter.setBrush(Qt::white);
    painter.drawRect(box);
    painter.restore();

    paintLabel(painter, box);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool over = overflows();
    const double pen = over ? 2.5 : 1.5;
    painter.setPen(QPen(over ? kWarningRed : kBorder, pen));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so moving the path in by half its width keeps the whole
    // border inside the box.
    painter.drawRect(box.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
    painter.restore();

    if (over) {
        painter.save();
        const QFont font = theme::scaledFont(kWarningTextPx);
        painter.setFont(font);
        painter.setPen(kWarningRed);
        painter.drawText(QRectF(0, t + h + kWarningGap, unturnedSize().width(), QFontMetricsF(font).height()),
                         Qt::AlignLeft | Qt::AlignVCenter, overflowText());
        painter.restore();
    }
}

// Lists the rows from top to bottom, with the spaces as entries of their own, so paintLabel() can
// add up the heights before drawing. With everything shown, "bottom" gives name, gap, price, gap,
// code text, gap, bars.
QList<LabelPreviewWidget::Entry> LabelPreviewWidget::arrangement() const {
    auto lineOf = [](double size, int weight) { return QFontMetricsF(previewFont(size, weight)).height(); };
    QList<Entry> column;
    auto name = [&] {
        if (!values_.showProductName) return;
        column.append({Entry::Name, lineOf(nameSize(), QFont::Medium)});
        column.append({Entry::Gap, kNameGap});
    };
    auto price = [&] {
        if (values_.showPrice) column.append({Entry::Price, lineOf(priceSize(), values_.priceWeight())});
    };
    auto codeText = [&] {
        if (values_.showCodeText) column.append({Entry::CodeText, lineOf(codeTextSize(), QFont::Normal)});
    };
    auto gapG = [&] { column.append({Entry::Gap, gap()}); };
    auto bars = [&] { column.append({Entry::Bars, barsHeight()}); };
    const QString& position = values_.barcodePosition;
    if (position == QLatin1String("bottom")) {
        name();
        price();
        if (values_.showCodeText) {
            gapG();
            codeText();
        }
        gapG();
        bars();
    } else if (position == QLatin1String("center")) {
        name();
        gapG();
        bars();
        gapG();
        codeText();
        price();
    } else {
        // Positions other than "bottom" and "center" put the bars on top. The name is added by
        // hand here because its gap goes before it, while name() puts the gap after.
        bars();
        gapG();
        codeText();
        if (values_.showProductName) {
            column.append({Entry::Gap, kNameGap});
            column.append({Entry::Name, lineOf(nameSize(), QFont::Medium)});
        }
        price();
    }
    return column;
}

void LabelPreviewWidget::paintLabel(QPainter& painter, const QRectF& box) const {
    const double pad = values_.marginMm * kPxPerMm;
    const QRectF inside = box.adjusted(pad, pad, -pad, -pad);
    const Qt::Alignment align = horizontalOf(values_.textAlignment);
    const QFont nameFont = previewFont(nameSize(), QFont::Medium);
    const QFont codeFont = previewFont(codeTextSize(), QFont::Normal);
    const QFont priceFont = previewFont(priceSize(), values_.priceWeight());
    const QList<Entry> column = arrangement();
    double total = 0;
    for (const Entry& e : column) total += e.height;
    // Centres the column between the margins. With 100 pixels there and 130 of content, it starts
    // 15 above the top margin and runs 15 past the bottom one.
    double y = inside.top() + (inside.height() - total) / 2;
    painter.save();
    // Content that is too high is cut at the box's edge instead of running over the rulers and the
    // warning.
    painter.setClipRect(box);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const Entry& e : column) {
        if (e.kind == Entry::Name || e.kind == Entry::Price || e.kind == Entry::CodeText) {
            const QFont& font = e.kind == Entry::Name ? nameFont : e.kind == Entry::Price ? priceFont : codeFont;
            const QString& text = e.kind == Entry::Name ? kSampleName : e.kind == Entry::Price ? kSamplePrice : kSampleCode;
            painter.setFont(font);
            painter.setPen(Qt::black);
            // Margins wider than the box make the inner width negative, hence the floor of 0 for
            // the shortened text.
            const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, inside.width()));
            painter.drawText(QRectF(inside.left(), y, inside.width(), e.height), int(align | Qt::AlignVCenter), shown);
        } else if (e.kind == Entry::Bars) {
            const double bw = barsWidth();
            // Centred unless the alignment says left or right. barsWidth() does not exceed the
            // inner width, so the bars keep within the margins in all three cases.
            double x = inside.left() + (inside.width() - bw) / 2;
            if (align == Qt::AlignLeft) x = inside.left();
            if (align == Qt::AlignRight) x = inside.right() - bw;
            const QRectF r(x, y, bw, e.height);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0, 0, 0, int(255 * 0.54)), 0.5));
            painter.setBrush(QColor(0, 0, 0, int(255 * 0.12)));
            painter.drawRect(r);
            const QPixmap icon = icons::pixmap(icons::Icon::Barcode, QColor(0, 0, 0, int(255 * 0.54)), 16);
            painter.drawPixmap(QPointF(r.center().x() - 8, r.center().y() - 8), icon);
        }
        // Gap entries draw nothing and just move the next row down.
        y += e.height;
    }
    painter.restore();
}

} // namespace kestrova
