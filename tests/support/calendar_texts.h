#pragma once
// What a QCalendarWidget draws, read from its parts: the month in its header and the day names
// along the top of its grid, left to right.
#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QStringList>
#include <QTableView>
#include <QToolButton>

namespace kestrova::test {

inline QString shownMonth(const QCalendarWidget* calendar) {
    const auto* button = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    return button ? button->text() : QString();
}

inline QStringList shownDayNames(const QCalendarWidget* calendar) {
    const auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    if (!view || !view->model()) return {};
    const int first = calendar->verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader ? 0 : 1;
    QStringList names;
    for (int column = first; column < view->model()->columnCount(); ++column)
        names << view->model()->index(0, column).data().toString();
    return names;
}

} // namespace kestrova::test
