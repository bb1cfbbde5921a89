/*
 * Collects a form's Tab-taking widgets into one flat list by walking its layouts depth first, then
 * links neighbours in that list as the Tab order. Layout and widget walks call each other: a
 * layout hands over its items in drawn order, and a widget adds itself before its own content is
 * entered. Nothing checks visibility, so hidden fields and the pages of tabs and stacks not on
 * show get their place too.
 */
#include "shared/widgets/reading_order.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

namespace kestrova::reading_order {

namespace {

void walkWidget(QWidget* w, QList<QWidget*>& out);

// The items of a layout in the order they are drawn.
QList<QLayoutItem*> drawnItems(QLayout* layout) {
    QList<QLayoutItem*> items;
    for (int i = 0; i < layout->count(); ++i) items.append(layout->itemAt(i));
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        QList<std::pair<std::pair<int, int>, QLayoutItem*>> placed;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            placed.append({{row, column}, grid->itemAt(i)});
        }
        // Row compares before column, so an item added last at (0, 1) still comes before one at
        // (1, 0); items starting in the same cell keep the order they were added in.
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        items.clear();
        for (const auto& p : placed) items.append(p.second);
    } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        items.clear();
        for (int row = 0; row < form->rowCount(); ++row)
            for (QFormLayout::ItemRole role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                if (QLayoutItem* item = form->itemAt(row, role)) items.append(item);
    } else if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        // Such a box draws its first item at the far end: A, B, C added right to left are read as
        // C, B, A.
        if (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop)
            std::reverse(items.begin(), items.end());
    }
    return items;
}

void walkLayout(QLayout* layout, QList<QWidget*>& out) {
    for (QLayoutItem* item : drawnItems(layout)) {
        // A spacer is neither widget nor layout and drops out here.
        if (QWidget* w = item->widget())
            walkWidget(w, out);
        else if (QLayout* inner = item->layout())
            walkLayout(inner, out);
    }
}

// A widget with a focus proxy passes its focus on, so it is no stop of its own.
bool takesTab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !w->isWindow(); }

void walkWidget(QWidget* w, QList<QWidget*>& out) {
    if (w->isWindow()) return;  // a dialog opened over the form has its own order
    if (takesTab(w)) out.append(w);
    // Controls made of parts (a list box, a number box, a list) keep their own inner order.
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w)) return;
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        if (scroll->widget()) walkWidget(scroll->widget(), out);
        return;
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        walkWidget(tabs->tabBar(), out);
        for (int i = 0; i < tabs->count(); ++i) walkWidget(tabs->widget(i), out);
        return;
    }
    if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
        for (int i = 0; i < stack->count(); ++i) walkWidget(stack->widget(i), out);
        return;
    }
    // Children that stand outside the layout are not reached.
    if (QLayout* layout = w->layout()) walkLayout(layout, out);
}

} // namespace

void apply(QWidget* form) {
    QList<QWidget*> order;
    if (QLayout* layout = form->layout()) walkLayout(layout, order);
    // Pairs are linked front to back, each call building on the one before: for A, B, C first A to
    // B, then B to C. With fewer than two widgets nothing changes.
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace kestrova::reading_order
