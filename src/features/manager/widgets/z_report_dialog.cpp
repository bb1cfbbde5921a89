/*
 * Shows the day's figures in a dialog of two stacked pages, a progress indicator and the report
 * itself. The constructor lays out the fixed parts and queues load(), which reads the figures into
 * data_, has buildReport() append the sections to column_, turns to the second page and lets
 * fitWidth() widen the window if the amounts need it. print() sends the same data_ to the receipt
 * printer, so the paper carries the figures on screen without a second read. loading_ and
 * printing_ hold it back until the figures are there and while a print is under way.
 */
#include "features/manager/widgets/z_report_dialog.h"

#include "core/printing/print_service.h"
#include "core/repositories/statistics_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "features/manager/tabs/accounting_parts.h"
#include "features/manager/widgets/simple_bar_chart.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrova {

using namespace accounting_parts;

namespace {

const QColor kDeepPurple(0x67, 0x3A, 0xB7);

// The report's own tints in the theme it is shown in: light in the back office, the till's dark
// one over the till, so that every text stands out from the box behind it.
struct Tints {
    // The values are spliced as text into style sheets, so any colour notation a style sheet reads
    // will do.
    QString muted;    // the note under the title, the figure captions
    QString faint;    // "Aucune vente aujourd'hui"
    QString rule;
    QString heading;  // the tables' heading row
    QString headingText;
    QString text;     // the tables' lines
    QString base;     // behind the tables' lines
};

// The values go to the fields of Tints by position: a field added or moved there must be added or
// moved in both lists.
Tints tintsFor(bool dark) {
    if (!dark)
        return {QStringLiteral("#757575"), QStringLiteral("#9E9E9E"), QStringLiteral("#E0E0E0"), QStringLiteral("#F5F5F5"),
                QStringLiteral("rgba(0, 0, 0, 222)"), QStringLiteral("rgba(0, 0, 0, 222)"), QStringLiteral("white")};
    // HexArgb keeps the divider's alpha; a plain name() writes only #RRGGBB and would draw it
    // opaque.
    return {QStringLiteral("rgba(255, 255, 255, 160)"), QStringLiteral("rgba(255, 255, 255, 130)"),
            palette::darkDivider.name(QColor::HexArgb), palette::darkAppBar.name(), QStringLiteral("rgba(255, 255, 255, 190)"),
            QStringLiteral("rgba(255, 255, 255, 222)"), palette::darkSurface.name()};
}

// The object name is the one emptyNotes() searches for, so the notes of both lists must go through
// here.
QLabel* greyNote(const QString& text, const Tints& tints) {
    auto* label = plain(text);
    label->setObjectName(QStringLiteral("emptyNote"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(tints.faint));
    return label;
}

// Returns a table without cells and without a parent: the caller fills it with setCell(), then
// calls fitHeight(), then adds it to column_, which gives it its owner.
QTableWidget* figuresTable(const QStringList& headings, int rows, const Tints& tints) {
    auto* table = new QTableWidget(rows, int(headings.size()));
    table->setHorizontalHeaderLabels(headings);
    // Starts at column 1 because column 0 holds text; the headings of figures sit at the right, as
    // setCell() puts the figures under them.
    for (int c = 1; c < headings.size(); ++c) table->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setStyleSheet(QStringLiteral("QTableWidget { background: %1; color: %2; }").arg(tints.base, tints.text));
    table->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background: %1; color: %2; border: none;"
                                                            " padding: 0 10px; font-weight: bold; }")
                                                 .arg(tints.heading, tints.headingText));
    table->horizontalHeader()->setFixedHeight(theme::scaledPixels(32));
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(theme::scaledPixels(28));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // Nothing in the table can be edited or selected, so the keyboard focus passes over it.
    table->setFocusPolicy(Qt::NoFocus);
    table->setShowGrid(false);
    // No bar is needed here: fitHeight() makes the table as tall as its rows, and the scroll area
    // around the whole report does the scrolling.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setFrameShape(QFrame::NoFrame);
    return table;
}

void setCell(QTableWidget* table, int row, int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment((column == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    table->setItem(row, column, item);
}

// Call it once the cells are filled, since both the column widths and the height are taken from
// the content.
void fitHeight(QTableWidget* table) {
    table->resizeColumnsToContents();
    for (int c = 0; c < table->columnCount(); ++c) table->setColumnWidth(c, table->columnWidth(c) + 20);
    table->horizontalHeader()->setStretchLastSection(true);
    // As tall as its rows are drawn: at a large text they are taller than asked, and the last one
    // was cut.
    int rows = 0;
    for (int r = 0; r < table->rowCount(); ++r) rows += table->rowHeight(r);
    // With a heading 32 high and three rows of 28 this gives 32 + 84 + 4 = 120; the 4 are slack
    // below the last row.
    table->setFixedHeight(table->horizontalHeader()->height() + rows + 4);
}

} // namespace

// The widgets are created without a parent; the layouts and the stack they are added to make them
// descendants of the dialog, which deletes them with itself.
ZReportDialog::ZReportDialog(QWidget* parent)
    : QDialog(parent), stack_(new QStackedWidget), print_(new QPushButton(QStringLiteral("🖨  Imprimer État Z"))),
      close_(new QPushButton(QStringLiteral("Fermer"))) {
    setObjectName(QStringLiteral("zReportDialog"));
    setWindowTitle(QStringLiteral("État Z"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    auto* waiting = new QWidget;
    auto* waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->setContentsMargins(40, 40, 40, 40);
    auto* ring = new QProgressBar;
    // An empty range makes the bar run without end, as no share of the work done is known.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(120, 6);
    waitingLayout->addWidget(ring, 0, Qt::AlignCenter);
    // The waiting page must be added first: the stack shows its first page from the start, and
    // load() and fitWidth() address the report as page 1.
    stack_->addWidget(waiting);

    auto* report = new QWidget;
    auto* reportLayout = new QVBoxLayout(report);
    reportLayout->setContentsMargins(20, 16, 20, 16);
    reportLayout->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* title = plain(QStringLiteral("État Z — ") + formatters::formatDateShort(Clock::now()));
    title->setObjectName(QStringLiteral("zTitle"));
    title->setProperty("role", "titleLarge");
    auto* cross = new QToolButton;
    cross->setObjectName(QStringLiteral("closeCross"));
    cross->setText(QStringLiteral("✕"));
    cross->setAutoRaise(true);
    cross->setToolTip(QStringLiteral("Fermer"));
    connect(cross, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(cross);
    reportLayout->addLayout(titleRow);
    // The note and the rule below it get no colour yet; buildReport() sets it once the theme is
    // known, which is why both are kept as members.
    note_ = plain(QStringLiteral("Consultation uniquement — ne valide pas la clôture de caisse."));
    note_->setFont(theme::scaledFont(12));
    note_->setWordWrap(true);  // at the largest text it is wider than the dialog
    reportLayout->addWidget(note_);
    rule_ = new QFrame;
    rule_->setFrameShape(QFrame::HLine);
    reportLayout->addWidget(rule_);
    auto* scroll = new QScrollArea;
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The dialog's surface shows through, light or dark.
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body_ = body;
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(0, 4, 8, 4);
    column_->setSpacing(8);
    scroll->setWidget(body);
    // Must follow setWidget(), which turns this filling on; placed before it, the call would be
    // undone and the body would paint over the dialog's surface.
    body->setAutoFillBackground(false);
    reportLayout->addWidget(scroll, 1);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    close_->setFlat(true);
    // Push buttons in a dialog are auto-default, so Enter could press one; switched off on both, a
    // stray Enter neither closes the report nor prints it.
    close_->setAutoDefault(false);
    print_->setObjectName(QStringLiteral("printZ"));
    print_->setAutoDefault(false);
    print_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 8px 16px; font-weight: bold; }"
                                         "QPushButton:disabled { background: %2; }")
                              .arg(kDeepPurple.name(), kDeepPurple.lighter(150).name()));
    actions->addWidget(close_);
    actions->addWidget(print_);
    reportLayout->addLayout(actions);
    stack_->addWidget(report);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(print_, &QPushButton::clicked, this, &ZReportDialog::print);

    setFixedWidth(kWidth);
    resize(kWidth, 200);
    QPointer<ZReportDialog> self(this);
    // A zero timer fires from the event loop, after the constructor has returned, so the caller
    // can show the dialog first and buildReport() then finds the theme set.
    QTimer::singleShot(0, this, [self] {
        if (self) self->load();
    });
    reading_order::apply(this);
}

ZReportDialog* ZReportDialog::showOver(QWidget* over) {
    auto* dialog = new ZReportDialog;
    // Its final height is known only once loaded; it opens at the largest it may take.
    dialog->resize(kWidth, 720);
    TapOutsideBarrier::open(dialog, over, true);
    return dialog;
}

// Meant to run once per dialog, from the constructor's timer. One `now` serves all four reads, so
// that they speak of the same day even when midnight passes between them.
void ZReportDialog::load() {
    const QDateTime now = Clock::now();
    // The calendar day, [today 00:00, tomorrow 00:00), also across a change of the clocks.
    const QDateTime start(now.date(), QTime(0, 0));
    // The last millisecond of today, 23:59:59.999, found from tomorrow's midnight rather than by
    // adding 24 hours: on a day of 23 hours that sum would end at 00:59:59.999 tomorrow.
    const QDateTime end = QDateTime(now.date().addDays(1), QTime(0, 0)).addMSecs(-1);
    try {
        StatisticsRepository stats;
        // Filled apart and copied to data_ after the fourth read, so a failure halfway leaves no
        // partial figures behind. loading_ then stays true and print() keeps refusing.
        ZReportData data;
        data.summary = stats.getZReportSummary(now);
        data.hours = stats.getHourlyStats(now);
        data.top = stats.getTopProducts(5, start, end);
        data.cash = CashierCloseService::instance().computeDayStats(now);
        data_ = data;
    } catch (const std::exception& e) {
        // Each call logged its failure; the report stays on its progress indicator.
        return;
    }
    loading_ = false;
    // The sections are built before the page is turned, so the report appears complete, and before
    // fitWidth(), which measures them.
    buildReport();
    stack_->setCurrentIndex(1);
    fitWidth();
}

void ZReportDialog::fitWidth() {
    // At a large text scale three amounts side by side need more than the usual width: the report
    // widens about its centre rather than cut them, within its screen.
    const QMargins margins = stack_->widget(1)->layout()->contentsMargins();
    // The width at which nothing is cut, as the area has no horizontal bar: the content, the
    // vertical bar whether shown or not, and the page's side margins. The dialog's own layout has
    // none to add.
    const int needed = body_->minimumSizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width() +
                       margins.left() + margins.right();
    const QScreen* shownOn = screen() ? screen() : QApplication::primaryScreen();
    const int room = shownOn ? shownOn->availableGeometry().width() - 32 : kWidth;
    // Never below kWidth, and above it no wider than the room. If 760 are needed on a screen 1024
    // wide, the room is 992 and the result 760; if 1100 are needed, it is 992.
    const int wanted = std::max(kWidth, std::min(needed, room));
    if (wanted == width()) return;
    const int grown = wanted - width();
    setFixedWidth(wanted);
    // A new width leaves the left edge in place, so going from 640 to 760 moves the window 60 to
    // the left to keep its centre. A dialog not yet shown has no place to correct.
    if (isVisible()) move(pos().x() - grown / 2, pos().y());
}

// Hours absent from data_.hours keep 0, and an hour outside 0 to 23 is skipped, as it would index
// past the list. Before the figures are loaded this gives 24 zeros.
QList<double> ZReportDialog::hourlyBars() const {
    QList<double> bars(24, 0.0);
    for (const HourFigures& h : data_.hours)
        if (h.hour >= 0 && h.hour < 24) bars[h.hour] = h.revenue;
    return bars;
}

// The theme is a dynamic property set from outside; while it is unset its text is empty and the
// report is drawn light.
bool ZReportDialog::isDark() const { return property("theme").toString() == QLatin1String("dark"); }

// Appends to column_ and removes nothing, so a second call would show the sections twice. It needs
// data_ filled.
void ZReportDialog::buildReport() {
    // The theme is known once the dialog is shown over its page (the till's is dark).
    const Tints tints = tintsFor(isDark());
    note_->setStyleSheet(QStringLiteral("color: %1;").arg(tints.muted));
    rule_->setStyleSheet(QStringLiteral("color: %1;").arg(tints.rule));
    if (auto* cross = findChild<QToolButton*>(QStringLiteral("closeCross")))
        cross->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(tints.text));
    auto section = [this](const QString& text) {
        auto* label = plain(text);
        label->setFont(theme::scaledFont(15, QFont::Bold));
        column_->addSpacing(6);
        column_->addWidget(label);
    };
    auto figures = [this, &tints](const QList<QPair<QString, QString>>& row) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        // Three columns are stretched even for the row of two figures, whose empty third column
        // keeps its cells in line with the rows above.
        for (int i = 0; i < 3; ++i) grid->setColumnStretch(i, 1);
        for (int i = 0; i < row.size(); ++i) {
            auto* cell = new QVBoxLayout;
            cell->setSpacing(2);
            auto* label = plain(row[i].first);
            label->setFont(theme::scaledFont(11));
            label->setStyleSheet(QStringLiteral("color: %1;").arg(tints.muted));
            auto* value = plain(row[i].second);
            // figureText() finds the value by this name, built from the caption, so a caption used
            // twice in the report would hide the second value from it.
            value->setObjectName(QStringLiteral("figure:") + row[i].first);
            value->setFont(theme::scaledFont(14, QFont::Bold));
            cell->addWidget(label);
            cell->addWidget(value);
            grid->addLayout(cell, 0, i);
        }
        column_->addLayout(grid);
    };
    const ZReportSummary& s = data_.summary;
    section(QStringLiteral("Résumé ventes"));
    figures({{QStringLiteral("Ventes"), QString::number(s.saleCount)},
             {QStringLiteral("CA Total"), money(s.totalRevenue)},
             {QStringLiteral("Panier moyen"), money(s.averageBasket)}});
    figures({{QStringLiteral("Espèces"), money(s.cash)}, {QStringLiteral("Carte"), money(s.card)},
             {QStringLiteral("Chèque"), money(s.check)}});
    figures({{QStringLiteral("Total remises"), money(s.totalDiscount)},
             {QStringLiteral("Articles libres"), QString::number(s.freeItemsCount)}});

    section(QStringLiteral("CA par heure"));
    // Bars 5 wide in deep purple; a label every 4 hours.
    auto* chart = new SimpleBarChart({kDeepPurple, 5, 1.5, 0, theme::scaledPixels(22), 9, 9}, theme::scaledPixels(140));
    chart->setObjectName(QStringLiteral("hourlyChart"));
    QStringList labels;
    // One label per bar, most of them blank: 0h, 4h, 8h, 12h, 16h and 20h are written.
    for (int h = 0; h < 24; ++h) labels << (h % 4 == 0 ? QStringLiteral("%1h").arg(h) : QString());
    const QList<double> bars = hourlyBars();
    chart->setBars(bars, labels, SimpleBarChart::axisMaxOf(bars));
    chart->setValueText(money);
    chart_ = chart;
    column_->addWidget(chart_);
    // The chart draws 24 hours, the table lists those with a sale. They are sorted in a copy, so
    // data_ keeps the order it was read in.
    QList<HourFigures> hours;
    for (const HourFigures& h : data_.hours)
        if (h.saleCount > 0) hours.append(h);
    std::sort(hours.begin(), hours.end(), [](const HourFigures& a, const HourFigures& b) { return a.hour < b.hour; });
    // On this branch hourly_ stays null, so hourlyTable() returns null for a day without sales;
    // top_ below behaves the same way.
    if (hours.isEmpty()) {
        column_->addWidget(greyNote(QStringLiteral("Aucune vente aujourd'hui"), tints));
    } else {
        hourly_ = figuresTable({QStringLiteral("Heure"), QStringLiteral("Ventes"), QStringLiteral("CA")}, int(hours.size()), tints);
        hourly_->setObjectName(QStringLiteral("hourlyTable"));
        for (int r = 0; r < hours.size(); ++r) {
            // Padded to two digits, so hour 9 reads "09h", unlike the labels of the chart.
            setCell(hourly_, r, 0, QStringLiteral("%1h").arg(hours[r].hour, 2, 10, QLatin1Char('0')));
            setCell(hourly_, r, 1, QString::number(hours[r].saleCount));
            setCell(hourly_, r, 2, money(hours[r].revenue));
        }
        fitHeight(hourly_);
        column_->addWidget(hourly_);
    }

    section(QStringLiteral("Top 5 produits du jour"));
    if (data_.top.isEmpty()) {
        column_->addWidget(greyNote(QStringLiteral("Aucune vente aujourd'hui"), tints));
    } else {
        top_ = figuresTable({QStringLiteral("Produit"), QStringLiteral("Qté"), QStringLiteral("CA")}, int(data_.top.size()), tints);
        top_->setObjectName(QStringLiteral("topTable"));
        for (int r = 0; r < data_.top.size(); ++r) {
            const TopProduct& p = data_.top[r];
            setCell(top_, r, 0, p.title.value_or(QString()));
            setCell(top_, r, 1, plainQuantity(p.totalQty));
            setCell(top_, r, 2, money(p.totalRevenue));
        }
        fitHeight(top_);
        // Undoes the stretch fitHeight() gave the last column: here the product title takes the
        // spare width, and the figures keep to their content at the right.
        top_->horizontalHeader()->setStretchLastSection(false);
        top_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        column_->addWidget(top_);
    }

    section(QStringLiteral("Situation caisse"));
    auto statRow = [this](const QString& label, double amount, bool bold) {
        auto* row = new QHBoxLayout;
        auto* l = plain(label);
        auto* a = plain(money(amount));
        a->setObjectName(QStringLiteral("figure:") + label);
        const QFont font = theme::scaledFont(14, bold ? QFont::Bold : QFont::Normal);
        l->setFont(font);
        a->setFont(font);
        row->addWidget(l);
        row->addStretch(1);
        row->addWidget(a);
        column_->addLayout(row);
    };
    // The signs are part of the labels and the amounts are shown as computeDayStats() gave them.
    // The expected cash is its figure too, not a sum made here.
    statRow(QStringLiteral("Fond d'ouverture"), data_.cash.openingCash, false);
    statRow(QStringLiteral("+ Ventes espèces"), data_.cash.totalCashSales, false);
    statRow(QStringLiteral("- Remboursements espèces"), data_.cash.totalCashRefunds, false);
    statRow(QStringLiteral("- Dépenses espèces"), data_.cash.totalCashExpenses, false);
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(tints.rule));
    column_->addWidget(rule);
    statRow(QStringLiteral("= Théorique caisse"), data_.cash.expectedCash, true);
    // Takes the spare height, so a short report stays at the top instead of spreading its
    // sections.
    column_->addStretch(1);
    // Applied again because the constructor's call came before these sections existed.
    reading_order::apply(this);
}

// The label must match the caption exactly, sign included, as in "+ Ventes espèces". An unknown
// label, or a report not loaded yet, gives an empty text.
QString ZReportDialog::figureText(const QString& label) const {
    auto* value = findChild<QLabel*>(QStringLiteral("figure:") + label);
    return value ? value->text() : QString();
}

// One entry per empty list, so two at most, and none while the report is loading.
QStringList ZReportDialog::emptyNotes() const {
    QStringList out;
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("emptyNote"))) out << l->text();
    return out;
}

// The figures are those read when the dialog opened; the time at the head of the receipt is that
// of the print.
void ZReportDialog::print() {
    if (printing_ || loading_) return;
    printing_ = true;
    print_->setEnabled(false);
    QPointer<ZReportDialog> self(this);
    const bool sent = PrintService::instance().printZReport(zReportLines(data_, Clock::now()));
    // The dialog may have been destroyed during the call, so no member may be touched before this
    // test.
    if (!self) return;
    printing_ = false;
    print_->setEnabled(true);
    // The printer service answers whether a receipt printer took the lines: say which.
    if (sent)
        SnackBar::show(this, QStringLiteral("État Z envoyé à l'impression"), SnackBar::Kind::Success);
    else
        SnackBar::show(this, QStringLiteral("État Z non imprimé : aucune imprimante de tickets"), SnackBar::Kind::Error);
}

} // namespace kestrova
