#pragma once
// Lays the rows of a receipt out in one column of a given width and paints them with QPainter:
// the PDF page, the pages sent to a system printer and the on-screen sheet share this code.
// Units are the painter's: points on a page, logical pixels on screen.
#include "core/receipts/receipt_document.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <memory>
#include <vector>

class QPainter;

namespace kestrova {

class ReceiptPainter {
public:
    struct Options {
        QString fontFamily;
        double width = 0;
        // The screen sheet writes a rule as a line of dashes in this font size; pages draw a line.
        bool dashedRules = false;
        int dashCount = 32;
        int dashSize = 10;
        double ruleMargin = 3;  // space above and below a drawn rule
        QColor ink = Qt::black;
        QColor muted = QColor(0x75, 0x75, 0x75);
    };

    ReceiptPainter(const ReceiptDocument& document, const Options& options);
    ~ReceiptPainter();
    ReceiptPainter(const ReceiptPainter&) = delete;
    ReceiptPainter& operator=(const ReceiptPainter&) = delete;

    // Height of all rows laid out one under the other.
    double height() const;
    // Pages of the given height that the rows fill: a row that would cross the bottom starts the
    // next page, so no line is cut or lost.
    int pageCount(double pageHeight) const;
    // Paints one page's rows with the page's top-left corner of content at `origin`.
    void paintPage(QPainter& painter, int page, double pageHeight, const QPointF& origin) const;
    // Paints every row (the screen sheet).
    void paintAll(QPainter& painter, const QPointF& origin) const;

    // The texts drawn, line by line from the top, each line's pieces from left to right; and
    // whether every piece fits its cell (for checks of what is drawn).
    QList<QStringList> drawnLines() const;
    bool fitsItsCells() const;

    // Beside numbers, the names of a table need this share of the width, or go above them.
    static constexpr double kMinSharedFlexible = 0.25;

private:
    struct Piece {
        const QTextLayout* layout;
        int line;
        double x;
        QColor colour;
    };
    // One horizontal strip: a line of text of each cell of a row, a rule or empty space.
    struct Band {
        double top = 0;
        double height = 0;
        double textOffset = 0;  // space above the content within the band
        bool rule = false;
        std::vector<Piece> pieces;
    };

    // How a row's (or a table's) cells share the width.
    struct ColumnPlan {
        std::vector<double> widths;      // per cell
        std::vector<double> keepWidths;  // per cell, Keep cells only
        bool stacked = false;            // the cells that are not Keep on a line above the numbers
        int keepShrink = 0;              // points off the size of the Keep cells, so they fit
        double keepOffset = 0;           // stacked: where the numbers' line starts
    };
    struct Laid {
        const QTextLayout* layout;
        double x;
        QColor colour;
    };

    void layOut(const ReceiptDocument& document);
    ColumnPlan plan(const std::vector<const ReceiptRow*>& rows) const;
    // Width of the widest word of the rows' wrapping cells.
    double longestWord(const std::vector<const ReceiptRow*>& rows) const;
    void layOutText(const ReceiptRow& row, const ColumnPlan& plan);
    const QTextLayout* layOutCell(const ReceiptCell& cell, const QFont& font, double width);
    void emitBands(const std::vector<Laid>& laid, double above, double below, double emptyHeight);
    std::vector<std::pair<int, int>> pages(double pageHeight) const;  // [first, last) bands
    void paintBands(QPainter& painter, int first, int last, double shift, const QPointF& origin) const;

    Options options_;
    std::vector<std::unique_ptr<QTextLayout>> layouts_;
    std::vector<Band> bands_;
    double height_ = 0;
};

} // namespace kestrova
