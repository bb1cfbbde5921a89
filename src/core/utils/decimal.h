#pragma once
// The one grammar for numbers typed, imported or stored as text: optional white space around an
// optional sign, digits with at most one decimal point. No exponent, no "nan" or "inf".
#include <QString>
#include <optional>

namespace kestrova {

std::optional<double> parseDecimal(const QString& text);
// A whole number in the same grammar, without a decimal point.
std::optional<qint64> parseInteger(const QString& text);

} // namespace kestrova
