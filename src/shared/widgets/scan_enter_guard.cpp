#include "shared/widgets/scan_enter_guard.h"

#include "shared/widgets/barcode_listener.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QWidget>

namespace kestrova {

ScanEnterGuard* ScanEnterGuard::install(QWidget* dialog) { return new ScanEnterGuard(dialog); }

ScanEnterGuard::ScanEnterGuard(QWidget* dialog) : QObject(dialog), dialog_(dialog) {
    monotonic_.start();
    qApp->installEventFilter(this);
}

ScanEnterGuard::~ScanEnterGuard() {
    if (qApp) qApp->removeEventFilter(this);
}

bool ScanEnterGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != dialog_) return false;
    // A key travels from the focused widget up through its parents, passing this filter at each
    // step: it is read once, where it starts.
    QWidget* focus = QApplication::focusWidget();
    if (watched != (focus ? focus : dialog_)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat()) return false;
    const bool mainEnter = key->key() == Qt::Key_Return && !(key->modifiers() & Qt::KeypadModifier);
    if (event->type() == QEvent::KeyRelease) {
        if (!mainEnter || !swallowRelease_) return false;
        swallowRelease_ = false;
        return true;
    }
    // The event's own time is the scanner's rhythm; synthetic events carry 0.
    const qint64 timeMs = key->timestamp() ? qint64(key->timestamp()) : monotonic_.elapsed();
    const WedgeDecoder::Outcome outcome = decoder_.keyDown(timeMs, mainEnter, key->text());
    if (!mainEnter || !outcome.code) return false;
    if (QWidget* next = nextField(focus ? focus : dialog_)) next->setFocus(Qt::TabFocusReason);
    swallowRelease_ = true;
    return true;
}

QWidget* ScanEnterGuard::nextField(QWidget* from) const {
    // The focus chain is a ring that starts and ends at the window.
    for (QWidget* w = from->nextInFocusChain(); w && w != from && w != dialog_; w = w->nextInFocusChain()) {
        if (w->window() != dialog_ || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (w->focusProxy()) continue;
        if (BarcodeListener::isTextField(w) || qobject_cast<QComboBox*>(w)) return w;
    }
    return nullptr;
}

} // namespace kestrova
