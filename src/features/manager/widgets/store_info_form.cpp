/*
 * Edits the shop's details printed on receipts: eight single-line fields, a footer message and a
 * currency symbol, each stored under its own configuration key. The constructor builds a progress
 * page and a form page, then loads the values, and the form page appears only if all of them could
 * be read. Saving checks the shop name, writes the values together and reports the outcome in a
 * snack bar. The preview saves first, then shows a receipt for a made-up sale. One index order
 * ties together the fields, their keys, their labels and the scan messages.
 */
#include "features/manager/widgets/store_info_form.h"

#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/repositories/config_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "features/manager/widgets/receipt_preview_widget.h"
#include "features/manager/widgets/scan_line.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrova {

namespace {
// Errors stay up twice as long as a success message, to leave time to read them.
constexpr int kGreenMs = 2000;
constexpr int kRedMs = 4000;
const QString kCurrencyKey = QStringLiteral("currency_symbol");
} // namespace

// Field 4, for example, asks for "le téléphone", while -1, used for the currency box or a button,
// falls back to "les informations". Both address lines share one wording.
QString StoreInfoForm::scanRefusal(int field) {
    // What each field wants, in screen order, then the footer; anything else of the form after.
    static const char* const wanted[] = {"le nom",   "l'adresse", "l'adresse", "la ville",   "le téléphone",
                                         "l'e-mail", "le site",   "le NIF / RC", "le message"};
    const char* what = field >= 0 && field < 9 ? wanted[field] : "les informations";
    return QStringLiteral("Code scanné ignoré : saisissez %1 au clavier").arg(QString::fromUtf8(what));
}

// The order is a contract: 0 to 7 are the line fields from top to bottom and 8 is the footer. The
// labels, the scan wording and the input hints set by number in the constructor follow it, so a
// key added or moved here must be moved there too.
const std::array<QString, 9>& StoreInfoForm::textKeys() {
    static const std::array<QString, 9> keys{
        QStringLiteral("store_name"),  QStringLiteral("store_address"), QStringLiteral("store_address2"),
        QStringLiteral("store_city"),  QStringLiteral("store_phone"),   QStringLiteral("store_email"),
        QStringLiteral("store_website"), QStringLiteral("store_tax_id"), QStringLiteral("receipt_footer"),
    };
    return keys;
}

// Entry 0 is also what the box shows when the stored symbol is not in this list.
const QStringList& StoreInfoForm::currencyChoices() {
    static const QStringList choices{QStringLiteral("DA"), QStringLiteral("€"), QStringLiteral("$"), QStringLiteral("£")};
    return choices;
}

// The stack's page order carries meaning: page 0 is the progress indicator and page 1 the form,
// and isLoading() tells them apart by index alone. The widgets created without a parent here get
// one when they are added to the layouts.
StoreInfoForm::StoreInfoForm(QWidget* parent)
    : QWidget(parent), stack_(new QStackedWidget), footer_(new QPlainTextEdit), currency_(new QComboBox),
      save_(new QPushButton(QStringLiteral("Sauvegarder"))), preview_(new QPushButton(QStringLiteral("Aperçu ticket"))),
      scanLine_(makeScanLine()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(stack_);

    auto* progress = new QProgressBar;
    // An empty range makes the bar a busy indicator, as the reading has no measurable progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(120);
    auto* loading = new QWidget;
    auto* loadingLayout = new QHBoxLayout(loading);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    stack_->addWidget(loading);

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    const char* labels[] = {"Nom du magasin *", "Adresse ligne 1", "Adresse ligne 2", "Ville",
                            "Téléphone",        "Email",           "Site web",        "NIF / RC"};
    for (int i = 0; i < 8; ++i) {
        lines_[size_t(i)] = new QLineEdit;
        lines_[size_t(i)]->setObjectName(textKeys()[size_t(i)]);
        form->addRow(QString::fromUtf8(labels[i]), lines_[size_t(i)]);
    }
    lines_[4]->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    lines_[5]->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    lines_[6]->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    footer_->setObjectName(QStringLiteral("receipt_footer"));
    // Tab moves on to the next field instead of putting a tab character in the footer.
    footer_->setTabChangesFocus(true);
    footer_->setFixedHeight(footer_->fontMetrics().lineSpacing() * 3 + 16);
    form->addRow(QStringLiteral("Message pied de ticket"), footer_);
    currency_->addItems(currencyChoices());
    currency_->setObjectName(kCurrencyKey);
    // This signal comes from the user's choice only, not from setCurrentIndex(), so loading leaves
    // a foreign symbol in place while picking an entry, even the one already shown, drops it.
    connect(currency_, &QComboBox::activated, this, [this] { foreignSymbol_.reset(); });
    form->addRow(QStringLiteral("Symbole monnaie"), currency_);
    auto* buttons = new QHBoxLayout;
    save_->setProperty("role", "primary");
    preview_->setProperty("role", "outlined");
    buttons->addWidget(save_);
    buttons->addWidget(preview_);
    buttons->addStretch(1);
    form->addRow(buttons);
    form->addRow(scanLine_);
    stack_->addWidget(page);
    // A scanner's burst would stay in a field as text nobody meant and be saved with the rest:
    // it is taken back and the form says so.
    ScanEnterGuard::install(page, {}, [this](QWidget* field) {
        // Stays -1 for a widget that is neither a line field nor part of the footer. The footer is
        // a scroll area with child widgets of its own, hence the ancestor test.
        int index = -1;
        for (size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i] == field) index = int(i);
        if (field == footer_ || footer_->isAncestorOf(field)) index = 8;
        scanLine_->setText(scanRefusal(index));
        scanLine_->show();
    });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(preview_, &QPushButton::clicked, this, &StoreInfoForm::showPreview);
    // Runs inside the constructor and does not return before reading is done, so the form is
    // either filled or stuck on its progress page when the caller gets it.
    load();
    reading_order::apply(this);
}

QLineEdit* StoreInfoForm::lineField(int index) const { return lines_.at(size_t(index)); }

bool StoreInfoForm::isLoading() const { return stack_->currentIndex() == 0; }

// Tests the label's own hidden flag, so the text is also reported while the form sits on a tab or
// window that is not shown.
QString StoreInfoForm::scanLineText() const { return scanLine_->isHidden() ? QString() : scanLine_->text(); }

void StoreInfoForm::load() {
    try {
        ConfigRepository config;
        // All values are read before a field is touched, so an error halfway does not leave the
        // form partly filled.
        std::array<QString, 9> values;
        for (size_t i = 0; i < values.size(); ++i) values[i] = config.getValue(textKeys()[i]).value_or(QString());
        const QString symbol = config.getCurrencySymbol();
        for (size_t i = 0; i < lines_.size(); ++i) lines_[i]->setText(values[i]);
        footer_->setPlainText(values[8]);
        const int choice = currencyChoices().indexOf(symbol);
        currency_->setCurrentIndex(choice < 0 ? 0 : choice);
        // A symbol outside the list is remembered beside the box. With "MAD" stored, the box shows
        // the first choice, but chosenSymbol() still gives "MAD", so saving another field does not
        // change the currency.
        if (choice < 0) foreignSymbol_ = symbol;
        stack_->setCurrentIndex(1);
    } catch (const std::exception& e) {
        // The form stays on its progress indicator: nothing can be edited over unread values.
        qWarning().noquote() << QStringLiteral("[StoreInfoForm] load error: ") + errorText(e);
    }
}

QString StoreInfoForm::chosenSymbol() const { return foreignSymbol_.value_or(currency_->currentText()); }

// Answers true only when the write went through. It does nothing while another save is running or
// before the values are loaded, as the fields would then be empty and overwrite what is stored.
bool StoreInfoForm::save() {
    if (saving_ || isLoading()) return false;
    scanLine_->hide();  // told once: the next save clears it
    // A name made of spaces counts as empty, because values are trimmed before they are stored.
    if (lines_[0]->text().trimmed().isEmpty()) {
        SnackBar::show(this, QStringLiteral("Le nom du magasin est obligatoire"), SnackBar::Kind::Error, kRedMs);
        return false;
    }
    // Disabled, the focused button would hand the keyboard to the next field: it comes back.
    const QPointer<QWidget> had = QApplication::focusWidget();
    if (qobject_cast<QAbstractButton*>(had.data())) had->clearFocus();  // else the page scrolls to the next field
    saving_ = true;
    save_->setEnabled(false);
    preview_->setEnabled(false);
    bool saved = false;
    try {
        // All ten values go in one call: the eight lines, the footer and the currency. The success
        // message follows it, so it is not reached if the write throws.
        ConfigRepository().writeTogether([&](ConfigRepository& config) {
            for (size_t i = 0; i < lines_.size(); ++i) config.setValue(textKeys()[i], lines_[i]->text().trimmed());
            config.setValue(textKeys()[8], footer_->toPlainText().trimmed());
            config.setValue(kCurrencyKey, chosenSymbol());
        });
        SnackBar::show(this, QStringLiteral("Informations sauvegardées"), SnackBar::Kind::Success, kGreenMs);
        saved = true;
    } catch (const std::exception& e) {
        SnackBar::show(this, QStringLiteral("Erreur : ") + errorText(e), SnackBar::Kind::Error, kRedMs);
    }
    // Placed after the catch so that a failed save also gives the buttons back and can be tried
    // again.
    saving_ = false;
    save_->setEnabled(true);
    preview_->setEnabled(true);
    // Must follow the enabling above, since a button that is still disabled fails the test and
    // would not get the focus back. The guarded pointer is null if the widget was destroyed in the
    // meantime.
    if (had && had->isEnabled() && QApplication::focusWidget() != had) had->setFocus(Qt::OtherFocusReason);
    return saved;
}

// The amounts agree with each other and with the sample line: one article at 1500, 2000 given, 500
// returned. Change them together.
Sale StoreInfoForm::sampleSale() {
    Sale s;
    s.id = 1;
    s.dateTime = nowIso();
    s.totalAmount = 1500;
    s.paymentMode = QStringLiteral("cash");
    s.cashGiven = 2000;
    s.changeGiven = 500;
    return s;
}

// The product id has to match that of sampleProduct(), which is how the line refers to its
// article.
SaleItem StoreInfoForm::sampleLine() {
    SaleItem item;
    item.productId = 1;
    item.quantity = 1;
    item.unitPrice = 1500;
    return item;
}

Product StoreInfoForm::sampleProduct() {
    Product p;
    p.id = 1;
    p.barcode = QStringLiteral("0000000000000");
    p.title = QStringLiteral("Article exemple");
    p.retailPrice = 1500;
    p.minStock = 5;
    return p;
}

// The same flag that stops a second save stops the preview, so a receipt is not opened in the
// middle of a write.
void StoreInfoForm::showPreview() {
    if (saving_) return;
    save();  // refused or failed, the preview shows what the table holds
    showReceiptPreview(this, sampleSale(), {sampleLine()}, {sampleProduct()});
}

} // namespace kestrova
