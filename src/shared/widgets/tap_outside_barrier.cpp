#include "shared/widgets/tap_outside_barrier.h"

#include "shared/theme/theme.h"
#include "shared/widgets/barcode_listener.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace kestrova {

namespace {
// The page underneath may change while a dialog is up (a phone scan lands in the cart).
constexpr int kSnapshotRefreshMs = 1000;

QList<QPointer<TapOutsideBarrier>>& openBarriers() {
    static QList<QPointer<TapOutsideBarrier>> all;
    return all;
}
} // namespace

QRect TapOutsideBarrier::placement(const QDialog* dialog, const QWidget* window) {
    QSize wanted;
    const QVariant fraction = dialog->property(kWindowFraction);
    if (fraction.isValid()) {
        const QSizeF f = fraction.toSizeF();
        wanted = QSize(int(window->width() * f.width()), int(window->height() * f.height()));
    } else if (dialog->testAttribute(Qt::WA_Resized)) {
        wanted = dialog->size();  // a size the dialog chose itself
    } else {
        wanted = dialog->sizeHint().expandedTo(dialog->minimumSizeHint()).expandedTo(dialog->minimumSize());
        if (wanted.width() <= 0 || wanted.height() <= 0) wanted = dialog->size();
    }
    wanted = wanted.expandedTo(dialog->minimumSize()).boundedTo(dialog->maximumSize());
    // The window manager draws the dialog's frame as it draws the window's.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                              frame.bottom() - inner.bottom());
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect room = (screen ? screen->availableGeometry() : inner).marginsRemoved(decoration);
    wanted = wanted.boundedTo(room.size());
    QRect place(QPoint(0, 0), wanted);
    place.moveCenter(inner.center());
    if (place.right() > room.right()) place.moveRight(room.right());
    if (place.bottom() > room.bottom()) place.moveBottom(room.bottom());
    if (place.left() < room.left()) place.moveLeft(room.left());
    if (place.top() < room.top()) place.moveTop(room.top());
    return place;
}

TapOutsideBarrier* TapOutsideBarrier::open(QDialog* dialog, QWidget* over, bool tapOutsideCloses,
                                           std::function<void(int)> onFinished) {
    // A dialog opened from a page drawn in the dark theme is drawn in it too.
    if (!dialog->property("theme").isValid()) {
        for (QWidget* w = over; w; w = w->parentWidget()) {
            if (w->property("theme").toString() == QLatin1String("dark")) {
                theme::useDarkTheme(dialog);
                break;
            }
        }
    }
    auto* barrier = new TapOutsideBarrier(over->window(), dialog, tapOutsideCloses);
    QObject::connect(dialog, &QDialog::finished, barrier, [barrier, done = std::move(onFinished)](int result) {
        barrier->refreshTimer_.stop();
        barrier->hide();
        barrier->deleteLater();  // the dialog is its child and goes with it
        openBarriers().removeAll(barrier);
        QPointer<TapOutsideBarrier> alive(barrier);
        if (done) done(result);
        if (alive) alive->giveBackKeyboard();
    }, Qt::SingleShotConnection);  // a dialog closed twice reports once
    openBarriers().removeAll(nullptr);
    openBarriers().append(barrier);
    // Sized and placed before it is shown: a dialog resized once the window manager has placed it
    // can end up past the screen's edge.
    if (barrier->window_) dialog->setGeometry(placement(dialog, barrier->window_));
    barrier->show();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return barrier;
}

TapOutsideBarrier::TapOutsideBarrier(QWidget* window, QDialog* dialog, bool tapOutsideCloses)
    : QWidget(window, Qt::Dialog | Qt::FramelessWindowHint), window_(window), previousFocus_(QApplication::focusWidget()),
      dialog_(dialog), tapOutsideCloses_(tapOutsideCloses) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::WindowModal);
    setFocusPolicy(Qt::NoFocus);
    // The till's dialogs carry their own title and are drawn without the window manager's frame:
    // it repeated that title and, the dialog being resizable, drew a bar of resize grips along its
    // bottom edge. The barrier draws their outline instead.
    Qt::WindowFlags flags = dialog->windowFlags() | Qt::Dialog;
    if (dialog->property("theme").toString() == QLatin1String("dark")) flags |= Qt::FramelessWindowHint;
    dialog->setParent(this, flags);
    dialog->setWindowModality(Qt::NonModal);
    dialog->installEventFilter(this);
    followWindow();
    refreshSnapshot();
    window->installEventFilter(this);
    refreshTimer_.setInterval(kSnapshotRefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        refreshSnapshot();
        update();
    });
    refreshTimer_.start();
}

// The window comes back to the front with the keyboard, unless another dialog is still open over
// it (a prompt over the product browser): that one gets it.
void TapOutsideBarrier::giveBackKeyboard() {
    if (!window_) return;
    for (const QPointer<TapOutsideBarrier>& other : std::as_const(openBarriers())) {
        if (other && other->window_ == window_ && other->dialog_ && other->isVisible()) {
            other->dialog_->raise();
            other->dialog_->activateWindow();
            return;
        }
    }
    if (!BarcodeListener::takeKeyboard(window_) && previousFocus_ && previousFocus_->isVisible())
        previousFocus_->setFocus(Qt::OtherFocusReason);
    window_->activateWindow();
}

void TapOutsideBarrier::followWindow() {
    if (!window_) return;
    // Over the part of the window that is on its screen: a window manager moves a window that
    // asks for a place past the screen's edge, and the barrier would then cover the window's title
    // bar and show the page shifted.
    QRect place = window_->geometry();
    if (const QScreen* screen = window_->screen()) {
        const QRect visible = place & screen->geometry();
        if (!visible.isEmpty()) place = visible;
    }
    setGeometry(place);
}

QPoint TapOutsideBarrier::pageOffset() const {
    // Where the window's top-left corner lies in the barrier, wherever the window manager put it.
    return window_ ? window_->geometry().topLeft() - geometry().topLeft() : QPoint();
}

void TapOutsideBarrier::refreshSnapshot() {
    if (window_) snapshot_ = window_->grab();
}

void TapOutsideBarrier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawPixmap(pageOffset(), snapshot_);
    painter.fillRect(rect(), QColor(0, 0, 0, int(255 * kDimOpacity)));
    if (dialog_ && dialog_->isVisible() && dialog_->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        // The dialog's outline, in place of a window frame.
        const QRect around = dialog_->geometry().translated(-geometry().topLeft()).adjusted(-1, -1, 0, 0);
        painter.setPen(QColor(255, 255, 255, 90));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(around);
    }
}

void TapOutsideBarrier::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!dialog_) return;
    if (tapOutsideCloses_) {
        dialog_->reject();
        return;
    }
    dialog_->raise();
    dialog_->activateWindow();
}

bool TapOutsideBarrier::eventFilter(QObject* watched, QEvent* event) {
    const bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize;
    if (watched == window_ && moved) {
        followWindow();
        refreshSnapshot();
    }
    if (watched == dialog_ && (moved || event->type() == QEvent::Show || event->type() == QEvent::Hide)) update();
    return false;
}

} // namespace kestrova
