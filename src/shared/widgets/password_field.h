#pragma once
// A password field: the text hidden behind "•" at first, and an eye at its end that shows or hides
// it (an open eye while hidden, a crossed eye while shown). The text is always taken as typed.
#include <QLineEdit>

class QAction;

namespace kestrova {

class PasswordField : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordField(const QString& placeholder = {}, QWidget* parent = nullptr);

    bool isObscured() const { return echoMode() == QLineEdit::Password; }
    void setObscured(bool obscured);
    void toggleObscured() { setObscured(!isObscured()); }
    // The eye at the field's end (object name "togglePassword").
    QAction* revealAction() const { return reveal_; }

private:
    QAction* reveal_;
};

} // namespace kestrova
