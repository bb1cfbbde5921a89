#include "core/database/database_service.h"

#include "core/database/db_config.h"
#include "core/database/local_schema.h"
#include "core/database/sync/offline_sync_adapter.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_mode_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/held_cart_identity.h"
#include "core/database/sync/journal_identity.h"
#include "core/database/sync/mirror_copy.h"
#include "core/database/sync/sale_id_block.h"
#include "core/database/sync/server_knowledge.h"
#include "core/database/sync/sync_queue.h"
#include "core/utils/errors.h"
#include "core/utils/log.h"
#include "core/utils/password_digest.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QStandardPaths>
#include <QtConcurrent>
#include <optional>
#include <sqlite3.h>

namespace kestrova {

namespace {

constexpr int kLiveCheckTimeoutMs = 3000;


// The worker's own connection to the local file (WAL lets it write beside the UI's).
std::shared_ptr<SqliteAdapter> openLocal(const QString& path) {
    return std::make_shared<SqliteAdapter>(std::make_shared<SqliteConnection>(path));
}

// The UI's connection never checkpoints on its own, so a sale never waits for one; the worker
// checkpoints after its writes and at every test.
void checkpointPassive(SqliteConnection& connection) {
    sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

// On a worker: tops up the till's block of offline sale numbers; a failure is logged, and the
// next chance (the server back after a stop, a copy, sales online) draws again.
void drawSaleNumbers(PostgresAdapter& server, SqliteAdapter& local) {
    try {
        // Numbers of another server than the one answering now are no use.
        ServerKnowledge::claim(local, ServerKnowledge::of(server));
        if (const int drawn = SaleIdBlock::topUp(server, local, server.connection().host()))
            Log::info("DB", QStringLiteral("%1 sale numbers kept for offline sales").arg(drawn));
    } catch (const std::exception& e) {
        Log::info("DB", "offline sale numbers not drawn: " + errorText(e));
    }
}

// On a worker: copies the server's synchronised tables into the local file over a connection of
// its own, then checkpoints it; a failure is logged and the copy is retried at the next run. The
// till's block of offline sale numbers is topped up first: a copy takes long on a big shop, and the
// server may go away before its end.
void copyServerIntoLocal(const std::shared_ptr<PgConnection>& server, const QString& path) {
    try {
        std::shared_ptr<SqliteAdapter> local = openLocal(path);
        PostgresAdapter adapter(server);
        drawSaleNumbers(adapter, *local);
        SyncQueue::pullFromPostgres(adapter, *local);
        checkpointPassive(local->connection());
    } catch (const std::exception& e) {
        Log::info("DB", "local mirror error: " + errorText(e));
    }
}

// The adapter being replaced may be inside a call (a write falling back, unwinding on the UI
// thread): it stays alive until the next switch, and harmless. Its server connection is closed
// now, not when the adapter goes: the server then rolls back whatever that session left open (a
// write given up on its deadline) and frees its locks. One kept at most: the till may switch many
// times a day.
void retire(std::vector<std::shared_ptr<DatabaseAdapter>>& retired, std::shared_ptr<DatabaseAdapter> adapter) {
    if (auto* server = dynamic_cast<ServerModeAdapter*>(adapter.get())) server->releaseServer();
    retired.clear();
    if (adapter) retired.push_back(std::move(adapter));
}

// A restore renames its prepared copy over the file as its one decisive step: a copy still there
// means the restore stopped before it, and the file is the old one, whole.
void discardRestoreCopy(const QString& path) {
    const QString copy = DatabaseService::restoreCopyOf(path);
    bool found = false;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        if (QFile::exists(copy + suffix)) {
            found = true;
            if (!QFile::remove(copy + suffix))
                Log::info("Backup", "cannot remove " + QDir::toNativeSeparators(copy + suffix));
        }
    if (found) Log::info("Backup", "Interrupted restore undone: its copy " + QDir::toNativeSeparators(copy) + " removed");
}

} // namespace

struct DatabaseService::ProbeResult {
    quint64 epoch = 0;
    bool startup = false;
    bool probeAnswered = false;            // the test connection opened
    std::shared_ptr<PgConnection> ui;      // offline to server: the UI's new connection
    std::shared_ptr<PgConnection> worker;  // offline to server: the replay's, kept for the copy
    qint64 replayedUpTo = 0;               // the last journal entry the worker's replay looked at
    int rounds = 0;                        // replays run for this switch
};

namespace {

// On a worker: replays the journal until no waiting entry is newer than the last one looked at.
qint64 replayUntilEmpty(SqliteAdapter& local, PostgresAdapter& server, qint64 upTo) {
    for (int round = 0; round < 5; ++round) {
        const SyncQueue::ReplayResult r = SyncQueue::processPending(local, server);
        upTo = std::max(upTo, r.lastId);
        const Rows newer = local.rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM sync_queue WHERE synced = 0 AND id > ?"), {upTo});
        if (newer.value(0).value("n").toLongLong() == 0 || !server.connection().isUsable()) break;
    }
    return upTo;
}

} // namespace

DatabaseService& DatabaseService::instance() {
    static DatabaseService service;
    return service;
}

QString DatabaseService::defaultLocalPath() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath();
    return QDir(documents).filePath(localFileName());
}

QString DatabaseService::hashPassword(const QString& text) { return passwordDigest(text); }

void DatabaseService::initDatabase() { initDatabaseAt(defaultLocalPath()); }

void DatabaseService::initDatabaseAt(const QString& path) {
    try {
        Log::info("DB", "SQLite path: " + QDir::toNativeSeparators(path));
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw DatabaseError(QStringLiteral("Impossible de créer le dossier %1").arg(QDir::toNativeSeparators(folder)));
        discardRestoreCopy(path);
        local_schema::checkFile(path);  // before anything writes: a foreign or newer file stays as it is
        auto connection = std::make_shared<SqliteConnection>(path);
        local_schema::open(*connection);
        sqlite3_wal_autocheckpoint(connection->handle(), 0);
        localPath_ = path;
        sqlite_ = std::make_shared<SqliteAdapter>(connection);
        origin_ = JournalIdentity::newOrigin();
        ++epoch_;
        SaleIdBlock::resetPace();
        lastDrawAttempt_.invalidate();

        DbConfig::load();
        // The till starts on the local file with the journal; the server takes over once it answers.
        setMode(DbMode::sqliteOffline);
        active_ = makeOffline();
        refreshPendingCount();
        if (DbConfig::hasServerConfig())
            startProbe(Attempt::Startup);
        else
            Log::info("DB", "Offline mode — local SQLite");
    } catch (const std::exception& e) {
        Log::info("DB", "ERROR during initialization: " + errorText(e));
        // With the local file open the program can still read and write it, without journal.
        active_ = sqlite_;
        throw;
    }
}

void DatabaseService::close() {
    ++epoch_;
    emit closing();
    job_.waitForFinished();
    busy_ = false;
    auto callbacks = std::move(running_);
    callbacks.insert(callbacks.end(), queued_.begin(), queued_.end());
    running_.clear();
    queued_.clear();
    mirrorDone_ = nullptr;
    pg_.reset();
    if (sqlite_) {
        try {
            sqlite_->connection().checkpoint();
        } catch (const std::exception& e) {
            Log::info("DB", "checkpoint error: " + errorText(e));
        }
    }
    active_.reset();
    retired_.clear();
    sqlite_.reset();
    pendingCountKnown_ = false;
    if (pendingCount_ != 0) {
        pendingCount_ = 0;
        emit pendingCountChanged(0);
    }
    for (auto& done : callbacks)
        if (done) done(false);
}

template <typename Job>
void DatabaseService::runOnWorker(Job job) {
    busy_ = true;
    job_ = QtConcurrent::run(std::move(job));
}

void DatabaseService::recheckConnection(std::function<void(bool)> done, Trigger trigger) {
    if (!sqlite_) {
        if (done) done(false);
        return;
    }
    if (busy_) {
        if (trigger == Trigger::User)
            queued_.push_back(std::move(done));
        else if (done)
            done(false);
        return;
    }
    running_.push_back(std::move(done));
    startProbe(Attempt::Recheck);
}

void DatabaseService::startProbe(Attempt attempt) {
    const std::optional<PgConnection::Params> params =
        DbConfig::hasServerConfig() ? std::optional(DbConfig::params(*DbConfig::serverIp())) : std::nullopt;
    const bool offline = mode_ != DbMode::postgres;
    const QString path = localPath_;
    const quint64 epoch = epoch_;
    const bool startup = attempt == Attempt::Startup;
    QPointer<DatabaseService> self(this);

    runOnWorker([self, params, offline, path, epoch, startup] {
        auto result = std::make_shared<ProbeResult>();
        result->epoch = epoch;
        result->startup = startup;
        try {
            std::shared_ptr<SqliteAdapter> local = openLocal(path);
            if (params) {
                try {
                    ServerKnowledge::follow(*local, params->host);
                } catch (const std::exception& e) {
                    Log::info("DB", "cannot follow the server's address: " + errorText(e));
                }
                // At start-up the attempt itself is the test; later a fresh connection is opened and
                // closed each time, also in server mode.
                result->probeAnswered = startup || ConnectionManager::probe(*params) == DbMode::postgres;
                if (result->probeAnswered && offline) {
                    std::shared_ptr<PgConnection> work = ConnectionManager::tryConnect(*params);
                    // A schema it could not finish (a table busy for longer than its lock
                    // time-out): the till stays on its file and tries again at its next check.
                    if (work && !ServerSchema::ensure(*work)) work.reset();
                    if (work) {
                        PostgresAdapter server(work);
                        // What the file knows of another server goes before the replay reads it.
                        ServerKnowledge::claim(*local, ServerKnowledge::of(server));
                        result->replayedUpTo = replayUntilEmpty(*local, server, 0);
                        result->rounds = 1;
                        // As soon as the server answers: the next stop may come before the copy.
                        if (work->isUsable()) drawSaleNumbers(server, *local);
                        if (work->isUsable()) {
                            result->ui = ConnectionManager::tryConnect(*params);
                            result->worker = work;
                        }
                    }
                    result->probeAnswered = result->ui != nullptr;
                }
            }
            checkpointPassive(local->connection());
        } catch (const std::exception& e) {
            Log::info("DB", "connection test error: " + errorText(e));
        }
        QMetaObject::invokeMethod(self, [self, result] { if (self) self->onProbeDone(result); }, Qt::QueuedConnection);
    });
}

void DatabaseService::onProbeDone(const std::shared_ptr<ProbeResult>& r) {
    if (r->epoch != epoch_) return;
    const bool online = isOnline();
    if (!online && r->ui) {
        // Writes journaled while the worker replayed go first, so the server receives everything
        // in order before the switch; they are replayed on the worker too, and the UI thread only
        // looks at the local journal.
        if (lastWaitingEntry() > r->replayedUpTo && r->rounds < kCatchUpRounds) {
            startCatchUp(r);
            return;
        }
        goOnline(r->ui, r->startup);
        startPull(r->worker, false);
        return;
    }
    if (r->startup) {
        Log::info("DB", "Offline mode — local SQLite");
        finishOperation(false);
        return;
    }
    if (online && !r->probeAnswered) {
        goOffline();
        finishOperation(true);
        return;
    }
    if (online && pg_) {
        // The server answers, but is this connection still alive (a server restart drops it)?
        try {
            pg_->exec(QStringLiteral("SELECT 1"), {}, kLiveCheckTimeoutMs);
        } catch (const std::exception& e) {
            Log::info("DB", "live connection lost: " + errorText(e));
            goOffline();
            // Straight back through the journal onto a fresh connection.
            queued_.push_back({});
            finishOperation(true);
            return;
        }
    }
    finishOperation(false);
}

void DatabaseService::startCatchUp(const std::shared_ptr<ProbeResult>& r) {
    const QString path = localPath_;
    QPointer<DatabaseService> self(this);
    runOnWorker([self, r, path] {
        try {
            std::shared_ptr<SqliteAdapter> local = openLocal(path);
            PostgresAdapter server(r->worker);
            r->replayedUpTo = replayUntilEmpty(*local, server, r->replayedUpTo);
            ++r->rounds;
            if (!r->worker->isUsable()) r->ui.reset();
            checkpointPassive(local->connection());
        } catch (const std::exception& e) {
            Log::info("DB", "replay error: " + errorText(e));
            r->ui.reset();
        }
        QMetaObject::invokeMethod(self, [self, r] {
            if (!self) return;
            if (!r->ui && r->epoch == self->epoch_) {
                // The server went away during the catch-up: still offline, the rest waits.
                if (r->startup) Log::info("DB", "Offline mode — local SQLite");
                self->finishOperation(false);
                return;
            }
            self->onProbeDone(r);
        }, Qt::QueuedConnection);
    });
}

qint64 DatabaseService::lastWaitingEntry() const {
    if (!sqlite_) return 0;
    try {
        return sqlite_->rawQuery(QStringLiteral("SELECT COALESCE(MAX(id), 0) AS m FROM sync_queue WHERE synced = 0"))
            .value(0).value("m").toLongLong();
    } catch (const std::exception& e) {
        Log::info("DB", "cannot read the journal: " + errorText(e));
        return 0;
    }
}

void DatabaseService::startPull(std::shared_ptr<PgConnection> server, bool refresh) {
    const QString path = localPath_;
    const quint64 epoch = epoch_;
    QPointer<DatabaseService> self(this);
    runOnWorker([self, server, path, epoch, refresh] {
        copyServerIntoLocal(server, path);
        QMetaObject::invokeMethod(self, [self, epoch, refresh] {
            if (!self || epoch != self->epoch_) return;
            if (refresh) Log::info("DB", "Local mirror refreshed from PostgreSQL");
            self->finishOperation(!refresh);
        }, Qt::QueuedConnection);
    });
}

void DatabaseService::refreshLocalMirror(std::function<void()> done) {
    if (!isOnline() || !active_ || !sqlite_ || busy_ || !DbConfig::hasServerConfig()) {
        if (done) done();
        return;
    }
    mirrorDone_ = std::move(done);
    const PgConnection::Params params = DbConfig::params(*DbConfig::serverIp());
    const QString path = localPath_;
    const quint64 epoch = epoch_;
    QPointer<DatabaseService> self(this);
    runOnWorker([self, params, path, epoch] {
        std::shared_ptr<PgConnection> server = ConnectionManager::tryConnect(params);
        if (server) copyServerIntoLocal(server, path);
        QMetaObject::invokeMethod(self, [self, epoch, copied = server != nullptr] {
            if (!self || epoch != self->epoch_) return;
            if (copied) Log::info("DB", "Local mirror refreshed from PostgreSQL");
            self->finishOperation(false);
        }, Qt::QueuedConnection);
    });
}

void DatabaseService::finishOperation(bool changed) {
    busy_ = false;
    refreshPendingCount();
    auto callbacks = std::move(running_);
    running_.clear();
    auto mirrorDone = std::move(mirrorDone_);
    mirrorDone_ = nullptr;
    if (!queued_.empty()) {
        running_ = std::move(queued_);
        queued_.clear();
        startProbe(Attempt::Recheck);
    }
    for (auto& done : callbacks)
        if (done) done(changed);
    if (mirrorDone) mirrorDone();
}

void DatabaseService::goOnline(std::shared_ptr<PgConnection> connection, bool startup) {
    pg_ = std::move(connection);
    PgConnection* raw = pg_.get();
    QPointer<DatabaseService> self(this);
    // A statement that timed out or lost its socket: switch once the failing operation has unwound.
    pg_->setOnLost([self, raw] {
        QMetaObject::invokeMethod(self, [self, raw] {
            if (!self || self->pg_.get() != raw) return;
            Log::info("DB", "server connection lost");
            self->goOffline();
        }, Qt::QueuedConnection);
    });
    ServerModeAdapter::Hooks hooks;
    hooks.origin = origin_;
    hooks.local = sqlite_;
    hooks.goOffline = [self, raw] {
        if (!self) throw DatabaseError(QStringLiteral("Base de données non ouverte"));
        if (self->pg_.get() != raw) return self->makeOffline();  // switched already
        return self->goOffline(true);
    };
    hooks.journaled = [self](int added) { if (self) self->countJournaled(added); };
    hooks.observer = [this](const QString& table, qint64 id) { raiseLocalSequence(table, id); };
    retire(retired_, std::move(active_));
    active_ = std::make_shared<ServerModeAdapter>(pg_, std::move(hooks));
    setMode(DbMode::postgres);
    Log::info("DB", startup ? QStringLiteral("Online mode — PostgreSQL") : QStringLiteral("Mode → PostgreSQL (reconnected)"));
    moveHeldCartsToServer();
    emit modeChanged(DbMode::postgres);
}

void DatabaseService::moveHeldCartsToServer() {
    // Held carts live in the live store: those held offline go to the server with the switch.
    try {
        const int moved = HeldCartIdentity::moveToServer(*sqlite_, *active_, [this] { return isOnline(); });
        if (moved > 0) Log::info("DB", QStringLiteral("%1 held carts moved to the server").arg(moved));
    } catch (const std::exception& e) {
        Log::info("DB", "held carts stay in the local file: " + errorText(e));
    }
}

std::shared_ptr<DatabaseAdapter> DatabaseService::makeOffline() {
    QPointer<DatabaseService> self(this);
    return std::make_shared<OfflineSyncAdapter>(
        sqlite_, OfflineSyncAdapter::Stamp{origin_, {}, [self](int added) { if (self) self->countJournaled(added); }});
}

std::shared_ptr<DatabaseAdapter> DatabaseService::goOffline(bool announceLater) {
    pg_.reset();
    retire(retired_, std::move(active_));
    active_ = makeOffline();
    setMode(DbMode::sqliteOffline);
    Log::info("DB", "Mode → SQLite offline");
    if (announceLater) {
        QPointer<DatabaseService> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (!self || self->isOnline()) return;
            emit self->modeChanged(DbMode::sqliteOffline);
            self->refreshPendingCount();
        }, Qt::QueuedConnection);
    } else {
        emit modeChanged(DbMode::sqliteOffline);
    }
    return active_;
}

void DatabaseService::reportServerLost(const QString& why) {
    if (!isOnline()) return;
    Log::info("DB", "server lost by a worker: " + why);
    goOffline();
}

void DatabaseService::setMode(DbMode mode) { mode_ = mode; }

void DatabaseService::refreshPendingCount() {
    if (!sqlite_) return;
    const std::optional<int> count = SyncQueue::tryPendingCount(*sqlite_);
    pendingCountKnown_ = count.has_value();
    if (!count || *count == pendingCount_) return;
    pendingCount_ = *count;
    emit pendingCountChanged(pendingCount_);
}

void DatabaseService::countJournaled(int added) {
    // Counting the journal costs a pass over its waiting entries, which grow all day offline: a
    // commit adds what it wrote to the count, and the count is read whole again after each replay.
    if (!pendingCountKnown_) return refreshPendingCount();
    pendingCount_ += added;
    emit pendingCountChanged(pendingCount_);
}

QList<SyncJournal::Problem> DatabaseService::journalProblems() const {
    if (!sqlite_) return {};
    try {
        return SyncJournal::problems(*sqlite_);
    } catch (const std::exception& e) {
        Log::info("DB", "cannot read the journal: " + errorText(e));
        return {};
    }
}

bool DatabaseService::cameFromServer(const QString& table, qint64 id) const {
    if (isOnline() || !sqlite_ || !DbConfig::hasServerConfig()) return false;
    const std::optional<qint64> entry = SyncJournal::pendingInsertEntry(*sqlite_, table, id);
    // An insert a restore kept from its backup may have been replayed before the restore.
    return !entry || ServerKnowledge::keptAtRestore(*sqlite_, *entry);
}

void DatabaseService::noteSalesOnServer(int count) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, count] { noteSalesOnServer(count); }, Qt::QueuedConnection);
        return;
    }
    if (!isOnline()) return;
    SaleIdBlock::noteSales(count);
    drawSaleNumbersWhenLow();
}

void DatabaseService::drawSaleNumbersWhenLow() {
    // A till selling faster than its block covers draws a bigger one while the server answers,
    // not only at the next copy; at most one attempt every few seconds.
    if (busy_ || !isOnline() || !sqlite_ || !DbConfig::hasServerConfig()) return;
    if (lastDrawAttempt_.isValid() && lastDrawAttempt_.elapsed() < kDrawRetryMs) return;
    try {
        if (!SaleIdBlock::low(*sqlite_)) return;
    } catch (const std::exception& e) {
        Log::info("DB", "offline sale numbers unreadable: " + errorText(e));
        return;
    }
    lastDrawAttempt_.start();
    const PgConnection::Params params = DbConfig::params(*DbConfig::serverIp());
    const QString path = localPath_;
    const quint64 epoch = epoch_;
    QPointer<DatabaseService> self(this);
    runOnWorker([self, params, path, epoch] {
        try {
            if (std::shared_ptr<PgConnection> server = ConnectionManager::tryConnect(params)) {
                PostgresAdapter adapter(server);
                std::shared_ptr<SqliteAdapter> local = openLocal(path);
                drawSaleNumbers(adapter, *local);
                checkpointPassive(local->connection());
            }
        } catch (const std::exception& e) {
            Log::info("DB", "offline sale numbers not drawn: " + errorText(e));
        }
        QMetaObject::invokeMethod(self, [self, epoch] {
            if (self && epoch == self->epoch_) self->finishOperation(false);
        }, Qt::QueuedConnection);
    });
}

DbMode DatabaseService::storeOf(DatabaseAdapter& adapter) {
    if (dynamic_cast<PostgresAdapter*>(&adapter)) return DbMode::postgres;
    if (const auto* mode = dynamic_cast<ServerModeAdapter*>(&adapter)) return mode->onServer() ? DbMode::postgres : DbMode::sqliteOffline;
    return DbMode::sqliteOffline;
}

DatabaseService::WorkerStore DatabaseService::workerStore() const {
    if (!active_) throw DatabaseError(QStringLiteral("Base de données non ouverte"));
    if (isOnline()) {
        if (!DbConfig::hasServerConfig()) return {};
        const PgConnection::Params params = DbConfig::params(*DbConfig::serverIp());
        return [params]() -> std::shared_ptr<DatabaseAdapter> {
            std::shared_ptr<PgConnection> server = ConnectionManager::tryConnect(params);
            if (!server) throw DatabaseError(QStringLiteral("Serveur de base de données injoignable"));
            return std::make_shared<PostgresAdapter>(server);
        };
    }
    if (localPath_.isEmpty() || !QFileInfo::exists(localPath_)) return {};
    // Offline, a worker's writes are journaled as the UI's are (a product import), and counted
    // on the UI thread once committed.
    const QString path = localPath_;
    const QString origin = origin_;
    QPointer<DatabaseService> self(const_cast<DatabaseService*>(this));
    return [path, origin, self]() -> std::shared_ptr<DatabaseAdapter> {
        const auto counted = [self](int added) {
            QMetaObject::invokeMethod(self, [self, added] { if (self) self->countJournaled(added); }, Qt::QueuedConnection);
        };
        return std::make_shared<OfflineSyncAdapter>(openLocal(path), OfflineSyncAdapter::Stamp{origin, {}, counted});
    };
}

void DatabaseService::startPeriodicChecks(int recheckMs, int mirrorMs) {
    if (recheckTimer_.isActive()) return;
    recheckTimer_.setInterval(recheckMs);
    mirrorTimer_.setInterval(mirrorMs);
    // Member functions, not lambdas: Qt refuses a unique connection to a lambda, and the timers
    // would then never reach the server again.
    connect(&recheckTimer_, &QTimer::timeout, this, &DatabaseService::onRecheckTick, Qt::UniqueConnection);
    connect(&mirrorTimer_, &QTimer::timeout, this, &DatabaseService::onMirrorTick, Qt::UniqueConnection);
    recheckTimer_.start();
    mirrorTimer_.start();
}

// A tick while an operation runs is skipped by the operation itself; a failure is logged.
void DatabaseService::onRecheckTick() {
    try {
        recheckConnection();
    } catch (const std::exception& e) {
        Log::failure("App", "recheckConnection", e);
    }
}

void DatabaseService::onMirrorTick() {
    try {
        refreshLocalMirror();
    } catch (const std::exception& e) {
        Log::failure("App", "refreshLocalMirror", e);
    }
}

void DatabaseService::stopPeriodicChecks() {
    recheckTimer_.stop();
    mirrorTimer_.stop();
}

void DatabaseService::raiseLocalSequence(const QString& table, qint64 id) {
    // A till that goes offline after this insert draws its next local id above the server's.
    if (!sqlite_) return;
    try {
        SyncJournal::raiseLocalSequence(*sqlite_, table, id);
    } catch (const std::exception& e) {
        Log::info("DB", "local sequence error: " + errorText(e));
    }
}

DatabaseAdapter& DatabaseService::adapter() {
    if (!active_) throw DatabaseError(QStringLiteral("Base de données non ouverte"));
    return *active_;
}

void DatabaseService::useServerConnectionForTesting(std::shared_ptr<PgConnection> connection) {
    ServerSchema::ensure(*connection);
    goOnline(std::move(connection), true);
}

void DatabaseService::setActiveAdapterForTesting(std::shared_ptr<DatabaseAdapter> adapter) { active_ = std::move(adapter); }

} // namespace kestrova
