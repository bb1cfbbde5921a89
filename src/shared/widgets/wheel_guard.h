#pragma once
// On a long scrolling page of settings, the wheel turned over a slider, a list box, a number box or
// a box of several lines would change its value, or scroll it, unseen on the way down. Guarded,
// such a control takes the wheel only while it holds the keyboard (it has been clicked into);
// until then the wheel scrolls the page.
#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

namespace kestrova {

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards every slider, list box, number box and box of several lines inside `page`, now present.
    static void guardChildren(QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QWidget* page);
    // The control a wheel over `watched` belongs to: a box of several lines for its own scroll
    // bars and its viewport, else the widget itself.
    QWidget* owner(QWidget* watched) const;
    // The area that scrolls the page, outside it.
    QAbstractScrollArea* pageArea() const;

    QPointer<QWidget> page_;
    bool forwarding_ = false;
};

} // namespace kestrova
