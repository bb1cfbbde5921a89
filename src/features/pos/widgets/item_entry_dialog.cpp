#include "features/pos/widgets/item_entry_dialog.h"

#include "core/utils/validators.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/theme/till_dialog_style.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrova {

namespace {

QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    label->setWordWrap(true);  // a bound's refusal is longer than half the form
    label->hide();
    return label;
}

// The message as it was given; the label may show it with its figures held together.
constexpr const char* kMessage = "message";

QString shownError(const QLabel* label) {
    return label->isVisibleTo(label->parentWidget()) ? label->property(kMessage).toString() : QString();
}

void showError(QLabel* label, const QString& message) {
    // A wrapped bound would read "(1 000" over "000 000 au plus)": the groups of a figure stay on
    // one line.
    static const QRegularExpression groupSpace(QStringLiteral("(?<=\\d) (?=\\d{3}\\b)"));
    label->setProperty(kMessage, message);
    label->setText(QString(message).replace(groupSpace, QStringLiteral("\u00a0")));
    label->setVisible(!message.isEmpty());
}

// Keeps a field to the longest leading number it may hold, whatever was typed or pasted.
void keepNumber(QLineEdit* field, int decimals) {
    QObject::connect(field, &QLineEdit::textChanged, field, [field, decimals](const QString& text) {
        const QString kept = ItemEntryDialog::filterNumber(text, decimals);
        if (kept == text) return;
        const int cursor = qMin(field->cursorPosition(), int(kept.size()));
        field->setText(kept);
        field->setCursorPosition(cursor);
    });
}

} // namespace

QString ItemEntryDialog::filterNumber(const QString& text, int decimals) {
    const QRegularExpression leading(QStringLiteral("^\\d*(?:[.,]\\d{0,%1})?").arg(decimals));
    return leading.match(text).captured(0);
}

std::optional<double> ItemEntryDialog::positiveNumber(const QString& text) {
    // Digits and one point only, so the plain reader never meets "nan", "inf" or "1e3".
    static const QRegularExpression plain(QStringLiteral("^\\d*\\.?\\d*$"));
    const QString number = QString(text).replace(QLatin1Char(','), QLatin1Char('.'));
    if (!plain.match(number).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !(value > 0)) return std::nullopt;
    return value;
}

ItemEntryDialog::ItemEntryDialog(const Texts& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
    styleTillDialog(this);
    setWindowTitle(texts.title);
    setModal(true);
    setFixedWidth(theme::scaledPixels(texts.width));  // wider at a larger text, so nothing is cut

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(texts.title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme::scaledFont(19, QFont::Bold));
    layout->addWidget(heading);

    if (!texts.codeLine.isEmpty()) {
        auto* code = new QLabel(texts.codeLine, this);
        code->setTextFormat(Qt::PlainText);
        code->setObjectName(QStringLiteral("scannedCode"));
        code->setFont(theme::scaledFont(12));
        code->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
        layout->addWidget(code);
    }

    auto field = [this](const QString& label, QLineEdit*& edit, QLabel*& error, const QString& start) {
        auto* box = new QVBoxLayout;
        auto* caption = new QLabel(label, this);
        caption->setTextFormat(Qt::PlainText);
        edit = new QLineEdit(start, this);
        edit->setPlaceholderText(label);
        caption->setBuddy(edit);
        error = errorLabel(this);
        box->addWidget(caption);
        box->addWidget(edit);
        box->addWidget(error);
        box->addStretch(1);  // the two fields of a row stay level when one shows a message
        return box;
    };

    layout->addLayout(field(QStringLiteral("Nom"), name_, nameError_, texts.defaultName));
    // The name becomes the line's title and the pending record's: bounded as a product's title.
    name_->setMaxLength(validators::kMaxTitleLength);
    auto* row = new QHBoxLayout;
    row->addLayout(field(QStringLiteral("Quantité"), quantity_, quantityError_, QStringLiteral("1")), 1);
    row->addLayout(field(texts.priceLabel, price_, priceError_, QString()), 1);
    layout->addLayout(row);
    quantity_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    price_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    keepNumber(quantity_, 3);
    keepNumber(price_, 2);
    if (texts.selectNameOnTap) name_->installEventFilter(this);

    scanNote_ = errorLabel(this);
    scanNote_->setObjectName(QStringLiteral("scanNote"));
    layout->addWidget(scanNote_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    confirm_ = new QPushButton(texts.confirmLabel, this);
    confirm_->setDefault(true);
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    layout->addSpacing(8);
    layout->addLayout(actions);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &ItemEntryDialog::confirm);
    // Enter in any field confirms, as the default button would.
    for (QLineEdit* edit : {name_, quantity_, price_})
        connect(edit, &QLineEdit::returnPressed, this, &ItemEntryDialog::confirm);
    // The form opens on a scan, the cursor in the price: the next scan would land there and its
    // Enter would sell the code as a price. No field takes a code: a burst is taken back.
    ScanEnterGuard::install(this, {}, [this](QWidget* field) { showScanNote(field); });
}

void ItemEntryDialog::showScanNote(QWidget* field) {
    if (field == name_) showError(scanNote_, kScanIsNoName);
    else if (field == quantity_) showError(scanNote_, kScanIsNoQuantity);
    else showError(scanNote_, kScanIsNoPrice);
    growToContents();
}

void ItemEntryDialog::growToContents() {
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height()) resize(width(), needed);
}

void ItemEntryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    price_->setFocus(Qt::OtherFocusReason);
}

bool ItemEntryDialog::eventFilter(QObject* watched, QEvent* event) {
    // A tap in the name selects it all, so typing replaces the default name; deferred, because the
    // press itself places the cursor after this filter runs.
    if (watched == name_ && event->type() == QEvent::MouseButtonPress)
        QTimer::singleShot(0, name_, [edit = name_] { edit->selectAll(); });
    return QDialog::eventFilter(watched, event);
}

QString ItemEntryDialog::nameError() const { return shownError(nameError_); }
QString ItemEntryDialog::quantityError() const { return shownError(quantityError_); }
QString ItemEntryDialog::priceError() const { return shownError(priceError_); }
QString ItemEntryDialog::scanNote() const { return shownError(scanNote_); }

void ItemEntryDialog::confirm() {
    const QString name = name_->text().trimmed();
    const auto quantity = positiveNumber(quantity_->text());
    const auto price = positiveNumber(price_->text());
    // Beyond what a shop can mean, a value would be sold and kept as the pending record's price.
    const bool quantityTooLarge = quantity && *quantity > validators::kMaxQuantity;
    const bool priceTooLarge = price && *price > validators::kMaxPrice;
    showError(nameError_, name.isEmpty() ? QStringLiteral("Nom requis") : QString());
    showError(quantityError_, !quantity ? QStringLiteral("Invalide")
                              : quantityTooLarge ? validators::quantityTooLarge() : QString());
    showError(priceError_, !price ? QStringLiteral("Requis") : priceTooLarge ? validators::priceTooLarge() : QString());
    if (name.isEmpty() || !quantity || !price || quantityTooLarge || priceTooLarge) {
        growToContents();
        return;
    }

    result_ = ItemEntryResult{name, *quantity, *price};
    emit submitted(*result_);
    accept();
}

} // namespace kestrova
