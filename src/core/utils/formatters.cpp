/*
 * Builds display text from amounts, dates and quantities. Amounts are rounded by centsText and
 * then regrouped character by character, so the digits shown follow the money rounding rule. The
 * date functions taking text parse it first and hand over to those taking a QDateTime.
 */
#include "core/utils/formatters.h"

#include "core/utils/clock.h"
#include "core/utils/money.h"

#include <QLocale>
#include <cmath>

namespace kestrova::formatters {

namespace {

constexpr QChar kGroupSeparator(0x202F);  // narrow no-break space

} // namespace

QString formatCurrency(double amount, const QString& symbol) {
    if (!std::isfinite(amount)) return QString::number(amount) + QLatin1Char(' ') + symbol;
    // The sign is left out so that the grouping below counts digits only.
    const QString fixed = centsText(std::fabs(amount));
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    const QStringView whole = QStringView(fixed).left(point);
    const QStringView cents = QStringView(fixed).mid(point + 1);

    QString out;
    out.reserve(fixed.size() + fixed.size() / 3 + symbol.size() + 3);
    // A value that rounds to zero is written without a sign.
    if (amount < 0 && fixed != QLatin1String("0.00")) out += QLatin1Char('-');
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A separator goes wherever a multiple of three digits remains: 1234567 gets one before
        // the 2 (six left) and one before the 5 (three left).
        if (i > 0 && (whole.size() - i) % 3 == 0) out += kGroupSeparator;
        out += whole[i];
    }
    out += QLatin1Char(',');
    out += cents;
    out += QLatin1Char(' ');
    out += symbol;
    return out;
}

QString formatDate(const QDateTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
}

QString formatDate(const QString& isoTime) { return formatDate(parseIso(isoTime)); }

QString formatDateShort(const QDateTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString formatDateShort(const QString& isoTime) {
    // A stored day alone ("2024-03-05") is a valid input too.
    const QDateTime t = parseIso(isoTime);
    if (t.isValid()) return formatDateShort(t);
    // Only the first ten characters are read, so whatever follows the day is ignored.
    const QDate day = QDate::fromString(isoTime.left(10), QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString formatQuantity(double quantity, const QString& unit) {
    // Decided before rounding: 3 gives "3", but 2.999 gives "3.00".
    const bool whole = std::isfinite(quantity) && quantity == std::floor(quantity);
    const QString number = QString::number(quantity, 'f', whole ? 0 : 2);
    return number + QLatin1Char(' ') + unit;
}

} // namespace kestrova::formatters
