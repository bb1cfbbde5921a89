/*
 * Reads and writes the lines of a sale through one column list that ties each name to its member.
 * fromMap, toMap and columns all walk that list, so a column added there reaches all three, and
 * its position sets the order of the names.
 */
#include "core/models/sale_item.h"

#include "core/models/record_columns.h"

namespace kestrova {

namespace {

using Column = RecordColumn<SaleItem>;
constexpr auto kRequired = Column::Kind::Required;

// The columns in table order; a column that may be missing keeps the default of a new SaleItem.
const RecordColumns<SaleItem>& saleItemColumns() {
    // Only quantity and unit_price must be present. A row without sale_unit and unit_multiplier
    // reads as "piece" with multiplier 1. An unset product_id is written as null, whereas an unset
    // id or sale_id is left out.
    static const RecordColumns<SaleItem> columns{
        {"id", &SaleItem::id, Column::Kind::KeyWhenSet},
        {"sale_id", &SaleItem::saleId, Column::Kind::KeyWhenSet},
        {"product_id", &SaleItem::productId},
        {"quantity", &SaleItem::quantity, kRequired},
        {"unit_price", &SaleItem::unitPrice, kRequired},
        {"tax_rate", &SaleItem::taxRate},
        {"discount", &SaleItem::discount},
        {"catalog_price", &SaleItem::catalogPrice},
        {"sale_unit", &SaleItem::saleUnit},
        {"unit_multiplier", &SaleItem::unitMultiplier},
        {"title", &SaleItem::title},
        {"barcode", &SaleItem::barcode},
        {"is_free_item", &SaleItem::isFreeItem},
    };
    return columns;
}

} // namespace

SaleItem SaleItem::fromMap(const QVariantMap& map) { return readRecord<SaleItem>(map, "SaleItem", saleItemColumns()); }

QVariantMap SaleItem::toMap() const { return writeRecord(*this, saleItemColumns()); }

const QStringList& SaleItem::columns() {
    // Lists id and sale_id too, even though toMap may omit them.
    static const QStringList names = columnNames(saleItemColumns());
    return names;
}

QString SaleItem::toString() const {
    return QStringLiteral("SaleItem(productId: %1, qty: %2, price: %3)")
        .arg(productId ? QString::number(*productId) : QStringLiteral("null"), QString::number(quantity),
             QString::number(unitPrice));
}

} // namespace kestrova
