/*
 * Sends database calls to the PostgreSQL server while its connection holds, and to the offline
 * adapter once that is lost. Reads and writes pass through two templates that run the caller's
 * lambda on the server and, if the connection drops meanwhile, run it again locally. A write also
 * carries a unit identity and the ids the server gave, so both runs describe the same rows. Once
 * offline_ is set it is tested first, and the server is not tried again here.
 */
#include "core/database/server_mode_adapter.h"

#include "core/database/pg_connection.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/offline_sync_adapter.h"

#include <QDebug>
#include <algorithm>

namespace kestrova {

ServerModeAdapter::ServerModeAdapter(std::shared_ptr<PgConnection> connection, Hooks hooks)
    : connection_(std::move(connection)), hooks_(std::move(hooks)) {
    // Called during the insert, before the COMMIT: while write() is collecting, ids wait in its
    // map instead of reaching the hook.
    server_ = std::make_unique<PostgresAdapter>(connection_, [this](const QString& table, qint64 id) {
        if (collecting_)
            (*collecting_)[table].append(id);
        else if (hooks_.observer)
            hooks_.observer(table, id);
    });
}

// Tells only the highest id of each table: for 7, 9 and 8 the observer hears 9.
void ServerModeAdapter::tellInserted(const JournalIdentity::Inserted& inserted) const {
    if (!hooks_.observer) return;
    for (auto it = inserted.cbegin(); it != inserted.cend(); ++it)
        if (!it.value().isEmpty()) hooks_.observer(it.key(), *std::max_element(it.value().cbegin(), it.value().cend()));
}

bool ServerModeAdapter::lost() const { return !connection_ || !connection_->isUsable(); }

// The PostgresAdapter shares ownership of the connection, so both pointers are dropped to give it
// up.
void ServerModeAdapter::releaseServer() {
    server_.reset();
    connection_.reset();
}

DatabaseAdapter& ServerModeAdapter::fallBack() {
    if (!offline_) {
        qInfo().noquote() << "[DB] server lost during a write: stored locally";
        offline_ = hooks_.goOffline();
    }
    return *offline_;
}

template <typename Read>
auto ServerModeAdapter::read(Read&& read) {
    if (offline_) return read(*offline_);
    if (!server_) return read(fallBack());
    try {
        return read(*server_);
    } catch (const std::exception&) {
        // An error on a usable connection, such as a bad statement, belongs to the caller; only a
        // lost connection leads to the local run.
        if (!lost()) throw;
    }
    return read(fallBack());
}

template <typename Write>
auto ServerModeAdapter::write(Write&& write) {
    using Result = decltype(write(std::declval<DatabaseAdapter&>()));
    if (offline_) return write(*offline_);
    if (!server_) return write(fallBack());
    // Drawn once, before the server attempt, so that a local rerun carries the same unit as the
    // server's record.
    const QString unit = JournalIdentity::newUnit();
    JournalIdentity::Inserted inserted;
    try {
        collecting_ = &inserted;
        Result result{};
        server_->transaction([&](DatabaseAdapter& tx) {
            // A run the server aborted for a clash stored nothing: its ids are not the write's.
            inserted.clear();
            // Lets transaction() know that `db` is already inside one. It is lowered on failure
            // too, since the lambda may run again on the local file.
            inServerTransaction_ = true;
            try {
                result = write(tx);
            } catch (...) {
                inServerTransaction_ = false;
                throw;
            }
            inServerTransaction_ = false;
            // Recorded through `tx`, so the record commits or rolls back together with the rows it
            // describes.
            JournalIdentity::recordOnline(tx, hooks_.origin, unit, inserted);
        });
        // collecting_ points at a local map, so it must be cleared before this call ends.
        collecting_ = nullptr;
        // Told after the COMMIT: what the observer does on the local file (which may wait for
        // another writer there) never keeps the server transaction open.
        tellInserted(inserted);
        return result;
    } catch (const std::exception&) {
        collecting_ = nullptr;
        if (!lost()) throw;
    }
    // Called to switch later calls to offline_; its result is unused because this write goes
    // through the stamped adapter below.
    fallBack();
    // The same rows take the ids the server drew for them: a commit whose answer was lost stands
    // there under these ids, so the sale keeps its number and the replay recognises it.
    OfflineSyncAdapter stamped(hooks_.local, {hooks_.origin, unit, hooks_.journaled, inserted});
    return write(stamped);
}

Rows ServerModeAdapter::query(const QString& table, const Query& q) {
    return read([&](DatabaseAdapter& db) { return db.query(table, q); });
}

Rows ServerModeAdapter::queryForUpdate(const QString& table, const Query& q) {
    return read([&](DatabaseAdapter& db) { return db.queryForUpdate(table, q); });
}

ColumnRows ServerModeAdapter::queryColumns(const QString& table, const Query& q) {
    return read([&](DatabaseAdapter& db) { return db.queryColumns(table, q); });
}

Rows ServerModeAdapter::rawQuery(const QString& sql, const QVariantList& args) {
    return read([&](DatabaseAdapter& db) { return db.rawQuery(sql, args); });
}

// A single write called directly is a transaction and a unit of its own; writes that must stand or
// fall together go through transaction().
qint64 ServerModeAdapter::insert(const QString& table, const Row& values, Conflict conflict) {
    return write([&](DatabaseAdapter& db) { return db.insert(table, values, conflict); });
}

int ServerModeAdapter::update(const QString& table, const Row& values, const QString& where, const QVariantList& whereArgs) {
    return write([&](DatabaseAdapter& db) { return db.update(table, values, where, whereArgs); });
}

int ServerModeAdapter::remove(const QString& table, const QString& where, const QVariantList& whereArgs) {
    return write([&](DatabaseAdapter& db) { return db.remove(table, where, whereArgs); });
}

qint64 ServerModeAdapter::rawInsert(const QString& sql, const QVariantList& args) {
    return write([&](DatabaseAdapter& db) { return db.rawInsert(sql, args); });
}

int ServerModeAdapter::rawUpdate(const QString& sql, const QVariantList& args) {
    return write([&](DatabaseAdapter& db) { return db.rawUpdate(sql, args); });
}

int ServerModeAdapter::rawDelete(const QString& sql, const QVariantList& args) {
    return write([&](DatabaseAdapter& db) { return db.rawDelete(sql, args); });
}

// Bypasses write(): no unit is recorded, and a connection lost during the statement reaches the
// caller as an exception.
void ServerModeAdapter::execute(const QString& sql) {
    if (offline_) return offline_->execute(sql);
    if (!server_) return fallBack().execute(sql);
    server_->execute(sql);
}

void ServerModeAdapter::transaction(const std::function<void(DatabaseAdapter&)>& action) {
    write([&](DatabaseAdapter& db) {
        // PostgresAdapter throws on a nested transaction, hence the direct call. The action can
        // run more than once, after a clash or a lost connection, so it must start afresh each
        // time.
        if (inServerTransaction_)
            action(db);              // inside the server transaction that write() opened
        else
            db.transaction(action);  // the local file's own transaction, journaled
        // A dummy value: write() keeps its lambda's result in a variable, which cannot be void.
        return 0;
    });
}

} // namespace kestrova
