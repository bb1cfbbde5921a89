/*
 * Builds one group from a query row: barcode, quantity and price are required, while name and
 * count have fallbacks.
 */
#include "core/models/unknown_product_group.h"

#include "core/models/row_reader.h"

namespace kestrova {

UnknownProductGroup UnknownProductGroup::fromMap(const QVariantMap& map) {
    const RowReader r(map, "UnknownProductGroup");
    UnknownProductGroup g;
    g.scannedBarcode = r.text("scanned_barcode");
    // The same fallback as the field's initializer in the header, so change both together.
    g.name = r.textOr("name", QStringLiteral("Divers"));
    g.totalQty = r.number("total_qty");
    g.lastUnitPrice = r.number("last_unit_price");
    g.saleCount = r.truncatedIntegerOr("sale_count", 0);
    return g;
}

} // namespace kestrova
