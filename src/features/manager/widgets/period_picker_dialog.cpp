/*
 * Shows one calendar for a day or two side by side for a period, with a summary line under them.
 * Each change of selection goes through updateOk, which rewrites the summary and, for a period,
 * allows OK only when the days are in order. The static openers build the dialog, hand it to the
 * barrier and pass the chosen days to a callback once it is accepted; any other ending calls
 * nothing.
 */
#include "features/manager/widgets/period_picker_dialog.h"

#include "core/utils/clock.h"
#include "shared/theme/theme.h"
#include "shared/widgets/french_calendar.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// Brings a starting day into the range the calendars offer: an invalid or future day becomes
// today, one before kFirstDay becomes kFirstDay.
QDate bounded(const QDate& day) {
    const QDate today = Clock::today();
    if (!day.isValid() || day > today) return today;
    return day < PeriodPickerDialog::kFirstDay ? PeriodPickerDialog::kFirstDay : day;
}

QCalendarWidget* calendarFor(const QDate& day, QWidget* parent) {
    auto* calendar = new QCalendarWidget(parent);
    useFrenchCalendar(calendar);
    calendar->setDateRange(PeriodPickerDialog::kFirstDay, Clock::today());
    calendar->setSelectedDate(bounded(day));
    calendar->setGridVisible(true);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Digits typed into a calendar open its date editor, which applies them a moment later: a
    // scanner's code would become a day nobody chose (the first one allowed). Days are chosen with
    // the arrows and the mouse.
    calendar->setDateEditEnabled(false);
    return calendar;
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::scaledFont(13, QFont::Bold));
    return label;
}

} // namespace

// Only a period gives last_ a calendar; the tests on last_ further down tell the two forms apart
// by that.
PeriodPickerDialog::PeriodPickerDialog(bool range, const QDate& first, const QDate& last) {
    setWindowTitle(range ? QStringLiteral("Choisir une période") : QStringLiteral("Choisir une date"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    auto* calendars = new QHBoxLayout;
    calendars->setSpacing(16);
    first_ = calendarFor(first, this);
    first_->setObjectName(QStringLiteral("firstCalendar"));
    if (range) {
        auto* left = new QVBoxLayout;
        left->addWidget(caption(QStringLiteral("Du")));
        left->addWidget(first_);
        calendars->addLayout(left);
        last_ = calendarFor(last, this);
        last_->setObjectName(QStringLiteral("lastCalendar"));
        auto* right = new QVBoxLayout;
        right->addWidget(caption(QStringLiteral("Au")));
        right->addWidget(last_);
        calendars->addLayout(right);
    } else {
        calendars->addWidget(first_);
    }
    layout->addLayout(calendars);
    summary_ = new QLabel;
    summary_->setTextFormat(Qt::PlainText);
    summary_->setStyleSheet(QStringLiteral("color: #757575;"));
    layout->addWidget(summary_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"));
    ok_ = new QPushButton(QStringLiteral("OK"));
    ok_->setObjectName(QStringLiteral("pickButton"));
    // In a dialog a focused auto-default button takes over Enter; without this, Enter could cancel
    // instead of reaching OK.
    cancel_->setAutoDefault(false);
    ok_->setDefault(true);
    actions->addWidget(cancel_);
    actions->addWidget(ok_);
    layout->addLayout(actions);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(first_, &QCalendarWidget::selectionChanged, this, &PeriodPickerDialog::updateOk);
    // Activating a day, by double click or Enter, accepts at once only in the single form. In a
    // period it would close the dialog while the other end may still have to be chosen.
    if (last_) connect(last_, &QCalendarWidget::selectionChanged, this, &PeriodPickerDialog::updateOk);
    else connect(first_, &QCalendarWidget::activated, this, &QDialog::accept);
    // The starting days were set before the signals were connected, so the first summary and the
    // state of OK are worked out here.
    updateOk();
    adjustSize();
    // A scanner's Enter would pick the day shown: the burst is refused and the dialog stays.
    ScanEnterGuard::install(this, {}, [this](QWidget*) { summary_->setText(kScanIsNoDate); });
    reading_order::apply(this);
}

// Also replaces the notice about a refused scan as soon as another day is selected. The single
// form returns early and leaves OK enabled, since one day cannot be out of order.
void PeriodPickerDialog::updateOk() {
    const QDate a = first_->selectedDate();
    if (!last_) {
        summary_->setText(a.toString(QStringLiteral("dd/MM/yyyy")));
        return;
    }
    const QDate b = last_->selectedDate();
    // The same day at both ends is a valid period of one day.
    const bool valid = b >= a;
    ok_->setEnabled(valid);
    // daysTo counts the steps between the days, so one is added to include both ends: from 01/03
    // to 03/03 is 2 steps, shown as 3 days.
    summary_->setText(valid ? QStringLiteral("%1 — %2 (%3 jours)")
                                  .arg(a.toString(QStringLiteral("dd/MM/yyyy")), b.toString(QStringLiteral("dd/MM/yyyy")))
                                  .arg(a.daysTo(b) + 1)
                            : QStringLiteral("Le dernier jour précède le premier"));
}

// The choice arrives through the callback, not the return value, which is the dialog itself. An
// empty callback is accepted and the choice is then dropped.
PeriodPickerDialog* PeriodPickerDialog::pickRange(QWidget* over, const QDate& first, const QDate& last,
                                                  std::function<void(const QDate&, const QDate&)> chosen) {
    auto* dialog = new PeriodPickerDialog(true, first, last);
    TapOutsideBarrier::open(dialog, over, true, [dialog, done = std::move(chosen)](int result) {
        if (result != QDialog::Accepted || !done) return;
        const QDate a = dialog->first_->selectedDate();
        const QDate b = dialog->last_->selectedDate();
        // The order is tested again here because the disabled button guards only its own click,
        // not every way a dialog can be accepted.
        if (b >= a) done(a, b);
    });
    return dialog;
}

PeriodPickerDialog* PeriodPickerDialog::pickDay(QWidget* over, const QDate& day, std::function<void(const QDate&)> chosen) {
    // The day fills both ends, but the single form reads only the first.
    auto* dialog = new PeriodPickerDialog(false, day, day);
    TapOutsideBarrier::open(dialog, over, true, [dialog, done = std::move(chosen)](int result) {
        if (result == QDialog::Accepted && done) done(dialog->first_->selectedDate());
    });
    return dialog;
}

} // namespace kestrova
