#include "core/utils/validators.h"

#include "core/utils/decimal.h"

namespace kestrova::validators {

namespace {

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

struct NumberMessages {
    const char* missing;
    const char* invalid;
    const char* negative;
};

Message validateNonNegative(const QString& text, const NumberMessages& m) {
    if (isBlank(text)) return QString::fromUtf8(m.missing);
    QString normalised = text.trimmed();
    normalised.replace(QLatin1Char(','), QLatin1Char('.'));
    const auto value = parseDecimal(normalised);
    if (!value) return QString::fromUtf8(m.invalid);
    if (*value < 0) return QString::fromUtf8(m.negative);
    return std::nullopt;
}

bool isEan13Digits(const QString& code) {
    if (code.size() != 13) return false;
    for (QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool hasRightEan13CheckDigit(const QString& code) {
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (code[i].unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    return (10 - sum % 10) % 10 == code[12].unicode() - '0';
}

} // namespace

Message validateRequired(const QString& text) {
    if (isBlank(text)) return QStringLiteral("Désignation est obligatoire");
    return std::nullopt;
}

Message validatePrice(const QString& text) {
    return validateNonNegative(
        text, {"Le prix est obligatoire", "Prix invalide", "Le prix ne peut pas être négatif"});
}

Message validateStockQty(const QString& text) {
    return validateNonNegative(text, {"La quantité est obligatoire", "Quantité invalide",
                                      "La quantité ne peut pas être négative"});
}

Message validateBarcode(const QString& text) {
    if (isBlank(text)) return QStringLiteral("Le code-barres est obligatoire");
    if (!isValidBarcode(text.trimmed())) return QStringLiteral("Code-barres invalide (EAN-13 ou CODE128 attendu)");
    return std::nullopt;
}

bool isValidBarcode(const QString& code) {
    const QString c = code.trimmed();
    if (c.isEmpty()) return false;
    if (isEan13Digits(c)) return hasRightEan13CheckDigit(c);
    if (c.size() > 48) return false;
    for (QChar ch : c)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E) return false;
    return true;
}

} // namespace kestrova::validators
