/*
 * Runs a small form for one barcode. The constructor builds the fields and fills them from an
 * existing entry; confirm() checks them in turn and hands the result to the caller's callback, and
 * the dialog closes as accepted once that callback gives no refusal. Quantity changes pass through
 * suggestPrice(), which shares priceTouched_, suggested_ and suggestedText_ with the constructor's
 * handlers to tell an offered price from one the user typed. Messages go through showError(), and
 * growToContent() makes room for them.
 */
#include "features/manager/widgets/extra_barcode_dialog.h"

#include "core/repositories/product_repository.h"
#include "core/utils/validators.h"
#include "features/manager/widgets/number_field_filter.h"
#include "shared/widgets/qr_scan_modal.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::scaledFont(12));
    label->setWordWrap(true);  // at the largest text "Libellé (ex: …)" is wider than the dialog
    return label;
}
} // namespace

// The fields are filled before the quantity and switch signals are connected, so opening an
// existing entry triggers neither a price offer nor a resize. An existing code of 6 pieces without
// a price therefore opens with the switch off, and can get an offer once its quantity changes or
// the switch is turned on.
ExtraBarcodeDialog::ExtraBarcodeDialog(const std::optional<ProductBarcode>& existing, double retailPrice,
                                       Confirm confirm, QWidget* parent)
    : QDialog(parent), confirm_(std::move(confirm)), retailPrice_(retailPrice) {
    setObjectName(QStringLiteral("extraBarcodeDialog"));
    setWindowTitle(existing ? QStringLiteral("Modifier le code associé") : QStringLiteral("Ajouter un code associé"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(windowTitle(), this);
    title->setFont(theme::scaledFont(17, QFont::Bold));
    layout->addWidget(title);

    layout->addWidget(caption(QStringLiteral("Code-barres *"), this));
    auto* codeRow = new QHBoxLayout;
    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("variantCodeField"));
    auto* camera = new QToolButton(this);
    camera->setObjectName(QStringLiteral("variantScanButton"));
    camera->setIcon(icons::make(icons::Icon::QrCode, palette::blue, 20));
    camera->setToolTip(QStringLiteral("Scanner (caméra)"));
    // If the scan's callback comes after this dialog is gone, the guarded pointer is null and the
    // code is dropped.
    QPointer<ExtraBarcodeDialog> self(this);
    connect(camera, &QToolButton::clicked, this, [this, self] {
        showQrScanModal(this, [self](const QString& code) {
            if (self) self->setCode(ProductRepository::normalizeBarcode(code));
        });
    });
    codeRow->addWidget(code_, 1);
    codeRow->addWidget(camera);
    layout->addLayout(codeRow);

    layout->addWidget(caption(QStringLiteral("Libellé (ex: \"Pack 6\", \"Carton 12\")"), this));
    label_ = new QLineEdit(this);
    label_->setObjectName(QStringLiteral("variantLabelField"));
    layout->addWidget(label_);

    layout->addWidget(caption(QStringLiteral("Quantité contenue *"), this));
    quantity_ = new QLineEdit(this);
    quantity_->setObjectName(QStringLiteral("variantQuantityField"));
    quantity_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    number_field::filterAsTyped(quantity_, [](const QString& t) { return number_field::decimalPrefix(t, 3); });
    layout->addWidget(quantity_);
    auto* help = new QLabel(QStringLiteral("Unités décomptées du stock à chaque scan de ce code"), this);
    help->setObjectName(QStringLiteral("variantQuantityHelp"));
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);  // at a large text scale it takes two lines of the narrow dialog
    help->setFont(theme::scaledFont(11));
    help->setStyleSheet(QStringLiteral("color: #757575;"));
    layout->addWidget(help);

    priceSwitch_ = new QCheckBox(QStringLiteral("Prix différent"), this);
    priceSwitch_->setObjectName(QStringLiteral("variantPriceSwitch"));
    layout->addWidget(priceSwitch_);
    priceRow_ = new QWidget(this);
    auto* priceLayout = new QVBoxLayout(priceRow_);
    priceLayout->setContentsMargins(0, 0, 0, 0);
    priceLayout->addWidget(caption(QStringLiteral("Prix (DA)"), priceRow_));
    price_ = new QLineEdit(priceRow_);
    price_->setObjectName(QStringLiteral("variantPriceField"));
    price_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    number_field::filterAsTyped(price_, [](const QString& t) { return number_field::decimalPrefix(t, 2); });
    // textEdited reports typing but not setText(), so a price written by suggestPrice() does not
    // count as the user's own.
    connect(price_, &QLineEdit::textEdited, this, [this] { priceTouched_ = true; });
    priceLayout->addWidget(price_);
    layout->addWidget(priceRow_);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("variantError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #F44336;"));
    error_->hide();
    layout->addWidget(error_);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("variantCancelButton"));
    auto* add = new QPushButton(QStringLiteral("Ajouter"), this);
    add->setObjectName(QStringLiteral("variantAddButton"));
    add->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &ExtraBarcodeDialog::confirm);
    actions->addWidget(cancel);
    actions->addWidget(add);
    layout->addLayout(actions);

    if (existing) {
        code_->setText(existing->barcode);
        label_->setText(existing->label.value_or(QString()));
        quantity_->setText(number_field::quantityText(existing->quantity));
        // A stored price counts as the user's: with 550 stored for 6 pieces, changing the quantity
        // to 12 leaves 550 in place.
        if (existing->priceOverride) {
            priceSwitch_->setChecked(true);
            price_->setText(number_field::decimalText(*existing->priceOverride));
            priceTouched_ = true;
        }
    } else {
        quantity_->setText(QStringLiteral("1"));
    }
    // Set by hand because the toggled handler that shows and hides the row is connected further
    // down.
    priceRow_->setVisible(priceSwitch_->isChecked());
    // A code of several pieces without its own price would sell at one piece's price: offer the
    // price of its pieces, which the manager can change.
    connect(quantity_, &QLineEdit::textChanged, this, [this] { suggestPrice(); });
    // Runs when the user flips the switch; suggestPrice() blocks this signal for its own changes.
    // Turning it on asks for an offer when the field is empty, and otherwise keeps the text
    // already there.
    connect(priceSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        priceRow_->setVisible(on);
        if (on && price_->text().isEmpty()) suggestPrice();
        adjustSize();
    });
    setFixedWidth(kWidth);
    // A second scan lands where the first moved the cursor: in the label, then the quantity,
    // where it would sell a carton of six trillion pieces.
    ScanEnterGuard::install(this, {code_}, [this](QWidget* field) {
        // Scanned characters typed into the price also set priceTouched_, so the flag is worked
        // out again from what the field holds now. Empty or equal to the last offer counts as
        // untouched, and the price goes on following the quantity.
        if (field == price_) priceTouched_ = !price_->text().isEmpty() && price_->text() != suggestedText_;
        showError(kScanGoesToCode);
    });
    reading_order::apply(this);
}

// Offers quantity times the price of one piece, or withdraws an earlier offer, until the user
// types a price. With a piece at 85.50, a quantity of 6 fills in 513 and turns the switch on;
// going back to 1 clears the field and turns it off.
void ExtraBarcodeDialog::suggestPrice() {
    if (priceTouched_) return;
    // Text that is no number reads as 0, which is not more than one piece and so brings no offer.
    const double quantity = number_field::readDecimal(quantity_->text()).value_or(0);
    auto setSwitch = [this](bool on) {
        // With the signal blocked, the toggled handler and its adjustSize() do not run from here,
        // so the row's visibility has to be set along with the switch.
        const QSignalBlocker block(priceSwitch_);
        priceSwitch_->setChecked(on);
        priceRow_->setVisible(on);
    };
    // Rounded to two decimals: 1.25 × 10.33 = 12.9125 gives 12.91.
    const double suggestion = std::round(quantity * retailPrice_ * 100) / 100;
    // Beyond the largest price the suggestion would only be refused.
    if (quantity > 1 && retailPrice_ > 0 && suggestion <= validators::kMaxPrice) {
        suggestedText_ = number_field::decimalText(suggestion);
        price_->setText(suggestedText_);
        suggested_ = true;
        setSwitch(true);
    } else if (suggested_) {
        // Withdraws just what an offer put here; a switch the user turned on without getting an
        // offer stays on.
        price_->clear();
        suggested_ = false;
        setSwitch(false);
    }
}

ExtraBarcodeDialog* ExtraBarcodeDialog::openOver(QWidget* over, const std::optional<ProductBarcode>& existing,
                                                 double retailPrice, Confirm confirm, std::function<void(bool)> closed) {
    auto* dialog = new ExtraBarcodeDialog(existing, retailPrice, std::move(confirm), over);
    dialog->resize(kWidth, dialog->sizeHint().height() + 60);
    // `closed` may be empty. It gets true for the Accepted result that confirm() sets through
    // accept(), and false for a cancel.
    TapOutsideBarrier::open(dialog, over, true, [closed = std::move(closed)](int result) {
        if (closed) closed(result == QDialog::Accepted);
    });
    return dialog;
}

QString ExtraBarcodeDialog::errorText() const { return error_->isVisible() || !error_->text().isEmpty() ? error_->text() : QString(); }

// Puts the code in as given: the camera's handler normalizes it beforehand, while confirm() merely
// trims.
void ExtraBarcodeDialog::setCode(const QString& code) { code_->setText(code); }

void ExtraBarcodeDialog::showError(const QString& message) {
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
    growToContent();
}

bool ExtraBarcodeDialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // A line shown (the price offered, a message, a wrapped caption at a new text size) asks for
    // a new layout: the dialog grows to it instead of squeezing the rows above, its minimum
    // height being none once its lines wrap.
    if (event->type() == QEvent::LayoutRequest) growToContent();
    return handled;
}

// Raises the height to what the rows need at the present width and does not shrink it. A second
// call with the same content changes nothing, so layout requests that follow a resize come to
// rest.
void ExtraBarcodeDialog::growToContent() {
    QLayout* rows = layout();
    if (!rows) return;
    rows->activate();
    // Wrapped labels make the height depend on the width, so this is compared with the plain size
    // hint and the larger one wins.
    const int wrapped = rows->hasHeightForWidth() ? rows->totalHeightForWidth(width()) : 0;
    // Within the screen, its frame included.
    const int screenHeight = screen() ? screen()->availableGeometry().height() : 768;
    // With 768 usable pixels the dialog stops growing at 708.
    const int needed = std::min(std::max(wrapped, rows->totalSizeHint().height()), screenHeight - 60);
    if (needed > height()) resize(width(), needed);
}

// Checks code, quantity and price in that order and stops at the first failure, leaving the dialog
// open with that message.
void ExtraBarcodeDialog::confirm() {
    Entry entry;
    entry.code = code_->text().trimmed();
    if (entry.code.isEmpty()) {
        showError(QStringLiteral("Code-barres requis"));
        return;
    }
    const std::optional<double> quantity = number_field::readDecimal(quantity_->text());
    if (!quantity || *quantity <= 0) {
        showError(QStringLiteral("Quantité invalide"));
        return;
    }
    if (*quantity > validators::kMaxQuantity) {
        showError(validators::quantityTooLarge());
        return;
    }
    entry.quantity = *quantity;
    const QString label = label_->text().trimmed();
    if (!label.isEmpty()) entry.label = label;
    // Text left in the field while the switch is off is ignored. With the switch on, an empty or
    // unreadable price leaves priceOverride unset and the entry goes on without a price of its
    // own.
    if (priceSwitch_->isChecked() && !price_->text().trimmed().isEmpty())
        entry.priceOverride = number_field::readDecimal(price_->text());
    if (entry.priceOverride && *entry.priceOverride > validators::kMaxPrice) {
        showError(validators::priceTooLarge());
        return;
    }
    // Without a callback the entry counts as taken. The callback runs before accept(), so the
    // dialog is still open while the caller decides.
    const std::optional<QString> refusal = confirm_ ? confirm_(entry) : std::nullopt;
    if (refusal) {
        showError(*refusal);
        return;
    }
    accept();
}

} // namespace kestrova
