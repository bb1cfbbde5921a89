#pragma once
// The time source of the whole program; tests fix it.
#include <QDate>
#include <QDateTime>
#include <QString>

namespace kestrova {

class Clock {
public:
    static QDateTime now();
    static QDate today() { return now().date(); }
    static void setFixed(const QDateTime& t);  // tests: every now() gives t
    static void advance(qint64 ms);            // tests: move the fixed time on
    static void reset();                       // back to the system clock
};

// The house form of a stored time: ISO-8601 local time with milliseconds.
QString toIso(const QDateTime& t);
inline QString nowIso() { return toIso(Clock::now()); }
// "yyyy-MM-dd" of a day, and the bounds [day, next day) as stored texts.
QString dayText(const QDate& day);
QString dayStartIso(const QDate& day);
QString nextDayStartIso(const QDate& day);
// Reads a stored time in the house form (also without milliseconds, or with a space for "T").
QDateTime parseIso(const QString& text);

} // namespace kestrova
