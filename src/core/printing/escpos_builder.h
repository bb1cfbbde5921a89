#pragma once
// Builds the ESC/POS byte stream of one document for an 80 mm receipt printer: 48 characters of
// 12 dots per line (576 dots), text as ISO-8859-1 bytes, no code-table selection. It is the only
// place that writes printer commands: every text goes through toPrinterText, so a title or a
// store field can never carry a command of its own.
#include "core/receipts/receipt_document.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kestrova {

class EscPosBuilder {
public:
    static constexpr int kLineChars = 48;
    static constexpr int kCharDots = 12;
    static constexpr int kGridUnits = 12;  // a row's columns are laid on 12 units of 4 characters
    static constexpr int kQrModuleSize = 4;

    struct Column {
        QString text;
        int units = 1;
        ReceiptStyle style;
    };

    EscPosBuilder() = default;

    void reset();
    // One text line in a style (alignment, bold, height × width), then a line feed.
    void text(const QString& text, const ReceiptStyle& style);
    // A line of 48 '-' in the plain style.
    void rule();
    // Up to four columns on the 12-unit grid; a column text longer than its column continues on
    // the following printed row (at a space when there is one).
    void row(const QList<Column>& columns);
    void qrCode(const QString& data);
    void feed(int lines);
    void cut();
    // Renders every row of a document with the operations above.
    void append(const ReceiptDocument& document);

    const QByteArray& bytes() const { return out_; }

    // The Latin-1 bytes of a text: control characters (below 0x20, 0x7F, 0x80 to 0x9F) become
    // spaces; characters outside Latin-1 get an explicit stand-in ("…" → "...", the narrow
    // no-break space → " ", "€" → "EUR", typographic quotes and dashes → ASCII), else their
    // unaccented letter, and only a character with no reading at all becomes "?".
    static QByteArray toPrinterText(const QString& text);

private:
    struct State {
        int align = 0;
        bool bold = false;
        int size = 0;
    };

    void applyStyle(int align, bool bold, int height, int width);
    void position(int dots);

    QByteArray out_;
    State state_;
};

} // namespace kestrova
