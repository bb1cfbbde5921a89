#include "shared/widgets/wheel_guard.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

namespace kestrova {

namespace {

// Marks a widget that a guard already watches, so nested guards do not watch it twice.
constexpr const char* kWatched = "kestrovaWheelGuarded";

// A wheel sent on to a page by a guard passes every guard untouched: a page's viewport hands it to
// its own scroll bar, which a guard would otherwise send back, round and round.
bool forwarding = false;

bool isValueControl(const QWidget* w) {
    return (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w)) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// A box whose own lines the wheel scrolls; a plain scrolling area (a page) is no such box.
bool isBox(const QWidget* w) {
    return qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}

// The area that scrolls around `w`, within its window.
QAbstractScrollArea* enclosingArea(const QWidget* w) {
    for (QWidget* up = w->isWindow() ? nullptr : w->parentWidget(); up; up = up->isWindow() ? nullptr : up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) return area;
    return nullptr;
}

// The guarded control a wheel over `w` belongs to, or none: a slider, a list box or a number box
// for itself and its parts; a box of several lines for itself, its viewport and its scroll bars,
// when an area around it would scroll instead.
QWidget* guardedControl(QWidget* w) {
    for (QWidget* up = w; up; up = up->isWindow() ? nullptr : up->parentWidget()) {
        if (isValueControl(up)) return up;
        if (isBox(up)) return enclosingArea(up) ? up : nullptr;
        // Whatever lies in a scrolling area's viewport is a control of its own: the area owns only
        // its viewport and its scroll bars' containers.
        if (auto* area = enclosingArea(up); area && up->parentWidget() == area->viewport()) return nullptr;
    }
    return nullptr;
}

bool holdsKeyboard(const QWidget* control) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == control || control->isAncestorOf(focus));
}

// The wheel no longer gives the keyboard to a guarded control: a click does.
void takeWheelFocus(QWidget* w) {
    QWidget* control = guardedControl(w);
    if (!control || control != w) return;
    if (isValueControl(control)) control->setFocusPolicy(Qt::StrongFocus);
    else if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
}

} // namespace

WheelGuard::WheelGuard(QWidget* screen) : QObject(screen) {}

void WheelGuard::guardChildren(QWidget* screen) {
    if (screen->property(kWatched).toBool()) return;
    auto* guard = new WheelGuard(screen);
    guard->watch(screen);
}

void WheelGuard::watch(QWidget* widget) {
    QList<QWidget*> all = widget->findChildren<QWidget*>();
    all.prepend(widget);
    for (QWidget* w : all) {
        if (w->property(kWatched).toBool()) continue;
        w->setProperty(kWatched, true);
        w->installEventFilter(this);
        takeWheelFocus(w);
    }
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        // A control added later is guarded as those that were there; one made with its parent is
        // not yet what it will be, and its focus is settled again once it is polished.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(child);
        return false;
    case QEvent::ChildPolished:
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) takeWheelFocus(child);
        return false;
    case QEvent::Wheel: break;
    default: return false;
    }
    if (forwarding || !watched->isWidgetType()) return false;
    QWidget* control = guardedControl(static_cast<QWidget*>(watched));
    if (!control || holdsKeyboard(control)) return false;
    if (QAbstractScrollArea* area = enclosingArea(control)) {
        forwarding = true;
        QCoreApplication::sendEvent(area->viewport(), event);
        forwarding = false;
    }
    // Taken here, page at its end or not: it goes on to no parent of the control.
    event->accept();
    return true;  // the control's value, or the box's text, stays where it was
}

} // namespace kestrova
