#include "core/database/sync/offline_sync_adapter.h"

#include "core/database/sync/raw_writes.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/sync_queue.h"
#include "core/utils/errors.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kestrova {

namespace {

QJsonValue orNull(const QString& where) { return where.isEmpty() ? QJsonValue() : QJsonValue(where); }

} // namespace

OfflineSyncAdapter::OfflineSyncAdapter(std::shared_ptr<SqliteAdapter> inner) : owner_(std::move(inner)), inner_(owner_.get()) {}

OfflineSyncAdapter::OfflineSyncAdapter(SqliteAdapter& boundInner) : inner_(&boundInner) {}

template <typename Write>
auto OfflineSyncAdapter::journaled(Write&& write) {
    if (inner_->inTransaction()) return write(*inner_);
    decltype(write(*inner_)) result{};
    inner_->transaction([&](DatabaseAdapter& tx) { result = write(static_cast<SqliteAdapter&>(tx)); });
    return result;
}

Rows OfflineSyncAdapter::query(const QString& table, const Query& q) { return inner_->query(table, q); }

Rows OfflineSyncAdapter::rawQuery(const QString& sql, const QVariantList& args) { return inner_->rawQuery(sql, args); }

qint64 OfflineSyncAdapter::insert(const QString& table, const Row& values, Conflict conflict) {
    if (!ServerSchema::isSynchronised(table)) return inner_->insert(table, values, conflict);
    SyncQueue::checkWrite(table, values.keys(), values.values());
    return journaled([&](SqliteAdapter& db) {
        const qint64 id = db.insert(table, values, conflict);
        if (id > 0) {
            QJsonObject data = QJsonObject::fromVariantMap(values);
            if (table != QLatin1String("config")) data.insert(QStringLiteral("id"), id);
            SyncQueue::enqueue(db, QStringLiteral("INSERT"), table, data);
        }
        return id;
    });
}

int OfflineSyncAdapter::update(const QString& table, const Row& values, const QString& where, const QVariantList& whereArgs) {
    if (!ServerSchema::isSynchronised(table)) return inner_->update(table, values, where, whereArgs);
    SyncQueue::checkWrite(table, values.keys(), values.values());
    SyncQueue::checkCondition(table, where, whereArgs);
    return journaled([&](SqliteAdapter& db) {
        const int changed = db.update(table, values, where, whereArgs);
        if (changed > 0) {
            SyncQueue::enqueue(db, QStringLiteral("UPDATE"), table,
                               {{"values", QJsonObject::fromVariantMap(values)},
                                {"where", orNull(where)},
                                {"whereArgs", where.isEmpty() ? QJsonValue() : QJsonArray::fromVariantList(whereArgs)}});
        }
        return changed;
    });
}

int OfflineSyncAdapter::remove(const QString& table, const QString& where, const QVariantList& whereArgs) {
    if (!ServerSchema::isSynchronised(table)) return inner_->remove(table, where, whereArgs);
    SyncQueue::checkCondition(table, where, whereArgs);
    return journaled([&](SqliteAdapter& db) {
        const int changed = db.remove(table, where, whereArgs);
        if (changed > 0) {
            SyncQueue::enqueue(db, QStringLiteral("DELETE"), table,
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
    SyncQueue::checkRawWrite(sql, args);
    return journaled([&](SqliteAdapter& db) {
        const qint64 result = run(db);
        if (result > 0) {
            SyncQueue::enqueue(db, operation, table,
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

void OfflineSyncAdapter::transaction(const std::function<void(DatabaseAdapter&)>& action) {
    inner_->transaction([&](DatabaseAdapter& tx) {
        OfflineSyncAdapter bound(static_cast<SqliteAdapter&>(tx));
        action(bound);
    });
}

} // namespace kestrova
