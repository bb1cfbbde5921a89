/*
 * Reads and writes catalogue products through one table that pairs each column name with its
 * member and says whether it is required. Single rows, batches of rows, the written map and the
 * column list all use this table, so a column is added or renamed in one place. The extra barcodes
 * are not in it and travel with a product just through copies.
 */
#include "core/models/product.h"

#include "core/models/record_columns.h"

namespace kestrova {

namespace {

using Column = RecordColumn<Product>;
// Short name that keeps the rows of the table below readable.
constexpr auto kRequired = Column::Kind::Required;

// The columns in table order; a column that may be missing keeps the default of a new Product.
const RecordColumns<Product>& productColumns() {
    // Built on the first call and shared from then on. Entries without a kind are the columns that
    // may be missing: without "pack_quantity", for example, a product keeps 1.
    static const RecordColumns<Product> columns{
        {"id", &Product::id, Column::Kind::KeyWhenSet},
        {"barcode", &Product::barcode, kRequired},
        {"title", &Product::title, kRequired},
        {"purchase_price", &Product::purchasePrice, kRequired},
        {"retail_price", &Product::retailPrice, kRequired},
        {"tax_rate", &Product::taxRate, kRequired},
        {"stock_qty", &Product::stockQty, kRequired},
        {"min_stock", &Product::minStock, kRequired},
        {"category", &Product::category},
        {"unit", &Product::unit},
        {"created_at", &Product::createdAt, kRequired},
        {"updated_at", &Product::updatedAt, kRequired},
        {"unit_type", &Product::unitType},
        {"pack_enabled", &Product::packEnabled},
        {"pack_name", &Product::packName},
        {"pack_quantity", &Product::packQuantity},
        {"pack_price", &Product::packPrice},
        {"carton_enabled", &Product::cartonEnabled},
        {"carton_name", &Product::cartonName},
        {"carton_quantity", &Product::cartonQuantity},
        {"carton_price", &Product::cartonPrice},
    };
    return columns;
}

} // namespace

Product Product::fromMap(const QVariantMap& map) { return readRecord<Product>(map, "Product", productColumns()); }

QList<Product> Product::fromColumns(const QStringList& names, const QList<QVariantList>& rows) {
    return readRecords<Product>(names, rows, "Product", productColumns());
}

QVariantMap Product::toMap() const { return writeRecord(*this, productColumns()); }

const QStringList& Product::columns() {
    static const QStringList names = columnNames(productColumns());
    return names;
}

// Starts from a full copy, so the extra barcodes are carried over too.
Product Product::copyWith(const Changes& c) const {
    Product p = *this;
    // A given id replaces the old one; an unset one leaves it, so a copy cannot lose its id this
    // way.
    if (c.id) p.id = c.id;
    if (c.barcode) p.barcode = *c.barcode;
    // Replaces the whole list rather than adding to it; an empty list given here removes the extra
    // barcodes.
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
