/*
 * Asks for a counted quantity and a reason, and hands both to a callback once the dialog closes.
 * The quantity is filtered while typed, checked against the upper limit on confirmation, and read
 * again from the field when the result is delivered. A refused scan and a quantity that is too
 * large share one hint line, for which the dialog grows. The reason always comes from a fixed
 * list.
 */
#include "features/manager/widgets/stock_adjust_dialog.h"

#include "core/utils/decimal.h"
#include "core/utils/validators.h"
#include "features/manager/widgets/number_field_filter.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "shared/widgets/wheel_guard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kestrova {

// The first entry is the one preselected, since the combo box starts on it, so the order matters.
const QStringList& StockAdjustDialog::reasons() {
    static const QStringList list{QStringLiteral("Inventaire physique"), QStringLiteral("Réception marchandise"),
                                  QStringLiteral("Perte / Casse"), QStringLiteral("Retour fournisseur"),
                                  QStringLiteral("Correction erreur")};
    return list;
}

// A whole stock is written without decimals. Others are written with up to three and lose their
// trailing zeros, so 2.500 becomes 2.5.
QString StockAdjustDialog::startText(double stock) {
    // The finite test comes first because infinity equals its own floor and cannot be converted to
    // an integer.
    if (std::isfinite(stock) && stock == std::floor(stock)) return QString::number(qint64(stock));
    QString text = decimalText(stock, 3);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    // When only zeros followed the point, it would be left at the end, so it goes too.
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

StockAdjustDialog::StockAdjustDialog(double currentStock, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("stockAdjustDialog"));
    setWindowTitle(QStringLiteral("Ajustement de stock"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(windowTitle(), this);
    heading->setFont(theme::scaledFont(17, QFont::Bold));
    layout->addWidget(heading);
    layout->addWidget(new QLabel(QStringLiteral("Nouvelle quantité"), this));
    quantity_ = new QLineEdit(this);
    quantity_->setObjectName(QStringLiteral("quantityField"));
    quantity_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Installed before the starting text is set; that text has three decimals at most, the same
    // limit as the filter.
    number_field::filterAsTyped(quantity_, [](const QString& t) { return number_field::decimalPrefix(t, 3); });
    quantity_->setText(startText(currentStock));
    layout->addWidget(quantity_);
    layout->addWidget(new QLabel(QStringLiteral("Motif"), this));
    reason_ = new QComboBox(this);
    reason_->setObjectName(QStringLiteral("reasonChoice"));
    reason_->addItems(reasons());
    layout->addWidget(reason_);
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("scanHint"));
    hint_->setTextFormat(Qt::PlainText);
    hint_->setWordWrap(true);
    hint_->setStyleSheet(QStringLiteral("color: #F44336;"));
    hint_->hide();
    layout->addWidget(hint_);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* confirm = new QPushButton(QStringLiteral("Confirmer"), this);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    // Enter in the quantity field therefore confirms.
    confirm->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, [this] {
        // A count beyond what a shop can hold is refused here, where it can be corrected.
        const std::optional<double> counted = number_field::readDecimal(quantity_->text());
        // Only a readable number above the limit keeps the dialog open. Unreadable or negative
        // text is accepted here, and quantity() then answers none.
        if (counted && *counted > validators::kMaxQuantity) {
            showHint(validators::quantityTooLarge());
            return;
        }
        accept();
    });
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    layout->addLayout(actions);
    // With the width fixed, a wrapped hint can only add height, which is what showHint() adjusts.
    setFixedWidth(340);
    // The wheel over the reason changes it only once it has been clicked into.
    WheelGuard::guardChildren(this);
    // A scan in the count would append a code to the quantity counted: it is taken back.
    ScanEnterGuard::install(this, {}, [this](QWidget*) { showHint(kScanIsNoQuantity); });
    reading_order::apply(this);
}

// The callback runs for either outcome. Cancelling gives no quantity and an empty reason;
// confirming gives the chosen reason, with no quantity if the text cannot be used. A caller must
// therefore test the quantity even when a reason is present.
StockAdjustDialog* StockAdjustDialog::openOver(QWidget* over, double currentStock,
                                               std::function<void(std::optional<double>, const QString&)> done) {
    auto* dialog = new StockAdjustDialog(currentStock, over);
    dialog->resize(340, dialog->sizeHint().height());
    TapOutsideBarrier::open(dialog, over, true, [dialog, done = std::move(done)](int result) {
        // An empty callback is allowed, and calling one would throw.
        if (!done) return;
        if (result != QDialog::Accepted)
            done(std::nullopt, QString());
        else
            done(dialog->quantity(), dialog->reason());
    });
    return dialog;
}

// Zero is a valid count, for a shelf found empty. The upper limit is not tested here but by the
// confirm button.
std::optional<double> StockAdjustDialog::quantity() const {
    const std::optional<double> v = number_field::readDecimal(quantity_->text());
    if (!v || *v < 0) return std::nullopt;
    return v;
}

void StockAdjustDialog::showHint(const QString& text) {
    hint_->setText(text);
    hint_->show();
    // Its lines wrap: the dialog grows to them instead of squeezing the fields above.
    layout()->activate();
    // Within the screen, its frame included.
    const int screenHeight = screen() ? screen()->availableGeometry().height() : 768;
    // The height is what the wrapped text needs at the current width, but at most the screen's
    // less 60: with 768 available, 708. The dialog only ever grows, so a shorter hint later does
    // not shrink it.
    const int needed = std::min(layout()->totalHeightForWidth(width()), screenHeight - 60);
    if (needed > height()) resize(width(), needed);
}

// Asks whether the hint itself was hidden, not whether it is visible on screen, so the answer
// holds even while the dialog is not shown.
QString StockAdjustDialog::hintText() const { return hint_->isHidden() ? QString() : hint_->text(); }

QString StockAdjustDialog::reason() const { return reason_->currentText(); }

} // namespace kestrova
