/*
 * Builds and runs a small dialog that shows a stored sale's date, total and number of lines, then
 * asks the manager object to print it again. The lines are read in the constructor and kept, so
 * each print attempt sends the same list. An attempt locks the button, clears the error and hands
 * over a callback; that callback closes the dialog or unlocks it for another try. The button's
 * enabled state doubles as the "print under way" flag.
 */
#include "features/manager/widgets/sale_reprint_dialog.h"

#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/back_office_icons.h"
#include "features/manager/widgets/sale_detail_dialog.h"
#include "features/manager/widgets/sale_dialog_parts.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {
const QString kDa = QStringLiteral("DA");
const QColor kIconColour{0x1E, 0x88, 0xE5};
} // namespace

// Keeps its own copy of the sale but only a reference to the manager, which must outlive the
// dialog.
SaleReprintDialog::SaleReprintDialog(ManagerProvider& manager, const Sale& sale, QWidget* parent)
    : QDialog(parent), manager_(manager), sale_(sale), itemCount_(nullptr), error_(sale_dialog_parts::errorLabel()),
      cancel_(new QPushButton(QStringLiteral("Annuler"))),
      print_(new QPushButton(icons::make(icons::Icon::Receipt, Qt::white, 18), QStringLiteral("Imprimer"))) {
    const QString title = QStringLiteral("Réimprimer le ticket #") + QString::number(sale.id.value_or(0));
    setWindowTitle(title);
    setFixedWidth(theme::scaledPixels(380));

    // The lines are read once, as the dialog opens.
    QString readError;
    // A failed read must not leave the constructor: the text waits in readError until the error
    // line is in the layout, and the empty list keeps the count below at 0.
    try {
        lines_ = manager_.getSaleItems(sale.id.value_or(0));
    } catch (const std::exception& e) {
        lines_ = QList<SaleLine>{};
        readError = QStringLiteral("Erreur : ") + kestrova::errorText(e);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    auto* heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme::scaledFont(18, QFont::Bold));
    layout->addWidget(heading);
    layout->addWidget(SaleDetailDialog::detailRow(QStringLiteral("Date"), formatters::formatDate(sale.dateTime)));
    layout->addWidget(SaleDetailDialog::detailRow(QStringLiteral("Total"), formatters::formatCurrency(sale.totalAmount, kDa)));
    QWidget* count = SaleDetailDialog::detailRow(QStringLiteral("Articles"), QString::number(lines_->size()));
    // The value label is found by its object name, so that name has to match the one detailRow
    // sets.
    itemCount_ = count->findChild<QLabel*>(QStringLiteral("detailValue"));
    layout->addWidget(count);
    if (sale.isCancelled) {
        auto* cancelled = new QLabel(QStringLiteral("VENTE ANNULÉE"));
        cancelled->setTextFormat(Qt::PlainText);
        cancelled->setObjectName(QStringLiteral("cancelledMark"));
        cancelled->setAlignment(Qt::AlignCenter);
        cancelled->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: 700; border-radius: 4px;"
                                                " padding: 4px 8px;")
                                     .arg(palette::red.name()));
        layout->addWidget(cancelled);
    }
    layout->addWidget(error_);
    layout->addLayout(sale_dialog_parts::actionRow(this, cancel_, print_, kIconColour, QColor(0x90, 0xCA, 0xF9)));
    connect(print_, &QPushButton::clicked, this, &SaleReprintDialog::print);
    // An empty text hides the line, so this call also gives the dialog its first fitted height.
    showError(readError);
}

// Visibility is asked relative to the dialog, so the text is returned even while the dialog itself
// is not on screen.
QString SaleReprintDialog::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }

void SaleReprintDialog::showError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    // The width is fixed, so the height has to follow the error line as it comes and goes.
    adjustSize();
}

void SaleReprintDialog::setPrinting(bool printing) {
    print_->setEnabled(!printing);
    print_->setIcon(printing ? back_office_icons::make(back_office_icons::Icon::Progress, Qt::white, 18)
                             : icons::make(icons::Icon::Receipt, Qt::white, 18));
    // The disabled button gave the keyboard to "Annuler": after a failed or abandoned print it comes
    // back to "Imprimer", so Space tries again.
    if (!printing && isVisible()) print_->setFocus(Qt::OtherFocusReason);
}

// Ignored while the button is disabled, which stops a second call from starting another print
// during the first.
void SaleReprintDialog::print() {
    if (!print_->isEnabled() || !lines_) return;
    setPrinting(true);
    showError({});
    QPointer<SaleReprintDialog> self(this);
    // Closes with yes only once a printer took the page; a print dialog closed without printing
    // leaves it open to try again, and a failure shows its own text.
    const auto failed = [self](const QString& text) {
        if (!self) return;
        self->setPrinting(false);
        self->showError(QStringLiteral("Erreur d'impression : ") + text);
    };
    try {
        // The callback may come after the dialog is destroyed, hence the weak pointer tested
        // before each use.
        manager_.reprintSale(sale_, *lines_, this, [self, failed](const ReceiptPrintResult& result) {
            if (!self) return;
            if (result.sent()) {
                self->accept();
            } else if (result.outcome == PrintOutcome::Failed) {
                failed(result.reason.isEmpty() ? result.warning : result.reason);
            } else {
                self->setPrinting(false);
            }
        });
    } catch (const std::exception& e) {
        // An exception takes the same path as a reported failure; otherwise the button would stay
        // disabled.
        failed(kestrova::errorText(e));
    }
}

} // namespace kestrova
