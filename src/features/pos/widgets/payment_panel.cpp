/*
 * Shows the till's payment state and sends the cashier's entries back to PosProvider, which holds
 * the amounts. Its changed signal leads to refresh(), which redraws every section from the
 * provider. The cash and discount fields need extra state, because a redraw can come while the
 * cashier is typing: shownCash_ records the amount the cash field stands for, and
 * discountEditing_, enteringDiscount_ and enteredDiscount_ decide when the discount field may be
 * rewritten. Promo codes follow their own path through applyPromo(), with promoBusy_ blocking a
 * second request until the first returns.
 */
#include "features/pos/widgets/payment_panel.h"

#include "core/utils/formatters.h"
#include "core/utils/money.h"
#include "features/pos/pos_provider.h"
#include "features/pos/widgets/fit_label.h"
#include "shared/widgets/amount_filter.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/theme/till_theme.h"
#include "shared/widgets/barcode_listener.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/suffix_line_edit.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace kestrova {

using formatters::formatCurrency;

namespace {

const QString kMinus = QStringLiteral("\u2212");

// The tolerance absorbs the rounding left by adding fractions: 2.9999999999 counts as the whole
// number 3.
bool isWhole(double v) { return std::abs(v - std::round(v)) < 1e-9; }
// Rounds before comparing, so a remainder that disappears at cent precision does not bring up a
// discount note or a change row showing zero.
bool positive(double amount) { return roundCents(amount) > 0; }

// One row of label and amount; the amount label is returned through `amount`.
QWidget* amountRow(QLabel* label, QLabel* amount) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(label, 1);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(amount);
    return row;
}

// An amount of the panel: drawn smaller rather than cut when the panel is narrow (large amounts
// at the largest text).
QLabel* amountLabel(const char* role) {
    auto* label = new FitLabel(FitLabel::Fit::Shrink);
    label->setProperty("role", role);
    return label;
}

// The panel's scrolling part: it scrolls up and down only, so it is never narrower than what it
// holds.
class UpDownScroll : public QScrollArea {
public:
    // Adds the scroll bar and frame to the content's width, since horizontal scrolling is off and
    // anything narrower would hide content. Content of 260 with a bar of 12 and no frame asks for
    // 272.
    QSize minimumSizeHint() const override {
        QSize size = QScrollArea::minimumSizeHint();
        if (widget())
            size.setWidth(qMax(size.width(), widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() +
                                                 2 * frameWidth()));
        return size;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // QScrollArea already filters its widget's events. A LayoutRequest there means the
        // content's needs changed, so the outer layout is told to ask for minimumSizeHint() again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

// The promo field with its button joined to its right; when the panel is too narrow for both
// side by side (the largest text), the button goes under the field, so that neither is cut.
class PromoEntry : public QWidget {
public:
    PromoEntry() : box_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
        box_->setContentsMargins(0, 0, 0, 0);
        box_->setSpacing(0);
    }
    QBoxLayout* box() const { return box_; }

    // Reports the widest single item rather than the sum of both. With the sum, the surrounding
    // layout would not let the entry become narrow enough for the stacked arrangement to be used.
    QSize minimumSizeHint() const override {
        int width = 0;
        for (int i = 0; i < box_->count(); ++i) width = qMax(width, box_->itemAt(i)->minimumSize().width());
        return {width, box_->minimumSize().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // With minimum widths of 200 and 90, the items sit side by side from 290 upwards and are
        // stacked below that. The sum comes from the items and not from the box's own minimum,
        // which depends on the present direction.
        int side = 0;
        for (int i = 0; i < box_->count(); ++i) side += box_->itemAt(i)->minimumSize().width();
        const auto direction = width() >= side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Changing the direction invalidates the layout, so it is done only when the arrangement
        // really differs.
        if (box_->direction() != direction) box_->setDirection(direction);
    }

private:
    QBoxLayout* box_;
};

// Whole quantities lose their decimals, so 3 gives "3" and 1.5 gives "1.5". A value within the
// isWhole() tolerance is rounded rather than printed with a long tail.
QString plainNumber(double v) {
    return isWhole(v) ? QString::number(qint64(std::llround(v))) : QString::number(v, 'f', QLocale::FloatingPointShortest);
}

} // namespace

PaymentPanel::PaymentPanel(PosProvider& pos, const QString& currency, QWidget* parent)
    : QWidget(parent), pos_(pos), currency_(currency) {
    setObjectName("PaymentPanel");
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(theme::makeLabel("sectionTitle", "Mode de paiement"));
    layout->addWidget(buildModeSelector());
    layout->addWidget(theme::makeDivider(Qt::Horizontal));
    layout->addWidget(buildTotalCard());

    auto* scroll = new UpDownScroll;
    scroll->setObjectName("PaymentScroll");
    // The body follows the width of the viewport, so its rows stretch and shrink with the panel.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 4, 4, 4);
    bodyLayout->setSpacing(10);
    bodyLayout->addWidget(buildDiscountSection());
    bodyLayout->addWidget(buildCashBlock());

    subtotal_ = amountLabel("paymentRowStrong");
    subtotal_->setObjectName("subtotal");
    bodyLayout->addWidget(amountRow(theme::makeLabel("paymentRowStrong", "Sous-total"), subtotal_));
    tax_ = amountLabel("paymentRow");
    bodyLayout->addWidget(amountRow(theme::makeLabel("paymentRow", "TVA"), tax_));
    auto* pointsLabel = theme::makeLabel("paymentRow", "Points fidélité");
    pointsLabel->setProperty("tone", "amber");
    pointsAmount_ = amountLabel("paymentRow");
    pointsAmount_->setProperty("tone", "amber");
    pointsRow_ = amountRow(pointsLabel, pointsAmount_);
    bodyLayout->addWidget(pointsRow_);
    promoRowLabel_ = theme::makeLabel("paymentRow");
    promoRowLabel_->setProperty("tone", "purple");
    promoRowAmount_ = amountLabel("paymentRow");
    promoRowAmount_->setProperty("tone", "purple");
    promoRow_ = amountRow(promoRowLabel_, promoRowAmount_);
    bodyLayout->addWidget(promoRow_);
    bodyLayout->addWidget(theme::makeDivider(Qt::Horizontal));
    bodyLayout->addWidget(buildPromoSection());
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    connect(&pos_, &PosProvider::changed, this, &PaymentPanel::refresh);
    connect(&pos_, &PosProvider::saleEnded, this, &PaymentPanel::onSaleEnded);
    // Both calls use widgets that the builders above create, so they must come last. The first
    // refresh() also fills the labels for whatever state the till already has, without waiting for
    // a signal.
    fitToScale();
    refresh();
}

// Sizes given in logical pixels follow the text scale, also one chosen while the till is open; the
// promo field is never narrower than its hint.
void PaymentPanel::fitToScale() {
    promoField_->setFixedHeight(theme::scaledPixels(48));
    promoButton_->setFixedHeight(theme::scaledPixels(48));
    promoField_->setMinimumWidth(theme::fieldWidth(promoField_, 0));
}

void PaymentPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The timer is tied to the panel, so a pending call is dropped if the panel is destroyed
    // first.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        // Once the style sheet has reached the fields too.
        QTimer::singleShot(0, this, [this] { fitToScale(); });
    }
}

QWidget* PaymentPanel::buildModeSelector() {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The key is what the till stores as payment mode: it goes to setPaymentMode() and is compared
    // with paymentMode() in refresh(). "cash" is also tested by name there and in showRendu(), so
    // it cannot be renamed in this table alone.
    const struct {
        const char* label;
        const char* key;
        icons::Icon icon;
    } modes[] = {{"Espèces", "cash", icons::Icon::Banknotes},
                 {"Carte", "card", icons::Icon::CreditCard},
                 {"Chèque", "check", icons::Icon::Receipt}};
    for (const auto& m : modes) {
        auto* button = new QPushButton(icons::make(m.icon, Qt::white, 20), QString::fromUtf8(m.label));
        button->setObjectName(QStringLiteral("mode_") + m.key);
        button->setProperty("role", "mode");
        button->setProperty("modeKey", QString::fromLatin1(m.key));
        // The button does not take the keyboard, so tapping a mode does not by itself move the
        // focus out of a field.
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(QSize(20, 20));
        const QString key = QString::fromLatin1(m.key);
        connect(button, &QPushButton::clicked, this, [this, key] { handleModeChanged(key); });
        layout->addWidget(button, 1);
        modeButtons_.append(button);
    }
    return box;
}

QWidget* PaymentPanel::buildTotalCard() {
    auto* card = new QFrame;
    card->setObjectName("TotalCard");
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);
    layout->addWidget(theme::makeLabel("totalCardLabel", "TOTAL TTC"));
    gross_ = amountLabel("totalCardAmount");
    gross_->setObjectName("grossTotal");
    layout->addWidget(gross_);
    auto* notes = new QHBoxLayout;
    notes->setSpacing(12);
    itemsNote_ = theme::makeLabel("totalCardNote");
    discountNote_ = theme::makeLabel("totalCardNote");
    discountNote_->setProperty("tone", "orange");
    pointsNote_ = theme::makeLabel("totalCardNote");
    pointsNote_->setProperty("tone", "amber");
    promoNote_ = theme::makeLabel("totalCardNote");
    promoNote_->setProperty("tone", "purple");
    // notesText() lists the notes in this same order; refresh() decides which of the last three
    // are visible.
    for (QLabel* note : {itemsNote_, discountNote_, pointsNote_, promoNote_}) notes->addWidget(note);
    notes->addStretch(1);
    layout->addLayout(notes);
    return card;
}

QWidget* PaymentPanel::buildDiscountSection() {
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(theme::makeLabel("sectionTitle", "Remise"));
    titleRow->addStretch(1);
    fixedChip_ = new QPushButton("DA fixe");
    percentChip_ = new QPushButton("%");
    for (QPushButton* chip : {fixedChip_, percentChip_}) {
        chip->setProperty("role", "chip");
        // Without focus of their own, the chips cause no focus-out in the discount field when
        // tapped. The edit is therefore ended by hand in their click handlers.
        chip->setFocusPolicy(Qt::NoFocus);
        titleRow->addWidget(chip);
    }
    fixedChip_->setObjectName("chipFixed");
    percentChip_->setObjectName("chipPercent");
    layout->addLayout(titleRow);
    connect(fixedChip_, &QPushButton::clicked, this, [this] {
        // Cleared before the call, so that a refresh triggered by the mode change already finds
        // the edit over and may rewrite the field.
        discountEditing_ = false;
        pos_.setDiscountMode(true);
    });
    connect(percentChip_, &QPushButton::clicked, this, [this] {
        discountEditing_ = false;
        pos_.setDiscountMode(false);
    });

    discountField_ = new SuffixLineEdit;
    discountField_->setObjectName("discountField");
    discountField_->setPlaceholderText("0");
    discountField_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addWidget(discountField_);
    auto* filter = AmountFilter::attach(discountField_);
    connect(filter, &AmountFilter::edited, this, &PaymentPanel::onDiscountChanged);
    connect(discountField_, &QLineEdit::returnPressed, this, &PaymentPanel::onDiscountSubmitted);
    BarcodeListener::markScanAware(discountField_);
    // A tap in the field starts an edit: the field is no longer rewritten from the till while it
    // holds what the field gave. Leaving the field ends the edit.
    discountField_->installEventFilter(this);

    discountHint_ = theme::makeLabel("cartSmall");
    discountHint_->setObjectName("discountHint");
    discountHint_->setProperty("tone", "orange");
    layout->addWidget(discountHint_);
    return section;
}

QWidget* PaymentPanel::buildCashBlock() {
    cashBlock_ = new QWidget;
    auto* layout = new QVBoxLayout(cashBlock_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(theme::makeLabel("sectionTitle", "Montant remis"));
    cashField_ = new SuffixLineEdit;
    cashField_->setObjectName("cashField");
    cashField_->setPlaceholderText("0");
    cashField_->setSuffix(currency_);
    cashField_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addWidget(cashField_);
    auto* filter = AmountFilter::attach(cashField_);
    connect(filter, &AmountFilter::edited, this, [this](const QString& text) {
        // Recorded before the till is told, because setCashGiven() may lead straight to refresh().
        // With 500 typed, refresh() then finds 500 on both sides and leaves the text and cursor
        // alone; in the other order it would see a difference and rewrite the field under the
        // cashier's hands.
        shownCash_ = AmountFilter::read(text);
        pos_.setCashGiven(shownCash_);
        showRendu();
    });
    // Enter applies the amount (as typed, already) and gives the keyboard back to the scanner.
    connect(cashField_, &QLineEdit::returnPressed, this, [this] {
        shownCash_ = AmountFilter::read(cashField_->text());
        pos_.setCashGiven(shownCash_);
        cashField_->clearFocus();
    });
    BarcodeListener::markScanAware(cashField_);
    renduLabel_ = theme::makeLabel("rendu");
    renduAmount_ = amountLabel("rendu");
    renduRow_ = amountRow(renduLabel_, renduAmount_);
    renduRow_->setObjectName("renduRow");
    layout->addWidget(renduRow_);
    return cashBlock_;
}

QWidget* PaymentPanel::buildPromoSection() {
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* promoEntry = new PromoEntry;
    promoEntry_ = promoEntry;
    QBoxLayout* entry = promoEntry->box();
    promoField_ = new QLineEdit;
    promoField_->setObjectName("promoField");
    promoField_->setPlaceholderText("Code promo (ex: PROMO10)");

    promoButton_ = new QPushButton("Appliquer");
    promoButton_->setObjectName("promoApply");
    promoButton_->setProperty("role", "promo");

    // Tapping the button leaves the cursor in the promo field, so a refused code can be corrected
    // straight away.
    promoButton_->setFocusPolicy(Qt::NoFocus);
    entry->addWidget(promoField_, 1);
    entry->addWidget(promoButton_);
    // Enter and the button share one path. The result of applyPromo() is dropped here; it matters
    // to applyTypedPromoCode().
    connect(promoField_, &QLineEdit::returnPressed, this, &PaymentPanel::applyPromo);
    // Promo codes are typed: a scan with the cursor here is a product for the cart, and the field
    // keeps what was typed before it.
    BarcodeListener::markScanAware(promoField_);
    connect(promoButton_, &QPushButton::clicked, this, &PaymentPanel::applyPromo);

    auto* band = new QFrame;
    band->setObjectName("PromoBand");
    promoBand_ = band;
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(12, 8, 6, 8);
    auto* check = new QLabel;
    check->setPixmap(icons::pixmap(icons::Icon::Check, Qt::white, 18));
    promoBandText_ = theme::makeLabel(nullptr);
    promoBandText_->setStyleSheet("color: white; font-weight: 600;");
    promoBandText_->setWordWrap(true);  // on two lines rather than cut, at the largest text
    auto* close = new QToolButton;
    close->setObjectName("promoRemove");
    close->setProperty("role", "icon");
    close->setIcon(icons::make(icons::Icon::Close, Qt::white, 18));
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this, [this] { pos_.removePromoCode(); });
    bandLayout->addWidget(check);
    bandLayout->addWidget(promoBandText_, 1);
    bandLayout->addWidget(close);

    // The entry and the band occupy the same place in turn: refresh() shows the band while a code
    // is applied and the entry otherwise.
    layout->addWidget(promoEntry_);
    layout->addWidget(promoBand_);
    return section;
}

// Gives null for a mode that has no button, so callers must check.
QPushButton* PaymentPanel::modeButton(const QString& mode) const {
    for (QPushButton* b : modeButtons_)
        if (b->property("modeKey").toString() == mode) return b;
    return nullptr;
}

QLineEdit* PaymentPanel::cashField() const { return cashField_; }
QLineEdit* PaymentPanel::discountField() const { return discountField_; }
QString PaymentPanel::grossText() const { return gross_->text(); }
QString PaymentPanel::subtotalText() const { return subtotal_->text(); }
// As elsewhere in these readers, isVisibleTo() gives the state the panel has set, even while the
// panel itself is not on screen.
bool PaymentPanel::isCashBlockShown() const { return cashBlock_->isVisibleTo(this); }
bool PaymentPanel::isPromoApplied() const { return promoBand_->isVisibleTo(this); }

QString PaymentPanel::notesText() const {
    QStringList parts;
    for (QLabel* note : {itemsNote_, discountNote_, pointsNote_, promoNote_})
        if (note->isVisibleTo(this)) parts << note->text();
    return parts.join(QStringLiteral(" | "));
}

QString PaymentPanel::discountHintText() const {
    return discountHint_->isVisibleTo(this) ? discountHint_->text() : QString();
}

QString PaymentPanel::renduText() const {
    return renduRow_->isVisibleTo(this) ? renduLabel_->text() + QLatin1Char(' ') + renduAmount_->text() : QString();
}

bool PaymentPanel::eventFilter(QObject* watched, QEvent* event) {
    // Remembers the till's discount at the moment of the tap. As long as it stays the same,
    // syncDiscountField() leaves the field alone, even if nothing has been typed yet. The event is
    // not consumed, so the press still places the cursor.
    if (watched == discountField_ && event->type() == QEvent::MouseButtonPress) {
        discountEditing_ = true;
        enteredDiscount_ = shownDiscount();
    }
    if (watched == discountField_ && event->type() == QEvent::FocusOut) {
        // A dialog or a menu over the till takes the keyboard for a while only: the edit goes on.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) endDiscountEdit();
    }
    return QWidget::eventFilter(watched, event);
}

void PaymentPanel::handleModeChanged(const QString& mode) {
    // The field and shownCash_ are reset together, before the mode is set. If the till still holds
    // an amount at the next refresh(), that amount differs from 0 and is drawn again, so the field
    // cannot stay blank over a live value.
    cashField_->clear();
    shownCash_ = 0;
    pos_.setPaymentMode(mode);
}

// Redraws from the provider alone, so it can run at any moment and repeatedly. Besides the changed
// signal, onSaleEnded() and applyPromo() call it to be sure the panel matches the till.
void PaymentPanel::refresh() {
    const QString mode = pos_.paymentMode();
    for (QPushButton* b : modeButtons_) theme::setStyleProperty(b, "selected", b->property("modeKey").toString() == mode);
    cashBlock_->setVisible(mode == QLatin1String("cash"));
    // The cash field's own entries set the cash given to what it shows; any other change of it is
    // drawn.
    if (pos_.cashGiven() != shownCash_) cashField_->setText(AmountFilter::text(pos_.cashGiven()));
    // Taken over after the comparison above, so that the next refresh() measures against what the
    // field now stands for.
    shownCash_ = pos_.cashGiven();

    const CartSummary& totals = pos_.summary();
    gross_->setText(formatCurrency(totals.gross, currency_));
    const double count = totals.itemCount;
    // The plural starts above 1: "0 article", "1 article", "2 articles". The count may be
    // fractional, which is why it goes through plainNumber().
    itemsNote_->setText(plainNumber(count) + QStringLiteral(" article") + (count > 1 ? QStringLiteral("s") : QString()));
    const double discount = totals.discount;
    discountNote_->setVisible(positive(discount));
    discountNote_->setText(kMinus + formatCurrency(discount, currency_) + QStringLiteral(" remise"));
    // Both are required: points switched on but worth nothing show neither the note nor the row.
    const bool points = pos_.usePoints() && positive(pos_.pointsDiscount());
    pointsNote_->setVisible(points);
    pointsNote_->setText(kMinus + formatCurrency(pos_.pointsDiscount(), currency_) + QStringLiteral(" pts"));
    const std::optional<PromoCode> promo = pos_.appliedPromoCode();
    // Kept apart from promo itself: a code that is applied but currently takes nothing off still
    // shows its band, so it can be removed, while the note and the row stay hidden.
    const bool promoShown = promo && positive(pos_.promoDiscount());
    promoNote_->setVisible(promoShown);
    promoNote_->setText(kMinus + formatCurrency(pos_.promoDiscount(), currency_) + QStringLiteral(" promo"));

    // Discount section: a change of mode ends an edit and empties the field.
    const bool fixed = pos_.isFixedDiscountMode();
    // lastFixedMode_ is empty until the first refresh(), so opening the panel does not count as a
    // change of mode.
    if (lastFixedMode_ && *lastFixedMode_ != fixed) {
        discountEditing_ = false;
        discountField_->clear();
    }
    lastFixedMode_ = fixed;
    theme::setStyleProperty(fixedChip_, "selected", fixed);
    theme::setStyleProperty(percentChip_, "selected", !fixed);
    // Set only when it changes: setting it places the suffix again, which redraws the field.
    if (const QString suffix = fixed ? currency_ : QStringLiteral("%"); discountField_->suffix() != suffix)
        discountField_->setSuffix(suffix);
    // Must follow the mode check: an edit begun in the old mode is over by now, and the field
    // receives the value belonging to the new one.
    syncDiscountField();
    discountHint_->setVisible(positive(discount));
    discountHint_->setText(QStringLiteral("= ") + formatCurrency(discount, currency_) + QStringLiteral(" de remise"));

    // Shows toPay, the same figure showRendu() weighs the cash against, while the card at the top
    // shows gross.
    subtotal_->setText(formatCurrency(totals.toPay, currency_));
    tax_->setText(formatCurrency(totals.tax, currency_));
    pointsRow_->setVisible(points);
    pointsAmount_->setText(QStringLiteral("-") + formatCurrency(pos_.pointsDiscount(), currency_));
    promoRow_->setVisible(promoShown);
    // Without a code these texts keep their old content, which is not seen because the row and the
    // band are hidden.
    if (promo) {
        promoRowLabel_->setText(QStringLiteral("Promo (") + promo->code + QStringLiteral(")"));
        promoRowAmount_->setText(QStringLiteral("-") + formatCurrency(pos_.promoDiscount(), currency_));
        promoBandText_->setText(QStringLiteral("Code ") + promo->code + QStringLiteral(" : ") + kMinus +
                                formatCurrency(pos_.promoDiscount(), currency_));
    }
    promoEntry_->setVisible(!promo);
    promoBand_->setVisible(promo.has_value());
    // A refresh() that arrives during a request keeps the button disabled and its "…" in place
    // instead of bringing it back early.
    promoButton_->setEnabled(!promoBusy_);
    promoButton_->setText(promoBusy_ ? QStringLiteral("…") : QStringLiteral("Appliquer"));
    showRendu();
}

// The meaning depends on the mode, an amount or a percentage, so two results can be compared only
// within the same mode.
double PaymentPanel::shownDiscount() const {
    return pos_.isFixedDiscountMode() ? pos_.discountFixed() : pos_.discountPercent();
}

// While the cashier types, the field keeps their text (150 typed stays 150 while the till holds
// the shop's maximum of 10). A discount the till changed otherwise (a sale stored or cancelled, a
// customer taken off) ends the edit, and the field shows the till's value.
void PaymentPanel::syncDiscountField() {
    // The text stays in two cases. While the panel's own setter runs, enteringDiscount_ covers the
    // moment when the till's value has moved but enteredDiscount_ has not. Afterwards the two must
    // be equal: 150 typed and held as 10 gives 10 on both sides, so 150 stays. If the till then
    // drops to 0, 0 differs from 10, the edit ends and the field is rewritten.
    if (discountEditing_ && (enteringDiscount_ || shownDiscount() == enteredDiscount_)) return;
    discountEditing_ = false;
    const QString wanted = AmountFilter::text(shownDiscount());
    // Setting equal text would still move the cursor to the end, so it is skipped.
    if (discountField_->text() != wanted) discountField_->setText(wanted);
}

void PaymentPanel::onDiscountChanged(const QString& text) {
    discountEditing_ = true;
    const double value = AmountFilter::read(text);
    {
        // Raised only around the setter, whose change signal may call refresh() before it returns.
        // The rollback restores the flag on leaving the block, whichever branch ran.
        const QScopedValueRollback entering(enteringDiscount_, true);
        // A percentage is held between 0 and 100 before it is sent, so 150 goes out as 100; the
        // till may still lower it further. A fixed amount is passed on as read.
        if (pos_.isFixedDiscountMode()) pos_.setDiscountFixed(value);
        else pos_.setDiscountPercent(qBound(0.0, value, 100.0));
    }
    // Read back from the till rather than taken from the typed value, since the till may have
    // limited it. It must come after the setter, or the next refresh() would take the cashier's
    // own entry for an outside change.
    enteredDiscount_ = shownDiscount();
}

void PaymentPanel::onDiscountSubmitted() {
    // Sends the text once more, then ends the edit so the field shows the accepted value. Clearing
    // the focus sends a focus-out through eventFilter(), which ends the edit a second time with
    // nothing left to change.
    onDiscountChanged(discountField_->text());
    endDiscountEdit();
    discountField_->clearFocus();
}

// The field now shows the value the till holds (10 for the 150 typed).
void PaymentPanel::endDiscountEdit() {
    // The flag has to drop first; otherwise syncDiscountField() would return early and leave the
    // typed text standing.
    discountEditing_ = false;
    syncDiscountField();
}

// What was typed for the sale goes with it; each field shows the till's new sale.
void PaymentPanel::onSaleEnded() {
    discountEditing_ = false;
    promoField_->clear();
    cashField_->clear();
    // Matches the field just emptied, so refresh() writes an amount only if the till still holds
    // one.
    shownCash_ = 0;
    refresh();
}

// Called by refresh() and directly after a cash entry, so the change due follows the typing
// without relying on a signal.
void PaymentPanel::showRendu() {
    const bool shown = pos_.paymentMode() == QLatin1String("cash") && positive(pos_.cashGiven());
    renduRow_->setVisible(shown);
    if (!shown) return;
    const double difference = PosProvider::cashBalance(pos_.cashGiven(), pos_.summary().toPay);
    // An exact payment counts as enough. A balance of 150 is shown in green as "+" and 150; a
    // balance of -150 is shown in red as 150 without a sign, because the label already says the
    // amount falls short.
    const bool enough = difference >= 0;
    renduLabel_->setText(enough ? QStringLiteral("Monnaie à rendre") : QStringLiteral("Montant insuffisant"));
    renduAmount_->setText(enough ? QStringLiteral("+") + formatCurrency(difference, currency_)
                                 : formatCurrency(-difference, currency_));
    for (QLabel* label : {renduLabel_, renduAmount_})
        theme::setStyleProperty(label, "tone", enough ? QStringLiteral("green") : QStringLiteral("red"));
}

// Answers whether nothing stands in the way, so an empty field or a code already applied gives
// true. applyPromo() itself returns false for an empty field, which is why that case is settled
// here first. False means the typed code was refused or a request is still running.
bool PaymentPanel::applyTypedPromoCode() {
    if (pos_.appliedPromoCode() || promoField_->text().trimmed().isEmpty()) return true;
    return applyPromo();
}

// True when the typed code is now applied.
bool PaymentPanel::applyPromo() {
    const QString text = promoField_->text().trimmed();
    // The busy test matters for Enter, which reaches this method even while the button is
    // disabled.
    if (text.isEmpty() || promoBusy_) return false;
    promoBusy_ = true;
    promoButton_->setEnabled(false);
    promoButton_->setText(QStringLiteral("…"));
    // The panel may be destroyed while the provider's call is running. The guarded pointer is
    // checked before any member is touched again, and false is returned because nobody is left to
    // show the outcome.
    QPointer<PaymentPanel> self(this);
    const std::optional<QString> error = pos_.applyPromoCode(text);
    if (!self) return false;
    // Lowered before the refresh() at the end, which would otherwise leave the button disabled
    // with its "…".
    promoBusy_ = false;
    // The refusal of an earlier code goes once a code is applied.
    if (promoError_) {
        // The bar on display is hidden only if it is the panel's own earlier refusal, so another
        // message stays up. If the refusal is not the current one, it is deleted before it can
        // appear or linger.
        if (SnackBar::current(this) == promoError_) SnackBar::hideCurrent(this);
        else delete promoError_.data();
    }
    // A refused code stays in the field for correction; only an accepted one is cleared. The new
    // message is remembered so that the next attempt can take it away.
    if (error) promoError_ = SnackBar::show(this, *error, SnackBar::Kind::Error);
    else promoField_->clear();
    refresh();
    return !error;
}

} // namespace kestrova
