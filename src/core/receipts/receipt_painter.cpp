#include "core/receipts/receipt_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

Qt::Alignment alignment(ReceiptAlign align) {
    switch (align) {
    case ReceiptAlign::Left: return Qt::AlignLeft;
    case ReceiptAlign::Centre: return Qt::AlignHCenter;
    case ReceiptAlign::Right: return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

QFont fontFor(const QString& family, const ReceiptStyle& style) {
    QFont font(family);
    // Sizes are in painter units (points on a page, pixels on screen), whatever the device.
    font.setPixelSize(std::max(1, style.size));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

ReceiptPainter::ReceiptPainter(const ReceiptDocument& document, const Options& options)
    : options_(options) {
    layOut(document);
}

ReceiptPainter::~ReceiptPainter() = default;

double ReceiptPainter::height() const { return height_; }

void ReceiptPainter::layOut(const ReceiptDocument& document) {
    for (const ReceiptRow& row : document.rows) {
        switch (row.kind) {
        case ReceiptRow::Kind::Text:
            layOutText(row);
            break;
        case ReceiptRow::Kind::Rule:
            if (options_.dashedRules) {
                ReceiptRow dashes;
                ReceiptStyle style;
                style.align = ReceiptAlign::Centre;
                style.size = options_.dashSize;
                dashes.cells.append(ReceiptCell{QString(options_.dashCount, u'-'), 1, style, ReceiptOverflow::Elide});
                layOutText(dashes);
            } else {
                Band band;
                band.top = height_;
                band.height = 2 * options_.ruleMargin + 0.5;
                band.rule = true;
                height_ += band.height;
                bands_.push_back(std::move(band));
            }
            break;
        case ReceiptRow::Kind::Space: {
            Band band;
            band.top = height_;
            band.height = row.amount;
            height_ += band.height;
            bands_.push_back(std::move(band));
            break;
        }
        case ReceiptRow::Kind::QrCode:
        case ReceiptRow::Kind::Feed:
        case ReceiptRow::Kind::Cut:
            break;  // receipt printer only
        }
    }
}

void ReceiptPainter::layOutText(const ReceiptRow& row) {
    if (row.cells.isEmpty()) return;

    // A cell of weight 0 takes its natural width (at most 60 % of a shared row); the weighted
    // cells share what is left.
    std::vector<double> widths(row.cells.size(), 0);
    double natural = 0;
    int totalWeight = 0;
    for (int i = 0; i < row.cells.size(); ++i) {
        const ReceiptCell& cell = row.cells[i];
        if (cell.weight > 0) {
            totalWeight += cell.weight;
            continue;
        }
        const double w = QFontMetricsF(fontFor(options_.fontFamily, cell.style)).horizontalAdvance(cell.text) + 1;
        widths[i] = std::ceil(w * 100) / 100;
        natural += widths[i];
    }
    const double cap = row.cells.size() > 1 ? options_.width * 0.6 : options_.width;
    if (natural > cap)
        for (int i = 0; i < row.cells.size(); ++i)
            if (row.cells[i].weight <= 0) widths[i] *= cap / natural;
    const double shared = options_.width - std::min(natural, cap);
    for (int i = 0; i < row.cells.size(); ++i)
        if (row.cells[i].weight > 0) widths[i] = shared * row.cells[i].weight / totalWeight;

    struct Laid {
        const QTextLayout* layout;
        double x;
        QColor colour;
    };
    std::vector<Laid> laid;
    double x = 0;
    double emptyHeight = 0;
    for (int i = 0; i < row.cells.size(); ++i) {
        const ReceiptCell& cell = row.cells[i];
        const double width = widths[i];
        const QFont font = fontFor(options_.fontFamily, cell.style);
        emptyHeight = std::max(emptyHeight, QFontMetricsF(font).height());
        QString text = cell.text;
        QTextOption option(alignment(cell.style.align));
        option.setUseDesignMetrics(true);
        if (cell.overflow == ReceiptOverflow::Elide) {
            text = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
            option.setWrapMode(QTextOption::NoWrap);
        } else {
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        }
        auto layout = std::make_unique<QTextLayout>(text, font);
        layout->setTextOption(option);
        layout->beginLayout();
        double y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        laid.push_back({layout.get(), x, cell.style.muted ? options_.muted : options_.ink});
        layouts_.push_back(std::move(layout));
        x += width;
    }

    int lines = 0;
    for (const Laid& l : laid) lines = std::max(lines, l.layout->lineCount());
    if (lines == 0) {
        // An empty text still takes its line.
        Band band;
        band.top = height_;
        band.textOffset = row.spaceAbove;
        band.height = row.spaceAbove + emptyHeight + row.spaceBelow;
        height_ += band.height;
        bands_.push_back(std::move(band));
        return;
    }
    for (int i = 0; i < lines; ++i) {
        Band band;
        band.top = height_;
        band.textOffset = i == 0 ? row.spaceAbove : 0;
        double lineHeight = 0;
        for (const Laid& l : laid) {
            if (i >= l.layout->lineCount()) continue;
            lineHeight = std::max(lineHeight, l.layout->lineAt(i).height());
            band.pieces.push_back({l.layout, i, l.x, l.colour});
        }
        band.height = band.textOffset + lineHeight + (i == lines - 1 ? row.spaceBelow : 0);
        height_ += band.height;
        bands_.push_back(std::move(band));
    }
}

std::vector<std::pair<int, int>> ReceiptPainter::pages(double pageHeight) const {
    std::vector<std::pair<int, int>> result;
    int first = 0;
    for (int i = 0; i < int(bands_.size()); ++i) {
        const double bottom = bands_[i].top + bands_[i].height - bands_[first].top;
        if (i > first && bottom > pageHeight + 0.001) {
            result.emplace_back(first, i);
            first = i;
        }
    }
    result.emplace_back(first, int(bands_.size()));
    return result;
}

int ReceiptPainter::pageCount(double pageHeight) const { return int(pages(pageHeight).size()); }

void ReceiptPainter::paintPage(QPainter& painter, int page, double pageHeight, const QPointF& origin) const {
    const auto all = pages(pageHeight);
    if (page < 0 || page >= int(all.size())) return;
    const auto [first, last] = all[page];
    const double shift = first < int(bands_.size()) ? bands_[first].top : 0;
    paintBands(painter, first, last, shift, origin);
}

void ReceiptPainter::paintAll(QPainter& painter, const QPointF& origin) const {
    paintBands(painter, 0, int(bands_.size()), 0, origin);
}

void ReceiptPainter::paintBands(QPainter& painter, int first, int last, double shift,
                                const QPointF& origin) const {
    painter.save();
    for (int i = first; i < last; ++i) {
        const Band& band = bands_[i];
        const double top = origin.y() + band.top - shift;
        if (band.rule) {
            painter.setPen(QPen(options_.ink, 0.5));
            const double y = top + band.height / 2;
            painter.drawLine(QPointF(origin.x(), y), QPointF(origin.x() + options_.width, y));
            continue;
        }
        for (const Piece& piece : band.pieces) {
            painter.setPen(piece.colour);
            const QTextLine line = piece.layout->lineAt(piece.line);
            line.draw(&painter, QPointF(origin.x() + piece.x, top + band.textOffset - line.y()));
        }
    }
    painter.restore();
}

} // namespace kestrova
