#include "core/database/sync/held_cart_identity.h"

#include "core/database/db_config.h"
#include "core/database/sqlite_adapter.h"
#include "core/utils/clock.h"

#include <QDateTime>
#include <QUuid>

namespace kestrova {

namespace {

const QString kAddColumn = QStringLiteral("ALTER TABLE held_orders ADD COLUMN uid TEXT");
const QString kUniqueIndex = QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_held_orders_uid ON held_orders(uid)");
const QString kNoteTaken = QStringLiteral(
    "INSERT INTO held_orders_taken (uid, taken_at) VALUES (?, ?) ON CONFLICT (uid) DO NOTHING");
const QString kForgetTakes = QStringLiteral("DELETE FROM held_orders_taken WHERE taken_at < ?");
// The server's takes go by the server's clock: every till prunes them there, and a till whose
// clock is off would forget the takes of the others too soon, or keep its own too long.
const QString kServerNow = QStringLiteral("to_char(CURRENT_TIMESTAMP%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')");
const QString kNoteTakenOnServer =
    QStringLiteral("INSERT INTO held_orders_taken (uid, taken_at) VALUES (?, %1) ON CONFLICT (uid) DO NOTHING")
        .arg(kServerNow.arg(QString()));
const QString kForgetTakesOnServer =
    QStringLiteral("DELETE FROM held_orders_taken WHERE taken_at < %1")
        .arg(kServerNow.arg(QStringLiteral(" - INTERVAL '%1 days'").arg(HeldCartIdentity::kTakenDays)));
// A cart the server holds already, or that a till took there, is not held again.
const QString kMoveCart = QStringLiteral(
    "INSERT INTO held_orders (uid, label, cart_json, created_at) SELECT ?, ?, ?, ? "
    "WHERE NOT EXISTS (SELECT 1 FROM held_orders_taken WHERE uid = ?) ON CONFLICT (uid) DO NOTHING");

// Bookkeeping time: the machine's, not the shop's clock.
QString stamp() { return toIso(QDateTime::currentDateTime()); }

} // namespace

QString HeldCartIdentity::newUid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString HeldCartIdentity::takenTableStatement() {
    return QStringLiteral("CREATE TABLE IF NOT EXISTS held_orders_taken (uid TEXT PRIMARY KEY, taken_at TEXT NOT NULL)");
}

void HeldCartIdentity::ensureLocal(SqliteConnection& db) {
    bool present = false;
    for (const Row& column : db.select(QStringLiteral("PRAGMA table_info(held_orders)")))
        present = present || column.value(QStringLiteral("name")).toString() == QLatin1String("uid");
    if (!present) db.exec(kAddColumn);
    db.exec(QStringLiteral("UPDATE held_orders SET uid = lower(hex(randomblob(16))) WHERE uid IS NULL"));
    db.exec(kUniqueIndex);
    db.exec(takenTableStatement());
}

QStringList HeldCartIdentity::serverStatements() {
    return {
        QStringLiteral("ALTER TABLE held_orders ADD COLUMN IF NOT EXISTS uid TEXT"),
        QStringLiteral("UPDATE held_orders SET uid = md5(random()::text || clock_timestamp()::text || id::text) WHERE uid IS NULL"),
        kUniqueIndex,
        takenTableStatement(),
    };
}

void HeldCartIdentity::noteTaken(DatabaseAdapter& tx, const QString& uid, bool onServer) {
    if (uid.isEmpty() || !DbConfig::hasServerConfig()) return;
    if (onServer) {
        tx.rawUpdate(kNoteTakenOnServer, {uid});
        tx.rawUpdate(kForgetTakesOnServer);
        return;
    }
    tx.rawUpdate(kNoteTaken, {uid, stamp()});
    tx.rawUpdate(kForgetTakes, {toIso(QDateTime::currentDateTime().addDays(-kTakenDays))});
}

int HeldCartIdentity::moveToServer(SqliteAdapter& local, DatabaseAdapter& server, const std::function<bool()>& online) {
    // Takes first: a cart taken back here is gone from the server before the carts held here go.
    for (const Row& taken : local.query(QStringLiteral("held_orders_taken"), {.orderBy = "taken_at ASC"})) {
        const QString uid = taken.value(QStringLiteral("uid")).toString();
        if (!online()) return 0;
        server.transaction([&](DatabaseAdapter& tx) {
            tx.rawUpdate(kNoteTakenOnServer, {uid});
            tx.remove(QStringLiteral("held_orders"), QStringLiteral("uid = ?"), {uid});
        });
        // Gone meanwhile: the write fell back onto this file, and the take is told again next time.
        if (!online()) return 0;
        local.remove(QStringLiteral("held_orders_taken"), QStringLiteral("uid = ?"), {uid});
    }
    int moved = 0;
    for (const Row& cart : local.query(QStringLiteral("held_orders"), {.orderBy = "created_at ASC, id ASC"})) {
        if (!online()) return moved;
        const QVariant uid = cart.value(QStringLiteral("uid"));
        server.rawUpdate(kMoveCart, {uid, cart.value(QStringLiteral("label")), cart.value(QStringLiteral("cart_json")),
                                     cart.value(QStringLiteral("created_at")), uid});
        if (!online()) return moved;
        local.remove(QStringLiteral("held_orders"), QStringLiteral("id = ?"), {cart.value(QStringLiteral("id"))});
        ++moved;
    }
    return moved;
}

} // namespace kestrova
