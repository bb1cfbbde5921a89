#include "core/models/sale_item.h"

#include "core/models/row_reader.h"

namespace kestrova {

SaleItem SaleItem::fromMap(const QVariantMap& map) {
    const RowReader r(map, "SaleItem");
    SaleItem i;
    i.id = r.optionalInteger("id");
    i.saleId = r.optionalInteger("sale_id");
    i.productId = r.optionalInteger("product_id");
    i.quantity = r.number("quantity");
    i.unitPrice = r.number("unit_price");
    i.taxRate = r.numberOr("tax_rate", 0);
    i.discount = r.numberOr("discount", 0);
    i.catalogPrice = r.numberOr("catalog_price", 0);
    i.saleUnit = r.textOr("sale_unit", QStringLiteral("piece"));
    i.unitMultiplier = r.numberOr("unit_multiplier", 1);
    i.title = r.optionalText("title");
    i.barcode = r.optionalText("barcode");
    i.isFreeItem = r.flagOr("is_free_item", false);
    return i;
}

QVariantMap SaleItem::toMap() const {
    QVariantMap m;
    if (id) m.insert(QStringLiteral("id"), *id);
    if (saleId) m.insert(QStringLiteral("sale_id"), *saleId);
    m.insert(QStringLiteral("product_id"), nullable(productId));
    m.insert(QStringLiteral("quantity"), quantity);
    m.insert(QStringLiteral("unit_price"), unitPrice);
    m.insert(QStringLiteral("tax_rate"), taxRate);
    m.insert(QStringLiteral("discount"), discount);
    m.insert(QStringLiteral("catalog_price"), catalogPrice);
    m.insert(QStringLiteral("sale_unit"), saleUnit);
    m.insert(QStringLiteral("unit_multiplier"), unitMultiplier);
    m.insert(QStringLiteral("title"), nullable(title));
    m.insert(QStringLiteral("barcode"), nullable(barcode));
    m.insert(QStringLiteral("is_free_item"), qint64(isFreeItem ? 1 : 0));
    return m;
}

const QStringList& SaleItem::columns() {
    static const QStringList c{
        QStringLiteral("id"),           QStringLiteral("sale_id"),       QStringLiteral("product_id"),
        QStringLiteral("quantity"),     QStringLiteral("unit_price"),    QStringLiteral("tax_rate"),
        QStringLiteral("discount"),     QStringLiteral("catalog_price"), QStringLiteral("sale_unit"),
        QStringLiteral("unit_multiplier"), QStringLiteral("title"),      QStringLiteral("barcode"),
        QStringLiteral("is_free_item")};
    return c;
}

QString SaleItem::toString() const {
    return QStringLiteral("SaleItem(productId: %1, qty: %2, price: %3)")
        .arg(productId ? QString::number(*productId) : QStringLiteral("null"), QString::number(quantity),
             QString::number(unitPrice));
}

} // namespace kestrova
