#pragma once
// The one seam between the repositories and the database engines.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace kestrova {

using Row = QVariantMap;
using Rows = QList<Row>;

// Rows as a table: the column names once, then each row's values in the same order. Cheaper to
// build and to read than one map per row when many rows of many columns are read into records.
struct ColumnRows {
    QStringList names;
    QList<QVariantList> rows;
};

class DatabaseAdapter {
public:
    enum class Conflict { None, Ignore, Replace };

    // A plain table read; columns may be expressions with an alias ("COUNT(*) as cnt").
    struct Query {
        QStringList columns;
        QString where;
        QVariantList whereArgs;
        QString orderBy;
        std::optional<int> limit;
        std::optional<int> offset;
    };

    virtual ~DatabaseAdapter() = default;

    virtual Rows query(const QString& table, const Query& q = {}) = 0;
    virtual Rows rawQuery(const QString& sql, const QVariantList& args = {}) = 0;
    // The same read as query(), as a table. This form converts query()'s maps (their names in map
    // order); an engine that steps its own rows gives them without the maps.
    virtual ColumnRows queryColumns(const QString& table, const Query& q = {}) {
        const Rows maps = query(table, q);
        ColumnRows out;
        if (maps.isEmpty()) return out;
        out.names = maps.first().keys();
        out.rows.reserve(maps.size());
        for (const Row& row : maps) out.rows.append(row.values());
        return out;
    }
    // The same read, holding the rows it finds until the open transaction ends, so that a rule
    // decided on them (what is left to return, a balance, a code's uses) still holds at the commit:
    // another till's transaction that wants them waits, then reads what this one wrote. On the
    // server, SELECT … FOR UPDATE; the local file's write transactions already run one at a time.
    virtual Rows queryForUpdate(const QString& table, const Query& q) = 0;
    // Whether the store this adapter writes to decides the rules held at a commit (the points a
    // customer has left, a code's remaining uses, a customer still there). The server does, and so
    // does the local file of a shop without a server. Where a server is configured, the local
    // file is only its copy (codes are not copied, points lag behind): a write that lands there,
    // offline or fallen back from the server, is stored as the till priced it.
    virtual bool judgesRules() const { return true; }
    // Gives the new row's id, or 0 when a conflict rule left the row out.
    virtual qint64 insert(const QString& table, const Row& values, Conflict conflict = Conflict::None) = 0;
    virtual int update(const QString& table, const Row& values, const QString& where = {},
                       const QVariantList& whereArgs = {}) = 0;
    virtual int remove(const QString& table, const QString& where = {}, const QVariantList& whereArgs = {}) = 0;
    virtual qint64 rawInsert(const QString& sql, const QVariantList& args = {}) = 0;
    virtual int rawUpdate(const QString& sql, const QVariantList& args = {}) = 0;
    virtual int rawDelete(const QString& sql, const QVariantList& args = {}) = 0;
    virtual void execute(const QString& sql) = 0;
    // Runs the action in one transaction; the action sends every statement through the adapter it
    // receives. Commits when the action returns, rolls back and rethrows when it throws.
    // Transactions do not nest: calling this on a transaction-bound adapter throws. The action may
    // be run more than once (the server aborted a run for a clash with another till, or the write
    // fell back to the local file): it starts from nothing each time, and only the run that
    // committed counts.
    virtual void transaction(const std::function<void(DatabaseAdapter&)>& action) = 0;
};

} // namespace kestrova
