#pragma once
// A notch of the mouse wheel as the window system delivers it: to the deepest widget under the
// pointer, then, while no widget takes it, to each parent in turn up to the window. (An event sent
// by a test goes to its receiver alone.)
#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

namespace kestrova::test {

// `notches` below 0 turn the wheel towards the user, which scrolls down.
inline void turnWheelOver(QWidget* target, int notches = -1) {
    QWidget* window = target->window();
    const QPoint centre = target->mapTo(window, target->rect().center());
    QWidget* w = window->childAt(centre);
    if (!w || (w != target && !target->isAncestorOf(w))) w = target;
    for (; w; w = w->parentWidget()) {
        const QPointF local = w->mapFrom(window, centre);
        QWheelEvent wheel(local, w->mapToGlobal(local), {}, QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setAccepted(true);
        const bool used = QApplication::sendEvent(w, &wheel);
        if ((used && wheel.isAccepted()) || w->isWindow()) break;
    }
}

} // namespace kestrova::test
