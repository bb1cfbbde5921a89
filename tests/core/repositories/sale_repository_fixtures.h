/*
 * Prepares the rows and structs the sale tests start from, and reads stock and row counts back
 * afterwards. addProduct inserts at once and returns the new id, which then goes into makeLine;
 * makeSale and the two line builders touch no database and just fill structs for the repository to
 * store. injectInsertFailure leaves a trigger behind in the database, so it has to run after the
 * setup inserts it could hit and before the call under test. The helpers keep no state between
 * calls.
 */
#pragma once
// Small builders shared by the sale repository tests: catalogue rows, sales, lines and counts,
// written straight through the adapter so the tests depend on nothing but the schema.
#include "core/database/database_adapter.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/utils/clock.h"

#include <QString>

namespace kestrova::test {

// Without a title the product is named after its barcode: "P6" becomes "Produit P6", a text the
// tests compare against.
inline qint64 addProduct(DatabaseAdapter& db, const QString& barcode, double stock, const QString& title = {}) {
    const QString now = nowIso();
    return db.insert(QStringLiteral("products"),
                     {{"barcode", barcode},
                      {"title", title.isEmpty() ? QStringLiteral("Produit ") + barcode : title},
                      {"purchase_price", 1.0},
                      {"retail_price", 2.0},
                      {"tax_rate", 0.0},
                      {"stock_qty", stock},
                      {"min_stock", 0.0},
                      {"created_at", now},
                      {"updated_at", now}});
}

// value(0) yields an empty row when the id is unknown, so a missing product reads as a stock of 0.
inline double stockOf(DatabaseAdapter& db, qint64 productId) {
    return db.rawQuery(QStringLiteral("SELECT stock_qty FROM products WHERE id = ?"), {productId})
        .value(0)
        .value(QStringLiteral("stock_qty"))
        .toDouble();
}

// The table and the condition are joined into the SQL as text; values belong in args, one for each
// "?" of the condition.
inline qint64 countRows(DatabaseAdapter& db, const QString& table, const QString& where = {},
                        const QVariantList& args = {}) {
    return db.rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table +
                           (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                       args)
        .value(0)
        .value(QStringLiteral("n"))
        .toLongLong();
}

// The time is kept exactly as given, so a test can pass a malformed one and see what the
// repository makes of it.
inline Sale makeSale(const QString& dateTime, double total, const QString& mode = QStringLiteral("cash")) {
    Sale s;
    s.dateTime = dateTime;
    s.totalAmount = total;
    s.paymentMode = mode;
    return s;
}

// Stock moves by quantity times multiplier: 2 packs of 6 take 12 units.
inline SaleItem makeLine(std::optional<qint64> productId, double quantity, double unitPrice,
                         const QString& unit = QStringLiteral("piece"), double multiplier = 1) {
    SaleItem i;
    i.productId = productId;
    i.quantity = quantity;
    i.unitPrice = unitPrice;
    i.saleUnit = unit;
    i.unitMultiplier = multiplier;
    return i;
}

inline SaleItem makeFreeLine(const QString& title, double quantity, double unitPrice) {
    SaleItem i = makeLine(std::nullopt, quantity, unitPrice);
    i.title = title;
    i.isFreeItem = true;
    return i;
}

// Makes inserts into `table` fail when `condition` (on the NEW row) holds, on either engine.
inline void injectInsertFailure(DatabaseAdapter& db, const QString& engine, const QString& table,
                                const QString& condition) {
    if (engine == QLatin1String("postgres")) {
        // RETURN NEW lets the rows through that don't meet the condition; a BEFORE trigger
        // returning nothing would drop them.
        db.execute(QStringLiteral("CREATE OR REPLACE FUNCTION kestrova_injected_failure() RETURNS trigger AS $$ "
                                  "BEGIN IF %1 THEN RAISE EXCEPTION 'injected failure'; END IF; RETURN NEW; END "
                                  "$$ LANGUAGE plpgsql")
                       .arg(condition));
        db.execute(QStringLiteral("CREATE TRIGGER kestrova_injected_failure BEFORE INSERT ON %1 FOR EACH ROW "
                                  "EXECUTE FUNCTION kestrova_injected_failure()")
                       .arg(table));
    } else {
        // ABORT undoes just the failing statement and leaves the transaction open, so removing the
        // earlier rows is left to the code under test.
        db.execute(QStringLiteral("CREATE TRIGGER kestrova_injected_failure BEFORE INSERT ON %1 WHEN %2 "
                                  "BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                       .arg(table, condition));
    }
}

} // namespace kestrova::test
