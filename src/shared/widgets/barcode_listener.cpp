#include "shared/widgets/barcode_listener.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kestrova {

namespace {
constexpr const char* kScanAware = "scanAware";

QList<QPointer<BarcodeListener>>& listeners() {
    static QList<QPointer<BarcodeListener>> all;
    return all;
}
} // namespace

BarcodeListener::BarcodeListener(QWidget* page, QObject* parent) : QObject(parent), page_(page) {
    listeners().removeAll(nullptr);
    listeners().append(this);
    monotonic_.start();
    reclaimTimer_.setSingleShot(true);
    reclaimTimer_.setInterval(kReclaimDelayMs);
    connect(&reclaimTimer_, &QTimer::timeout, this, &BarcodeListener::reclaimFocus);
    connect(qApp, &QApplication::focusChanged, this, &BarcodeListener::onFocusChanged);
    qApp->installEventFilter(this);
}

BarcodeListener::~BarcodeListener() {
    if (qApp) qApp->removeEventFilter(this);
    listeners().removeAll(this);
}

void BarcodeListener::markScanAware(QLineEdit* field) { field->setProperty(kScanAware, true); }

bool BarcodeListener::takeKeyboard(QWidget* window) {
    for (const QPointer<BarcodeListener>& listener : std::as_const(listeners())) {
        if (!listener || !listener->page_ || listener->page_->window() != window || !listener->page_->isVisible()) continue;
        if (!listener->enabled_) return true;  // the photo dialog is open: it keeps what it has
        listener->page_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void BarcodeListener::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled_) reclaimTimer_.stop();
    else onFocusChanged();
}

bool BarcodeListener::isTextField(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* edit = qobject_cast<const QLineEdit*>(w)) return !edit->isReadOnly();
        if (auto* edit = qobject_cast<const QTextEdit*>(w)) return !edit->isReadOnly();
        if (auto* edit = qobject_cast<const QPlainTextEdit*>(w)) return !edit->isReadOnly();
        if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return !spin->isReadOnly();
        if (auto* combo = qobject_cast<const QComboBox*>(w)) {
            if (combo->isEditable()) return true;
        }
        if (w->isWindow()) break;
    }
    return false;
}

bool BarcodeListener::pageHasKeyboard() const {
    return enabled_ && page_ && page_->isVisible() && page_->window()->isActiveWindow() &&
           !QApplication::activeModalWidget();
}

// A key event travels from the focus widget up through its parents and passes the application's
// filters at each step; it is read once, where it starts.
bool BarcodeListener::isFirstReceiver(const QObject* watched) const {
    if (!watched->isWidgetType()) return false;
    if (QWidget* focus = QApplication::focusWidget()) return watched == focus;
    return watched == page_->window();
}

bool BarcodeListener::eventFilter(QObject* watched, QEvent* event) {
    // A window manager gives a window back its keyboard without a focus change of its own. Qt
    // would then hand a window with nothing focused to its first field (a rebate, say): the page
    // takes it first. A field the cashier left focused keeps it.
    if (event->type() == QEvent::WindowActivate && page_ && watched == page_->window()) {
        QWidget* kept = page_->window()->focusWidget();
        if (enabled_ && page_->isVisible() && !QApplication::activeModalWidget() && (!kept || kept == page_))
            page_->setFocus(Qt::ActiveWindowFocusReason);
        onFocusChanged();
        return false;
    }
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat() && isFirstReceiver(watched) && swallowedKeys_.remove(key->key())) return true;
        return false;
    }
    if (event->type() != QEvent::KeyPress || !pageHasKeyboard() || !isFirstReceiver(watched)) return false;
    try {
        return handleKeyPress(static_cast<QKeyEvent*>(event));
    } catch (const std::exception& e) {
        qWarning().noquote() << "[BarcodeListener] key error:" << e.what();
        return false;
    }
}

bool BarcodeListener::handleKeyPress(QKeyEvent* event) {
    if (event->isAutoRepeat()) return false;
    // The event's own time is the scanner's rhythm; synthetic events carry 0.
    const qint64 timeMs = event->timestamp() ? qint64(event->timestamp()) : monotonic_.elapsed();
    const bool mainEnter = event->key() == Qt::Key_Return && !(event->modifiers() & Qt::KeypadModifier);
    if (QWidget* focus = QApplication::focusWidget(); isTextField(focus)) {
        auto* field = qobject_cast<QLineEdit*>(focus);
        if (field && field->property(kScanAware).toBool()) return watchScanAwareField(field, event, timeMs, mainEnter);
        decoder_.reset();
        return false;
    }
    burstField_ = nullptr;
    const WedgeDecoder::Outcome outcome = decoder_.keyDown(timeMs, mainEnter, event->text());
    if (!outcome.handled) return false;
    swallowedKeys_.insert(event->key());
    if (outcome.code) emit barcodeScanned(*outcome.code);
    return true;
}

// The keys reach the field as typed, while the decoder follows their rhythm. When Enter ends a burst
// that started in this field, and the burst is as long as a code, it was a scan: the field gets back the text it had before it,
// as if typed (so its value is applied again), gives up the keyboard, and the code goes out.
bool BarcodeListener::watchScanAwareField(QLineEdit* field, QKeyEvent* event, qint64 timeMs, bool mainEnter) {
    if (!decoder_.continues(timeMs) || burstField_ != field) {
        decoder_.reset();
        burstField_ = field;
        burstText_ = field->text();
    }
    const WedgeDecoder::Outcome outcome = decoder_.keyDown(timeMs, mainEnter, event->text());
    // A quantity or an amount typed quickly and rolled into Enter is short: it is the field's.
    if (!mainEnter || !outcome.code || !WedgeDecoder::isScanLength(*outcome.code)) return false;
    const QString before = burstText_;
    burstField_ = nullptr;
    swallowedKeys_.insert(event->key());
    QPointer<QLineEdit> target(field);
    field->setText(before);
    emit field->textEdited(before);
    if (target) target->clearFocus();
    emit barcodeScanned(*outcome.code);
    return true;
}

bool BarcodeListener::nothingUsefulFocused() const {
    QWidget* focus = QApplication::focusWidget();
    return !focus || focus == page_;
}

void BarcodeListener::onFocusChanged() {
    if (!enabled_ || !page_ || !page_->isVisible() || page_->hasFocus()) return;
    if (nothingUsefulFocused()) reclaimTimer_.start();
}

void BarcodeListener::reclaimFocus() {
    if (!enabled_ || !page_ || !page_->isVisible() || page_->hasFocus() || !nothingUsefulFocused()) return;
    // A window that lost the keyboard to another keeps its own focus for when it comes back.
    if (QApplication::activeModalWidget() || !page_->window()->isActiveWindow()) return;
    page_->setFocus(Qt::OtherFocusReason);
}

} // namespace kestrova
