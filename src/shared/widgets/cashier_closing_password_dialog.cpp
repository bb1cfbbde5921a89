/*
 * Asks for the manager password in a modal-style form and closes as accepted only once the
 * password has been checked. The constructor builds the form from the caller's texts and options,
 * and the confirm button, and Enter if the caller allows it, lead to one confirm step. That step
 * tests the typed text through the authentication service and either accepts the dialog or shows a
 * message and leaves it open for another try. Cancelling rejects the dialog without any check.
 */
#include "shared/widgets/cashier_closing_password_dialog.h"

#include "core/services/auth_service.h"
#include "core/utils/errors.h"
#include "shared/theme/till_dialog_style.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrova {

CashierClosingPasswordDialog::CashierClosingPasswordDialog(const Texts& texts, QWidget* parent)
    : QDialog(parent), texts_(texts), field_(new QLineEdit), eye_(new QToolButton), error_(new QLabel),
      cancel_(new QPushButton(QStringLiteral("Annuler"))), confirm_(new QPushButton(texts.confirmLabel)) {
    if (texts.dark) styleTillDialog(this);
    setWindowTitle(texts.title);
    setFixedWidth(theme::scaledPixels(texts.width));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    auto* title = new QLabel(texts.title);
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme::scaledFont(18, QFont::Bold));
    auto* text = new QLabel(texts.text);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(theme::scaledFont(13));
    if (!texts.dark) text->setStyleSheet(QStringLiteral("color: #616161;"));
    layout->addWidget(title);
    layout->addWidget(text);

    auto* caption = new QLabel(QStringLiteral("Mot de passe admin *"));
    caption->setTextFormat(Qt::PlainText);
    caption->setBuddy(field_);
    field_->setObjectName(QStringLiteral("passwordField"));
    field_->setPlaceholderText(QStringLiteral("Mot de passe admin *"));
    eye_->setObjectName(QStringLiteral("eyeButton"));
    eye_->setFocusPolicy(Qt::NoFocus);
    eye_->setAutoRaise(true);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(4);
    fieldRow->addWidget(field_, 1);
    fieldRow->addWidget(eye_);
    layout->addWidget(caption);
    layout->addLayout(fieldRow);
    // Sets the echo mode together with the eye's icon and tooltip, so the three agree from the
    // start.
    showHidden(true);

    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(theme::scaledFont(13));
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    error_->hide();
    layout->addWidget(error_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    layout->addLayout(actions);
    // Push buttons in a dialog are auto-default, so Enter in the field could click one of them.
    // With that off for both, Enter confirms only through the returnPressed connection made when
    // enterConfirms is set.
    cancel_->setAutoDefault(false);
    confirm_->setAutoDefault(false);
    if (texts.destructive)
        confirm_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                               " border-radius: 4px; padding: 8px 16px; }"
                                               "QPushButton:disabled { background: %2; }")
                                    .arg(palette::red.name(), palette::red.lighter(140).name()));

    // The argument is the state wanted next: while the echo mode is Password the comparison gives
    // false, so the text becomes readable, and the next click hides it again.
    connect(eye_, &QToolButton::clicked, this, [this] { showHidden(field_->echoMode() != QLineEdit::Password); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &CashierClosingPasswordDialog::confirm);
    if (texts.enterConfirms) connect(field_, &QLineEdit::returnPressed, this, &CashierClosingPasswordDialog::confirm);
    adjustSize();
}

bool CashierClosingPasswordDialog::isManagerPassword(const QString& typed) {
    // The one check of the manager password: it compares digests in a time that does not depend on
    // where they differ.
    return AuthService::instance().checkPassword(typed);
}

// Hiding the label does not clear its text, so visibility decides whether there is an error.
// isVisibleTo looks at the label's state relative to the dialog, so the answer also holds while
// the dialog itself is not on screen.
QString CashierClosingPasswordDialog::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }

void CashierClosingPasswordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

void CashierClosingPasswordDialog::showHidden(bool hidden) {
    field_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    // The crossed eye while the text is hidden.
    eye_->setText(hidden ? QStringLiteral("🙈") : QStringLiteral("👁"));
    eye_->setToolTip(hidden ? QStringLiteral("Afficher") : QStringLiteral("Masquer"));
}

void CashierClosingPasswordDialog::setChecking(bool checking) {
    cancel_->setEnabled(!checking);
    confirm_->setEnabled(!checking);
}

void CashierClosingPasswordDialog::confirm() {
    // Every refusal ends here: the buttons work again, the message is shown and the dialog grows
    // to fit it. As the width is fixed, only the height changes.
    auto fail = [this](const QString& message) {
        setChecking(false);
        error_->setText(message);
        error_->show();
        adjustSize();
        // The refused text stays, selected: what is typed next replaces it.
        field_->setFocus(Qt::OtherFocusReason);
        field_->selectAll();
    };
    // Taken as typed: a lone space is a password to test.
    const QString typed = field_->text();
    if (typed.isEmpty()) return fail(QStringLiteral("Mot de passe obligatoire"));
    setChecking(true);
    // An earlier message goes away before the new check, so it is not taken for the new result.
    error_->hide();
    try {
        if (!isManagerPassword(typed)) return fail(QStringLiteral("Mot de passe incorrect"));
    } catch (const std::exception& e) {
        // An exception from the check is turned into a message here, so it does not leave the slot
        // and the dialog stays open with its buttons enabled.
        return fail(QStringLiteral("Erreur : ") + kestrova::errorText(e));
    }
    accept();
}

} // namespace kestrova
