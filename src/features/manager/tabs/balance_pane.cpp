/*
 * Loads a period's figures through the manager and draws them as three amount cards and a weekly
 * bar chart. Choosing a period sets its two bounds and calls load(), which shows the waiting page,
 * asks for the figures and, in the callback, stores them, redraws with showFigures() and brings
 * the page back. showFigures() reads only the stored members, so it can run before the first load.
 * The callbacks hold the pane weakly, as it may be destroyed while a read or the period picker is
 * still open.
 */
#include "features/manager/tabs/balance_pane.h"

#include "core/utils/clock.h"
#include "features/manager/tabs/accounting_parts.h"
#include "features/manager/widgets/period_picker_dialog.h"
#include "features/manager/widgets/simple_bar_chart.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kestrova {

using namespace accounting_parts;

namespace {

// Handles on the parts of a card that are filled or recoloured later. The labels belong to the
// frame once laid out in it, so copying this struct copies no widget.
struct FigureCard {
    QFrame* frame;
    QLabel* icon;
    QLabel* amount;
    QLabel* subtitle;
};

FigureCard figureCard(const QString& label, const QString& icon, const QColor& colour, bool large) {
    FigureCard c{card(), plain(icon), plain({}), plain({})};
    auto* column = new QVBoxLayout(c.frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    c.icon->setFont(theme::scaledFont(18, QFont::Bold));
    c.icon->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    auto* caption = plain(label);
    caption->setFont(theme::scaledFont(13));
    caption->setStyleSheet(QStringLiteral("color: #757575;"));
    top->addWidget(c.icon);
    top->addWidget(caption);
    top->addStretch(1);
    column->addLayout(top);
    column->addSpacing(8);
    c.amount->setFont(theme::scaledFont(large ? 22 : 17, QFont::Bold));
    c.amount->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    column->addWidget(c.amount);
    column->addSpacing(6);
    c.subtitle->setFont(theme::scaledFont(11));
    c.subtitle->setStyleSheet(QStringLiteral("color: #757575;"));
    column->addWidget(c.subtitle);
    column->addStretch(1);
    return c;
}

} // namespace

// A mode not listed here is shown as it is stored, so a new one still appears in the split.
QString BalancePane::modeLabel(const QString& mode) {
    if (mode == QLatin1String("cash")) return QStringLiteral("Espèces");
    if (mode == QLatin1String("card")) return QStringLiteral("Carte");
    if (mode == QLatin1String("check")) return QStringLiteral("Chèque");
    return mode;
}

// Starting from 0 keeps the result at 1 or more, even with no weeks, so the axis never has a zero
// height. With a largest bar of 1000 the axis ends at 1201.
double BalancePane::axisMax(const QList<WeekFigures>& weeks) {
    double m = 0;
    for (const WeekFigures& w : weeks) m = std::max({m, w.revenue, w.expenses});
    return m * 1.2 + 1;
}

BalancePane::BalancePane(ManagerProvider& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    const QDateTime now = Clock::now();
    // The period opens on the current month: its first day at midnight up to the present moment,
    // not the end of the day.
    start_ = QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
    end_ = now;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    outer->addWidget(stack_);

    QVBoxLayout* column = nullptr;
    // The order of insertion counts: load() shows the figures as page 0 and the waiting page as
    // page 1.
    stack_->addWidget(scrollingPage(column, 14));

    auto* waiting = new QWidget;
    auto* waitingLayout = new QVBoxLayout(waiting);
    auto* ring = new QProgressBar;
    // An equal minimum and maximum makes Qt draw a busy bar with no percentage.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(theme::scaledPixels(160), 6);
    waitingLayout->addWidget(ring, 0, Qt::AlignCenter);
    stack_->addWidget(waiting);

    auto* header = new QHBoxLayout;
    periodButton_ = outlined({}, palette::blue);
    periodButton_->setObjectName(QStringLiteral("periodButton"));
    connect(periodButton_, &QPushButton::clicked, this, &BalancePane::pickPeriod);
    // What a balance export would hold is not settled: the button is there and does nothing yet.
    auto* exportPdf = outlined(QStringLiteral("📄  Exporter PDF"), palette::red);
    exportPdf->setObjectName(QStringLiteral("exportPdf"));
    header->addWidget(periodButton_);
    header->addStretch(1);
    header->addWidget(exportPdf);
    column->addLayout(header);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    const FigureCard revenueCard = figureCard(QStringLiteral("Recettes"), QStringLiteral("📈"), palette::green, false);
    const FigureCard expensesCard = figureCard(QStringLiteral("Dépenses"), QStringLiteral("📉"), palette::red, false);
    const FigureCard netCard = figureCard(QStringLiteral("Résultat net"), QStringLiteral("⬆"), palette::green, true);
    revenue_ = revenueCard.amount;
    revenue_->setObjectName(QStringLiteral("revenueAmount"));
    split_ = revenueCard.subtitle;
    split_->setObjectName(QStringLiteral("revenueSplit"));
    expenses_ = expensesCard.amount;
    expenses_->setObjectName(QStringLiteral("expensesAmount"));
    // Only the revenue has a detail line; the empty label is hidden here and on the net card so it
    // takes no room.
    expensesCard.subtitle->hide();
    net_ = netCard.amount;
    net_->setObjectName(QStringLiteral("netAmount"));
    netIcon_ = netCard.icon;
    netCard.subtitle->hide();
    for (const FigureCard& c : {revenueCard, expensesCard, netCard}) cards->addWidget(c.frame, 1);
    column->addLayout(cards);

    chartTitle_ = plain(QStringLiteral("Recettes vs Dépenses par semaine"));
    chartTitle_->setFont(theme::scaledFont(15, QFont::Bold));
    column->addWidget(chartTitle_);
    // Two bars a week, 12 wide and 4 apart, whatever the number of weeks.
    chart_ = new SimpleBarChart({palette::green, 12, 3, theme::scaledPixels(50), theme::scaledPixels(22), 10, 10, 4},
                                theme::scaledPixels(200));
    chart_->setObjectName(QStringLiteral("weeklyChart"));
    chart_->setValueText(money);
    column->addWidget(chart_);
    column->addStretch(1);

    // Fills the labels from the initial members first, so the period and the amounts have a text
    // before any read has ended.
    showFigures();
    QPointer<BalancePane> self(this);
    // The first load waits for the event loop, so the constructor, and the code that places the
    // pane in its tab, finish before it starts.
    QTimer::singleShot(0, this, [self] {
        if (self) self->load();
    });
}

// loading_ is raised before the request and lowered only in the callback, on success or failure
// alike; otherwise the waiting page would stay and pickPeriod() would remain blocked.
void BalancePane::load() {
    loading_ = true;
    stack_->setCurrentIndex(1);
    QPointer<BalancePane> self(this);
    // Changing the accounting tab's title deletes this pane, possibly before the answer comes:
    // self is then null and the figures are dropped.
    manager_.loadBalanceInBackground(start_, end_, [self](std::optional<BalanceFigures> figures) {
        if (!self) return;
        // A failing read keeps what was shown; the state holder logged it.
        if (figures) {
            // The totals are read back from the manager while the weeks come from the answer
            // itself. Without a stored balance, a default one is shown.
            self->balance_ = self->manager_.accountingBalance().value_or(AccountingBalance{});
            self->weeks_ = figures->weeks;
        }
        self->loading_ = false;
        self->showFigures();
        self->stack_->setCurrentIndex(0);
    });
}

void BalancePane::showFigures() {
    periodButton_->setText(QStringLiteral("📅  ") + periodText(start_, end_));
    revenue_->setText(money(balance_.revenue));
    // One line for each payment mode, such as "Espèces: " followed by its amount. With no payments
    // the label is hidden rather than left as an empty line.
    QStringList split;
    for (const PaymentTotal& p : balance_.paymentBreakdown) split << modeLabel(p.paymentMode) + QStringLiteral(": ") + money(p.revenue);
    split_->setText(split.join(QLatin1Char('\n')));
    split_->setVisible(!split.isEmpty());
    expenses_->setText(money(balance_.expenses));
    // Sums of doubles can miss zero by a hair: a result of -0.004 still counts as positive and
    // gets the green upward arrow, while -0.01 turns red.
    const bool positive = balance_.netResult >= 0 || std::abs(balance_.netResult) < 0.005;
    const QColor tint = positive ? palette::green : palette::red;
    net_->setText(money(balance_.netResult));
    net_->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));
    netIcon_->setText(positive ? QStringLiteral("⬆") : QStringLiteral("⬇"));
    netIcon_->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));

    // Without weeks, the title goes along with the chart.
    chartTitle_->setVisible(!weeks_.isEmpty());
    chart_->setVisible(!weeks_.isEmpty());
    QList<double> revenue, spent;
    QStringList labels;
    for (const WeekFigures& w : weeks_) {
        revenue << w.revenue;
        spent << w.expenses;
        labels << w.week;
    }
    // Series and colours are matched by position, revenue first, and both series get one value per
    // label from the loop above.
    chart_->setSeries({revenue, spent}, {palette::green, palette::red}, labels, axisMax(weeks_));
}

// For 1 to 31 March the period runs from 1 March 00:00 to 31 March 23:59:59.999: midnight of the
// next day less one millisecond. Both bounds must be set before load(), which sends them as they
// stand.
void BalancePane::setPeriod(const QDate& first, const QDate& last) {
    start_ = QDateTime(first, QTime(0, 0));
    // The end of the last day, so it counts in full for the sales as for the expenses.
    end_ = QDateTime(last.addDays(1), QTime(0, 0)).addMSecs(-1);
    load();
}

// A click during a load is ignored, so the picker cannot start a second read over the first.
void BalancePane::pickPeriod() {
    if (loading_) return;
    QPointer<BalancePane> self(this);
    PeriodPickerDialog::pickRange(this, start_.date(), end_.date(), [self](const QDate& first, const QDate& last) {
        if (self) self->setPeriod(first, last);
    });
}

} // namespace kestrova
