#pragma once
// On a long scrolling page of settings, the wheel turned over a slider, a list box or a number
// box would change its value unseen on the way down. Guarded, such a control takes the wheel only
// once it has been clicked into; until then the wheel scrolls the page.
#include <QObject>

class QWidget;

namespace kestrova {

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards every slider, list box and number box inside `page`, now present.
    static void guardChildren(QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QObject* parent) : QObject(parent) {}
};

} // namespace kestrova
