#pragma once
// Shows a window's passing messages (snack bars, banners) one at a time: the first one queued is on
// screen, the others wait behind it, in order. Each message is a child widget laid over its host.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kestrova {

class OverlayQueue : public QObject {
    Q_OBJECT
public:
    enum class Edge { Top, Bottom };

    // The queue named `name` of the host, made on first use; it lives as long as the host.
    static OverlayQueue* of(QWidget* host, const char* name, Edge edge);

    // Takes the item (reparented to the host). A duration of 0 or less keeps it until hidden.
    void enqueue(QWidget* item, int durationMs);
    QWidget* current() const;
    int queuedCount() const { return int(items_.size()); }  // the one shown included
    // Hides the item shown; the next one in the queue comes up.
    void hideCurrent();
    // Removes the item shown and every queued one.
    void clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        int durationMs = 0;
    };
    OverlayQueue(QWidget* host, Edge edge);
    void showFront();
    void place();

    QWidget* host_;
    Edge edge_;
    QList<Entry> items_;
    QTimer timer_;
};

} // namespace kestrova
