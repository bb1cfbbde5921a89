/*
 * Both tryConnect forms and probe() end in attempt(), which turns a failure into text, so their
 * callers only check whether a connection came back.
 */
#include "core/database/connection_manager.h"

#include "core/database/db_config.h"
#include "core/utils/errors.h"

#include <QDebug>

namespace kestrova {

QString dbModeText(DbMode mode) {
    return mode == DbMode::postgres ? QStringLiteral("DbMode.postgres") : QStringLiteral("DbMode.sqliteOffline");
}

std::unique_ptr<PgConnection> ConnectionManager::tryConnect(const std::optional<QString>& address) {
    // A given but blank address does not fall back to DbConfig: it trims to empty and yields null.
    const QString host = (address ? *address : DbConfig::serverIp().value_or(QString())).trimmed();
    if (host.isEmpty()) return nullptr;
    return tryConnect(DbConfig::params(host));
}

std::unique_ptr<PgConnection> ConnectionManager::tryConnect(const PgConnection::Params& params) {
    // Leaves before attempt(), so a till with no server address logs no failure.
    if (params.host.isEmpty()) return nullptr;
    return attempt(params).connection;
}

ConnectionManager::Attempt ConnectionManager::attempt(const PgConnection::Params& params) {
    Attempt outcome;
    try {
        if (params.host.isEmpty()) throw DatabaseError(QStringLiteral("no server address"));
        outcome.connection = PgConnection::connect(params);
        qInfo().noquote() << "[CM] PostgreSQL connected @ " + params.host;
    } catch (const ServerIdentityError& e) {
        outcome.error = errorText(e);
        // This error brings its own screen sentence, kept instead of the generic one below.
        outcome.reason = e.reason();
    } catch (const std::exception& e) {
        outcome.error = errorText(e);
        outcome.reason = QStringLiteral("Impossible de joindre %1 (port %2)").arg(params.host).arg(params.port);
    }
    if (!outcome.connection) qInfo().noquote() << "[CM] PostgreSQL unreachable → SQLite fallback: " + outcome.error;
    return outcome;
}

DbMode ConnectionManager::probe(const PgConnection::Params& params) {
    // The temporary pointer dies with this expression, so the test connection does not outlive the
    // call.
    return tryConnect(params) ? DbMode::postgres : DbMode::sqliteOffline;
}

} // namespace kestrova
