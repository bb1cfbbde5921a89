#pragma once
// What the local file knows of its server, with one life. It begins when a first copy of a server
// begins: from then on the file is a copy, not the shop's one store, even when that copy was cut
// halfway. It is forgotten whole when the server changes (another address, or another server
// behind it, known by the identity its schema made once) and at a restore, where the restored
// file keeps only what is this till's own: its unused sale numbers and the held carts it took.
// Every rule that reads it asks here, and takes what it lacks as unknown, never as absent.
//
// It is made of the local-only records: the server it is of, the sales whose returns the file
// holds, the copy of the server's promo codes and the block of offline sale numbers with the
// stretches a replay stepped over. None of them ever reaches the server.
#include <QList>
#include <QString>

namespace kestrova {

class DatabaseAdapter;
class PostgresAdapter;
class SqliteAdapter;
class SqliteConnection;

class ServerKnowledge {
public:
    struct Server {
        QString address;
        QString identity;  // empty when the server could not say it
    };

    // Creates the local tables at every opening of the file, and takes over the marks of a file
    // of before them.
    static void open(SqliteConnection& db);

    // The server behind the connection. Throws when the connection is lost; a server that answers
    // without an identity gives an empty one.
    static Server of(PostgresAdapter& server);
    // Before anything of this server is used (its sale numbers, a replay, a copy): what the file
    // knows of another server, or of one that cannot say who it is, is forgotten whole. Throws.
    static void claim(SqliteAdapter& local, const Server& server);
    // The address set now, whether its server answers or not: what the file knows of the server
    // at another address is forgotten whole. Throws.
    static void follow(SqliteAdapter& local, const QString& address);
    // A copy of the claimed server begins (a whole copy, or rows of a write just made on it): the
    // file is a copy from now on. Throws; nothing may be copied before it stands.
    static void begin(DatabaseAdapter& local);
    // The sales whose returns are all in the file now.
    static void recordReturnsCopied(DatabaseAdapter& tx, const QList<qint64>& sales);
    // The sales of the file whose returns are not recorded so.
    static QList<qint64> salesWithReturnsUnknown(DatabaseAdapter& local);

    // Whether the file has begun to receive a copy: before that it is the shop's one store,
    // whatever address is saved.
    static bool isCopy(DatabaseAdapter& local);
    // Whether the file holds every return of the sale as last copied: always in the shop's one
    // store; in a copy only once they were copied from the server known now.
    static bool returnsKnown(DatabaseAdapter& local, qint64 saleId);
    // Whether the file, offline, may judge a return of the sale: always in the shop's one store;
    // in a copy only for a sale this file stored itself whose insert still waits in its journal,
    // unless that insert is in doubt (see insertInDoubt) or its entry was kept by a restore from
    // its backup. Another till may have returned any other sale since the file last heard from
    // the server.
    static bool judgesReturnsOf(DatabaseAdapter& local, qint64 saleId);

    // A replay batch about to commit: its entries may stand on the server from here on, whatever
    // becomes of the commit's answer. Written through the local file before the COMMIT is sent;
    // throws, and the batch must not commit then.
    static void markInDoubt(DatabaseAdapter& local, const QList<qint64>& journalEntries);
    // Those entries' place is known again: kept as replayed (in the transaction that keeps them),
    // or the server answered that it holds nothing of them.
    static void settle(DatabaseAdapter& local, const QList<qint64>& journalEntries);
    // Whether a batch sent the entry and no answer came back since to say whether it stands.
    static bool inDoubt(DatabaseAdapter& local, qint64 journalEntry);
    // Whether the row's insert, still waiting in the journal, may stand on the server already: its
    // entry stands in for a write of server mode whose answer was lost, or a replay sent it and
    // lost the answer. Offline, nothing is judged on such a row until a replay settles it.
    static bool insertInDoubt(DatabaseAdapter& local, const QString& table, qint64 id);

    // Empties every record of the server (the file stays a copy when it was one).
    static QString forgetStatement();
    // A restored file, its journal emptied or kept: its records of the server forgotten, and the
    // journal entries it kept marked as the backup's. Those were written before the backup was
    // taken and may have reached the server before the restore.
    static void forgetAtRestore(SqliteConnection& restored);
    // Whether the journal entry is one a restore kept from its backup.
    static bool keptAtRestore(DatabaseAdapter& local, qint64 journalEntry);
    // A restore, before the restored file replaces the live one: it takes from the file it
    // replaces what is this till's own: its unused sale numbers, the server they are of, being a
    // copy, and the held carts it took that the server has not heard of (those carts do not come
    // back with the backup). Throws; the restored file must not replace the live one then.
    static void carryOver(SqliteConnection& previous, SqliteConnection& restored);

private:
    // The waiting entry may stand on the server (see insertInDoubt).
    static bool entryInDoubt(DatabaseAdapter& local, qint64 journalEntry);
};

} // namespace kestrova
