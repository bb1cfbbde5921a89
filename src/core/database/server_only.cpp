/*
 * Looks at the store the transaction really writes to, and throws when it is not PostgreSQL
 * although a server is configured.
 */
#include "core/database/server_only.h"

#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/utils/errors.h"

namespace kestrova {

void refuseInCopyOfServer(DatabaseAdapter& tx, const QString& reason) {
    if (DatabaseService::storeOf(tx) != DbMode::postgres && DbConfig::hasServerConfig()) throw RuleViolation(reason);
}

} // namespace kestrova
