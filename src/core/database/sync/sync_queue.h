#pragma once
// The offline journal's three operations as the rest of the program knows them: the count of
// waiting entries (SyncJournal), the replay (SyncReplay) and the copy of the server (MirrorCopy).
#include "core/database/sync/sync_journal.h"
#include "core/database/sync/sync_replay.h"

namespace kestrova {

class PostgresAdapter;
class SqliteAdapter;

class SyncQueue {
public:
    using ReplayResult = SyncReplay::Result;

    static int pendingCount(DatabaseAdapter& adapter) { return SyncJournal::pendingCount(adapter); }
    static std::optional<int> tryPendingCount(DatabaseAdapter& adapter) { return SyncJournal::tryPendingCount(adapter); }
    static ReplayResult processPending(SqliteAdapter& local, PostgresAdapter& server) { return SyncReplay::run(local, server); }
    static void pullFromPostgres(PostgresAdapter& server, SqliteAdapter& local);
};

} // namespace kestrova
