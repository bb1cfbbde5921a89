#include "core/database/postgres_adapter.h"

#include "core/database/pg_connection.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QRandomGenerator>
#include <chrono>
#include <thread>

namespace kestrova {

namespace {

const QString kConfigTable = QStringLiteral("config");

QVariantList valuesOf(const Row& values) {
    QVariantList args;
    args.reserve(values.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) args << it.value();
    return args;
}

QString paramsText(const QVariantList& args) {
    QStringList parts;
    for (const QVariant& v : args) parts << (v.isNull() ? QStringLiteral("null") : v.toString());
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

const ServerSchema::Table& checkedWrite(const QString& table, const QStringList& columns) {
    const ServerSchema& schema = ServerSchema::instance();
    const ServerSchema::Table& t = schema.checkedTable(table);
    schema.checkColumns(t, columns);
    return t;
}

} // namespace

PostgresAdapter::PostgresAdapter(std::shared_ptr<PgConnection> connection, InsertObserver observer)
    : PostgresAdapter(std::move(connection), false, std::move(observer)) {}

PostgresAdapter::PostgresAdapter(std::shared_ptr<PgConnection> connection, bool inTransaction, InsertObserver observer)
    : connection_(std::move(connection)), inTransaction_(inTransaction), observer_(std::move(observer)) {}

QString PostgresAdapter::numberMarks(const QString& sql, int first) {
    QString out;
    out.reserve(sql.size() + 16);
    int n = first;
    const qsizetype size = sql.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text or identifier, with the quote doubled inside: copied as it stands.
            qsizetype j = i + 1;
            while (j < size) {
                if (sql.at(j) == c) {
                    if (j + 1 < size && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += QStringView(sql).mid(i, qMin(j, size - 1) - i + 1);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < size && sql.at(i + 1) == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = size - 1;
            out += QStringView(sql).mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < size && sql.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? size - 1 : j + 1;
            out += QStringView(sql).mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char('$') && i + 1 < size && sql.at(i + 1) == QLatin1Char('$')) {
            // A $$-quoted body (a function's text) is copied as it stands.
            qsizetype j = sql.indexOf(QStringLiteral("$$"), i + 2);
            j = j < 0 ? size - 1 : j + 1;
            out += QStringView(sql).mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(n++);
        } else {
            out += c;
        }
    }
    return out;
}

QString PostgresAdapter::selectSql(const QString& table, const Query& q) {
    QString sql = QStringLiteral("SELECT ") +
                  (q.columns.isEmpty() ? QStringLiteral("*") : q.columns.join(QStringLiteral(", "))) +
                  QStringLiteral(" FROM ") + SqliteAdapter::quoteIdentifier(table);
    if (!q.where.isEmpty()) sql += QStringLiteral(" WHERE ") + q.where;
    if (!q.orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + q.orderBy;
    if (q.limit) sql += QStringLiteral(" LIMIT ") + QString::number(*q.limit);
    if (q.offset) sql += QStringLiteral(" OFFSET ") + QString::number(*q.offset);
    return numberMarks(sql);
}

QString PostgresAdapter::insertSql(const QString& table, const QStringList& columns, Conflict conflict) {
    QString sql = SqliteAdapter::insertSql(table, columns, Conflict::None);
    if (conflict == Conflict::Ignore) {
        sql += QStringLiteral(" ON CONFLICT DO NOTHING");
    } else if (conflict == Conflict::Replace) {
        const QString key = columns.contains(QLatin1String("id"))    ? QStringLiteral("id")
                            : columns.contains(QLatin1String("key")) ? QStringLiteral("key")
                                                                     : QString();
        QStringList sets;
        for (const QString& c : columns) {
            if (c == key) continue;
            const QString quoted = SqliteAdapter::quoteIdentifier(c);
            sets << quoted + QStringLiteral(" = EXCLUDED.") + quoted;
        }
        if (key.isEmpty() || sets.isEmpty())
            sql += QStringLiteral(" ON CONFLICT DO NOTHING");
        else
            sql += QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET ").arg(key) + sets.join(QStringLiteral(", "));
    }
    if (table != kConfigTable) sql += QStringLiteral(" RETURNING id");
    return numberMarks(sql);
}

QString PostgresAdapter::updateSql(const QString& table, const QStringList& columns, const QString& where) {
    return numberMarks(SqliteAdapter::updateSql(table, columns, where));
}

QString PostgresAdapter::deleteSql(const QString& table, const QString& where) {
    return numberMarks(SqliteAdapter::deleteSql(table, where));
}

Rows PostgresAdapter::run(const QString& sql, const QVariantList& args, int* affected, int timeoutMs) {
    PgConnection::Result result =
        connection_->exec(sql, args, timeoutMs > 0 ? timeoutMs : PgConnection::kStatementTimeoutMs);
    if (affected) *affected = result.affected;
    return std::move(result.rows);
}

Rows PostgresAdapter::query(const QString& table, const Query& q) {
    ServerSchema::instance().checkedTable(table);
    const QString sql = selectSql(table, q);
    const QVariantList args = q.where.isEmpty() ? QVariantList{} : q.whereArgs;
    qInfo().noquote() << QStringLiteral("[PG] ") + sql + QStringLiteral(" | ") + (args.isEmpty() ? QString() : paramsText(args));
    return run(sql, args);
}

Rows PostgresAdapter::queryForUpdate(const QString& table, const Query& q) {
    ServerSchema::instance().checkedTable(table);
    const QString sql = selectSql(table, q) + QStringLiteral(" FOR UPDATE");
    const QVariantList args = q.where.isEmpty() ? QVariantList{} : q.whereArgs;
    qInfo().noquote() << QStringLiteral("[PG] ") + sql + QStringLiteral(" | ") + (args.isEmpty() ? QString() : paramsText(args));
    return run(sql, args);
}

Rows PostgresAdapter::rawQuery(const QString& sql, const QVariantList& args) {
    // Reports aggregate whole periods: they get the longer deadline.
    return run(numberMarks(sql), args, nullptr, PgConnection::kLongStatementTimeoutMs);
}

qint64 PostgresAdapter::insert(const QString& table, const Row& values, Conflict conflict) {
    if (values.isEmpty()) return 0;
    const QStringList columns = values.keys();
    const ServerSchema::Table& t = checkedWrite(table, columns);
    // An id given by the caller (a phone's sale under the phone's number) does not move the
    // sequence: the sequence must have handed it out before the row goes in.
    if (t.key == QLatin1String("id") && values.contains(QStringLiteral("id"))) {
        if (inTransaction_) return insertOwnId(table, values, conflict);
        qint64 id = 0;
        transaction([&](DatabaseAdapter& tx) { id = static_cast<PostgresAdapter&>(tx).insertOwnId(table, values, conflict); });
        return id;
    }
    const Rows rows = run(insertSql(table, columns, conflict), valuesOf(values));
    if (table == kConfigTable) return 0;
    if (rows.isEmpty()) return -1;
    const qint64 id = rows.first().value(QStringLiteral("id")).toLongLong();
    if (observer_) observer_(table, id);
    return id;
}

qint64 PostgresAdapter::insertOwnId(const QString& table, const Row& values, Conflict conflict) {
    // A phone's number comes from this till's block, which the sequence has handed out already.
    // One beyond the sequence is drawn up to by nextval (forward only, under the ordinary lock
    // that blocks nobody), never set under the sequence's hold, which would last to the end of the
    // caller's transaction while every other till's sale waits for it. Drawn by another till
    // meanwhile, the number is that till's: the row is refused rather than given twice.
    const qint64 wanted = values.value(QStringLiteral("id")).toLongLong();
    const qint64 now = sequenceValue(*this, table);
    if (wanted > now) {
        const auto handedOutMeanwhile = [&] {
            return DatabaseError(QStringLiteral("%1 id %2 was handed out to another till meanwhile").arg(table).arg(wanted));
        };
        const QString seq = sequenceName(table).replace(QLatin1Char('\''), QStringLiteral("''"));
        if (wanted - now <= kLargestOwnIdGap) {
            const Rows drawn = run(QStringLiteral("SELECT 1 AS ours FROM (SELECT nextval('%1') AS id FROM generate_series(1, $1)) AS d "
                                                  "WHERE id = $2").arg(seq),
                                   {wanted - now, wanted});
            if (drawn.isEmpty())
                throw handedOutMeanwhile();
        } else {
            // Too far to draw up to (a phone numbering its sales from its own base): the sequence
            // is set there. The nextval first takes the lock that keeps every hold-taking raise
            // out until this transaction ends; the advisory lock keeps out another own-id insert
            // of this table, the one other setter, so the move stays forward. Neither blocks
            // another till's nextval, so no till's sale waits on this transaction.
            run(QStringLiteral("SELECT nextval('%1') AS drawn").arg(seq), {});
            run(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext($1)) AS held"), {QStringLiteral("own id of ") + table});
            const Rows moved = run(QStringLiteral("SELECT setval('%1', $1::bigint) AS moved_to FROM %2 WHERE last_value < $1::bigint")
                                       .arg(seq, sequenceName(table)),
                                   {wanted});
            if (moved.isEmpty())
                throw handedOutMeanwhile();
        }
    }
    const Rows rows = run(insertSql(table, values.keys(), conflict), valuesOf(values));
    if (rows.isEmpty()) return -1;
    const qint64 id = rows.first().value(QStringLiteral("id")).toLongLong();
    if (observer_) observer_(table, id);
    return id;
}

QString PostgresAdapter::sequenceName(const QString& table) {
    return SqliteAdapter::quoteIdentifier(table + QStringLiteral("_id_seq"));
}

qint64 PostgresAdapter::sequenceValue(DatabaseAdapter& server, const QString& table) {
    return server.rawQuery(QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END AS v FROM %1")
                               .arg(sequenceName(table)))
        .value(0).value(QStringLiteral("v")).toLongLong();
}

void PostgresAdapter::raiseSequenceAlone(DatabaseAdapter& server, const QString& table, qint64 atLeast) {
    // A DO block runs as one statement: the hold it takes lasts to its end. The names come from
    // the schema and the bound is a number, so the body carries no text from outside.
    const QString seq = sequenceName(table);
    server.execute(QStringLiteral(
        "DO $$DECLARE v bigint; t bigint; BEGIN "
        "EXECUTE 'ALTER SEQUENCE %1 NO CYCLE'; "
        "SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END INTO v FROM %1; "
        "SELECT GREATEST(v, %3, COALESCE(MAX(id), 0)) INTO t FROM %2; "
        "IF t > v THEN PERFORM setval('%1', t); END IF; "
        "END$$").arg(seq, SqliteAdapter::quoteIdentifier(table)).arg(std::max<qint64>(atLeast, 0)));
}

int PostgresAdapter::update(const QString& table, const Row& values, const QString& where, const QVariantList& whereArgs) {
    if (values.isEmpty()) return 0;
    const QStringList columns = values.keys();
    checkedWrite(table, columns);
    QVariantList args = valuesOf(values);
    if (!where.isEmpty()) args << whereArgs;
    int affected = 0;
    run(updateSql(table, columns, where), args, &affected);
    return affected;
}

int PostgresAdapter::remove(const QString& table, const QString& where, const QVariantList& whereArgs) {
    checkedWrite(table, {});
    int affected = 0;
    run(deleteSql(table, where), where.isEmpty() ? QVariantList{} : whereArgs, &affected);
    return affected;
}

qint64 PostgresAdapter::rawInsert(const QString& sql, const QVariantList& args) {
    const Rows rows = run(numberMarks(sql), args);
    if (rows.isEmpty() || rows.first().isEmpty()) return 0;
    const qint64 id = rows.first().first().toLongLong();
    if (id > 0 && observer_) {
        const QString table = RawWrites::tableOf(sql);
        if (!table.isEmpty() && table != kConfigTable) observer_(table, id);
    }
    return id;
}

int PostgresAdapter::rawUpdate(const QString& sql, const QVariantList& args) {
    int affected = 0;
    run(numberMarks(sql), args, &affected);
    return affected;
}

int PostgresAdapter::rawDelete(const QString& sql, const QVariantList& args) { return rawUpdate(sql, args); }

void PostgresAdapter::execute(const QString& sql) { run(numberMarks(sql), {}); }

void PostgresAdapter::transaction(const std::function<void(DatabaseAdapter&)>& action) {
    if (inTransaction_) throw DatabaseError(QStringLiteral("Cannot nest PG transactions"));
    const auto rollBack = [this] {
        try {
            run(QStringLiteral("ROLLBACK"), {});
        } catch (const std::exception&) {
            // A lost connection has rolled back already; the action's failure is the one to report.
        }
    };
    for (int attempt = 1;; ++attempt) {
        // Tills sharing the server clash now and then (a deadlock, a serialization failure): the
        // server then aborts one transaction whole, and the action runs again from its start.
        const quint64 conflictsBefore = connection_->conflicts();
        try {
            // The rules decided on held rows (what is left to return, a balance, a code's uses)
            // need each statement to see what committed before it: a server whose default is
            // REPEATABLE READ would let two returns of one sale both read the same quantities.
            run(QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED"), {});
            PostgresAdapter bound(connection_, true, observer_);
            action(bound);
            // An action that caught the clash itself ran on in an aborted transaction, whose
            // COMMIT would answer as a rollback: it goes again like the others.
            if (connection_->conflicts() != conflictsBefore)
                throw DatabaseError(QStringLiteral("transaction aborted by the server: ") + connection_->lastConflict());
            run(QStringLiteral("COMMIT"), {});
            return;
        } catch (const std::exception&) {
            rollBack();
            if (connection_->conflicts() == conflictsBefore || !connection_->isUsable() || attempt >= kConflictAttempts)
                throw;
            const int pauseMs = int(QRandomGenerator::global()->bounded(kConflictPauseMs * attempt)) + 1;
            qInfo().noquote() << QStringLiteral("[DB] PG transaction aborted by the server (%1): run again in %2 ms, attempt %3 of %4")
                                     .arg(connection_->lastConflict())
                                     .arg(pauseMs)
                                     .arg(attempt + 1)
                                     .arg(kConflictAttempts);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        } catch (...) {
            rollBack();
            throw;
        }
    }
}

} // namespace kestrova
