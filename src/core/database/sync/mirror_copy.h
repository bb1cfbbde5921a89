#pragma once
// The copy of the synchronised server tables into the local file, by pages, updating rows by key,
// so the till can go on from the server's state when the server goes away.
#include "core/database/database_adapter.h"

#include <QList>
#include <QPair>

namespace kestrova {

class PostgresAdapter;
class SqliteAdapter;

class MirrorCopy {
public:
    // Rows copied per local transaction.
    static constexpr int kPage = 1000;

    // Never throws; each table's failure is logged. A local row whose unique value (barcode,
    // phone, day) now belongs to another server row gives way to it, unless a waiting journal
    // entry or a held cart refers to it: then it stays and the server row waits for the next copy.
    // A local row whose own insert still waits is never written over, nor attached to the server
    // rows that refer to the server's record of that id. The copy claims the server and begins
    // the file's knowledge of it before its first row (see ServerKnowledge).
    static void run(PostgresAdapter& server, SqliteAdapter& local);

    // Writes rows just read from the server into the local file by key, as a copy would (no
    // journal, the same rows kept out), so the file holds a write of server mode before the next
    // copy: the tables in the order given, in one local transaction. `returnsOf`: sales whose
    // returns are all among the rows given. Throws on failure.
    static void upsert(SqliteAdapter& local, const QList<QPair<QString, Rows>>& tables, const QList<qint64>& returnsOf = {});
};

} // namespace kestrova
