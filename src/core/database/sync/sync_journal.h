#pragma once
// The offline journal as rows of sync_queue: the checks a write passes before it is journaled, the
// entry appended in the write's own transaction, the count of waiting entries, and the decoding of
// an entry that the replay and the mirror copy share.
#include "core/database/database_adapter.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kestrova {

class SqliteAdapter;

class SyncJournal {
public:
    // synced: 0 waiting, 1 replayed (removed at the end of the replay), 2 refused by the server
    // for good (kept for the detail dialog, no longer waiting).
    static constexpr int kWaiting = 0;
    static constexpr int kReplayed = 1;
    static constexpr int kRefused = 2;

    // One journal row, decoded. The bookkeeping keys of row_data (origin, unit, rank, refusal)
    // are kept apart from the write's own data.
    struct Entry {
        qint64 id = 0;
        QString operation;
        QString table;
        QJsonObject data;
        QString origin;   // the till's origin when the entry was written
        QString unit;     // the failed write of server mode it stands in for, if any
        int rank = -1;    // an INSERT of such a write: its rank among that write's inserts of the table
        // An INSERT whose id this till drew from the server's sequence (its block of sale numbers,
        // or the failed server write it stands in for): no other till can hold it.
        bool reserved = false;
        QString refusal;  // why the server refused it, for a refused or waiting entry
        QString key() const;  // its identity on the server
    };
    // A waiting or refused entry as the detail dialog lists it.
    struct Problem {
        qint64 id = 0;
        QString table;
        QString reason;
        bool refused = false;  // for good; else it waits
    };

    static Entry decode(const Row& row);
    static QString encode(const Entry& entry);

    // Visits every value of an entry that holds the id of some table; `fn` gives the value to keep.
    // Covers the entry's own id, reference columns of the schema (in values and in conditions) and
    // the id arguments of registered raw statements.
    using IdVisitor = std::function<QJsonValue(const QString& table, const QJsonValue& value)>;
    static void visitIds(Entry& entry, const IdVisitor& fn);
    static qint64 idValue(const QJsonValue& value);

    // Each check throws DatabaseError when the write could not be replayed as given, before
    // anything is written.
    static void checkWrite(const QString& table, const QStringList& columns, const QVariantList& values);
    static void checkCondition(const QString& table, const QString& where, const QVariantList& args);
    static void checkRawWrite(const QString& sql, const QVariantList& args);
    // Appends an entry through the adapter of the write's own transaction; throws on failure, so
    // the write is rolled back with it.
    // createdAt: the house-form time of the transaction the entry belongs to.
    static void enqueue(DatabaseAdapter& local, const QString& operation, const QString& table, const QJsonObject& data,
                        const QString& createdAt);

    // Entries still waiting (refused ones not counted), read through the given adapter; 0 (none)
    // on any failure.
    static int pendingCount(DatabaseAdapter& adapter);
    // The one count of waiting entries, for a store's adapter or a journal read straight from a file.
    static QString pendingCountSql() { return QStringLiteral("SELECT COUNT(*) AS cnt FROM sync_queue WHERE synced = 0"); }
    static std::optional<int> tryPendingCount(DatabaseAdapter& adapter);
    // Waiting entries that a replay could not place and entries refused for good, oldest first.
    static QList<Problem> problems(DatabaseAdapter& local);

    // The journal entry of the row's insert while it is still in the journal (waiting, or refused
    // and not yet settled): the row was written here and the server may not hold it yet.
    static std::optional<qint64> pendingInsertEntry(DatabaseAdapter& local, const QString& table, qint64 id);

    // Raises the local file's id sequence of the table to at least `id`, so the next local insert
    // takes a higher one.
    static void raiseLocalSequence(DatabaseAdapter& local, const QString& table, qint64 id);

    // The columns of a condition of the form "a = ? AND b = ?" in order; empty for no condition;
    // false when the condition has another form.
    static bool parseCondition(const QString& where, QStringList* columns);
};

} // namespace kestrova
