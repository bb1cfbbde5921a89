#include "features/pos/widgets/variant_selector_dialog.h"

#include "core/utils/formatters.h"
#include "features/pos/pos_provider.h"
#include "features/pos/widgets/choice_list.h"
#include "shared/theme/till_dialog_style.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// The chooser's width; a large text makes it wider only for a word or a price that needs more.
constexpr int kWidth = 380;

// Prices here are always written in DA, whatever the till's currency setting.
QString priceText(double amount) { return formatters::formatCurrency(amount, QStringLiteral("DA")); }

QString quantityText(double quantity) {
    if (quantity == double(qint64(quantity))) return QString::number(qint64(quantity));
    return QString::number(quantity, 'f', 1);
}

QLabel* passThroughLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A wide button: a bold first line and a small grey second line on the left, a green price on the right.
QPushButton* choiceButton(const QString& first, const QString& second, double price, bool highlighted, QWidget* parent) {
    auto* button = new ChoiceButton(parent);
    button->setObjectName(QStringLiteral("variantChoice"));
    button->setMinimumHeight(second.isEmpty() ? 44 : 56);
    button->setAutoDefault(false);
    const QString background = highlighted ? palette::withAlpha(palette::blue, 0.22).name(QColor::HexArgb)
                                           : QStringLiteral("transparent");
    button->setStyleSheet(QStringLiteral("#variantChoice { text-align: left; border: 1px solid %1; border-radius: 6px;"
                                         " background: %2; padding: 6px 10px; }"
                                         "#variantChoice:hover { border-color: %3; }"
                                         // The choice that Enter takes.
                                         "#variantChoice:focus { border: 2px solid %3; padding: 5px 9px; outline: none; }")
                              .arg(palette::withAlpha(palette::grey, 0.5).name(QColor::HexArgb), background,
                                   palette::blue.name()));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(10, 4, 10, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // A long label or code wraps: the cashier reads it whole, and the price keeps its room.
    auto* main = passThroughLabel(first, button);
    main->setWordWrap(true);
    QFont bold = main->font();
    bold.setBold(true);
    main->setFont(bold);
    texts->addWidget(main);
    if (!second.isEmpty()) {
        auto* sub = passThroughLabel(second, button);
        sub->setWordWrap(true);
        sub->setFont(theme::scaledFont(12));
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    auto* priceLabel = passThroughLabel(priceText(price), button);
    priceLabel->setObjectName(QStringLiteral("price"));
    priceLabel->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(palette::green.name()));
    row->addWidget(priceLabel);
    return button;
}

bool sameChoice(const ProductWithVariant& a, const ProductWithVariant& b) {
    if (a.product.id != b.product.id || a.product.retailPrice != b.product.retailPrice) return false;
    if ((a.variant ? a.variant->id : std::nullopt) != (b.variant ? b.variant->id : std::nullopt)) return false;
    if (a.product.variants.size() != b.product.variants.size()) return false;
    for (int i = 0; i < a.product.variants.size(); ++i)
        if (a.product.variants[i].toMap() != b.product.variants[i].toMap()) return false;
    return true;
}

} // namespace

VariantSelectorDialog::VariantSelectorDialog(PendingChoice pending, QWidget* parent)
    : QDialog(parent), pending_(std::move(pending)) {
    styleTillDialog(this);
    setWindowTitle(QStringLiteral("Sélectionner la variante"));
    setModal(true);
    setMinimumWidth(kWidth);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Sélectionner la variante"), this);
    heading->setFont(theme::scaledFont(19, QFont::Bold));
    layout->addWidget(heading);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    auto* column = new ChoiceColumn(this);
    choices_ = column->column();
    choices_->setSpacing(6);
    layout->addWidget(column, 1);
    scanNote_ = ConfirmDialog::makeScanNote(
        QStringLiteral("Code scanné non ajouté : choisissez d'abord la variante, puis scannez-le à nouveau."), this);
    layout->addWidget(scanNote_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setAutoDefault(false);
    actions->addWidget(cancel_);
    layout->addSpacing(6);
    layout->addLayout(actions);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // A scanner's Enter never takes a choice; a code scanned meanwhile is said not taken.
    keys_ = new ChoiceListKeys(this, scanNote_);
    keys_->watch(cancel_);

    refresh();
}

VariantSelectorDialog::VariantSelectorDialog(PosProvider& pos, QWidget* parent)
    : VariantSelectorDialog([&pos] { return pos.pendingVariant(); }, parent) {
    connect(&pos, &PosProvider::changed, this, &VariantSelectorDialog::refresh);
}

void VariantSelectorDialog::refresh() {
    const std::optional<ProductWithVariant> choice = pending_ ? pending_() : std::nullopt;
    if (!choice) {
        // The choice was dropped meanwhile: show nothing and leave, once this frame is done.
        shown_.reset();
        build(ProductWithVariant{});
        title_->clear();
        QTimer::singleShot(0, this, [this] {
            if (!shown_ && !selection_) reject();
        });
        return;
    }
    // The till redraws often; rebuild only when the choice itself changed, so a hovered or
    // focused button stays put.
    if (shown_ && sameChoice(*shown_, *choice)) return;
    shown_ = choice;
    build(*choice);
}

void VariantSelectorDialog::build(const ProductWithVariant& choice) {
    for (QPushButton* button : std::as_const(buttons_)) {
        button->hide();
        button->deleteLater();
    }
    buttons_.clear();
    highlighted_ = nullptr;
    if (!shown_) return;

    const Product& product = choice.product;
    title_->setText(product.title);
    auto* base = choiceButton(QStringLiteral("Produit de base"), QString(), product.retailPrice, false, this);
    connect(base, &QPushButton::clicked, this, [this] { choose(BaseProductSelection{}); });
    choices_->addWidget(base);
    buttons_ << base;

    for (const ProductBarcode& extra : product.variants) {
        const QString first = extra.label && !extra.label->isEmpty() ? *extra.label : extra.barcode;
        const QString second = extra.quantity == 1
            ? extra.barcode
            : extra.barcode + QStringLiteral(" · ×") + quantityText(extra.quantity);
        const bool scanned = choice.variant && choice.variant->id && extra.id == choice.variant->id;
        auto* button = choiceButton(first, second, extra.priceOverride.value_or(product.retailPrice), scanned, this);
        connect(button, &QPushButton::clicked, this, [this, extra] { choose(extra); });
        choices_->addWidget(button);
        buttons_ << button;
        if (scanned) highlighted_ = button;
    }
    // The keyboard starts on the scanned code, the one Enter takes; Tab ends on "Annuler".
    keys_->setChoices(buttons_, highlighted_);
    for (int i = 1; i < buttons_.size(); ++i) setTabOrder(buttons_[i - 1], buttons_[i]);
    setTabOrder(buttons_.last(), cancel_);
    fitChooserToContent(this, isVisible() ? width() : kWidth);
}

void VariantSelectorDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placed over the till, the dialog takes the till's fonts: its wrapped lines are measured again.
    fitChooserToContent(this, isVisible() ? width() : kWidth);
    keys_->focusCurrent();
}

void VariantSelectorDialog::choose(const VariantSelection& selection) {
    if (closed_) return;
    selection_ = selection;
    accept();
}

void VariantSelectorDialog::done(int result) {
    if (closed_) return;
    closed_ = true;
    QDialog::done(result);
}

} // namespace kestrova
