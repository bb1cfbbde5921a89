#include "core/repositories/held_order_repository.h"

#include "core/database/sqlite_adapter.h"
#include "core/database/sync/held_cart_identity.h"
#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace kestrova {

namespace {

constexpr const char* kRepo = "HeldOrderRepository";
const QString kTable = QStringLiteral("held_orders");

// A row or line that does not read, as opposed to a store that fails.
class Unreadable : public std::runtime_error {
public:
    explicit Unreadable(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// A cart of the server asked for while the server is away.
RuleViolation keptOnServer() {
    return RuleViolation(QStringLiteral("Ce panier est gardé sur le serveur : il sera disponible une fois "
                                        "le serveur de nouveau joignable"));
}

void logSkipped(const QString& what, const QString& reason) {
    Log::warning(kRepo, QStringLiteral("getAll error: %1: %2").arg(what, reason));
}

// The catalogue product of a held line, read again for its current prices; none when it was
// deleted from the catalogue meanwhile. A row that cannot be read is not "gone": its line is
// rebuilt from its saved fields. A failing store fails the whole read.
struct CurrentProduct {
    bool deleted = false;
    std::optional<Product> product;
};

CurrentProduct currentProduct(DatabaseAdapter& db, qint64 id, qint64 orderId) {
    const Rows rows = db.query(QStringLiteral("products"), firstWhere(QStringLiteral("id = ?"), {id}));
    if (rows.isEmpty()) {
        logSkipped(QStringLiteral("held cart %1").arg(orderId),
                   QStringLiteral("product %1 is no longer in the catalogue; its line is dropped").arg(id));
        return {true, std::nullopt};
    }
    try {
        return {false, Product::fromMap(rows.first())};
    } catch (const std::exception& e) {
        logSkipped(QStringLiteral("held cart %1").arg(orderId),
                   QStringLiteral("product %1 cannot be read (%2); its line is rebuilt from its saved fields")
                       .arg(id)
                       .arg(errorText(e)));
        return {};
    }
}

HeldOrder readOrder(DatabaseAdapter& db, const Row& row, bool onServer) {
    const qint64 id = row.value(QStringLiteral("id")).toLongLong();
    if (row.value(QStringLiteral("created_at")).typeId() != QMetaType::QString ||
        !parseIso(row.value(QStringLiteral("created_at")).toString()).isValid())
        throw Unreadable(QStringLiteral("no readable date"));
    HeldOrder order;
    order.id = id;
    order.onServer = onServer;
    order.uid = row.value(QStringLiteral("uid")).toString();
    const QVariant label = row.value(QStringLiteral("label"));
    order.label = label.isNull() ? QStringLiteral("Attente") : label.toString();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(row.value(QStringLiteral("cart_json")).toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray())
        throw Unreadable(QStringLiteral("unreadable lines"));
    for (const QJsonValue& value : doc.array()) {
        if (!value.isObject()) throw Unreadable(QStringLiteral("a line is not an object"));
        const QJsonObject line = value.toObject();
        const QJsonValue productId = line.value(QLatin1String("productId"));
        if (!productId.isNull() && !productId.isUndefined()) {
            const double pid = productId.toDouble();
            if (!productId.isDouble() || pid != std::floor(pid) || std::fabs(pid) > 9.0e15)
                throw Unreadable(QStringLiteral("bad product id"));
            const CurrentProduct current = currentProduct(db, qint64(pid), id);
            if (current.product) order.items.append(CartItem::fromJson(line, *current.product));
            else if (current.deleted) ++order.droppedLines;
            else order.items.append(CartItem::fromSavedJson(line));
        } else if (line.value(QLatin1String("isFreeItem")).toBool()) {
            order.items.append(CartItem::fromFreeJson(line));
        } else {
            CartItem item = CartItem::fromUnknownJson(line);
            // A line held before its record's store was written: the record was made with the cart.
            if (!line.contains(QLatin1String("unknownProductRecordStore"))) item.unknownProductRecordOnServer = onServer;
            order.items.append(item);
        }
    }
    return order;
}

} // namespace

qint64 HeldOrderRepository::count() {
    return loggedCall(kRepo, "count", [&] {
        const Rows rows = db_.adapter().rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM held_orders"));
        return rows.isEmpty() ? qint64(0) : rows.first().value(QStringLiteral("n")).toLongLong();
    });
}

HeldOrder HeldOrderRepository::create(const QString& label, const QList<CartItem>& items) {
    return loggedCall(kRepo, "create", [&] {
        HeldOrder order;
        order.label = label;
        order.items = items;
        order.uid = HeldCartIdentity::newUid();
        // A hold whose answer is lost goes on in the local file under the same identity.
        order.id = db_.adapter().insert(kTable, {{QStringLiteral("uid"), order.uid},
                                                 {QStringLiteral("label"), label},
                                                 {QStringLiteral("cart_json"), HeldOrder::linesToJson(items)},
                                                 {QStringLiteral("created_at"), nowIso()}});
        order.onServer = db_.isOnline();
        return order;
    });
}

QList<HeldOrder> HeldOrderRepository::getAll(int limit) {
    return loggedCall(kRepo, "getAll", [&] {
        DatabaseAdapter& db = db_.adapter();
        const bool onServer = db_.isOnline();
        DatabaseAdapter::Query q;
        q.orderBy = QStringLiteral("created_at ASC, id ASC");
        QList<HeldOrder> orders;
        for (const Row& row : db.query(kTable, q)) {
            if (limit >= 0 && orders.size() >= limit) break;
            try {
                orders.append(readOrder(db, row, onServer));
            } catch (const DatabaseError&) {
                throw;  // the store failed, not the row
            } catch (const std::exception& e) {
                logSkipped(QStringLiteral("held cart %1 skipped").arg(row.value(QStringLiteral("id")).toString()),
                           errorText(e));
            }
        }
        return orders;
    });
}

std::optional<HeldOrder> HeldOrderRepository::take(const HeldOrder& order) {
    return loggedCall(kRepo, "take", [&]() -> std::optional<HeldOrder> {
        DatabaseAdapter* store = &db_.adapter();
        if (order.onServer != db_.isOnline()) {
            if (order.onServer) throw keptOnServer();
            store = db_.sqliteAdapter();  // held offline, not moved yet
        }
        // The row and the record of its take go together, and the cart is looked up by its
        // identity in every run: ids of the two stores are unrelated. When the server goes during
        // the take, the same take runs again on the local file, and what the server's run saw
        // decides: a cart it removed (whether that committed is unknown) is taken here, recorded
        // so that it goes from the server with the move of the carts; a cart it found gone was
        // taken by another till; a cart it never reached is still held there.
        std::optional<Row> removed;
        bool goneThere = false;
        bool stillThere = false;
        bool taken = false;
        store->transaction([&](DatabaseAdapter& tx) {
            taken = false;
            stillThere = false;
            if (order.onServer && !db_.isOnline()) {
                if (!removed) {
                    stillThere = !goneThere;
                    return;
                }
                // A copy left here by a move that did not finish must not come back either.
                tx.remove(kTable, QStringLiteral("uid = ?"), {order.uid});
                HeldCartIdentity::noteTaken(tx, order.uid, false);
                taken = true;
                return;
            }
            removed.reset();
            goneThere = false;
            // A row written before the identity (by an older till) has none: its id is read from
            // this same store.
            const Rows rows = order.uid.isEmpty() ? tx.query(kTable, firstWhere(QStringLiteral("id = ?"), {order.id}))
                                                  : tx.query(kTable, firstWhere(QStringLiteral("uid = ?"), {order.uid}));
            if (rows.isEmpty() || tx.remove(kTable, QStringLiteral("id = ?"), {rows.first().value(QStringLiteral("id"))}) == 0) {
                goneThere = true;  // another till took it
                return;
            }
            removed = rows.first();
            HeldCartIdentity::noteTaken(tx, order.uid, order.onServer);
            taken = true;
        });
        if (stillThere) throw keptOnServer();
        if (!taken) return std::nullopt;
        // Read as it is now: products deleted since the list was read lose their lines here too. A
        // row held lines never change, so the row read before the delete is the row deleted.
        try {
            return readOrder(db_.adapter(), *removed, order.onServer);
        } catch (const DatabaseError&) {
            throw;
        } catch (const std::exception& e) {
            // A row that no longer reads gives back what the list showed.
            logSkipped(QStringLiteral("held cart %1 taken as listed").arg(order.id), errorText(e));
            return order;
        }
    });
}

} // namespace kestrova
