/*
 * Runs a redraw callback directly when its screen is visible, or defers it through one flag that
 * the screen's next Show event consumes.
 */
#include "features/manager/redraw_when_shown.h"

#include <QEvent>
#include <QWidget>

namespace kestrova {

RedrawWhenShown::RedrawWhenShown(QWidget* screen, std::function<void()> redraw)
    : QObject(screen), screen_(screen), redraw_(std::move(redraw)) {
    screen_->installEventFilter(this);
}

void RedrawWhenShown::request() {
    if (!screen_->isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    redraw_();
}

bool RedrawWhenShown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == screen_ && event->type() == QEvent::Show && stale_) {
        // Cleared first, so a request raised during the redraw is not erased afterwards.
        stale_ = false;
        redraw_();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kestrova
