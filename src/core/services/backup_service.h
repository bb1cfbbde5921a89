#pragma once
// Copies of the local database file made on the manager's demand, listed, deleted, and restored
// over the live file after the copy has been checked. The server's data is never touched.
#include <QDateTime>
#include <QList>
#include <QString>
#include <exception>
#include <functional>

class QObject;

namespace kestrova {

// One file of the backup folder; its properties are read from the file system each time.
class BackupFile {
public:
    BackupFile() = default;
    explicit BackupFile(QString path) : path_(std::move(path)) {}
    QString path() const { return path_; }
    QString name() const;
    QDateTime modifiedAt() const;
    qint64 sizeBytes() const;
    QString sizeLabel() const { return sizeLabelOf(sizeBytes()); }

    // "512 Ko" below 1 024 Ko (halves up), else "1.5 Mo".
    static QString sizeLabelOf(qint64 bytes);

private:
    QString path_;
};

// What a checked restore candidate holds: writes it journaled for the server that never reached it.
struct RestoreCandidate {
    QString path;         // trimmed
    qint64 waitingEntries = 0;
};

class BackupService {
public:
    static BackupService& instance();

    // The backup folder, created when missing.
    QString backupDirPath();
    // A consistent image of the live file (SQLite's online backup, from a connection of its own,
    // so it may run on a worker while the till writes), "kestrova_yyyy-MM-dd_HH-mm-ss.db".
    QString createBackup();
    // The same on a worker; `done` runs on `context`'s thread with the path, or an empty path and
    // the failure's text.
    void createBackupAsync(QObject* context, std::function<void(const QString& path, const QString& error)> done);
    // Files directly in the folder whose name ends with ".db" exactly, newest first.
    QList<BackupFile> listBackups();
    // No failure when the file is already gone.
    void deleteBackup(const QString& path);

    // Reads the chosen file without writing to it and refuses, with a French RuleViolation, a
    // missing, short, foreign, corrupt or newer file and the live file itself. A file with a WAL or
    // a journal beside it is read with them, as SQLite opens it, in a copy of its own.
    RestoreCandidate checkRestoreFile(const QString& path);
    // The same on a worker (the integrity check reads the whole file); `done` runs on `context`'s
    // thread, unless it has gone, with the candidate or the failure.
    void checkRestoreFileAsync(QObject* context, const QString& path,
                               std::function<void(const RestoreCandidate&, std::exception_ptr failure)> done);
    // Replaces the live file with the chosen one: copies it beside the live file as SQLite opens it
    // (with its WAL), checks the copy and puts it through the program's own opening, then carries
    // its rows into a file made from the program's own definitions (a file whose rows or counters
    // those refuse is refused here with the French reason, the live file and the file offered
    // untouched), closes the store, writes and syncs a safety copy (aborting when it
    // cannot), renames the copy over the live file, and opens it. The live file is never deleted:
    // only a rename replaces it. Unless `keepWaitingEntries`, the copy's journal is emptied first,
    // so that old writes do not reach the server without the manager's consent. On a failure after
    // the close the original file is opened again and the failure says so.
    void restoreFromPath(const QString& path, bool keepWaitingEntries);
    // The same with the file work on workers: the checks, the copies and the swap run there, while
    // the UI thread only closes the store before the swap and opens it after. The store is closed in
    // between, so the caller keeps the screens off it until `done`, which runs on `context`'s thread
    // (unless it has gone) with the failure, or none once the restored file is open.
    void restoreFromPathAsync(QObject* context, const QString& path, bool keepWaitingEntries,
                              std::function<void(std::exception_ptr failure)> done);

    QString databasePath() const;

    // Start-up, before the local file is opened: the file, its -wal, -shm and -journal, the backup
    // folder and the files in it, found readable by other accounts of the PC (an older version made
    // them so), are made their user's alone. One that cannot be changed is logged, and the start
    // goes on.
    static void tightenShopFiles(const QString& livePath);

    // The points a restore passes, in order; a kill at any of them leaves the old file or the new
    // one, whole, and the next opening undoes what was left half-done.
    enum class RestoreStep { IncomingCopied, IncomingReady, StoreClosed, SafetyWritten, SafetyKept, Swapped, Reopened };
    // Tests: called at each step (on the thread that runs it).
    static void setStepHookForTesting(std::function<void(RestoreStep)> hook);

private:
    BackupService() = default;
    // Safe on a worker: the live file's path is given, not read from the store.
    static RestoreCandidate checkAgainst(const QString& path, const QString& livePath);
};

} // namespace kestrova
