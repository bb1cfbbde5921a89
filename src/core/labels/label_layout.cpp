/*
 * Turns label settings and content into one column of placed parts, in millimetres, then paints
 * that column at any position or quarter turn. The constructor does all the measuring: it encodes
 * the symbol, wraps the texts, gives the code the height the texts leave, and stacks everything
 * from top to bottom. Painting only reads the result and converts millimetres to pixels. Fonts are
 * sized for the pixels per millimetre given at construction, so a layout must be painted on a
 * device of that same scale.
 */
#include "core/labels/label_layout.h"

#include "core/utils/decimal.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

constexpr double kCodeTextGapMm = 2 / LabelLayout::kScreenPxPerMm;   // the fixed 2-pixel gap
constexpr double kQrMarginMm = 10 / LabelLayout::kScreenPxPerMm;     // white inside the QR square
constexpr double kMinBarcodeWidthMm = 20 / LabelLayout::kScreenPxPerMm;
constexpr double kTextFactor = 0.9;                                  // setting points to screen pixels
constexpr double kInvalidTextPx = 10;
const QColor kPlaceholderGrey(0x9E, 0x9E, 0x9E);
const QColor kInvalidRed(0xF4, 0x43, 0x36);
const QString kFontFamily = QStringLiteral("DejaVu Sans");  // has é and the narrow no-break space

Qt::Alignment horizontalOf(const QString& alignment) {
    if (alignment == QLatin1String("left")) return Qt::AlignLeft;
    if (alignment == QLatin1String("right")) return Qt::AlignRight;
    return Qt::AlignHCenter;
}

// Wraps the text into at most `maxLines` lines of `width` pixels, the last one cut with an ellipsis.
QStringList fitLines(const QString& text, const QFont& font, double width, int maxLines) {
    const QFontMetricsF metrics(font);
    QStringList lines;
    // Runs of white space, line breaks included, become single spaces, so a text of blanks alone
    // gives no lines at all.
    QString rest = text.simplified();
    for (int i = 0; i < maxLines && !rest.isEmpty(); ++i) {
        // The last allowed line takes everything that is left and lets the ellipsis cut it; a rest
        // that already fits comes back unchanged.
        if (i == maxLines - 1 || metrics.horizontalAdvance(rest) <= width) {
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        QTextLayout layout(rest, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        layout.endLayout();
        // At least one character is consumed, so the rest shrinks on each pass even when the line
        // reports no text.
        const int taken = std::max(1, line.textLength());
        // Wrapping happens between words, so a single word wider than the line is taken whole and
        // needs the ellipsis here too.
        lines << metrics.elidedText(rest.left(taken).trimmed(), Qt::ElideRight, width);
        rest = rest.mid(taken).trimmed();
    }
    return lines;
}

} // namespace

QSizeF LabelLayout::screenBoxMm(const LabelSettings& s) {
    // The limits apply in screen pixels and the result goes back to millimetres: a 35 mm width is
    // 140 pixels and stays, a 10 mm width is 40 pixels and becomes 80, thus 20 mm.
    return {std::clamp(s.widthMm * kScreenPxPerMm, 80.0, 300.0) / kScreenPxPerMm,
            std::clamp(s.heightMm * kScreenPxPerMm, 100.0, 400.0) / kScreenPxPerMm};
}

double LabelLayout::barcodeWidthMm(const LabelSettings& s, double boxWidthMm) {
    const double thickness = std::clamp(s.barThickness / 1.5, 0.5, 1.6);
    const double inside = std::max(0.0, boxWidthMm - 2 * s.marginMm);
    // The upper bound is raised to the minimum because std::clamp needs its low bound not above
    // its high one, which a box narrower than 5 mm would break.
    const double nominal = std::clamp(boxWidthMm * s.barcodeWidthPercent / 100 * thickness, kMinBarcodeWidthMm,
                                      std::max(kMinBarcodeWidthMm, boxWidthMm));
    // The inside wins over the minimum: a 6 mm box with 2 mm margins has a nominal width of 5 mm
    // but gets 2 mm. With a 35 mm box, 80 percent and thickness 3, the nominal width is held to 35
    // mm and then cut to 31.
    return std::min(nominal, inside);
}

double LabelLayout::nominalBarcodeHeightMm(const LabelSettings& s) {
    return std::clamp(s.barcodeHeightMm * kScreenPxPerMm, 8.0, 200.0) / kScreenPxPerMm;
}

// The scale, box and settings members must be set before the body runs, since textPart reads them
// to choose fonts and wrap lines.
LabelLayout::LabelLayout(const LabelSettings& settings, const LabelContent& content, QSizeF boxMm,
                         double pxPerMm, double textScale)
    : settings_(settings), boxMm_(boxMm), pxPerMm_(pxPerMm), textScale_(textScale),
      symbol_(CodeSymbol::encode(content.type, content.encodedText)) {
    // Margins wider than half the label leave an empty inside at its middle.
    const double marginX = std::min(settings.marginMm, boxMm.width() / 2);
    const double marginY = std::min(settings.marginMm, boxMm.height() / 2);
    const double insideWidth = boxMm.width() - 2 * marginX;
    const double insideHeight = boxMm.height() - 2 * marginY;

    std::optional<Part> name, codeText, price;
    if (settings.showProductName)
        name = textPart(PartKind::Name, content.title.value_or(QStringLiteral("Nom du produit")),
                        settings.fontSizeName * kTextFactor, QFont::Normal, !content.title, 2);
    if (settings.showCodeText)
        codeText = textPart(PartKind::CodeText, content.encodedText, settings.fontSizeCode * kTextFactor,
                            QFont::Normal, false, 1);
    if (settings.showPrice) {
        const QString text = content.retailPrice ? decimalText(*content.retailPrice, 2) + QStringLiteral(" DA")
                                                 : QStringLiteral("0,00 DA");
        price = textPart(PartKind::Price, text, settings.fontSizePrice * kTextFactor, settings.priceWeight(),
                         !content.retailPrice, 1);
    }

    // The column from top to bottom: a part, or a gap (a part-less entry with a height).
    struct Entry {
        std::optional<Part> part;
        // Marks the code's place; its height is not stored here because it depends on the sum of
        // all the other entries.
        bool code = false;
        double gapMm = 0;
    };
    QList<Entry> column;
    auto addPart = [&](const std::optional<Part>& p) {
        if (p) column.append({p, false, 0});
    };
    auto addGap = [&](double mm) { column.append({std::nullopt, false, mm}); };
    auto addCode = [&] { column.append({std::nullopt, true, 0}); };
    const double spacer = settings.textSpacingMm;
    if (name) {
        addPart(name);
        addGap(spacer);
    }
    if (settings.barcodePosition == QLatin1String("center")) {
        addCode();
        addGap(spacer);
        addPart(codeText);
        addPart(price);
    } else if (settings.barcodePosition == QLatin1String("bottom")) {
        addPart(price);
        if (codeText) {
            addPart(codeText);
            addGap(kCodeTextGapMm);
        }
        // In this order the small gap goes above the code, and only when the code text is shown.
        addCode();
    } else {
        // Any position other than "center" or "bottom" ends up here, with the code above its text
        // and the price.
        addCode();
        if (codeText) {
            addGap(kCodeTextGapMm);
            addPart(codeText);
        }
        addPart(price);
    }

    double othersHeight = 0;
    // The code's entry has neither a part nor a gap, so it adds zero and the sum covers only texts
    // and gaps.
    for (const Entry& e : column) othersHeight += e.part ? e.part->rectMm.height() : e.gapMm;

    // The bars keep to the label's inside: across by the width rule, down by what the texts leave.
    barcodeWidthMm_ = barcodeWidthMm(settings, boxMm.width());
    // With a 45 mm box and 2 mm margins the inside is 41 mm high: texts taking 12 mm leave a 20 mm
    // code as it is, texts taking 25 mm cut it to 16, and texts over 41 mm leave zero.
    barcodeHeightMm_ = std::clamp(nominalBarcodeHeightMm(settings), 0.0, std::max(0.0, insideHeight - othersHeight));
    QSizeF codeSize(barcodeWidthMm_, barcodeHeightMm_);
    if (content.type == BarcodeGeneratorType::qrCode) {
        const double side = std::min(barcodeWidthMm_, barcodeHeightMm_);
        const double inner = side - 2 * kQrMarginMm;
        // Validity is tested first, so the width of an invalid symbol is never used as a divisor.
        // A 20 mm square keeps 15 mm inside its margins, so a symbol 25 modules wide gets 0.6 mm
        // each and is drawn.
        codeDrawn_ = symbol_.isValid() && inner > 0 && inner / symbol_.width() >= kMinQrModuleMm;
        // A QR code that cannot be drawn keeps the full bar rectangle, which gives the invalid box
        // more room for its message.
        if (codeDrawn_) codeSize = QSizeF(side, side);
    } else {
        codeDrawn_ = symbol_.isValid() && barcodeWidthMm_ > 0 && barcodeHeightMm_ > 0;
    }

    const Qt::Alignment horizontal = horizontalOf(settings.textAlignment);
    const double total = othersHeight + codeSize.height();
    // The column is centred in the height left over; when it is taller than the inside it starts
    // at the top margin and runs downwards, and paint clips it at the box.
    double y = marginY + std::max(0.0, (insideHeight - total) / 2);
    for (Entry& e : column) {
        if (e.part) {
            // textPart measured only the height that counts; the position is known here, once all
            // heights are fixed.
            e.part->rectMm = QRectF(marginX, y, insideWidth, e.part->rectMm.height());
            parts_.append(*e.part);
            y += e.part->rectMm.height();
        } else if (e.code) {
            double x = marginX + (insideWidth - codeSize.width()) / 2;
            if (horizontal == Qt::AlignLeft) x = marginX;
            if (horizontal == Qt::AlignRight) x = marginX + insideWidth - codeSize.width();
            parts_.append({PartKind::Code, QRectF(QPointF(x, y), codeSize), {}, {}, Qt::black, horizontal});
            y += codeSize.height();
        } else {
            y += e.gapMm;
        }
    }
}

LabelLayout::Part LabelLayout::textPart(PartKind kind, const QString& text, double sizeScreenPx, int weight,
                                        bool placeholder, int maxLines) const {
    QFont font(kFontFamily);
    // A name of size 8 at text scale 1 and 12 pixels per millimetre gives 8 × 0.9 × 12 / 4 = 21.6,
    // rounded to 22. QFont accepts only sizes above zero, hence the minimum of 1.
    font.setPixelSize(std::max(1, int(std::lround(sizeScreenPx * textScale_ * pxPerMm_ / kScreenPxPerMm))));
    font.setWeight(QFont::Weight(weight));
    font.setItalic(placeholder);
    const double width = std::max(0.0, px(boxMm_.width() - 2 * settings_.marginMm));  // none past the margins
    const QStringList lines = fitLines(text, font, width, maxLines);
    const QFontMetricsF metrics(font);
    // One full line height plus a line spacing for each further line, matching the steps paint
    // takes between lines.
    const double height = lines.isEmpty() ? 0 : metrics.lineSpacing() * (lines.size() - 1) + metrics.height();
    return {kind, QRectF(0, 0, mm(width), mm(height)), lines, font,
            placeholder ? kPlaceholderGrey : QColor(Qt::black), horizontalOf(settings_.textAlignment)};
}

QSize LabelLayout::boxPx() const {
    return {int(std::lround(px(boxMm_.width()))), int(std::lround(px(boxMm_.height())))};
}

QSize LabelLayout::turnedBoxPx() const {
    const QSize box = boxPx();
    return settings_.quarterTurns() % 2 ? box.transposed() : box;
}

std::optional<LabelLayout::Part> LabelLayout::part(PartKind kind) const {
    for (const Part& p : parts_)
        if (p.kind == kind) return p;
    return std::nullopt;
}

// Each column order adds the code entry, drawable or not, so the optional has a value here.
QRectF LabelLayout::codeRectMm() const { return part(PartKind::Code)->rectMm; }

QString LabelLayout::invalidText() const { return displayName(symbol_.type()) + QStringLiteral(" invalide"); }

void LabelLayout::paint(QPainter& painter, QPoint origin) const {
    // Rounds the edges, not the sizes, so parts that share an edge in millimetres share it in
    // pixels: 10.4 to 20.6 becomes 10 to 21.
    auto toPx = [&](const QRectF& r) {
        const int left = int(std::lround(px(r.left()))), top = int(std::lround(px(r.top())));
        return QRect(origin.x() + left, origin.y() + top, int(std::lround(px(r.right()))) - left,
                     int(std::lround(px(r.bottom()))) - top);
    };
    const QRect box(origin, boxPx());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(box, Qt::white);
    // Intersecting keeps a clip the caller already set, while holding overlong texts within the
    // label.
    painter.setClipRect(box, Qt::IntersectClip);
    for (const Part& p : parts_) {
        const QRect r = toPx(p.rectMm);
        if (p.kind != PartKind::Code) {
            painter.setFont(p.font);
            painter.setPen(p.colour);
            const QFontMetricsF metrics(p.font);
            double top = r.top();
            for (const QString& line : p.lines) {
                painter.drawText(QRectF(r.left(), top, r.width(), metrics.height()), int(p.alignment | Qt::AlignTop),
                                 line);
                top += metrics.lineSpacing();
            }
        } else if (codeDrawn_) {
            const int margin = symbol_.isLinear() ? 0 : int(std::lround(px(kQrMarginMm)));
            symbol_.paint(painter, r.adjusted(margin, margin, -margin, -margin));
        } else {
            painter.setPen(QPen(kInvalidRed, std::max(1.0, px(0.25))));
            painter.setBrush(Qt::white);
            // A one-pixel outline of a QRect falls one pixel beyond its right and bottom sides, so
            // the rectangle is drawn one smaller.
            painter.drawRect(r.adjusted(0, 0, -1, -1));
            QFont font(kFontFamily);
            font.setPixelSize(std::max(1, int(std::lround(kInvalidTextPx * textScale_ * pxPerMm_ / kScreenPxPerMm))));
            painter.setFont(font);
            painter.drawText(r, int(Qt::AlignCenter | Qt::TextWordWrap), invalidText());
        }
    }
    painter.restore();
}

void LabelLayout::paintTurned(QPainter& painter, QPoint origin) const {
    const QSize box = boxPx();
    painter.save();
    painter.translate(origin);
    // Rotation is about the origin, so each turn first moves the origin to where the label's
    // top-left corner must land. A 140 by 180 box turned once would lie from -180 to 0 across; the
    // shift by its height brings it to 0 to 180.
    switch (settings_.quarterTurns()) {
    case 1: painter.translate(box.height(), 0); painter.rotate(90); break;
    case 2: painter.translate(box.width(), box.height()); painter.rotate(180); break;
    case 3: painter.translate(0, box.width()); painter.rotate(270); break;
    default: break;
    }
    paint(painter);
    painter.restore();
}

} // namespace kestrova
