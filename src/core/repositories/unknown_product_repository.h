#pragma once
// The records of items sold under a code that matched no product, from the moment the item enters
// the cart until the back office has turned its code into stock.
#include "core/database/database_service.h"
#include "core/models/unknown_product_group.h"

#include <QList>
#include <QString>

namespace kestrova {

class UnknownProductRepository {
public:
    explicit UnknownProductRepository(DatabaseService& db = DatabaseService::instance()) : db_(db) {}

    // A record of an item in the cart: not sold yet, not added to stock. It lives in the live store
    // (the server, or the local file offline); the caller notes which one.
    qint64 insertPending(const QString& name, const QString& scannedBarcode, double quantity, double unitPrice);
    // The next two write the record in the store that holds it (`onServer`), never a row of the same
    // id in the other store: a record of the local file is reached in server mode too; one of the
    // server, while the server is away, is left as it is (logged).
    // Removes the record only while it is unsold. Failures are only logged: the caller goes on as if
    // the record were gone.
    void deletePendingRecord(qint64 id, bool onServer);
    void markSold(qint64 id, bool onServer, double quantity, double unitPrice);
    // Inside a caller's transaction (`tx` is its adapter, of the record's store); not logged here.
    static void markSold(DatabaseAdapter& tx, qint64 id, double quantity, double unitPrice);
    // Records not yet added to stock; 0 when the table cannot be read.
    qint64 getPendingCount();
    // One group per code not yet added to stock, latest first, with the latest record's name and price.
    QList<UnknownProductGroup> getPendingGroupedByBarcode();
    // Every record of exactly that code (no normalisation).
    void markGroupAddedToStock(const QString& scannedBarcode);

private:
    // The adapter of the store holding a record; none when that store is the server and it is away.
    DatabaseAdapter* storeHolding(qint64 id, bool onServer, const char* operation);

    DatabaseService& db_;
};

} // namespace kestrova
