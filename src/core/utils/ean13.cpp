/*
 * Computes and checks the last digit of a barcode from plain text; checkDigit does no validation,
 * so hasValidCheckDigit runs isDigits first.
 */
#include "core/utils/ean13.h"

namespace kestrova::ean13 {

bool isDigits(const QString& text, int count) {
    if (text.size() != count) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

int checkDigit(const QString& twelveDigits) {
    int sum = 0;
    for (int i = 0; i < 12 && i < twelveDigits.size(); ++i)
        sum += (twelveDigits[i].unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    // 400638133393 sums to 89, giving 1; the outer modulo turns 10 into 0 when the sum ends in 0.
    return (10 - sum % 10) % 10;
}

QString withCheckDigit(const QString& twelveDigits) {
    return twelveDigits + QChar(QLatin1Char(char('0' + checkDigit(twelveDigits))));
}

bool hasValidCheckDigit(const QString& code) {
    return isDigits(code, 13) && checkDigit(code) == code[12].unicode() - '0';
}

} // namespace kestrova::ean13
