/*
 * Gives the current time, which can be frozen and moved by hand, and converts times to and from
 * their stored text.
 */
#include "core/utils/clock.h"

#include <optional>

namespace kestrova {

namespace {
// A function-local static exists from its first use, whatever the initialisation order of other
// files.
std::optional<QDateTime>& fixedTime() {
    static std::optional<QDateTime> t;
    return t;
}
} // namespace

QDateTime Clock::now() { return fixedTime() ? *fixedTime() : QDateTime::currentDateTime(); }
void Clock::setFixed(const QDateTime& t) { fixedTime() = t; }
void Clock::advance(qint64 ms) {
    // Does nothing while the system clock is in use.
    if (fixedTime()) fixedTime() = fixedTime()->addMSecs(ms);
}
void Clock::reset() { fixedTime().reset(); }

// Fixed width, largest unit first: comparing two texts compares their local times.
QString toIso(const QDateTime& t) { return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }
QString dayText(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }
QString dayStartIso(const QDate& day) { return dayText(day) + QStringLiteral("T00:00:00.000"); }
QString nextDayStartIso(const QDate& day) { return dayStartIso(day.addDays(1)); }

QDateTime parseIso(const QString& text) {
    QString s = text.trimmed();
    if (s.size() > 10 && s.at(10) == QLatin1Char(' ')) s[10] = QLatin1Char('T');
    for (const auto* fmt : {"yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm"}) {
        QDateTime t = QDateTime::fromString(s, QString::fromLatin1(fmt));
        if (t.isValid()) return t;
    }
    // An invalid QDateTime when no form matches; callers must test isValid().
    return {};
}

} // namespace kestrova
