#pragma once
// The one grammar for numbers typed, imported or stored as text: optional white space around an
// optional sign, digits with at most one decimal point. No exponent, no "nan" or "inf".
#include <QString>
#include <optional>

namespace kestrova {

std::optional<double> parseDecimal(const QString& text);
// A whole number in the same grammar, without a decimal point.
std::optional<qint64> parseInteger(const QString& text);

// The number grammar of the shop's CSV files: optional white space around an optional sign,
// digits with at most one decimal point, then an optional exponent ("e" or "E", an optional sign,
// digits): "1e3", "2.5E-3", "-1e+21". A text of this grammar too large for a double gives an
// infinity of its sign, so that a caller can tell "too large" from "no number"; one too small
// gives 0 or the nearest double.
std::optional<double> parseNumber(const QString& text);

// The value with exactly `decimals` decimals, a half rounded away from zero on its shortest
// decimal text (the digits a person typed): 2.675 gives "2.68" and 0.15 gives "0.2", where the
// double itself lies just below the half. A value that rounds to zero has no sign.
QString decimalText(double value, int decimals);

} // namespace kestrova
