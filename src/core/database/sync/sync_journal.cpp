/*
 * Reads and writes the entries of sync_queue, the local journal that holds offline writes as JSON
 * until a replay. The check functions refuse, before anything is queued, a write that could not be
 * rebuilt from its entry; enqueue then stores it as a waiting row. On the way back, decode turns a
 * row into an Entry, visitIds lets a caller rewrite the row ids inside it, and encode gives the
 * JSON to store again. The remaining functions query the queue by its synced state: what waits,
 * what was refused, and which entry inserted a given row.
 */
#include "core/database/sync/sync_journal.h"

#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/raw_writes.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

namespace kestrova {

namespace {

const QString kQueue = QStringLiteral("sync_queue");
const QString kId = QStringLiteral("id");
// These keys share the JSON object with the row's own columns, so no journaled column may bear one
// of these names: decode would take it out as a marker.
const QString kOrigin = QStringLiteral("_origin");
const QString kUnit = QStringLiteral("_unit");
const QString kRank = QStringLiteral("_nth");
const QString kRefusal = QStringLiteral("_refusal");
const QString kReserved = QStringLiteral("_reserved");

bool isRaw(const QString& operation) { return operation.startsWith(QLatin1String("RAW_")); }

// Accepts null and the types that have a plain JSON form. Infinity and NaN have none, and types
// such as byte arrays or dates fall to the default and are refused.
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

// Throws at the moment of the write, while the caller can still fail it, instead of leaving an
// altered value for the replay to find.
void checkValues(const QVariantList& values, const QString& what) {
    for (const QVariant& v : values)
        if (!representable(v))
            throw DatabaseError(QStringLiteral("%1: value %2 cannot be journaled").arg(what, v.toString()));
}

} // namespace

QString SyncJournal::Entry::key() const { return QStringLiteral("e") + QString::number(id); }

// Throws when row_data is not a JSON object, so callers that walk the queue catch per row. The
// markers are taken out, not just read: what stays in data is only what the write itself carried.
SyncJournal::Entry SyncJournal::decode(const Row& row) {
    Entry e;
    e.id = row.value(kId).toLongLong();
    e.operation = row.value("operation").toString();
    e.table = row.value("table_name").toString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(row.value("row_data").toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw DatabaseError(QStringLiteral("unreadable row_data: %1").arg(error.errorString()));
    e.data = doc.object();
    e.origin = e.data.take(kOrigin).toString();
    e.unit = e.data.take(kUnit).toString();
    // A missing rank becomes -1, since 0 is a real rank; encode writes back only ranks from 0 up.
    e.rank = e.data.take(kRank).toInt(-1);
    e.refusal = e.data.take(kRefusal).toString();
    e.reserved = e.data.take(kReserved).toBool();
    return e;
}

// The inverse of decode for row_data alone: id, operation and table live in columns of their own.
// Markers at their default are left out, so a plain entry comes back without any.
QString SyncJournal::encode(const Entry& e) {
    QJsonObject data = e.data;
    if (!e.origin.isEmpty()) data.insert(kOrigin, e.origin);
    if (!e.unit.isEmpty()) data.insert(kUnit, e.unit);
    if (e.rank >= 0) data.insert(kRank, e.rank);
    if (!e.refusal.isEmpty()) data.insert(kRefusal, e.refusal);
    if (e.reserved) data.insert(kReserved, true);
    return QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

// Calls fn with the table an id belongs to and its value, and stores what fn returns in its place.
// An entry whose table the schema does not know is left as it is.
void SyncJournal::visitIds(Entry& e, const IdVisitor& fn) {
    const ServerSchema::Table* table = ServerSchema::instance().table(e.table);
    if (!table) return;
    // Names the table a column's ids point to: the entry's own table for its id key, the
    // referenced table for a foreign key, and empty for a column that holds no id.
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
        // Written back only when the entry had such an array, so one without arguments does not
        // gain an empty list.
        if (e.data.value(key).isArray()) e.data.insert(key, args);
    };

    if (e.operation == QLatin1String("INSERT")) {
        e.data = visitMap(e.data);
    } else if (e.operation == QLatin1String("UPDATE") || e.operation == QLatin1String("DELETE")) {
        if (e.data.value("values").isObject()) e.data.insert("values", visitMap(e.data.value("values").toObject()));
        // Arguments are matched to columns by position: "sale_id = ? AND id = ?" gives [sale_id,
        // id], so whereArgs[0] is looked up as sale_id. If the condition does not parse, its
        // arguments stay untouched.
        QStringList columns;
        if (parseCondition(e.data.value("where").toString(), &columns))
            visitArgs("whereArgs", [&](int i) { return i < columns.size() ? targetOf(columns.at(i)) : QString(); });
    } else if (isRaw(e.operation)) {
        // Raw SQL is not parsed; the registered statement says which argument positions hold ids
        // and of which table.
        if (const RawWrites::Statement* s = RawWrites::find(e.data.value("sql").toString()))
            visitArgs("args", [&](int i) { return s->idArgs.value(i); });
    }
}

// Ids may be stored as numbers or as text. Anything else, a missing value included, gives 0, as
// does text that is not a number.
qint64 SyncJournal::idValue(const QJsonValue& v) {
    return v.isDouble() ? qint64(v.toDouble()) : (v.isString() ? v.toString().toLongLong() : 0);
}

// Accepts only column = ? terms joined by AND, and lists the columns in the order of their
// placeholders. "id = ? and sale_id = ?" gives [id, sale_id]; "id = 5" or an OR returns false,
// when columns may already hold the terms read before it. An empty condition is valid and gives no
// columns.
bool SyncJournal::parseCondition(const QString& where, QStringList* columns) {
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

void SyncJournal::checkWrite(const QString& table, const QStringList& columns, const QVariantList& values) {
    const ServerSchema& schema = ServerSchema::instance();
    schema.checkColumns(schema.checkedTable(table), columns);
    checkValues(values, table);
}

void SyncJournal::checkCondition(const QString& table, const QString& where, const QVariantList& args) {
    QStringList columns;
    if (!parseCondition(where, &columns))
        throw DatabaseError(QStringLiteral("offline write on %1 with a condition the journal cannot replay: %2").arg(table, where));
    const ServerSchema& schema = ServerSchema::instance();
    schema.checkColumns(schema.checkedTable(table), columns);
    // Each accepted term has exactly one placeholder, so the counts must agree; visitIds relies on
    // this pairing.
    if (args.size() != columns.size())
        throw DatabaseError(QStringLiteral("condition %1 expects %2 arguments, %3 given").arg(where).arg(columns.size()).arg(args.size()));
    checkValues(args, table);
}

// The statement must be registered because visitIds finds its id arguments by looking up the same
// SQL text.
void SyncJournal::checkRawWrite(const QString& sql, const QVariantList& args) {
    if (!RawWrites::find(sql))
        throw DatabaseError(QStringLiteral("offline raw write missing from RawWrites, it could not be replayed: ") + sql);
    checkValues(args, RawWrites::tableOf(sql));
}

// Must run in the transaction of the write it records, or the rethrown error has nothing to undo.
// It does not check the data itself; the check functions above do.
void SyncJournal::enqueue(DatabaseAdapter& local, const QString& operation, const QString& table, const QJsonObject& data,
                          const QString& createdAt) {
    try {
        local.insert(kQueue, {{"operation", operation},
                              {"table_name", table},
                              {"row_data", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))},
                              {"created_at", createdAt},
                              {"synced", kWaiting}});
    } catch (const std::exception& e) {
        // No committed write without its entry: the failure rolls the write back.
        qInfo().noquote() << QStringLiteral("[SyncQueue] enqueue error (%1 %2): %3").arg(operation, table, errorText(e));
        throw;
    }
}

// Gives 0 both for an empty queue and for a failed count; a caller that must tell them apart uses
// tryPendingCount.
int SyncJournal::pendingCount(DatabaseAdapter& adapter) { return tryPendingCount(adapter).value_or(0); }

std::optional<int> SyncJournal::tryPendingCount(DatabaseAdapter& adapter) {
    try {
        static_assert(kWaiting == 0, "the count's statement names the waiting state");
        const Rows rows = adapter.rawQuery(pendingCountSql());
        return rows.isEmpty() ? 0 : int(rows.first().value("cnt").toLongLong());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QList<SyncJournal::Problem> SyncJournal::problems(DatabaseAdapter& local) {
    QList<Problem> result;
    // The LIKE only narrows the rows: the underscore is a wildcard there and the text may sit
    // elsewhere in the JSON. The decoded refusal decides below, and a waiting entry without one is
    // skipped.
    const Rows rows = local.query(kQueue, {.where = "synced = ? OR (synced = ? AND row_data LIKE ?)",
                                           .whereArgs = {kRefused, kWaiting, QStringLiteral("%\"_refusal\"%")},
                                           .orderBy = "id"});
    for (const Row& row : rows) {
        try {
            const Entry e = decode(row);
            if (e.refusal.isEmpty() && row.value("synced").toLongLong() != kRefused) continue;
            result.append({e.id, e.table, e.refusal, row.value("synced").toLongLong() == kRefused});
        } catch (const std::exception& ex) {
            // An unreadable entry is still reported, from the row's plain columns and with the
            // decoding error as its reason.
            result.append({row.value(kId).toLongLong(), row.value("table_name").toString(), errorText(ex),
                           row.value("synced").toLongLong() == kRefused});
        }
    }
    return result;
}

// The row id lies inside the JSON, so each candidate is decoded and compared. Refused inserts
// count as well as waiting ones, since only replayed entries are left out; the oldest match is
// returned.
std::optional<qint64> SyncJournal::pendingInsertEntry(DatabaseAdapter& local, const QString& table, qint64 id) {
    // A page at a time: a day offline leaves tens of thousands of inserts waiting.
    constexpr int kPage = 500;
    qint64 after = 0;
    for (;;) {
        const Rows rows = local.query(kQueue, {.where = "synced <> ? AND operation = ? AND table_name = ? AND id > ?",
                                               .whereArgs = {kReplayed, QStringLiteral("INSERT"), table, after},
                                               .orderBy = "id ASC", .limit = kPage});
        for (const Row& row : rows) {
            try {
                if (idValue(decode(row).data.value(kId)) == id) return row.value(kId).toLongLong();
            } catch (const std::exception&) {
                // An entry that does not read names no row.
            }
        }
        // A short page is the last one: 1200 inserts are read as 500, 500 and 200, and exactly
        // 1000 end on an empty third page. The test also keeps rows.last() from being called on an
        // empty list.
        if (rows.size() < kPage) return std::nullopt;
        after = rows.last().value(kId).toLongLong();
    }
}

// Moves the table's AUTOINCREMENT counter up to id, never down, so that later local inserts get
// higher ids. With id 57, a counter at 40 becomes 57 and one at 90 stays.
void SyncJournal::raiseLocalSequence(DatabaseAdapter& local, const QString& table, qint64 id) {
    if (local.rawUpdate(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ? AND seq < ?"), {id, table, id}) > 0)
        return;
    // No updated row means the counter is already high enough or does not exist yet. The NOT
    // EXISTS tells the two apart, as sqlite_sequence has no unique constraint on name to stop a
    // second row.
    local.rawInsert(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?, ? "
                                   "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?)"),
                    {table, id, table});
}

} // namespace kestrova
