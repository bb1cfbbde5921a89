/*
 * Prices one cart line, compares it with stock, and writes and reads it as held-cart JSON.
 * Quantity counts the selected unit, so totals multiply it by that unit's price, while stock is
 * compared in pieces through unitMultiplier. Reading starts from shared fields and then adds what
 * each kind of line needs; the caller picks the reader, and a missing required field or a wrong
 * type throws.
 */
#include "core/models/cart_item.h"

#include "core/utils/clock.h"
#include "core/utils/json_writer.h"
#include "core/utils/money.h"

#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrova {

// An absent argument keeps the current value, so a discount is cleared by passing 0, not by
// leaving it out.
CartItem CartItem::copyWith(std::optional<double> newQuantity, std::optional<double> newDiscount) const {
    CartItem copy = *this;
    if (newQuantity) copy.quantity = *newQuantity;
    if (newDiscount) copy.lineDiscountDa = *newDiscount;
    return copy;
}

// Price of one selected unit before discount. With pieces at 50, packs of 6 and cartons of 10
// packs, a pack without its own price costs 300 and a carton 3000. A variant's price applies only
// outside packs and cartons.
double CartItem::catalogPrice() const {
    const Product& p = product;
    if (selectedUnit == QLatin1String("pack")) return p.packPrice ? *p.packPrice : p.retailPrice * double(p.packQuantity);
    if (selectedUnit == QLatin1String("carton"))  // a carton holds carton_quantity packs
        return p.cartonPrice ? *p.cartonPrice : p.retailPrice * double(p.cartonQuantity) * double(p.packQuantity);
    return variantPriceOverride ? *variantPriceOverride : p.retailPrice;
}

// Pieces in one selected unit: a carton of 10 packs of 6 counts 60. A variant without a quantity
// counts as one piece.
double CartItem::unitMultiplier() const {
    if (selectedUnit == QLatin1String("pack")) return double(product.packQuantity);
    if (selectedUnit == QLatin1String("carton")) return double(product.cartonQuantity) * double(product.packQuantity);
    return variantQuantity ? *variantQuantity : 1.0;
}

// The discount is taken from each unit, not from the line: price 100, discount 15 and quantity 3
// total 255. A discount above the price gives 0, not a negative price.
double CartItem::effectiveUnitPrice() const { return std::max(0.0, catalogPrice() - lineDiscountDa); }

double CartItem::lineTotal() const { return effectiveUnitPrice() * quantity; }

double CartItem::lineTaxAmount() const {
    const double r = product.taxRate;
    return lineTotal() * r / (1.0 + r);
}

bool CartItem::lacksStock() const {
    // Both sides go through roundCents, so raw doubles are not compared, where 3 × 0.1 comes out
    // above 0.3. Stock equal to the need is enough, and other lines of the same product are not
    // counted.
    return !isFreeItem && roundCents(product.stockQty) < roundCents(quantity * unitMultiplier());
}

bool CartItem::isSameArticle(qint64 productId, const QString& unit, const std::optional<QString>& label,
                             const std::optional<double>& priceOverride,
                             const std::optional<double>& contained) const {
    // A free line matches nothing, and neither does a product without an id.
    if (isFreeItem || product.id != productId || selectedUnit != unit || variantLabel != label) return false;
    // An extra barcode of one piece at the product's price is the product itself.
    return variantQuantity.value_or(1.0) == contained.value_or(1.0) && variantPriceOverride == priceOverride;
}

Product CartItem::inMemoryProduct(const QString& barcode, const QString& title, double unitPrice, double taxRate) {
    Product p;
    p.barcode = barcode;
    p.title = title;
    p.purchasePrice = 0;
    p.retailPrice = unitPrice;
    p.taxRate = taxRate;
    // With zero stock, a line of one such piece reports lacking stock unless it is marked free.
    p.stockQty = 0;
    p.minStock = 0;
    p.unit = QStringLiteral("pcs");
    p.createdAt = p.updatedAt = nowIso();
    p.unitType = QStringLiteral("piece");
    return p;
}

// ---- held-cart JSON ----

namespace {

[[noreturn]] void badLine(const char* key, const char* expected) {
    throw std::runtime_error(std::string("held cart line: \"") + key + "\" is not " + expected);
}

// A missing key and an explicit null mean the same, which lets toJson write null for absent
// values.
bool isNone(const QJsonObject& map, const char* key) {
    const QJsonValue v = map.value(QLatin1String(key));
    return v.isUndefined() || v.isNull();
}

double number(const QJsonObject& map, const char* key) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (!v.isDouble()) badLine(key, "a number");
    return v.toDouble();
}

std::optional<double> optionalNumber(const QJsonObject& map, const char* key) {
    if (isNone(map, key)) return std::nullopt;
    return number(map, key);
}

std::optional<qint64> optionalInteger(const QJsonObject& map, const char* key) {
    if (isNone(map, key)) return std::nullopt;
    const double v = number(map, key);
    // The bound lies just under 2^53, up to which a double holds each whole number exactly;
    // fractions such as 1.5 are refused too.
    if (v != std::floor(v) || std::fabs(v) > 9.0e15) badLine(key, "an integer");
    return qint64(v);
}

QString text(const QJsonObject& map, const char* key) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (!v.isString()) badLine(key, "a text");
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject& map, const char* key) {
    if (isNone(map, key)) return std::nullopt;
    return text(map, key);
}

// The fields every kind of line carries; older carts wrote the rebate as "lineDiscount".
CartItem commonFields(const QJsonObject& map, Product product) {
    CartItem item;
    item.product = std::move(product);
    item.quantity = number(map, "quantity");
    // The newer key wins when both are present, and with neither the discount keeps its default.
    if (!isNone(map, "lineDiscountDa")) item.lineDiscountDa = number(map, "lineDiscountDa");
    else if (!isNone(map, "lineDiscount")) item.lineDiscountDa = number(map, "lineDiscount");
    item.selectedUnit = isNone(map, "selectedUnit") ? QStringLiteral("piece") : text(map, "selectedUnit");
    return item;
}

Product productOfLine(const QJsonObject& map) {
    return CartItem::inMemoryProduct(text(map, "barcode"), text(map, "title"), number(map, "retailPrice"),
                                     optionalNumber(map, "taxRate").value_or(0.0));
}

} // namespace

// Of the product only the id, barcode, title, retail price and tax rate are written. The id serves
// the code that chooses a reader and looks up the product, as no reader here uses it.
void CartItem::toJson(JsonWriter& out) const {
    auto optionalNumber = [&](const std::optional<double>& v) { v ? out.value(*v) : out.null(); };
    out.beginObject();
    out.key(u"productId");
    product.id ? out.value(*product.id) : out.null();
    out.key(u"barcode").value(product.barcode);
    out.key(u"title").value(product.title);
    out.key(u"retailPrice").value(product.retailPrice);
    out.key(u"taxRate").value(product.taxRate);
    out.key(u"quantity").value(quantity);
    out.key(u"lineDiscountDa").value(lineDiscountDa);
    out.key(u"selectedUnit").value(selectedUnit);
    out.key(u"variantLabel");
    variantLabel ? out.value(*variantLabel) : out.null();
    out.key(u"variantPriceOverride");
    optionalNumber(variantPriceOverride);
    out.key(u"variantQuantity");
    optionalNumber(variantQuantity);
    if (isUnreferenced()) {
        out.key(u"unknownProductRecordId");
        unknownProductRecordId ? out.value(*unknownProductRecordId) : out.null();
        // The store is written only beside a record id, since it tells where that record lives.
        if (unknownProductRecordId)
            out.key(u"unknownProductRecordStore").value(unknownProductRecordOnServer ? QStringLiteral("server") : QStringLiteral("local"));
    }
    if (isFreeItem) out.key(u"isFreeItem").value(true);
    out.endObject();
}

// The caller supplies the product, so the title and prices come from it and not from the saved
// line.
CartItem CartItem::fromJson(const QJsonObject& map, const Product& product) {
    CartItem item = commonFields(map, product);
    item.variantLabel = optionalText(map, "variantLabel");
    item.variantPriceOverride = optionalNumber(map, "variantPriceOverride");
    item.variantQuantity = optionalNumber(map, "variantQuantity");
    return item;
}

CartItem CartItem::fromUnknownJson(const QJsonObject& map) {
    CartItem item = commonFields(map, productOfLine(map));
    item.unknownProductRecordId = optionalInteger(map, "unknownProductRecordId");
    // Absent from lines held before the store was written: the holder of the cart decides.
    item.unknownProductRecordOnServer = optionalText(map, "unknownProductRecordStore") == QStringLiteral("server");
    return item;
}

// Rebuilds the product from the line itself, so its stock is zero and its id is not restored.
CartItem CartItem::fromSavedJson(const QJsonObject& map) { return fromJson(map, productOfLine(map)); }

CartItem CartItem::fromFreeJson(const QJsonObject& map) {
    CartItem item = commonFields(map, productOfLine(map));
    // The flag is set without reading the key, so the caller must already know that the line is
    // free.
    item.isFreeItem = true;
    return item;
}

} // namespace kestrova
