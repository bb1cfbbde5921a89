#pragma once
// Pieces shared by the dialogs of a stored sale (reprint, deletion, return): the red error line,
// the row of "Annuler" and the filled action button, and the run of an action guarded by the
// manager password.
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace kestrova::sale_dialog_parts {

// Red, wrapped, hidden while it has no text; object name "errorLabel".
QLabel* errorLabel();
// `cancel` (which rejects `dialog`) then `action`, filled with `colour` and `faded` while disabled,
// on the right.
QHBoxLayout* actionRow(QDialog* dialog, QPushButton* cancel, QPushButton* action, const QColor& colour,
                       const QColor& faded);

// A quantity as the back office writes it: whole without decimals (3.0 gives "3"), any other with
// two (2.5 gives "2.50").
QString quantityText(double quantity);

// The line shown when a scanner's burst reached the manager password: a code typed there, Enter
// included, would be tried as the password.
inline const QString kScanIsNoPassword = QStringLiteral("Code scanné ignoré : saisissez le mot de passe au clavier");

// Why a guarded action stopped, so the dialog can put the cursor where the fault is.
enum class Stop { WrongPassword, Refused, Failed };

// Compares the password, taken as typed, with the stored digest, then runs `action`, which gives
// the refusal to show, if any. On every stop `busy(false)` runs and the dialog shows "Mot de passe
// incorrect", the refusal or "Erreur : " and the failure; nothing is shown once the dialog has gone.
// True when the action went through. Failed attempts are not counted.
bool runWithManagerPassword(QDialog* dialog, const QString& typed, const std::function<void(bool)>& busy,
                            const std::function<void(const QString&, Stop)>& showError,
                            const std::function<std::optional<QString>()>& action);

} // namespace kestrova::sale_dialog_parts
