#include "core/database/sync/sync_queue.h"

#include "core/database/postgres_adapter.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace kestrova {

namespace {

const QString kQueue = QStringLiteral("sync_queue");
const QString kConfig = QStringLiteral("config");
const QString kId = QStringLiteral("id");

QString q(const QString& identifier) { return SqliteAdapter::quoteIdentifier(identifier); }

void log(const QString& line) { qInfo().noquote() << line; }

// One journal row, decoded.
struct Entry {
    qint64 id = 0;
    QString operation;
    QString table;
    QJsonObject data;
};

Entry decode(const Row& row) {
    Entry e;
    e.id = row.value(kId).toLongLong();
    e.operation = row.value("operation").toString();
    e.table = row.value("table_name").toString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(row.value("row_data").toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw DatabaseError(QStringLiteral("unreadable row_data: %1").arg(error.errorString()));
    e.data = doc.object();
    return e;
}

QString encode(const QJsonObject& data) { return QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)); }

bool isRaw(const QString& operation) { return operation.startsWith(QLatin1String("RAW_")); }

// Visits every value of an entry that holds the id of some table; `fn` gives the value to keep.
// Covers the entry's own id, reference columns of the schema (in values and in conditions) and
// the id arguments of registered raw statements.
using IdVisitor = std::function<QJsonValue(const QString& table, const QJsonValue& value)>;

void visitIds(Entry& e, const IdVisitor& fn) {
    const ServerSchema::Table* table = ServerSchema::instance().table(e.table);
    if (!table) return;
    const auto targetOf = [&](const QString& column) -> QString {
        if (column == kId && table->key == kId) return e.table;
        for (const auto& c : table->columns)
            if (c.name == column) return c.references;
        return {};
    };
    const auto visitMap = [&](QJsonObject map) {
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QString target = targetOf(it.key());
            if (!target.isEmpty()) it.value() = fn(target, it.value());
        }
        return map;
    };
    const auto visitArgs = [&](const QString& key, const std::function<QString(int)>& targetOfArg) {
        QJsonArray args = e.data.value(key).toArray();
        for (int i = 0; i < args.size(); ++i) {
            const QString target = targetOfArg(i);
            if (!target.isEmpty()) args[i] = fn(target, args.at(i));
        }
        if (e.data.value(key).isArray()) e.data.insert(key, args);
    };

    if (e.operation == QLatin1String("INSERT")) {
        e.data = visitMap(e.data);
    } else if (e.operation == QLatin1String("UPDATE") || e.operation == QLatin1String("DELETE")) {
        if (e.data.value("values").isObject()) e.data.insert("values", visitMap(e.data.value("values").toObject()));
        QStringList columns;
        if (SyncQueue::parseCondition(e.data.value("where").toString(), &columns))
            visitArgs("whereArgs", [&](int i) { return i < columns.size() ? targetOf(columns.at(i)) : QString(); });
    } else if (isRaw(e.operation)) {
        if (const RawWrites::Statement* s = RawWrites::find(e.data.value("sql").toString()))
            visitArgs("args", [&](int i) { return s->idArgs.value(i); });
    }
}

qint64 idValue(const QJsonValue& v) { return v.isDouble() ? qint64(v.toDouble()) : (v.isString() ? v.toString().toLongLong() : 0); }

bool refersTo(const Entry& entry, const QSet<QString>& rows) {
    Entry copy = entry;
    bool found = false;
    visitIds(copy, [&](const QString& table, const QJsonValue& v) {
        if (!v.isNull() && rows.contains(table + QLatin1Char(':') + QString::number(idValue(v)))) found = true;
        return v;
    });
    return found;
}

bool rewrite(Entry& entry, const QString& table, qint64 from, qint64 to) {
    bool changed = false;
    visitIds(entry, [&](const QString& t, const QJsonValue& v) -> QJsonValue {
        if (t != table || v.isNull() || idValue(v) != from) return v;
        changed = true;
        return QJsonValue(to);
    });
    return changed;
}

bool representable(const QVariant& v) {
    if (v.isNull()) return true;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::QString: return true;
    case QMetaType::Double:
    case QMetaType::Float: return std::isfinite(v.toDouble());
    default: return false;
    }
}

void checkValues(const QVariantList& values, const QString& what) {
    for (const QVariant& v : values)
        if (!representable(v))
            throw DatabaseError(QStringLiteral("%1: value %2 cannot be journaled").arg(what, v.toString()));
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

// --- replay of one entry ----------------------------------------------------------------------

// What became of an INSERT that the server left out at first.
struct InsertOutcome {
    enum Kind { Applied, AlreadyThere, NewId, MappedTo } kind = Applied;
    qint64 id = 0;
};

qint64 reserveId(PostgresAdapter& server, SqliteAdapter& local, const QString& table) {
    const qint64 next = server.rawQuery(QStringLiteral("SELECT nextval('%1') AS n").arg(q(table + "_id_seq")))
                            .value(0)
                            .value("n")
                            .toLongLong();
    const Row mine = local.rawQuery(QStringLiteral("SELECT MAX(id) AS m, (SELECT seq FROM sqlite_sequence WHERE name = ?) AS s "
                                                   "FROM %1").arg(q(table)),
                                    {table})
                         .value(0);
    const qint64 candidate = std::max({next, mine.value("m").toLongLong() + 1, mine.value("s").toLongLong() + 1});
    // Reserved in the local file too, so a sale made meanwhile at this till cannot take it.
    SyncQueue::raiseLocalSequence(local, table, candidate);
    return candidate;
}

InsertOutcome replayInsert(const Entry& e, const ServerSchema::Table& table, PostgresAdapter& server, SqliteAdapter& local) {
    Row row = e.data.toVariantMap();
    if (e.table == kConfig) {
        row.remove(kId);
        server.insert(kConfig, row, DatabaseAdapter::Conflict::Replace);
        return {};
    }
    const qint64 original = row.value(kId).toLongLong();
    if (original <= 0) throw DatabaseError(QStringLiteral("insert entry without id"));
    for (int attempt = 0; attempt < 5; ++attempt) {
        const qint64 got = server.insert(e.table, row, DatabaseAdapter::Conflict::Ignore);
        if (got > 0) return got == original ? InsertOutcome{} : InsertOutcome{InsertOutcome::NewId, got};

        const qint64 tried = row.value(kId).toLongLong();
        const Rows holder = server.query(e.table, {.where = "id = ?", .whereArgs = {tried}});
        if (attempt == 0 && !holder.isEmpty()) {
            const Row& s = holder.first();
            bool same = true;
            for (auto it = e.data.constBegin(); it != e.data.constEnd() && same; ++it)
                if (it.key() != kId) same = sameValue(s.value(it.key()), it.value());
            if (same) return {InsertOutcome::AlreadyThere, original}; // a replay whose answer was lost
        }
        // A unique value (barcode, phone, day) already stands on the server: that row is this one.
        for (const QString& unique : table.uniqueColumns) {
            const QVariant value = row.value(unique);
            if (value.isNull()) continue;
            const Rows owner = server.query(e.table, {.columns = {"id"}, .where = q(unique) + " = ?", .whereArgs = {value}});
            if (!owner.isEmpty()) {
                const qint64 id = owner.first().value(kId).toLongLong();
                log(QStringLiteral("[SyncQueue] entry %1: %2 %3 already on the server as id %4")
                        .arg(e.id).arg(e.table, unique).arg(id));
                return {id == original ? InsertOutcome::AlreadyThere : InsertOutcome::MappedTo, id};
            }
        }
        if (holder.isEmpty()) throw DatabaseError(QStringLiteral("the server left the row out"));
        // Another till has taken the id: the row goes in under a new one, free on both sides.
        row.insert(kId, reserveId(server, local, e.table));
    }
    throw DatabaseError(QStringLiteral("no free id found"));
}

void replayOther(const Entry& e, const ServerSchema::Table& table, PostgresAdapter& server) {
    const ServerSchema& schema = ServerSchema::instance();
    if (e.operation == QLatin1String("UPDATE") || e.operation == QLatin1String("DELETE")) {
        QStringList columns;
        const QString where = e.data.value("where").toString();
        if (!SyncQueue::parseCondition(where, &columns)) throw DatabaseError(QStringLiteral("condition refused: ") + where);
        schema.checkColumns(table, columns);
        const QVariantList args = e.data.value("whereArgs").toArray().toVariantList();
        if (args.size() != columns.size()) throw DatabaseError(QStringLiteral("condition arguments do not match"));
        if (e.operation == QLatin1String("UPDATE"))
            server.update(e.table, e.data.value("values").toObject().toVariantMap(), canonicalCondition(columns), args);
        else
            server.remove(e.table, canonicalCondition(columns), args);
        return;
    }
    if (isRaw(e.operation)) {
        const QString sql = e.data.value("sql").toString();
        const RawWrites::Statement* statement = RawWrites::find(sql);
        if (!statement || statement->table != e.table) throw DatabaseError(QStringLiteral("not a registered raw write: ") + sql);
        const QVariantList args = e.data.value("args").toArray().toVariantList();
        if (e.operation == QLatin1String("RAW_INSERT"))
            server.rawInsert(sql, args);
        else
            server.rawUpdate(sql, args);
    }
    // Any other operation text: nothing to run, the entry counts as replayed.
}

// Renumbers (or, when the row stands on the server under another id, drops) the local row and
// points its local references at the server's id.
void renumberLocally(DatabaseAdapter& tx, const QString& table, qint64 from, qint64 to, bool dropLocalRow) {
    if (dropLocalRow)
        tx.rawDelete(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(q(table)), {from});
    else
        tx.rawUpdate(QStringLiteral("UPDATE %1 SET id = ? WHERE id = ?").arg(q(table)), {to, from});
    for (const ServerSchema::Reference& ref : ServerSchema::instance().referencesTo(table))
        tx.rawUpdate(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(q(ref.table), q(ref.column)), {to, from});
}

QString rowKey(const QString& table, qint64 id) { return table + QLatin1Char(':') + QString::number(id); }

} // namespace

// --- journal writing ------------------------------------------------------------------------------

bool SyncQueue::parseCondition(const QString& where, QStringList* columns) {
    static const QRegularExpression conjunction(QStringLiteral("\\s+AND\\s+"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression term(QStringLiteral("^\"?([A-Za-z_][A-Za-z0-9_]*)\"?\\s*=\\s*\\?$"));
    columns->clear();
    const QString trimmed = where.trimmed();
    if (trimmed.isEmpty()) return true;
    for (const QString& part : trimmed.split(conjunction)) {
        const QRegularExpressionMatch m = term.match(part.trimmed());
        if (!m.hasMatch()) return false;
        *columns << m.captured(1);
    }
    return true;
}

void SyncQueue::checkWrite(const QString& table, const QStringList& columns, const QVariantList& values) {
    const ServerSchema& schema = ServerSchema::instance();
    schema.checkColumns(schema.checkedTable(table), columns);
    checkValues(values, table);
}

void SyncQueue::checkCondition(const QString& table, const QString& where, const QVariantList& args) {
    QStringList columns;
    if (!parseCondition(where, &columns))
        throw DatabaseError(QStringLiteral("offline write on %1 with a condition the journal cannot replay: %2").arg(table, where));
    const ServerSchema& schema = ServerSchema::instance();
    schema.checkColumns(schema.checkedTable(table), columns);
    if (args.size() != columns.size())
        throw DatabaseError(QStringLiteral("condition %1 expects %2 arguments, %3 given").arg(where).arg(columns.size()).arg(args.size()));
    checkValues(args, table);
}

void SyncQueue::checkRawWrite(const QString& sql, const QVariantList& args) {
    if (!RawWrites::find(sql))
        throw DatabaseError(QStringLiteral("offline raw write missing from RawWrites, it could not be replayed: ") + sql);
    checkValues(args, RawWrites::tableOf(sql));
}

void SyncQueue::enqueue(DatabaseAdapter& local, const QString& operation, const QString& table, const QJsonObject& data) {
    try {
        local.insert(kQueue, {{"operation", operation},
                              {"table_name", table},
                              {"row_data", encode(data)},
                              {"created_at", nowIso()},
                              {"synced", 0}});
    } catch (const std::exception& e) {
        // No committed write without its entry: the failure rolls the write back.
        log(QStringLiteral("[SyncQueue] enqueue error (%1 %2): %3").arg(operation, table, errorText(e)));
        throw;
    }
}

int SyncQueue::pendingCount(DatabaseAdapter& adapter) { return tryPendingCount(adapter).value_or(0); }

std::optional<int> SyncQueue::tryPendingCount(DatabaseAdapter& adapter) {
    try {
        const Rows rows = adapter.query(kQueue, {.columns = {"COUNT(*) as cnt"}, .where = "synced = ?", .whereArgs = {0}});
        return rows.isEmpty() ? 0 : int(rows.first().value("cnt").toLongLong());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SyncQueue::raiseLocalSequence(SqliteAdapter& local, const QString& table, qint64 id) {
    if (local.rawUpdate(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ? AND seq < ?"), {id, table, id}) > 0)
        return;
    local.rawInsert(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?, ? "
                                   "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?)"),
                    {table, id, table});
}

// --- replay ---------------------------------------------------------------------------------------

SyncQueue::ReplayResult SyncQueue::processPending(SqliteAdapter& local, PostgresAdapter& server) {
    ReplayResult result;
    Rows rows;
    try {
        rows = local.query(kQueue, {.where = "synced = ?", .whereArgs = {0}, .orderBy = "id ASC"});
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
            entries.append(decode(row));
        } catch (const std::exception& e) {
            Entry broken;
            broken.id = row.value(kId).toLongLong();
            entries.append(broken);
            undecodable.append(errorText(e));
            continue;
        }
        undecodable.append(QString());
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
            if (e.operation == QLatin1String("INSERT")) unresolved.insert(rowKey(e.table, idValue(e.data.value(kId))));
            continue;
        }
        try {
            if (!ServerSchema::isSynchronised(e.table)) throw DatabaseError(QStringLiteral("not a synchronised table: ") + e.table);
            const ServerSchema::Table& table = schema.checkedTable(e.table);
            InsertOutcome outcome;
            if (e.operation == QLatin1String("INSERT")) {
                schema.checkColumns(table, e.data.keys());
                outcome = replayInsert(e, table, server, local);
            } else {
                replayOther(e, table, server);
            }
            local.transaction([&](DatabaseAdapter& tx) {
                if (outcome.kind == InsertOutcome::NewId || outcome.kind == InsertOutcome::MappedTo) {
                    const qint64 from = idValue(e.data.value(kId));
                    renumberLocally(tx, e.table, from, outcome.id, outcome.kind == InsertOutcome::MappedTo);
                    for (int j = i + 1; j < entries.size(); ++j) {
                        if (!undecodable.at(j).isEmpty() || !rewrite(entries[j], e.table, from, outcome.id)) continue;
                        tx.update(kQueue, {{"row_data", encode(entries[j].data)}}, "id = ?", {entries[j].id});
                    }
                    log(QStringLiteral("[SyncQueue] entry %1: %2 %3 is %4 on the server").arg(e.id).arg(e.table).arg(from).arg(outcome.id));
                }
                tx.update(kQueue, {{"synced", 1}}, "id = ?", {e.id});
            });
            ++result.replayed;
        } catch (const std::exception& ex) {
            log(QStringLiteral("[SyncQueue] replay error for entry %1: %2").arg(e.id).arg(errorText(ex)));
            ++result.failed;
            if (e.operation == QLatin1String("INSERT") && e.table != kConfig)
                unresolved.insert(rowKey(e.table, idValue(e.data.value(kId))));
        }
    }
    try {
        local.remove(kQueue, "synced = ?", {1});
    } catch (const std::exception& e) {
        log("[SyncQueue] cannot clear replayed entries: " + errorText(e));
    }
    resetSequences(server);
    log("[SyncQueue] resync complete");
    return result;
}

void SyncQueue::resetSequences(PostgresAdapter& server) {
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

// --- pull -----------------------------------------------------------------------------------------

void SyncQueue::pullFromPostgres(PostgresAdapter& server, SqliteAdapter& local) {
    // Local rows that waiting entries name are never removed to make room for a server row.
    QSet<QString> waiting;
    try {
        for (const Row& row : local.query(kQueue, {.where = "synced = ?", .whereArgs = {0}})) {
            Entry e = decode(row);
            visitIds(e, [&](const QString& table, const QJsonValue& v) {
                if (!v.isNull()) waiting.insert(rowKey(table, idValue(v)));
                return v;
            });
        }
    } catch (const std::exception& e) {
        log("[SyncQueue] cannot read queue: " + errorText(e));
    }

    const ServerSchema& schema = ServerSchema::instance();
    for (const QString& name : ServerSchema::synchronisedTables()) {
        const ServerSchema::Table& table = schema.checkedTable(name);
        const QString key = table.key;
        int copied = 0;
        try {
            QVariant after = key == kId ? QVariant(qint64(0)) : QVariant(QString());
            for (;;) {
                const Rows page = server.query(name, {.where = q(key) + " > ?", .whereArgs = {after},
                                                      .orderBy = q(key), .limit = kPullPage});
                if (page.isEmpty()) break;
                QStringList columns;
                for (const QString& c : page.first().keys())
                    if (table.hasColumn(c)) columns << c;
                QStringList quoted, marks, sets;
                for (const QString& c : columns) {
                    quoted << q(c);
                    marks << QStringLiteral("?");
                    if (c != key) sets << q(c) + QStringLiteral(" = excluded.") + q(c);
                }
                const QString upsert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(%4) DO ")
                                           .arg(q(name), quoted.join(", "), marks.join(", "), q(key)) +
                                       (sets.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + sets.join(", "));
                local.transaction([&](DatabaseAdapter& tx) {
                    for (const Row& row : page) {
                        const qint64 id = row.value(kId).toLongLong();
                        bool keepLocal = false;
                        for (const QString& unique : table.uniqueColumns) {
                            const QVariant value = row.value(unique);
                            if (value.isNull()) continue;
                            const Rows clash = tx.rawQuery(QStringLiteral("SELECT id FROM %1 WHERE %2 = ? AND id <> ?").arg(q(name), q(unique)),
                                                           {value, id});
                            for (const Row& c : clash) {
                                const qint64 localId = c.value(kId).toLongLong();
                                if (waiting.contains(rowKey(name, localId))) {
                                    log(QStringLiteral("[SyncQueue] pull: %1 %2 kept out, local row %3 holds its %4 and waits for the server")
                                            .arg(name).arg(id).arg(localId).arg(unique));
                                    keepLocal = true;
                                } else {
                                    log(QStringLiteral("[SyncQueue] pull: local %1 %2 removed, its %3 belongs to server row %4")
                                            .arg(name).arg(localId).arg(unique).arg(id));
                                    tx.rawDelete(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(q(name)), {localId});
                                }
                            }
                        }
                        if (keepLocal) continue;
                        QVariantList args;
                        args.reserve(columns.size());
                        for (const QString& c : columns) args << row.value(c);
                        tx.rawInsert(upsert, args);
                        ++copied;
                    }
                });
                after = page.last().value(key);
                if (page.size() < kPullPage) break;
            }
            log(QStringLiteral("[SyncQueue] pulled %1 rows ← %2").arg(copied).arg(name));
        } catch (const std::exception& e) {
            log(QStringLiteral("[SyncQueue] pull error for %1: %2").arg(name, errorText(e)));
        }
    }
}

} // namespace kestrova
