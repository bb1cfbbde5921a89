#pragma once
// The number fields of the catalogue screens: what a field keeps of what is typed or pasted, and
// how stored numbers are written back into fields and lists.
#include <QString>
#include <functional>
#include <optional>

class QLineEdit;

namespace kestrova::number_field {

// The longest leading part made of digits, at most one "." or ",", and at most `decimals` digits
// after it: "12.345" with 2 gives "12.34", "-3" gives "".
QString decimalPrefix(const QString& text, int decimals);
// The leading run of digits.
QString digitsPrefix(const QString& text);
// Keeps only what `keep` returns of each edit, the cursor staying where it was.
void filterAsTyped(QLineEdit* field, std::function<QString(const QString&)> keep);

// The shortest decimal text that reads back to the number, always with a point: 120 gives
// "120.0", 12.5 gives "12.5".
QString decimalText(double value);
// A whole number without decimals ("12"), any other in its shortest decimal text ("1.5").
QString quantityText(double value);
// A field's text with every "," read as "."; none when it is no number.
std::optional<double> readDecimal(const QString& text);

} // namespace kestrova::number_field
