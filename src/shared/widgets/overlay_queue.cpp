/*
 * Keeps a list of message widgets for a host and shows the first of it. Queuing into an empty list
 * shows the message at once; hiding it, by timer or by call, takes it off the list and brings up
 * the next. The widgets are children of the host, and the queue watches the host's resizes to keep
 * the shown one along its edge.
 */
#include "shared/widgets/overlay_queue.h"

#include <QEvent>

namespace kestrova {

OverlayQueue* OverlayQueue::of(QWidget* host, const char* name, Edge edge) {
    // Direct children only, so a queue of the same name on a nested widget is not taken. An
    // existing queue keeps its first edge, whatever is passed here.
    if (auto* existing = host->findChild<OverlayQueue*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
        return existing;
    auto* queue = new OverlayQueue(host, edge);
    queue->setObjectName(QString::fromLatin1(name));
    return queue;
}

OverlayQueue::OverlayQueue(QWidget* host, Edge edge) : QObject(host), host_(host), edge_(edge) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &OverlayQueue::hideCurrent);
    host_->installEventFilter(this);
}

void OverlayQueue::enqueue(QWidget* item, int durationMs) {
    item->setParent(host_);
    item->hide();
    items_.append({item, durationMs});
    // A message deleted by its owner leaves the queue as if hidden.
    connect(item, &QObject::destroyed, this, [this] {
        // Guarded pointers are already null when destroyed is emitted. The front is tested before
        // the removal, since afterwards the next message stands there.
        const bool wasFront = !items_.isEmpty() && items_.first().widget.isNull();
        items_.removeIf([](const Entry& e) { return e.widget.isNull(); });
        if (wasFront) showFront();
    });
    if (items_.size() == 1) showFront();
}

QWidget* OverlayQueue::current() const {
    return items_.isEmpty() ? nullptr : items_.first().widget.data();
}

void OverlayQueue::hideCurrent() {
    timer_.stop();
    if (items_.isEmpty()) return;
    Entry front = items_.takeFirst();
    if (front.widget) {
        // Disconnected first, so the deletion that follows does not come back to the queue as a
        // message lost by its owner.
        front.widget->disconnect(this);
        front.widget->hide();
        front.widget->deleteLater();
    }
    showFront();
}

void OverlayQueue::clear() {
    timer_.stop();
    for (const Entry& e : std::as_const(items_)) {
        if (!e.widget) continue;
        e.widget->disconnect(this);
        e.widget->hide();
        e.widget->deleteLater();
    }
    items_.clear();
}

void OverlayQueue::showFront() {
    timer_.stop();
    if (items_.isEmpty()) return;
    QWidget* w = items_.first().widget;
    if (!w) return;
    place();
    w->show();
    w->raise();
    // The time counts from the showing, not the queuing: of two messages of 3000 ms queued
    // together, the second leaves after about 6000.
    if (items_.first().durationMs > 0) timer_.start(items_.first().durationMs);
}

void OverlayQueue::place() {
    QWidget* w = current();
    if (!w) return;
    const int width = host_->width();
    // heightForWidth is negative for widgets without wrapping content, and the size hint then
    // decides. A 48-pixel message at the bottom of a host 600 high lands at y = 552.
    const int height = w->heightForWidth(width) > 0 ? w->heightForWidth(width) : w->sizeHint().height();
    const int y = edge_ == Edge::Top ? 0 : host_->height() - height;
    w->setGeometry(0, y, width, height);
}

bool OverlayQueue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) place();
    // The event is observed, not consumed: the host still handles its own resize.
    return false;
}

} // namespace kestrova
