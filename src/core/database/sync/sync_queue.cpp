/*
 * Forwards the server-to-local copy out of line, so sync_queue.h needs no mirror_copy.h.
 */
#include "core/database/sync/sync_queue.h"

#include "core/database/sync/mirror_copy.h"

namespace kestrova {

void SyncQueue::pullFromPostgres(PostgresAdapter& server, SqliteAdapter& local) { MirrorCopy::run(server, local); }

} // namespace kestrova
