/*
 * Builds the widgets and texts that the accounting panes are assembled from, so that they look
 * alike. Each widget function returns a new object without a parent, which the caller must put in
 * a layout or give an owner. The table helpers work in order: style the table, fill it, then fit
 * its height, since the height is the sum of the rows present at that moment.
 */
#include "features/manager/tabs/accounting_parts.h"

#include "core/utils/formatters.h"

#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kestrova::accounting_parts {

QString money(double amount) { return formatters::formatCurrency(amount, QStringLiteral("DA")); }

QLabel* plain(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* card(const QString& background, const QString& border) {
    auto* frame = new QFrame;
    // The style below selects by this name. QLabel is itself a QFrame, so a bare "QFrame" rule
    // would also draw a border around each label inside the card.
    frame->setObjectName(QStringLiteral("card"));
    frame->setStyleSheet(QStringLiteral("QFrame#card { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(background, border));
    return frame;
}

QPushButton* outlined(const QString& text, const QColor& colour) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    // The hover tint is the same colour at alpha 25 of 255, about a tenth. HexArgb puts the alpha
    // first, so pure red becomes #19ff0000.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                         " border-radius: 6px; padding: 7px 14px; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(colour.name(), QColor(colour.red(), colour.green(), colour.blue(), 25).name(QColor::HexArgb)));
    return button;
}

void styleTable(QTableWidget* table) {
    table->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background: #F5F5F5; padding: 6px;"
                                                            " border: none; border-bottom: 1px solid #E0E0E0; font-weight: bold; }"));
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setShowGrid(false);
    table->setAlternatingRowColors(false);
}

// Call it again whenever rows are added, removed or resized: the height is fixed and the vertical
// bar is off, so later rows would be cut. Room for the horizontal bar is always counted, so its
// appearance does not cover the last row.
void fitTableHeight(QTableWidget* table) {
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
    table->setFixedHeight(height + table->horizontalScrollBar()->sizeHint().height());
}

// The column belongs to the content widget and that one to the scroll area, so deleting the
// returned area frees the whole page.
QScrollArea* scrollingPage(QVBoxLayout*& column, int spacing) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(spacing);
    scroll->setWidget(content);
    return scroll;
}

QString periodText(const QDateTime& start, const QDateTime& end) {
    return formatters::formatDateShort(start) + QStringLiteral(" — ") + formatters::formatDateShort(end);
}

} // namespace kestrova::accounting_parts
