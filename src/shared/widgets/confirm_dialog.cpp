/*
 * Builds a yes-or-no dialog and hands its result to a callback. The asking function creates the
 * dialog and passes it to TapOutsideBarrier, whose callback turns the dialog's result into true or
 * false; the two buttons do no more than accept or reject. The scan note sits hidden in the layout
 * from the start, and the callback given to ScanEnterGuard makes it visible and finds it room. The
 * two scan helpers need just a dialog and a label, so other question dialogs can use them.
 */
#include "shared/widgets/confirm_dialog.h"

#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// The note is taken in below the text; the dialog keeps its width and grows down.
void showScanNote(QDialog* dialog, QLabel* note) {
    // A note already visible has had its room made, so later bursts change nothing.
    if (!note || note->isVisible()) return;
    note->show();
    if (QLayout* layout = dialog->layout()) {
        // Recomputed first, so that the wanted height counts the note just shown. Wrapped labels
        // make the height depend on the width: a dialog 180 high that now needs 220 grows to 220,
        // one already 240 high keeps its size.
        layout->activate();
        const int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                       : layout->totalSizeHint().height();
        if (wanted > dialog->height()) dialog->resize(dialog->width(), wanted);
    }
}

} // namespace

QLabel* ConfirmDialog::makeScanNote(const QString& text, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    note->setObjectName(QStringLiteral("scanNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(palette::orange.name()));
    // Hidden explicitly, otherwise the label would come up together with its parent dialog.
    note->hide();
    return note;
}

void ConfirmDialog::keepScansOut(QDialog* dialog, QLabel* note) {
    // The burst reaches neither button, its Enter answers nothing, and the note says why the code
    // went nowhere.
    QPointer<QDialog> shownIn(dialog);
    // Guarded pointers, because the callback may be called after the dialog or the note is gone.
    QPointer<QLabel> shown(note);
    ScanEnterGuard::install(dialog, {}, [shownIn, shown](QWidget*) {
        if (shownIn) showScanNote(shownIn, shown);
    });
}

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& noLabel,
                             const QString& yesLabel, bool destructive, QWidget* parent)
    : QDialog(parent), no_(new QPushButton(noLabel)), yes_(new QPushButton(yesLabel)),
      scanNote_(makeScanNote(kScanIgnored, this)) {
    setWindowTitle(title);
    setMinimumWidth(theme::scaledPixels(360));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    auto* titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setProperty("role", "titleLarge");
    auto* textLabel = new QLabel(text);
    textLabel->setObjectName(QStringLiteral("questionText"));
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addWidget(textLabel);
    layout->addWidget(scanNote_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(no_);
    buttons->addWidget(yes_);
    layout->addLayout(buttons);
    if (destructive)
        yes_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                           " border-radius: 4px; padding: 8px 16px; }")
                                .arg(palette::red.name()));
    // Without auto-default, Enter presses neither button, even the one that has the focus.
    no_->setAutoDefault(false);
    yes_->setAutoDefault(false);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    keepScansOut(this, scanNote_);
}

void ConfirmDialog::setScanNote(const QString& text) { scanNote_->setText(text); }

ConfirmDialog* ConfirmDialog::ask(QWidget* over, const QString& title, const QString& text, const QString& noLabel,
                                  const QString& yesLabel, std::function<void(bool)> answer, bool destructive,
                                  bool tapOutsideCloses) {
    auto* dialog = new ConfirmDialog(title, text, noLabel, yesLabel, destructive);
    // Results other than Accepted count as no, so a rejection by button or by Escape gives the
    // same answer.
    TapOutsideBarrier::open(dialog, over, tapOutsideCloses, [done = std::move(answer)](int result) {
        if (done) done(result == QDialog::Accepted);
    });
    return dialog;
}

} // namespace kestrova
