#pragma once
// The carts put aside at the till (`held_orders`), kept in the active store: one row per cart with
// its lines as JSON. Carts held offline move to the server when it takes over (DatabaseService).
#include "core/database/database_service.h"
#include "core/models/held_order.h"

#include <QList>
#include <QString>
#include <optional>

namespace kestrova {

class HeldOrderRepository {
public:
    explicit HeldOrderRepository(DatabaseService& db = DatabaseService::instance()) : db_(db) {}

    // Carts stored, readable or not: what the limit of held carts counts.
    qint64 count();
    // Stores the lines under the label (created_at now) and a new identity; gives the cart as held,
    // in the store that took it.
    HeldOrder create(const QString& label, const QList<CartItem>& items);
    // The readable carts, oldest first: every one, or the oldest `limit` when it is 0 or more. A row that cannot be read is skipped and logged, so it
    // hides no later cart. A line whose product was deleted from the catalogue meanwhile is dropped
    // (counted in `droppedLines`); one whose product row cannot be read is rebuilt from its saved
    // fields, its catalogue link dropped. Both are logged.
    QList<HeldOrder> getAll(int limit = -1);
    // Removes the cart's row and gives it back as read now (lines of deleted products dropped);
    // none when it was already gone (another till took it). The row, found by the cart's identity,
    // is removed from the store that holds it; a cart of the server cannot be taken while the
    // server is away, nor when the server goes before removing it (RuleViolation). The take is
    // recorded there; one whose server goes after removing the cart is recorded in the local
    // file, and the server's copy goes with the move of the carts.
    std::optional<HeldOrder> take(const HeldOrder& order);
    // take() without the cart: true when this call removed the row.
    bool remove(const HeldOrder& order) { return take(order).has_value(); }

private:
    DatabaseService& db_;
};

} // namespace kestrova
