/*
 * Places child items in lines that wrap, or in a balanced grid of equal columns. In both layouts
 * one arrange() does the work: heightForWidth() calls it to measure and setGeometry() calls it to
 * place, so the height promised and the height used come from the same steps. Items that report
 * themselves empty, such as hidden widgets, take no room in it.
 */
#include "features/manager/widgets/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace kestrova {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves its items to the subclass, so they are deleted here; the widgets they wrap belong
// to the parent widget.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// As wide as the widest item's minimum, since the others can wrap below it; the real height comes
// from heightForWidth().
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
}

// Returns the height used and moves items only when `place` is true. At width 200 and spacing 8,
// items 90, 90 and 60 wide start at 0 and 98; the third would run from 196 to 256, so it opens a
// new line.
int FlowLayout::arrange(const QRect& rect, bool place) const {
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // QRect::right() is one less than x plus width, hence the + 1. The lineHeight test keeps
        // an item wider than the whole line from wrapping before anything stands on that line.
        if (x + hint.width() > rect.right() + 1 && lineHeight > 0) {
            x = rect.x();
            y += lineHeight + spacing_;
            lineHeight = 0;
        }
        lineHeight = qMax(lineHeight, hint.height());
        if (place) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacing_;
    }
    if (place) {
        int lineTop = rect.y();
        QList<QLayoutItem*> line;
        int top = -1;
        auto centre = [&](int height) {
            for (QLayoutItem* i : line) {
                QRect g = i->geometry();
                g.moveTop(lineTop + (height - g.height()) / 2);
                i->setGeometry(g);
            }
        };
        int height = 0;
        for (QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            if (item->geometry().top() != top && !line.isEmpty()) {
                centre(height);
                line.clear();
                height = 0;
            }
            if (line.isEmpty()) lineTop = top = item->geometry().top();
            line.append(item);
            height = qMax(height, item->geometry().height());
        }
        // The loop centres a line when the next one starts, so the last line is left for here.
        centre(height);
    }
    return y + lineHeight - rect.y();
}

CardGridLayout::CardGridLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

CardGridLayout::~CardGridLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

QList<QLayoutItem*> CardGridLayout::shown() const {
    QList<QLayoutItem*> items;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) items.append(item);
    return items;
}

int CardGridLayout::cardWidth() const {
    int width = 0;
    for (const QLayoutItem* item : shown()) width = std::max(width, item->minimumSize().width());
    return width;
}

// Finds how many cards fit, then evens out the rows. Four cards at least 200 wide with spacing 12
// in a width of 700: 712 / 212 gives 3 that fit, which needs 2 rows, and 4 cards over 2 rows make
// 2 columns. At least one column remains, however narrow the width.
int CardGridLayout::columnsFor(int width) const {
    const int n = int(shown().size());
    if (n == 0) return 0;
    const int least = std::max(1, cardWidth());
    const int fit = std::clamp((width + spacing_) / (least + spacing_), 1, n);
    const int rows = (n + fit - 1) / fit;
    return (n + rows - 1) / rows;
}

void CardGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize CardGridLayout::minimumSize() const {
    const QList<QLayoutItem*> items = shown();
    int height = 0;
    for (const QLayoutItem* item : items) height = std::max(height, item->minimumSize().height());
    return {cardWidth(), height};
}

QSize CardGridLayout::sizeHint() const {
    // All the cards on one row at their natural width.
    const QList<QLayoutItem*> items = shown();
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items) {
        width = std::max(width, item->sizeHint().width());
        height = std::max(height, item->sizeHint().height());
    }
    const int n = int(items.size());
    // With no cards, n - 1 would give a negative width, hence the separate case.
    return {n == 0 ? 0 : n * width + (n - 1) * spacing_, height};
}

// Shares the width equally, so 700 with 2 columns and spacing 12 gives cards of 344. A last row
// with fewer cards keeps that width and leaves its end empty.
int CardGridLayout::arrange(const QRect& rect, bool place) const {
    const QList<QLayoutItem*> items = shown();
    const int columns = columnsFor(rect.width());
    if (columns == 0) return 0;
    const int width = std::max(1, (rect.width() - (columns - 1) * spacing_) / columns);
    int y = rect.y();
    for (int first = 0; first < items.size(); first += columns) {
        const int last = std::min(int(items.size()), first + columns);
        int height = 0;
        for (int i = first; i < last; ++i) {
            QLayoutItem* item = items[i];
            // Asked at the final card width, because wrapped text gets taller as the card narrows.
            height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height());
        }
        if (place)
            for (int i = first; i < last; ++i)
                items[i]->setGeometry(QRect(rect.x() + (i - first) * (width + spacing_), y, width, height));
        y += height + spacing_;
    }
    // Takes off the spacing added after the last row.
    return y - spacing_ - rect.y();
}

} // namespace kestrova
