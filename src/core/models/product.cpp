#include "core/models/product.h"

#include "core/models/row_reader.h"

namespace kestrova {

Product Product::fromMap(const QVariantMap& map) {
    const RowReader r(map, "Product");
    Product p;
    p.id = r.optionalInteger("id");
    p.barcode = r.text("barcode");
    p.title = r.text("title");
    p.purchasePrice = r.number("purchase_price");
    p.retailPrice = r.number("retail_price");
    p.taxRate = r.number("tax_rate");
    p.stockQty = r.number("stock_qty");
    p.minStock = r.number("min_stock");
    p.category = r.optionalText("category");
    p.unit = r.textOr("unit", QStringLiteral("pcs"));
    p.createdAt = r.text("created_at");
    p.updatedAt = r.text("updated_at");
    p.unitType = r.textOr("unit_type", QStringLiteral("piece"));
    p.packEnabled = r.flagOr("pack_enabled", false);
    p.packName = r.textOr("pack_name", QStringLiteral("Pack"));
    p.packQuantity = r.integerOr("pack_quantity", 1);
    p.packPrice = r.optionalNumber("pack_price");
    p.cartonEnabled = r.flagOr("carton_enabled", false);
    p.cartonName = r.textOr("carton_name", QStringLiteral("Carton"));
    p.cartonQuantity = r.integerOr("carton_quantity", 1);
    p.cartonPrice = r.optionalNumber("carton_price");
    return p;
}

QVariantMap Product::toMap() const {
    QVariantMap m;
    if (id) m.insert(QStringLiteral("id"), *id);
    m.insert(QStringLiteral("barcode"), barcode);
    m.insert(QStringLiteral("title"), title);
    m.insert(QStringLiteral("purchase_price"), purchasePrice);
    m.insert(QStringLiteral("retail_price"), retailPrice);
    m.insert(QStringLiteral("tax_rate"), taxRate);
    m.insert(QStringLiteral("stock_qty"), stockQty);
    m.insert(QStringLiteral("min_stock"), minStock);
    m.insert(QStringLiteral("category"), nullable(category));
    m.insert(QStringLiteral("unit"), unit);
    m.insert(QStringLiteral("created_at"), createdAt);
    m.insert(QStringLiteral("updated_at"), updatedAt);
    m.insert(QStringLiteral("unit_type"), unitType);
    m.insert(QStringLiteral("pack_enabled"), qint64(packEnabled ? 1 : 0));
    m.insert(QStringLiteral("pack_name"), packName);
    m.insert(QStringLiteral("pack_quantity"), packQuantity);
    m.insert(QStringLiteral("pack_price"), nullable(packPrice));
    m.insert(QStringLiteral("carton_enabled"), qint64(cartonEnabled ? 1 : 0));
    m.insert(QStringLiteral("carton_name"), cartonName);
    m.insert(QStringLiteral("carton_quantity"), cartonQuantity);
    m.insert(QStringLiteral("carton_price"), nullable(cartonPrice));
    return m;
}

const QStringList& Product::columns() {
    static const QStringList names{
        "id",           "barcode",   "title",         "purchase_price", "retail_price",   "tax_rate",
        "stock_qty",    "min_stock", "category",      "unit",           "created_at",     "updated_at",
        "unit_type",    "pack_enabled", "pack_name",  "pack_quantity",  "pack_price",     "carton_enabled",
        "carton_name",  "carton_quantity", "carton_price"};
    return names;
}

Product Product::copyWith(const Changes& c) const {
    Product p = *this;
    if (c.id) p.id = c.id;
    if (c.barcode) p.barcode = *c.barcode;
    if (c.variants) p.variants = *c.variants;
    return p;
}

const QStringList& Product::portionUnits() {
    static const QStringList units{"mL", "L", "ml", "l", "kg", "g"};
    return units;
}

QString Product::toString() const {
    return QStringLiteral("Product(id: %1, barcode: %2, title: %3, stock: %4)")
        .arg(id ? QString::number(*id) : QStringLiteral("null"), barcode, title, QString::number(stockQty));
}

} // namespace kestrova
