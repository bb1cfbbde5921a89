#pragma once
// What the repositories share: the failure log of every operation, the search pattern, and the
// small query shapes they all use.
#include "core/database/database_adapter.h"
#include "core/utils/errors.h"
#include "core/utils/log.h"

#include <QDebug>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrova {

// Runs one repository operation and passes any failure on, logged as "[Repository] operation
// error: ..." unless the caller logs the same failure with its own tag (see Log::passedOn), so
// that one failure gives one line.
template <class Body>
auto loggedCall(const char* repository, const char* operation, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        Log::passedOn(repository, operation, e);
        throw;
    }
}

// A LIKE pattern that finds the text anywhere. The text's own "%" and "_" keep their wildcard
// meaning; a backslash is matched as itself on every engine (statements say ESCAPE '\').
inline QString containsPattern(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Rows read into records (each through its strict fromMap).
template <class Record>
QList<Record> recordsOf(const Rows& rows) {
    QList<Record> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.append(Record::fromMap(row));
    return out;
}

// One page in a stable order: `limit` rows from offset limit × page.
inline DatabaseAdapter::Query pageQuery(const QString& orderBy, int limit, int page) {
    DatabaseAdapter::Query q;
    q.orderBy = orderBy;
    q.limit = limit;
    q.offset = limit * page;
    return q;
}

// "?,?,?": one bound mark per value of an IN list.
inline QString placeholders(qsizetype count) {
    QStringList marks;
    marks.reserve(count);
    for (qsizetype i = 0; i < count; ++i) marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// The rows of the table whose column holds one of the values.
inline Rows rowsWhereIn(DatabaseAdapter& db, const QString& table, const QString& column, const QVariantList& values) {
    DatabaseAdapter::Query q;
    q.where = column + QStringLiteral(" IN (") + placeholders(values.size()) + QLatin1Char(')');
    q.whereArgs = values;
    return db.query(table, q);
}

// A sale that is not cancelled, written so that a null flag (an old or foreign row) counts as not
// cancelled; the second form for statements that call `sales` s.
inline const QString kNotCancelled = QStringLiteral("COALESCE(is_cancelled, 0) = 0");
inline const QString kNotCancelledS = QStringLiteral("COALESCE(s.is_cancelled, 0) = 0");

// Numbers of a row as the adapters give them (integers as qint64, reals as double, null as 0).
inline double numberOf(const Row& row, const char* key) { return row.value(QLatin1String(key)).toDouble(); }
inline qint64 integerOf(const Row& row, const char* key) { return row.value(QLatin1String(key)).toLongLong(); }

inline DatabaseAdapter::Query firstWhere(const QString& where, const QVariantList& args) {
    DatabaseAdapter::Query q;
    q.where = where;
    q.whereArgs = args;
    q.limit = 1;
    return q;
}

} // namespace kestrova
