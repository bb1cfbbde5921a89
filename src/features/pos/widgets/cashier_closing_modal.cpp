/*
 * Builds the day's closing dialog: a header and a row of actions that stay, around a scrolled body
 * that is replaced for each state. load() asks the service whether today is closed, then fills the
 * body with the entry form, the stored summary or an error line. Each replacement runs
 * startBody(), one of the builders, then endBody(), because the first clears the pointers to the
 * old body's widgets and the last installs the new body and sets the buttons. Those pointers, null
 * when the body has no such widget, tell the other methods which state is shown. The form's moment
 * and figures, dayMoment_ and stats_, are handed back to the service at validation, and a refusal
 * for changed figures rebuilds the form with the new ones.
 */
#include "features/pos/widgets/cashier_closing_modal.h"

#include "core/models/cashier_closing.h"
#include "core/printing/system_printers.h"
#include "core/repositories/config_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "features/pos/pos_provider.h"
#include "features/pos/widgets/cashier_closing_report.h"
#include "shared/back_office/back_office_dialogs.h"
#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/theme/till_dialog_style.h"
#include "shared/widgets/cashier_closing_cash_field.h"
#include "shared/widgets/cashier_closing_password_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrova {

namespace {

// Alpha counts from 0 to 255 here, so 150 is a white at about 59 %.
const QString kMuted = QStringLiteral("rgba(255, 255, 255, 150)");

// Plain text is forced because labels also show notes and error messages: left to guess, QLabel
// would render anything that looks like HTML as rich text.
QLabel* plain(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* rule() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::darkDivider.name(QColor::HexArgb)));
    return line;
}

QLabel* heading(const QString& text) {
    auto* label = plain(text);
    label->setFont(theme::scaledFont(15, QFont::Bold));
    return label;
}

// The label and value rows of the day's figures: label at the left, amount at the right.
QGridLayout* summaryGrid() {
    auto* grid = new QGridLayout;
    grid->setColumnStretch(0, 1);
    grid->setVerticalSpacing(6);
    return grid;
}

// An empty QGridLayout already reports one row, so the first line lands in row 1 and row 0 stays
// empty. Each later call takes the row after the last, which keeps the lines in the order of the
// calls.
void addSummaryRow(QGridLayout* grid, const QString& label, const QString& value, bool bold) {
    auto* l = plain(label);
    auto* v = plain(value);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (bold) {
        l->setFont(theme::scaledFont(14, QFont::Bold));
        v->setFont(theme::scaledFont(14, QFont::Bold));
    } else {
        l->setStyleSheet(QStringLiteral("color: %1;").arg(kMuted));
    }
    const int r = grid->rowCount();
    grid->addWidget(l, r, 0);
    grid->addWidget(v, r, 1);
}

// Text and colour come from the same difference, for the live gap of the form and the stored gap
// of the summary alike.
void colourDifference(QLabel* label, double difference, const QString& currency) {
    label->setText(QStringLiteral("Écart : ") + CashierClosingCashField::gapText(difference, currency));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(CashierClosingCashField::gapColor(difference).name()));
}

} // namespace

// The plural starts at two: 1 gives "1 article", 3 gives "3 articles". Zero would give a sentence
// as well, so updateWarning() hides the label in that case.
QString CashierClosingModal::cartWarning(int lines) {
    return QStringLiteral("⚠️ Vous avez %1 article%2 en cours dans le panier — finalisez ou mettez en attente avant de "
                          "clôturer.")
        .arg(lines)
        .arg(lines >= 2 ? QStringLiteral("s") : QString());
}

// The header, the scroll area and the buttons have to exist before load(), which fills or updates
// them, and fitToContent() comes last because it measures the loaded body.
CashierClosingModal::CashierClosingModal(const QString& currency, PosProvider& pos, QWidget* parent)
    : QDialog(parent), currency_(currency), pos_(pos) {
    styleTillDialog(this);
    setWindowTitle(QStringLiteral("Clôture de caisse"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* bank = plain(QStringLiteral("🏦"));
    bank->setFont(theme::scaledFont(22));
    auto* title = plain(QStringLiteral("Clôture de caisse"));
    title->setFont(theme::scaledFont(20, QFont::Bold));
    closedPill_ = plain(QStringLiteral("✅ Clôturée"));
    closedPill_->setObjectName(QStringLiteral("closedPill"));
    closedPill_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 3px 10px;")
                                   .arg(palette::withAlpha(palette::green, 0.2).name(QColor::HexArgb), palette::green.name()));
    headerClose_ = new QToolButton;
    headerClose_->setObjectName(QStringLiteral("headerClose"));
    headerClose_->setToolTip(QStringLiteral("Fermer"));
    headerClose_->setIcon(icons::make(icons::Icon::Close, Qt::white, 20));
    headerClose_->setAutoRaise(true);
    header->addWidget(bank);
    header->addWidget(title);
    header->addWidget(closedPill_);
    header->addStretch(1);
    header->addWidget(headerClose_);
    layout->addLayout(header);

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The dialog's dark surface shows through, so the white texts of the body read.
    scroll_->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll_, 1);
    // The till's scanner while the modal is open: a burst in the form is not a count.
    CashierClosingCashField::refuseScans(this, [this](const QString& line) {
        // Only the entry form has both a count field and an error line; in the other states a
        // refused scan is not reported.
        if (counted_ && error_) showError(line);
    });

    auto* actions = new QHBoxLayout;
    // Kept because fitToContent() moves the main button between this row and mainAction_.
    actions_ = actions;
    actions->addStretch(1);
    // The main action's own row, used only when the three do not fit side by side.
    mainAction_ = new QHBoxLayout;
    mainAction_->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Fermer"));
    print_ = new QPushButton(icons::make(icons::Icon::Receipt, Qt::white, 18), QStringLiteral("Imprimer le rapport"));
    edit_ = new QPushButton(QStringLiteral("✏️ Modifier"));
    validate_ = new QPushButton(icons::make(icons::Icon::Lock, Qt::white, 18), QStringLiteral("Valider la clôture"));
    validate_->setObjectName(QStringLiteral("validateButton"));
    validate_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 4px;"
                                            " padding: 8px 16px; font-weight: bold; }"
                                            "QPushButton:disabled { background: %2; }")
                                 .arg(palette::green.name(), palette::green.darker(160).name()));
    for (QPushButton* b : {close_, print_, edit_, validate_}) {
        // Otherwise Enter pressed in a field of the dialog could trigger one of these buttons, the
        // validation included.
        b->setAutoDefault(false);
        actions->addWidget(b);
    }
    layout->addLayout(actions);
    layout->addLayout(mainAction_);

    connect(headerClose_, &QToolButton::clicked, this, &QDialog::reject);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(print_, &QPushButton::clicked, this, &CashierClosingModal::printReport);
    connect(edit_, &QPushButton::clicked, this, &CashierClosingModal::editTodayClosing);
    connect(validate_, &QPushButton::clicked, this, &CashierClosingModal::validateClosing);
    // The warning follows the cart while the modal is open (a code scanned meanwhile).
    connect(&pos_, &PosProvider::changed, this, &CashierClosingModal::updateWarning);

    load();
    fitToContent();
}

// Sets the place of the main button first and the size after it, since a second row of actions
// makes the dialog's own height larger.
void CashierClosingModal::fitToContent() {
    const QScreen* screen = QApplication::primaryScreen();
    // On a 1280 by 720 work area this leaves 1248 by 688. With no screen the maximum size is the
    // only limit.
    const QSize room = screen ? screen->availableGeometry().size() - QSize(32, 32) : QSize(kMaxWidth, kMaxHeight);
    // The body scrolls; the modal is as tall as its content up to the limit.
    const int content = scroll_->widget() ? scroll_->widget()->sizeHint().height() + 4 : 0;
    const int width = qMin(int(kMaxWidth), room.width());
    // At a large text scale the three actions may not fit side by side: the main one then takes a
    // row of its own rather than the texts being cut.
    for (QPushButton* main : {edit_, validate_}) {
        // The button may sit in either row, and removing it from a layout that does not hold it
        // changes nothing. Once both are out, the hint of actions_ measures the side buttons
        // alone.
        actions_->removeWidget(main);
        mainAction_->removeWidget(main);
    }
    const QMargins margins = layout()->contentsMargins();
    // Only the main button that can be seen in this state is counted. With 300 for the side
    // buttons, 6 of spacing, 180 for the main one and margins of 24 and 16, one row needs 526: it
    // is used at a width of 526 or more.
    const int oneRow = actions_->sizeHint().width() + actions_->spacing() +
                       (closed_ ? edit_ : validate_)->sizeHint().width() + margins.left() + margins.right();
    QHBoxLayout* row = oneRow <= width ? actions_ : mainAction_;
    row->addWidget(edit_);
    row->addWidget(validate_);
    // What remains of the height without the scroll area: header, actions, margins and gaps. A
    // hint of 400 with 150 for the scroll area leaves 250, so a body of 500 asks for 750 before
    // the limits apply.
    const int chrome = sizeHint().height() - scroll_->sizeHint().height();
    // The size is fixed from here on: a body that grows later, by an error line for instance,
    // scrolls instead of stretching the dialog.
    setFixedSize(width, std::min({chrome + content, int(kMaxHeight), room.height()}));
}

// Starts an empty body and forgets the widgets of the old one, which may live a little longer. A
// builder then sets only the pointers its state has. The returned widget has no parent until
// endBody() gives it to the scroll area.
QWidget* CashierClosingModal::startBody() {
    auto* content = new QWidget;
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(0, 0, 8, 0);
    body_->setSpacing(8);
    warning_ = nullptr;
    counted_ = nullptr;
    notes_ = nullptr;
    difference_ = nullptr;
    error_ = nullptr;
    return content;
}

// Rebuilds the whole body from what the service says now; used at opening and again after a
// correction.
void CashierClosingModal::load() {
    // Taken out first because setWidget() would delete the old body on the spot. It is null at the
    // first load, and endBody() disposes of it.
    const QPointer<QWidget> previous = scroll_->takeWidget();
    QWidget* content = startBody();
    CashierCloseService& service = CashierCloseService::instance();
    // Both are emptied so that figures of the earlier state cannot be shown or printed in the new
    // one.
    stats_.reset();
    closing_.reset();
    if (service.isClosedToday()) {
        closing_ = service.getTodayClosing();
        // closed_ follows the service's answer even when getTodayClosing() brings nothing back:
        // the pill still shows, while closing_ stays empty and keeps the correction disabled.
        closed_ = true;
        buildReadonlySummary();
    } else {
        closed_ = false;
        try {
            dayMoment_ = Clock::now();
            // The figures are computed for the very moment kept in dayMoment_, the one closeDay()
            // receives later. If this throws, stats_ stays empty and no count field is built, so
            // nothing can be validated.
            stats_ = service.computeDayStats(dayMoment_);
            buildClosingForm();
        } catch (const std::exception& e) {
            buildLoadError(QStringLiteral("Erreur de chargement : ") + kestrova::errorText(e));
        }
    }
    endBody(content, previous);
}

// Ends what startBody() began. The state fields must be set by now, since the pill and the buttons
// are drawn from them.
void CashierClosingModal::endBody(QWidget* content, const QPointer<QWidget>& previous) {
    // Takes the spare height, so a short body stays at the top.
    body_->addStretch(1);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // the scroll area turns it on
    // Deleted from the event loop rather than here, as a handler or event of the old widgets may
    // still be running.
    if (previous) previous->deleteLater();
    closedPill_->setVisible(closed_);
    updateActions();
}

void CashierClosingModal::showNewFigures(const DayStats& stats, const QString& message) {
    // The same day with its new figures; what the cashier typed stays.
    const QString counted = counted_->text();
    // Both texts are read before startBody(), which clears counted_ and notes_.
    const QString notes = notes_->toPlainText();
    const QPointer<QWidget> previous = scroll_->takeWidget();
    QWidget* content = startBody();
    // Must come before buildClosingForm(), which reads stats_ without testing it.
    stats_ = stats;
    buildClosingForm();
    counted_->setText(counted);
    notes_->setPlainText(notes);
    endBody(content, previous);
    // Comes last because error_ now points to the new form's line, which has to be inside the
    // scroll area to be scrolled to.
    showError(message);
}

// Needs a body with an error line: callers test for the form or have just built it.
void CashierClosingModal::showError(const QString& message) {
    error_->setText(message);
    error_->show();
    // Once the layout has made room for it, the line is brought into sight.
    QPointer<CashierClosingModal> self(this);
    // error_ is read again when the timer fires, not captured, so a body replaced in between is
    // handled: the new line is used, or none.
    QTimer::singleShot(0, this, [self] {
        if (self && self->error_ && self->error_->isVisible()) self->scroll_->ensureWidgetVisible(self->error_, 0, 8);
    });
}

void CashierClosingModal::buildLoadError(const QString& message) {
    error_ = plain(message);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    body_->addWidget(error_);
}

// Requires stats_ to be set. The figures are written once as text, so other figures need a new
// form, as showNewFigures() makes.
void CashierClosingModal::buildClosingForm() {
    const DayStats& s = *stats_;
    // The day whose figures these are: the one that is closed, even past midnight.
    auto* day = plain(QStringLiteral("Journée du ") + formatters::formatDateShort(dayMoment_));
    day->setObjectName(QStringLiteral("closingDay"));
    day->setStyleSheet(QStringLiteral("color: %1;").arg(kMuted));
    body_->addWidget(day);
    warning_ = plain({});
    warning_->setObjectName(QStringLiteral("cartWarning"));
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %2; border-radius: 6px;"
                                           " padding: 8px 10px;")
                                .arg(palette::withAlpha(palette::orange, 0.15).name(QColor::HexArgb),
                                     palette::orange.name()));
    body_->addWidget(warning_);
    // Called at once because the label is still empty and would otherwise show as an orange box
    // when the cart has no lines.
    updateWarning();

    body_->addWidget(heading(QStringLiteral("Résumé du jour")));
    auto* grid = summaryGrid();
    auto summaryRow = [grid](const QString& label, const QString& value, bool bold = false) {
        addSummaryRow(grid, label, value, bold);
    };
    auto money = [this](double amount) { return formatters::formatCurrency(amount, currency_); };
    summaryRow(QStringLiteral("Ventes espèces"), money(s.totalCashSales));
    summaryRow(QStringLiteral("Ventes carte"), money(s.totalCardSales));
    summaryRow(QStringLiteral("Ventes chèque"), money(s.totalCheckSales));
    summaryRow(QStringLiteral("Total ventes"), money(s.totalSales()), true);
    summaryRow(QStringLiteral("Nombre de ventes"), QString::number(s.saleCount));
    summaryRow(QStringLiteral("Remboursements espèces"), money(s.totalCashRefunds));
    summaryRow(QStringLiteral("Dépenses espèces"), money(s.totalCashExpenses));
    // The line spans both columns in a row of its own; rowCount() then grows by one and the next
    // amount goes below it.
    grid->addWidget(rule(), grid->rowCount(), 0, 1, 2);
    summaryRow(QStringLiteral("Espèces théoriques en caisse"), money(s.expectedCash), true);
    body_->addLayout(grid);

    body_->addSpacing(8);
    body_->addWidget(heading(QStringLiteral("Saisie employé")));
    auto* countedCaption = plain(QStringLiteral("Espèces comptées *"));
    counted_ = new CashierClosingCashField(currency_);
    counted_->setObjectName(QStringLiteral("countedField"));
    countedCaption->setBuddy(counted_);
    body_->addWidget(countedCaption);
    body_->addWidget(counted_);
    difference_ = plain({});
    difference_->setObjectName(QStringLiteral("differenceLabel"));
    difference_->setFont(theme::scaledFont(15, QFont::Bold));
    body_->addWidget(difference_);
    connect(counted_, &CashierClosingCashField::amountChanged, this, &CashierClosingModal::updateDifference);
    // Fills the label before the first edit, as the signal only covers later changes.
    updateDifference();

    auto* notesCaption = plain(QStringLiteral("Notes (optionnel)"));
    notes_ = new QPlainTextEdit;
    notes_->setObjectName(QStringLiteral("notesField"));
    // Tab moves on to the next control instead of being typed into the notes.
    notes_->setTabChangesFocus(true);
    // Three lines of the current font and 16 pixels for the frame and margins, so it follows the
    // text scale: a line spacing of 17 gives 67.
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 3 + 16);
    notesCaption->setBuddy(notes_);
    body_->addWidget(notesCaption);
    body_->addWidget(notes_);
    error_ = plain({});
    error_->setObjectName(QStringLiteral("formError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    // Takes no room in the form until showError() shows it.
    error_->hide();
    body_->addWidget(error_);
}

// Shows the stored closing without any entry field: counted_, notes_ and error_ stay null, which
// turns validation and scan messages off in this state.
void CashierClosingModal::buildReadonlySummary() {
    if (!closing_) {
        // The closing was there a moment ago: deleted since, or unreadable now.
        auto* missing = plain(QStringLiteral("La clôture du jour n'a pas pu être lue."));
        missing->setStyleSheet(QStringLiteral("color: %1;").arg(palette::orange.name()));
        body_->addWidget(missing);
        return;
    }
    const CashierClosing row = CashierClosing::fromMap(*closing_);
    // In an ISO moment the day takes 10 characters, the T one and hours with minutes 5, so 16 cut
    // it at the minutes. The T then becomes a space; a text without one is left as it is.
    QString closedAt = row.closedAt.left(16);
    if (const qsizetype t = closedAt.indexOf(QLatin1Char('T')); t >= 0) closedAt[t] = QLatin1Char(' ');
    auto* when = plain(QStringLiteral("Clôture du ") + row.date + QStringLiteral(" — enregistrée à ") + closedAt);
    when->setObjectName(QStringLiteral("closedAt"));
    when->setStyleSheet(QStringLiteral("color: %1;").arg(kMuted));
    body_->addWidget(when);

    auto* grid = summaryGrid();
    // The order here is the order on screen. The labels are UTF-8 literals with accents, hence
    // fromUtf8() below.
    const struct {
        const char* label;
        double amount;
        bool bold;
    } rows[] = {
        {"Ventes espèces", row.totalCashSales, false}, {"Ventes carte", row.totalCardSales, false},
        {"Ventes chèque", row.totalCheckSales, false}, {"Remboursements espèces", row.cashRefunds(), false},
        {"Dépenses espèces", row.totalExpenses, false},
        {"Espèces théoriques", row.expectedCash, true}, {"Espèces comptées", row.countedOrZero(), true},
    };
    for (const auto& line : rows)
        addSummaryRow(grid, QString::fromUtf8(line.label), formatters::formatCurrency(line.amount, currency_), line.bold);
    grid->addWidget(rule(), grid->rowCount(), 0, 1, 2);
    body_->addLayout(grid);
    difference_ = plain({});
    difference_->setObjectName(QStringLiteral("differenceLabel"));
    difference_->setFont(theme::scaledFont(15, QFont::Bold));
    // The gap comes from the stored closing and is not worked out again from the two amounts
    // above.
    colourDifference(difference_, row.differenceOrZero(), currency_);
    body_->addWidget(difference_);

    // Absent and empty notes are treated alike: neither the caption nor the text is added.
    const QString notes = row.notes.value_or(QString());
    if (!notes.isEmpty()) {
        auto* caption = plain(QStringLiteral("Notes"));
        caption->setFont(theme::scaledFont(12));
        caption->setStyleSheet(QStringLiteral("color: %1;").arg(kMuted));
        auto* text = plain(notes);
        text->setObjectName(QStringLiteral("closingNotes"));
        text->setWordWrap(true);
        body_->addSpacing(4);
        body_->addWidget(caption);
        body_->addWidget(text);
    }
}

// The cart can change in any state of the modal, so the call may arrive when the body has no
// warning label.
void CashierClosingModal::updateWarning() {
    if (!warning_) return;
    const int lines = int(pos_.cartItems().size());
    warning_->setText(cartWarning(lines));
    warning_->setVisible(lines > 0);
}

// Counted less expected: 11 500 in the till for 12 000 expected gives -500, a shortage, and a
// surplus is positive.
void CashierClosingModal::updateDifference() {
    if (!counted_ || !stats_) return;
    colourDifference(difference_, counted_->amount() - stats_->expectedCash, currency_);
}

// Draws the buttons from closed_, closing_ and the two busy flags, so it has to be called after
// each change of one of them.
void CashierClosingModal::updateActions() {
    edit_->setVisible(closed_);
    validate_->setVisible(!closed_);
    validate_->setEnabled(!closingBusy_);
    validate_->setText(closingBusy_ ? QStringLiteral("…") : QStringLiteral("Valider la clôture"));
    // A day can be closed while its record could not be read; there is then nothing to hand to the
    // correction dialog.
    edit_->setEnabled(closing_.has_value());
    print_->setEnabled(!printing_);
    print_->setText(printing_ ? QStringLiteral("…") : QStringLiteral("Imprimer le rapport"));
}

// Hides the free function of the same name inside this class, which is why the other methods write
// kestrova::errorText(). isVisibleTo() tells whether the line itself is hidden, even when the
// dialog is not on screen.
QString CashierClosingModal::errorText() const {
    return error_ && error_->isVisibleTo(this) ? error_->text() : QString();
}

// Leaves out hidden and empty labels, such as the cart warning of an empty cart or an error line
// not yet shown.
QStringList CashierClosingModal::bodyTexts() const {
    QStringList out;
    if (!scroll_->widget()) return out;
    for (const QLabel* label : scroll_->widget()->findChildren<QLabel*>())
        if (label->isVisibleTo(scroll_->widget()) && !label->text().isEmpty()) out << label->text();
    return out;
}

// Checks the count, then closes the day. A refusal leaves the modal open with what was typed; only
// success accepts the dialog.
void CashierClosingModal::validateClosing() {
    if (closingBusy_ || !counted_) return;
    // A blank field is not a count of zero: zero has to be typed.
    if (counted_->isBlank()) {
        showError(QStringLiteral("Saisissez le montant d'espèces comptées (0 accepté)"));
        return;
    }
    if (const QString refused = counted_->refusal(); !refused.isEmpty()) {
        showError(refused);
        return;
    }
    // Blocks a second validation until this one has ended, and updateActions() shows it on the
    // button.
    closingBusy_ = true;
    error_->hide();
    updateActions();
    // Notes made of spaces alone are trimmed to nothing and passed as absent.
    const QString notes = notes_->toPlainText().trimmed();
    try {
        // The day shown is the day closed, past midnight too, and only with the figures shown.
        CashierCloseService::instance().closeDay(
            dayMoment_, notes.isEmpty() ? std::nullopt : std::optional<QString>(notes), counted_->amount(), stats_);
    } catch (const DayFiguresChanged& e) {
        // Cleared before the form is rebuilt, because endBody() draws the button from this flag.
        closingBusy_ = false;
        showNewFigures(e.stats(), QStringLiteral("Erreur : ") + e.message());
        return;
    } catch (const std::exception& e) {
        closingBusy_ = false;
        showError(QStringLiteral("Erreur : ") + kestrova::errorText(e));
        // The form is not rebuilt on this path, so the button has to be restored here.
        updateActions();
        return;
    }
    // Set before accept(), as whoever handles the end of the dialog reads validated().
    // closingBusy_ stays true, so a late click cannot close the day twice.
    validated_ = true;
    accept();
}

// Chains two dialogs: the password first, then the correction, opened only if the password was
// accepted. Each callback holds a QPointer because the modal may be gone by the time it runs.
void CashierClosingModal::editTodayClosing() {
    if (!closing_) return;
    CashierClosingPasswordDialog::Texts texts;
    texts.title = QStringLiteral("Confirmation requise");
    texts.text = QStringLiteral("Saisissez le mot de passe admin pour continuer.");
    texts.confirmLabel = QStringLiteral("Confirmer");
    texts.dark = true;
    auto* ask = new CashierClosingPasswordDialog(texts);
    QPointer<CashierClosingModal> self(this);
    TapOutsideBarrier::open(ask, this, true, [self](int result) {
        // closing_ is tested again since it may have changed while the password was asked.
        if (!self || result != QDialog::Accepted || !self->closing_) return;
        BackOfficeDialogs* dialogs = BackOfficeDialogs::installed();
        // With no back-office dialogs installed, the accepted password leads to nothing further.
        if (!dialogs) return;
        QDialog* edit = dialogs->closingCorrection(*self->closing_);
        styleTillDialog(edit);
        TapOutsideBarrier::open(edit, self, true, [self](int saved) {
            // The corrected closing is read back from the service, not patched in here. The dialog
            // keeps its size, and a longer summary scrolls.
            if (self && saved == QDialog::Accepted) self->load();
        });
    });
}

// Prints the stored closing of a closed day or the current figures of an open one, without
// changing the day. printing_ is held until finish() runs, on every path.
void CashierClosingModal::printReport() {
    if (printing_) return;
    printing_ = true;
    updateActions();
    QPointer<CashierClosingModal> self(this);
    // The one way out of a print: an empty text means nothing to report, any other is shown as an
    // error. It does nothing if the modal has been destroyed in the meantime.
    auto finish = [self](const QString& error) {
        if (!self) return;
        if (!error.isEmpty()) SnackBar::show(self, QStringLiteral("Erreur impression : ") + error, SnackBar::Kind::Error);
        self->printing_ = false;
        self->updateActions();
    };
    try {
        CashierCloseService& service = CashierCloseService::instance();
        // One moment serves the report, its job name and any figures computed here, so they agree.
        const QDateTime now = Clock::now();
        CashierClosingReport::Figures f;
        auto fromStats = [&f](const DayStats& s) {
            f.cashSales = s.totalCashSales;
            f.cardSales = s.totalCardSales;
            f.checkSales = s.totalCheckSales;
            f.saleCount = s.saleCount;
            f.openingCash = s.openingCash;
            f.cashRefunds = s.totalCashRefunds;
            f.cashExpenses = s.totalCashExpenses;
            f.expectedCash = s.expectedCash;
        };
        if (closing_) {
            // A closed day prints what was stored, its count, gap and notes included; the number of
            // sales is not stored and is counted up to the closing, as its figures were.
            const CashierClosing row = CashierClosing::fromMap(*closing_);
            f.saleCount = service.saleCountOf(*closing_);
            f.cashSales = row.totalCashSales;
            f.cardSales = row.totalCardSales;
            f.checkSales = row.totalCheckSales;
            f.openingCash = row.openingCash;
            f.cashRefunds = row.cashRefunds();
            f.cashExpenses = row.totalExpenses;
            f.expectedCash = row.expectedCash;
            // Without a stored count, neither the count nor the gap is filled in, so a missing
            // count is not presented as zero.
            if (row.countedCash) {
                f.countedCash = *row.countedCash;
                f.difference = row.differenceOrZero();
            }
            f.notes = row.notes.value_or(QString()).trimmed();
        } else {
            // The figures on screen are preferred, so paper and form agree; they are computed
            // afresh only when loading them had failed.
            fromStats(stats_ ? *stats_ : service.computeDayStats(now));
            // A count not typed yet is left out, and no gap is filled in for a day still open.
            if (counted_ && !counted_->isBlank()) f.countedCash = counted_->amount();
            if (notes_) f.notes = notes_->toPlainText().trimmed();
        }
        const CashierClosingReport report(ConfigRepository().getStoreName(), now, f, currency_);
        // The paint callback holds its own copy of the report, so it does not depend on this
        // method's variables still existing.
        SystemPrinters::current().printWithDialog(
            this, CashierClosingReport::jobName(now), [report](QPagedPaintDevice& device) { return report.paint(device); },
            [finish](PrintOutcome outcome) {
                // Only a failure gives a message; any other outcome just frees the button.
                finish(outcome == PrintOutcome::Failed ? QStringLiteral("le rapport n'a pas pu être imprimé") : QString());
            });
    } catch (const std::exception& e) {
        // Also covers errors met before the print dialog opens, such as in reading the figures;
        // without this call the button would stay disabled.
        finish(kestrova::errorText(e));
    }
}

} // namespace kestrova
