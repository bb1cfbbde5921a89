/*
 * Turns receipt rows into printer commands collected in one growing buffer. append sends each row
 * to the operation for its kind; texts are first converted to Latin-1 bytes, then written after a
 * position and style. state_ mirrors the style last sent, so applyStyle writes only what changes.
 * That holds only if reset comes first, since it puts the printer and the mirror on the same
 * defaults.
 */
#include "core/printing/escpos_builder.h"

#include <QHash>
#include <algorithm>

namespace kestrova {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char FS = 0x1C;
constexpr char LF = 0x0A;

int alignCode(ReceiptAlign align) {
    switch (align) {
    case ReceiptAlign::Left: return 0;
    case ReceiptAlign::Centre: return 1;
    case ReceiptAlign::Right: return 2;
    }
    return 0;
}

int clampScale(int scale) { return qBound(1, scale, 8); }

// Stand-ins for the characters of shop texts and formatted amounts that Latin-1 lacks.
const QHash<char32_t, QByteArray>& standIns() {
    // Built once, on first use. The no-break space is itself Latin-1 but is listed so that it
    // prints as a plain space; zero-width characters map to nothing, so they vanish instead of
    // printing as "?".
    static const QHash<char32_t, QByteArray> table{
        {U'\u00A0', " "},  {U'\u2002', " "},  {U'\u2003', " "},  {U'\u2004', " "},
        {U'\u2005', " "},  {U'\u2006', " "},  {U'\u2007', " "},  {U'\u2008', " "},
        {U'\u2009', " "},  {U'\u200A', " "},  {U'\u202F', " "},  {U'\u205F', " "},
        {U'\u3000', " "},  {U'\u200B', ""},   {U'\u200C', ""},   {U'\u200D', ""},
        {U'\u2060', ""},   {U'\uFEFF', ""},   {U'\u2026', "..."}, {U'\u2010', "-"},
        {U'\u2011', "-"},  {U'\u2012', "-"},  {U'\u2013', "-"},  {U'\u2014', "-"},
        {U'\u2015', "-"},  {U'\u2212', "-"},  {U'\u2018', "'"},  {U'\u2019', "'"},
        {U'\u201A', "'"},  {U'\u2032', "'"},  {U'\u201C', "\""}, {U'\u201D', "\""},
        {U'\u201E', "\""}, {U'\u2033', "\""}, {U'\u2022', "\xB7"}, {U'\u20AC', "EUR"},
        {U'\u0152', "OE"}, {U'\u0153', "oe"}, {U'\u0178', "Y"},  {U'\u2122', "TM"},
    };
    return table;
}

bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

// Splits encoded text into pieces of at most `capacity` bytes, breaking at the last space of a
// piece when it has one (that space is dropped).
QList<QByteArray> splitToWidth(const QByteArray& text, int capacity) {
    QList<QByteArray> pieces;
    // With a capacity of 0 the loop below would cut nothing off and never end, so the text stays
    // in one piece.
    if (capacity <= 0) return {text};
    QByteArray rest = text;
    while (rest.size() > capacity) {
        // The search starts at index capacity, one past a full piece, so a space right after it
        // counts: "hello world" at 5 gives "hello" and "world". No space, or only a leading one,
        // leads to a hard cut.
        int cut = rest.lastIndexOf(' ', capacity);
        if (cut <= 0) {
            pieces.append(rest.left(capacity));
            rest = rest.mid(capacity);
        } else {
            pieces.append(rest.left(cut));
            rest = rest.mid(cut + 1);
        }
    }
    pieces.append(rest);
    return pieces;
}

} // namespace

QByteArray EscPosBuilder::toPrinterText(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    const auto& table = standIns();
    // Composing first turns "e" plus a combining acute into "é", which is one Latin-1 byte; left
    // apart, the accent would print as its own "?".
    for (char32_t c : text.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (isControl(c)) {
            out.append(' ');
        } else if (auto it = table.constFind(c); it != table.constEnd()) {
            out.append(*it);
        } else if (c <= 0xFF) {
            out.append(char(c));
        } else {
            // The letter without its accent when the decomposition has one in Latin-1 (ă → a).
            QByteArray base;
            // Several letters can come out of one character: the "fi" ligature gives "f" and "i".
            for (char32_t d : QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD).toUcs4())
                if (d >= 0x20 && d <= 0xFF && !isControl(d)) base.append(char(d));
            out.append(base.isEmpty() ? QByteArray("?") : base);
        }
    }
    return out;
}

void EscPosBuilder::reset() {
    out_.append(ESC).append('@');
    state_ = State{};
}

void EscPosBuilder::applyStyle(int align, bool bold, int height, int width) {
    if (align != state_.align) {
        out_.append(ESC).append('a').append(char(align));
        state_.align = align;
    }
    if (bold != state_.bold) {
        out_.append(ESC).append('E').append(char(bold ? 1 : 0));
        state_.bold = bold;
    }
    // Width goes in the high four bits and height in the low four, both less one: width 2 and
    // height 3 give 0x12. Normal size is therefore 0, the default in State.
    const int size = ((clampScale(width) - 1) << 4) | (clampScale(height) - 1);
    if (size != state_.size) {
        out_.append(GS).append('!').append(char(size));
        state_.size = size;
    }
}

void EscPosBuilder::position(int dots) {
    // The position is counted from the left edge and sent low byte first: 288 dots go out as 0x20,
    // 0x01.
    out_.append(ESC).append('$').append(char(dots & 0xFF)).append(char((dots >> 8) & 0xFF));
}

void EscPosBuilder::text(const QString& text, const ReceiptStyle& style) {
    position(0);
    applyStyle(alignCode(style.align), style.bold, style.height, style.width);
    // Leaves the printer's Kanji mode, in which bytes above 0x7F would be read in pairs instead of
    // as single Latin-1 characters.
    out_.append(FS).append('.');
    out_.append(toPrinterText(text));
    out_.append(LF);
}

void EscPosBuilder::rule() { text(QString(kLineChars, u'-'), ReceiptStyle{}); }

void EscPosBuilder::row(const QList<Column>& columns) {
    struct Placed {
        QList<QByteArray> pieces;
        int startDots;
        int widthDots;
        const Column* column;
    };
    QList<Placed> placed;
    int unit = 0;
    for (const Column& column : columns.mid(0, 4)) {
        if (unit >= kGridUnits) break;
        // A column gets at least one unit and at most what is left of the grid: after a column of
        // 8, another asking for 8 gets 4. The break above keeps the upper bound from falling to 0.
        const int units = qBound(1, column.units, kGridUnits - unit);
        const int unitDots = kLineChars / kGridUnits * kCharDots;
        // Wider characters take more cells, so 6 units hold 24 characters at width 1 but 12 at
        // width 2.
        const int capacity = units * (kLineChars / kGridUnits) / clampScale(column.style.width);
        placed.append({splitToWidth(toPrinterText(column.text), capacity), unit * unitDots,
                       units * unitDots, &column});
        unit += units;
    }
    int printedRows = 0;
    for (const Placed& p : placed) printedRows = std::max(printedRows, int(p.pieces.size()));
    // Paper only moves forward, so the first piece of each column is printed before any second
    // piece. A column that has run out is skipped, and its space stays blank.
    for (int r = 0; r < printedRows; ++r) {
        for (const Placed& p : placed) {
            if (r >= p.pieces.size() || p.pieces[r].isEmpty()) continue;
            const QByteArray& piece = p.pieces[r];
            const ReceiptStyle& style = p.column->style;
            // Within a row the alignment is a position: the printer's own justification applies
            // to a whole line, so it stays at the left.
            const int textDots = int(piece.size()) * kCharDots * clampScale(style.width);
            int start = p.startDots;
            // Five characters at width 1 in a 4-unit column starting at dot 384 take 60 of its 192
            // dots, so they start at 516 and end at the edge, 576.
            if (style.align == ReceiptAlign::Right) start += p.widthDots - textDots;
            else if (style.align == ReceiptAlign::Centre) start += (p.widthDots - textDots) / 2;
            position(std::max(start, p.startDots));
            applyStyle(0, style.bold, style.height, style.width);
            out_.append(FS).append('.');
            out_.append(piece);
        }
        out_.append(LF);
    }
}

void EscPosBuilder::qrCode(const QString& data) {
    applyStyle(1, false, 1, 1);
    const QByteArray payload = toPrinterText(data);
    auto function = [this](char fn, const QByteArray& params) {
        // The length counts the two bytes after it ('1' and the function) plus the parameters: a
        // 10-byte payload with its leading "0" gives 13.
        const int length = int(params.size()) + 2;
        out_.append(GS).append('(').append('k');
        out_.append(char(length & 0xFF)).append(char((length >> 8) & 0xFF));
        out_.append('1').append(fn).append(params);
    };
    function('C', QByteArray(1, char(kQrModuleSize)));
    function('E', QByteArray("0"));  // error correction level L
    // Stores the data in the printer; the 'Q' function then prints what is stored, so it has to
    // come last, after the size and error level are set.
    function('P', QByteArray("0") + payload);
    function('Q', QByteArray("0"));
}

// The count travels in a single byte, so values outside 0 to 255 are clamped rather than wrapped.
void EscPosBuilder::feed(int lines) { out_.append(ESC).append('d').append(char(qBound(0, lines, 255))); }

void EscPosBuilder::cut() {
    // Moves the last printed lines past the blade before the cut.
    out_.append(QByteArray(5, LF));
    out_.append(GS).append('V').append(char(49));
}

void EscPosBuilder::append(const ReceiptDocument& document) {
    for (const ReceiptRow& row : document.rows) {
        switch (row.kind) {
        case ReceiptRow::Kind::Text:
            // A lone cell uses the printer's own justification over the full line; several cells
            // go on the grid, with their weights as units. A row without cells prints nothing.
            if (row.cells.size() == 1) {
                text(row.cells.first().text, row.cells.first().style);
            } else {
                QList<Column> columns;
                for (const ReceiptCell& cell : row.cells) columns.append({cell.text, cell.weight, cell.style});
                this->row(columns);
            }
            break;
        case ReceiptRow::Kind::Rule: rule(); break;
        case ReceiptRow::Kind::QrCode: qrCode(row.data); break;
        case ReceiptRow::Kind::Feed: feed(row.amount); break;
        case ReceiptRow::Kind::Cut: cut(); break;
        case ReceiptRow::Kind::Space: break;  // paper spacing only
        }
    }
}

} // namespace kestrova
