/*
 * Presents the sales figures of a period as cards, charts and tables, with filters and exports.
 * The ManagerProvider holds the period, the filters and the results: refresh() and applyFilters()
 * send it requests, and showFigures() copies its state into the widgets. loading_ goes with the
 * pages of stack_: refresh() puts up the waiting page, and endLoading(), reached from the load's
 * callback or the change handler, brings the figures back. Value labels are found by object name,
 * so the names made in build() and those used in showFigures() must match.
 */
#include "features/manager/tabs/reports_tab.h"

#include "core/services/export_service.h"
#include "core/utils/clock.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "features/manager/redraw_when_shown.h"
#include "features/manager/tabs/accounting_parts.h"
#include "features/manager/widgets/background_export.h"
#include "features/manager/widgets/flow_layout.h"
#include "features/manager/widgets/period_picker_dialog.h"
#include "features/manager/widgets/simple_bar_chart.h"
#include "features/manager/widgets/z_report_dialog.h"
#include "features/manager/widgets/z_report_lines.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/snack_bar.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kestrova {

using namespace accounting_parts;

namespace {

QLabel* sectionTitle(const QString& text) {
    auto* label = plain(text);
    label->setProperty("role", "titleMedium");
    return label;
}

// A card with an icon, a grey title and a bold value; the value label is found by its title.
QFrame* figureCard(const QString& title, const QString& icon, const QColor& colour, QLabel** subtitle = nullptr,
                   QString key = {}) {
    // The title serves as the key unless one is given. A key of its own is needed when two cards
    // share a title, because findChild() would return just one of the two labels.
    if (key.isEmpty()) key = title;
    QFrame* frame = card();
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    // The comparison cards pass no icon, and their title then starts at the left edge.
    if (!icon.isEmpty()) {
        auto* i = plain(icon);
        i->setFont(theme::scaledFont(16));
        i->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        top->addWidget(i);
    }
    auto* t = plain(title);
    t->setFont(theme::scaledFont(12));
    t->setStyleSheet(QStringLiteral("color: #757575;"));
    top->addWidget(t);
    top->addStretch(1);
    column->addLayout(top);
    auto* value = plain({});
    // The name is the sole link to this label: no pointer is kept, and showFigures() and
    // cardValue() look it up as "card:" plus the key.
    value->setObjectName(QStringLiteral("card:") + key);
    value->setFont(theme::scaledFont(18, QFont::Bold));
    value->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    column->addWidget(value);
    // The caller asks for a second line by passing a pointer, and gets the label back through it
    // to style it. Its text is written later, under the name "change:" plus the key.
    if (subtitle) {
        *subtitle = plain({});
        (*subtitle)->setObjectName(QStringLiteral("change:") + key);
        (*subtitle)->setFont(theme::scaledFont(12));
        column->addWidget(*subtitle);
    }
    return frame;
}

// A row of cards that flows onto further rows rather than widen the page.
QWidget* cardRow(CardGridLayout*& grid) {
    // Returns the widget to put on the page and, through the reference, the layout to add cards
    // to. The layout belongs to the widget, so the caller deletes neither.
    auto* row = new QWidget;
    grid = new CardGridLayout(row, 12);
    return row;
}

QTableWidget* table(const QStringList& headings) {
    auto* t = new QTableWidget(0, int(headings.size()));
    t->setHorizontalHeaderLabels(headings);
    // The first column holds a name and the rest hold figures, so headings from column 1 on are
    // right-aligned like the cells setRow() makes.
    for (int c = 1; c < headings.size(); ++c) t->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    styleTable(t);
    t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    return t;
}

void setRow(QTableWidget* t, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        item->setTextAlignment((c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        // The table takes ownership of the item and deletes the one it replaces. The row must
        // already exist, which fillTable() sees to by setting the row count first.
        t->setItem(row, c, item);
    }
}

// Replaces the whole content, so rows of an earlier period cannot linger; an empty list leaves the
// headings alone.
void fillTable(QTableWidget* t, const QList<QStringList>& rows) {
    t->clearContents();
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) setRow(t, r, rows[r]);
    // Column 0 is left out because it stretches over what remains. The others are fitted to their
    // content plus 32 px of air.
    for (int c = 1; c < t->columnCount(); ++c) {
        t->resizeColumnToContents(c);
        t->setColumnWidth(c, t->columnWidth(c) + 32);
    }
    // Row heights are settled before the table's own height is fitted to them.
    t->resizeRowsToContents();
    fitTableHeight(t);
}

QDateTime midnight(const QDate& d) { return QDateTime(d, QTime(0, 0)); }

} // namespace

// On the 15th at 10:30, "last7" runs from the 9th at 00:00 to now, which is seven days with today.
// Periods already over end one millisecond before the next midnight, because the end is part of
// the period: "yesterday" closes at 23:59:59.999. "prevMonth" steps back from the first of the
// month, so January leads to December of the year before. Any other key, "today" among them, gives
// today so far.
std::pair<QDateTime, QDateTime> ReportsTab::quickPeriod(const QString& key, const QDateTime& now) {
    const QDate today = now.date();
    const QDate firstOfMonth(today.year(), today.month(), 1);
    if (key == QLatin1String("yesterday")) return {midnight(today.addDays(-1)), midnight(today).addMSecs(-1)};
    if (key == QLatin1String("last7")) return {midnight(today.addDays(-6)), now};
    if (key == QLatin1String("last30")) return {midnight(today.addDays(-29)), now};
    if (key == QLatin1String("month")) return {midnight(firstOfMonth), now};
    if (key == QLatin1String("prevMonth")) return {midnight(firstOfMonth.addMonths(-1)), midnight(firstOfMonth).addMSecs(-1)};
    return {midnight(today), now};
}

// The arrow carries the sign and the number is rounded without it: -12.4 gives "↓ 12%". No change
// counts as a rise, "↑ 0%", while -0.4 gives "↓ 0%".
QString ReportsTab::changeLine(double percent, const QString& previous) {
    return QStringLiteral("%1 %2% vs période préc. (%3)")
        .arg(percent >= 0 ? QStringLiteral("↑") : QStringLiteral("↓"))
        .arg(std::llround(std::fabs(percent)))
        .arg(previous);
}

QString ReportsTab::shareText(double amount, double total) {
    // 25 out of 200 gives "12.5%". A total of zero gives "0.0%" rather than a division by zero.
    return (total > 0 ? QString::number(amount / total * 100, 'f', 1) : QStringLiteral("0.0")) + QStringLiteral("%");
}

ReportsTab::ReportsTab(ManagerProvider& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    // First, because the change handler and showFigures() below use the widgets it creates.
    build();
    redrawOnChange(this, manager_.reportState(), [this] {
        if (loading_) {
            // A newer load than the tab's own (the dashboard's, a filter's) may have overtaken it:
            // the tab's wait ends with whichever load is the newest.
            if (manager_.isLoadingStats()) return;
            // No load is running any more, so the wait is over even if the tab's own callback has
            // not come. That callback then finds loading_ false and does nothing.
            endLoading();
            return;
        }
        // A filter's reload brings the report sales' summary and days too: the tab's own two
        // figures follow the filters without taking the fields away.
        takeOwnFigures();
        showFigures();
    });
    // Fills the labels with what the manager holds now; the tab's first load is put off until the
    // event loop runs.
    showFigures();
    QPointer<ReportsTab> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->refresh();
    });
    reading_order::apply(this);
}

// Creates the widgets once, in the order of the page from top to bottom. Texts that depend on data
// stay empty here and are written by showFigures().
void ReportsTab::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    outer->addWidget(stack_);
    // scrollingPage() sets this through its parameter; the sections below are all added to it.
    QVBoxLayout* column = nullptr;
    stack_->addWidget(scrollingPage(column, 12));
    // The second page, index 1, holds a busy bar without a percentage. refresh() and endLoading()
    // switch pages by number, so the order in which the two are added matters.
    auto* waiting = new QWidget;
    auto* waitingLayout = new QVBoxLayout(waiting);
    auto* ring = new QProgressBar;
    ring->setObjectName(QStringLiteral("reportsLoading"));
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(theme::scaledPixels(160), 6);
    waitingLayout->addWidget(ring, 0, Qt::AlignCenter);
    stack_->addWidget(waiting);

    // 1. The period and the day report; the period's buttons go on to a second line when narrow.
    auto* periodRow = new QHBoxLayout;
    periodRow->setSpacing(8);
    // The buttons get a widget of their own so that they can wrap by themselves. It takes the
    // spare width, which keeps the Z report button at the right edge.
    auto* periods = new QWidget;
    auto* periodFlow = new FlowLayout(periods, 8);
    // The keys are those quickPeriod() tests for. "today" has no test there and relies on its
    // final return.
    const struct {
        const char* key;
        const char* text;
    } quick[] = {{"today", "Aujourd'hui"}, {"yesterday", "Hier"},  {"last7", "7 jours"},
                 {"last30", "30 jours"},   {"month", "Ce mois"}, {"prevMonth", "Mois précédent"}};
    for (const auto& q : quick) {
        auto* b = new QPushButton(QString::fromUtf8(q.text));
        b->setObjectName(QStringLiteral("quick:") + QLatin1String(q.key));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { background: #E3F2FD; color: #0D47A1; border: none;"
                                        " border-radius: 16px; padding: 6px 14px; }"
                                        "QPushButton:hover { background: #BBDEFB; }"));
        // A copy for the lambda, which outlives the loop and this local array.
        const QString key = QLatin1String(q.key);
        connect(b, &QPushButton::clicked, this, [this, key] { setQuickPeriod(key); });
        periodFlow->addWidget(b);
    }
    // Without text for now: showFigures() writes the current period on it, whether it was picked
    // here or set elsewhere.
    range_ = outlined({}, palette::blue);
    range_->setObjectName(QStringLiteral("rangeButton"));
    connect(range_, &QPushButton::clicked, this, &ReportsTab::pickCustomRange);
    periodFlow->addWidget(range_);
    periodRow->addWidget(periods, 1);
    zReport_ = outlined(QStringLiteral("🧾  État Z"), palette::purple);
    zReport_->setObjectName(QStringLiteral("zReportButton"));
    connect(zReport_, &QPushButton::clicked, this, [this] { ZReportDialog::showOver(this); });
    periodRow->addWidget(zReport_, 0, Qt::AlignTop);
    column->addLayout(periodRow);

    // 2. The filters, wrapping as the period's buttons do.
    auto* filterBar = new QWidget;
    auto* filters = new FlowLayout(filterBar, 12);
    auto* paymentCaption = plain(QStringLiteral("Mode paiement"));
    payment_ = new QComboBox;
    payment_->setObjectName(QStringLiteral("paymentFilter"));
    payment_->setFixedWidth(theme::scaledPixels(160));
    // The empty data stands for no filter. applyFilters() turns it into an unset mode, and
    // showFigures() finds this entry again by searching for an empty string.
    payment_->addItem(QStringLiteral("Tous"), QString());
    payment_->addItem(QStringLiteral("Espèces"), QStringLiteral("cash"));
    payment_->addItem(QStringLiteral("Carte"), QStringLiteral("card"));
    payment_->addItem(QStringLiteral("Chèque"), QStringLiteral("check"));
    paymentCaption->setBuddy(payment_);
    min_ = new QLineEdit;
    min_->setObjectName(QStringLiteral("minAmount"));
    min_->setPlaceholderText(QStringLiteral("Montant min"));
    min_->setFixedWidth(theme::fieldWidth(min_, 120));
    max_ = new QLineEdit;
    max_->setObjectName(QStringLiteral("maxAmount"));
    max_->setPlaceholderText(QStringLiteral("Montant max"));
    max_->setFixedWidth(theme::fieldWidth(max_, 120));
    const QString chip = QStringLiteral("QPushButton { background: white; color: #424242; border: 1px solid #BDBDBD;"
                                        " border-radius: 8px; padding: 6px 12px; }"
                                        "QPushButton:checked { background: #E3F2FD; color: #0D47A1; border-color: %1; }")
                             .arg(palette::blue.name());
    discount_ = new QPushButton(QStringLiteral("Avec remise"));
    discount_->setObjectName(QStringLiteral("discountChip"));
    freeChip_ = new QPushButton(QStringLiteral("Articles libres"));
    freeChip_->setObjectName(QStringLiteral("freeItemsChip"));
    for (QPushButton* b : {discount_, freeChip_}) {
        b->setCheckable(true);
        b->setStyleSheet(chip);
        b->setCursor(Qt::PointingHandCursor);
    }
    // The caption stays beside its drop-down.
    auto* paymentPair = new QWidget;
    auto* pair = new QHBoxLayout(paymentPair);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(12);
    pair->addWidget(paymentCaption);
    pair->addWidget(payment_);
    filters->addWidget(paymentPair);
    filters->addWidget(min_);
    filters->addWidget(max_);
    filters->addWidget(discount_);
    filters->addWidget(freeChip_);
    column->addWidget(filterBar);
    // activated, textEdited and clicked report what the user does, not changes made by code.
    // showFigures() can therefore set the same widgets without starting another reload; with
    // currentIndexChanged or textChanged, each redraw could trigger a filter change.
    connect(payment_, qOverload<int>(&QComboBox::activated), this, [this] { applyFilters(true, false, false); });
    connect(min_, &QLineEdit::textEdited, this, [this] { applyFilters(false, true, false); });
    connect(max_, &QLineEdit::textEdited, this, [this] { applyFilters(false, false, true); });
    // No flag is needed for the two chips, since applyFilters() reads their state on every call.
    connect(discount_, &QPushButton::clicked, this, [this] { applyFilters(false, false, false); });
    connect(freeChip_, &QPushButton::clicked, this, [this] { applyFilters(false, false, false); });

    // 3. The period's figures.
    CardGridLayout* summary = nullptr;
    column->addWidget(cardRow(summary));
    // Here the title is also the key, so a change of its wording has to be made in showFigures()
    // as well, or the card stays empty.
    summary->addWidget(figureCard(QStringLiteral("CA Total"), QStringLiteral("💰"), palette::green));
    summary->addWidget(figureCard(QStringLiteral("Ventes"), QStringLiteral("🛒"), palette::blue));
    summary->addWidget(figureCard(QStringLiteral("Panier moyen"), QStringLiteral("🧺"), palette::orange));
    summary->addWidget(figureCard(QStringLiteral("TVA collectée"), QStringLiteral("🏛"), palette::purple));

    // 4. Against the period before.
    CardGridLayout* comparison = nullptr;
    comparison_ = cardRow(comparison);
    // Keys of their own: "Panier moyen" is also a title of the summary cards.
    for (const char* t : {"CA période", "Nombre de ventes", "Panier moyen"}) {
        // Its address asks figureCard() for the second line; the pointer itself is not used again,
        // because showFigures() finds the label by name.
        QLabel* change = nullptr;
        comparison->addWidget(
            figureCard(QString::fromUtf8(t), {}, QColor(0x21, 0x21, 0x21), &change, QStringLiteral("cmp:") + QString::fromUtf8(t)));
    }
    column->addWidget(comparison_);

    // 5. Peak hour and highest sale.
    CardGridLayout* peaks = nullptr;
    column->addWidget(cardRow(peaks));
    peaks->addWidget(figureCard(QStringLiteral("Heure de pointe"), QStringLiteral("⏰"), palette::amber.darker(130)));
    peaks->addWidget(figureCard(QStringLiteral("Vente la plus élevée"), QStringLiteral("🏆"), palette::green));

    // 6. Revenue by hour of the range's last day.
    hourlySection_ = new QWidget;
    auto* hourly = new QVBoxLayout(hourlySection_);
    hourly->setContentsMargins(0, 0, 0, 0);
    hourly->addWidget(sectionTitle(QStringLiteral("CA par heure")));
    hourly_ = new SimpleBarChart({palette::blue, 6, 0, theme::scaledPixels(50), theme::scaledPixels(20), 9, 9},
                                 theme::scaledPixels(160));
    hourly_->setObjectName(QStringLiteral("hourlyChart"));
    hourly_->setValueText(money);
    hourly->addWidget(hourly_);
    column->addWidget(hourlySection_);

    // 7. Free items.
    freeSection_ = new QWidget;
    auto* free = new QVBoxLayout(freeSection_);
    free->setContentsMargins(0, 0, 0, 0);
    // The title includes the number of items, so its text comes with the data.
    freeTitle_ = sectionTitle({});
    free->addWidget(freeTitle_);
    freeTable_ = table({QStringLiteral("Titre"), QStringLiteral("Qté"), QStringLiteral("Prix")});
    freeTable_->setObjectName(QStringLiteral("freeItemsTable"));
    free->addWidget(freeTable_);
    column->addWidget(freeSection_);

    // 8. Revenue by day.
    dailySection_ = new QWidget;
    auto* daily = new QVBoxLayout(dailySection_);
    daily->setContentsMargins(0, 0, 0, 0);
    daily->addWidget(sectionTitle(QStringLiteral("CA quotidien")));
    dailyChart_ = new SimpleBarChart({palette::blue, 14, 4, theme::scaledPixels(60), theme::scaledPixels(22), 10, 10},
                                     theme::scaledPixels(180));
    dailyChart_->setObjectName(QStringLiteral("dailyChart"));
    dailyChart_->setValueText(money);
    daily->addWidget(dailyChart_);
    column->addWidget(dailySection_);

    // 9. The payment split.
    paymentSection_ = new QWidget;
    auto* pay = new QVBoxLayout(paymentSection_);
    pay->setContentsMargins(0, 0, 0, 0);
    pay->addWidget(sectionTitle(QStringLiteral("Ventilation paiements")));
    CardGridLayout* payCards = nullptr;
    pay->addWidget(cardRow(payCards));
    // The titles double as keys of the cards and appear again in showFigures(), next to the
    // payment codes they stand for.
    const struct {
        const char* title;
        const char* icon;
        QColor colour;
    } modes[] = {{"Espèces", "💵", palette::green}, {"Carte", "💳", palette::blue}, {"Chèque", "🧾", palette::orange}};
    for (const auto& m : modes) {
        QLabel* share = nullptr;
        payCards->addWidget(figureCard(QString::fromUtf8(m.title), QString::fromUtf8(m.icon), m.colour, &share));
        // The share stays grey, unlike the change line of the comparison cards, which is
        // recoloured with each redraw.
        share->setStyleSheet(QStringLiteral("color: #757575;"));
    }
    column->addWidget(paymentSection_);

    // 10. Best sellers.
    topSection_ = new QWidget;
    auto* top = new QVBoxLayout(topSection_);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(sectionTitle(QStringLiteral("Top 10 produits")));
    top_ = table({QStringLiteral("Désignation"), QStringLiteral("Qté vendue"), QStringLiteral("CA généré")});
    top_->setObjectName(QStringLiteral("topProducts"));
    top->addWidget(top_);
    column->addWidget(topSection_);

    // 11. Exports.
    auto* exports = new QHBoxLayout;
    auto* pdf = outlined(QStringLiteral("📄  Exporter PDF"), palette::red);
    pdf->setObjectName(QStringLiteral("exportPdf"));
    auto* excel = outlined(QStringLiteral("📊  Exporter Excel"), palette::green);
    excel->setObjectName(QStringLiteral("exportExcel"));
    connect(pdf, &QPushButton::clicked, this, &ReportsTab::exportPdf);
    connect(excel, &QPushButton::clicked, this, &ReportsTab::exportExcel);
    exports->addWidget(pdf);
    exports->addWidget(excel);
    exports->addStretch(1);
    column->addLayout(exports);
    // Takes the height left over, so that the sections stay together at the top when some of them
    // are hidden.
    column->addStretch(1);
}

// Each flag says which field the user has just changed, and that field alone is read from the
// widget. If the minimum is edited while the maximum field holds text that is no number, the
// maximum in force is sent again unchanged.
void ReportsTab::applyFilters(bool paymentChanged, bool minChanged, bool maxChanged) {
    // A change of one filter keeps the others as they are in the state holder.
    ReportFilterChange c;
    c.paymentMode = manager_.reportPaymentMode();
    c.minAmount = manager_.reportMinAmount();
    c.maxAmount = manager_.reportMaxAmount();
    if (paymentChanged) {
        const QString mode = payment_->currentData().toString();
        // The entry "Tous" carries an empty string, which must become an unset mode and not a mode
        // named "".
        c.paymentMode = mode.isEmpty() ? std::optional<QString>() : std::optional<QString>(mode);
    }
    // A decimal point only: "12,5" is no number and sets no bound.
    if (minChanged) c.minAmount = min_->text().trimmed().isEmpty() ? std::nullopt : parseDecimal(min_->text());
    if (maxChanged) c.maxAmount = max_->text().trimmed().isEmpty() ? std::nullopt : parseDecimal(max_->text());
    // Qt toggles a checkable button before it emits clicked, so this reads the new state.
    c.discountOnly = discount_->isChecked();
    c.freeItemsOnly = freeChip_->isChecked();
    manager_.setReportFilter(c);
}

void ReportsTab::setQuickPeriod(const QString& key) {
    // The time is read once and both ends are derived from it, so the period stays consistent even
    // when the call falls around midnight.
    const auto [start, end] = quickPeriod(key, Clock::now());
    refresh(start, end);
}

// Picking the 3rd to the 5th gives the 3rd at 00:00:00.000 to the 5th at 23:59:59.999. The same
// day picked twice gives that whole day.
void ReportsTab::setCustomRange(const QDate& first, const QDate& last) {
    // The last picked day counts in full.
    refresh(midnight(first), midnight(last.addDays(1)).addMSecs(-1));
}

void ReportsTab::pickCustomRange() {
    // The dialog answers later, and by then the tab may have been destroyed.
    QPointer<ReportsTab> self(this);
    PeriodPickerDialog::pickRange(this, manager_.reportStart().date(), manager_.reportEnd().date(),
                                  [self](const QDate& first, const QDate& last) {
                                      if (self) self->setCustomRange(first, last);
                                  });
}

// Loads the period in force again, for instance when the tab opens.
void ReportsTab::refresh() { refresh(manager_.reportStart(), manager_.reportEnd()); }

void ReportsTab::refresh(const QDateTime& start, const QDateTime& end) {
    // Read on a worker: the tab waits behind its progress indicator, the window stays responsive.
    loading_ = true;
    stack_->setCurrentIndex(1);
    QPointer<ReportsTab> self(this);
    // The wait can end here or in the change handler set up by the constructor. Whichever comes
    // first clears loading_, and the test keeps the other from redrawing the page a second time.
    manager_.loadStatsInBackground(start, end, [self] {
        if (self && self->loading_) self->endLoading();
    });
}

// The labels are filled before the page is shown again, so the figures of the former period do not
// flash up under the new one.
void ReportsTab::endLoading() {
    loading_ = false;
    takeOwnFigures();
    showFigures();
    stack_->setCurrentIndex(0);
}

// Copies the summary and the days into the tab. showFigures() draws these two from the copies and
// asks the manager for the rest, so the copies have to be renewed before each redraw that follows
// a load.
void ReportsTab::takeOwnFigures() {
    summary_ = manager_.reportPeriodStats();
    daily_ = manager_.reportDays();
}

// Takes the card's key, which is its title except for the comparison cards: "CA Total", but
// "cmp:CA période". An unknown key gives an empty string, just as a card not yet filled does.
QString ReportsTab::cardValue(const QString& title) const {
    auto* l = findChild<QLabel*>(QStringLiteral("card:") + title);
    return l ? l->text() : QString();
}

// Reads the second line of a card: the change for a key such as "cmp:CA période", the share of the
// total for a payment title such as "Carte".
QString ReportsTab::comparisonLine(const QString& title) const {
    auto* l = findChild<QLabel*>(QStringLiteral("change:") + title);
    return l ? l->text() : QString();
}

// Brings the widgets in line with the manager and the tab's copies. It starts no load and can be
// called at any time after build().
void ReportsTab::showFigures() {
    auto set = [this](const QString& name, const QString& text) {
        // A name without a label is passed over silently, so a misspelt key shows up as a card
        // that stays empty.
        if (auto* l = findChild<QLabel*>(name)) l->setText(text);
    };
    range_->setText(QStringLiteral("📅  ") + periodText(manager_.reportStart(), manager_.reportEnd()));
    {
        const QString mode = manager_.reportPaymentMode().value_or(QString());
        const int index = payment_->findData(mode);
        // findData() gives -1 for a mode the list does not offer, and the box then falls back to
        // the first entry, "Tous".
        payment_->setCurrentIndex(index < 0 ? 0 : index);
    }
    // The fields show the bounds in force, unless the manager is typing one.
    auto showBound = [](QLineEdit* field, const std::optional<double>& bound) {
        // Rewriting the field during typing would change the text under the cursor, as each
        // keystroke sends a filter and leads back here.
        if (field->hasFocus()) return;
        const std::optional<double> shown =
            field->text().trimmed().isEmpty() ? std::nullopt : parseDecimal(field->text());
        // Compares numbers, not texts: with a bound of 12.5 in force, a typed "12.5" is left alone
        // and not rewritten as "12.50". A bound that was removed empties the field.
        if (shown != bound) field->setText(bound ? decimalText(*bound, 2) : QString());
    };
    showBound(min_, manager_.reportMinAmount());
    showBound(max_, manager_.reportMaxAmount());
    discount_->setChecked(manager_.reportDiscountOnly());
    freeChip_->setChecked(manager_.reportFreeItemsOnly());

    set(QStringLiteral("card:CA Total"), money(summary_.totalRevenue));
    set(QStringLiteral("card:Ventes"), QString::number(summary_.saleCount));
    set(QStringLiteral("card:Panier moyen"), money(summary_.averageBasket));
    set(QStringLiteral("card:TVA collectée"), money(summary_.totalTax));

    // One copy serves the three cards, so their values and percentages belong to the same
    // comparison.
    const PeriodComparison c = manager_.periodComparison();
    auto change = [&](const QString& title, const QString& value, double pct, const QString& previous) {
        set(QStringLiteral("card:") + title, value);
        if (auto* l = findChild<QLabel*>(QStringLiteral("change:") + title)) {
            l->setText(changeLine(pct, previous));
            // Uses the same limit as the arrow in changeLine(): zero or more is green with "↑",
            // below zero is red with "↓".
            l->setStyleSheet(QStringLiteral("color: %1;").arg((pct >= 0 ? palette::green : palette::red).name()));
        }
    };
    change(QStringLiteral("cmp:CA période"), money(c.current.totalRevenue), c.revenueChangePct, money(c.previous.totalRevenue));
    change(QStringLiteral("cmp:Nombre de ventes"), QString::number(c.current.saleCount), c.countChangePct,
           QString::number(c.previous.saleCount));
    change(QStringLiteral("cmp:Panier moyen"), money(c.current.averageBasket), c.basketChangePct,
           money(c.previous.averageBasket));

    set(QStringLiteral("card:Heure de pointe"), QStringLiteral("%1h").arg(int(manager_.peakHour()), 2, 10, QLatin1Char('0')));
    set(QStringLiteral("card:Vente la plus élevée"), money(manager_.highestSale()));

    const QList<HourFigures> hours = manager_.hourlyStats();
    hourlySection_->setVisible(!hours.isEmpty());
    // One bar for each hour of the day. Hours missing from the figures stay at 0 and keep their
    // place on the axis, and the range test below keeps an odd hour from writing outside the list.
    QList<double> bars(24, 0.0);
    for (const HourFigures& h : hours)
        if (h.hour >= 0 && h.hour < 24) bars[h.hour] = h.revenue;
    QStringList hourLabels;
    // Labels every third hour, 0h, 3h and so on to 21h. The others get an empty string, so that
    // the labels stay lined up with the 24 bars.
    for (int h = 0; h < 24; ++h) hourLabels << (h % 3 == 0 ? QStringLiteral("%1h").arg(h) : QString());
    hourly_->setBars(bars, hourLabels, SimpleBarChart::axisMaxOf(bars));

    const QList<FreeItemSold> free = manager_.freeItemsSold();
    // Follows the filter and not the list: with the filter on and nothing sold, the section stays
    // visible with "(0)" and an empty table.
    freeSection_->setVisible(manager_.reportFreeItemsOnly());
    freeTitle_->setText(QStringLiteral("Articles libres (%1)").arg(free.size()));
    QList<QStringList> freeRows;
    for (const FreeItemSold& f : free)
        freeRows << QStringList{f.title.value_or(QStringLiteral("—")), plainQuantity(f.quantity), money(f.unitPrice)};
    fillTable(freeTable_, freeRows);

    dailySection_->setVisible(!daily_.isEmpty());
    QList<double> dayValues;
    QStringList dayLabels;
    for (const DailyRevenue& d : daily_) {
        dayValues << d.revenue;
        // Cuts a day written as yyyy-MM-dd down to its "dd", to fit under a bar. A text of fewer
        // than 10 characters is kept whole.
        dayLabels << (d.day.size() >= 10 ? d.day.mid(8) : d.day);
    }
    dailyChart_->setBars(dayValues, dayLabels, SimpleBarChart::axisMaxOf(dayValues));

    const QList<PaymentTotal> split = manager_.reportPaymentBreakdown();
    paymentSection_->setVisible(!split.isEmpty());
    // Adds up every mode in the split, including those without a card. With cash 60, card 30 and
    // 10 in another mode, the cards read 60.0%, 30.0% and 0.0%, which does not reach 100%.
    double total = 0;
    for (const PaymentTotal& p : split) total += p.revenue;
    // Adds up the entries of one mode. A mode that is absent gives 0, so its card is reset and
    // does not keep the amount of an earlier period.
    auto amountOf = [&split](const char* mode) {
        double sum = 0;
        for (const PaymentTotal& p : split)
            if (p.paymentMode == QLatin1String(mode)) sum += p.revenue;
        return sum;
    };
    // Pairs each card's title with the payment code of the sales; these are the codes the payment
    // filter uses too.
    for (const auto& [title, mode] : {std::pair{"Espèces", "cash"}, std::pair{"Carte", "card"}, std::pair{"Chèque", "check"}}) {
        const double amount = amountOf(mode);
        set(QStringLiteral("card:") + QString::fromUtf8(title), money(amount));
        set(QStringLiteral("change:") + QString::fromUtf8(title), shareText(amount, total));
    }

    const QList<TopProduct> top = manager_.topProducts();
    topSection_->setVisible(!top.isEmpty());
    QList<QStringList> topRows;
    // A product without a title gets a blank name here, whereas the free items table puts a dash.
    for (const TopProduct& p : top) topRows << QStringList{p.title.value_or(QString()), plainQuantity(p.totalQty), money(p.totalRevenue)};
    fillTable(top_, topRows);
}

void ReportsTab::exportPdf() {
    // Read, laid out and painted on workers; the print dialog is the visible result.
    QPointer<ReportsTab> self(this);
    BackgroundExport::printSalesReport(
        this, manager_.reportStart(), manager_.reportEnd(),
        [self](PrintOutcome outcome) {
            // Other outcomes pass without a message, and so does a failure once the tab is gone.
            if (self && outcome == PrintOutcome::Failed)
                SnackBar::show(self, QStringLiteral("Erreur PDF : impression impossible"), SnackBar::Kind::Error);
        },
        [self](const QString& error) { SnackBar::show(self, QStringLiteral("Erreur PDF : ") + error, SnackBar::Kind::Error); });
}

void ReportsTab::exportExcel() {
    // A long history is read and written on a worker, behind a progress dialog.
    try {
        // Read before the worker starts and then copied into its task, so the worker does not need
        // this tab. An exception thrown at this point is caught below and shown as an Excel error.
        const SalesReportData header = ExportService::instance().reportHeader();
        // Copies of the period: choosing another one while the export runs does not change the
        // file being written.
        const QDateTime from = manager_.reportStart(), to = manager_.reportEnd();
        QPointer<ReportsTab> self(this);
        BackgroundExport::run(
            this, QStringLiteral("Export Excel en cours…"),
            [header, from, to](DatabaseAdapter& db, const ExportProgress& progress) {
                // Works on the database adapter handed to the task and on the captured copies,
                // without touching the manager or the widgets.
                return ExportService::exportSalesReportToExcel(db, header, from, to, progress);
            },
            [self](const QString& path) {
                SnackBar::show(self, QStringLiteral("Excel exporté : ") + path, SnackBar::Kind::Success);
            },
            [self](const QString& error) {
                SnackBar::show(self, QStringLiteral("Erreur Excel : ") + error, SnackBar::Kind::Error);
            });
    } catch (const std::exception& e) {
        // Covers what is thrown while the export is being prepared and started. Errors reported by
        // the running export arrive through the callback above.
        SnackBar::show(this, QStringLiteral("Erreur Excel : ") + errorText(e), SnackBar::Kind::Error);
    }
}

} // namespace kestrova
