#include "features/pos/widgets/choice_list.h"

#include "shared/widgets/scan_enter_guard.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>

namespace kestrova {

namespace {
// Room left above and below a chooser as tall as the screen.
constexpr int kScreenMargin = 16;
} // namespace

ChoiceButton::ChoiceButton(QWidget* parent) : QPushButton(parent) {
    // A push button's height is fixed to its hint, the height of its labels on one line each.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize ChoiceButton::sizeHint() const {
    if (!layout()) return QPushButton::sizeHint();
    return layout()->totalSizeHint().expandedTo(minimumSize());
}

QSize ChoiceButton::minimumSizeHint() const {
    if (!layout()) return QPushButton::minimumSizeHint();
    return layout()->totalMinimumSize().expandedTo(minimumSize());
}

bool ChoiceButton::hasHeightForWidth() const { return layout() && layout()->hasHeightForWidth(); }

int ChoiceButton::heightForWidth(int width) const {
    if (!hasHeightForWidth()) return QPushButton::heightForWidth(width);
    return qMax(minimumHeight(), layout()->totalHeightForWidth(width));
}

ChoiceColumn::ChoiceColumn(QWidget* parent) : QScrollArea(parent), content_(new QWidget), column_(new QVBoxLayout(content_)) {
    setObjectName(QStringLiteral("choiceColumn"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Drawn on the dialog's own background.
    setStyleSheet(QStringLiteral("#choiceColumn, #choiceColumn > QWidget > QWidget { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    column_->setContentsMargins(0, 0, 0, 0);
    setWidget(content_);
}

void ChoiceColumn::measure(int width) {
    const QSize wanted = column_->totalSizeHint();
    const int height = width > 0 && column_->hasHeightForWidth() ? column_->totalHeightForWidth(width) : wanted.height();
    hint_ = QSize(wanted.width(), height);
    updateGeometry();
}

QSize ChoiceColumn::minimumSizeHint() const {
    // At least the first choice stays in sight; the others scroll, with room for the scroll bar.
    const int first = column_->count() > 0 ? column_->itemAt(0)->sizeHint().height() : 0;
    return QSize(column_->totalMinimumSize().width() + verticalScrollBar()->sizeHint().width(), qMin(hint_.height(), first));
}

void fitChooserToContent(QDialog* dialog, int width) {
    QLayout* layout = dialog->layout();
    if (!layout) return;
    dialog->ensurePolished();
    const QList<ChoiceColumn*> columns = dialog->findChildren<ChoiceColumn*>();
    for (ChoiceColumn* column : columns) column->measure(0);
    layout->activate();
    // adjustSize() would measure the wrapped lines at the width the dialog asks for, which may be
    // more than it is allowed, and leave the choices too short for them.
    if (width <= 0) width = dialog->sizeHint().width();
    width = qBound(dialog->minimumWidth(), qMax(width, layout->totalMinimumSize().width()), dialog->maximumWidth());
    const QMargins margins = layout->contentsMargins();
    for (ChoiceColumn* column : columns) column->measure(width - margins.left() - margins.right());
    layout->invalidate();
    int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    // What does not fit on the screen scrolls, in the column of choices.
    const QWidget* over = dialog->parentWidget() ? dialog->parentWidget() : dialog;
    if (const QScreen* screen = over->screen()) height = qMin(height, screen->availableGeometry().height() - 2 * kScreenMargin);
    const QPoint centre = dialog->geometry().center();
    dialog->resize(width, qBound(dialog->minimumHeight(), height, dialog->maximumHeight()));
    if (!dialog->isVisible()) return;
    QRect place = dialog->geometry();
    place.moveCenter(centre);
    dialog->move(place.topLeft());
}

ChoiceListKeys::ChoiceListKeys(QDialog* dialog, QLabel* scanNote)
    : QObject(dialog), dialog_(dialog), scanNote_(scanNote) {
    dialog_->installEventFilter(this);
    // A scanner's burst takes no choice, not even with a space inside, and its Enter none either:
    // the note says the code was not taken.
    QPointer<ChoiceListKeys> self(this);
    ScanEnterGuard::install(dialog, {}, [self](QWidget*) {
        if (self) self->showScanNote();
    });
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

void ChoiceListKeys::showScanNote() {
    if (!scanNote_ || scanNote_->isVisible()) return;
    scanNote_->show();
    fitChooserToContent(dialog_, dialog_->width());  // the line is taken in, the dialog staying put
}

bool ChoiceListKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        for (const QPointer<QPushButton>& choice : std::as_const(choices_)) {
            if (choice != watched) continue;
            current_ = choice;
            // The choice that takes the keyboard is scrolled into sight.
            for (QWidget* w = choice->parentWidget(); w && w != dialog_; w = w->parentWidget())
                if (auto* column = qobject_cast<QScrollArea*>(w)) column->ensureWidgetVisible(choice, 0, 0);
        }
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
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // A scanner's Enter never gets here: the scan guard took it. This one was typed by hand.
        QPushButton* button = qobject_cast<QPushButton*>(watched);
        if (!button) button = current_;
        if (button && button->isEnabled()) button->click();
        return true;
    }
    return false;  // a lone key: a space presses the focused choice, as typed
}

} // namespace kestrova
