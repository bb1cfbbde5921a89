#include "core/utils/decimal.h"

#include <cmath>

namespace kestrova {

namespace {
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
    if (digits == 0) return std::nullopt;
    bool ok = false;
    const double value = s.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(const QString& text) {
    const QString s = text.trimmed();
    if (s.contains(QLatin1Char('.'))) return std::nullopt;
    if (!parseDecimal(s)) return std::nullopt;
    bool ok = false;
    const qint64 value = s.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

} // namespace kestrova
