#include "core/utils/money.h"

#include <QLocale>
#include <cmath>

namespace kestrova {

QString centsText(double amount) {
    if (!std::isfinite(amount)) return QString::number(amount);
    // The shortest text that reads back as the same double: the decimal a person typed.
    QString digits = QString::number(std::fabs(amount), 'f', QLocale::FloatingPointShortest);
    qsizetype point = digits.indexOf(QLatin1Char('.'));
    if (point < 0) {
        point = digits.size();
        digits += QLatin1Char('.');
    }
    while (digits.size() - point - 1 < 3) digits += QLatin1Char('0');
    const bool up = digits[point + 3] >= QLatin1Char('5');
    digits.truncate(point + 3);
    if (up) {
        qsizetype i = digits.size() - 1;
        for (; i >= 0; --i) {
            if (digits[i] == QLatin1Char('.')) continue;
            if (digits[i] != QLatin1Char('9')) {
                digits[i] = QChar(digits[i].unicode() + 1);
                break;
            }
            digits[i] = QLatin1Char('0');
        }
        if (i < 0) digits.prepend(QLatin1Char('1'));
    }
    if (amount < 0 && digits != QLatin1String("0.00")) digits.prepend(QLatin1Char('-'));
    return digits;
}

double roundCents(double amount) {
    if (!std::isfinite(amount)) return amount;
    return centsText(amount).toDouble();
}

double floorCents(double amount) { return std::floor(roundCents(amount)); }

} // namespace kestrova
