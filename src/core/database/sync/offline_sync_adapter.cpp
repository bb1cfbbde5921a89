#include "core/database/sync/offline_sync_adapter.h"

#include "core/database/db_config.h"
#include "core/database/sync/server_knowledge.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/sale_id_block.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/sync_journal.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kestrova {

namespace {

QJsonValue orNull(const QString& where) { return where.isEmpty() ? QJsonValue() : QJsonValue(where); }

} // namespace

OfflineSyncAdapter::OfflineSyncAdapter(std::shared_ptr<SqliteAdapter> inner, Stamp stamp)
    : owner_(std::move(inner)), inner_(owner_.get()), stamp_(std::move(stamp)), inserts_(&ownInserts_) {}

OfflineSyncAdapter::OfflineSyncAdapter(SqliteAdapter& boundInner, const Stamp& stamp, QHash<QString, int>* inserts)
    : inner_(&boundInner), stamp_(stamp), inserts_(inserts) {
    stamp_.journaled = nullptr;  // the transaction that bound it tells, once committed
}

template <typename Write>
auto OfflineSyncAdapter::journaled(Write&& write) {
    if (inner_->inTransaction()) return write(*inner_);
    decltype(write(*inner_)) result{};
    enqueued_ = 0;
    inner_->transaction([&](DatabaseAdapter& tx) { result = write(static_cast<SqliteAdapter&>(tx)); });
    notify(enqueued_);
    return result;
}

void OfflineSyncAdapter::enqueue(SqliteAdapter& db, const QString& operation, const QString& table, QJsonObject data) {
    if (!stamp_.origin.isEmpty()) data.insert(QStringLiteral("_origin"), stamp_.origin);
    if (!stamp_.unit.isEmpty()) {
        data.insert(QStringLiteral("_unit"), stamp_.unit);
        if (operation == QLatin1String("INSERT")) data.insert(QStringLiteral("_nth"), (*inserts_)[table]++);
    }
    // Entries of one transaction commit together: they carry one time, read once (an adapter not
    // bound to a transaction journals one write at a time).
    if (owner_ || entriesTime_.isEmpty()) entriesTime_ = nowIso();
    SyncJournal::enqueue(db, operation, table, data, entriesTime_);
    ++enqueued_;
}

void OfflineSyncAdapter::notify(int added) {
    if (added == 0 || !stamp_.journaled) return;
    try {
        stamp_.journaled(added);
    } catch (const std::exception&) {
        // Only a count to redraw; the write itself stands.
    }
}

Rows OfflineSyncAdapter::query(const QString& table, const Query& q) { return inner_->query(table, q); }

Rows OfflineSyncAdapter::queryForUpdate(const QString& table, const Query& q) {
    return inner_->queryForUpdate(table, q);
}

ColumnRows OfflineSyncAdapter::queryColumns(const QString& table, const Query& q) {
    return inner_->queryColumns(table, q);
}

Rows OfflineSyncAdapter::rawQuery(const QString& sql, const QVariantList& args) { return inner_->rawQuery(sql, args); }

std::optional<qint64> OfflineSyncAdapter::reservedId(SqliteAdapter& db, const QString& table) {
    const QList<qint64> drawn = stamp_.drawn.value(table);
    const int rank = inserts_->value(table);
    if (rank < drawn.size()) {
        const qint64 id = drawn.at(rank);
        // A local row under that id already (the server's copy of it) leaves the row to the sequence.
        if (db.rawQuery(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(SqliteAdapter::quoteIdentifier(table)), {id}).isEmpty())
            return id;
    }
    if (table == QLatin1String("sales") && DbConfig::hasServerConfig()) return SaleIdBlock::take(db);
    return std::nullopt;
}

qint64 OfflineSyncAdapter::insert(const QString& table, const Row& values, Conflict conflict) {
    if (!ServerSchema::isSynchronised(table)) return inner_->insert(table, values, conflict);
    SyncJournal::checkWrite(table, values.keys(), values.values());
    const bool keyed = table != QLatin1String("config");
    return journaled([&](SqliteAdapter& db) {
        Row row = values;
        std::optional<qint64> reserved;
        if (keyed && !row.contains(QStringLiteral("id"))) reserved = reservedId(db, table);
        if (reserved) row.insert(QStringLiteral("id"), *reserved);
        const qint64 id = db.insert(table, row, conflict);
        if (id > 0) {
            QJsonObject data = QJsonObject::fromVariantMap(values);
            if (keyed) data.insert(QStringLiteral("id"), id);
            if (reserved && *reserved == id) data.insert(QStringLiteral("_reserved"), true);
            enqueue(db, QStringLiteral("INSERT"), table, data);
        }
        return id;
    });
}

int OfflineSyncAdapter::update(const QString& table, const Row& values, const QString& where, const QVariantList& whereArgs) {
    if (!ServerSchema::isSynchronised(table)) return inner_->update(table, values, where, whereArgs);
    SyncJournal::checkWrite(table, values.keys(), values.values());
    SyncJournal::checkCondition(table, where, whereArgs);
    return journaled([&](SqliteAdapter& db) {
        const int changed = db.update(table, values, where, whereArgs);
        if (changed > 0) {
            enqueue(db, QStringLiteral("UPDATE"), table,
                               {{"values", QJsonObject::fromVariantMap(values)},
                                {"where", orNull(where)},
                                {"whereArgs", where.isEmpty() ? QJsonValue() : QJsonArray::fromVariantList(whereArgs)}});
        }
        return changed;
    });
}

int OfflineSyncAdapter::remove(const QString& table, const QString& where, const QVariantList& whereArgs) {
    if (!ServerSchema::isSynchronised(table)) return inner_->remove(table, where, whereArgs);
    SyncJournal::checkCondition(table, where, whereArgs);
    return journaled([&](SqliteAdapter& db) {
        const int changed = db.remove(table, where, whereArgs);
        if (changed > 0) {
            enqueue(db, QStringLiteral("DELETE"), table,
                               {{"where", orNull(where)},
                                {"whereArgs", where.isEmpty() ? QJsonValue() : QJsonArray::fromVariantList(whereArgs)}});
        }
        return changed;
    });
}

qint64 OfflineSyncAdapter::raw(const QString& operation, const QString& sql, const QVariantList& args) {
    const QString table = RawWrites::tableOf(sql);
    const auto run = [&](SqliteAdapter& db) -> qint64 {
        if (operation == QLatin1String("RAW_INSERT")) return db.rawInsert(sql, args);
        return db.rawUpdate(sql, args);
    };
    if (!ServerSchema::isSynchronised(table)) return run(*inner_);
    SyncJournal::checkRawWrite(sql, args);
    return journaled([&](SqliteAdapter& db) {
        qint64 result = run(db);
        // A copy of a server may lack the row (another till made it since the last copy, and this
        // till read it there): the movement is still the write's, and the server's row takes it.
        if (result == 0 && operation != QLatin1String("RAW_INSERT") && carriesMissingRows() && ownRowMissing(db, sql, args))
            result = 1;
        if (result > 0) {
            enqueue(db, operation, table,
                               {{"sql", sql}, {"args", args.isEmpty() ? QJsonValue() : QJsonArray::fromVariantList(args)}});
        }
        return result;
    });
}

qint64 OfflineSyncAdapter::rawInsert(const QString& sql, const QVariantList& args) {
    return raw(QStringLiteral("RAW_INSERT"), sql, args);
}

int OfflineSyncAdapter::rawUpdate(const QString& sql, const QVariantList& args) {
    return int(raw(QStringLiteral("RAW_UPDATE"), sql, args));
}

int OfflineSyncAdapter::rawDelete(const QString& sql, const QVariantList& args) {
    return int(raw(QStringLiteral("RAW_DELETE"), sql, args));
}

void OfflineSyncAdapter::execute(const QString& sql) { inner_->execute(sql); }

void OfflineSyncAdapter::journalForServer(const QString& sql, const QVariantList& args) {
    SyncJournal::checkRawWrite(sql, args);
    journaled([&](SqliteAdapter& db) {
        enqueue(db, QStringLiteral("RAW_UPDATE"), RawWrites::tableOf(sql), {{"sql", sql}, {"args", QJsonArray::fromVariantList(args)}});
        return 0;
    });
}

// A write that fell back from the server had a server. Otherwise the local file judges unless it is
// the copy of a server: an address is saved and the file has begun to receive a copy of it (a copy
// cut halfway included). A file that never received one is the shop's one store, whatever address
// was typed.
bool OfflineSyncAdapter::judgesRules() const {
    if (!stamp_.unit.isEmpty()) return false;
    if (!DbConfig::hasServerConfig()) return true;
    try {
        return !ServerKnowledge::isCopy(*inner_);
    } catch (const std::exception&) {
        return false;  // unreadable: judged by the server at the replay, as a copy's writes are
    }
}

bool OfflineSyncAdapter::carriesMissingRows() const { return !stamp_.unit.isEmpty() || DbConfig::hasServerConfig(); }

bool OfflineSyncAdapter::ownRowMissing(SqliteAdapter& db, const QString& sql, const QVariantList& args) {
    const RawWrites::Statement* statement = RawWrites::find(sql);
    if (!statement) return false;
    for (auto it = statement->idArgs.cbegin(); it != statement->idArgs.cend(); ++it) {
        if (it.value() != statement->table || it.key() >= args.size()) continue;
        return db.rawQuery(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(SqliteAdapter::quoteIdentifier(statement->table)),
                           {args.at(it.key())})
            .isEmpty();
    }
    return false;
}

void OfflineSyncAdapter::transaction(const std::function<void(DatabaseAdapter&)>& action) {
    int enqueued = 0;
    QHash<QString, int> inserts = *inserts_;
    inner_->transaction([&](DatabaseAdapter& tx) {
        OfflineSyncAdapter bound(static_cast<SqliteAdapter&>(tx), stamp_, &inserts);
        action(bound);
        enqueued = bound.enqueued_;
    });
    *inserts_ = inserts;  // a rolled-back transaction leaves the ranks as they were
    notify(enqueued);
}

} // namespace kestrova
