#pragma once
// A receipt as rows of styled text, independent of where it is drawn: the PDF page, the on-screen
// sheet and the receipt printer all render rows made by ReceiptLayout, so they cannot drift apart.
#include <QList>
#include <QString>

namespace kestrova {

enum class ReceiptAlign { Left, Centre, Right };

// What a cell does with a text wider than its column on a page or a screen. The receipt printer
// always continues a long column on the following printed row.
//   Wrap: onto further lines, by word (a word longer than the column is broken);
//   Elide: cut with an ellipsis;
//   Keep: never broken nor cut (numbers and amounts): the column is made as wide as its widest
//   text, and when the other cells of the row would be left too narrow they go on a line of their
//   own above it.
enum class ReceiptOverflow { Wrap, Elide, Keep };

struct ReceiptStyle {
    ReceiptAlign align = ReceiptAlign::Left;
    bool bold = false;
    bool italic = false;
    bool muted = false;  // grey on paper and screen; the receipt printer has one colour
    int size = 0;        // page: points; screen: logical pixels; unused by the receipt printer
    int height = 1;      // receipt printer: character magnification
    int width = 1;
};

struct ReceiptCell {
    QString text;
    // Share of the row's width; 0 on a page or screen: the text's natural width. The receipt
    // printer reads it as units of its 12-unit grid.
    int weight = 1;
    ReceiptStyle style;
    ReceiptOverflow overflow = ReceiptOverflow::Wrap;
    int maxLines = 0;  // Wrap: past this many lines the last one is elided; 0: no limit
};

struct ReceiptRow {
    enum class Kind {
        Text,    // one cell across the width, or up to four columns
        Rule,    // a separation line (drawn, or a line of dashes)
        Space,   // `amount` units of empty space (pages and screen)
        QrCode,  // `data` as a QR symbol (receipt printer)
        Feed,    // `amount` empty lines (receipt printer)
        Cut,     // paper cut (receipt printer)
    };
    Kind kind = Kind::Text;
    QList<ReceiptCell> cells;
    double spaceAbove = 0;
    double spaceBelow = 0;
    int amount = 0;
    QString data;
    // Rows of one non-zero table share their column widths and whether they stack (pages and
    // screen), so a column of numbers stays one column.
    int table = 0;
};

struct ReceiptDocument {
    QList<ReceiptRow> rows;

    // One cell across the width.
    void addText(const QString& text, const ReceiptStyle& style,
                 ReceiptOverflow overflow = ReceiptOverflow::Wrap) {
        ReceiptRow row;
        row.cells.append(ReceiptCell{text, 1, style, overflow});
        rows.append(row);
    }
    void addColumns(const QList<ReceiptCell>& cells, double spaceAbove = 0, double spaceBelow = 0, int table = 0) {
        ReceiptRow row;
        row.cells = cells;
        row.spaceAbove = spaceAbove;
        row.spaceBelow = spaceBelow;
        row.table = table;
        rows.append(row);
    }
    void addRule() { add(ReceiptRow::Kind::Rule); }
    void addSpace(int units) { add(ReceiptRow::Kind::Space, units); }
    void addFeed(int lines) { add(ReceiptRow::Kind::Feed, lines); }
    void addCut() { add(ReceiptRow::Kind::Cut); }
    void addQrCode(const QString& data) {
        ReceiptRow row;
        row.kind = ReceiptRow::Kind::QrCode;
        row.data = data;
        rows.append(row);
    }

private:
    void add(ReceiptRow::Kind kind, int amount = 0) {
        ReceiptRow row;
        row.kind = kind;
        row.amount = amount;
        rows.append(row);
    }
};

} // namespace kestrova
