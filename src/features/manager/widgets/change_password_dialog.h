#pragma once
// The dialog that replaces the manager password: the current one, the new one and its confirmation,
// each with its own reveal button and its message; "Changer" hands the two passwords, as typed, to
// the authentication service.
#include "shared/widgets/password_field.h"

#include <QDialog>
#include <QString>
#include <array>

class QLabel;
class QPushButton;

namespace kestrova {

class ChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangePasswordDialog(QWidget* parent = nullptr);

    enum Field { Current, New, Confirmation };
    PasswordField* field(Field f) const { return fields_[f].edit; }
    QString fieldMessage(Field f) const;
    QString generalMessage() const;
    QPushButton* changeButton() const { return change_; }
    QPushButton* cancelButton() const { return cancel_; }
    void toggleHidden(Field f);

    // The field messages for what was typed; empty texts when the fields are valid.
    static std::array<QString, 3> check(const QString& current, const QString& next, const QString& confirmation);

signals:
    // The password was changed and the dialog closed; the opener shows the success.
    void passwordChanged();

private:
    void submit();
    void showMessage(QLabel* label, const QString& text);

    struct Entry {
        PasswordField* edit = nullptr;
        QLabel* message = nullptr;
    };
    std::array<Entry, 3> fields_;
    QLabel* general_;
    QPushButton* cancel_;
    QPushButton* change_;
};

} // namespace kestrova
