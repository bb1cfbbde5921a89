#include "shared/widgets/scan_enter_guard.h"

#include "shared/widgets/barcode_listener.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

namespace kestrova {

ScanEnterGuard* ScanEnterGuard::install(QWidget* dialog) { return new ScanEnterGuard(dialog); }

ScanEnterGuard* ScanEnterGuard::install(QWidget* dialog, const QList<QWidget*>& codeFields,
                                        std::function<void(QWidget*)> refused) {
    auto* guard = new ScanEnterGuard(dialog);
    guard->sorting_ = true;
    for (QWidget* field : codeFields) guard->codeFields_.append(field);
    guard->refused_ = std::move(refused);
    return guard;
}

ScanEnterGuard::ScanEnterGuard(QWidget* dialog) : QObject(dialog), dialog_(dialog) {
    monotonic_.start();
    qApp->installEventFilter(this);
}

ScanEnterGuard::~ScanEnterGuard() {
    if (qApp) qApp->removeEventFilter(this);
}

bool ScanEnterGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    if (!watched->isWidgetType() || !guards(static_cast<QWidget*>(watched))) return false;
    // A key travels from the focused widget up through its parents, passing this filter at each
    // step: it is read once, where it starts.
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = focus ? focus : dialog_;
    if (watched != target) return false;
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
    // Each key that could start a burst notes what the field holds before it; typed by hand,
    // every key is such a key.
    const bool continues = decoder_.continues(timeMs);
    if (sorting_ && !continues) {
        remember(target);
        toldOfBurst_ = false;
    }
    const WedgeDecoder::Outcome outcome = decoder_.keyDown(timeMs, mainEnter, key->text());
    // A burst that reaches a button (a question, a list of choices) would press it at a space,
    // and its digits do nothing there: from its second key on its characters go nowhere. The form
    // is told once the burst is long enough to be a scan; a few keys rolled by hand are no code.
    if (sorting_ && continues && !mainEnter && isPrintable(key->text()) && takesNoText(target)) {
        if (!toldOfBurst_ && WedgeDecoder::isScanLength(decoder_.buffer())) {
            if (refused_) refused_(target);
            toldOfBurst_ = true;
        }
        return true;
    }
    if (!mainEnter || !outcome.code || !WedgeDecoder::isScanLength(*outcome.code)) return false;
    swallowRelease_ = true;
    if (sorting_ && !isCodeField(target)) {
        takeBack(target);
        before_ = {};
        if (refused_) refused_(target);
        return true;
    }
    if (sorting_) keepCodeAlone(target);
    before_ = {};
    if (QWidget* next = nextField(target)) next->setFocus(Qt::TabFocusReason);
    return true;
}

bool ScanEnterGuard::isPrintable(const QString& text) {
    return !text.isEmpty() && text.at(0).unicode() >= 32 && text.at(0).unicode() != 127;
}

bool ScanEnterGuard::takesNoText(const QWidget* w) {
    return !BarcodeListener::isTextField(w) && !qobject_cast<const QComboBox*>(w);
}

bool ScanEnterGuard::guards(const QWidget* w) const { return w == dialog_ || dialog_->isAncestorOf(w); }

bool ScanEnterGuard::isCodeField(const QWidget* w) const {
    for (const QPointer<QWidget>& field : codeFields_)
        if (field && (field == w || field->isAncestorOf(w))) return true;
    return false;
}

void ScanEnterGuard::remember(QWidget* field) {
    before_ = {};
    before_.field = field;
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        before_.text = edit->text();
        before_.cursor = edit->cursorPosition();
        if (edit->hasSelectedText()) {
            before_.selectionStart = edit->selectionStart();
            before_.selectionLength = int(edit->selectedText().size());
        }
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) {
        before_.text = edit->toPlainText();
        before_.cursor = edit->textCursor().position();
    } else if (auto* edit = qobject_cast<QTextEdit*>(field)) {
        before_.text = edit->toPlainText();
        before_.cursor = edit->textCursor().position();
    } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
        before_.index = combo->currentIndex();
        before_.text = combo->currentText();
    }
}

void ScanEnterGuard::takeBack(QWidget* field) {
    if (!field || before_.field != field) return;
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->setText(before_.text);
        if (before_.selectionStart >= 0)
            edit->setSelection(before_.selectionStart, before_.selectionLength);
        else
            edit->setCursorPosition(before_.cursor);
    } else if (qobject_cast<QPlainTextEdit*>(field) || qobject_cast<QTextEdit*>(field)) {
        auto restore = [this](auto* edit) {
            edit->setPlainText(before_.text);
            QTextCursor cursor = edit->textCursor();
            cursor.setPosition(std::min(before_.cursor, int(before_.text.size())));
            edit->setTextCursor(cursor);
        };
        if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
            restore(plain);
        else
            restore(qobject_cast<QTextEdit*>(field));
    } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
        // Typed letters pick a choice as if it had been chosen: it is chosen back the same way.
        if (combo->isEditable()) combo->setEditText(before_.text);
        if (combo->currentIndex() != before_.index) {
            combo->setCurrentIndex(before_.index);
            if (before_.index >= 0) emit combo->activated(before_.index);
        }
    }
}

void ScanEnterGuard::keepCodeAlone(QWidget* field) {
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (!edit || before_.field != field) return;
    // The burst went in at the cursor, or in place of the selection; what was around it goes.
    const bool selected = before_.selectionStart >= 0;
    const int start = selected ? before_.selectionStart : before_.cursor;
    const QString head = before_.text.left(start);
    const QString tail = before_.text.mid(start + (selected ? before_.selectionLength : 0));
    if (head.isEmpty() && tail.isEmpty()) return;
    const QString now = edit->text();
    if (now.size() <= head.size() + tail.size() || !now.startsWith(head) || !now.endsWith(tail)) return;
    edit->setText(now.mid(head.size(), now.size() - head.size() - tail.size()));
}

QWidget* ScanEnterGuard::nextField(QWidget* from) const {
    // The focus chain is a ring that starts and ends at the window.
    for (QWidget* w = from->nextInFocusChain(); w && w != from && w != dialog_; w = w->nextInFocusChain()) {
        if (!guards(w) || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (w->focusProxy()) continue;
        if (BarcodeListener::isTextField(w) || qobject_cast<QComboBox*>(w)) return w;
    }
    return nullptr;
}

} // namespace kestrova
