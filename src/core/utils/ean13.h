#pragma once
// The EAN-13 check digit, shared by the barcode validation, the label generator and the code maker.
#include <QString>

namespace kestrova::ean13 {

// True when the text is exactly `count` ASCII digits (no sign, no space).
bool isDigits(const QString& text, int count);
// The check digit of twelve digits: weights 1 and 3 from the first digit on, then (10 - sum mod 10)
// mod 10. The text must be twelve digits (only the first twelve are read).
int checkDigit(const QString& twelveDigits);
// Twelve digits followed by their check digit.
QString withCheckDigit(const QString& twelveDigits);
// Thirteen digits whose last one is the check digit of the first twelve.
bool hasValidCheckDigit(const QString& code);

} // namespace kestrova::ean13
