/*
 * Turns the rows of a receipt document into a stack of horizontal bands, once, in the constructor;
 * everything afterwards only reads that stack. A text row first gets a column plan, then one text
 * layout per cell, and is finally cut into one band per line of text. Page breaks, painting and
 * the checks of drawn text walk the same bands, so they agree on what stands where. The bands
 * point into layouts the painter owns, so both must live equally long. Measuring and laying out
 * share one font builder, and column widths hold only while both use the same sizes.
 */
#include "core/receipts/receipt_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <map>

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

// Builds the font for measuring as well as for laying out. Qt refuses a pixel size of 0 or less,
// hence the floor of 1.
QFont fontFor(const QString& family, const ReceiptStyle& style) {
    QFont font(family);
    // Sizes are in painter units (points on a page, pixels on screen), whatever the device.
    font.setPixelSize(std::max(1, style.size));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    // Hinting would fit glyphs to the pixel grid of a device and shift their advances; without it
    // the measured widths carry over when the painter is scaled.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

// The options must be stored before layOut runs, since it reads width, font and colours from them.
// The document is needed only during this call, as the layouts hold the text from then on.
ReceiptPainter::ReceiptPainter(const ReceiptDocument& document, const Options& options)
    : options_(options) {
    layOut(document);
}

ReceiptPainter::~ReceiptPainter() = default;

double ReceiptPainter::height() const { return height_; }

// Works in two passes: the first collects the rows of each table and plans them together, the
// second emits all rows in document order. Rows of one table therefore need not be adjacent to
// line up. Table 0 means that a row stands alone and is planned by itself.
void ReceiptPainter::layOut(const ReceiptDocument& document) {
    // Rows of one table share one plan, made from all of them.
    std::map<int, ColumnPlan> tables;
    {
        // Holds pointers into document.rows, valid because the document is not changed while it is
        // laid out.
        std::map<int, std::vector<const ReceiptRow*>> members;
        for (const ReceiptRow& row : document.rows)
            if (row.kind == ReceiptRow::Kind::Text && row.table != 0 && !row.cells.isEmpty()) members[row.table].push_back(&row);
        for (const auto& [table, rows] : members) tables.emplace(table, plan(rows));
    }
    for (const ReceiptRow& row : document.rows) {
        switch (row.kind) {
        case ReceiptRow::Kind::Text:
            if (row.cells.isEmpty()) break;
            // The lookup cannot fail: the first pass took in rows by the same conditions, being
            // text, having cells and a table other than 0.
            layOutText(row, row.table != 0 ? tables.at(row.table) : plan({&row}));
            break;
        case ReceiptRow::Kind::Rule:
            if (options_.dashedRules) {
                // A dashed rule is a text row made on the spot, so its height comes from the font.
                // Elide holds it to one line even where the dashes are wider than the sheet.
                ReceiptRow dashes;
                ReceiptStyle style;
                style.align = ReceiptAlign::Centre;
                style.size = options_.dashSize;
                dashes.cells.append(ReceiptCell{QString(options_.dashCount, u'-'), 1, style, ReceiptOverflow::Elide});
                layOutText(dashes, plan({&dashes}));
            } else {
                Band band;
                band.top = height_;
                // The 0.5 is the pen width paintBands draws with. A margin of 3 gives a band of
                // 6.5 with the line through its middle.
                band.height = 2 * options_.ruleMargin + 0.5;
                band.rule = true;
                height_ += band.height;
                bands_.push_back(std::move(band));
            }
            break;
        case ReceiptRow::Kind::Space: {
            // A band without pieces paints nothing, yet counts towards the height and the page
            // breaks.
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

// Looks at wrapping cells only, because the others are never broken between words. The spare unit
// and the rounding up match those of naturalWidths, so both measures can be compared in plan.
// Without a wrapping cell the result is 0.
double ReceiptPainter::longestWord(const std::vector<const ReceiptRow*>& rows) const {
    double widest = 0;
    for (const ReceiptRow* row : rows) {
        for (const ReceiptCell& cell : row->cells) {
            if (cell.overflow != ReceiptOverflow::Wrap) continue;
            const QFontMetricsF metrics(fontFor(options_.fontFamily, cell.style));
            for (const QString& word : cell.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                widest = std::max(widest, std::ceil((metrics.horizontalAdvance(word) + 1) * 100) / 100);
        }
    }
    return widest;
}

// Decides how the cells of one row, or of all rows of a table, share the width. The steps build on
// each other: measure, shrink the numbers, choose between one line and two, divide what is left,
// then hand out the remainder. The first row sets the number of columns and the kind and weight of
// each; further rows add only their text widths, so a table's rows need the same kinds in the same
// order. The list must not be empty.
ReceiptPainter::ColumnPlan ReceiptPainter::plan(const std::vector<const ReceiptRow*>& rows) const {
    const QList<ReceiptCell>& shape = rows.front()->cells;
    const int n = int(shape.size());
    ColumnPlan plan;
    plan.widths.assign(n, 0);
    plan.keepWidths.assign(n, 0);

    // The widest text of each column, the Keep columns at a size `shrink` points smaller.
    auto naturalWidths = [&](int shrink) {
        std::vector<double> widths(n, 0);
        for (const ReceiptRow* row : rows) {
            for (int i = 0; i < n && i < row->cells.size(); ++i) {
                const ReceiptCell& cell = row->cells[i];
                ReceiptStyle style = cell.style;
                if (cell.overflow == ReceiptOverflow::Keep) style.size = std::max(1, style.size - shrink);
                const QFontMetricsF metrics(fontFor(options_.fontFamily, style));
                // One spare unit and rounding up to hundredths keep tiny differences from wrapping
                // or eliding a text in its own natural width: an advance of 41.234 becomes 42.24,
                // before any gap for a number.
                double w = metrics.horizontalAdvance(cell.text) + 1;
                // A number keeps a gap from its neighbour on the left.
                if (cell.overflow == ReceiptOverflow::Keep) w += metrics.horizontalAdvance(QStringLiteral("  "));
                widths[i] = std::max(widths[i], std::ceil(w * 100) / 100);
            }
        }
        return widths;
    };
    std::vector<double> natural = naturalWidths(0);
    // Reads `natural` by reference, so it gives the new sum each time the shrinking below measures
    // again.
    auto keepSum = [&] {
        double sum = 0;
        for (int i = 0; i < n; ++i)
            if (shape[i].overflow == ReceiptOverflow::Keep) sum += natural[i];
        return sum;
    };
    // Numbers that cannot fit side by side even on a line of their own are written smaller.
    int largest = 0;
    // The largest number size bounds the shrinking. With size 10 the loop stops at a shrink of 9,
    // where that number has size 1, so it ends even if the width can never be met. All Keep
    // columns shrink by the same amount.
    for (const ReceiptCell& cell : shape)
        if (cell.overflow == ReceiptOverflow::Keep) largest = std::max(largest, cell.style.size);
    while (keepSum() > options_.width && plan.keepShrink + 1 < largest) natural = naturalWidths(++plan.keepShrink);

    double flexibleNatural = 0;
    bool anyFlexible = false;
    for (int i = 0; i < n; ++i) {
        if (shape[i].overflow == ReceiptOverflow::Keep) {
            plan.keepWidths[i] = natural[i];
        } else {
            anyFlexible = true;
            flexibleNatural += natural[i];
        }
    }
    const double keep = keepSum();
    // Beside the numbers, a table's names need a quarter of the width and room for their longest
    // word (they wrap between words in it, and a word is broken only when the whole line cannot
    // hold it), a label its whole text; short of that they go on a line of their own above the
    // numbers.
    const bool table = rows.front()->table != 0;
    // Example for a width of 200, names 120 wide and a longest word of 60: a table needs max(50,
    // 60) = 60, so numbers of 130 stay beside the names and numbers of 145 send them to a line
    // above. A label outside a table needs its full 120, so numbers of 90 already stack it.
    double flexibleNeed = std::min(flexibleNatural, table ? options_.width * kMinSharedFlexible : options_.width);
    if (table) flexibleNeed = std::max(flexibleNeed, std::min(longestWord(rows), options_.width));
    // Stacking takes both kinds of cell; a row of numbers alone or of text alone stays on one
    // line.
    plan.stacked = anyFlexible && keep > 0 && options_.width - keep < flexibleNeed;

    // The cells that wrap or elide share what the numbers leave (the whole width when stacked):
    // a cell of weight 0 takes its natural width (at most 60 % of a shared row), the weighted
    // cells the rest.
    const double flexibleWidth = plan.stacked ? options_.width : options_.width - keep;
    double fixed = 0;
    int totalWeight = 0;
    int flexibleCount = 0;
    for (int i = 0; i < n; ++i) {
        if (shape[i].overflow == ReceiptOverflow::Keep) continue;
        ++flexibleCount;
        if (shape[i].weight > 0) totalWeight += shape[i].weight;
        else fixed += natural[i];
    }
    // The 60 % limit applies when several flexible cells share the line or numbers stand beside
    // them; a single one with a line to itself may fill it. With 200 available and unweighted
    // cells wanting 150, the cap is 120, each is scaled by 0.8, and 80 remain for the weighted
    // cells.
    const double cap = flexibleCount > 1 || (!plan.stacked && keep > 0) ? flexibleWidth * 0.6 : flexibleWidth;
    const double fixedScale = fixed > cap ? cap / fixed : 1;
    const double shared = flexibleWidth - std::min(fixed, cap);
    for (int i = 0; i < n; ++i) {
        if (shape[i].overflow == ReceiptOverflow::Keep) continue;
        // Weights divide the shared part in proportion: 90 over weights 2 and 1 gives 60 and 30.
        plan.widths[i] = shape[i].weight > 0 ? shared * shape[i].weight / std::max(1, totalWeight) : natural[i] * fixedScale;
    }
    // Width nobody claimed goes to the first cell of its line, so the row still spans the width.
    auto spread = [&](bool keepLine) {
        double used = 0;
        int first = -1;
        for (int i = 0; i < n; ++i) {
            const bool isKeep = shape[i].overflow == ReceiptOverflow::Keep;
            // Counts only the cells of the chosen line when stacked. Otherwise all cells are on
            // one line and `keepLine` has no effect.
            if (plan.stacked && isKeep != keepLine) continue;
            used += isKeep ? plan.keepWidths[i] : plan.widths[i];
            if (first < 0) first = i;
        }
        if (first < 0 || used >= options_.width) return;
        // A number's extra width goes into keepWidths, since the loop at the end copies those over
        // `widths`.
        if (shape[first].overflow == ReceiptOverflow::Keep) plan.keepWidths[first] += options_.width - used;
        else plan.widths[first] += options_.width - used;
    };
    if (plan.stacked) {
        spread(false);
        // The numbers' line keeps them together at the right edge, under the line totals.
        plan.keepOffset = std::max(0.0, options_.width - keep);
    } else if (totalWeight == 0) {
        // A weighted cell has already taken the remainder, so only rows without one have width
        // left to hand out.
        spread(false);
    }
    // From here on `widths` holds every column, which is all layOutText reads. This has to follow
    // spread, which may still widen a Keep column.
    for (int i = 0; i < n; ++i)
        if (shape[i].overflow == ReceiptOverflow::Keep) plan.widths[i] = plan.keepWidths[i];
    return plan;
}

// Lays out each cell at its place from the plan and passes the results on as one line group, or as
// two when the plan is stacked. A cell beyond the planned columns gets width 0.
void ReceiptPainter::layOutText(const ReceiptRow& row, const ColumnPlan& plan) {
    std::vector<Laid> flexible, keep;
    double x = 0, keepX = plan.keepOffset;
    double emptyHeight = 0;
    for (int i = 0; i < row.cells.size(); ++i) {
        const ReceiptCell& cell = row.cells[i];
        const bool isKeep = cell.overflow == ReceiptOverflow::Keep;
        const double width = i < int(plan.widths.size()) ? plan.widths[i] : 0;
        ReceiptStyle style = cell.style;
        // Must be the same reduction plan measured with, or the numbers would not match their
        // columns.
        if (isKeep) style.size = std::max(1, style.size - plan.keepShrink);
        const QFont font = fontFor(options_.fontFamily, style);
        emptyHeight = std::max(emptyHeight, QFontMetricsF(font).height());
        const QColor colour = cell.style.muted ? options_.muted : options_.ink;
        // Stacked, the numbers are laid out again on a line of their own.
        double& at = plan.stacked && isKeep ? keepX : x;
        auto& line = plan.stacked && isKeep ? keep : flexible;
        line.push_back({layOutCell(cell, font, width), at, colour});
        // `at` refers to either x or keepX, so the two lines of a stacked row advance
        // independently.
        at += width;
    }
    const double below = row.spaceBelow;
    if (plan.stacked && !keep.empty()) {
        // The space above belongs to the upper group and the space below to the lower one, so
        // names and their numbers stay close together.
        emitBands(flexible, row.spaceAbove, 0, emptyHeight);
        emitBands(keep, 0, below, emptyHeight);
    } else {
        flexible.insert(flexible.end(), keep.begin(), keep.end());
        emitBands(flexible, row.spaceAbove, below, emptyHeight);
    }
}

// Shapes one cell's text at the given width and returns a pointer to the layout, which layouts_
// owns.
const QTextLayout* ReceiptPainter::layOutCell(const ReceiptCell& cell, const QFont& font, double width) {
    QTextOption option(alignment(cell.style.align));
    // Design metrics make line breaks independent of the resolution of the device painted on
    // later.
    option.setUseDesignMetrics(true);
    QString text = cell.text;
    switch (cell.overflow) {
    case ReceiptOverflow::Elide:
        text = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
        option.setWrapMode(QTextOption::NoWrap);
        break;
    case ReceiptOverflow::Keep:
        option.setWrapMode(QTextOption::NoWrap);
        break;
    case ReceiptOverflow::Wrap:
        // By word; a word longer than the column is broken where it must.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        break;
    }
    auto build = [&](const QString& content) {
        auto layout = std::make_unique<QTextLayout>(content, font);
        layout->setTextOption(option);
        layout->beginLayout();
        double y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            // Each line is set below the previous one, so line.y() is its offset within the cell;
            // paintBands takes that offset off again.
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        return layout;
    };
    auto layout = build(text);
    // A maxLines of 0 sets no limit.
    if (cell.overflow == ReceiptOverflow::Wrap && cell.maxLines > 0 && layout->lineCount() > cell.maxLines) {
        // The first lines as wrapped, the rest elided into the last line.
        const int cut = layout->lineAt(cell.maxLines - 1).textStart();
        // With maxLines 2 and four wrapped lines, everything from the start of the second line is
        // elided to one line's width, then the first line and this remainder are laid out anew.
        const QString rest = QFontMetricsF(font).elidedText(text.mid(cut), Qt::ElideRight, width);
        layout = build(text.left(cut) + rest);
    }
    // Growing the vector moves the owning pointers, not the layouts, so raw pointers already held
    // by bands stay valid.
    layouts_.push_back(std::move(layout));
    return layouts_.back().get();
}

// Puts line i of every cell into band i, so a page can break between the lines of a wrapped name
// but not through one. A name of three lines beside a price of one gives three bands, the price in
// the first.
void ReceiptPainter::emitBands(const std::vector<Laid>& laid, double above, double below, double emptyHeight) {
    int lines = 0;
    for (const Laid& l : laid) lines = std::max(lines, l.layout->lineCount());
    if (lines == 0) {
        // An empty text still takes its line.
        Band band;
        band.top = height_;
        band.textOffset = above;
        band.height = above + emptyHeight + below;
        height_ += band.height;
        bands_.push_back(std::move(band));
        return;
    }
    for (int i = 0; i < lines; ++i) {
        Band band;
        band.top = height_;
        band.textOffset = i == 0 ? above : 0;
        double lineHeight = 0;
        for (const Laid& l : laid) {
            // A cell with fewer lines has nothing to add to the lower bands.
            if (i >= l.layout->lineCount()) continue;
            lineHeight = std::max(lineHeight, l.layout->lineAt(i).height());
            band.pieces.push_back({l.layout, i, l.x, l.colour});
        }
        band.height = band.textOffset + lineHeight + (i == lines - 1 ? below : 0);
        height_ += band.height;
        bands_.push_back(std::move(band));
    }
}

// Rules, spaces and empty lines have no pieces and are left out.
QList<QStringList> ReceiptPainter::drawnLines() const {
    QList<QStringList> result;
    for (const Band& band : bands_) {
        if (band.pieces.empty()) continue;
        std::vector<Piece> pieces = band.pieces;
        // Sorts a copy, as the bands themselves must not change here.
        std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.x < b.x; });
        QStringList texts;
        for (const Piece& piece : pieces) {
            const QTextLine line = piece.layout->lineAt(piece.line);
            // Reads the text from the layout, not from the receipt's cell, so an elided text
            // appears shortened, as it is drawn.
            texts << piece.layout->text().mid(line.textStart(), line.textLength()).trimmed();
        }
        result << texts;
    }
    return result;
}

// Compares the natural width of each line with the width it was given; the 0.01 absorbs rounding.
// A Keep cell is neither wrapped nor elided, so it can be too wide once shrinking has reached its
// limit.
bool ReceiptPainter::fitsItsCells() const {
    for (const Band& band : bands_)
        for (const Piece& piece : band.pieces)
            if (piece.layout->lineAt(piece.line).naturalTextWidth() > piece.layout->lineAt(piece.line).width() + 0.01) return false;
    return true;
}

// Fills pages greedily and returns half-open band ranges. Three bands of 40 on a height of 100
// give [0, 2) and [2, 3), because the third would end at 120.
std::vector<std::pair<int, int>> ReceiptPainter::pages(double pageHeight) const {
    std::vector<std::pair<int, int>> result;
    int first = 0;
    for (int i = 0; i < int(bands_.size()); ++i) {
        const double bottom = bands_[i].top + bands_[i].height - bands_[first].top;
        // A page takes at least one band, so a band taller than the page gets a page of its own
        // and the loop still moves on.
        if (i > first && bottom > pageHeight + 0.001) {
            result.emplace_back(first, i);
            first = i;
        }
    }
    // Closes the last page. Without any bands this yields one empty range, so the count is at
    // least 1.
    result.emplace_back(first, int(bands_.size()));
    return result;
}

int ReceiptPainter::pageCount(double pageHeight) const { return int(pages(pageHeight).size()); }

// Recomputes the page ranges, so `pageHeight` must be the one given to pageCount. A page number
// out of range paints nothing.
void ReceiptPainter::paintPage(QPainter& painter, int page, double pageHeight, const QPointF& origin) const {
    const auto all = pages(pageHeight);
    if (page < 0 || page >= int(all.size())) return;
    const auto [first, last] = all[page];
    // Moves the page's first band up to the origin; the check covers a receipt without bands.
    const double shift = first < int(bands_.size()) ? bands_[first].top : 0;
    paintBands(painter, first, last, shift, origin);
}

void ReceiptPainter::paintAll(QPainter& painter, const QPointF& origin) const {
    paintBands(painter, 0, int(bands_.size()), 0, origin);
}

// Paints bands [first, last), moved up by `shift`. Saving and restoring the painter keeps the pen
// changes from reaching the caller.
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
            // draw() adds the line's own offset in its layout, but the band already stands at the
            // right height. A second line with y 12 in a band at 50 would land at 62 without the
            // subtraction.
            line.draw(&painter, QPointF(origin.x() + piece.x, top + band.textOffset - line.y()));
        }
    }
    painter.restore();
}

} // namespace kestrova
