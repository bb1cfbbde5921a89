#include "shared/widgets/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace kestrova {

void WheelGuard::guardChildren(QWidget* page) {
    auto* guard = new WheelGuard(page);
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractSlider*>(child) && !qobject_cast<QComboBox*>(child) &&
            !qobject_cast<QAbstractSpinBox*>(child))
            continue;
        // The wheel no longer gives focus either: a click does.
        child->setFocusPolicy(Qt::StrongFocus);
        child->installEventFilter(guard);
    }
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    auto* control = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::Wheel || !control || control->hasFocus()) return false;
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(up)) {
            QCoreApplication::sendEvent(scroll->viewport(), event);
            return true;
        }
    }
    return true;  // nothing to scroll: the value stays all the same
}

} // namespace kestrova
