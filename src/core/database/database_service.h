#pragma once
// Owns the storage: the local SQLite file, the optional server connection and the active adapter
// through which every repository sends its statements. Whatever may wait on the network (the
// probe, the connection attempt, the replay of the journal and the copy of the server tables)
// runs on a worker with connections of its own; the UI thread only swaps adapters.
#include "core/database/connection_manager.h"
#include "core/database/database_adapter.h"

#include <QFuture>
#include <QObject>
#include <QString>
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
    static QString defaultLocalPath();
    // SHA-256 of the UTF-8 bytes, 64 lower-case hexadecimal digits.
    static QString hashPassword(const QString& text);

signals:
    // The live store changed (the held carts and the connection badge read again).
    void modeChanged(kestrova::DbMode mode);

private:
    struct ProbeResult;
    enum class Attempt { Startup, Recheck };

    DatabaseService() = default;
    void startProbe(Attempt attempt);
    void onProbeDone(const std::shared_ptr<ProbeResult>& result);
    void startPull(std::shared_ptr<PgConnection> server, bool refresh);
    void finishOperation(bool changed);
    void goOnline(std::shared_ptr<PgConnection> connection, bool startup);
    void goOffline();
    void raiseLocalSequence(const QString& table, qint64 id);
    template <typename Job>
    void runOnWorker(Job job);

    QString localPath_;
    std::shared_ptr<SqliteAdapter> sqlite_;
    std::shared_ptr<DatabaseAdapter> active_;
    std::shared_ptr<PgConnection> pg_;

    // Worker operations: one at a time, results of an older opening dropped.
    bool busy_ = false;
    quint64 epoch_ = 0;
    QFuture<void> job_;
    std::vector<std::function<void(bool)>> running_;   // callbacks of the running operation
    std::vector<std::function<void(bool)>> queued_;    // user tests waiting for it
    std::function<void()> mirrorDone_;
};

} // namespace kestrova
