/*
 * Keeps the rows of unknown_products, whose two marks move independently: sold_at stays null until
 * the sale, and added_to_stock stays 0 until the code is turned into stock. Inserting, counting,
 * grouping and marking a code go to whichever store is active at the call. Deleting or selling one
 * record goes through storeHolding instead, because an id means something only in the store that
 * gave it. The id from insertPending must therefore be kept together with the store it was written
 * to.
 */
#include "core/repositories/unknown_product_repository.h"

#include "core/database/sqlite_adapter.h"
#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"

#include <QDebug>

namespace kestrova {

namespace {
constexpr const char* kRepo = "UnknownProductRepository";
const QString kTable = QStringLiteral("unknown_products");
} // namespace

qint64 UnknownProductRepository::insertPending(const QString& name, const QString& scannedBarcode, double quantity,
                                               double unitPrice) {
    return loggedCall(kRepo, "insertPending", [&] {
        // The null sold_at is what lets deletePendingRecord remove the row later. The count and
        // the groups test added_to_stock alone, so the row appears in both from now on, sold or
        // not.
        return db_.adapter().insert(kTable, {{QStringLiteral("name"), name},
                                             {QStringLiteral("quantity_sold"), quantity},
                                             {QStringLiteral("unit_price"), unitPrice},
                                             {QStringLiteral("scanned_barcode"), scannedBarcode},
                                             {QStringLiteral("sold_at"), QVariant()},
                                             {QStringLiteral("added_to_stock"), qint64(0)}});
    });
}

// Online, a server record gets the active adapter and a local one the SQLite adapter; offline, a
// local record gets the active adapter and a server one gets null. Callers test the pointer and
// skip the write on null.
DatabaseAdapter* UnknownProductRepository::storeHolding(qint64 id, bool onServer, const char* operation) {
    if (onServer == db_.isOnline()) return &db_.adapter();
    if (!onServer) return db_.sqliteAdapter();
    Log::warning(kRepo, QStringLiteral("%1: record %2 is on the server, which is away; left as it is")
                            .arg(QLatin1String(operation))
                            .arg(id));
    return nullptr;
}

void UnknownProductRepository::deletePendingRecord(qint64 id, bool onServer) {
    try {
        if (DatabaseAdapter* store = storeHolding(id, onServer, "deletePendingRecord"))
            store->remove(kTable, QStringLiteral("id = ? AND sold_at IS NULL"), {id});
    } catch (const std::exception& e) {
        // Logged here, whoever calls: the caller goes on as if the record were gone.
        Log::failure(kRepo, "deletePendingRecord", e);
    }
}

void UnknownProductRepository::markSold(qint64 id, bool onServer, double quantity, double unitPrice) {
    loggedCall(kRepo, "markSold", [&] {
        if (DatabaseAdapter* store = storeHolding(id, onServer, "markSold")) markSold(*store, id, quantity, unitPrice);
    });
}

// Quantity and price are written again because the cart line may differ from what insertPending
// stored. The id alone selects the row, so a second call overwrites sold_at with a later time.
void UnknownProductRepository::markSold(DatabaseAdapter& tx, qint64 id, double quantity, double unitPrice) {
    tx.update(kTable,
              {{QStringLiteral("quantity_sold"), quantity},
               {QStringLiteral("unit_price"), unitPrice},
               {QStringLiteral("sold_at"), nowIso()}},
              QStringLiteral("id = ?"), {id});
}

qint64 UnknownProductRepository::getPendingCount() {
    try {
        const Rows rows =
            db_.adapter().rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM unknown_products WHERE added_to_stock = 0"));
        return rows.isEmpty() ? qint64(0) : rows.first().value(QStringLiteral("c")).toLongLong();
    } catch (const std::exception& e) {
        Log::failure(kRepo, "getPendingCount", e);  // the count reads 0 for every caller
        return 0;
    }
}

// For one code with record 3 (quantity 2, price 5) and record 7 (quantity 1, price 6), the group
// has quantity 3, count 2, last id 7 and price 6.
QList<UnknownProductGroup> UnknownProductRepository::getPendingGroupedByBarcode() {
    return loggedCall(kRepo, "getPendingGroupedByBarcode", [&] {
        // The latest record of each code is joined back by its id, so both engines give its name
        // and price without relying on a bare column beside an aggregate.
        const Rows rows = db_.adapter().rawQuery(QStringLiteral(
            "SELECT g.scanned_barcode, u.name, g.total_qty, u.unit_price AS last_unit_price, g.sale_count, g.last_id"
            " FROM (SELECT scanned_barcode, SUM(quantity_sold) AS total_qty, COUNT(*) AS sale_count, MAX(id) AS last_id"
            " FROM unknown_products WHERE added_to_stock = 0 GROUP BY scanned_barcode) g"
            " JOIN unknown_products u ON u.id = g.last_id"
            " ORDER BY g.last_id DESC"));
        return recordsOf<UnknownProductGroup>(rows);
    });
}

void UnknownProductRepository::markGroupAddedToStock(const QString& scannedBarcode) {
    loggedCall(kRepo, "markGroupAddedToStock", [&] {
        // Unsold records of the code are marked too. A record inserted afterwards starts at 0 and
        // opens a new group.
        db_.adapter().update(kTable, {{QStringLiteral("added_to_stock"), qint64(1)}}, QStringLiteral("scanned_barcode = ?"),
                             {scannedBarcode});
    });
}

} // namespace kestrova
