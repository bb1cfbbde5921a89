#pragma once
// The way into the back office: the manager password, the attempts left after a wrong one, a
// countdown while the login is locked, and the way back to the till (the button or Escape).
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrova {

class AuthService;

class ManagerLoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardMaxWidth = 400;
    static constexpr int kButtonHeight = 48;

    // `enter` opens the back office in place of this screen; `leave` makes the till the only screen.
    ManagerLoginScreen(AuthService& auth, std::function<void()> enter, std::function<void()> leave,
                       QWidget* parent = nullptr);
    ~ManagerLoginScreen() override;

    // The login button, Enter in the field.
    void onLogin();
    // "Retour à la caisse" and Escape.
    void leave();

    // One second of the lock's countdown (the timer's tick).
    void countdownTick();

    bool canLogin() const;
    int lockSeconds() const { return lockSeconds_; }
    QString errorText() const { return errorText_; }
    // What the error box shows, empty while hidden.
    QString errorBoxText() const;

    QLineEdit* passwordField() const { return field_; }
    QPushButton* loginButton() const { return loginButton_; }
    QPushButton* backButton() const { return backButton_; }
    QAction* revealAction() const { return reveal_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startLockoutCountdown(qint64 remainingMs);
    void refresh();

    AuthService& auth_;
    std::function<void()> enter_;
    std::function<void()> leave_;
    bool hidden_ = true;
    bool busy_ = false;
    QString errorText_;
    int lockSeconds_ = 0;
    QTimer countdown_;
    bool wasLocked_ = false;

    QLineEdit* field_ = nullptr;
    QAction* reveal_ = nullptr;
    QWidget* lockFocus_ = nullptr;
    QFrame* errorBox_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    QPushButton* backButton_ = nullptr;
};

} // namespace kestrova
