#pragma once
// The copy of the synchronised server tables into the local file, by pages, updating rows by key,
// so the till can go on from the server's state when the server goes away.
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
};

} // namespace kestrova
