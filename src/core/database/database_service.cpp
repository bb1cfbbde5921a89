#include "core/database/database_service.h"

#include "core/database/connection_manager.h"
#include "core/database/local_schema.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/utils/errors.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QStandardPaths>

namespace kestrova {

DatabaseService& DatabaseService::instance() {
    static DatabaseService service;
    return service;
}

QString DatabaseService::defaultLocalPath() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath();
    return QDir(documents).filePath(localFileName());
}

QString DatabaseService::hashPassword(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void DatabaseService::initDatabase() { initDatabaseAt(defaultLocalPath()); }

void DatabaseService::initDatabaseAt(const QString& path) {
    try {
        qInfo().noquote() << "[DB] SQLite path: " + QDir::toNativeSeparators(path);
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw DatabaseError(QStringLiteral("Impossible de créer le dossier %1").arg(QDir::toNativeSeparators(folder)));
        auto connection = std::make_shared<SqliteConnection>(path);
        local_schema::open(*connection);
        localPath_ = path;
        sqlite_ = std::make_shared<SqliteAdapter>(connection);
        chooseAdapter();
    } catch (const std::exception& e) {
        qInfo().noquote() << "[DB] ERROR during initialization: " + errorText(e);
        // With the local file open the program can still read and write it, without journal.
        active_ = sqlite_;
        throw;
    }
}

void DatabaseService::chooseAdapter() {
    ConnectionManager::setCurrentMode(DbMode::sqliteOffline);
    active_ = sqlite_;
    qInfo().noquote() << "[DB] Offline mode — local SQLite";
}

void DatabaseService::close() {
    if (sqlite_) {
        try {
            sqlite_->connection().checkpoint();
        } catch (const std::exception& e) {
            qInfo().noquote() << "[DB] checkpoint error: " + errorText(e);
        }
    }
    active_.reset();
    pg_.reset();
    sqlite_.reset();
}

bool DatabaseService::recheckConnection() {
    // Without a configured server there is nothing to switch to.
    return false;
}

void DatabaseService::refreshLocalMirror() {}

DatabaseAdapter& DatabaseService::adapter() {
    if (!active_) throw DatabaseError(QStringLiteral("Base de données non ouverte"));
    return *active_;
}

void DatabaseService::useServerConnectionForTesting(std::shared_ptr<PgConnection> connection) {
    ServerSchema::ensure(*connection);
    pg_ = std::move(connection);
    active_ = std::make_shared<PostgresAdapter>(pg_);
    ConnectionManager::setCurrentMode(DbMode::postgres);
}

void DatabaseService::setActiveAdapterForTesting(std::shared_ptr<DatabaseAdapter> adapter) { active_ = std::move(adapter); }

} // namespace kestrova
