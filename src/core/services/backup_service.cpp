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
#include <QSet>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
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
// is refused, whatever the file's version, before any statement writes to a copy of it. What
// stands under one of the program's own names is left behind: the restore carries the rows alone
// into a file made from the program's own definitions (carryRows).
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

RuleViolation damaged() { return RuleViolation(QStringLiteral("Ce fichier est endommagé (contrôle d'intégrité en échec).")); }

// What SQLite reads with a database when it opens it: the rows of its WAL, and the journal of a
// transaction left half-written, which it undoes.
const QStringList& readWith() {
    static const QStringList suffixes{QStringLiteral("-wal"), QStringLiteral("-journal")};
    return suffixes;
}

bool hasReadWith(const QString& path) {
    for (const QString& suffix : readWith()) {
        const QFileInfo side(path + suffix);
        if (side.isFile() && side.size() > 0) return true;
    }
    return false;
}

void removeWithSides(const QString& path) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(path + suffix);
}

// The offered file copied as SQLite opens it: its WAL or journal copied beside the copy and folded
// into it, so that the checks and the restore read every row a till's folder holds (a copy of a
// running till's folder has its last sales in its WAL). The offered files are only read.
void copyAsOpened(const QString& from, const QString& to) {
    removeWithSides(to);
    copyOwnerOnly(from, to);
    bool sides = false;
    for (const QString& suffix : readWith()) {
        const QFileInfo side(from + suffix);
        if (!side.isFile() || side.size() == 0) continue;
        copyOwnerOnly(from + suffix, to + suffix);
        sides = true;
    }
    if (!sides) return;
    try {
        // Out of WAL mode: every frame of the WAL goes into the copy, which is then one file.
        SqliteConnection copy(to);
        copy.select(QStringLiteral("PRAGMA journal_mode=DELETE"));
    } catch (const DatabaseError& e) {
        qInfo().noquote() << "[Backup] Refused " + from + " with its journal: " + e.message();
        throw damaged();
    }
    QFile::remove(to + QStringLiteral("-shm"));
}

// A file's contents, read without a byte of it changing: sound pages, a version this program
// opens, its tables, no object of anyone else's. Gives the writes its journal holds for a server.
qint64 checkContent(const QString& path) {
    Handle db;
    openForReading(path, db);
    if (singleText(db.db, "PRAGMA quick_check") != u"ok") throw damaged();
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
            rehearseOpening(path);
        } catch (const DatabaseError& e) {
            qInfo().noquote() << "[Backup] Refused " + path + ": " + e.message();
            throw notOurs();
        }
    }
    return singleText(db.db, SyncJournal::pendingCountSql().toUtf8().constData()).toLongLong();
}

// The checks of the path alone and of the file's first bytes; gives the path trimmed.
QString checkedPath(const QString& received, const QString& livePath) {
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
    return info.absoluteFilePath();
}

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
    RestoreCandidate candidate;
    candidate.path = received.trimmed();
    const QString path = checkedPath(received, livePath);
    if (!hasReadWith(path)) {
        candidate.waitingEntries = checkContent(path);
        return candidate;
    }
    // With what SQLite reads beside it: checked in a copy of its own, as the restore will take it.
    QTemporaryDir scratch(QFileInfo(livePath).absolutePath() + QStringLiteral("/.kestrova-check-XXXXXX"));
    if (!scratch.isValid()) throw std::runtime_error("cannot make a folder to check the file in: " + scratch.errorString().toStdString());
    const QString copy = scratch.filePath(QStringLiteral("offered.db"));
    copyAsOpened(path, copy);
    candidate.waitingEntries = checkContent(copy);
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
// The file the rows are carried into, beside the copy, renamed over it once it is whole.
QString carriedOf(const QString& live) { return incomingOf(live) + QStringLiteral("-carry"); }

void discardIncoming(const QString& live) {
    removeWithSides(incomingOf(live));
    removeWithSides(carriedOf(live));
}

// Before any statement writes to the copy (its opening, the upgrade: a trigger fires on those):
// every trigger of the file goes. The opening makes the program's own again.
void dropTriggers(SqliteConnection& db) {
    db.inTransaction([&] {
        for (const Row& trigger : db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'")))
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") +
                    SqliteAdapter::quoteIdentifier(trigger.value(QStringLiteral("name")).toString()));
    });
}

// The triggers and the tables derived from the rows (the search indexes with their inner tables,
// the stock figures), which the opening makes again and fills from the rows.
void dropDerived(SqliteConnection& db) {
    dropTriggers(db);
    const QHash<QString, local_schema::SchemaObject>& ours = local_schema::programObjects();
    db.inTransaction([&] {
        for (const local_schema::DerivedTable& derived : local_schema::derivedTables()) {
            db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + SqliteAdapter::quoteIdentifier(derived.name));
            for (const local_schema::SchemaObject& object : ours)
                if (object.type == u"table" && object.name.startsWith(derived.name + QLatin1Char('_')))
                    db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + SqliteAdapter::quoteIdentifier(object.name));
        }
    });
}

// The highest number a shop's table can hold: past it a number is no longer exact where the
// program carries it as a number (the phone link's JSON), and no shop gets near it.
constexpr qint64 kNumberReach = qint64(1) << 53;
// How far a table's counter may stand above its highest row: the rows deleted since, the
// numbers a server's replays stepped over. A billion numbers is more than a shop gives in a life;
// a counter beyond it (2^63 - 1 stops every insert) is not the shop's.
constexpr qint64 kCounterMargin = 1'000'000'000;

// The French refusal of a table's rows that the program's own definition does not take.
RuleViolation refusedRows(const QString& table, const QString& engineText) {
    QString why = QStringLiteral("une règle de la table");
    if (engineText.contains(u"NOT NULL")) why = QStringLiteral("une valeur obligatoire manque");
    else if (engineText.contains(u"UNIQUE") || engineText.contains(u"PRIMARY KEY")) why = QStringLiteral("une valeur en double");
    else if (engineText.contains(u"datatype mismatch")) why = QStringLiteral("un numéro qui n'est pas un nombre entier");
    else if (engineText.contains(u"CHECK")) why = QStringLiteral("une valeur hors des limites de la table");
    return RuleViolation(QStringLiteral("Ce fichier contient dans la table « %1 » des lignes que Kestrova refuse (%2) : "
                                        "il n'est pas restauré.")
                             .arg(table, why));
}

QStringList columnsOf(SqliteConnection& db, const QString& schema, const QString& table) {
    QStringList names;
    for (const Row& column : db.select(QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, SqliteAdapter::quoteIdentifier(table))))
        names << column.value(QStringLiteral("name")).toString();
    return names;
}

// Inside the carry, the rows in: each counter of the file that is its own (at or a little above
// its table's highest number) is kept, so no deleted row's number is given again; one far above
// it, or a number past any shop's reach, refuses the file.
void carryCounters(SqliteConnection& fresh) {
    QHash<QString, qint64> highest;
    for (const Row& row : fresh.select(QStringLiteral("SELECT name, seq FROM main.sqlite_sequence")))
        highest.insert(row.value(QStringLiteral("name")).toString(), row.value(QStringLiteral("seq")).toLongLong());
    for (auto it = highest.cbegin(); it != highest.cend(); ++it)
        if (it.value() > kNumberReach)
            throw RuleViolation(QStringLiteral("Ce fichier porte dans la table « %1 » un numéro (%2) hors de ce qu'un commerce "
                                               "peut atteindre : il n'est pas restauré.")
                                    .arg(it.key())
                                    .arg(it.value()));
    if (fresh.select(QStringLiteral("SELECT 1 FROM offered.sqlite_master WHERE name = 'sqlite_sequence'")).isEmpty()) return;
    QSet<QString> numbered;
    for (const Row& row : fresh.select(QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table' "
                                                      "AND sql LIKE '%AUTOINCREMENT%'")))
        numbered.insert(row.value(QStringLiteral("name")).toString());
    for (const Row& row : fresh.select(QStringLiteral("SELECT name, seq, typeof(seq) AS kind FROM offered.sqlite_sequence"))) {
        const QString table = row.value(QStringLiteral("name")).toString();
        if (!numbered.contains(table)) continue;  // not a table of the program's
        const qint64 top = highest.value(table, 0);
        const bool whole = row.value(QStringLiteral("kind")).toString() == u"integer";
        const qint64 counter = row.value(QStringLiteral("seq")).toLongLong();
        if (whole && counter <= top) continue;  // SQLite numbers from the highest row then
        if (!whole || counter - top > kCounterMargin) {
            qInfo().noquote() << QStringLiteral("[Backup] Refused: the counter of %1 stands at %2, its highest row at %3")
                                     .arg(table, row.value(QStringLiteral("seq")).toString())
                                     .arg(top);
            throw RuleViolation(QStringLiteral("Ce fichier porte pour la table « %1 » un compteur de numéros (%2) bien au-delà "
                                               "de son numéro le plus haut (%3) : il n'est pas restauré.")
                                    .arg(table, row.value(QStringLiteral("seq")).toString().left(24))
                                    .arg(top));
        }
        if (fresh.run(QStringLiteral("UPDATE main.sqlite_sequence SET seq = ? WHERE name = ?"), {counter, table}) == 0)
            fresh.run(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) VALUES (?, ?)"), {table, counter});
    }
}

// The rows of the checked and upgraded copy, carried into a new file made from the program's own
// statements: each of its tables takes the columns it makes, under its own types, defaults, keys,
// conflict clauses and constraints (a text '1250.0' in an amount becomes the real 1250), and
// nothing else of the file's comes with them. Rows the program's definitions refuse refuse the
// file. The new file is private until it replaces the live one: no journal on the disk, no sync
// but the one at the end.
void carryRows(const QString& copy, const QString& target, bool keepWaitingEntries) {
    removeWithSides(target);
    SqliteConnection fresh(target);
    fresh.select(QStringLiteral("PRAGMA journal_mode=MEMORY"));
    fresh.exec(QStringLiteral("PRAGMA synchronous=OFF; PRAGMA trusted_schema=OFF; PRAGMA cache_size=-65536"));
    local_schema::makeEmpty(fresh);
    // Each index and derived table is built once from all the rows, not row by row.
    dropDerived(fresh);
    QStringList indexes;
    for (const Row& index : fresh.select(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"))) {
        indexes << index.value(QStringLiteral("sql")).toString();
        fresh.exec(QStringLiteral("DROP INDEX ") + SqliteAdapter::quoteIdentifier(index.value(QStringLiteral("name")).toString()));
    }
    QStringList tables;
    for (const Row& table : fresh.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid")))
        tables << table.value(QStringLiteral("name")).toString();

    fresh.run(QStringLiteral("ATTACH DATABASE ? AS offered"), {copy});
    fresh.inTransaction([&] {
        for (const QString& table : tables) {
            // Unless kept, the writes the backup journaled for a server stay behind.
            if (table == u"sync_queue" && !keepWaitingEntries) continue;
            const QStringList ours = columnsOf(fresh, QStringLiteral("main"), table);
            const QStringList theirs = columnsOf(fresh, QStringLiteral("offered"), table);
            QStringList columns;
            for (const QString& column : ours)
                if (theirs.contains(column)) columns << SqliteAdapter::quoteIdentifier(column);
            if (columns.isEmpty()) continue;
            const QString name = SqliteAdapter::quoteIdentifier(table);
            // The same columns in the same order: SQLite copies the stored rows as they are when
            // both tables agree on every type, NOT NULL, key and unique index, and else converts
            // and checks each row as for the list below.
            const QString list = ours == theirs ? QStringLiteral("*") : columns.join(QStringLiteral(", "));
            const QString into = ours == theirs ? QString() : QStringLiteral(" (%1)").arg(list);
            try {
                fresh.exec(QStringLiteral("INSERT INTO main.%1%2 SELECT %3 FROM offered.%1").arg(name, into, list));
            } catch (const DatabaseError& e) {
                qInfo().noquote() << QStringLiteral("[Backup] Refused: the rows of %1 do not fit the program's table: %2")
                                         .arg(table, e.message());
                throw refusedRows(table, e.message());
            }
        }
        carryCounters(fresh);
    });
    fresh.exec(QStringLiteral("DETACH DATABASE offered"));
    fresh.inTransaction([&] {
        for (const QString& sql : indexes) fresh.exec(sql);
    });
    // The derived tables made and filled from the rows, the shape checked.
    local_schema::open(fresh);
    // What the backup knew of the server is of the past: a sale returned since, a code deleted
    // since. Its offline sale numbers may have been given since it was taken, and are another
    // till's when it came from one. The file knows nothing of the server's rows until its next copy.
    ServerKnowledge::forgetAtRestore(fresh);
    // Out of WAL mode: the renames move the main file only.
    fresh.select(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

// Worker: copies the chosen file beside the live one as SQLite opens it (with its WAL), checks the
// copy, upgrades it as the program opens its file, and carries its rows into the program's own
// tables; then leaves the result as one file on its own, on the disk. A file refused at any step
// is refused, the live file and the file offered untouched.
void prepareIncoming(const QString& received, const QString& live, bool keepWaitingEntries) {
    const QString incoming = incomingOf(live);
    discardIncoming(live);
    try {
        const QString path = checkedPath(received, live);
        // Owner-only, whatever the chosen file's own mode (a read-only medium, a folder shared
        // with every account).
        copyAsOpened(path, incoming);
        reached(BackupService::RestoreStep::IncomingCopied);
        checkContent(incoming);
        try {
            local_schema::checkFile(incoming);
            {
                SqliteConnection db(incoming);
                dropTriggers(db);
                local_schema::open(db);
            }
            carryRows(incoming, carriedOf(live), keepWaitingEntries);
            removeWithSides(incoming);
            renameOver(carriedOf(live), incoming);
        } catch (const DatabaseError& e) {
            qInfo().noquote() << "[Backup] Refused " + path + ": " + e.message();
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
    checkedPath(received, live);  // a missing or foreign file is refused before anything waits
    RunningGuard guard;
    DatabaseService& service = DatabaseService::instance();
    const QString safetyDir = backupDirPath();
    prepareIncoming(received, live, keepWaitingEntries);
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
    runThen(chain, [received, live, keepWaitingEntries] { prepareIncoming(received, live, keepWaitingEntries); }, [chain, received, live, safetyDir, finish](std::exception_ptr failure) {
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
