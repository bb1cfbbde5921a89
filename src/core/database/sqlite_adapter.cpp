/*
 * Runs SQL on one SQLite connection and hands the results back as Qt values; a thin layer above
 * builds the statements from table names and value maps. A call there becomes SQL text with
 * question marks, which the connection looks up among its prepared statements, binds, steps to the
 * end and resets. An adapter and the one it gives to a transaction share the connection, and so
 * its open transaction, busy time-out and last inserted id. Engine failures come out as
 * DatabaseError, and a transaction whose work throws is rolled back before the error goes on.
 */
#include "core/database/sqlite_adapter.h"

#include "core/utils/errors.h"
#include "core/utils/files.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <sqlite3.h>

#include <algorithm>

namespace kestrova {

namespace {
constexpr int kStatementCacheSize = 128;

// Resets a cached statement however its use ends.
struct StatementUse {
    sqlite3_stmt* stmt;
    ~StatementUse() {
        // A statement left in mid-step keeps its read open and so can hold back a checkpoint.
        // Clearing the bindings also frees the copies of text and blobs that the cached statement
        // would otherwise keep until its next use.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

// Goes by the type of the value in this row, not by the column's declared type: SQLite may hold an
// integer in one row and text in the next. NULL ends in the default case as an invalid QVariant.
QVariant columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                 sqlite3_column_bytes(stmt, i));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i));
    default: return QVariant();
    }
}
// The names once per statement, not once per row: a page of products has thirty columns.
QStringList columnNames(sqlite3_stmt* stmt) {
    const int columns = sqlite3_column_count(stmt);
    QStringList names;
    names.reserve(columns);
    for (int i = 0; i < columns; ++i) names << QString::fromUtf8(sqlite3_column_name(stmt, i));
    return names;
}
} // namespace

SqliteConnection::SqliteConnection(const QString& path) : path_(path) {
    // A new file is made for its user alone before SQLite writes to it (SQLite would make it
    // readable by every account, and its -wal, -shm and -journal take the main file's mode).
    if (!path.isEmpty() && path != QLatin1String(":memory:") && !path.startsWith(QLatin1String("file:"))) {
        try {
            createOwnerOnly(path);
        } catch (const std::exception&) {
            // SQLite's own opening below says why the file cannot be made.
        }
    }
    openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    try {
        // Asked to open for writing, SQLite still opens a write-protected file, but read-only and
        // without an error. Without this question the first sale would be the one to fail.
        if (sqlite3_db_readonly(db_, "main") == 1) throw DatabaseError(readOnlyMessage(path));
        // Reading the mode back also proves the file is a database.
        select(QStringLiteral("PRAGMA journal_mode=WAL"));
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

// Goes through a file URI because SQLite takes the immutable option only there. With it SQLite
// neither locks the file nor looks for changes, so nothing may write to the file meanwhile. The
// full encoding keeps a # or ? in a folder name from being read as the end of the path.
SqliteConnection::SqliteConnection(const QString& path, ReadOnly mode) : path_(path) {
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setQuery(mode.immutable ? QStringLiteral("mode=ro&immutable=1") : QStringLiteral("mode=ro"));
    openFile(uri.toString(QUrl::FullyEncoded), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

void SqliteConnection::openFile(const QString& name, int flags) {
    // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use it at
    // the same moment.
    const int rc = sqlite3_open_v2(name.toUtf8().constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still gives a handle, which carries the reason and has to be
        // closed; the message is therefore read first. The handle is null only when SQLite could
        // not allocate it.
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError(QStringLiteral("cannot open %1: %2").arg(path_, message));
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    sqlite3_extended_result_codes(db_, 1);
}

QString SqliteConnection::readOnlyMessage(const QString& path) {
    return QStringLiteral("« %1 » est en lecture seule : aucune vente ne pourrait y être enregistrée. "
                          "Rendez le fichier modifiable, puis relancez le programme.")
        .arg(QDir::toNativeSeparators(path));
}

// Can shorten the wait but not lengthen it: with 5000 ms set, asking for 200 gives 200 until the
// destructor puts 5000 back; with 100 set, it stays at 100. Nested ones must end in reverse order,
// as scopes do, for the first value to return.
SqliteConnection::ShortBusyWait::ShortBusyWait(SqliteConnection& connection, int ms)
    : connection_(connection), previousMs_(connection.busyTimeoutMs_) {
    connection_.setBusyTimeout(std::min(ms, previousMs_));
}

SqliteConnection::ShortBusyWait::~ShortBusyWait() { connection_.setBusyTimeout(previousMs_); }

void SqliteConnection::setBusyTimeout(int ms) {
    busyTimeoutMs_ = ms;
    if (db_) sqlite3_busy_timeout(db_, ms);
}

// Statements go first: sqlite3_close refuses to close a connection that still has prepared
// statements.
SqliteConnection::~SqliteConnection() {
    for (sqlite3_stmt* stmt : std::as_const(statements_)) sqlite3_finalize(stmt);
    if (db_) sqlite3_close(db_);
}

// Must run before anything else touches the connection, since the next call may replace SQLite's
// message. The callers throw from here while their StatementUse is still alive, so the text is
// read before the reset.
void SqliteConnection::fail(const QString& what, const QString& sql) const {
    QString message = what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db_));
    if (!sql.isEmpty()) message += QStringLiteral(" (") + sql.simplified() + QLatin1Char(')');
    throw DatabaseError(message);
}

// The cache owns the statement it returns, and a later call may finalize it when the cache is
// full. A caller must therefore be done with one statement before it prepares another. The exact
// text is the key, so a value written into the SQL instead of bound would take a new entry each
// time. Only the first statement of the text is compiled; several at once go through exec.
sqlite3_stmt* SqliteConnection::prepare(const QString& sql) {
    if (sqlite3_stmt* cached = statements_.value(sql)) return cached;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK)
        fail(QStringLiteral("prepare failed"), sql);
    // Text holding nothing but blanks or a comment compiles without error to no statement at all.
    if (!stmt) throw DatabaseError(QStringLiteral("empty statement"));
    // A full cache is emptied whole rather than by age: the 129th distinct text finalizes the 128
    // before it and starts again with one entry. The new statement is compiled beforehand, so a
    // text with a mistake in it costs the cache nothing.
    if (statements_.size() >= kStatementCacheSize) {
        for (sqlite3_stmt* old : std::as_const(statements_)) sqlite3_finalize(old);
        statements_.clear();
    }
    statements_.insert(sql, stmt);
    return stmt;
}

void SqliteConnection::bind(sqlite3_stmt* stmt, const QVariantList& args, const QString& sql) {
    const int expected = sqlite3_bind_parameter_count(stmt);
    // SQLite would quietly take a missing argument as NULL, so a wrong count is refused before the
    // statement runs. A numbered parameter such as ?1 counts once however often it appears.
    if (expected != args.size())
        throw DatabaseError(QStringLiteral("statement expects %1 arguments, %2 given (%3)")
                                .arg(expected)
                                .arg(args.size())
                                .arg(sql.simplified()));
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& v = args.at(i);
        // SQLite numbers its parameters from 1, the list from 0.
        const int pos = i + 1;
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, pos);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Bool: rc = sqlite3_bind_int64(stmt, pos, v.toBool() ? 1 : 0); break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::Short: rc = sqlite3_bind_int64(stmt, pos, v.toLongLong()); break;
            case QMetaType::Double:
            case QMetaType::Float: rc = sqlite3_bind_double(stmt, pos, v.toDouble()); break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                // SQLITE_TRANSIENT makes SQLite take its own copy. The byte array dies at the end
                // of this block, well before the statement is stepped; the text below needs the
                // same.
                rc = sqlite3_bind_blob(stmt, pos, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            // Strings land here, and so does a type without a case of its own, stored as the text
            // QVariant makes of it.
            default: {
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, pos, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK) fail(QStringLiteral("bind failed"), sql);
    }
}

// Shared by both forms of select: each row is handed over while the statement stands on it, so the
// callback must copy what it needs and must not prepare another statement. The names are returned
// even when no row came, which lets selectColumns describe an empty result.
template <typename OnRow>
QStringList SqliteConnection::stepRows(const QString& sql, const QVariantList& args, OnRow onRow) {
    sqlite3_stmt* stmt = prepare(sql);
    StatementUse use{stmt};
    bind(stmt, args, sql);
    const QStringList names = columnNames(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) onRow(stmt, names);
    if (rc != SQLITE_DONE) fail(QStringLiteral("query failed"), sql);
    return names;
}

Rows SqliteConnection::select(const QString& sql, const QVariantList& args) {
    Rows rows;
    stepRows(sql, args, [&rows](sqlite3_stmt* stmt, const QStringList& names) {
        Row row;
        for (int i = 0; i < names.size(); ++i) row.insert(names.at(i), columnValue(stmt, i));
        rows.append(std::move(row));
    });
    return rows;
}

// Keeps the values by position, with the names held once beside them instead of in each row.
ColumnRows SqliteConnection::selectColumns(const QString& sql, const QVariantList& args) {
    ColumnRows out;
    out.names = stepRows(sql, args, [&out](sqlite3_stmt* stmt, const QStringList& names) {
        QVariantList row;
        row.reserve(names.size());
        for (int i = 0; i < names.size(); ++i) row.append(columnValue(stmt, i));
        out.rows.append(std::move(row));
    });
    return out;
}

// Steps past rows the statement may return, as with RETURNING, because stopping early would leave
// it unfinished. The count is that of the rows the latest INSERT, UPDATE or DELETE changed itself,
// without those changed by triggers or foreign key actions.
int SqliteConnection::run(const QString& sql, const QVariantList& args) {
    sqlite3_stmt* stmt = prepare(sql);
    StatementUse use{stmt};
    bind(stmt, args, sql);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(QStringLiteral("statement failed"), sql);
    return sqlite3_changes(db_);
}

qint64 SqliteConnection::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

// Unlike run, it takes several statements separated by semicolons, without arguments and past the
// cache. It stops at the first failure; what ran before stays done unless a transaction is open
// around it.
void SqliteConnection::exec(const QString& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(db_));
        // SQLite allocated the message, so it is freed here, once copied.
        sqlite3_free(error);
        throw DatabaseError(message + QStringLiteral(" (") + sql.simplified() + QLatin1Char(')'));
    }
}

void SqliteConnection::inTransaction(const std::function<void()>& work) {
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens before any
    // work is done. A plain BEGIN would take it at the first write, where a transaction that has
    // already read can be refused. Standing outside the try, a BEGIN that fails rolls nothing
    // back.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        work();
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        // Passes on the failure of the work or of the COMMIT; one from the ROLLBACK has been
        // swallowed above.
        throw;
    }
}

// TRUNCATE copies the whole write-ahead log into the main file and cuts the log to zero length. It
// waits for other readers and writers up to the busy time-out, then fails and throws.
void SqliteConnection::checkpoint() {
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("checkpoint failed"));
}

// --- SqliteAdapter -------------------------------------------------------------------------------

SqliteAdapter::SqliteAdapter(std::shared_ptr<SqliteConnection> connection, bool inTransaction)
    : connection_(std::move(connection)), inTransaction_(inTransaction) {}

namespace {

// Appends a name in double quotes, doubling any quote inside it.
void appendQuoted(QString& sql, const QString& name) {
    sql += QLatin1Char('"');
    if (name.contains(QLatin1Char('"')))
        sql += QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""));
    else
        sql += name;
    sql += QLatin1Char('"');
}

} // namespace

// Inside the quotes a name cannot end early: a"b becomes "a""b".
QString SqliteAdapter::quoteIdentifier(const QString& name) {
    QString quoted;
    quoted.reserve(name.size() + 2);
    appendQuoted(quoted, name);
    return quoted;
}

// Only the table name is quoted. Columns, where and orderBy go in as SQL, so an expression such as
// COUNT(*) works as a column, and values belong in whereArgs.
QString SqliteAdapter::selectSql(const QString& table, const Query& q) {
    QString sql = QStringLiteral("SELECT ") +
                  (q.columns.isEmpty() ? QStringLiteral("*") : q.columns.join(QStringLiteral(", "))) +
                  QStringLiteral(" FROM ") + quoteIdentifier(table);
    if (!q.where.isEmpty()) sql += QStringLiteral(" WHERE ") + q.where;
    if (!q.orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + q.orderBy;
    if (q.limit) sql += QStringLiteral(" LIMIT ") + QString::number(*q.limit);
    if (q.offset) {
        // A negative limit means no limit in SQLite: an offset of 20 alone gives LIMIT -1 OFFSET
        // 20.
        if (!q.limit) sql += QStringLiteral(" LIMIT -1");  // OFFSET alone is refused
        sql += QStringLiteral(" OFFSET ") + QString::number(*q.offset);
    }
    return sql;
}

QString SqliteAdapter::insertSql(const QString& table, const QStringList& columns, Conflict conflict) {
    // Built at every insert of every line and journal entry: one string, no pieces joined.
    QString sql;
    // An estimate that spares regrowth, not a bound. Each column costs seven characters besides
    // its name, for quotes, commas and question mark, so 24 leaves room for a name of 17.
    sql.reserve(48 + table.size() + columns.size() * 24);
    sql += QLatin1String("INSERT");
    if (conflict == Conflict::Ignore) sql += QLatin1String(" OR IGNORE");
    if (conflict == Conflict::Replace) sql += QLatin1String(" OR REPLACE");
    sql += QLatin1String(" INTO ");
    appendQuoted(sql, table);
    // SQLite's grammar has no empty column list; this form makes a row from the defaults alone.
    if (columns.isEmpty()) return sql + QLatin1String(" DEFAULT VALUES");
    sql += QLatin1String(" (");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += QLatin1String(", ");
        appendQuoted(sql, columns.at(i));
    }
    sql += QLatin1String(") VALUES (");
    for (qsizetype i = 0; i < columns.size(); ++i) sql += i > 0 ? QLatin1String(", ?") : QLatin1String("?");
    sql += QLatin1Char(')');
    return sql;
}

// The question marks of SET come before those of the condition, and the arguments must follow in
// that order. The condition should use plain question marks, as ?1 would mean the first new value.
// An empty condition changes every row of the table.
QString SqliteAdapter::updateSql(const QString& table, const QStringList& columns, const QString& where) {
    QStringList sets;
    for (const QString& c : columns) sets << quoteIdentifier(c) + QStringLiteral(" = ?");
    QString sql = QStringLiteral("UPDATE ") + quoteIdentifier(table) + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return sql;
}

// An empty condition empties the table.
QString SqliteAdapter::deleteSql(const QString& table, const QString& where) {
    QString sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(table);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return sql;
}

Rows SqliteAdapter::query(const QString& table, const Query& q) {
    return connection_->select(selectSql(table, q), q.whereArgs);
}

Rows SqliteAdapter::rawQuery(const QString& sql, const QVariantList& args) { return connection_->select(sql, args); }

ColumnRows SqliteAdapter::queryColumns(const QString& table, const Query& q) {
    return connection_->selectColumns(selectSql(table, q), q.whereArgs);
}

qint64 SqliteAdapter::insert(const QString& table, const Row& values, Conflict conflict) {
    QStringList columns;
    QVariantList args;
    columns.reserve(values.size());
    args.reserve(values.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        columns << it.key();
        args << it.value();
    }
    // An insert passed over by OR IGNORE changes no row, and SQLite's last id would still be that
    // of an earlier insert. Zero tells the caller that nothing was added.
    return connection_->run(insertSql(table, columns, conflict), args) > 0 ? connection_->lastInsertId() : 0;
}

int SqliteAdapter::update(const QString& table, const Row& values, const QString& where, const QVariantList& whereArgs) {
    // Without columns the SET clause would be empty, which is a syntax error.
    if (values.isEmpty()) return 0;
    const QStringList columns = values.keys();
    QVariantList args;
    for (const QString& c : columns) args << values.value(c);
    // The condition's arguments come last, as its question marks do in updateSql.
    args << whereArgs;
    return connection_->run(updateSql(table, columns, where), args);
}

int SqliteAdapter::remove(const QString& table, const QString& where, const QVariantList& whereArgs) {
    return connection_->run(deleteSql(table, where), whereArgs);
}

qint64 SqliteAdapter::rawInsert(const QString& sql, const QVariantList& args) {
    return connection_->run(sql, args) > 0 ? connection_->lastInsertId() : 0;
}

int SqliteAdapter::rawUpdate(const QString& sql, const QVariantList& args) { return connection_->run(sql, args); }
int SqliteAdapter::rawDelete(const QString& sql, const QVariantList& args) { return connection_->run(sql, args); }
void SqliteAdapter::execute(const QString& sql) { connection_->exec(sql); }

void SqliteAdapter::transaction(const std::function<void(DatabaseAdapter&)>& action) {
    // The flag is set on the adapter handed to the action, so a nested call on that one stops
    // here. On the outer adapter it is SQLite that refuses the second BEGIN.
    if (inTransaction_) throw DatabaseError(QStringLiteral("cannot start a transaction within a transaction"));
    connection_->exec(QStringLiteral("BEGIN IMMEDIATE"));
    SqliteAdapter bound(connection_, true);
    try {
        action(bound);
        // Inside the try, so that a COMMIT that fails is rolled back too and the connection is not
        // left within a transaction.
        connection_->exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            connection_->exec(QStringLiteral("ROLLBACK"));
        } catch (const std::exception&) {
            // The engine may have rolled back already; the action's failure is the one to report.
        }
        throw;
    }
}

} // namespace kestrova
