/*
 * Builds the form for replacing a password, checks what was typed and passes accepted input to
 * AuthService. Enter in a field and a click on "Changer" both lead to submit(), which shows the
 * result of check() under the fields and calls the service only when all three texts are empty. A
 * refusal by the service appears in a separate general message and leaves the dialog open; success
 * emits passwordChanged() and closes it. The arrays of fields and messages share the order of the
 * Field enum, so an index means the same field throughout.
 */
#include "features/manager/widgets/change_password_dialog.h"

#include "core/services/auth_service.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/password_field.h"
#include "shared/widgets/reading_order.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {
// The message in check() spells out this 6 in its text, so a change here has to be made there too.
constexpr int kMinimumLength = 6;
} // namespace

// Returns one text per field, in Field order. It touches no widget, so it can be called without a
// dialog.
std::array<QString, 3> ChangePasswordDialog::check(const QString& current, const QString& next, const QString& confirmation) {
    std::array<QString, 3> out;
    if (current.isEmpty()) out[Current] = QStringLiteral("Le mot de passe actuel est obligatoire");
    if (next.isEmpty()) out[New] = QStringLiteral("Le nouveau mot de passe est obligatoire");
    else if (next.size() < kMinimumLength)
        out[New] = QStringLiteral("Le nouveau mot de passe doit contenir au moins 6 caractères");
    // A mismatch is reported only once the new password itself passes. With "abc" and "abd", the
    // new field gets the length message and the confirmation gets none; with "abcdef" and
    // "abcdeg", only the confirmation gets one.
    if (confirmation.isEmpty()) out[Confirmation] = QStringLiteral("La confirmation est obligatoire");
    else if (out[New].isEmpty() && confirmation != next)
        out[Confirmation] = QStringLiteral("Les mots de passe ne correspondent pas");
    return out;
}

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent)
    : QDialog(parent), general_(new QLabel), cancel_(new QPushButton(QStringLiteral("Annuler"))),
      change_(new QPushButton(QStringLiteral("Changer"))) {
    setWindowTitle(QStringLiteral("Changer le mot de passe"));
    setFixedWidth(theme::scaledPixels(380));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    auto* heading = new QLabel(windowTitle());
    heading->setFont(theme::scaledFont(18, QFont::Bold));
    layout->addWidget(heading);

    // Both arrays follow the Field enum: position 0 is Current, 1 is New and 2 is Confirmation.
    const char* labels[] = {"Mot de passe actuel", "Nouveau mot de passe", "Confirmer le nouveau mot de passe"};
    const char* names[] = {"currentField", "newField", "confirmationField"};
    for (int i = 0; i < 3; ++i) {
        Entry& e = fields_[size_t(i)];
        e.edit = new PasswordField(QString::fromUtf8(labels[i]));
        e.edit->setObjectName(QLatin1String(names[i]));
        connect(e.edit, &QLineEdit::returnPressed, this, &ChangePasswordDialog::submit);
        auto* caption = new QLabel(QString::fromUtf8(labels[i]));
        caption->setBuddy(e.edit);
        e.message = new QLabel;
        e.message->setWordWrap(true);
        e.message->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
        e.message->setFont(theme::scaledFont(12));
        e.message->hide();
        layout->addWidget(caption);
        layout->addWidget(e.edit);
        layout->addWidget(e.message);
    }
    general_->setObjectName(QStringLiteral("generalMessage"));
    general_->setWordWrap(true);
    general_->setFont(theme::scaledFont(12));
    general_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    general_->hide();
    layout->addWidget(general_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(change_);
    layout->addSpacing(8);
    layout->addLayout(actions);
    // An auto-default button would also be pressed by Enter in a field, on top of the submit()
    // that returnPressed already triggers.
    cancel_->setAutoDefault(false);
    change_->setAutoDefault(false);
    change_->setProperty("role", "primary");
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(change_, &QPushButton::clicked, this, &ChangePasswordDialog::submit);
    fields_[Current].edit->setFocus();
    adjustSize();
    reading_order::apply(this);
}

// Tests isHidden() rather than isVisible(), so a message set before the dialog is on screen is
// still returned.
QString ChangePasswordDialog::fieldMessage(Field f) const {
    const QLabel* m = fields_[f].message;
    return m->isHidden() ? QString() : m->text();
}

QString ChangePasswordDialog::generalMessage() const { return general_->isHidden() ? QString() : general_->text(); }

void ChangePasswordDialog::toggleHidden(Field f) { fields_[f].edit->toggleObscured(); }

// An empty text hides the label, so it takes no room in the layout.
void ChangePasswordDialog::showMessage(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

void ChangePasswordDialog::submit() {
    // The fields' returnPressed signal reaches this method directly, so disabling the button does
    // not stop Enter by itself.
    if (!change_->isEnabled()) return;  // a change is running
    // Clears the service's last refusal before the new input is judged.
    showMessage(general_, {});
    const std::array<QString, 3> messages =
        check(fields_[Current].edit->text(), fields_[New].edit->text(), fields_[Confirmation].edit->text());
    QLineEdit* refused = nullptr;
    // All three labels are rewritten on each attempt, which also clears the messages of fields
    // since corrected; `refused` keeps only the first field at fault.
    for (int i = 0; i < 3; ++i) {
        showMessage(fields_[size_t(i)].message, messages[size_t(i)]);
        if (!refused && !messages[size_t(i)].isEmpty()) refused = fields_[size_t(i)].edit;
    }
    adjustSize();
    if (refused) {
        // The first field at fault keeps its text, selected, so that what is typed replaces it.
        refused->setFocus(Qt::OtherFocusReason);
        refused->selectAll();
        return;
    }
    change_->setEnabled(false);
    cancel_->setEnabled(false);
    change_->setText(QStringLiteral("…"));
    // Used exactly as typed: spaces are characters of a password. A wrong current password here
    // is not counted against the login.
    const AuthService::PasswordChange change =
        AuthService::instance().changePassword(fields_[Current].edit->text(), fields_[New].edit->text());
    if (change) {
        // Emitted before accept(), so directly connected slots run while the dialog is still open.
        emit passwordChanged();
        accept();
        return;
    }
    change_->setText(QStringLiteral("Changer"));
    change_->setEnabled(true);
    cancel_->setEnabled(true);
    // The service's reason: a wrong current password, or a server away that alone can take it.
    showMessage(general_, change.refusal);
    adjustSize();
    // The refused password stays, selected: the one typed next replaces it.
    fields_[Current].edit->setFocus(Qt::OtherFocusReason);
    fields_[Current].edit->selectAll();
}

} // namespace kestrova
