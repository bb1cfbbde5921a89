#pragma once
// The local file's copy of the server's promo codes, so that a till whose server is away applies a
// code as it does online, and the uses counted offline that reach the server at the replay.
//
// The copy is a table of its own, keyed by the server's ids, beside the file's own promo_codes
// (the codes of a shop without a server, or created by the back office while offline): the two
// id ranges are never mixed, a server code keeps its id even where an own code holds the same one,
// and a copy replaces its table whole without ever touching a code of the file's own.
#include "core/database/database_adapter.h"
#include "core/database/sync/sync_journal.h"

#include <QString>
#include <QVariantList>

namespace kestrova {

class SqliteAdapter;

class PromoMirror {
public:
    static inline const QString kTable = QStringLiteral("server_promo_codes");

    // The local table, created at every opening of the file (the server never has it).
    static QString createStatement();

    // The server's codes with their owner's name replace the copy in one local transaction; a use
    // still waiting in the journal stays counted on its code. Never throws: a failure is logged
    // and the copy stays as it was.
    static void copy(DatabaseAdapter& server, SqliteAdapter& local);
    // A code just saved on the server (a row of promo_codes with business_name), into the copy at
    // once; throws on failure.
    static void keep(DatabaseAdapter& local, const Row& serverRow);
    // A code just deleted on the server leaves the copy; throws on failure.
    static void drop(DatabaseAdapter& local, qint64 id);

    // The copied code of that text, without regard to case as the server compares codes
    // (serverUpper), as a promo_codes row with its business_name; empty when the copy holds none.
    static Rows find(DatabaseAdapter& local, const QString& code);

    // Inside a checkout's local transaction: one use of the server's code of this id and this
    // text, counted on its copy (when the copy holds it) and journaled for the server, where the
    // replay counts it on that very row, whatever its limit. Nothing is refused.
    static void countUse(DatabaseAdapter& tx, qint64 id, const QString& code);

    // A use this till just counted on the server (its checkout committed there), into the copy at
    // once: the copied code counts the server's uses with it, and those still waiting here, so the
    // till finds it used up should the server go next. Throws on failure.
    static void countServerUse(DatabaseAdapter& local, qint64 id, const QString& code, qint64 usesOnServer);

    // Whether the journal entry is such a use: the one entry of a table outside the synchronised
    // ones that the replay runs on the server.
    static bool isUse(const SyncJournal::Entry& entry);
};

} // namespace kestrova
