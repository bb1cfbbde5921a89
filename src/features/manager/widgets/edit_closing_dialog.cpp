/*
 * Lets the counted cash and the notes of a stored cash closing be corrected, beside its sales,
 * refunds, expenses and expected cash, which are read-only. A change of the counted amount runs
 * onCountedChanged(), which works the difference out again from the expected cash and recolours
 * it. save() asks the cash field whether it refuses its content, then hands the id, notes and
 * amount to the closing service, and closes the dialog when nothing was thrown. fitToTheme()
 * measures the notes and the body, once at construction and again at each showing, because the
 * theme may change in between.
 */
#include "features/manager/widgets/edit_closing_dialog.h"

#include "core/models/cashier_closing.h"
#include "core/services/cashier_close_service.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "core/utils/money.h"
#include "shared/widgets/cashier_closing_cash_field.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kestrova {

namespace {

const QString kDa = QStringLiteral("DA");

// Made without a parent: the layout that takes the label gives it one. Plain text shows stored
// strings and error messages literally, even when they contain something like markup.
QLabel* plain(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Colour and wording of the difference both come from the cash field's class, so a difference
// looks the same here as wherever that class shows one.
QColor EditClosingDialog::diffColor(double difference) { return CashierClosingCashField::gapColor(difference); }

QString EditClosingDialog::signedAmount(double difference, const QString& symbol) {
    return CashierClosingCashField::gapText(difference, symbol);
}

EditClosingDialog::EditClosingDialog(const Row& row, QWidget* parent)
    : EditClosingDialog(CashierClosing::fromMap(row), parent) {}

EditClosingDialog::EditClosingDialog(const CashierClosing& closing, QWidget* parent)
    : QDialog(parent), id_(closing.id.value_or(0)), expectedCash_(closing.expectedCash),
      counted_(new CashierClosingCashField(kDa)), notes_(new QPlainTextEdit), differenceLabel_(plain({})),
      error_(plain({})), cancel_(new QPushButton(QStringLiteral("Annuler"))),
      save_(new QPushButton(QStringLiteral("Sauvegarder"))) {
    const QString date = closing.date;
    const QString title = QStringLiteral("Modifier la clôture du ") + date;
    setWindowTitle(title);
    // The width is fixed and follows the text scale, which leaves the height alone for
    // fitToTheme() to settle.
    setFixedWidth(theme::scaledPixels(440));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* heading = plain(title);
    heading->setFont(theme::scaledFont(18, QFont::Bold));
    layout->addWidget(heading);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* rows = new QGridLayout;
    rows->setColumnStretch(0, 1);
    // The expected cash is the figure stored with the closing, not a sum of the rows above it. It
    // stands in bold because the difference is measured against it.
    const struct {
        const char* label;
        QString value;
        bool bold;
    } readonly[] = {
        {"Date", date, false},
        {"Ventes espèces", formatters::formatCurrency(closing.totalCashSales, kDa), false},
        {"Remboursements espèces", formatters::formatCurrency(closing.cashRefunds(), kDa), false},
        {"Dépenses espèces", formatters::formatCurrency(closing.totalExpenses, kDa), false},
        {"Espèces théoriques", formatters::formatCurrency(expectedCash_, kDa), true},
    };
    int r = 0;
    for (const auto& row : readonly) {
        auto* label = plain(QString::fromUtf8(row.label));
        // The captions share one object name on purpose: fitToTheme() finds them by it to give
        // them the muted colour of the current theme.
        label->setObjectName(QStringLiteral("readonlyCaption"));
        auto* value = plain(row.value);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (row.bold) value->setFont(theme::scaledFont(14, QFont::Bold));
        rows->addWidget(label, r, 0);
        // The row number moves on with the second cell, so caption and value land on the same row.
        rows->addWidget(value, r++, 1);
    }
    column->addLayout(rows);
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    column->addWidget(rule);

    auto* countedCaption = plain(QStringLiteral("Espèces comptées"));
    countedCaption->setBuddy(counted_);
    counted_->setObjectName(QStringLiteral("countedField"));
    column->addWidget(countedCaption);
    column->addWidget(counted_);
    differenceLabel_->setObjectName(QStringLiteral("differenceLabel"));
    differenceLabel_->setFont(theme::scaledFont(15, QFont::Bold));
    column->addWidget(differenceLabel_);

    auto* notesCaption = plain(QStringLiteral("Notes"));
    notesCaption->setBuddy(notes_);
    notes_->setObjectName(QStringLiteral("notesField"));
    notes_->setTabChangesFocus(true);
    column->addWidget(notesCaption);
    column->addWidget(notes_);
    error_->setObjectName(QStringLiteral("formError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    // Hidden until showError() is called; errorText() reports an empty string meanwhile.
    error_->hide();
    column->addWidget(error_);

    body_ = body;
    auto* scroll = new QScrollArea;
    scroll_ = scroll;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The dialog's own surface shows through: light in the back office, dark over the till.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(save_);
    layout->addLayout(actions);
    // Neither button is auto-default or default, so Enter typed in a field neither cancels nor
    // saves.
    cancel_->setAutoDefault(false);
    save_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &EditClosingDialog::save);
    CashierClosingCashField::refuseScans(this, [this](const QString& line) { showError(line); });
    connect(counted_, &CashierClosingCashField::amountChanged, this, &EditClosingDialog::onCountedChanged);

    const double counted = closing.countedOrZero();
    counted_->setText(CashierClosingCashField::textOf(counted));
    notes_->setPlainText(closing.notes.value_or(QString()));
    // Called directly so that the difference is right from the start, whether or not setting the
    // text above signalled a change.
    onCountedChanged(counted);  // the stored difference is not read: it may disagree
    fitToTheme();
    reading_order::apply(this);
}

void EditClosingDialog::fitToTheme() {
    // Measured in the theme the dialog is drawn in (the till's dark one sets other paddings), so
    // that the notes show their three lines and the body fits without scrolling when it can.
    const bool dark = property("theme").toString() == QLatin1String("dark");
    const QString muted = dark ? QStringLiteral("rgba(255, 255, 255, 160)") : QStringLiteral("#757575");
    for (QLabel* caption : findChildren<QLabel*>(QStringLiteral("readonlyCaption")))
        caption->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    // The style must be applied before the font and margins are read, or the height would be
    // worked out from the wrong ones.
    notes_->ensurePolished();
    // Three and a half lines plus the document's margin above and below. Multiplying first keeps
    // the half: a spacing of 16 with a margin of 4 gives 16 * 7 / 2 + 2 * 4 = 64, whereas 7 / 2
    // alone would be 3.
    const int lines = notes_->fontMetrics().lineSpacing() * 7 / 2 + 2 * int(std::ceil(notes_->document()->documentMargin()));
    // Under the theme's style sheet the margins hold the border and the padding around the text.
    const QMargins margins = notes_->contentsMargins();
    notes_->setFixedHeight(lines + margins.top() + margins.bottom());
    body_->adjustSize();
    // Two lines are added for the error, which takes no room while hidden. At a text scale of 1, a
    // body of 400 with lines of 17 asks for 434; a body of 500 is capped at 480 and scrolls.
    scroll_->setMinimumHeight(qMin(body_->sizeHint().height() + error_->fontMetrics().lineSpacing() * 2,
                                   theme::scaledPixels(480)));
    // Comes last, so that the dialog takes its size from the heights just set.
    adjustSize();
}

void EditClosingDialog::showEvent(QShowEvent* event) {
    fitToTheme();  // the opener may have set the theme since the dialog was made
    QDialog::showEvent(event);
}

// The one way to the error line, for refused scans, a refused amount and a failed save alike.
void EditClosingDialog::showError(const QString& message) {
    error_->setText(message);
    error_->show();
    // Once the layout has made room for it, the line is brought into sight.
    QPointer<EditClosingDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        // The line may have been hidden again by a new save, or the dialog destroyed, before the
        // timer fires.
        if (self && self->error_->isVisible()) self->scroll_->ensureWidgetVisible(self->error_, 0, 8);
    });
}

// save() hides the line without clearing its text, so the visibility decides. isVisibleTo()
// answers for the line within the dialog, and so works even when the dialog itself is not on
// screen.
QString EditClosingDialog::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }

// Counted minus expected: 9500 counted for 10000 expected gives -500, a shortage, and a surplus is
// positive. The result is for display; save() sends the counted amount and not the difference.
void EditClosingDialog::onCountedChanged(double counted) {
    difference_ = counted - expectedCash_;
    differenceLabel_->setText(QStringLiteral("Écart : ") + signedAmount(difference_, kDa));
    differenceLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(diffColor(difference_).name()));
}

// Both buttons are held, so the dialog cannot be cancelled from its button or saved twice during
// the call.
void EditClosingDialog::setSaving(bool saving) {
    cancel_->setEnabled(!saving);
    save_->setEnabled(!saving);
    save_->setText(saving ? QStringLiteral("…") : QStringLiteral("Sauvegarder"));
}

void EditClosingDialog::save() {
    // Asked before anything changes, so a refusal leaves the stored closing and the buttons as
    // they were.
    if (const QString refused = counted_->refusal(); !refused.isEmpty()) {
        showError(refused);
        return;
    }
    const double counted = counted_->amount();  // an empty field stores 0
    // Notes made of blanks alone are passed on as no value.
    const QString notes = notes_->toPlainText().trimmed();
    setSaving(true);
    error_->hide();
    try {
        CashierCloseService::instance().updateClosing(id_, notes.isEmpty() ? std::nullopt : std::optional<QString>(notes),
                                                      counted);
    } catch (const std::exception& e) {
        // The buttons come back and the typed values stay, so that the save can be tried again.
        // After a success they are left disabled, as the dialog closes.
        setSaving(false);
        showError(QStringLiteral("Erreur : ") + kestrova::errorText(e));
        return;
    }
    accept();
}

} // namespace kestrova
