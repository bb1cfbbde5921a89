#pragma once
// Asks for the manager password before a closing is corrected from the till or deleted from the
// back office. Closes as accepted only once the typed text, as typed, matches the stored digest;
// "Annuler" (and a tap outside, where the opener allows it) closes it as rejected.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kestrova {

class CashierClosingPasswordDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString text;
        QString confirmLabel;
        bool destructive = false;   // the confirming action in white on red
        bool enterConfirms = true;  // Enter in the field runs the check
        int width = 400;
        bool dark = false;          // drawn in the till's dark theme
    };

    explicit CashierClosingPasswordDialog(const Texts& texts, QWidget* parent = nullptr);

    // Whether the typed text is the manager password; an unreadable setting answers no (and is logged).
    static bool isManagerPassword(const QString& typed);

    QLineEdit* passwordField() const { return field_; }
    QToolButton* eyeButton() const { return eye_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString errorText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirm();
    void setChecking(bool checking);
    void showHidden(bool hidden);

    Texts texts_;
    QLineEdit* field_;
    QToolButton* eye_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

} // namespace kestrova
