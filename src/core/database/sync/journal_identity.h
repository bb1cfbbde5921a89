#pragma once
// Exactly-once on the server. Every write that reaches the server from this till — a journal entry
// replayed, or a write of server mode — records its identity (the till's origin and the write's own
// id) in the server table sync_applied, in the same server transaction as the write itself. A
// commit whose answer was lost is thus found again: the replay first asks whether the identity is
// there, and what ids the write's inserts were given.
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace kestrova {

class DatabaseAdapter;

class JournalIdentity {
public:
    // Ids given to the rows a write inserted, per table, in the order of the inserts.
    using Inserted = QHash<QString, QList<qint64>>;
    // What the server knows of an identity.
    struct Recorded {
        bool online = false;  // written by server mode (the write committed there as a whole)
        Inserted inserted;
    };

    // The server table, created with the server schema.
    static QString createStatement();
    // A fresh origin: one per opening of the local file, so a restored or copied file never
    // reuses the identities of the entries it once held.
    static QString newOrigin();
    // A fresh id for one write of server mode.
    static QString newUnit();
    // The identity of a journal entry.
    static QString entryKey(qint64 entryId);

    // Inside the write's server transaction: records a write of server mode.
    static void recordOnline(DatabaseAdapter& tx, const QString& origin, const QString& unit, const Inserted& inserted);
    // Inside the replay's server transaction: takes the entry's identity; none when it was free
    // (the entry has not reached the server), else what the earlier replay recorded.
    static std::optional<Recorded> claim(DatabaseAdapter& tx, const QString& origin, const QString& key);
    // Completes a claim with the ids the replayed insert was given.
    static void setInserted(DatabaseAdapter& tx, const QString& origin, const QString& key, const Inserted& inserted);
    // Inside the replay's server transaction: whether the write of server mode that this entry
    // stood in for committed. Waits while that write's own transaction is still open on the server.
    static std::optional<Recorded> onlineUnit(DatabaseAdapter& tx, const QString& origin, const QString& unit);
    // Forgets identities older than the given number of days by the server's clock, by which they
    // are stamped (a till replays long before).
    static void prune(DatabaseAdapter& server, int days);

    static QString encode(const Inserted& inserted);
    static Inserted decode(const QString& text);
};

} // namespace kestrova
