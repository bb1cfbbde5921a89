#pragma once
// Owns the storage: the local SQLite file, the optional server connection and the active adapter
// through which every repository sends its statements. Whatever may wait on the network (the
// probe, the connection attempt, the replay of the journal and the copy of the server tables)
// runs on a worker with connections of its own; the UI thread only swaps adapters.
#include "core/database/connection_manager.h"
#include "core/database/database_adapter.h"

#include "core/database/sync/sync_journal.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kestrova {

class PgConnection;
class SqliteAdapter;

class DatabaseService : public QObject {
    Q_OBJECT
public:
    // A periodic test is skipped while another operation runs; one the user asks for waits for it.
    enum class Trigger { Periodic, User };
    static constexpr int kRecheckMs = 30'000;
    static constexpr int kMirrorMs = 300'000;
    // A catch-up of the journal before the switch to the server gives up after so many rounds
    // (entries written meanwhile keep arriving) and leaves the rest for the next test.
    static constexpr int kCatchUpRounds = 20;
    // Sales online draw more offline sale numbers when their pace outgrows the block, at most this often.
    static constexpr int kDrawRetryMs = 5'000;

    static DatabaseService& instance();

    // Opens or creates the local file in the documents folder and starts in offline mode, so the
    // till is usable at once; a configured server is then tried on a worker, and when it answers
    // the journal is replayed and the service switches to server mode. Throws the error of the
    // step that failed.
    void initDatabase();
    // Opens the given file instead of the documents folder's (tests, benchmarks, the restore).
    void initDatabaseAt(const QString& path);
    // Closes every connection and checkpoints the local file, so it can be copied or replaced;
    // waits for a running worker operation, whose result is then dropped.
    void close();
    // Tests the server again and switches mode when it went away or came back; `done` gets yes
    // when the mode changed (no when the test was skipped).
    void recheckConnection(std::function<void(bool)> done = {}, Trigger trigger = Trigger::Periodic);
    // Copies the server's synchronised tables into the local file while the server is live.
    void refreshLocalMirror(std::function<void()> done = {});
    // True while a worker operation (test, replay, copy) runs.
    bool isBusy() const { return busy_; }
    // Starts the 30-second test of the server and the 300-second copy of it into the local file
    // (tests pass shorter periods).
    void startPeriodicChecks(int recheckMs = kRecheckMs, int mirrorMs = kMirrorMs);
    void stopPeriodicChecks();

    // Which store is live; only the service switches it.
    DbMode mode() const { return mode_; }
    bool isOnline() const { return mode_ == DbMode::postgres; }

    // Journal entries waiting for the server (the local journal, in either mode).
    int pendingCount() const { return pendingCount_; }
    // Reads the count from the journal again, now; pendingCountChanged follows when it moved.
    void refreshPendingCount();
    // Entries the server refused for good, and waiting ones it could not place, with the reason.
    QList<SyncJournal::Problem> journalProblems() const;

    // Offline with a server configured: true when the row came from the server (its insert is not
    // waiting in the local journal) or may have reached it (its insert was kept from a restored
    // backup), so rows of the server that refer to it may be missing here.
    bool cameFromServer(const QString& table, qint64 id) const;
    // A connection of a worker's own (the quick search) lost the server: the till goes offline at
    // once, as when one of its own statements loses it. Nothing happens offline. UI thread.
    void reportServerLost(const QString& why);
    // Server mode: sales just stored on the server. The till's pace counts them, and the block of
    // offline sale numbers is topped up when they leave it low, not only at the next copy. UI thread.
    void noteSalesOnServer(int count);
    // The store an adapter (a transaction's included) writes to: the server or the local file.
    static DbMode storeOf(DatabaseAdapter& adapter);

    // For a worker: opens a connection of its own to the store that is live when this is called
    // (the server in server mode, else the local file, its writes journaled). Call on the UI thread, run the result on
    // the worker; the result throws DatabaseError when the store cannot be reached. Empty when no
    // store a worker could open is known (a test's own adapter).
    using WorkerStore = std::function<std::shared_ptr<DatabaseAdapter>()>;
    WorkerStore workerStore() const;
    // Changes at every opening and closing of the store: a worker that keeps a connection between
    // its runs opens a new one when this or the mode differs from what it opened under.
    quint64 opening() const { return epoch_; }

    // The active adapter; throws DatabaseError when none is open.
    DatabaseAdapter& adapter();
    bool hasAdapter() const { return active_ != nullptr; }
    // The adapter over the local file itself (no journal).
    SqliteAdapter* sqliteAdapter() const { return sqlite_.get(); }
    QString localPath() const { return localPath_; }

    // Tests: make the given adapter the active one (the service keeps it alive).
    void setActiveAdapterForTesting(std::shared_ptr<DatabaseAdapter> adapter);
    // Tests: makes this server connection the live store as server mode does (schema ensured).
    void useServerConnectionForTesting(std::shared_ptr<PgConnection> connection);

    static QString localFileName() { return QStringLiteral("kestrova_local.db"); }
    // Where a restore prepares its copy, beside the file it will replace; one left at an opening
    // is what an interrupted restore left behind, and goes.
    static QString restoreCopyOf(const QString& path) { return path + QStringLiteral(".restore"); }
    static QString defaultLocalPath();
    // The older form of the manager-password digest, the bare SHA-256 (passwordDigest); what is
    // stored now is the salted form (saltedPasswordDigest), checked by AuthService.
    static QString hashPassword(const QString& text);

signals:
    // The live store changed (the held carts and the connection badge read again).
    void modeChanged(kestrova::DbMode mode);
    // The store is about to close: a worker's connection of its own to the local file must go
    // before the file is copied or replaced.
    void closing();
    // The number of waiting journal entries changed.
    void pendingCountChanged(int count);

private:
    struct ProbeResult;
    enum class Attempt { Startup, Recheck };

    DatabaseService() = default;
    void startProbe(Attempt attempt);
    void onProbeDone(const std::shared_ptr<ProbeResult>& result);
    void startCatchUp(const std::shared_ptr<ProbeResult>& result);
    void startPull(std::shared_ptr<PgConnection> server, bool refresh);
    void finishOperation(bool changed);
    void goOnline(std::shared_ptr<PgConnection> connection, bool startup);
    // Announces the switch at once, or (from inside a failing write) once that write has unwound.
    std::shared_ptr<DatabaseAdapter> goOffline(bool announceLater = false);
    std::shared_ptr<DatabaseAdapter> makeOffline();
    void moveHeldCartsToServer();
    void setMode(DbMode mode);
    void raiseLocalSequence(const QString& table, qint64 id);
    void drawSaleNumbersWhenLow();
    void onRecheckTick();
    void onMirrorTick();
    void countJournaled(int added);
    qint64 lastWaitingEntry() const;
    template <typename Job>
    void runOnWorker(Job job);

    QString localPath_;
    QString origin_;  // this opening's identity on the server (see JournalIdentity)
    std::shared_ptr<SqliteAdapter> sqlite_;
    std::shared_ptr<DatabaseAdapter> active_;
    // Adapters replaced while one of their calls may still run (a write that fell back).
    std::vector<std::shared_ptr<DatabaseAdapter>> retired_;
    std::shared_ptr<PgConnection> pg_;
    DbMode mode_ = DbMode::sqliteOffline;
    int pendingCount_ = 0;
    bool pendingCountKnown_ = false;  // the last reading of the journal succeeded
    QTimer recheckTimer_;
    QTimer mirrorTimer_;

    // Worker operations: one at a time, results of an older opening dropped.
    bool busy_ = false;
    quint64 epoch_ = 0;
    QFuture<void> job_;
    std::vector<std::function<void(bool)>> running_;   // callbacks of the running operation
    std::vector<std::function<void(bool)>> queued_;    // user tests waiting for it
    std::function<void()> mirrorDone_;
    QElapsedTimer lastDrawAttempt_;  // the last top-up of the offline sale numbers asked by sales online
};

} // namespace kestrova
