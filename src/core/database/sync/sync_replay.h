#pragma once
// The replay of the offline journal on the server, in journal order, each entry exactly once: its
// statement and its identity go to the server in one transaction (one for a whole page of
// entries), and an entry whose identity is already there (a commit whose answer was lost, a write
// of server mode that committed before its connection died) is not run again. An entry the server
// refuses is tried alone, so that it alone is set aside or left waiting.
#include <QtGlobal>

namespace kestrova {

class PostgresAdapter;
class SqliteAdapter;

class SyncReplay {
public:
    struct Result {
        int replayed = 0;  // applied, or found already applied
        int failed = 0;    // stay waiting, retried at the next replay (the server away, a conflict)
        int refused = 0;   // refused by the server for good: kept aside, no longer waiting
        int blocked = 0;   // stay waiting: they name a row whose insert has not reached the server
        qint64 lastId = 0; // the last entry looked at
        int pages = 0;       // pages of the journal read
        int largestPage = 0; // entries in the largest of them
    };
    // The journal is read this many entries at a time, and each page goes to the server in one
    // transaction (fewer when an entry in it fails): memory stays the same however long the
    // journal, and the server commits once a page.
    static constexpr int kPageSize = 500;
    // A batch commits within about this long of its first row lock, whatever the link: another
    // till selling a product of the batch waits on it no longer. Batches are sized to hold their
    // rows half as long, so that a sale queued behind several tills' batches stays within it.
    static constexpr int kHoldMs = 100;
    // Days the server keeps an identity (by its own clock); a till replays its journal long before.
    static constexpr int kIdentityDays = 60;

    // Replays every entry waiting when it starts, page by page, then resets the server's sequences. An entry whose id another
    // till has taken goes in under a new id; the local row, its local references and the waiting
    // entries that name it are renumbered with it. Never throws.
    static Result run(SqliteAdapter& local, PostgresAdapter& server);
    // Moves each server id sequence past the table's largest id, never back, each under its hold.
    static void resetSequences(PostgresAdapter& server);
};

} // namespace kestrova
