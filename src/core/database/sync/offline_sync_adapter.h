#pragma once
// DatabaseAdapter of offline mode: every operation runs on the local file, and each write that
// changed a row of a synchronised table is journaled in sync_queue in the same transaction, so a
// write never stands without its entry. On the copy of a server, a movement of stock or points on a
// row the copy lacks is journaled too (and counts as one row changed): the server's row takes it.
#include "core/database/database_adapter.h"
#include "core/database/sync/journal_identity.h"

#include <QJsonObject>

#include <QHash>
#include <QString>
#include <memory>

namespace kestrova {

class SqliteAdapter;

class OfflineSyncAdapter : public DatabaseAdapter {
public:
    // What every entry this adapter writes carries, besides the write itself.
    struct Stamp {
        QString origin;  // this till's origin (the identity of its entries on the server)
        QString unit;    // the write of server mode these entries stand in for, when it failed
        // Told after a write that added entries has committed, with how many it added.
        std::function<void(int added)> journaled;
        // The ids the failed server write drew for its inserts, per table in order: drawn from the
        // server's sequences, they are this write's alone, and the same rows take them here. When
        // that write committed after all, its rows stand on the server under these very ids.
        JournalIdentity::Inserted drawn;
    };

    explicit OfflineSyncAdapter(std::shared_ptr<SqliteAdapter> inner, Stamp stamp = {});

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
    bool judgesRules() const override;
    // Journals a registered raw write for the server alone: the local file keeps that row in a
    // table of another name (the copy of the server's promo codes), updated by the caller.
    void journalForServer(const QString& sql, const QVariantList& args);

private:
    OfflineSyncAdapter(SqliteAdapter& boundInner, const Stamp& stamp, QHash<QString, int>* inserts);
    // Runs the write and its journal entry in one transaction (the open one, when bound to it).
    template <typename Write>
    auto journaled(Write&& write);
    qint64 raw(const QString& operation, const QString& sql, const QVariantList& args);
    // The id a new row of the table takes here when no other till can hold it on the server:
    // what the failed server write drew for it, else for a sale a number of the till's block
    // (a shop with a server only); none leaves it to the local file's sequence.
    std::optional<qint64> reservedId(SqliteAdapter& db, const QString& table);
    // A write of a server's copy carries its movement to the server even on a row the copy lacks.
    bool carriesMissingRows() const;
    // A registered raw write whose own row (by id) is not in the local file.
    static bool ownRowMissing(SqliteAdapter& db, const QString& sql, const QVariantList& args);
    void enqueue(SqliteAdapter& db, const QString& operation, const QString& table, QJsonObject data);
    void notify(int added);

    std::shared_ptr<SqliteAdapter> owner_;
    SqliteAdapter* inner_;
    Stamp stamp_;
    // Inserts of a failed server write, per table: an entry's rank maps it onto the server's id.
    QHash<QString, int> ownInserts_;
    QHash<QString, int>* inserts_;
    int enqueued_ = 0;     // entries added by the write under way
    QString entriesTime_;  // their time, read at the first of them
};

} // namespace kestrova
