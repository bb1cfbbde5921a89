#include "features/manager/manager_login_screen.h"

#include "core/services/auth_service.h"
#include "features/manager/widgets/back_office_icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/app_logo.h"
#include "shared/widgets/reading_order.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrova {

namespace bo = back_office_icons;

namespace {
constexpr int kMaxFailures = AuthService::kMaxFailures;
const QColor kGreyText{0x75, 0x75, 0x75};
const QColor kIconGrey{0x61, 0x61, 0x61};

// A wrapped text that asks for the height its lines take at the width it is given: the card's
// layouts, between stretches, measure it at another width, and at a large text scale its first and
// last lines were cut.
class WrappedLabel : public QLabel {
public:
    WrappedLabel() { setWordWrap(true); }
    void setWrappedText(const QString& text) {
        setText(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit() {
        const int needed = width() > 0 ? heightForWidth(width()) : -1;
        if (needed > 0 && minimumHeight() != needed) setMinimumHeight(needed);
    }
};
} // namespace

ManagerLoginScreen::ManagerLoginScreen(AuthService& auth, std::function<void()> enter, std::function<void()> leave,
                                       QWidget* parent)
    : QWidget(parent), auth_(auth), enter_(std::move(enter)), leave_(std::move(leave)) {
    setObjectName("managerLoginScreen");
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#managerLoginScreen { background: #EEEEEE; }"
        "#loginCard { background: white; border-radius: 12px; }"
        "#loginError { background: %1; border: 1px solid %2; border-radius: 8px; }"
        "#loginError QLabel { color: %3; }"
        "#passwordField { lineedit-password-character: 8226; }"
        "#loginButton { background: %4; color: white; border: none; border-radius: 6px; }"
        "#loginButton:disabled { background: #E0E0E0; color: rgba(0, 0, 0, 0.38); }"
        "#backToTillButton { border: none; color: %4; padding: 8px; }"
        "#backToTillButton:focus { background: rgba(33, 150, 243, 0.12); border-radius: 6px; }")
                      .arg(palette::withAlpha(palette::red, 0.08).name(QColor::HexArgb),
                           palette::withAlpha(palette::red, 0.4).name(QColor::HexArgb), QColor(0xC6, 0x28, 0x28).name(),
                           palette::blue.name()));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch();
    auto* card = new QFrame;
    card->setObjectName("loginCard");
    // While the field is locked the keyboard rests on the card: keys typed then go nowhere, and
    // Enter cannot press "Retour à la caisse" by mistake.
    lockFocus_ = card;
    card->setMaximumWidth(kCardMaxWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(card, 1);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 32, 32, 24);
    layout->setSpacing(12);
    layout->addWidget(new AppLogo(64, 28), 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Espace Manager"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme::scaledFont(22, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Connectez-vous pour accéder au back-office"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setFont(theme::scaledFont(13));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(kGreyText.name()));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    layout->addSpacing(12);

    auto* fieldLabel = new QLabel(QStringLiteral("Mot de passe"));
    fieldLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(fieldLabel);
    field_ = new QLineEdit;
    field_->setObjectName("passwordField");
    field_->setEchoMode(QLineEdit::Password);
    field_->setMinimumHeight(44);
    fieldLabel->setBuddy(field_);
    field_->addAction(bo::make(bo::Icon::Lock, kIconGrey, 20), QLineEdit::LeadingPosition);
    reveal_ = field_->addAction(bo::make(bo::Icon::EyeOff, kIconGrey, 20), QLineEdit::TrailingPosition);
    reveal_->setObjectName("revealPassword");
    reveal_->setToolTip(QStringLiteral("Afficher le mot de passe"));
    connect(reveal_, &QAction::triggered, this, [this] {
        hidden_ = !hidden_;
        refresh();
    });
    connect(field_, &QLineEdit::textChanged, this, &ManagerLoginScreen::refresh);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (canLogin()) onLogin();
    });
    layout->addWidget(field_);

    errorBox_ = new QFrame;
    errorBox_->setObjectName("loginError");
    auto* errorLayout = new QHBoxLayout(errorBox_);
    errorLayout->setContentsMargins(12, 10, 12, 10);
    errorLayout->setSpacing(8);
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(bo::pixmap(bo::Icon::Error, palette::red, 20));
    errorIcon->setAlignment(Qt::AlignTop);
    errorLayout->addWidget(errorIcon);
    errorLabel_ = new WrappedLabel;
    errorLabel_->setObjectName("loginErrorText");
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLayout->addWidget(errorLabel_, 1);
    layout->addWidget(errorBox_);

    loginButton_ = new QPushButton;
    loginButton_->setObjectName("loginButton");
    loginButton_->setFixedHeight(kButtonHeight);
    loginButton_->setIconSize(QSize(20, 20));
    connect(loginButton_, &QPushButton::clicked, this, &ManagerLoginScreen::onLogin);
    layout->addWidget(loginButton_);

    backButton_ = new QPushButton(bo::make(bo::Icon::Till, palette::blue, 20), QStringLiteral("Retour à la caisse"));
    backButton_->setObjectName("backToTillButton");
    backButton_->setFlat(true);
    backButton_->setCursor(Qt::PointingHandCursor);
    connect(backButton_, &QPushButton::clicked, this, &ManagerLoginScreen::leave);
    layout->addWidget(backButton_, 0, Qt::AlignHCenter);

    // Enter on a button the keyboard reached presses it, as Space does: outside a dialog a push
    // button ignores Enter by default.
    loginButton_->setAutoDefault(true);
    backButton_->setAutoDefault(true);
    reading_order::apply(this);
    setFocusProxy(field_);

    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, &ManagerLoginScreen::countdownTick);
    refresh();
}

ManagerLoginScreen::~ManagerLoginScreen() = default;

bool ManagerLoginScreen::canLogin() const { return !busy_ && lockSeconds_ == 0 && !field_->text().isEmpty(); }

QString ManagerLoginScreen::errorBoxText() const {
    if (errorText_.isEmpty()) return {};
    if (lockSeconds_ >= 1) return QStringLiteral("Compte bloqué — réessayez dans %1s").arg(lockSeconds_);
    return errorText_;
}

void ManagerLoginScreen::onLogin() {
    // Opened again while a lock runs: the screen knows no countdown, and a press shows nothing.
    if (auth_.isLockedOut()) return;
    busy_ = true;
    errorText_.clear();
    refresh();
    QPointer<ManagerLoginScreen> self(this);
    const bool ok = auth_.login(field_->text());
    if (!self) return;
    busy_ = false;
    if (ok) {
        field_->clear();
        refresh();
        if (enter_) enter_();
        return;
    }
    if (auth_.isLockedOut()) {
        const auto left = auth_.lockoutRemaining();
        startLockoutCountdown(left ? left->count() : AuthService::kLockDuration.count());
        errorText_ = QStringLiteral("Compte bloqué");
    } else {
        errorText_ = QStringLiteral("Mot de passe incorrect — %1 tentative(s) restante(s)")
                         .arg(kMaxFailures - auth_.failedAttempts());
    }
    refresh();
    // The refused text stays, selected, with the cursor in the field: the password typed next
    // replaces it instead of being added to it and refused again.
    if (lockSeconds_ == 0 && field_->isEnabled()) {
        QWidget* focused = QApplication::focusWidget();
        if (isVisible() && (!focused || focused == this || isAncestorOf(focused))) field_->setFocus(Qt::OtherFocusReason);
        field_->selectAll();
    }
}

void ManagerLoginScreen::leave() {
    countdown_.stop();
    if (leave_) leave_();
}

void ManagerLoginScreen::startLockoutCountdown(qint64 remainingMs) {
    // The whole seconds strictly left: the lock began before this moment, so 30 s read right after
    // the fifth failure show as 29.
    lockSeconds_ = int(std::max<qint64>(0, remainingMs - 1) / 1000);
    countdown_.stop();
    countdown_.start();
}

void ManagerLoginScreen::countdownTick() {
    lockSeconds_ -= 1;
    if (lockSeconds_ <= 0) {
        countdown_.stop();
        lockSeconds_ = 0;
        errorText_.clear();
    }
    refresh();
}

void ManagerLoginScreen::refresh() {
    const bool locked = lockSeconds_ > 0;
    QWidget* focused = QApplication::focusWidget();
    const bool focusHere = focused && (focused == this || isAncestorOf(focused));
    // Moved before the field or the button is disabled under it (a lock, a check that runs): Qt
    // would hand the keyboard on to the next control, "Retour à la caisse".
    if (locked && (focused == field_ || focused == loginButton_)) lockFocus_->setFocus(Qt::OtherFocusReason);
    else if (focused == loginButton_ && !canLogin()) field_->setFocus(Qt::OtherFocusReason);
    field_->setEnabled(!locked);
    field_->setEchoMode(hidden_ ? QLineEdit::Password : QLineEdit::Normal);
    reveal_->setIcon(bo::make(hidden_ ? bo::Icon::EyeOff : bo::Icon::Eye, kIconGrey, 20));
    reveal_->setToolTip(hidden_ ? QStringLiteral("Afficher le mot de passe") : QStringLiteral("Masquer le mot de passe"));

    const QString box = errorBoxText();
    static_cast<WrappedLabel*>(errorLabel_)->setWrappedText(box);
    errorBox_->setVisible(!box.isEmpty());

    loginButton_->setText(locked ? QStringLiteral("Bloqué (%1s)").arg(lockSeconds_) : QStringLiteral("Connexion"));
    loginButton_->setIcon(busy_ ? bo::make(bo::Icon::Progress, Qt::white, 20) : bo::make(bo::Icon::Login, Qt::white, 20));
    loginButton_->setEnabled(canLogin());
    // Once the lock is over the cursor is back in the field, its old text selected so that the
    // password typed replaces it.
    if (!locked && wasLocked_ && isVisible() && (focusHere || !focused)) {
        field_->setFocus(Qt::OtherFocusReason);
        field_->selectAll();
    }
    wasLocked_ = locked;
}

void ManagerLoginScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        leave();
        return;
    }
    // Enter that no field or button took (the keyboard on the card during a lock) does nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ManagerLoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        activateWindow();
        if (field_->isEnabled()) field_->setFocus(Qt::OtherFocusReason);
        else lockFocus_->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace kestrova
