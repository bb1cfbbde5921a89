#include "core/services/backup_service.h"

#include "core/database/database_service.h"
#include "core/database/local_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/server_knowledge.h"
#include "core/database/sync/sync_journal.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/files.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>
#include <atomic>
#include <optional>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kestrova {

namespace {

// One backup or restore at a time: a restore must not swap the file under a running copy.
std::atomic_bool running{false};

class RunningGuard {
public:
    RunningGuard() {
        if (running.exchange(true))
            throw RuleViolation(QStringLiteral("Une sauvegarde ou une restauration est déjà en cours."));
    }
    ~RunningGuard() { running = false; }
};

// An SQLite handle closed on every path.
struct Handle {
    sqlite3* db = nullptr;
    ~Handle() { if (db) sqlite3_close_v2(db); }
};

[[noreturn]] void failSqlite(sqlite3* db, const QString& what) {
    throw DatabaseError(what + QStringLiteral(": ") + QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
}

// A copied file's bytes go to the disk on the worker (syncToDisk): otherwise the first commit on
// the restored file flushes the whole copy from the UI thread, and a safety copy must be durable
// before the live file is replaced.

// Makes a rename or a new name in the folder durable (POSIX keeps names in the folder's own data).
void syncFolder(const QString& dir) {
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(dir);
#endif
}

std::function<void(BackupService::RestoreStep)>& stepHook() {
    static std::function<void(BackupService::RestoreStep)> hook;
    return hook;
}

void reached(BackupService::RestoreStep step) {
    if (const auto& hook = stepHook()) hook(step);
}

void removeSideFiles(const QString& dbPath) {
    QFile::remove(dbPath + QStringLiteral("-wal"));
    QFile::remove(dbPath + QStringLiteral("-shm"));
}

QString singleText(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return {};
    QString text;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return text;
}

// A consistent image of the database at `source` in a new file `target` (SQLite's online backup,
// which reads through the source's WAL). A failure leaves no target.
void copyDatabase(const QString& source, const QString& target) {
    Handle from, to;
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &from.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        failSqlite(from.db, QStringLiteral("backup source"));
    sqlite3_busy_timeout(from.db, 5000);
    QFile::remove(target);
    // Made for the shop's user alone before a page is written (its -journal takes its mode).
    createOwnerOnly(target);
    if (sqlite3_open_v2(QFile::encodeName(target).constData(), &to.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        failSqlite(to.db, QStringLiteral("backup target"));
    // One step copies every page under one read transaction: a consistent image even while the
    // till and the phone link go on writing through their own connections.
    sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from.db, "main");
    if (!backup) failSqlite(to.db, QStringLiteral("backup"));
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    sqlite3_close_v2(to.db);
    to.db = nullptr;
    if (step != SQLITE_DONE || finish != SQLITE_OK) {
        QFile::remove(target);
        throw DatabaseError(QStringLiteral("backup: ") + QString::fromUtf8(sqlite3_errstr(step != SQLITE_DONE ? step : finish)));
    }
}

// Runs `work` on a worker, then `then` on `context`'s thread with the failure it threw, if any.
void runThen(QObject* context, std::function<void()> work, std::function<void(std::exception_ptr)> then) {
    auto failure = std::make_shared<std::exception_ptr>();
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, failure, then] {
        watcher->deleteLater();
        then(*failure);
    });
    watcher->setFuture(QtConcurrent::run([work, failure] {
        try {
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
    }));
}

// Where the backups are kept, whether the folder exists yet or not.
QString backupFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/kestrova_backups");
}

// Opens a file only to read it, as immutable: no -wal or -shm is made, no byte changes, and so no
// trigger of the file can fire (triggers fire on writes only). The file's schema is not trusted: a
// function with side effects is refused wherever it stands in it.
void openForReading(const QString& path, Handle& db) {
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?mode=ro&immutable=1";
    if (sqlite3_open_v2(uri.constData(), &db.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        throw RuleViolation(QStringLiteral("Ce fichier n'est pas une base SQLite valide."));
    sqlite3_db_config(db.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

// The module of a virtual table's definition ("fts5"), empty for a plain table.
QString moduleOf(const QString& sql) {
    static const QRegularExpression usingModule(QStringLiteral("^\\s*CREATE\\s+VIRTUAL\\s+TABLE\\s.*?\\sUSING\\s+(\\w+)"),
                                                QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::DotMatchesEverythingOption);
    return usingModule.match(sql).captured(1).toLower();
}

QString kindOf(const QString& type) {
    if (type == u"trigger") return QStringLiteral("un déclencheur");
    if (type == u"view") return QStringLiteral("une vue");
    if (type == u"table") return QStringLiteral("une table");
    if (type == u"index") return QStringLiteral("un index");
    return QStringLiteral("un élément");
}

// Every object of the file's schema must be one the program makes, of the same kind, under the
// same name (a virtual table over the same module): a trigger, a view or a table of anyone else's
// is refused, whatever the file's version, before any statement writes to a copy of it. A trigger
// or an index under one of the program's own names is made again from the program's definition
// in the copy (renewProgramObjects).
void checkObjects(sqlite3* db) {
    const QHash<QString, local_schema::SchemaObject>& ours = local_schema::programObjects();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master", -1, &stmt, nullptr) != SQLITE_OK)
        throw RuleViolation(QStringLiteral("Ce fichier est endommagé (contrôle d'intégrité en échec)."));
    const auto text = [&](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
    };
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const QString type = text(0), name = text(1), sql = text(2);
        const auto made = ours.constFind(name);
        if (made != ours.constEnd() && made->type == type && moduleOf(made->sql) == moduleOf(sql)) continue;
        sqlite3_finalize(stmt);
        qInfo().noquote() << QStringLiteral("[Backup] Refused: the file holds the %1 %2, which this program does not make")
                                 .arg(type, name);
        throw RuleViolation(QStringLiteral("Ce fichier contient %1 « %2 » que Kestrova ne crée pas : il n'est pas restauré.")
                                .arg(kindOf(type), name.left(64)));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw RuleViolation(QStringLiteral("Ce fichier est endommagé (contrôle d'intégrité en échec)."));
}

// The candidate's own table definitions in a database of memory, then the opening of a current
// file on them (the statements of every opening, the check of every table and column).
void rehearseOpening(const QString& path) {
    SqliteConnection candidate(path, SqliteConnection::ReadOnly{true});
    SqliteConnection memory(QStringLiteral(":memory:"));
    const Rows tables = candidate.select(QStringLiteral(
        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND sql IS NOT NULL "
        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
    for (const Row& table : tables) {
        const QString name = table.value(QStringLiteral("name")).toString();
        // The file's text, run as one statement and only when it creates a table.
        const QString sql = table.value(QStringLiteral("sql")).toString();
        static const QRegularExpression createTable(QStringLiteral("^\\s*CREATE\\s+(VIRTUAL\\s+)?TABLE\\s"),
                                                    QRegularExpression::CaseInsensitiveOption);
        if (!createTable.match(sql).hasMatch()) throw DatabaseError(QStringLiteral("not a table definition: ") + name);
        try {
            memory.run(sql);
        } catch (const DatabaseError&) {
            // The inner tables of a virtual table come with it.
            if (memory.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"), {name}).isEmpty()) throw;
        }
    }
    memory.exec(QStringLiteral("PRAGMA user_version = %1").arg(local_schema::kVersion));
    local_schema::open(memory);
}

RuleViolation notOurs() { return RuleViolation(QStringLiteral("Ce fichier n'est pas une sauvegarde de Kestrova valide.")); }

} // namespace

QString BackupFile::name() const { return QFileInfo(path_).fileName(); }
QDateTime BackupFile::modifiedAt() const { return QFileInfo(path_).lastModified(); }
qint64 BackupFile::sizeBytes() const { return QFileInfo(path_).size(); }

QString BackupFile::sizeLabelOf(qint64 bytes) {
    const double k = double(bytes) / 1024.0;
    if (k >= 1024.0) return QString::number(k / 1024.0, 'f', 1) + QStringLiteral(" Mo");
    return QString::number(std::floor(k + 0.5), 'f', 0) + QStringLiteral(" Ko");
}

BackupService& BackupService::instance() {
    static BackupService service;
    return service;
}

QString BackupService::databasePath() const {
    const QString open = DatabaseService::instance().localPath();
    return open.isEmpty() ? DatabaseService::defaultLocalPath() : open;
}

void BackupService::tightenShopFiles(const QString& livePath) {
    QStringList paths;
    for (const QString& file : {livePath, DatabaseService::restoreCopyOf(livePath)})
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
            paths << file + suffix;
    const QString dir = backupFolder();
    if (QFileInfo(dir).isDir()) {
        paths << dir;
        for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            paths << file.absoluteFilePath();
    }
    int made = 0;
    for (const QString& path : paths) {
        switch (restrictToOwner(path)) {
        case OwnerOnly::Already: break;
        case OwnerOnly::Made: ++made; break;
        case OwnerOnly::Failed:
            qInfo().noquote() << "[Backup] Cannot make " + QDir::toNativeSeparators(path) + " private to its user: " +
                                     QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
    }
    if (made > 0) qInfo().noquote() << QStringLiteral("[Backup] %1 of the shop's files made private to their user").arg(made);
}

QString BackupService::backupDirPath() {
    const QString dir = backupFolder();
    makeOwnerOnlyFolder(dir);
    return dir;
}

QString BackupService::createBackup() {
    RunningGuard guard;
    const QString source = databasePath();
    if (!QFileInfo::exists(source)) throw RuleViolation(QStringLiteral("Base de données introuvable : ") + source);
    const QString target = backupDirPath() + QStringLiteral("/kestrova_") +
                           Clock::now().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".db");
    const QString partial = target + QStringLiteral(".part");

    copyDatabase(source, partial);
    renameOver(partial, target);
    qInfo().noquote() << "[Backup] Created: " + target;
    return target;
}

void BackupService::createBackupAsync(QObject* context, std::function<void(const QString&, const QString&)> done) {
    auto* watcher = new QFutureWatcher<std::pair<QString, QString>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        const auto [path, error] = watcher->result();
        watcher->deleteLater();
        if (done) done(path, error);
    });
    watcher->setFuture(QtConcurrent::run([this]() -> std::pair<QString, QString> {
        try {
            return {createBackup(), QString()};
        } catch (const std::exception& e) {
            qWarning().noquote() << "[Backup] createBackup error: " + errorText(e);
            return {QString(), errorText(e)};
        }
    }));
}

QList<BackupFile> BackupService::listBackups() {
    QList<BackupFile> files;
    QDir dir(backupDirPath());
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Time))
        if (info.fileName().endsWith(QStringLiteral(".db"))) files.append(BackupFile(info.absoluteFilePath()));
    return files;
}

void BackupService::deleteBackup(const QString& path) {
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw std::runtime_error(("cannot delete " + path).toStdString());
    qInfo().noquote() << "[Backup] Deleted: " + path;
}

RestoreCandidate BackupService::checkRestoreFile(const QString& received) { return checkAgainst(received, databasePath()); }

RestoreCandidate BackupService::checkAgainst(const QString& received, const QString& livePath) {
    const QString path = received.trimmed();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) throw RuleViolation(QStringLiteral("Fichier introuvable : ") + received);
    if (info.size() < 100) throw RuleViolation(QStringLiteral("Le fichier semble invalide ou vide."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(15) != QByteArray("SQLite format 3"))
        throw RuleViolation(QStringLiteral("Ce fichier n'est pas une base SQLite valide."));
    file.close();
    const QFileInfo live(livePath);
    if (live.exists() && info.canonicalFilePath() == live.canonicalFilePath())
        throw RuleViolation(QStringLiteral("Ce fichier est la base de données en cours d'utilisation."));

    Handle db;
    openForReading(info.absoluteFilePath(), db);
    if (singleText(db.db, "PRAGMA quick_check") != u"ok")
        throw RuleViolation(QStringLiteral("Ce fichier est endommagé (contrôle d'intégrité en échec)."));
    const int version = singleText(db.db, "PRAGMA user_version").toInt();
    if (version > local_schema::kVersion)
        throw RuleViolation(QStringLiteral("Cette sauvegarde vient d'une version plus récente du programme."));
    // The tables a file of its version holds (an older one may lack the journal).
    for (const QString& table : local_schema::tablesOfVersion(std::max(version, 1))) {
        const QByteArray sql = "SELECT name FROM sqlite_master WHERE type = 'table' AND name = '" + table.toLatin1() + "'";
        if (singleText(db.db, sql.constData()) != table) throw notOurs();
    }
    if (version < 1) throw notOurs();
    checkObjects(db.db);
    if (version == local_schema::kVersion) {
        // Its tables, recreated empty in memory, go through the program's opening: tables that
        // carry the right names without the right columns are refused here, before any copy.
        try {
            rehearseOpening(info.absoluteFilePath());
        } catch (const DatabaseError& e) {
            qInfo().noquote() << "[Backup] Refused " + path + ": " + e.message();
            throw notOurs();
        }
    }
    RestoreCandidate candidate;
    candidate.path = path;
    candidate.waitingEntries = singleText(db.db, SyncJournal::pendingCountSql().toUtf8().constData()).toLongLong();
    return candidate;
}

void BackupService::checkRestoreFileAsync(QObject* context, const QString& path,
                                          std::function<void(const RestoreCandidate&, std::exception_ptr)> done) {
    const QString live = databasePath();
    auto candidate = std::make_shared<RestoreCandidate>();
    QPointer<QObject> caller(context);
    runThen(context, [path, live, candidate] { *candidate = checkAgainst(path, live); },
            [caller, candidate, done](std::exception_ptr failure) {
                if (caller && done) done(*candidate, failure);
            });
}

// The steps of a restore. Those that read or copy whole files run on a worker; closing and
// opening the store stay on the UI thread, whose screens own it, and are short. The one step that
// replaces the live file is a rename over it: before it the old file stands whole, after it the
// new one, and a copy left beside it by a restore that stopped is removed at the next opening.
namespace {

QString incomingOf(const QString& live) { return DatabaseService::restoreCopyOf(live); }

void discardIncoming(const QString& live) {
    const QString incoming = incomingOf(live);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(incoming + suffix);
}

// Before any statement writes to the copy (its opening, the upgrade, emptying its journal: a
// trigger fires on those): every trigger of the file goes, and the tables derived from the rows
// (the search indexes with their inner tables, the stock figures) go too. The opening then makes
// them again from the program's own definitions and fills them from the rows, so no body or figure
// of the file's survives, also under one of the program's own names.
void dropDerived(SqliteConnection& db) {
    const QHash<QString, local_schema::SchemaObject>& ours = local_schema::programObjects();
    db.inTransaction([&] {
        for (const Row& trigger : db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'")))
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") +
                    SqliteAdapter::quoteIdentifier(trigger.value(QStringLiteral("name")).toString()));
        for (const local_schema::DerivedTable& derived : local_schema::derivedTables()) {
            db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + SqliteAdapter::quoteIdentifier(derived.name));
            // Inner tables left behind by a table that was not the search index it claimed to be.
            for (const local_schema::SchemaObject& object : ours)
                if (object.type == u"table" && object.name.startsWith(derived.name + QLatin1Char('_')))
                    db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + SqliteAdapter::quoteIdentifier(object.name));
        }
    });
}

// After the opening (the upgrade has made every column): each of the program's indexes whose
// definition in the file is not the program's (a unique index that would refuse sales) is made
// again from the program's, and each of its triggers the file lacks is made.
void renewProgramObjects(SqliteConnection& db) {
    const QHash<QString, local_schema::SchemaObject>& ours = local_schema::programObjects();
    QHash<QString, QString> have;
    for (const Row& row : db.select(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('index', 'trigger')")))
        have.insert(row.value(QStringLiteral("name")).toString(), row.value(QStringLiteral("sql")).toString());
    db.inTransaction([&] {
        for (const local_schema::SchemaObject& object : ours) {
            if (object.sql.isEmpty() || (object.type != u"index" && object.type != u"trigger")) continue;
            const auto found = have.constFind(object.name);
            if (found != have.constEnd() && found->simplified() == object.sql.simplified()) continue;
            if (found == have.constEnd() && object.type == u"index") continue;  // the opening makes what it needs
            if (found != have.constEnd())
                db.exec(QStringLiteral("DROP %1 %2").arg(object.type.toUpper(), SqliteAdapter::quoteIdentifier(object.name)));
            db.exec(object.sql);
        }
    });
}

// The copy itself is checked again, as the file offered was: it may have changed in between.
void checkCopiedObjects(const QString& incoming) {
    Handle db;
    openForReading(incoming, db);
    checkObjects(db.db);
}

// Worker: copies the checked file beside the live one and opens the copy as the program opens its
// file (checks, upgrade, tables and columns), its journal emptied unless kept; then leaves it as
// one file on its own, on the disk. A file the opening refuses is refused, the live file untouched.
void prepareIncoming(const RestoreCandidate& candidate, const QString& live, bool keepWaitingEntries) {
    const QString incoming = incomingOf(live);
    discardIncoming(live);
    try {
        // Owner-only, whatever the chosen file's own mode (a read-only medium, a folder shared
        // with every account).
        copyOwnerOnly(candidate.path, incoming);
        reached(BackupService::RestoreStep::IncomingCopied);
        try {
            local_schema::checkFile(incoming);
            checkCopiedObjects(incoming);
            SqliteConnection db(incoming);
            dropDerived(db);
            local_schema::open(db);
            renewProgramObjects(db);
            if (!keepWaitingEntries) db.exec(QStringLiteral("DELETE FROM sync_queue"));
            // What the backup knew of the server is of the past: a sale returned since, a code
            // deleted since. Its offline sale numbers may have been given since it was taken, and
            // are another till's when it came from one. The file knows nothing of the server's rows
            // until its next copy.
            ServerKnowledge::forgetAtRestore(db);
            // Out of WAL mode: the rename below moves the main file only.
            db.select(QStringLiteral("PRAGMA journal_mode=DELETE"));
        } catch (const DatabaseError& e) {
            qInfo().noquote() << "[Backup] Refused " + candidate.path + ": " + e.message();
            throw notOurs();
        }
        syncToDisk(incoming);
        syncFolder(QFileInfo(live).absolutePath());
        reached(BackupService::RestoreStep::IncomingReady);
    } catch (...) {
        discardIncoming(live);
        throw;
    }
    // The close then has little left to write.
    Handle current;
    if (sqlite3_open_v2(QFile::encodeName(live).constData(), &current.db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(current.db, 2000);
        sqlite3_wal_checkpoint_v2(current.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

// Why the swap stopped; the store is then opened again on the untouched original.
struct SwapFailure {
    QString why;
};

// Empties the live file's WAL into it (the last connection to close removes the WAL).
void settle(const QString& live) {
    Handle db;
    if (sqlite3_open_v2(QFile::encodeName(live).constData(), &db.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        failSqlite(db.db, QStringLiteral("restore"));
    sqlite3_busy_timeout(db.db, 5000);
    if (sqlite3_wal_checkpoint_v2(db.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
        failSqlite(db.db, QStringLiteral("restore checkpoint"));
}

// The till's own offline sale numbers, the numbers its file had given, the server they are of and
// the held carts it took, from the file being replaced (its safety copy) into the prepared copy,
// on the disk before the copy becomes the live file: a restore stopped at any point leaves a live
// file that has them, the old one or the new one. Without them the restored file would number
// from its own sequence (numbers already given) and offer again carts sold since the backup.
void carryTillsOwn(const QString& previousFile, const QString& incoming) {
    {
        SqliteConnection previous(previousFile, SqliteConnection::ReadOnly{true});
        SqliteConnection restored(incoming);
        ServerKnowledge::carryOver(previous, restored);
        // Out of WAL mode again: the rename moves the main file only.
        restored.select(QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    syncToDisk(incoming);
}

// Worker, the store closed: the safety copy, on the disk under its final name (the restore stops
// without one), the till's own records carried into the prepared copy, then the copy renamed over
// the live file.
QString swapIn(const QString& live, const QString& safetyDir) {
    const QString incoming = incomingOf(live);
    const QString safety = safetyDir + QStringLiteral("/before_restore_") +
                           QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".db");
    const QString partial = safety + QStringLiteral(".part");
    // Safety copies a stopped restore left half-written.
    for (const QFileInfo& left : QDir(safetyDir).entryInfoList({QStringLiteral("before_restore_*.db.part")}, QDir::Files))
        QFile::remove(left.absoluteFilePath());
    if (QFileInfo::exists(live)) {
        try {
            settle(live);
            copyDatabase(live, partial);
            syncToDisk(partial);
            reached(BackupService::RestoreStep::SafetyWritten);
            renameOver(partial, safety);
            syncFolder(safetyDir);
            reached(BackupService::RestoreStep::SafetyKept);
        } catch (const std::exception& e) {
            qInfo().noquote() << "[Backup] Safety copy failed: " + errorText(e);
            QFile::remove(partial);
            discardIncoming(live);
            throw SwapFailure{QStringLiteral("Copie de sécurité impossible")};
        }
        qInfo().noquote() << "[Backup] Safety copy at " + safety;
        try {
            carryTillsOwn(safety, incoming);
        } catch (const std::exception& e) {
            qInfo().noquote() << "[Backup] The till's own records not carried over: " + errorText(e);
            discardIncoming(live);
            throw SwapFailure{QStringLiteral("Reprise des numéros de vente et des paniers de la caisse impossible")};
        }
    }
    try {
        // A WAL left beside the live file would be read as part of the file renamed in.
        const QFileInfo wal(live + QStringLiteral("-wal"));
        if (wal.exists() && wal.size() > 0) throw std::runtime_error("the live file's journal is still in use");
        removeSideFiles(live);
        renameOver(incoming, live);
        syncFolder(QFileInfo(live).absolutePath());
    } catch (const std::exception& e) {
        discardIncoming(live);
        throw SwapFailure{QStringLiteral("Remplacement impossible : ") + errorText(e)};
    }
    reached(BackupService::RestoreStep::Swapped);
    return safety;
}

[[noreturn]] void reopenOriginal(DatabaseService& service, const QString& live, const QString& why) {
    try {
        service.initDatabaseAt(live);
    } catch (const std::exception& e) {
        throw std::runtime_error(why.toStdString() + " ; la base d'origine n'a pas pu être rouverte : " + e.what());
    }
    throw std::runtime_error(why.toStdString() + " ; la base d'origine a été rouverte, rien n'a changé.");
}

// The safety copy back in place, the same way: copied beside the live file, then renamed over it.
void putBack(const QString& safety, const QString& live) {
    const QString incoming = incomingOf(live);
    discardIncoming(live);
    try {
        copyDatabase(safety, incoming);
        syncToDisk(incoming);
        removeSideFiles(live);
        renameOver(incoming, live);
        syncFolder(QFileInfo(live).absolutePath());
    } catch (...) {
        discardIncoming(live);
        throw;
    }
}

// UI thread, the file swapped: opens the restored file; when it will not open after all, the
// safety copy goes back in its place and is opened.
void openRestored(DatabaseService& service, const QString& received, const QString& live, const QString& safety) {
    qInfo().noquote() << "[Backup] Restored from " + received + QStringLiteral(" → ") + live;
    try {
        service.initDatabaseAt(live);
    } catch (const std::exception& e) {
        const QString failure = errorText(e);
        service.close();
        if (!safety.isEmpty()) {
            try {
                putBack(safety, live);
                service.initDatabaseAt(live);
            } catch (const std::exception& back) {
                throw std::runtime_error("La sauvegarde n'a pas pu être ouverte (" + failure.toStdString() +
                                         ") ; la copie de sécurité est " + safety.toStdString() + " (" + back.what() + ")");
            }
        }
        throw std::runtime_error("La sauvegarde n'a pas pu être ouverte (" + failure.toStdString() +
                                 ") ; la base d'origine a été remise en place.");
    }
    reached(BackupService::RestoreStep::Reopened);
    qInfo().noquote() << "[Backup] DB re-initialised (migrations applied if needed)";
}

} // namespace

void BackupService::setStepHookForTesting(std::function<void(RestoreStep)> hook) { stepHook() = std::move(hook); }

void BackupService::restoreFromPath(const QString& received, bool keepWaitingEntries) {
    const QString live = databasePath();
    const RestoreCandidate candidate = checkAgainst(received, live);
    RunningGuard guard;
    DatabaseService& service = DatabaseService::instance();
    const QString safetyDir = backupDirPath();
    prepareIncoming(candidate, live, keepWaitingEntries);
    qInfo().noquote() << QStringLiteral("[Backup] Closing DB before restore…");
    service.close();  // checkpoints the live file's WAL into it
    reached(RestoreStep::StoreClosed);
    QString safety;
    try {
        safety = swapIn(live, safetyDir);
    } catch (const SwapFailure& f) {
        reopenOriginal(service, live, f.why);
    }
    openRestored(service, received, live, safety);
}

void BackupService::restoreFromPathAsync(QObject* context, const QString& received, bool keepWaitingEntries,
                                         std::function<void(std::exception_ptr)> done) {
    QPointer<QObject> caller(context);
    // The lock is held from the first step to the last and let go before the caller hears of it.
    auto lock = std::make_shared<std::optional<RunningGuard>>();
    const auto finish = [caller, done, lock](std::exception_ptr failure) {
        lock->reset();
        if (caller && done) done(failure);
    };
    // The steps are chained on the service, not on the caller: once started, a restore ends with the
    // store open, even when the screen that asked for it has gone.
    QObject* chain = &DatabaseService::instance();
    QString live, safetyDir;
    try {
        live = databasePath();
        safetyDir = backupDirPath();
        lock->emplace();
    } catch (...) {
        finish(std::current_exception());
        return;
    }
    runThen(chain, [received, live, keepWaitingEntries] {
        prepareIncoming(checkAgainst(received, live), live, keepWaitingEntries);
    }, [chain, received, live, safetyDir, finish](std::exception_ptr failure) {
        if (failure) return finish(failure);
        DatabaseService& service = DatabaseService::instance();
        qInfo().noquote() << QStringLiteral("[Backup] Closing DB before restore…");
        service.close();
        reached(RestoreStep::StoreClosed);
        auto safety = std::make_shared<QString>();
        runThen(chain, [live, safetyDir, safety] { *safety = swapIn(live, safetyDir); },
                [received, live, safety, finish](std::exception_ptr failure) {
                    DatabaseService& service = DatabaseService::instance();
                    try {
                        if (failure) {
                            try {
                                std::rethrow_exception(failure);
                            } catch (const SwapFailure& f) {
                                reopenOriginal(service, live, f.why);
                            } catch (const std::exception& e) {
                                reopenOriginal(service, live, errorText(e));
                            } catch (...) {
                                reopenOriginal(service, live, QStringLiteral("Remplacement impossible"));
                            }
                        }
                        openRestored(service, received, live, *safety);
                    } catch (...) {
                        return finish(std::current_exception());
                    }
                    finish(nullptr);
                });
    });
}

} // namespace kestrova
