/*
 * Reads stored sale lines together with their product's title and barcode, and turns them into
 * sale items counted in pieces. One column list serves both the reading and the list of the line's
 * own columns.
 */
#include "core/models/sale_line.h"

#include "core/models/record_columns.h"

namespace kestrova {

namespace {

using Column = RecordColumn<SaleLine>;
constexpr auto kRequired = Column::Kind::Required;

// The line's own columns first; the last two are worked out by the reading statement.
constexpr qsizetype kOwnColumns = 9;
// The order matters: lineColumns keeps the first kOwnColumns names. A new own column goes before
// product_title, and the count must grow with it.
const RecordColumns<SaleLine>& saleLineColumns() {
    static const RecordColumns<SaleLine> columns{
        {"id", &SaleLine::id},
        {"sale_id", &SaleLine::saleId},
        {"product_id", &SaleLine::productId},
        {"quantity", &SaleLine::quantity, kRequired},
        {"unit_price", &SaleLine::unitPrice, kRequired},
        {"tax_rate", &SaleLine::taxRate},
        {"discount", &SaleLine::discount},
        {"catalog_price", &SaleLine::catalogPrice},
        {"is_free_item", &SaleLine::isFreeItem},
        {"product_title", &SaleLine::productTitle},
        {"product_barcode", &SaleLine::productBarcode},
    };
    return columns;
}

} // namespace

SaleLine SaleLine::fromMap(const QVariantMap& map) { return readRecord<SaleLine>(map, "SaleLine", saleLineColumns()); }

const QStringList& SaleLine::lineColumns() {
    static const QStringList names = columnNames(saleLineColumns()).first(kOwnColumns);
    return names;
}

// Quantity and prices are carried over unscaled: 6 at 2.50 becomes 6 pieces at 2.50. The line's id
// and sale_id are not copied, so the item's toMap writes neither key.
SaleItem SaleLine::asPieces() const {
    SaleItem item;
    item.productId = productId;
    item.quantity = quantity;
    item.unitPrice = unitPrice;
    item.taxRate = taxRate;
    item.discount = discount;
    item.catalogPrice = catalogPrice;
    item.saleUnit = QStringLiteral("piece");
    item.unitMultiplier = 1;
    item.title = productTitle;
    item.barcode = productBarcode;
    item.isFreeItem = isFreeItem;
    return item;
}

} // namespace kestrova
