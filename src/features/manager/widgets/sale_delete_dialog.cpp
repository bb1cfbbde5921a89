/*
 * Asks for the manager password and, once it is accepted, has the ManagerProvider delete the sale.
 * The delete button and Enter in the password field both lead to confirm, which locks the button,
 * passes the password and the deletion to runWithManagerPassword and accepts the dialog only when
 * that returns true. On a refusal the callbacks unlock the button, show the reason and select the
 * typed password for another try. The button's enabled state is also the busy flag that confirm
 * tests.
 */
#include "features/manager/widgets/sale_delete_dialog.h"

#include "core/utils/errors.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/sale_dialog_parts.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/password_field.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {
const QString kDeleteText = QStringLiteral("Supprimer définitivement");
} // namespace

PasswordField* managerPasswordField(QWidget* parent) {
    auto* field = new PasswordField(QStringLiteral("Mot de passe manager *"), parent);
    field->setObjectName(QStringLiteral("managerPassword"));
    // Hidden behind "•", as at the login.
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    return field;
}

// The field, the label and the two buttons are created without a parent; the dialog takes them
// over when they are added to its layout.
SaleDeleteDialog::SaleDeleteDialog(ManagerProvider& manager, const Sale& sale, QWidget* parent)
    : QDialog(parent), manager_(manager), sale_(sale), password_(managerPasswordField()), error_(sale_dialog_parts::errorLabel()),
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
    layout->addWidget(error_);
    layout->addLayout(sale_dialog_parts::actionRow(this, cancel_, delete_, palette::red, QColor(0xEF, 0x9A, 0x9A)));
    QFont bold = delete_->font();
    bold.setWeight(QFont::DemiBold);
    // Keeps the button's width when setBusy swaps the caption for "…". The text is measured in the
    // semi-bold weight that actionRow's style sheet gives it, and 32 covers that sheet's padding
    // of 14 on each side with 4 to spare.
    delete_->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(kDeleteText) + 32);
    connect(delete_, &QPushButton::clicked, this, &SaleDeleteDialog::confirm);
    connect(password_, &QLineEdit::returnPressed, this, &SaleDeleteDialog::confirm);
    // 380 wide, unless the two buttons need more at a larger text size.
    setFixedWidth(qMax(theme::scaledPixels(380), layout->totalMinimumSize().width()));
    adjustSize();
    // A code scanned into the password would be tried as it, and its Enter would confirm.
    ScanEnterGuard::install(this, {}, [this](QWidget*) { showError(sale_dialog_parts::kScanIsNoPassword); });
    reading_order::apply(this);
}

// isVisibleTo looks at the label's own state within the dialog, so the answer also holds while the
// dialog itself is not on screen.
QString SaleDeleteDialog::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }

// An empty text hides the label, which is how confirm clears the message of the previous try.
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
    // Enter in the field arrives here even while the button is disabled, so a second confirmation
    // during the first is stopped by this test.
    if (!delete_->isEnabled()) return;
    // Taken as typed: a trailing space is part of the password.
    const QString typed = password_->text();
    if (typed.isEmpty()) {
        showError(QStringLiteral("Mot de passe obligatoire"));
        return;
    }
    setBusy(true);
    showError({});
    const qint64 id = sale_.id.value_or(0);
    const bool deleted = sale_dialog_parts::runWithManagerPassword(
        this, typed, [this](bool busy) { setBusy(busy); },
        [this](const QString& text, sale_dialog_parts::Stop) {
            showError(text);
            password_->setFocus(Qt::OtherFocusReason);
            password_->selectAll();
        },
        [this, id] {
            // The outcome is read from the provider's error, which must be asked right after the
            // deletion: no value counts as success, a text as a refusal.
            manager_.deleteSale(id);
            return manager_.error();
        });
    // After false the dialog may already have been destroyed, so no member may be touched here.
    if (!deleted) return;
    accept();
}

} // namespace kestrova
