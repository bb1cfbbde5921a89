#pragma once
// DatabaseAdapter of server mode: the callers' SQLite-flavoured statements with `?` marks run on
// PostgreSQL, the table operations are built with quoted, schema-checked identifiers.
#include "core/database/database_adapter.h"

#include <functional>
#include <memory>

namespace kestrova {

class PgConnection;

class PostgresAdapter : public DatabaseAdapter {
public:
    // Told of every id the server gave to an inserted row, so the local file's sequences follow.
    using InsertObserver = std::function<void(const QString& table, qint64 id)>;

    explicit PostgresAdapter(std::shared_ptr<PgConnection> connection, InsertObserver observer = {});

    Rows query(const QString& table, const Query& q = {}) override;
    Rows queryForUpdate(const QString& table, const Query& q) override;
    Rows rawQuery(const QString& sql, const QVariantList& args = {}) override;
    // The new id; -1 when a conflict rule left the row out; 0 for config, which has no id.
    qint64 insert(const QString& table, const Row& values, Conflict conflict = Conflict::None) override;
    int update(const QString& table, const Row& values, const QString& where = {},
               const QVariantList& whereArgs = {}) override;
    int remove(const QString& table, const QString& where = {}, const QVariantList& whereArgs = {}) override;
    // The first column of the first returned row (statements end with RETURNING id), else 0.
    qint64 rawInsert(const QString& sql, const QVariantList& args = {}) override;
    int rawUpdate(const QString& sql, const QVariantList& args = {}) override;
    int rawDelete(const QString& sql, const QVariantList& args = {}) override;
    void execute(const QString& sql) override;
    // A transaction the server aborts for a clash with another one (deadlock, serialization
    // failure) runs again whole, up to kConflictAttempts runs in all, after a random pause of up to
    // kConflictPauseMs times the runs so far; each new run is logged. The action must therefore
    // start from nothing each time it is called: what it computes, it computes again.
    static constexpr int kConflictAttempts = 5;
    // The furthest past its sequence a row's own id may lie (the nextval drawn up to it).
    static constexpr qint64 kLargestOwnIdGap = 100'000;
    static constexpr int kConflictPauseMs = 20;
    void transaction(const std::function<void(DatabaseAdapter&)>& action) override;

    PgConnection& connection() { return *connection_; }
    std::shared_ptr<PgConnection> sharedConnection() const { return connection_; }
    bool inTransaction() const { return inTransaction_; }

    // A table's id sequence. Every statement that sets one takes the sequence's hold (no till
    // draws from it, no other setter moves it, until its transaction ends) in a statement that is
    // a transaction of its own, then reads where it stands, and only ever moves it forward: never
    // below its present value nor the highest id stored. Tills that replay at once after an outage
    // are then set one after the other, none puts back a value it read before another's raise,
    // and no till waits on the hold longer than that one statement.
    static QString sequenceName(const QString& table);  // quoted
    // The last id the sequence handed out (0 for a sequence never drawn from).
    static qint64 sequenceValue(DatabaseAdapter& server, const QString& table);
    // Outside any transaction: moves the sequence to at least `atLeast` and the table's highest id.
    static void raiseSequenceAlone(DatabaseAdapter& server, const QString& table, qint64 atLeast = 0);

    // Statement building, shared with the tests.
    // Replaces each `?` outside quoted text and comments by $first, $first+1, ...
    static QString numberMarks(const QString& sql, int first = 1);
    static QString selectSql(const QString& table, const Query& q);
    static QString insertSql(const QString& table, const QStringList& columns, Conflict conflict);
    static QString updateSql(const QString& table, const QStringList& columns, const QString& where);
    static QString deleteSql(const QString& table, const QString& where);

private:
    PostgresAdapter(std::shared_ptr<PgConnection> connection, bool inTransaction, InsertObserver observer);
    Rows run(const QString& sql, const QVariantList& args, int* affected = nullptr, int timeoutMs = 0);
    qint64 insertOwnId(const QString& table, const Row& values, Conflict conflict);

    std::shared_ptr<PgConnection> connection_;
    bool inTransaction_;
    InsertObserver observer_;
};

} // namespace kestrova
