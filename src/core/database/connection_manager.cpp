#include "core/database/connection_manager.h"

#include "core/database/db_config.h"
#include "core/utils/errors.h"

#include <QDebug>

namespace kestrova {

QString dbModeText(DbMode mode) {
    return mode == DbMode::postgres ? QStringLiteral("DbMode.postgres") : QStringLiteral("DbMode.sqliteOffline");
}

std::unique_ptr<PgConnection> ConnectionManager::tryConnect(const std::optional<QString>& address) {
    const QString host = (address ? *address : DbConfig::serverIp().value_or(QString())).trimmed();
    if (host.isEmpty()) return nullptr;
    return tryConnect(DbConfig::params(host));
}

std::unique_ptr<PgConnection> ConnectionManager::tryConnect(const PgConnection::Params& params) {
    if (params.host.isEmpty()) return nullptr;
    try {
        auto connection = PgConnection::connect(params);
        qInfo().noquote() << "[CM] PostgreSQL connected @ " + params.host;
        return connection;
    } catch (const std::exception& e) {
        qInfo().noquote() << "[CM] PostgreSQL unreachable → SQLite fallback: " + errorText(e);
        return nullptr;
    }
}

DbMode ConnectionManager::probe(const PgConnection::Params& params) {
    return tryConnect(params) ? DbMode::postgres : DbMode::sqliteOffline;
}

} // namespace kestrova
