/*
 * Turns the text of a form field into either no message or the French refusal to show. Price and
 * quantity share one numeric check that differs in its texts and maximum, the title check builds
 * on the required check, and the barcode check tells an empty field from a wrong code before it
 * asks isValidBarcode. Nothing is remembered between calls, so the order of calls is free.
 */
#include "core/utils/validators.h"

#include "core/utils/decimal.h"
#include "core/utils/ean13.h"

namespace kestrova::validators {

namespace {

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// Filled by position in braces below, so the order of the members must stay as it is.
struct NumberMessages {
    const char* missing;
    const char* invalid;
    const char* negative;
    QString tooLarge;
    double maximum;
};

// The first test that fails gives the message. With a maximum of 1e9, "-1" gets the negative text,
// while "1000000000" passes because the bound itself is allowed.
Message validateNonNegative(const QString& text, const NumberMessages& m) {
    if (isBlank(text)) return QString::fromUtf8(m.missing);
    QString normalised = text.trimmed();
    normalised.replace(QLatin1Char(','), QLatin1Char('.'));
    const auto value = parseDecimal(normalised);
    if (!value) return QString::fromUtf8(m.invalid);
    if (*value < 0) return QString::fromUtf8(m.negative);
    if (*value > m.maximum) return m.tooLarge;
    return std::nullopt;
}

} // namespace

QString priceTooLarge() { return QStringLiteral("Prix hors limites (1 000 000 000 au plus)"); }

QString quantityTooLarge() { return QStringLiteral("Quantité hors limites (1 000 000 000 au plus)"); }

Message validateRequired(const QString& text) {
    if (isBlank(text)) return QStringLiteral("Désignation est obligatoire");
    return std::nullopt;
}

Message validateTitle(const QString& text) {
    if (auto missing = validateRequired(text)) return missing;
    // QString counts UTF-16 units, so an emoji outside the basic plane takes two of the 200.
    if (text.trimmed().size() > kMaxTitleLength)
        return QStringLiteral("La désignation ne peut pas dépasser %1 caractères").arg(kMaxTitleLength);
    return std::nullopt;
}

Message validatePrice(const QString& text) {
    return validateNonNegative(
        text, {"Le prix est obligatoire", "Prix invalide", "Le prix ne peut pas être négatif",
               priceTooLarge(), kMaxPrice});
}

Message validateStockQty(const QString& text) {
    return validateNonNegative(text, {"La quantité est obligatoire", "Quantité invalide",
                                      "La quantité ne peut pas être négative",
                                      quantityTooLarge(), kMaxQuantity});
}

Message validateBarcode(const QString& text) {
    if (isBlank(text)) return QStringLiteral("Le code-barres est obligatoire");
    if (!isValidBarcode(text.trimmed())) return QStringLiteral("Code-barres invalide (EAN-13 ou CODE128 attendu)");
    return std::nullopt;
}

bool isValidBarcode(const QString& code) {
    const QString c = code.trimmed();
    if (c.isEmpty()) return false;
    // Thirteen digits are judged as EAN-13 alone: a wrong check digit is final and does not fall
    // through to the looser rule, which 12 or 14 digits do reach.
    if (ean13::isDigits(c, 13)) return ean13::hasValidCheckDigit(c);
    if (c.size() > 48) return false;
    for (QChar ch : c)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E) return false;
    return true;
}

} // namespace kestrova::validators
