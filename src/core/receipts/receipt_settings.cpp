/*
 * Fills the receipt settings from the stored configuration, in one variant for page and screen and
 * one for the receipt printer. Fields a variant does not load keep the defaults of the struct.
 */
#include "core/receipts/receipt_settings.h"

#include "core/repositories/config_repository.h"

#include <cmath>

namespace kestrova {

namespace {
// The fallback stands in for a missing key only; a stored empty text is returned as it is.
QString valueOr(ConfigRepository& config, const QString& key, const QString& fallback = {}) {
    return config.getValue(key).value_or(fallback);
}
} // namespace

ReceiptSettings ReceiptSettings::loadForPage(ConfigRepository& config) {
    ReceiptSettings s;
    s.storeName = config.getStoreName();
    s.address = valueOr(config, QStringLiteral("store_address"));
    s.currency = config.getCurrencySymbol();
    s.footer = valueOr(config, QStringLiteral("receipt_footer"));
    s.taxLabel = valueOr(config, QStringLiteral("tax_label"), QStringLiteral("TVA"));
    s.paperWidthMm = config.getReceiptPaperWidth();
    // The repository holds the size within 7 to 16, and a fraction is rounded to the nearest
    // whole: 10.5 gives 11.
    s.fontSize = int(std::lround(config.getReceiptFontSize()));
    return s;
}

// Font size and paper width are not read, so they stay at 10 and 80.
ReceiptSettings ReceiptSettings::loadForPrinter(ConfigRepository& config) {
    ReceiptSettings s;
    s.storeName = config.getStoreName();
    s.address = valueOr(config, QStringLiteral("store_address"));
    s.address2 = valueOr(config, QStringLiteral("store_address2"));
    s.city = valueOr(config, QStringLiteral("store_city"));
    s.phone = valueOr(config, QStringLiteral("store_phone"));
    s.email = valueOr(config, QStringLiteral("store_email"));
    s.taxId = valueOr(config, QStringLiteral("store_tax_id"));
    s.currency = config.getCurrencySymbol();
    s.footer = valueOr(config, QStringLiteral("receipt_footer"));
    s.taxLabel = valueOr(config, QStringLiteral("tax_label"), QStringLiteral("TVA"));
    return s;
}

} // namespace kestrova
