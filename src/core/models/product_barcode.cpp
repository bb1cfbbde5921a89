/*
 * Converts an extra barcode of a product between its row map, its members and its log text. The
 * product id, the code and the creation time are required when reading; the label, the own price
 * and the notes may be absent. Changes are applied to a copy.
 */
#include "core/models/product_barcode.h"

#include "core/models/row_reader.h"

namespace kestrova {

ProductBarcode ProductBarcode::fromMap(const QVariantMap& map) {
    const RowReader r(map, "ProductBarcode");
    ProductBarcode b;
    b.id = r.optionalInteger("id");
    b.productId = r.integer("product_id");
    b.barcode = r.text("barcode");
    b.label = r.optionalText("label");
    // A row without a quantity counts as 1 per scan, not 0.
    b.quantity = r.numberOr("quantity", 1);
    // Stays unset when absent, so having no own price remains distinct from a price of 0.
    b.priceOverride = r.optionalNumber("price_override");
    b.notes = r.optionalText("notes");
    b.createdAt = r.text("created_at");
    return b;
}

QVariantMap ProductBarcode::toMap() const {
    QVariantMap m;
    // Leaves the key out for a barcode without an id.
    if (id) m.insert(QStringLiteral("id"), *id);
    m.insert(QStringLiteral("product_id"), productId);
    m.insert(QStringLiteral("barcode"), barcode);
    m.insert(QStringLiteral("label"), nullable(label));
    m.insert(QStringLiteral("quantity"), quantity);
    m.insert(QStringLiteral("price_override"), nullable(priceOverride));
    m.insert(QStringLiteral("notes"), nullable(notes));
    m.insert(QStringLiteral("created_at"), createdAt);
    return m;
}

const QStringList& ProductBarcode::columns() {
    static const QStringList names{"id", "product_id", "barcode", "label", "quantity", "price_override", "notes",
                                   "created_at"};
    return names;
}

ProductBarcode ProductBarcode::copyWith(const Changes& c) const {
    ProductBarcode b = *this;
    if (c.productId) b.productId = *c.productId;
    if (c.barcode) b.barcode = *c.barcode;
    // A label can be replaced but not cleared here, since an unset change means keep; the price
    // override follows the same rule.
    if (c.label) b.label = c.label;
    if (c.quantity) b.quantity = *c.quantity;
    if (c.priceOverride) b.priceOverride = c.priceOverride;
    return b;
}

QString ProductBarcode::toString() const {
    return QStringLiteral("ProductBarcode(id: %1, productId: %2, barcode: %3, label: %4, quantity: %5)")
        .arg(id ? QString::number(*id) : QStringLiteral("null"), QString::number(productId), barcode,
             label.value_or(QStringLiteral("null")), QString::number(quantity));
}

} // namespace kestrova
