/*
 * Turns text into numbers and numbers into rounded text, independently of the program's locale.
 * The parsers trim, then scan the text by hand so that only their own grammar reaches the library
 * conversion, and give no value for anything else. parseInteger relies on parseDecimal for its
 * grammar check, while parseNumber has its own scan because it accepts exponents. decimalText goes
 * the other way and rounds on characters, not on the double.
 */
#include "core/utils/decimal.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <charconv>
#include <limits>

namespace kestrova {

namespace {
// Narrower than QChar::isDigit, which also accepts the digits of other scripts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
} // namespace

std::optional<double> parseDecimal(const QString& text) {
    const QString s = text.trimmed();
    int i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
    int digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i])) {
            ++digits;
        } else if (s[i] == QLatin1Char('.') && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // Refuses empty text, a lone sign and a lone point, which the loop lets through.
    if (digits == 0) return std::nullopt;
    bool ok = false;
    const double value = s.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> parseNumber(const QString& text) {
    const QString s = text.trimmed();
    qsizetype i = 0;
    const bool negative = i < s.size() && s[i] == QLatin1Char('-');
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
    const qsizetype mantissaStart = i;
    int digits = 0;
    int magnitude = 0;  // decimal position of the first significant digit, 1 for "1", -2 for "0.001"
    bool point = false, significant = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i])) {
            ++digits;
            if (s[i] != QLatin1Char('0')) significant = true;
            // "0.001e2" counts down twice for the zeros after the point and stops at the 1, so
            // magnitude is -2.
            if (!point && significant) ++magnitude;
            else if (point && !significant) --magnitude;
        } else if (s[i] == QLatin1Char('.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return std::nullopt;
    long exponent = 0;
    if (i < s.size()) {
        if (s[i] != QLatin1Char('e') && s[i] != QLatin1Char('E')) return std::nullopt;
        ++i;
        const bool below = i < s.size() && s[i] == QLatin1Char('-');
        if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
        int exponentDigits = 0;
        // The cap keeps a long run of exponent digits from overflowing, and is still far beyond
        // the range of a double.
        for (; i < s.size() && isDigit(s[i]); ++i, ++exponentDigits)
            exponent = std::min(exponent * 10 + (s[i].unicode() - '0'), 100000L);
        if (exponentDigits == 0 || i < s.size()) return std::nullopt;
        if (below) exponent = -exponent;
    }
    // Only ASCII digits, a point, an "e" and a sign are left. from_chars ignores the locale (the
    // program runs under a French one) but takes no leading "+".
    const QByteArray latin = s.mid(mantissaStart).toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    // from_chars reports too large and too small with the same error and leaves value unset, so
    // the decimal position decides: "100e400" has 3 + 400 > 0 and becomes infinity, "0.001e-400"
    // has -2 - 400 and becomes 0.
    if (error == std::errc::result_out_of_range)
        value = significant && magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc() || end != latin.constData() + latin.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<qint64> parseInteger(const QString& text) {
    const QString s = text.trimmed();
    // parseDecimal accepts "12.0", so the point has to be refused before it is asked.
    if (s.contains(QLatin1Char('.'))) return std::nullopt;
    if (!parseDecimal(s)) return std::nullopt;
    bool ok = false;
    // Fails for well-formed text that does not fit in 64 bits.
    const qint64 value = s.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

QString decimalText(double value, int decimals) {
    if (!std::isfinite(value)) return QString::number(value);
    QString digits = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    qsizetype point = digits.indexOf(QLatin1Char('.'));
    // A whole number gets its point here, then zeros are added until the digit that decides the
    // rounding exists: 3 with two decimals becomes "3.000".
    if (point < 0) {
        point = digits.size();
        digits += QLatin1Char('.');
    }
    while (digits.size() - point - 1 < decimals + 1) digits += QLatin1Char('0');
    // Only the first dropped digit matters: in "2.675" with two decimals it is the 5, so "2.67"
    // goes up to "2.68".
    const bool up = digits[point + decimals + 1] >= QLatin1Char('5');
    digits.truncate(decimals > 0 ? point + decimals + 1 : point);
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
        // The carry ran through every digit: 9.995 is cut to "9.99", turns into "0.00" and needs
        // the leading 1 to give "10.00".
        if (i < 0) digits.prepend(QLatin1Char('1'));
    }
    // Tested after rounding, so -0.004 with two decimals gives "0.00".
    const bool zero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); });
    if (value < 0 && !zero) digits.prepend(QLatin1Char('-'));
    return digits;
}

} // namespace kestrova
