#pragma once
// The shop's calendars read in French whatever the machine's own language: French month and day
// names, weeks starting on Monday. A calendar left to the system's locale showed "December" and
// weeks from Sunday on a machine set to C.UTF-8.
#include <QCalendarWidget>
#include <QLocale>

namespace kestrova {

inline void useFrenchCalendar(QCalendarWidget* calendar) {
    calendar->setLocale(QLocale(QLocale::French, QLocale::France));
    calendar->setFirstDayOfWeek(Qt::Monday);
}

} // namespace kestrova
