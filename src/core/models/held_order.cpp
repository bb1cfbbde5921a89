/*
 * Joins cart lines into one JSON array text, each line writing its own object into the shared
 * writer.
 */
#include "core/models/held_order.h"

#include "core/utils/json_writer.h"

namespace kestrova {

QString HeldOrder::linesToJson(const QList<CartItem>& items) {
    JsonWriter out;
    out.beginArray();
    for (const CartItem& item : items) item.toJson(out);
    out.endArray();
    return QString::fromUtf8(out.take());
}

} // namespace kestrova
