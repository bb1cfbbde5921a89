#pragma once
// Redraws a back-office screen when the data it shows changed: at once while it is shown; while it
// is hidden (another tab is open) it is only marked stale, and redrawn once when shown again. So a
// save redraws the screen in sight, not every tab.
#include "features/manager/state_notice.h"

#include <QObject>
#include <functional>

class QWidget;

namespace kestrova {

class RedrawWhenShown : public QObject {
    Q_OBJECT
public:
    // Owned by the screen.
    RedrawWhenShown(QWidget* screen, std::function<void()> redraw);

    void request();
    bool isStale() const { return stale_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* screen_;
    std::function<void()> redraw_;
    bool stale_ = false;
};

// Redraws the screen on the holder's notices that name one of `what` (every notice by default).
template <class Holder>
RedrawWhenShown* redrawOnChange(QWidget* screen, Holder& holder, std::function<void()> redraw, unsigned what = ~0u) {
    auto* redrawer = new RedrawWhenShown(screen, std::move(redraw));
    QObject::connect(&holder, &Holder::changed, redrawer, [redrawer, what](const StateChange& change) {
        if (change.has(what)) redrawer->request();
    });
    return redrawer;
}

} // namespace kestrova
