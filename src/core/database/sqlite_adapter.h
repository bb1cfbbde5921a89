#pragma once
// DatabaseAdapter over a local SQLite file, through the sqlite3 C API.
#include "core/database/database_adapter.h"

#include <QHash>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrova {

// One open SQLite connection with a cache of prepared statements. Used by the thread that opened it.
class SqliteConnection {
public:
    // Opens (creating when missing) the file in WAL mode with a busy time-out. Throws DatabaseError,
    // also when the file can only be read (SQLite would otherwise open it read-only without a word).
    explicit SqliteConnection(const QString& path);
    // Opens an existing file only to read it: nothing is written and the journal mode stays. With
    // `immutable` the file's -wal is neither read nor created (for a file that has none).
    struct ReadOnly {
        bool immutable = false;
    };
    SqliteConnection(const QString& path, ReadOnly mode);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    Rows select(const QString& sql, const QVariantList& args = {});
    ColumnRows selectColumns(const QString& sql, const QVariantList& args = {});
    // Runs a statement that returns no rows; gives the number of rows it changed.
    int run(const QString& sql, const QVariantList& args = {});
    qint64 lastInsertId() const;
    void exec(const QString& sql);  // one or more statements, no arguments
    // Runs `work` in one write transaction of this connection: written whole or not at all.
    void inTransaction(const std::function<void()>& work);
    void checkpoint();              // WAL checkpoint (TRUNCATE)
    QString path() const { return path_; }
    sqlite3* handle() const { return db_; }

    // The French refusal of a file that cannot be written.
    static QString readOnlyMessage(const QString& path);

    // How long a statement waits for another connection's write to the file.
    static constexpr int kBusyTimeoutMs = 5000;
    // The wait while a server transaction is open: the server session stays idle in its
    // transaction meanwhile, and the server ends a session idle longer than its own time-out.
    static constexpr int kBusyTimeoutInServerTransactionMs = 1000;
    // Shortens the wait for as long as it lives (a server transaction's span), then restores it.
    class ShortBusyWait {
    public:
        explicit ShortBusyWait(SqliteConnection& connection, int ms = kBusyTimeoutInServerTransactionMs);
        ~ShortBusyWait();
        ShortBusyWait(const ShortBusyWait&) = delete;
        ShortBusyWait& operator=(const ShortBusyWait&) = delete;

    private:
        SqliteConnection& connection_;
        int previousMs_;
    };

private:
    void openFile(const QString& name, int flags);
    sqlite3_stmt* prepare(const QString& sql);
    void bind(sqlite3_stmt* stmt, const QVariantList& args, const QString& sql);
    // Runs a read and hands each row to `onRow(stmt, names)`, the column names read once; gives
    // the names, also when no row came.
    template <typename OnRow>
    QStringList stepRows(const QString& sql, const QVariantList& args, OnRow onRow);
    [[noreturn]] void fail(const QString& what, const QString& sql = {}) const;
    void setBusyTimeout(int ms);

    QString path_;
    sqlite3* db_ = nullptr;
    int busyTimeoutMs_ = kBusyTimeoutMs;
    QHash<QString, sqlite3_stmt*> statements_;
};

class SqliteAdapter : public DatabaseAdapter {
public:
    explicit SqliteAdapter(std::shared_ptr<SqliteConnection> connection, bool inTransaction = false);

    Rows query(const QString& table, const Query& q = {}) override;
    // A plain read: a write transaction here holds the whole file from its BEGIN IMMEDIATE.
    Rows queryForUpdate(const QString& table, const Query& q) override { return query(table, q); }
    Rows rawQuery(const QString& sql, const QVariantList& args = {}) override;
    ColumnRows queryColumns(const QString& table, const Query& q = {}) override;
    qint64 insert(const QString& table, const Row& values, Conflict conflict = Conflict::None) override;
    int update(const QString& table, const Row& values, const QString& where = {},
               const QVariantList& whereArgs = {}) override;
    int remove(const QString& table, const QString& where = {}, const QVariantList& whereArgs = {}) override;
    qint64 rawInsert(const QString& sql, const QVariantList& args = {}) override;
    int rawUpdate(const QString& sql, const QVariantList& args = {}) override;
    int rawDelete(const QString& sql, const QVariantList& args = {}) override;
    void execute(const QString& sql) override;
    void transaction(const std::function<void(DatabaseAdapter&)>& action) override;

    SqliteConnection& connection() { return *connection_; }
    bool inTransaction() const { return inTransaction_; }

    // The statement texts the adapter builds, shared with the other adapters and their tests.
    static QString quoteIdentifier(const QString& name);
    static QString selectSql(const QString& table, const Query& q);
    static QString insertSql(const QString& table, const QStringList& columns, Conflict conflict);
    static QString updateSql(const QString& table, const QStringList& columns, const QString& where);
    static QString deleteSql(const QString& table, const QString& where);

private:
    std::shared_ptr<SqliteConnection> connection_;
    bool inTransaction_;
};

} // namespace kestrova
