/*
 * Shows the expenses of a period, records new ones and deletes them, with the state holder behind
 * manager_ as the one source of the list and of both totals. The constructor builds the widgets
 * once, and refresh() then rewrites their content from what manager_ holds. A change of period, an
 * accepted expense and a confirmed deletion all end in load(), which reads in the background and
 * calls refresh() when the newest read is done. The form stays locked through busy_ from the
 * moment an expense is submitted until it is refused or the reload has shown it. Callbacks that
 * may outlive the pane hold it through a QPointer and do nothing once it is gone.
 */
#include "features/manager/tabs/expenses_pane.h"

#include "core/utils/clock.h"
#include "core/utils/decimal.h"
#include "features/manager/manager_provider.h"
#include "features/manager/redraw_when_shown.h"
#include "features/manager/tabs/accounting_parts.h"
#include "features/manager/widgets/flow_layout.h"
#include "features/manager/widgets/period_picker_dialog.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrova {

using namespace accounting_parts;

namespace {

// The order here is the order of the category box. Each value is stored as an int in the box's
// item data, and addExpense() casts it back, so the order can change without altering what is
// recorded.
constexpr ExpenseCategory kCategories[] = {ExpenseCategory::rent,       ExpenseCategory::supplier,
                                           ExpenseCategory::salary,     ExpenseCategory::fixedCosts,
                                           ExpenseCategory::maintenance, ExpenseCategory::other};
// These keys are what an expense carries in paymentMode; the box shows their labels and keeps the
// key as item data. A new key also needs a line in modeLabel(), or the raw key is shown.
const char* const kModes[] = {"cash", "card", "check", "transfer"};

QLabel* cardTitle(const QString& text) {
    auto* title = plain(text);
    title->setFont(theme::scaledFont(15, QFont::Bold));
    return title;
}

} // namespace

QString ExpensesPane::categoryLabel(ExpenseCategory category) {
    switch (category) {
    case ExpenseCategory::rent: return QStringLiteral("Loyer");
    case ExpenseCategory::supplier: return QStringLiteral("Fournisseur");
    case ExpenseCategory::salary: return QStringLiteral("Salaires");
    case ExpenseCategory::fixedCosts: return QStringLiteral("Charges fixes");
    case ExpenseCategory::maintenance: return QStringLiteral("Entretien");
    case ExpenseCategory::other: return QStringLiteral("Autre");
    }
    // Reached only by a value outside the enum, since the switch covers the listed categories and
    // has no default.
    return QStringLiteral("Autre");
}

QString ExpensesPane::modeLabel(const QString& mode) {
    if (mode == QLatin1String("cash")) return QStringLiteral("Espèces");
    if (mode == QLatin1String("card")) return QStringLiteral("Carte");
    if (mode == QLatin1String("check")) return QStringLiteral("Chèque");
    if (mode == QLatin1String("transfer")) return QStringLiteral("Virement");
    return mode;
}

// Cleans by removing and replacing first, then keeps what the pattern matches at the start: "1
// 200,509" becomes "1200.509", then "1200.50". Text after the first character that does not fit is
// dropped, so "12a3" gives "12" and "-5" gives an empty string. A lone "." survives, so that a
// user can type ".5"; readAmount() turns it down.
QString ExpensesPane::filterAmount(const QString& text) {
    // The no-break space and the narrow no-break space are listed by code because \s does not
    // match them here without the Unicode properties option. They often separate thousands in
    // French amounts, as in a pasted "1 200".
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{00A0}\\x{202F}]"));
    // Each part is optional, so the pattern matches any text, if need be with an empty result, and
    // captured(0) needs no check for a failed match.
    static const QRegularExpression pattern(QStringLiteral("^\\d*(\\.\\d{0,2})?"));
    QString cleaned = text;
    cleaned.remove(blanks);
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    return pattern.match(cleaned).captured(0);
}

// The limit in the message comes from kMaxAmount, the same constant addExpense() compares with, so
// the two cannot drift apart.
QString ExpensesPane::amountTooLarge() {
    return QStringLiteral("Montant trop élevé : une dépense ne dépasse pas ") + money(kMaxAmount);
}

// Filters again although the field already does so while typing, because text set by code does not
// pass through the textEdited handler. Zero is returned as a number here; it is addExpense() that
// refuses it.
std::optional<double> ExpensesPane::readAmount(const QString& text) {
    const QString kept = filterAmount(text);
    if (kept.isEmpty() || kept == QLatin1String(".")) return std::nullopt;
    return parseDecimal(kept);
}

ExpensesPane::ExpensesPane(ManagerProvider& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    const QDateTime now = Clock::now();
    // The first period runs from midnight on the first of the current month to now: opened on 17
    // May, it covers 1 to 17 May.
    start_ = QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
    end_ = now;
    formDate_ = now.date();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // scrollingPage() sets this pointer to the layout inside the scrolling page; the sections
    // below are added to it, not to the outer layout.
    QVBoxLayout* column = nullptr;
    outer->addWidget(scrollingPage(column, 14));

    // 1. The period and its total.
    auto* header = new QHBoxLayout;
    // Created without text: refresh() writes the period on it, as setFormDate() writes the day on
    // the form's date button.
    periodButton_ = outlined({}, palette::blue);
    periodButton_->setObjectName(QStringLiteral("periodButton"));
    total_ = plain({});
    total_->setObjectName(QStringLiteral("expensesTotal"));
    total_->setFont(theme::scaledFont(16, QFont::Bold));
    header->addWidget(periodButton_);
    header->addStretch(1);
    header->addWidget(total_);
    column->addLayout(header);
    connect(periodButton_, &QPushButton::clicked, this, &ExpensesPane::pickPeriod);

    // 2. The form.
    QFrame* form = card();
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(16, 14, 16, 16);
    formColumn->setSpacing(10);
    formColumn->addWidget(cardTitle(QStringLiteral("Ajouter une dépense")));
    auto* controls = new QWidget;
    auto* flow = new FlowLayout(controls, 10);
    dateButton_ = outlined({}, palette::blue);
    dateButton_->setObjectName(QStringLiteral("formDateButton"));
    dateButton_->setFont(theme::scaledFont(13));
    connect(dateButton_, &QPushButton::clicked, this, &ExpensesPane::pickFormDate);
    category_ = new QComboBox;
    category_->setObjectName(QStringLiteral("categoryBox"));
    category_->setFont(theme::scaledFont(13));
    for (ExpenseCategory c : kCategories) category_->addItem(categoryLabel(c), int(c));
    // Looked up by its data and not by a fixed index, so the preselected category stays right if
    // kCategories is reordered.
    category_->setCurrentIndex(category_->findData(int(ExpenseCategory::other)));
    label_ = new QLineEdit;
    label_->setObjectName(QStringLiteral("labelField"));
    label_->setPlaceholderText(QStringLiteral("Libellé *"));
    label_->setToolTip(QStringLiteral("Libellé *"));
    label_->setFixedWidth(theme::scaledPixels(180));
    amount_ = new QLineEdit;
    amount_->setObjectName(QStringLiteral("amountField"));
    amount_->setPlaceholderText(QStringLiteral("Montant (DA) *"));
    amount_->setToolTip(QStringLiteral("Montant (DA) *"));
    amount_->setFixedWidth(theme::fieldWidth(amount_, 120));
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // textEdited fires for the user's edits but not for setText(), so the correction below does
    // not call this handler again.
    connect(amount_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString kept = filterAmount(text);
        if (kept != text) {
            // Read before setText(), which moves the cursor to the end. Clamped because the kept
            // text can be shorter: with the cursor at 3 in "12a", the text becomes "12" and the
            // cursor 2.
            const int cursor = qMin(amount_->cursorPosition(), int(kept.size()));
            amount_->setText(kept);
            amount_->setCursorPosition(cursor);
        }
    });
    mode_ = new QComboBox;
    mode_->setObjectName(QStringLiteral("modeBox"));
    for (const char* m : kModes) mode_->addItem(modeLabel(QLatin1String(m)), QString::fromLatin1(m));
    notes_ = new QLineEdit;
    notes_->setObjectName(QStringLiteral("notesField"));
    notes_->setPlaceholderText(QStringLiteral("Notes (opt.)"));
    notes_->setToolTip(QStringLiteral("Notes (opt.)"));
    notes_->setFixedWidth(theme::scaledPixels(160));
    add_ = new QPushButton(QStringLiteral("Ajouter"));
    add_->setObjectName(QStringLiteral("addExpenseButton"));
    add_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                       " padding: 8px 18px; font-weight: bold; }"
                                       "QPushButton:disabled { background: %2; }")
                            .arg(palette::blue.name(), palette::blue.lighter(140).name()));
    // Enter in a text field submits just as the button does. Disabling the button does not stop
    // these signals, which is why addExpense() checks busy_ itself.
    connect(add_, &QPushButton::clicked, this, &ExpensesPane::addExpense);
    connect(label_, &QLineEdit::returnPressed, this, &ExpensesPane::addExpense);
    connect(amount_, &QLineEdit::returnPressed, this, &ExpensesPane::addExpense);
    connect(notes_, &QLineEdit::returnPressed, this, &ExpensesPane::addExpense);
    for (QWidget* w : std::initializer_list<QWidget*>{dateButton_, category_, label_, amount_, mode_, notes_, add_})
        flow->addWidget(w);
    formColumn->addWidget(controls);
    column->addWidget(form);

    // 3. The list.
    empty_ = plain(QStringLiteral("Aucune dépense sur cette période"));
    empty_->setObjectName(QStringLiteral("noExpenses"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color: #9E9E9E; padding: 24px;"));
    column->addWidget(empty_);
    table_ = new QTableWidget(0, 6);
    table_->setObjectName(QStringLiteral("expensesTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Catégorie"), QStringLiteral("Libellé"),
                                       QStringLiteral("Montant"), QStringLiteral("Mode"), QStringLiteral("Actions")});
    // The header item exists only once the labels are set, so this has to follow
    // setHorizontalHeaderLabels().
    table_->horizontalHeaderItem(3)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    styleTable(table_);
    column->addWidget(table_);

    // 4. The totals by category.
    summary_ = card();
    summary_->setObjectName(QStringLiteral("categorySummary"));
    auto* summaryColumn = new QVBoxLayout(summary_);
    summaryColumn->setContentsMargins(16, 14, 16, 14);
    summaryColumn->setSpacing(8);
    summaryColumn->addWidget(cardTitle(QStringLiteral("Synthèse par catégorie")));
    // Kept as a member because refresh() empties and refills this inner layout while the card's
    // title above it stays in place.
    summaryRows_ = new QVBoxLayout;
    summaryRows_->setSpacing(6);
    summaryColumn->addLayout(summaryRows_);
    column->addWidget(summary_);
    column->addStretch(1);

    // The pane guards its own fields only: the other panes of the tab have their own rules.
    ScanEnterGuard::install(this, {}, [this](QWidget*) {
        SnackBar::show(this, kScanIsNoExpense, SnackBar::Kind::Error);
    });

    // Connected after all widgets are built, since refresh() uses the table, the empty label and
    // the summary without checking them for null.
    redrawOnChange(this, manager_.reportState(), [this] { refresh(); }, ReportState::Expenses);
    setFormDate(formDate_);
    refresh();
    // After the first frame, as the pane is first drawn with what the state holder held.
    QPointer<ExpensesPane> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->load();
    });
    reading_order::apply(this);
}

// The counter serves as a ticket: a callback whose number is no longer the current one returns at
// once. With two reads under way, numbered 1 and 2, only number 2 refreshes the pane. Setting the
// counter back to 0 is also what makes isLoading() false.
void ExpensesPane::load() {
    const int mine = ++loading_;
    QPointer<ExpensesPane> self(this);
    // A load overtaken by a newer one ends without a word from the state holder: the newest one
    // shows the list and frees the form that waited for a reload.
    manager_.loadExpensesInBackground(start_, end_, [self, mine] {
        if (!self || mine != self->loading_) return;
        self->loading_ = 0;
        self->refresh();  // a failing load does not notify; show what the state holder holds
        if (self->busy_) self->setBusy(false);
    });
}

// Rebuilds the rows and the summary from scratch and starts no read, so it can be called at any
// time, also while a load is running; it then shows the data held so far.
void ExpensesPane::refresh() {
    periodButton_->setText(QStringLiteral("📅  ") + periodText(start_, end_));
    total_->setText(QStringLiteral("Total : ") + money(manager_.expensesTotal()));

    const QList<Expense> expenses = manager_.expenses();
    empty_->setVisible(expenses.isEmpty());
    table_->setVisible(!expenses.isEmpty());
    table_->clearContents();
    table_->setRowCount(int(expenses.size()));
    const QFont bold = theme::scaledFont(13, QFont::Bold);
    for (int r = 0; r < expenses.size(); ++r) {
        const Expense& e = expenses.at(r);
        auto item = [&](const QString& text, bool right = false) {
            auto* cell = new QTableWidgetItem(text);
            cell->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            return cell;
        };
        table_->setItem(r, 0, item(e.date));
        table_->setItem(r, 1, item(categoryLabel(e.category)));
        QTableWidgetItem* label = item(e.label);
        label->setToolTip(e.label);  // whole under the pointer when the column cuts it
        table_->setItem(r, 2, label);
        QTableWidgetItem* amount = item(money(e.amount), true);
        amount->setFont(bold);
        table_->setItem(r, 3, amount);
        table_->setItem(r, 4, item(modeLabel(e.paymentMode)));
        auto* remove = new QPushButton(QStringLiteral("🗑"));
        remove->setObjectName(QStringLiteral("deleteExpense"));
        remove->setToolTip(QStringLiteral("Supprimer"));
        remove->setFlat(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: %2px; border: none; }")
                                  .arg(palette::red.name())
                                  .arg(theme::scaledPixels(16)));
        // The id is copied into the handler rather than the row number, so the button keeps
        // pointing to its own expense. An expense without an id passes 0.
        const qint64 id = e.id.value_or(0);
        connect(remove, &QPushButton::clicked, this, [this, id] { deleteExpense(id); });
        table_->setCellWidget(r, 5, remove);
    }
    // Every column as wide as its content but the label, which takes the width left and is cut
    // with an ellipsis: the amounts and the delete buttons stay in sight at any text scale.
    QHeaderView* header = table_->horizontalHeader();
    // An earlier refresh left this column in Stretch mode, where the header sets the width itself.
    // It is made Interactive while the contents are measured, and put back to Stretch once the
    // other columns have their widths.
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    table_->resizeColumnsToContents();
    table_->resizeRowsToContents();
    // Adds 24 pixels of air to the measured width, so 90 becomes 114. The label column is left out
    // because it takes whatever remains.
    for (int c = 0; c < 6; ++c)
        if (c != 2) table_->setColumnWidth(c, table_->columnWidth(c) + 24);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    fitTableHeight(table_);

    // takeAt() hands over the layout item but does not delete the widget it manages, so both are
    // deleted here. A line is a nested layout and is emptied first, or its labels would stay on
    // the card; the rule above TOTAL is a plain widget. For items without a widget, deleting the
    // null pointer does nothing.
    while (QLayoutItem* item = summaryRows_->takeAt(0)) {
        if (QLayout* l = item->layout())
            while (QLayoutItem* inner = l->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        delete item->widget();
        delete item;
    }
    const QMap<QString, double> byCategory = manager_.expensesByCategory();
    summary_->setVisible(!byCategory.isEmpty());
    // Each line holds label, stretch and amount at positions 0, 1 and 2; summaryLines() reads
    // positions 0 and 2, so the two must change together.
    auto addLine = [this](const QString& label, const QString& amount, const QFont& labelFont, const QFont& amountFont) {
        auto* line = new QHBoxLayout;
        auto* l = plain(label);
        l->setFont(labelFont);
        auto* a = plain(amount);
        a->setFont(amountFont);
        a->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(l);
        line->addStretch(1);
        line->addWidget(a);
        summaryRows_->addLayout(line);
    };
    // A QMap is walked in key order, so the lines follow the alphabetical order of the stored
    // keys, not that of kCategories or of the French labels.
    for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it)
        addLine(categoryLabel(expenseCategoryFromString(it.key())), money(it.value()), theme::scaledFont(13),
                theme::scaledFont(13, QFont::Bold));
    if (!byCategory.isEmpty()) {
        auto* rule = new QFrame;
        rule->setFrameShape(QFrame::HLine);
        rule->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
        summaryRows_->addWidget(rule);
        addLine(QStringLiteral("TOTAL"), money(manager_.expensesTotal()), theme::scaledFont(13, QFont::Bold),
                theme::scaledFont(15, QFont::Bold));
    }
}

QList<QPair<QString, QString>> ExpensesPane::summaryLines() const {
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < summaryRows_->count(); ++i) {
        QLayout* line = summaryRows_->itemAt(i)->layout();
        // The rule above TOTAL is a widget item without a layout and is skipped, leaving only
        // label and amount pairs.
        if (!line) continue;
        auto* label = qobject_cast<QLabel*>(line->itemAt(0)->widget());
        auto* amount = qobject_cast<QLabel*>(line->itemAt(2)->widget());
        if (label && amount) out.append({label->text(), amount->text()});
    }
    return out;
}

void ExpensesPane::setPeriod(const QDate& first, const QDate& last) {
    // Days are compared by the expense reads, so both chosen days count in full.
    start_ = QDateTime(first, QTime(0, 0));
    end_ = QDateTime(last, QTime(0, 0));
    // Puts the new period on the button straight away; the list and the total are still the
    // previous ones until load() finishes.
    refresh();
    load();
}

void ExpensesPane::pickPeriod() {
    QPointer<ExpensesPane> self(this);
    PeriodPickerDialog::pickRange(this, start_.date(), end_.date(), [self](const QDate& first, const QDate& last) {
        if (self) self->setPeriod(first, last);
    });
}

// The stored day and the button's text change together here, so the form shows the day that
// addExpense() will record.
void ExpensesPane::setFormDate(const QDate& day) {
    formDate_ = day;
    dateButton_->setText(QStringLiteral("📅  ") + day.toString(QStringLiteral("yyyy-MM-dd")));
}

void ExpensesPane::pickFormDate() {
    QPointer<ExpensesPane> self(this);
    PeriodPickerDialog::pickDay(this, formDate_, [self](const QDate& day) {
        if (self) self->setFormDate(day);
    });
}

void ExpensesPane::setBusy(bool busy) {
    busy_ = busy;
    add_->setEnabled(!busy);
    add_->setText(busy ? QStringLiteral("…") : QStringLiteral("Ajouter"));
}

// Checks the input, locks the form, stores the expense, then reloads. A refused or failed entry
// leaves the fields as typed so that it can be corrected or sent again.
void ExpensesPane::addExpense() {
    if (busy_) return;
    const QString label = label_->text().trimmed();
    const std::optional<double> amount = readAmount(amount_->text());
    // Covers a label of blanks only, an empty or unreadable amount, and zero. The optional is
    // tested before it is dereferenced, so this order matters.
    if (label.isEmpty() || !amount || *amount <= 0) {
        SnackBar::show(this, QStringLiteral("Libellé et montant valide obligatoires"), SnackBar::Kind::Error);
        return;
    }
    // The filter limits the decimals but not the number of whole digits, so a thirteen-digit code
    // typed as an amount gets this far and is stopped here. Exactly 100,000,000 is still accepted.
    if (*amount > kMaxAmount) {
        SnackBar::show(this, amountTooLarge(), SnackBar::Kind::Error);
        return;
    }
    // Locked before the call to createExpense(), so a second Enter or click finds busy_ set and
    // records no duplicate.
    setBusy(true);
    Expense e;
    e.date = formDate_.toString(QStringLiteral("yyyy-MM-dd"));
    e.category = ExpenseCategory(category_->currentData().toInt());
    e.label = label;
    e.amount = *amount;
    e.paymentMode = mode_->currentData().toString();
    const QString notes = notes_->text().trimmed();
    if (!notes.isEmpty()) e.notes = notes;
    e.createdAt = nowIso();
    QPointer<ExpensesPane> self(this);
    const bool stored = manager_.createExpense(e);
    // The pane may have been destroyed by the time the call returns, so this comes before any
    // member is touched.
    if (!self) return;
    if (!stored) {
        setBusy(false);
        return;
    }
    // Only the texts are cleared: the date, category and mode stay as chosen for the next expense.
    label_->clear();
    amount_->clear();
    notes_->clear();
    load();  // the form is freed once the new line is shown
}

// Deletes nothing itself before the answer: the callback runs on the user's choice, and "Non" or a
// pane closed meanwhile ends it. The list is reloaded whatever the deletion returned, so the table
// shows what is stored.
void ExpensesPane::deleteExpense(qint64 id) {
    QPointer<ExpensesPane> self(this);
    ConfirmDialog::ask(this, QStringLiteral("Supprimer cette dépense ?"), {}, QStringLiteral("Non"), QStringLiteral("Oui"),
                       [self, id](bool yes) {
                           if (!yes || !self) return;
                           self->manager_.deleteExpense(id);
                           self->load();
                       });
}

} // namespace kestrova
