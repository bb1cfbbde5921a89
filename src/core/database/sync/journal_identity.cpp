/*
 * Keeps one row per write in the server table sync_applied, so a write whose answer was lost can
 * be recognised when it is replayed. A write of server mode adds its row through recordOnline; a
 * replay takes its row through claim, then fills in the new ids with setInserted. Both kinds share
 * the primary key (till_id, entry_id), and that key decides which side wins. The ids travel as
 * JSON text through encode and decode. The calls belong inside the transaction of the write they
 * describe, so that row and write commit or vanish together.
 */
#include "core/database/sync/journal_identity.h"

#include "core/database/database_adapter.h"
#include "core/database/server_schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace kestrova {

namespace {

const QString kOnline = QStringLiteral("online");
const QString kReplay = QStringLiteral("replay");

// The server's own statements on its identity table; never journaled (the table lives only there).
// Identities are stamped by the server's clock (see ServerSchema::serverNow), in the text form of
// the rows older tills stamped by their own.
const QString kInsertOnline = QStringLiteral(
    "INSERT INTO sync_applied (till_id, entry_id, kind, inserted, created_at) VALUES (?, ?, 'online', ?, %1)")
        .arg(ServerSchema::serverNow());
// RETURNING gives a row only when the insert took place; on a conflict the result is empty, which
// is how the callers tell a free identity from a taken one.
const QString kClaim = QStringLiteral(
    "INSERT INTO sync_applied (till_id, entry_id, kind, inserted, created_at) VALUES (?, ?, 'replay', NULL, %1) "
    "ON CONFLICT (till_id, entry_id) DO NOTHING RETURNING entry_id").arg(ServerSchema::serverNow());
const QString kRead = QStringLiteral("SELECT kind, inserted FROM sync_applied WHERE till_id = ? AND entry_id = ?");
const QString kSetInserted = QStringLiteral("UPDATE sync_applied SET inserted = ? WHERE till_id = ? AND entry_id = ?");

// A null `inserted`, as a claim leaves it until setInserted runs, decodes to no ids.
JournalIdentity::Recorded readRecorded(DatabaseAdapter& tx, const QString& origin, const QString& key) {
    const Rows rows = tx.rawQuery(kRead, {origin, key});
    JournalIdentity::Recorded r;
    if (rows.isEmpty()) return r;
    r.online = rows.first().value("kind").toString() == kOnline;
    r.inserted = JournalIdentity::decode(rows.first().value("inserted").toString());
    return r;
}

} // namespace

QString JournalIdentity::createStatement() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS sync_applied (\n"
        "  till_id TEXT NOT NULL,\n"
        "  entry_id TEXT NOT NULL,\n"
        "  kind TEXT NOT NULL,\n"
        "  inserted TEXT,\n"
        "  created_at TEXT NOT NULL,\n"
        "  PRIMARY KEY (till_id, entry_id)\n"
        ")");
}

QString JournalIdentity::newOrigin() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The "w" here and the "e" of entryKey (entry 42 gives "e42") keep the two kinds of id apart in
// the one entry_id column.
QString JournalIdentity::newUnit() { return QStringLiteral("w") + QUuid::createUuid().toString(QUuid::Id128); }

QString JournalIdentity::entryKey(qint64 entryId) { return QStringLiteral("e") + QString::number(entryId); }

// Has no ON CONFLICT clause on purpose: if a replay has already claimed the unit, this insert
// fails and the transaction cannot commit.
void JournalIdentity::recordOnline(DatabaseAdapter& tx, const QString& origin, const QString& unit, const Inserted& inserted) {
    tx.rawQuery(kInsertOnline, {origin, unit, encode(inserted)});
}

std::optional<JournalIdentity::Recorded> JournalIdentity::claim(DatabaseAdapter& tx, const QString& origin, const QString& key) {
    if (!tx.rawQuery(kClaim, {origin, key}).isEmpty()) return std::nullopt;
    return readRecorded(tx, origin, key);
}

void JournalIdentity::setInserted(DatabaseAdapter& tx, const QString& origin, const QString& key, const Inserted& inserted) {
    tx.rawQuery(kSetInserted, {encode(inserted), origin, key});
}

// A unit that an earlier replay claimed is found with kind 'replay' and also gives none: the
// online write did not commit.
std::optional<JournalIdentity::Recorded> JournalIdentity::onlineUnit(DatabaseAdapter& tx, const QString& origin, const QString& unit) {
    // Taking the identity waits for a transaction of server mode that still holds it; once it is
    // taken, the write of server mode can no longer commit (its own insert would collide).
    if (!tx.rawQuery(kClaim, {origin, unit}).isEmpty()) return std::nullopt;
    const Recorded r = readRecorded(tx, origin, unit);
    if (!r.online) return std::nullopt;
    return r;
}

void JournalIdentity::prune(DatabaseAdapter& server, int days) {
    server.rawQuery(QStringLiteral("DELETE FROM sync_applied WHERE created_at < %1").arg(ServerSchema::serverNow(days)));
}

// Ids 12 and 13 in table orders become {"orders":[12,13]}; no inserts give {}.
QString JournalIdentity::encode(const Inserted& inserted) {
    QJsonObject o;
    for (auto it = inserted.cbegin(); it != inserted.cend(); ++it) {
        QJsonArray ids;
        for (qint64 id : it.value()) ids.append(id);
        o.insert(it.key(), ids);
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Empty or malformed text gives an empty result, and a table with an empty list is left out. Ids
// pass through a double, exact up to 2^53.
JournalIdentity::Inserted JournalIdentity::decode(const QString& text) {
    Inserted result;
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        for (const QJsonValue& v : it.value().toArray()) result[it.key()].append(qint64(v.toDouble()));
    return result;
}

} // namespace kestrova
