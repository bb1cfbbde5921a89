#include "core/database/sync/sync_replay.h"

#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/journal_identity.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/sync_journal.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace kestrova {

namespace {

using Entry = SyncJournal::Entry;

const QString kQueue = QStringLiteral("sync_queue");
const QString kConfig = QStringLiteral("config");
const QString kId = QStringLiteral("id");

QString q(const QString& identifier) { return SqliteAdapter::quoteIdentifier(identifier); }

void log(const QString& line) { qInfo().noquote() << line; }

QString rowKey(const QString& table, qint64 id) { return table + QLatin1Char(':') + QString::number(id); }

qint64 ownId(const Entry& e) { return SyncJournal::idValue(e.data.value(kId)); }

// An entry that waits for someone to decide (a unique value of another row on the server): it is
// never merged into that row, and it is retried at each replay.
class Conflict : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// An entry that cannot be replayed as it is written, whenever it is tried.
class Malformed : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Only a refusal that would come again sets an entry aside: the server said no to its data or its
// statement. Anything else (the link, a lock, a deadlock, a server shutting down, the local file
// busy once the server had taken the entry) leaves it waiting for the next replay.
// `ownStatement`: the error came from the entry's own statement, not from the bookkeeping of its
// identity beside it.
bool refusedForGood(const std::exception& e, bool ownStatement) {
    if (dynamic_cast<const Malformed*>(&e)) return true;
    const auto* server = dynamic_cast<const ServerError*>(&e);
    return ownStatement && server && server->isPermanent();
}

bool refersTo(const Entry& entry, const QSet<QString>& rows) {
    Entry copy = entry;
    bool found = false;
    SyncJournal::visitIds(copy, [&](const QString& table, const QJsonValue& v) {
        if (!v.isNull() && rows.contains(rowKey(table, SyncJournal::idValue(v)))) found = true;
        return v;
    });
    return found;
}

bool rewrite(Entry& entry, const QString& table, qint64 from, qint64 to) {
    bool changed = false;
    SyncJournal::visitIds(entry, [&](const QString& t, const QJsonValue& v) -> QJsonValue {
        if (t != table || v.isNull() || SyncJournal::idValue(v) != from) return v;
        changed = true;
        return QJsonValue(to);
    });
    return changed;
}

QString canonicalCondition(const QStringList& columns) {
    QStringList parts;
    for (const QString& c : columns) parts << q(c) + QStringLiteral(" = ?");
    return parts.join(QStringLiteral(" AND "));
}

bool sameValue(const QVariant& server, const QJsonValue& journal) {
    if (journal.isNull()) return server.isNull();
    if (server.isNull()) return false;
    if (journal.isDouble()) {
        bool ok = false;
        const double s = server.toDouble(&ok);
        return ok && s == journal.toDouble();
    }
    return server.toString() == journal.toVariant().toString();
}

// Where an INSERT's row stands on the server.
struct Placement {
    enum Kind { Same, Moved } kind = Same;
    qint64 id = 0;
};

// A new id, free on the server (drawn from its sequence) and in the local file: taken under the
// local write lock, so a row written meanwhile at this till (a phone sale, say) cannot take it.
qint64 reserveId(DatabaseAdapter& server, SqliteAdapter& local, const QString& table) {
    const qint64 next = server.rawQuery(QStringLiteral("SELECT nextval('%1') AS n").arg(q(table + "_id_seq")))
                            .value(0).value("n").toLongLong();
    qint64 candidate = 0;
    local.transaction([&](DatabaseAdapter& tx) {
        const Row mine = tx.rawQuery(QStringLiteral("SELECT MAX(id) AS m, (SELECT seq FROM sqlite_sequence WHERE name = ?) AS s "
                                                    "FROM %1").arg(q(table)), {table}).value(0);
        candidate = std::max({next, mine.value("m").toLongLong() + 1, mine.value("s").toLongLong() + 1});
        SyncJournal::raiseLocalSequence(tx, table, candidate);
    });
    return candidate;
}

Placement replayInsert(const Entry& e, const ServerSchema::Table& table, DatabaseAdapter& server, SqliteAdapter& local) {
    Row row = e.data.toVariantMap();
    if (e.table == kConfig) {
        row.remove(kId);
        server.insert(kConfig, row, DatabaseAdapter::Conflict::Replace);
        return {};
    }
    const qint64 original = row.value(kId).toLongLong();
    if (original <= 0) throw Malformed(QStringLiteral("insert entry without id"));
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A unique value (barcode, phone, day) held by another row of the server is a conflict to
        // settle by hand, never a merge of two records into one. Checked against the id the row
        // is about to take: a server row under the same id but of another record is another row.
        for (const QString& unique : table.uniqueColumns) {
            const QVariant value = row.value(unique);
            if (value.isNull()) continue;
            const Rows owner = server.query(e.table, {.columns = {"id"}, .where = q(unique) + " = ?", .whereArgs = {value}});
            if (!owner.isEmpty() && owner.first().value(kId).toLongLong() != row.value(kId).toLongLong())
                throw Conflict(QStringLiteral("conflit : %1 « %2 » appartient déjà à la fiche %3 du serveur")
                                   .arg(unique, value.toString()).arg(owner.first().value(kId).toLongLong()));
        }
        const qint64 got = server.insert(e.table, row, DatabaseAdapter::Conflict::Ignore);
        if (got > 0) return got == original ? Placement{} : Placement{Placement::Moved, got};
        const qint64 tried = row.value(kId).toLongLong();
        const Rows holder = server.query(e.table, {.where = "id = ?", .whereArgs = {tried}});
        if (attempt == 0 && !holder.isEmpty()) {
            // An entry written before identities were recorded, whose answer was lost.
            const Row& s = holder.first();
            bool same = true;
            for (auto it = e.data.constBegin(); it != e.data.constEnd() && same; ++it)
                if (it.key() != kId) same = sameValue(s.value(it.key()), it.value());
            if (same) return {Placement::Same, original};
        }
        if (holder.isEmpty()) throw DatabaseError(QStringLiteral("the server left the row out"));
        // Another till has taken the id: the row goes in under a new one, free on both sides.
        row.insert(kId, reserveId(server, local, e.table));
    }
    throw DatabaseError(QStringLiteral("no free id found"));
}

void replayOther(const Entry& e, const ServerSchema::Table& table, DatabaseAdapter& server) {
    const ServerSchema& schema = ServerSchema::instance();
    if (e.operation == QLatin1String("UPDATE") || e.operation == QLatin1String("DELETE")) {
        QStringList columns;
        const QString where = e.data.value("where").toString();
        if (!SyncJournal::parseCondition(where, &columns)) throw Malformed(QStringLiteral("condition refused: ") + where);
        try {
            schema.checkColumns(table, columns);
        } catch (const std::exception& bad) {
            throw Malformed(errorText(bad));
        }
        const QVariantList args = e.data.value("whereArgs").toArray().toVariantList();
        if (args.size() != columns.size()) throw Malformed(QStringLiteral("condition arguments do not match"));
        if (e.operation == QLatin1String("UPDATE"))
            server.update(e.table, e.data.value("values").toObject().toVariantMap(), canonicalCondition(columns), args);
        else
            server.remove(e.table, canonicalCondition(columns), args);
        return;
    }
    if (e.operation.startsWith(QLatin1String("RAW_"))) {
        const QString sql = e.data.value("sql").toString();
        const RawWrites::Statement* statement = RawWrites::find(sql);
        if (!statement || statement->table != e.table) throw Malformed(QStringLiteral("not a registered raw write: ") + sql);
        const QVariantList args = e.data.value("args").toArray().toVariantList();
        if (e.operation == QLatin1String("RAW_INSERT"))
            server.rawInsert(sql, args);
        else
            server.rawUpdate(sql, args);
    }
    // Any other operation text: nothing to run, the entry counts as replayed.
}

// The id a recorded write gave this entry's row, or the entry's own id when none was recorded.
Placement recordedPlacement(const Entry& e, const JournalIdentity::Recorded& r, bool byRank) {
    if (e.operation != QLatin1String("INSERT") || e.table == kConfig) return {};
    const QList<qint64> ids = r.inserted.value(e.table);
    const int at = byRank ? e.rank : 0;
    if (at < 0 || at >= ids.size()) {
        log(QStringLiteral("[SyncQueue] entry %1: applied, its server id unknown").arg(e.id));
        return {};
    }
    return ids.at(at) == ownId(e) ? Placement{} : Placement{Placement::Moved, ids.at(at)};
}

// Carts held offline name their products inside their saved lines: a line left on the old id
// would be read back as whatever the server's copy puts there, another till's product at its price.
void renumberHeldLines(DatabaseAdapter& tx, qint64 from, qint64 to) {
    for (const Row& held : tx.rawQuery(QStringLiteral("SELECT id, cart_json FROM held_orders"))) {
        QJsonArray lines = QJsonDocument::fromJson(held.value("cart_json").toString().toUtf8()).array();
        bool moved = false;
        for (QJsonValueRef value : lines) {
            QJsonObject line = value.toObject();
            const QJsonValue id = line.value(QLatin1String("productId"));
            if (!id.isDouble() || qint64(id.toDouble()) != from) continue;
            line.insert(QLatin1String("productId"), QJsonValue(to));
            value = line;
            moved = true;
        }
        if (moved)
            tx.rawUpdate(QStringLiteral("UPDATE held_orders SET cart_json = ? WHERE id = ?"),
                         {QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)), held.value("id")});
    }
}

// The local row takes the server's id, and its local references follow. When a row already
// stands locally under that id (the mirror copied it), it is that row: the local copy goes.
void renumberLocally(DatabaseAdapter& tx, const QString& table, qint64 from, qint64 to) {
    const bool taken = !tx.rawQuery(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(q(table)), {to}).isEmpty();
    if (taken)
        tx.rawDelete(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(q(table)), {from});
    else
        tx.rawUpdate(QStringLiteral("UPDATE %1 SET id = ? WHERE id = ?").arg(q(table)), {to, from});
    for (const ServerSchema::Reference& ref : ServerSchema::instance().referencesTo(table))
        tx.rawUpdate(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(q(ref.table), q(ref.column)), {to, from});
    if (table == QLatin1String("products")) renumberHeldLines(tx, from, to);
}

// An entry written before entries carried their till's origin gets one now, before the server
// ever sees it, so that from here on it is exactly-once too.
void giveOrigins(SqliteAdapter& local, QList<Entry>& entries, const QList<QString>& undecodable) {
    QString origin;
    for (int i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        if (!undecodable.at(i).isEmpty() || !e.origin.isEmpty()) continue;
        if (origin.isEmpty()) origin = JournalIdentity::newOrigin();
        Entry stamped = e;
        stamped.origin = origin;
        local.update(kQueue, {{"row_data", SyncJournal::encode(stamped)}}, "id = ?", {e.id});
        e.origin = origin;
    }
}

} // namespace

SyncReplay::Result SyncReplay::run(SqliteAdapter& local, PostgresAdapter& server) {
    Result result;
    Rows rows;
    try {
        rows = local.query(kQueue, {.where = "synced = ?", .whereArgs = {SyncJournal::kWaiting}, .orderBy = "id ASC"});
    } catch (const std::exception& e) {
        log("[SyncQueue] cannot read queue: " + errorText(e));
        return result;
    }
    if (rows.isEmpty()) return result;
    log(QStringLiteral("[SyncQueue] replaying %1 pending operations…").arg(rows.size()));

    QList<Entry> entries;
    QList<QString> undecodable;
    for (const Row& row : rows) {
        try {
            entries.append(SyncJournal::decode(row));
            undecodable.append(QString());
        } catch (const std::exception& e) {
            Entry broken;
            broken.id = row.value(kId).toLongLong();
            entries.append(broken);
            undecodable.append(errorText(e));
        }
    }
    try {
        giveOrigins(local, entries, undecodable);
    } catch (const std::exception& e) {
        log("[SyncQueue] cannot stamp entries: " + errorText(e));
        return result;
    }

    // Rows whose insert still waits: later entries that name them wait too, so nothing is ever
    // attached to a row that the server holds under the same id for someone else.
    QSet<QString> unresolved;
    const ServerSchema& schema = ServerSchema::instance();
    for (int i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        result.lastId = e.id;
        if (!undecodable.at(i).isEmpty()) {
            log(QStringLiteral("[SyncQueue] replay error for entry %1: %2").arg(e.id).arg(undecodable.at(i)));
            ++result.failed;
            continue;
        }
        if (refersTo(e, unresolved)) {
            log(QStringLiteral("[SyncQueue] entry %1 waits: it names a row whose insert has not reached the server").arg(e.id));
            ++result.blocked;
            if (e.operation == QLatin1String("INSERT")) unresolved.insert(rowKey(e.table, ownId(e)));
            continue;
        }
        bool ownStatement = false;
        try {
            if (!ServerSchema::isSynchronised(e.table)) throw Malformed(QStringLiteral("not a synchronised table: ") + e.table);
            const ServerSchema::Table* checked = nullptr;
            try {
                checked = &schema.checkedTable(e.table);
                if (e.operation == QLatin1String("INSERT")) schema.checkColumns(*checked, e.data.keys());
            } catch (const std::exception& bad) {
                throw Malformed(errorText(bad));
            }
            const ServerSchema::Table& table = *checked;
            Placement placement;
            server.transaction([&](DatabaseAdapter& tx) {
                if (!e.unit.isEmpty()) {
                    if (const auto unit = JournalIdentity::onlineUnit(tx, e.origin, e.unit)) {
                        placement = recordedPlacement(e, *unit, true);
                        return;
                    }
                }
                if (const auto prior = JournalIdentity::claim(tx, e.origin, e.key())) {
                    placement = recordedPlacement(e, *prior, false);
                    return;
                }
                ownStatement = true;
                if (e.operation == QLatin1String("INSERT")) {
                    placement = replayInsert(e, table, tx, local);
                    ownStatement = false;
                    if (e.table != kConfig)
                        JournalIdentity::setInserted(tx, e.origin, e.key(),
                                                     {{e.table, {placement.kind == Placement::Moved ? placement.id : ownId(e)}}});
                } else {
                    replayOther(e, table, tx);
                    ownStatement = false;
                }
            });
            local.transaction([&](DatabaseAdapter& tx) {
                if (placement.kind == Placement::Moved) {
                    const qint64 from = ownId(e);
                    renumberLocally(tx, e.table, from, placement.id);
                    for (int j = i + 1; j < entries.size(); ++j) {
                        if (!undecodable.at(j).isEmpty() || !rewrite(entries[j], e.table, from, placement.id)) continue;
                        tx.update(kQueue, {{"row_data", SyncJournal::encode(entries[j])}}, "id = ?", {entries[j].id});
                    }
                    log(QStringLiteral("[SyncQueue] entry %1: %2 %3 is %4 on the server").arg(e.id).arg(e.table).arg(from).arg(placement.id));
                }
                tx.update(kQueue, {{"synced", SyncJournal::kReplayed}}, "id = ?", {e.id});
            });
            ++result.replayed;
        } catch (const std::exception& ex) {
            const bool refused = refusedForGood(ex, ownStatement) && server.connection().isUsable();
            log(QStringLiteral("[SyncQueue] replay %1 for entry %2: %3")
                    .arg(refused ? QStringLiteral("refused") : QStringLiteral("error")).arg(e.id).arg(errorText(ex)));
            // The server answered and said no: the entry is set aside with its reason, so it
            // stops counting as waiting; a conflict keeps waiting, with its reason for the dialog.
            try {
                if (server.connection().isUsable()) {
                    Entry marked = e;
                    marked.refusal = errorText(ex);
                    local.update(kQueue, {{"row_data", SyncJournal::encode(marked)},
                                          {"synced", refused ? SyncJournal::kRefused : SyncJournal::kWaiting}},
                                 "id = ?", {e.id});
                }
            } catch (const std::exception& mark) {
                log("[SyncQueue] cannot mark entry: " + errorText(mark));
            }
            if (refused) ++result.refused; else ++result.failed;
            if (e.operation == QLatin1String("INSERT") && e.table != kConfig) unresolved.insert(rowKey(e.table, ownId(e)));
            // The link is gone: the rest waits for the next replay rather than failing one by one.
            if (!server.connection().isUsable()) break;
        }
    }
    try {
        local.remove(kQueue, "synced = ?", {SyncJournal::kReplayed});
    } catch (const std::exception& e) {
        log("[SyncQueue] cannot clear replayed entries: " + errorText(e));
    }
    resetSequences(server);
    try {
        JournalIdentity::prune(server, kIdentityDays);
    } catch (const std::exception& e) {
        log("[SyncQueue] cannot prune identities: " + errorText(e));
    }
    log("[SyncQueue] resync complete");
    return result;
}

void SyncReplay::resetSequences(PostgresAdapter& server) {
    for (const QString& table : ServerSchema::sequenceTables()) {
        try {
            const QString seq = q(table + "_id_seq");
            server.execute(QStringLiteral("SELECT setval('%1', GREATEST((SELECT last_value FROM %1), "
                                          "COALESCE((SELECT MAX(id) FROM %2), 1)))")
                               .arg(seq, q(table)));
        } catch (const std::exception& e) {
            log(QStringLiteral("[SyncQueue] sequence reset %1: %2").arg(table, errorText(e)));
        }
    }
}

} // namespace kestrova
