#include "shared/widgets/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace kestrova {

namespace {

bool isValueControl(const QWidget* w) {
    return qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

bool holdsKeyboard(const QWidget* control) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == control || control->isAncestorOf(focus));
}

} // namespace

WheelGuard::WheelGuard(QWidget* page) : QObject(page), page_(page) {}

void WheelGuard::guardChildren(QWidget* page) {
    auto* guard = new WheelGuard(page);
    QWidget* window = page->window();
    for (QWidget* child : page->findChildren<QWidget*>()) {
        // A list box's popup is a window of its own: its list scrolls as any list does.
        if (child->window() != window) continue;
        auto* area = qobject_cast<QAbstractScrollArea*>(child->parentWidget());
        const bool viewport = area && area->viewport() == child;
        if (!viewport && !isValueControl(child)) continue;
        child->installEventFilter(guard);
        // The wheel no longer gives the keyboard either: a click does. A box's own scroll bars
        // never take the keyboard, and stay so.
        QWidget* control = guard->owner(child);
        if (control != child || viewport) {
            if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
        } else {
            control->setFocusPolicy(Qt::StrongFocus);
        }
    }
}

QWidget* WheelGuard::owner(QWidget* watched) const {
    // The scroll bars of a box stand in containers of the box, beside its viewport; so does the
    // viewport itself. Whatever lies inside the viewport is a control of its own.
    QWidget* below = watched;
    for (QWidget* up = watched->parentWidget(); up && up != page_; below = up, up = up->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(up);
        if (!area) continue;
        if (below == area->viewport()) return below == watched ? area : watched;
        return area;
    }
    return watched;
}

QAbstractScrollArea* WheelGuard::pageArea() const {
    if (!page_) return nullptr;
    for (QWidget* up = page_->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) return area;
    return nullptr;
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (holdsKeyboard(owner(widget))) return false;
    // The page's own area and its scroll bars lie outside the page, where no guard watches; the
    // flag is the last safety against a wheel sent round in a loop.
    if (forwarding_) return true;
    if (QAbstractScrollArea* area = pageArea()) {
        forwarding_ = true;
        QCoreApplication::sendEvent(area->viewport(), event);
        forwarding_ = false;
    }
    // Taken here, page at its end or not: it goes on to no parent of the control.
    event->accept();
    return true;  // the control's value, or the box's text, stays where it was
}

} // namespace kestrova
