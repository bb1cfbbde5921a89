#pragma once
// DatabaseAdapter of server mode. Each write goes to the server in one transaction together with
// its identity, so that a commit whose answer is lost can be recognised later. When a statement
// fails because the connection is lost, the service switches to offline and the same write is
// stored in the local file with its journal entries, marked with that identity: a shop never
// refuses a sale because its server just went away, and the sale reaches the server exactly once.
#include "core/database/database_adapter.h"
#include "core/database/postgres_adapter.h"
#include "core/database/sync/journal_identity.h"

#include <functional>
#include <memory>

namespace kestrova {

class PgConnection;
class SqliteAdapter;

class ServerModeAdapter : public DatabaseAdapter {
public:
    struct Hooks {
        QString origin;                        // this till's origin (see JournalIdentity)
        std::shared_ptr<SqliteAdapter> local;  // the local file, for a write that falls back
        // Switches the service to offline at once and gives its adapter. UI thread.
        std::function<std::shared_ptr<DatabaseAdapter>()> goOffline;
        std::function<void(int added)> journaled;  // told when a fallen-back write added entries
        // Told, once a write has committed on the server, of the highest id it inserted into
        // each table (never while the server transaction is open).
        PostgresAdapter::InsertObserver observer;
    };

    ServerModeAdapter(std::shared_ptr<PgConnection> connection, Hooks hooks);

    Rows query(const QString& table, const Query& q = {}) override;
    Rows queryForUpdate(const QString& table, const Query& q) override;
    ColumnRows queryColumns(const QString& table, const Query& q = {}) override;
    Rows rawQuery(const QString& sql, const QVariantList& args = {}) override;
    qint64 insert(const QString& table, const Row& values, Conflict conflict = Conflict::None) override;
    int update(const QString& table, const Row& values, const QString& where = {},
               const QVariantList& whereArgs = {}) override;
    int remove(const QString& table, const QString& where = {}, const QVariantList& whereArgs = {}) override;
    qint64 rawInsert(const QString& sql, const QVariantList& args = {}) override;
    int rawUpdate(const QString& sql, const QVariantList& args = {}) override;
    int rawDelete(const QString& sql, const QVariantList& args = {}) override;
    void execute(const QString& sql) override;
    void transaction(const std::function<void(DatabaseAdapter&)>& action) override;
    bool judgesRules() const override { return offline_ ? offline_->judgesRules() : true; }

    // False once this adapter has fallen back to the local file.
    bool onServer() const { return offline_ == nullptr; }
    // The service stops using this adapter: its server connection is let go, and so closed once
    // no call still running holds it; later calls fall back to the local file.
    void releaseServer();

private:
    template <typename Write>
    auto write(Write&& write);
    template <typename Read>
    auto read(Read&& read);
    bool lost() const;
    void tellInserted(const JournalIdentity::Inserted& inserted) const;
    DatabaseAdapter& fallBack();

    std::shared_ptr<PgConnection> connection_;
    Hooks hooks_;
    std::unique_ptr<PostgresAdapter> server_;
    JournalIdentity::Inserted* collecting_ = nullptr;  // the inserts of the write under way
    std::shared_ptr<DatabaseAdapter> offline_;
    bool inServerTransaction_ = false;
};

} // namespace kestrova
