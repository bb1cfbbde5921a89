/*
 * Builds the page on which a cashier closes the day: the day's status, the counting form, and the
 * table of past closings with edit and delete buttons. reload() drives it: it reads the service,
 * clears the column and builds the sections again from stats_, closings_ and closedToday_.
 * Submitting runs from submitClosing(), which checks the count and may ask about a large gap, to
 * storeClosing(), which calls the service. A stored, edited or deleted closing ends in reload(),
 * so the page shows what the service now holds. Widget pointers are null while their section is
 * not built, and several methods use that to tell whether they may act.
 */
#include "features/manager/tabs/cashier_close_pane.h"

#include "core/models/cashier_closing.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "core/utils/money.h"
#include "features/manager/tabs/accounting_parts.h"
#include "features/manager/widgets/edit_closing_dialog.h"
#include "shared/widgets/cashier_closing_cash_field.h"
#include "shared/widgets/cashier_closing_password_dialog.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace kestrova {

using namespace accounting_parts;

namespace {

const QString kDa = QStringLiteral("DA");
const QColor kDarkGreen(0x1B, 0x5E, 0x20);
const QColor kDarkOrange(0xE6, 0x51, 0x00);
const QColor kDarkRed(0xB7, 0x1C, 0x1C);

// Compares with the palette's own colours, so a tint other than green or orange ends up dark red.
// Used for text that stands on the light() background of the same tint.
QColor darkShade(const QColor& tint) {
    if (tint == palette::green) return kDarkGreen;
    if (tint == palette::orange) return kDarkOrange;
    return kDarkRed;
}

// HexArgb keeps the alpha in the name; the default format would drop it and the style sheet would
// paint the full colour.
QString light(const QColor& tint) { return palette::withAlpha(tint, 0.12).name(QColor::HexArgb); }

} // namespace

// The gap as a percentage of the expected cash, whichever side it falls on: 1200 counted against
// 1000 expected gives 200 * 100 / 1000 = 20. With nothing expected there is no base to divide by,
// so a gap counts as 100 and an exact match as 0.
double CashierClosePane::gapPercent(double counted, double expected) {
    const double gap = std::fabs(roundCents(counted - expected));
    // Tests the rounded amount, so an expected sum that is only floating point residue is treated
    // as zero and does not blow up the percentage. The fabs below keeps the result positive when
    // more cash went out than came in.
    if (roundCents(expected) == 0) return gap > 0 ? 100 : 0;
    // Times 100 before the division, so a gap of 200 on 1000 is 20 and not 20.000000000000004.
    return gap * 100 / std::fabs(expected);
}

// The lower bound of each band belongs to the worse one: against 1000 expected, 1040 is 4 % and
// green, 1050 is exactly 5 % and orange, 1200 is exactly 20 % and red. The text gives the amount
// without its sign.
CashierClosePane::GapHint CashierClosePane::gapHint(double counted, double expected) {
    const double p = gapPercent(counted, expected);
    const QString d = money(std::fabs(counted - expected));
    if (p < 5) return {palette::green, QStringLiteral("✅ Cohérent avec les ventes")};
    if (p < 20) return {palette::orange, QStringLiteral("⚠️ Écart de %1 — vérifiez").arg(d)};
    return {palette::red, QStringLiteral("🚨 Écart important de %1").arg(d)};
}

QColor CashierClosePane::historyColor(double difference) {
    const double d = roundCents(difference);
    if (d == 0) return palette::green;
    if (std::fabs(d) >= 1000) return palette::red;
    return palette::orange;
}

CashierClosePane::CashierClosePane(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("closingScroll"));
    // The content is replaced on each reload(), so the scroll area must keep resizing it to fit;
    // this also gives the wrapped labels the width of the view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    // The scroll area takes ownership of content_. The layout has to be on the widget before this
    // call, or its contents may not show.
    scroll->setWidget(content_);
    // A scanner's burst in the form is not a count; the pane guards its own fields only.
    CashierClosingCashField::refuseScans(this, [this](const QString& line) { SnackBar::show(this, line, SnackBar::Kind::Error); });
    // Last, because it empties and fills column_, which must exist by then.
    reload();
}

// Finds a button of a history row by position: which counts from 0, edit first and delete second,
// the order in which buildHistory() adds them. Gives null when there is no table, no such row or
// no such button.
QPushButton* CashierClosePane::historyButton(int row, int which) const {
    if (!history_) return nullptr;
    QWidget* cell = history_->cellWidget(row, 4);
    if (!cell) return nullptr;
    const QList<QPushButton*> buttons = cell->findChildren<QPushButton*>();
    return which < buttons.size() ? buttons.at(which) : nullptr;
}

void CashierClosePane::reload() {
    CashierCloseService& service = CashierCloseService::instance();
    const QDateTime now = Clock::now();
    // Kept with the figures read for it: storeClosing() closes this moment's day, so a page left
    // open past midnight still closes the day it shows.
    dayMoment_ = now;
    closedToday_ = service.isClosedToday();
    try {
        stats_ = service.computeDayStats(now);
    } catch (const std::exception&) {
        stats_.reset();  // the form keeps its progress bar; the service logged the failure
    }
    // Read before anything is built, since buildTodayActions() searches it for today's row and
    // buildHistory() lists it.
    closings_ = service.getClosingHistory();

    // Everything is built again: the form follows the closed-today answer and the figures.
    while (QLayoutItem* item = column_->takeAt(0)) {
        // Later: the button whose click led here may still be on the stack.
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, and until then the old widget is still a child of
            // content_; hidden, it cannot show over the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item over to the caller. The trailing stretch has no widget,
        // so for it this is the whole cleanup.
        delete item;
    }
    // The old widgets are about to be deleted. Cleared here, the pointers stay null for the
    // sections that are not built this time, which updateGapHint(), submitClosing(),
    // storeClosing() and historyButton() rely on.
    status_ = nullptr;
    editToday_ = deleteToday_ = closeButton_ = nullptr;
    expected_ = hint_ = formula_ = nullptr;
    counted_ = nullptr;
    notes_ = nullptr;
    history_ = nullptr;
    // Made from the same moment as the figures, so title, buttons and the search in the history
    // agree on one day.
    const QString today = CashierCloseService::dayKey(now);
    buildStatus(today);
    buildTodayActions(today);
    // On a closed day counted_ stays null, and submitClosing() then does nothing.
    if (!closedToday_) buildForm(today);
    auto* heading = plain(QStringLiteral("Historique des clôtures"));
    heading->setFont(theme::scaledFont(17, QFont::Bold));
    column_->addWidget(heading);
    buildHistory();
    // Takes up the spare height, so a short page keeps its sections at the top instead of
    // spreading them.
    column_->addStretch(1);
}

void CashierClosePane::buildStatus(const QString& today) {
    const QColor tint = closedToday_ ? palette::green : palette::orange;
    auto* frame = card(light(tint), palette::withAlpha(tint, 0.4).name(QColor::HexArgb));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 12, 16, 12);
    auto* icon = plain(closedToday_ ? QStringLiteral("✔") : QStringLiteral("⚠"));
    icon->setFont(theme::scaledFont(22, QFont::Bold));
    icon->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(tint.name()));
    status_ = plain(QStringLiteral("Clôture du %1 : %2")
                        .arg(today, closedToday_ ? QStringLiteral("✅ Effectuée") : QStringLiteral("⚠️ Non effectuée")));
    status_->setObjectName(QStringLiteral("closingStatus"));
    status_->setFont(theme::scaledFont(15, QFont::Bold));
    status_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(darkShade(tint).name()));
    row->addWidget(icon);
    row->addWidget(status_, 1);
    column_->addWidget(frame);
}

// Offers edit and delete for today's closing. The buttons need its row and id, so they appear only
// when the day is closed and the history read by reload() has a row whose "date" equals the day
// key.
void CashierClosePane::buildTodayActions(const QString& today) {
    if (!closedToday_) return;
    const auto found = std::find_if(closings_.cbegin(), closings_.cend(), [&today](const Row& r) {
        return r.value(QStringLiteral("date")).toString() == today;
    });
    if (found == closings_.cend()) return;
    // A copy, because the click handler outlives this call and reload() replaces closings_.
    const Row closing = *found;
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    editToday_ = new QPushButton(QStringLiteral("✏️ Modifier la clôture"));
    editToday_->setObjectName(QStringLiteral("editToday"));
    deleteToday_ = new QPushButton(QStringLiteral("🗑️ Supprimer et refaire"));
    deleteToday_->setObjectName(QStringLiteral("deleteToday"));
    const QString outlined = QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                            " border-radius: 6px; padding: 8px 14px; }");
    // The one colour argument fills both %1 places, text and border.
    editToday_->setStyleSheet(outlined.arg(palette::blue.name()));
    deleteToday_->setStyleSheet(outlined.arg(palette::red.name()));
    row->addWidget(editToday_, 1);
    row->addWidget(deleteToday_, 1);
    connect(editToday_, &QPushButton::clicked, this, [this, closing] { editClosing(closing); });
    const qint64 id = closing.value(QStringLiteral("id")).toLongLong();
    connect(deleteToday_, &QPushButton::clicked, this, [this, id, today] { deleteClosing(id, today); });
    column_->addWidget(bar);
}

// Builds the counting form, or just a moving bar when reload() could not get the figures. In that
// case counted_ and closeButton_ stay null, so nothing can be submitted without an expected
// amount.
void CashierClosePane::buildForm(const QString& today) {
    if (!stats_) {
        auto* waiting = new QProgressBar;
        // An empty range turns the bar into a busy indicator with no percentage.
        waiting->setRange(0, 0);
        waiting->setTextVisible(false);
        waiting->setMaximumHeight(6);
        column_->addWidget(waiting);
        return;
    }
    const DayStats& s = *stats_;
    auto* frame = card(QStringLiteral("white"), QStringLiteral("#E0E0E0"));
    auto* form = new QVBoxLayout(frame);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(10);
    auto* title = plain(QStringLiteral("Clôture du ") + today);
    title->setFont(theme::scaledFont(16, QFont::Bold));
    form->addWidget(title);

    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("expectedBox"));
    box->setStyleSheet(QStringLiteral("QFrame#expectedBox { background: #ECEFF1; border-radius: 8px; }"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    auto* expectedRow = new QHBoxLayout;
    auto* expectedCaption = plain(QStringLiteral("Montant théorique attendu : "));
    expected_ = plain(money(s.expectedCash));
    expected_->setObjectName(QStringLiteral("expectedAmount"));
    expected_->setFont(theme::scaledFont(18, QFont::Bold));
    expectedRow->addWidget(expectedCaption);
    expectedRow->addWidget(expected_);
    expectedRow->addStretch(1);
    boxLayout->addLayout(expectedRow);
    // Created empty, as is hint_ further down; showFigures() fills both, here and again when the
    // figures change.
    formula_ = plain({});
    formula_->setObjectName(QStringLiteral("formula"));
    formula_->setWordWrap(true);
    formula_->setFont(theme::scaledFont(12));
    formula_->setStyleSheet(QStringLiteral("color: #757575;"));
    boxLayout->addWidget(formula_);
    form->addWidget(box);

    auto* countedRow = new QHBoxLayout;
    auto* countedCaption = plain(QStringLiteral("Espèces comptées * : "));
    counted_ = new CashierClosingCashField(kDa);
    counted_->setObjectName(QStringLiteral("countedField"));
    counted_->setFixedWidth(theme::scaledPixels(140));
    countedCaption->setBuddy(counted_);
    countedRow->addWidget(countedCaption);
    countedRow->addWidget(counted_);
    countedRow->addStretch(1);
    form->addLayout(countedRow);
    hint_ = plain({});
    hint_->setObjectName(QStringLiteral("gapHint"));
    hint_->setFont(theme::scaledFont(13, QFont::Bold));
    hint_->setWordWrap(true);
    form->addWidget(hint_);
    connect(counted_, &CashierClosingCashField::amountChanged, this, &CashierClosePane::updateGapHint);
    // Comes after expected_, formula_, counted_ and hint_ are made, since it writes to the first
    // three and then updates the hint.
    showFigures();

    auto* notesCaption = plain(QStringLiteral("Notes (optionnel)"));
    notes_ = new QLineEdit;
    notes_->setObjectName(QStringLiteral("notesField"));
    notes_->setPlaceholderText(QStringLiteral("Notes (optionnel)"));
    notesCaption->setBuddy(notes_);
    form->addWidget(notesCaption);
    form->addWidget(notes_);

    closeButton_ = new QPushButton(QStringLiteral("Valider la clôture du ") + today);
    closeButton_->setObjectName(QStringLiteral("closeDayButton"));
    closeButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                               " padding: 10px 16px; font-weight: bold; }"
                                               "QPushButton:disabled { background: %2; }")
                                    .arg(palette::green.name(), palette::green.lighter(140).name()));
    form->addWidget(closeButton_);
    connect(closeButton_, &QPushButton::clicked, this, &CashierClosePane::submitClosing);
    column_->addWidget(frame);
}

// Puts the current figures into the form without touching what was typed. It reads stats_
// unchecked, so callers must have set it: buildForm() returns early without it and storeClosing()
// assigns it just before.
void CashierClosePane::showFigures() {
    const DayStats& s = *stats_;
    expected_->setText(money(s.expectedCash));
    // For example 5000 + 12000 - 500 - 1500 = 15000. The result is the service's expectedCash, not
    // a sum made here. Passing the five texts in one arg() call fills the places in a single pass,
    // so no inserted text is taken for a place marker.
    formula_->setText(QStringLiteral("Fond ouverture (%1) + Ventes espèces (%2) - Remboursements espèces (%3)"
                                     " - Dépenses espèces (%4) = %5")
                          .arg(money(s.openingCash), money(s.totalCashSales), money(s.totalCashRefunds),
                               money(s.totalCashExpenses), money(s.expectedCash)));
    // Whole units only, halves rounded away from zero: 1234.50 shows as 1235. It is a grey
    // suggestion and not a value; submitClosing() still refuses a blank field.
    counted_->setPlaceholderText(QString::number(std::llround(s.expectedCash)));
    // New figures change the gap even though the typed amount did not, so no amountChanged signal
    // would refresh the hint.
    updateGapHint();
}

// Runs on each amountChanged and from showFigures(). Checking hint_ also covers counted_, because
// buildForm() creates the field before the hint.
void CashierClosePane::updateGapHint() {
    if (!hint_ || !stats_) return;
    // Blank is not zero: an untouched field gets no verdict, while a typed 0 is compared like any
    // other count.
    if (counted_->isBlank()) {
        hint_->hide();
        return;
    }
    const GapHint h = gapHint(counted_->amount(), stats_->expectedCash);
    hint_->setText(h.text);
    hint_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 6px 10px;")
                             .arg(darkShade(h.tint).name(), light(h.tint)));
    hint_->show();
}

// Lists closings_ in the order the service gave them. Without closings a grey line stands in for
// the table and history_ stays null.
void CashierClosePane::buildHistory() {
    if (closings_.isEmpty()) {
        auto* none = plain(QStringLiteral("Aucune clôture enregistrée"));
        none->setObjectName(QStringLiteral("noHistory"));
        none->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
        column_->addWidget(none);
        return;
    }
    history_ = new QTableWidget(int(closings_.size()), 5);
    history_->setObjectName(QStringLiteral("closingHistory"));
    history_->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Théorique"), QStringLiteral("Compté"),
                                         QStringLiteral("Écart"), QStringLiteral("Actions")});
    history_->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background: #F5F5F5; }"));
    history_->verticalHeader()->hide();
    history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    history_->setSelectionMode(QAbstractItemView::NoSelection);
    history_->setFocusPolicy(Qt::NoFocus);
    // The table's height is fixed to its content below, so a vertical bar would have nothing to
    // scroll.
    history_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    history_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QFont bold = theme::scaledFont(13, QFont::Bold);
    for (int r = 0; r < closings_.size(); ++r) {
        const Row& row = closings_.at(r);
        const CashierClosing closing = CashierClosing::fromMap(row);
        const double d = closing.differenceOrZero();
        const QColor colour = historyColor(d);
        // Depends on historyColor() returning exactly palette::red, that is, on a gap of 1000 or
        // more either way.
        const bool alarm = colour == palette::red;
        auto item = [&](const QString& text, bool right) {
            auto* cell = new QTableWidgetItem(text);
            cell->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            if (alarm) cell->setBackground(palette::withAlpha(palette::red, 0.1));
            return cell;
        };
        history_->setItem(r, 0, item(closing.date, false));
        history_->setItem(r, 1, item(money(closing.expectedCash), true));
        history_->setItem(r, 2, item(money(closing.countedOrZero()), true));
        QTableWidgetItem* gap = item(EditClosingDialog::signedAmount(d, kDa), true);
        gap->setForeground(colour);
        gap->setFont(bold);
        history_->setItem(r, 3, gap);
        // An empty item under the buttons, so an alarm row has its background in this column too.
        history_->setItem(r, 4, item({}, false));

        auto* actions = new QWidget;
        auto* buttons = new QHBoxLayout(actions);
        buttons->setContentsMargins(4, 0, 4, 0);
        buttons->setSpacing(4);
        auto* edit = new QPushButton(QStringLiteral("✏️"));
        edit->setToolTip(QStringLiteral("Modifier"));
        auto* remove = new QPushButton(QStringLiteral("🗑️"));
        remove->setToolTip(QStringLiteral("Supprimer"));
        for (QPushButton* b : {edit, remove}) {
            b->setFlat(true);
            b->setCursor(Qt::PointingHandCursor);
            // The width follows the font, so the symbols still fit when text is scaled: a font
            // height of 16 gives 40 pixels.
            b->setFixedWidth(b->fontMetrics().height() * 2 + 8);
            buttons->addWidget(b);
        }
        buttons->addStretch(1);  // the two side by side, however wide the column
        const qint64 id = closing.id.value_or(0);
        const QString date = closing.date;
        // Captures a copy of the row, though row is a reference here; closings_ may have been
        // replaced by the time of the click.
        connect(edit, &QPushButton::clicked, this, [this, row] { editClosing(row); });
        connect(remove, &QPushButton::clicked, this, [this, id, date] { deleteClosing(id, date); });
        history_->setCellWidget(r, 4, actions);
    }
    // Sizes can only be taken once the cells are filled. The extra width for the three amount
    // columns comes afterwards, because this call would overwrite it.
    history_->resizeColumnsToContents();
    history_->resizeRowsToContents();
    for (int c = 1; c <= 3; ++c) history_->setColumnWidth(c, history_->columnWidth(c) + 24);
    history_->horizontalHeader()->setStretchLastSection(true);
    // The page scrolls, not the table: it is as tall as its lines (at most 30).
    int height = history_->horizontalHeader()->sizeHint().height() + 2 * history_->frameWidth();
    for (int r = 0; r < history_->rowCount(); ++r) height += history_->rowHeight(r);
    // Room for the horizontal bar is added whether or not it shows, so it does not cover the last
    // row. With a header of 30, a frame of 1, ten rows of 30 and a bar of 15 this is 30 + 2 + 300
    // + 15 = 347.
    history_->setFixedHeight(height + history_->horizontalScrollBar()->sizeHint().height());
    column_->addWidget(history_);
}

// Decides whether the count may be stored: a blank field or an amount the field refuses stops with
// a message, a gap above kConfirmPercent asks first, and the rest goes straight to storeClosing().
void CashierClosePane::submitClosing() {
    if (busy_ || !counted_ || !stats_) return;
    if (counted_->isBlank()) {
        SnackBar::show(this, QStringLiteral("Saisissez le montant d'espèces comptées (0 DA accepté)"), SnackBar::Kind::Error);
        return;
    }
    // An empty refusal means the typed text is acceptable. This must pass before amount() is used
    // for the gap.
    if (const QString refused = counted_->refusal(); !refused.isEmpty()) {
        SnackBar::show(this, refused, SnackBar::Kind::Error);
        return;
    }
    const double counted = counted_->amount();
    const double expected = stats_->expectedCash;
    // The limit itself still passes without a question; only a larger gap asks.
    if (gapPercent(counted, expected) <= kConfirmPercent) {
        storeClosing();
        return;
    }
    const QString text = QStringLiteral("Vous saisissez %1 mais le système attend %2.\nÉcart de %3. Confirmer quand même ?")
                             .arg(money(counted), money(expected), money(std::fabs(counted - expected)));
    // The answer comes through a callback, and the pane may be gone by then; the QPointer turns
    // null in that case.
    QPointer<CashierClosePane> self(this);
    ConfirmDialog* ask = ConfirmDialog::ask(
        this, QStringLiteral("🚨 Écart important"), text, QStringLiteral("Corriger"), QStringLiteral("Confirmer quand même"),
        [self](bool yes) {
            // Only the answer is handed on; storeClosing() reads the amount and the figures
            // itself.
            if (self && yes) self->storeClosing();
        },
        false);
    ask->yesButton()->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(palette::red.name()));
}

// Writes the closing and sorts out the failures. Changed figures keep the form and its typed
// values, a broken rule rebuilds the page, and other errors only report and let the user try
// again.
void CashierClosePane::storeClosing() {
    // Checked again because a confirmation can arrive after a reload() has removed the form. When
    // counted_ is set, notes_ and closeButton_ are too, as buildForm() makes them together.
    if (busy_ || !counted_) return;
    // Blocks a second submission while this one runs. Each way out below clears it; otherwise the
    // page would ignore later presses.
    busy_ = true;
    closeButton_->setEnabled(false);
    // Trimmed first, so notes made of spaces alone are passed as no notes rather than as an empty
    // text.
    const QString notes = notes_->text().trimmed();
    try {
        // The day on screen with the figures on screen, however late it has become since.
        CashierCloseService::instance().closeDay(
            dayMoment_, notes.isEmpty() ? std::nullopt : std::optional<QString>(notes), counted_->amount(), stats_);
    } catch (const DayFiguresChanged& e) {
        // Sold or spent since the figures were read: the new ones are shown, the typed ones stay,
        // and the next press asks again (the gap confirmation against the new expected cash).
        busy_ = false;
        closeButton_->setEnabled(true);
        // Stored before showFigures(), which reads stats_; the next press then hands these figures
        // to closeDay().
        stats_ = e.stats();
        showFigures();
        SnackBar::show(this, QStringLiteral("Erreur clôture : ") + e.message(), SnackBar::Kind::Error);
        return;
    } catch (const RuleViolation& e) {
        // Closed elsewhere meanwhile: say so and show the day as it now is.
        busy_ = false;
        // The button is not enabled again here, since reload() discards it with the rest of the
        // form.
        SnackBar::show(this, QStringLiteral("Erreur clôture : ") + e.message(), SnackBar::Kind::Error);
        reload();
        return;
    } catch (const std::exception& e) {
        busy_ = false;
        closeButton_->setEnabled(true);
        SnackBar::show(this, QStringLiteral("Erreur clôture : ") + errorText(e), SnackBar::Kind::Error);
        return;
    }
    busy_ = false;
    reload();  // the new status, today's actions and the new history line; the form goes
}

// The pane writes nothing itself here: it opens the dialog on the row and, once that is accepted,
// reads everything again. Closing it in another way leaves the page as it was. Serves both today's
// button and the history rows.
void CashierClosePane::editClosing(const Row& closing) {
    auto* dialog = new EditClosingDialog(closing);
    QPointer<CashierClosePane> self(this);
    TapOutsideBarrier::open(dialog, this, true, [self](int result) {
        if (!self || result != QDialog::Accepted) return;
        SnackBar::show(self, QStringLiteral("Clôture modifiée"), SnackBar::Kind::Success);
        self->reload();
    });
}

// Asks for the password first and deletes only when the dialog is accepted. The id picks the
// closing, the date is just for the question. If today's closing was the one removed, the reload
// reads the day as open and the form returns.
void CashierClosePane::deleteClosing(qint64 id, const QString& date) {
    CashierClosingPasswordDialog::Texts texts;
    texts.title = QStringLiteral("Supprimer la clôture ?");
    texts.text = QStringLiteral("Supprimer la clôture du %1 ? Cette action est irréversible.").arg(date);
    texts.confirmLabel = QStringLiteral("Supprimer");
    texts.destructive = true;
    texts.enterConfirms = false;
    texts.width = 360;
    auto* ask = new CashierClosingPasswordDialog(texts);
    QPointer<CashierClosePane> self(this);
    TapOutsideBarrier::open(ask, this, true, [self, id](int result) {
        if (!self || result != QDialog::Accepted) return;
        try {
            CashierCloseService::instance().deleteClosing(id);
        } catch (const std::exception& e) {
            // The page is not rebuilt after a failure, so the closing stays listed and a
            // half-filled form keeps its text.
            SnackBar::show(self, QStringLiteral("Erreur suppression : ") + errorText(e), SnackBar::Kind::Error);
            return;
        }
        SnackBar::show(self, QStringLiteral("Clôture supprimée"), SnackBar::Kind::Success);
        self->reload();
    });
}

} // namespace kestrova
