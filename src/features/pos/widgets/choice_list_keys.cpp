#include "features/pos/widgets/choice_list_keys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>

namespace kestrova {

ChoiceListKeys::ChoiceListKeys(QDialog* dialog, std::function<void()> onScan)
    : QObject(dialog), dialog_(dialog), onScan_(std::move(onScan)) {
    monotonic_.start();
    dialog_->installEventFilter(this);
}

void ChoiceListKeys::setChoices(const QList<QPushButton*>& choices, QPushButton* current) {
    choices_.clear();
    for (QPushButton* button : choices) {
        choices_ << button;
        watch(button);
    }
    current_ = current ? current : (choices.isEmpty() ? nullptr : choices.first());
    if (current_) current_->setFocus(Qt::OtherFocusReason);
}

void ChoiceListKeys::watch(QPushButton* button) {
    // Enter is read here, not through the dialog's default button: the one that has the keyboard
    // is the one pressed.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->installEventFilter(this);
}

void ChoiceListKeys::focusCurrent() {
    QWidget* focus = dialog_->focusWidget();
    if (current_ && (!focus || focus == dialog_)) current_->setFocus(Qt::OtherFocusReason);
}

void ChoiceListKeys::moveTo(int index) {
    if (choices_.isEmpty()) return;
    QPushButton* target = choices_.at(qBound(0, index, int(choices_.size()) - 1));
    if (target) target->setFocus(Qt::TabFocusReason);
}

bool ChoiceListKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        for (const QPointer<QPushButton>& choice : std::as_const(choices_))
            if (choice == watched) current_ = choice;
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    // A key the focused button leaves goes on to the dialog: it is read once, where it starts.
    QWidget* focus = QApplication::focusWidget();
    if (watched != (focus && focus->window() == dialog_ ? focus : dialog_)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int at = choices_.indexOf(qobject_cast<QPushButton*>(watched));
    switch (key->key()) {
    case Qt::Key_Up:
        moveTo(at < 0 ? int(choices_.size()) - 1 : at - 1);
        return true;
    case Qt::Key_Down:
        if (at >= 0) moveTo(at + 1);  // below the last choice stands "Annuler", reached by Tab
        return true;
    case Qt::Key_Home:
        moveTo(0);
        return true;
    case Qt::Key_End:
        moveTo(int(choices_.size()) - 1);
        return true;
    default:
        break;
    }
    if (key->isAutoRepeat()) return false;
    // The event's own time is the scanner's rhythm; synthetic events carry 0.
    const qint64 timeMs = key->timestamp() ? qint64(key->timestamp()) : monotonic_.elapsed();
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // A scanner's Enter never gets here: the scan guard took it. This one was typed by hand.
        decoder_.reset();
        QPushButton* button = qobject_cast<QPushButton*>(watched);
        if (!button) button = current_;
        if (button && button->isEnabled()) button->click();
        return true;
    }
    const QString text = key->text();
    if (text.isEmpty() || text.at(0).unicode() < 32 || text.at(0).unicode() == 127) return false;
    const bool burst = decoder_.continues(timeMs);
    decoder_.keyDown(timeMs, false, text);
    if (!burst) return false;  // a lone key: a space presses the focused choice, as typed
    if (onScan_) onScan_();
    return true;
}

} // namespace kestrova
