#include "shared/widgets/confirm_dialog.h"

#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& noLabel,
                             const QString& yesLabel, bool destructive, QWidget* parent)
    : QDialog(parent), no_(new QPushButton(noLabel)), yes_(new QPushButton(yesLabel)) {
    setWindowTitle(title);
    setMinimumWidth(theme::scaledPixels(360));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    auto* titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setProperty("role", "titleLarge");
    auto* textLabel = new QLabel(text);
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addWidget(textLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(no_);
    buttons->addWidget(yes_);
    layout->addLayout(buttons);
    if (destructive)
        yes_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                           " border-radius: 4px; padding: 8px 16px; }")
                                .arg(palette::red.name()));
    no_->setAutoDefault(false);
    yes_->setAutoDefault(false);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
}

ConfirmDialog* ConfirmDialog::ask(QWidget* over, const QString& title, const QString& text, const QString& noLabel,
                                  const QString& yesLabel, std::function<void(bool)> answer, bool destructive,
                                  bool tapOutsideCloses) {
    auto* dialog = new ConfirmDialog(title, text, noLabel, yesLabel, destructive);
    TapOutsideBarrier::open(dialog, over, tapOutsideCloses, [done = std::move(answer)](int result) {
        if (done) done(result == QDialog::Accepted);
    });
    return dialog;
}

} // namespace kestrova
