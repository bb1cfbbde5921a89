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
    static void run(PostgresAdapter& server, SqliteAdapter& local);

    // Writes rows just read from the server into the local file by key, as a copy would (no
    // journal), so the file holds a write of server mode before the next copy: the tables in the
    // order given, in one local transaction. Throws on failure.
    static void upsert(SqliteAdapter& local, const QList<QPair<QString, Rows>>& tables);

    // The sales whose returns the local file holds as of its last complete copy of the return
    // tables: every sale it held then, that is every id up to this one; 0 before any such copy.
    static qint64 returnsCopiedUpTo(DatabaseAdapter& local);
};

} // namespace kestrova
