/*
 * Keeps settings as text in the key and value columns of the config table and hands them out as
 * typed values with defaults. The named getters and setters are thin calls to a few helpers, which
 * all end in getValue and setValue, where the table is read and written. A getter and its setter
 * each spell out the key, so a renamed key must change in both. A repository bound to a
 * transaction does not log its own calls; writeTogether, which creates it, does so for the whole
 * group.
 */
#include "core/repositories/config_repository.h"

#include "core/repositories/repository_support.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"

#include <QtGlobal>

namespace kestrova {

// Nothing is returned when the key has no row, which differs from an empty text stored under it.
// The helpers rely on this to decide when a default applies.
std::optional<QString> ConfigRepository::getValue(const QString& key) {
    const auto read = [&]() -> std::optional<QString> {
        DatabaseAdapter::Query q;
        q.columns = {QStringLiteral("value")};
        q.where = QStringLiteral("key = ?");
        q.whereArgs = {key};
        q.limit = 1;
        const Rows rows = adapter().query(QStringLiteral("config"), q);
        if (rows.isEmpty()) return std::nullopt;
        return rows.first().value(QStringLiteral("value")).toString();
    };
    // Inside writeTogether a failing read simply passes up and is logged there, once.
    if (tx_) return read();
    return loggedCall("ConfigRepository", "getValue", read);
}

void ConfigRepository::setValue(const QString& key, const QString& value) {
    // Bound to a transaction, the failure is the one of writeTogether and logged there.
    if (tx_) return setValue(*tx_, key, value);
    // The lambda calls the overload that takes an adapter, so bound and unbound writes share one
    // insert.
    loggedCall("ConfigRepository", "setValue", [&] { setValue(db_.adapter(), key, value); });
}

// Inserting with Replace covers both a new key and an existing one, so callers need not check
// first.
void ConfigRepository::setValue(DatabaseAdapter& tx, const QString& key, const QString& value) {
    tx.insert(QStringLiteral("config"), {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}},
              DatabaseAdapter::Conflict::Replace);
}

// Runs several writes in one transaction. The callback must write through the repository it is
// given, since only that one carries the transaction, and must not keep the reference, as the
// object ends with the call.
void ConfigRepository::writeTogether(const std::function<void(ConfigRepository&)>& writes) {
    loggedCall("ConfigRepository", "writeTogether", [&] {
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            ConfigRepository bound(db_, tx);
            writes(bound);
        });
    });
}

// The default stays in place when the key is missing or its text does not parse. The limits come
// last and so apply to stored value and default alike: with limits 7 and 16, a stored 40 reads as
// 16. A limit left out is not checked.
double ConfigRepository::getNumber(const QString& key, double fallback, std::optional<double> lo, std::optional<double> hi) {
    double v = fallback;
    if (const auto stored = getValue(key))
        if (const auto parsed = parseDecimal(*stored)) v = *parsed;
    if (lo && v < *lo) v = *lo;
    if (hi && v > *hi) v = *hi;
    return v;
}

// The same steps as getNumber for whole numbers.
qint64 ConfigRepository::getInteger(const QString& key, qint64 fallback, std::optional<qint64> lo, std::optional<qint64> hi) {
    qint64 v = fallback;
    if (const auto stored = getValue(key))
        if (const auto parsed = parseInteger(*stored)) v = *parsed;
    if (lo && v < *lo) v = *lo;
    if (hi && v > *hi) v = *hi;
    return v;
}

// Only the exact text 1 counts as true. Any other stored text, even "true", reads as false, and
// the default is used only when nothing is stored.
bool ConfigRepository::flag(const QString& key, bool fallback) {
    const auto stored = getValue(key);
    return stored ? *stored == QLatin1String("1") : fallback;
}

// A stored empty text wins over the default.
QString ConfigRepository::text(const QString& key, const QString& fallback) { return getValue(key).value_or(fallback); }

// Clamps before writing, so a paper width of 250 is stored as the limit of 210 and the caller gets
// no error. `lo` must not exceed `hi`, as qBound requires.
void ConfigRepository::setFixed(const QString& key, double value, double lo, double hi, int decimals) {
    setValue(key, decimalText(qBound(lo, value, hi), decimals));
}

// Writes the 1 that flag() looks for; 0 records an explicit no, which overrides a default of true.
void ConfigRepository::setFlag(const QString& key, bool value) {
    setValue(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double ConfigRepository::getMaxDiscountPercent() { return getNumber(QStringLiteral("max_discount_percent"), 10); }
double ConfigRepository::getBusinessDefaultDiscountPercent() {
    return getNumber(QStringLiteral("business_default_discount_percent"), 0);
}
QString ConfigRepository::getCurrencySymbol() { return text(QStringLiteral("currency_symbol"), QStringLiteral("DA")); }
QString ConfigRepository::getStoreName() { return text(QStringLiteral("store_name"), QStringLiteral("Mon Commerce")); }
QString ConfigRepository::getDisplayName() { return text(QStringLiteral("display_name"), QStringLiteral("QOR")); }
// These limits repeat those of setReceiptFontSize, so a row written by other means is held to the
// same range.
double ConfigRepository::getReceiptFontSize() { return getNumber(QStringLiteral("receipt_font_size"), 10, 7, 16); }
double ConfigRepository::getReceiptPaperWidth() { return getNumber(QStringLiteral("receipt_paper_width_mm"), 80, 48, 210); }
bool ConfigRepository::getAutoPrintReceipt() { return flag(QStringLiteral("auto_print_receipt"), true); }
bool ConfigRepository::getTicketPrintingEnabled() { return flag(QStringLiteral("ticket_printing_enabled"), true); }
// Off until it is stored as 1, unlike the other flags here, which default to on.
bool ConfigRepository::getMobilePosEnabled() { return flag(QStringLiteral("mobile_pos_enabled"), false); }
double ConfigRepository::getLabelWidth() { return getNumber(QStringLiteral("label_width_mm"), 35, 10, 80); }
double ConfigRepository::getLabelHeight() { return getNumber(QStringLiteral("label_height_mm"), 45, 10, 100); }
double ConfigRepository::getLabelMargin() { return getNumber(QStringLiteral("label_margin_mm"), 2, 0, 10); }
double ConfigRepository::getBarcodeWidthPercent() { return getNumber(QStringLiteral("barcode_width_percent"), 80, 30, 100); }
double ConfigRepository::getBarcodeHeightMm() { return getNumber(QStringLiteral("barcode_height_mm"), 20, 3, 30); }
double ConfigRepository::getBarcodeBarThickness() { return getNumber(QStringLiteral("barcode_bar_thickness"), 1.5, 0.5, 5); }
double ConfigRepository::getBarcodeTextSpacing() { return getNumber(QStringLiteral("barcode_text_spacing_mm"), 1, 0, 10); }
double ConfigRepository::getFontSizeName() { return getNumber(QStringLiteral("font_size_name"), 8, 5, 20); }
double ConfigRepository::getFontSizePrice() { return getNumber(QStringLiteral("font_size_price"), 10, 5, 20); }
double ConfigRepository::getFontSizeCode() { return getNumber(QStringLiteral("font_size_code"), 7, 5, 20); }
bool ConfigRepository::getShowProductName() { return flag(QStringLiteral("show_product_name"), true); }
bool ConfigRepository::getShowPrice() { return flag(QStringLiteral("show_price"), true); }
bool ConfigRepository::getShowCodeText() { return flag(QStringLiteral("show_code_text"), true); }
QString ConfigRepository::getPriceFontWeight() { return text(QStringLiteral("price_font_weight"), QStringLiteral("bold")); }
QString ConfigRepository::getTextAlignment() { return text(QStringLiteral("text_alignment"), QStringLiteral("center")); }
QString ConfigRepository::getBarcodePosition() { return text(QStringLiteral("barcode_position"), QStringLiteral("top")); }
// The limits of 1 and 10 are applied before the narrowing to int, so the cast cannot lose
// anything.
int ConfigRepository::getPrintCopies() { return int(getInteger(QStringLiteral("print_copies"), 1, 1, 10)); }
// Any int is accepted; the limits only ensure that a larger stored number fits the cast.
int ConfigRepository::getLabelRotation() { return int(getInteger(QStringLiteral("label_rotation"), 0, INT_MIN, INT_MAX)); }

void ConfigRepository::setMaxDiscountPercent(double v) { setFixed(QStringLiteral("max_discount_percent"), v, 0, 50, 2); }
void ConfigRepository::setBusinessDefaultDiscountPercent(double v) {
    setFixed(QStringLiteral("business_default_discount_percent"), v, 0, 50, 2);
}
void ConfigRepository::setDisplayName(const QString& v) { setValue(QStringLiteral("display_name"), v); }
// Stored with no decimals, although the getter returns a double.
void ConfigRepository::setReceiptFontSize(double v) { setFixed(QStringLiteral("receipt_font_size"), v, 7, 16, 0); }
void ConfigRepository::setReceiptPaperWidth(double v) { setFixed(QStringLiteral("receipt_paper_width_mm"), v, 48, 210, 0); }
void ConfigRepository::setAutoPrintReceipt(bool v) { setFlag(QStringLiteral("auto_print_receipt"), v); }
void ConfigRepository::setTicketPrintingEnabled(bool v) { setFlag(QStringLiteral("ticket_printing_enabled"), v); }
void ConfigRepository::setMobilePosEnabled(bool v) { setFlag(QStringLiteral("mobile_pos_enabled"), v); }
void ConfigRepository::setLabelWidth(double v) { setFixed(QStringLiteral("label_width_mm"), v, 10, 80, 0); }
void ConfigRepository::setLabelHeight(double v) { setFixed(QStringLiteral("label_height_mm"), v, 10, 100, 0); }
// The margin keeps one decimal, while the label's width and height are stored with none.
void ConfigRepository::setLabelMargin(double v) { setFixed(QStringLiteral("label_margin_mm"), v, 0, 10, 1); }
void ConfigRepository::setBarcodeWidthPercent(double v) { setFixed(QStringLiteral("barcode_width_percent"), v, 30, 100, 0); }
void ConfigRepository::setBarcodeHeightMm(double v) { setFixed(QStringLiteral("barcode_height_mm"), v, 3, 30, 1); }
// The range starts at 0.5 and the default is 1.5, so this value needs its decimal.
void ConfigRepository::setBarcodeBarThickness(double v) { setFixed(QStringLiteral("barcode_bar_thickness"), v, 0.5, 5, 1); }
void ConfigRepository::setBarcodeTextSpacing(double v) { setFixed(QStringLiteral("barcode_text_spacing_mm"), v, 0, 10, 1); }
void ConfigRepository::setFontSizeName(double v) { setFixed(QStringLiteral("font_size_name"), v, 5, 20, 0); }
void ConfigRepository::setFontSizePrice(double v) { setFixed(QStringLiteral("font_size_price"), v, 5, 20, 0); }
void ConfigRepository::setFontSizeCode(double v) { setFixed(QStringLiteral("font_size_code"), v, 5, 20, 0); }
void ConfigRepository::setShowProductName(bool v) { setFlag(QStringLiteral("show_product_name"), v); }
void ConfigRepository::setShowPrice(bool v) { setFlag(QStringLiteral("show_price"), v); }
void ConfigRepository::setShowCodeText(bool v) { setFlag(QStringLiteral("show_code_text"), v); }
// Weight, alignment and position are stored as given, without a check against a list of known
// words, so code that reads them may meet any text.
void ConfigRepository::setPriceFontWeight(const QString& v) { setValue(QStringLiteral("price_font_weight"), v); }
void ConfigRepository::setTextAlignment(const QString& v) { setValue(QStringLiteral("text_alignment"), v); }
void ConfigRepository::setBarcodePosition(const QString& v) { setValue(QStringLiteral("barcode_position"), v); }
// Clamped like the getter: 0 is stored as 1 and 25 as 10.
void ConfigRepository::setPrintCopies(int v) { setValue(QStringLiteral("print_copies"), QString::number(qBound(1, v, 10))); }
// Stored without limits or reduction to one turn, so 450 reads back as 450.
void ConfigRepository::setLabelRotation(int v) { setValue(QStringLiteral("label_rotation"), QString::number(v)); }

} // namespace kestrova
