/*
 * Shared pieces of the sale dialogs: a hidden error label, the row of buttons, the text of a
 * quantity, and the run of an action behind the manager password. That run checks the password
 * first, then calls the action, and reports a failure through the caller's own callbacks, so each
 * dialog decides how to show it.
 */
#include "features/manager/widgets/sale_dialog_parts.h"

#include "core/services/auth_service.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "shared/theme/palette.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <cmath>

namespace kestrova::sale_dialog_parts {

QLabel* errorLabel() {
    auto* error = new QLabel;
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    error->setObjectName(QStringLiteral("errorLabel"));
    error->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    error->hide();
    return error;
}

QHBoxLayout* actionRow(QDialog* dialog, QPushButton* cancel, QPushButton* action, const QColor& colour,
                       const QColor& faded) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(action);
    // Enter must not press either button by itself; a dialog that wants Enter to act connects it.
    cancel->setAutoDefault(false);
    action->setAutoDefault(false);
    action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 7px 14px; font-weight: 600; }"
                                         " QPushButton:disabled { background: %2; }")
                              .arg(colour.name(), faded.name()));
    // Only the cancel button is wired here; the caller connects the action.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

QString quantityText(double quantity) {
    // A gap below 1e-9 counts as whole, so 3.0000000001 reads "3", while 2.5 goes on to two
    // decimals.
    if (std::fabs(quantity - std::round(quantity)) < 1e-9) return QString::number(qint64(std::round(quantity)));
    return decimalText(quantity, 2);
}

bool runWithManagerPassword(QDialog* dialog, const QString& typed, const std::function<void(bool)>& busy,
                            const std::function<void(const QString&, Stop)>& showError,
                            const std::function<std::optional<QString>()>& action) {
    // The dialog may be destroyed while the check or the action runs. The callbacks work on it, so
    // stop skips them once this pointer is null.
    QPointer<QDialog> self(dialog);
    const auto stop = [&](const QString& text, Stop why) {
        if (!self) return false;
        busy(false);
        showError(text, why);
        return false;
    };
    try {
        if (!AuthService::instance().checkPassword(typed))
            return stop(QStringLiteral("Mot de passe incorrect"), Stop::WrongPassword);
        const std::optional<QString> refusal = action();
        // Any text present is a refusal, even an empty one; only an absent value is success.
        if (refusal) return stop(*refusal, Stop::Refused);
    } catch (const std::exception& e) {
        return stop(QStringLiteral("Erreur : ") + errorText(e), Stop::Failed);
    }
    // True also promises that the dialog still exists, so the caller can accept it. False after a
    // successful action means that the dialog is gone.
    return bool(self);
}

} // namespace kestrova::sale_dialog_parts
