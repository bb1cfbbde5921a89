#pragma once
// On a screen, the wheel turned over a slider, a list box or a number box would change its value
// unseen, and over a box of several lines inside a scrolling page it would scroll that box instead
// of the page. Guarded, such a control takes the wheel only while it holds the keyboard (it has
// been clicked into); until then the wheel scrolls what encloses it, or does nothing.
#include <QObject>

class QWidget;

namespace kestrova {

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards every slider, list box, number box and enclosed box of several lines inside `screen`
    // (a tab, a dialog, a scrolling page), those present and those added to it later. Guarding a
    // screen twice, or a screen inside a guarded one, changes nothing.
    static void guardChildren(QWidget* screen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QWidget* screen);
    // Watches `widget` and all inside it, and takes the wheel focus from its guarded controls.
    void watch(QWidget* widget);
};

} // namespace kestrova
