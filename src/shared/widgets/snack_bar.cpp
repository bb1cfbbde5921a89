/*
 * Builds a coloured message bar and hands it to an overlay queue at the bottom edge of the
 * anchor's window. The static calls look that queue up afresh through the anchor, so the class
 * itself keeps no list of bars.
 */
#include "shared/widgets/snack_bar.h"

#include "shared/theme/palette.h"
#include "shared/widgets/overlay_queue.h"

#include <QHBoxLayout>
#include <QLabel>

namespace kestrova {

namespace {
constexpr const char* kQueueName = "kestrovaSnackBars";

OverlayQueue* queueOf(QWidget* anchor) {
    // Going through window() lets any widget inside a window reach the same queue.
    return OverlayQueue::of(anchor->window(), kQueueName, OverlayQueue::Edge::Bottom);
}
} // namespace

SnackBar::SnackBar(const QString& text, Kind kind, int durationMs)
    : label_(new QLabel(text)), kind_(kind), durationMs_(durationMs) {
    // The style sheet's #SnackBar selector matches this name; they must change together or the
    // background colour is lost.
    setObjectName("SnackBar");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#SnackBar { background: %1; } QLabel { color: white; }")
                      .arg(colorOf(kind).name()));
    // Otherwise QLabel could take a message containing tags for rich text.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(label_);
}

SnackBar* SnackBar::show(QWidget* anchor, const QString& text, Kind kind, int durationMs) {
    auto* bar = new SnackBar(text, kind, durationMs);
    queueOf(anchor)->enqueue(bar, durationMs);
    return bar;
}

void SnackBar::clearAll(QWidget* anchor) { queueOf(anchor)->clear(); }

void SnackBar::hideCurrent(QWidget* anchor) { queueOf(anchor)->hideCurrent(); }

SnackBar* SnackBar::current(QWidget* anchor) { return qobject_cast<SnackBar*>(queueOf(anchor)->current()); }

QColor SnackBar::colorOf(Kind kind) {
    switch (kind) {
    case Kind::Success: return palette::green;
    case Kind::Error: return palette::red;
    case Kind::Warning: return palette::orange;
    }
    // Reached only by a value outside the named kinds.
    return palette::grey;
}

QString SnackBar::text() const { return label_->text(); }

} // namespace kestrova
