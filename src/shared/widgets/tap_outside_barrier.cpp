#include "shared/widgets/tap_outside_barrier.h"

#include "shared/theme/theme.h"

#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kestrova {

namespace {
// The page underneath may change while a dialog is up (a phone scan lands in the cart).
constexpr int kSnapshotRefreshMs = 1000;
} // namespace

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
        if (done) done(result);
    }, Qt::SingleShotConnection);  // a dialog closed twice reports once
    barrier->show();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return barrier;
}

TapOutsideBarrier::TapOutsideBarrier(QWidget* window, QDialog* dialog, bool tapOutsideCloses)
    : QWidget(window, Qt::Dialog | Qt::FramelessWindowHint), window_(window), dialog_(dialog),
      tapOutsideCloses_(tapOutsideCloses) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::WindowModal);
    setFocusPolicy(Qt::NoFocus);
    dialog->setParent(this, dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(Qt::NonModal);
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

void TapOutsideBarrier::followWindow() {
    if (!window_) return;
    setGeometry(window_->geometry());
}

void TapOutsideBarrier::refreshSnapshot() {
    if (window_) snapshot_ = window_->grab();
}

void TapOutsideBarrier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), snapshot_);
    painter.fillRect(rect(), QColor(0, 0, 0, int(255 * kDimOpacity)));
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
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        followWindow();
        refreshSnapshot();
    }
    return false;
}

} // namespace kestrova
