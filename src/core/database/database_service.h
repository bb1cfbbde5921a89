#pragma once
// Owns the storage: the local SQLite file, the optional server connection and the active adapter
// through which every repository sends its statements.
#include "core/database/database_adapter.h"

#include <QString>
#include <memory>

namespace kestrova {

class PgConnection;
class SqliteAdapter;

class DatabaseService {
public:
    static DatabaseService& instance();

    // Opens or creates the local file in the documents folder, then picks the active adapter.
    // Throws the error of the step that failed.
    void initDatabase();
    // Opens the given file instead of the documents folder's (tests, benchmarks, the restore).
    void initDatabaseAt(const QString& path);
    // Closes every connection and checkpoints the local file, so it can be copied or replaced.
    void close();
    // Tests the server again and switches mode when it went away or came back; yes when the mode changed.
    bool recheckConnection();
    // Copies the server's synchronised tables into the local file while the server is live.
    void refreshLocalMirror();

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

private:
    DatabaseService() = default;
    void chooseAdapter();

    QString localPath_;
    std::shared_ptr<SqliteAdapter> sqlite_;
    std::shared_ptr<DatabaseAdapter> active_;
    std::shared_ptr<PgConnection> pg_;
};

} // namespace kestrova
