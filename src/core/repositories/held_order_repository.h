#pragma once
// The carts put aside at the till (`held_orders`), kept in the active store: one row per cart with
// its lines as JSON. Carts held offline move to the server when it takes over (DatabaseService).
#include "core/database/database_service.h"
#include "core/models/held_order.h"

#include <QList>
#include <QString>

namespace kestrova {

class HeldOrderRepository {
public:
    explicit HeldOrderRepository(DatabaseService& db = DatabaseService::instance()) : db_(db) {}

    // Carts stored, readable or not: what the limit of held carts counts.
    qint64 count();
    // Stores the lines under the label (created_at now); gives the new id.
    qint64 create(const QString& label, const QList<CartItem>& items);
    // The oldest `limit` readable carts, oldest first. A row that cannot be read is skipped and
    // logged, so it hides no later cart; a line whose product cannot be read again is rebuilt from
    // its saved fields (its catalogue link dropped) and logged.
    QList<HeldOrder> getAll(int limit);
    // True when this call removed the row; false when it was already gone (another till took it).
    // The row is removed from the store that holds it; a cart of the server cannot be taken while
    // the server is away (RuleViolation).
    bool remove(const HeldOrder& order);

private:
    DatabaseService& db_;
};

} // namespace kestrova
