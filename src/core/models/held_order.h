#pragma once
// A cart put aside at the till: one `held_orders` row with its lines.
#include "core/models/cart_item.h"

#include <QList>
#include <QString>

namespace kestrova {

struct HeldOrder {
    qint64 id = 0;  // the `held_orders` row
    QString label;
    QList<CartItem> items;  // in cart order
    bool onServer = false;  // the store that holds the row: ids of the two stores are unrelated
    int droppedLines = 0;   // lines of products deleted from the catalogue, left out at reading
    QString uid;            // the cart's own identity, the same in both stores

    // The `cart_json` text of the lines: a JSON array of their line objects, in order.
    static QString linesToJson(const QList<CartItem>& items);
};

} // namespace kestrova
