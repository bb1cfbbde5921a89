#pragma once
// Sale numbers a till may give while its server is away. While the server answers, the till draws
// a block of ids from the server's own sale sequence and keeps it in its local file; offline, each
// sale takes the lowest of them. No other till can draw these ids, so an offline sale reaches the
// server under the number its receipt shows, whatever the other tills sold meanwhile.
//
// The block belongs to the server it was drawn from: a file that now points at another address
// (or a restored file) starts without one. Beside it the file keeps the stretches of the server's
// sequence that this till's own replays stepped over: numbers nobody was handed out, so a sale the
// file numbered itself (its block used up) that falls in one keeps its number at the replay.
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace kestrova {

class DatabaseAdapter;
class SqliteAdapter;
class SqliteConnection;

class SaleIdBlock {
public:
    // The smallest and the largest block. Between them the block covers kCoverSeconds of sales at
    // the pace of the last kPaceSeconds: what a busy till gives while its server is away (a stop,
    // then up to one 30-second test before it is seen back), and room for the next one.
    static constexpr int kSize = 100;
    static constexpr int kMaxSize = 50'000;
    static constexpr int kPaceSeconds = 60;
    static constexpr int kCoverSeconds = 180;

    // The local tables, created at every opening of the file (the server never has them).
    static QString createStatement();
    // Empties the block and the stretches, and forgets their server (a restore, another address).
    static QString forgetStatement();

    // Sales this till made (either mode); their pace sizes the block. Any thread.
    static void noteSales(int count);
    // Starts the pace afresh (a new opening of the store).
    static void resetPace();
    // Ids a block holds at the present pace.
    static int target();

    // Before the block or the stretches are used with this server: those of another server go.
    static void claim(SqliteAdapter& local, const QString& server);
    // While the server answers (a worker's connections): draws what brings the block back to its
    // target whenever it is short of it, above every sale number the file holds. Gives the number
    // of ids kept; throws on failure (ids drawn but not kept are only gaps in the server's numbering).
    static int topUp(DatabaseAdapter& server, SqliteAdapter& local, const QString& serverAddress);
    // The same for the address set now.
    static int topUp(DatabaseAdapter& server, SqliteAdapter& local);
    // The highest id the file holds or has numbered in a table (its rows, its own sequence).
    static qint64 localFloor(DatabaseAdapter& local, const QString& table);
    // Draws `count` ids of the table from the server's sequence above the file's floor, by
    // nextval alone (forward only, never a hold another till waits on): drawn again while they
    // fall at or below it. For the sales, every number drawn (on the way or kept) is this till's
    // and nobody else's: recorded as stepped over, so a sale the file numbered itself among them
    // keeps its number at the replay. `keep` gets the ids above the floor in the same local
    // transaction as the floor's reading, so no row the file numbers meanwhile takes one of them.
    using Keep = std::function<void(DatabaseAdapter& localTx, const QList<qint64>& ids)>;
    static void drawAbove(DatabaseAdapter& server, SqliteAdapter& local, const QString& table, int count, const Keep& keep);
    // Whether a top-up would draw now.
    static bool low(DatabaseAdapter& local);
    // Inside a local write transaction, for a sale: the lowest kept id that no local sale holds,
    // taken out of the block; none when the block is empty or was drawn from another server than
    // the address set now.
    static std::optional<qint64> take(DatabaseAdapter& localTx);
    // Ids still kept.
    static int remaining(DatabaseAdapter& local);

    // The server's record of the raises made: one witness row per raise, written in the same
    // transaction as the raise, so that a raise stands exactly when its witness does.
    static QString serverStatement();
    // Before the replay raises the server's sale sequence from about `sequenceNow` to `to`: the
    // numbers between will be handed out to nobody. Recorded in its own local transaction before
    // the raise; gives the witness the raise is to leave. Throws when it cannot be written: the
    // raise must not be made then.
    static QString intendStepOver(SqliteAdapter& local, qint64 sequenceNow, qint64 to);
    // Inside the server transaction of the raise.
    static void witnessRaise(DatabaseAdapter& serverTx, const QString& witness, qint64 from, qint64 to);
    // Outside any server transaction, after intendStepOver: one statement that takes the sale
    // sequence's hold, reads it and the highest sale stored, and when both are below `to` moves
    // the sequence past it and leaves the witness of the stretch it stepped over; the hold ends
    // with the statement. A sale stored above the sequence is stepped past without a witness.
    static void raiseStepping(DatabaseAdapter& server, const QString& witness, qint64 to);
    // Outside any server transaction: each recorded raise is kept as stepped over when its witness
    // stands on the server (the stretch as the witness gives it), and dropped when not (its
    // transaction never committed). Never judged by where the sequence stands: other tills may
    // have drawn past a raise that was not made.
    static void settleStepOvers(DatabaseAdapter& server, SqliteAdapter& local);
    // Witnesses older than `days` by the server's clock: a record unsettled for so long is taken as
    // a raise not made.
    static void pruneWitnesses(DatabaseAdapter& server, int days);
    // Stretches (from, to] stepped over by settled raises, in order.
    static QList<QPair<qint64, qint64>> steppedOver(DatabaseAdapter& local);
    // Once no sale numbered by the file waits any more, the stretches are no longer needed.
    static void dropSteppedOver(DatabaseAdapter& local);

    // A restore: the restored file takes the sale numbers of the file it replaces (`previous`, a
    // copy of it), which are this till's own and current; the backup's are not.
    static void carryOver(SqliteConnection& previous, SqliteConnection& restored);
};

} // namespace kestrova
