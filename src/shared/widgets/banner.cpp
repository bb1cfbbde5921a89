/*
 * Builds a coloured strip of wrapped text and action buttons and hands it to an overlay queue of
 * the host widget. Showing, hiding, clearing and asking for the current banner reach that queue
 * through one helper, with the same name and edge. A click only runs the button's action; the
 * banner stays up unless the action itself hides it.
 */
#include "shared/widgets/banner.h"

#include "shared/widgets/overlay_queue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kestrova {

namespace {
constexpr const char* kQueueName = "kestrovaBanners";

OverlayQueue* queueOf(QWidget* host) { return OverlayQueue::of(host, kQueueName, OverlayQueue::Edge::Top); }
} // namespace

Banner::Banner(const QString& text, const QColor& background, const QList<Action>& actions, bool boldText)
    : label_(new QLabel(text)) {
    setObjectName("Banner");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#Banner { background: %1; } QLabel { color: white; font-weight: %2; }"
                                 "QPushButton { color: white; background: transparent; border: none;"
                                 " font-weight: bold; padding: 6px 12px; }")
                      .arg(background.name())
                      .arg(boldText ? 700 : 400));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->addWidget(label_, 1);
    for (const Action& action : actions) {
        auto* button = new QPushButton(action.label);
        button->setCursor(Qt::PointingHandCursor);
        // Without focus, a click leaves the keyboard where it was.
        button->setFocusPolicy(Qt::NoFocus);
        // The function is copied into the connection, as the list of actions may be gone by the
        // time of a click; an empty one is skipped because calling it would throw.
        connect(button, &QPushButton::clicked, this, [run = action.run] {
            if (run) run();
        });
        layout->addWidget(button);
        buttons_.append(button);
    }
}

Banner* Banner::show(QWidget* host, const QString& text, const QColor& background, const QList<Action>& actions,
                     bool boldText) {
    auto* banner = new Banner(text, background, actions, boldText);
    queueOf(host)->enqueue(banner, 0);
    return banner;
}

void Banner::clearAll(QWidget* host) { queueOf(host)->clear(); }

void Banner::hideCurrent(QWidget* host) { queueOf(host)->hideCurrent(); }

// Null when the queue's current widget is null or not a banner.
Banner* Banner::current(QWidget* host) { return qobject_cast<Banner*>(queueOf(host)->current()); }

QString Banner::text() const { return label_->text(); }

} // namespace kestrova
