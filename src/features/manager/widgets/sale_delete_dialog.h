#pragma once
// Removes a cancelled sale from the history for good, once the manager password has been typed.
// Accepted once the sale is gone; the history's current page has then been reloaded.
#include "core/models/sale.h"

#include "shared/widgets/password_field.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kestrova {

class ManagerProvider;


// The manager password field of the guarded sale dialogs.
PasswordField* managerPasswordField(QWidget* parent = nullptr);

class SaleDeleteDialog : public QDialog {
    Q_OBJECT
public:
    SaleDeleteDialog(ManagerProvider& manager, const Sale& sale, QWidget* parent = nullptr);

    void confirm();

    PasswordField* passwordField() const { return password_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString errorText() const;

private:
    void setBusy(bool busy);
    void showError(const QString& text);

    ManagerProvider& manager_;
    Sale sale_;
    PasswordField* password_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* delete_;
};

} // namespace kestrova
