#pragma once
// The offline journal: writing entries, replaying them on the server in order, and copying the
// synchronised server tables into the local file.
#include "core/database/database_adapter.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace kestrova {

class PostgresAdapter;
class SqliteAdapter;

class SyncQueue {
public:
    struct ReplayResult {
        int replayed = 0;  // applied, or found already applied
        int failed = 0;    // stay waiting, retried at the next replay
        int blocked = 0;   // stay waiting: their ids cannot be mapped on the server
        qint64 lastId = 0; // the last entry looked at
    };
    // Rows copied per local transaction by the pull.
    static constexpr int kPullPage = 1000;

    // Entries still waiting, read through the given adapter; 0 on any failure.
    static int pendingCount(DatabaseAdapter& adapter);
    // The same, none when the count cannot be read.
    static std::optional<int> tryPendingCount(DatabaseAdapter& adapter);

    // Replays every waiting entry on the server in order, then resets the server's sequences.
    // An entry whose id another till has taken goes in under a new id; the local row, its local
    // references and the waiting entries that name it are renumbered with it. Never throws.
    static ReplayResult processPending(SqliteAdapter& local, PostgresAdapter& server);
    // Copies the synchronised server tables into the local file, by pages, updating rows by key.
    // Never throws; each table's failure is logged.
    static void pullFromPostgres(PostgresAdapter& server, SqliteAdapter& local);
    // Moves each server id sequence past the table's largest id, never back.
    static void resetSequences(PostgresAdapter& server);

    // Journal writing, for the offline adapter. Each check throws DatabaseError when the write
    // could not be replayed as given, before anything is written.
    static void checkWrite(const QString& table, const QStringList& columns, const QVariantList& values);
    static void checkCondition(const QString& table, const QString& where, const QVariantList& args);
    static void checkRawWrite(const QString& sql, const QVariantList& args);
    // Appends an entry through the adapter of the write's own transaction; throws on failure, so
    // the write is rolled back with it.
    static void enqueue(DatabaseAdapter& local, const QString& operation, const QString& table, const QJsonObject& data);

    // Raises the local file's id sequence of the table to at least `id`, so the next local insert
    // takes a higher one.
    static void raiseLocalSequence(SqliteAdapter& local, const QString& table, qint64 id);

    // The columns of a condition of the form "a = ? AND b = ?" in order; empty for no condition;
    // false when the condition has another form.
    static bool parseCondition(const QString& where, QStringList* columns);
};

} // namespace kestrova
