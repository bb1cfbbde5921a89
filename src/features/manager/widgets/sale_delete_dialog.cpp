#include "features/manager/widgets/sale_delete_dialog.h"

#include "core/services/auth_service.h"
#include "core/utils/errors.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/back_office_icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {
const QColor kIconGrey{0x61, 0x61, 0x61};
const QString kDeleteText = QStringLiteral("Supprimer définitivement");
} // namespace

QLineEdit* createManagerPasswordField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(QStringLiteral("Mot de passe manager *"));
    field->setEchoMode(QLineEdit::Password);
    field->setObjectName(QStringLiteral("managerPassword"));
    auto* eye = field->addAction(back_office_icons::make(back_office_icons::Icon::Eye, kIconGrey, 18),
                                 QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("togglePassword"));
    eye->setToolTip(QStringLiteral("Afficher le mot de passe"));
    QObject::connect(eye, &QAction::triggered, field, [field, eye] {
        const bool obscured = field->echoMode() == QLineEdit::Password;
        field->setEchoMode(obscured ? QLineEdit::Normal : QLineEdit::Password);
        eye->setIcon(back_office_icons::make(obscured ? back_office_icons::Icon::EyeOff : back_office_icons::Icon::Eye,
                                             kIconGrey, 18));
        eye->setToolTip(obscured ? QStringLiteral("Masquer le mot de passe") : QStringLiteral("Afficher le mot de passe"));
    });
    return field;
}

SaleDeleteDialog::SaleDeleteDialog(ManagerProvider& manager, const Sale& sale, QWidget* parent)
    : QDialog(parent), manager_(manager), sale_(sale), password_(createManagerPasswordField()), error_(new QLabel),
      cancel_(new QPushButton(QStringLiteral("Annuler"))), delete_(new QPushButton(kDeleteText)) {
    const QString title = QStringLiteral("Supprimer la vente #") + QString::number(sale.id.value_or(0));
    setWindowTitle(title);
    setFixedWidth(theme::scaledPixels(380));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme::scaledFont(18, QFont::Bold));
    layout->addWidget(heading);
    auto* warning = new QLabel(
        QStringLiteral("Supprimer définitivement cette vente de l'historique ? Cette action est irréversible."));
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    layout->addWidget(warning);
    layout->addWidget(password_);
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setObjectName(QStringLiteral("errorLabel"));
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    error_->hide();
    layout->addWidget(error_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(delete_);
    layout->addLayout(actions);
    cancel_->setAutoDefault(false);
    delete_->setAutoDefault(false);
    delete_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                          " padding: 7px 14px; font-weight: 600; }"
                                          " QPushButton:disabled { background: #EF9A9A; }")
                               .arg(palette::red.name()));
    QFont bold = delete_->font();
    bold.setWeight(QFont::DemiBold);
    delete_->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(kDeleteText) + 36);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(delete_, &QPushButton::clicked, this, &SaleDeleteDialog::confirm);
    connect(password_, &QLineEdit::returnPressed, this, &SaleDeleteDialog::confirm);
    adjustSize();
}

QString SaleDeleteDialog::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }

void SaleDeleteDialog::showError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    adjustSize();
}

void SaleDeleteDialog::setBusy(bool busy) {
    delete_->setEnabled(!busy);
    delete_->setText(busy ? QStringLiteral("…") : kDeleteText);
}

void SaleDeleteDialog::confirm() {
    if (!delete_->isEnabled()) return;
    // Taken as typed: a trailing space is part of the password.
    const QString typed = password_->text();
    if (typed.isEmpty()) {
        showError(QStringLiteral("Mot de passe obligatoire"));
        return;
    }
    setBusy(true);
    showError({});
    QPointer<SaleDeleteDialog> self(this);
    try {
        if (!AuthService::instance().checkPassword(typed)) {
            setBusy(false);
            showError(QStringLiteral("Mot de passe incorrect"));
            return;
        }
        manager_.deleteSale(sale_.id.value_or(0));
        if (!self) return;
        if (const auto refusal = manager_.error()) {
            setBusy(false);
            showError(*refusal);
            return;
        }
    } catch (const std::exception& e) {
        if (!self) return;
        setBusy(false);
        showError(QStringLiteral("Erreur : ") + kestrova::errorText(e));
        return;
    }
    accept();
}

} // namespace kestrova
