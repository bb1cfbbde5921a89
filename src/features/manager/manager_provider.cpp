/*
 * Hands one database and one error to all four holders, and gives the history the catalogue and
 * customers built before it.
 */
#include "features/manager/manager_provider.h"

#include "core/database/database_service.h"

namespace kestrova {

ManagerProvider::ManagerProvider(DatabaseService& db, QObject* parent)
    : QObject(parent), catalogue_(db, error_), customers_(db, error_), history_(db, error_, catalogue_, customers_), reports_(db, error_) {}

ManagerProvider::ManagerProvider(QObject* parent) : ManagerProvider(DatabaseService::instance(), parent) {}

} // namespace kestrova
