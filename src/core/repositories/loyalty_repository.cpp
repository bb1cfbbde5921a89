#include "core/repositories/loyalty_repository.h"

#include "core/repositories/customer_repository.h"
#include "core/repositories/repository_support.h"

namespace kestrova {

namespace {
constexpr const char* kRepo = "LoyaltyRepository";
const QString kTable = QStringLiteral("loyalty_transactions");
} // namespace

QList<LoyaltyTransaction> LoyaltyRepository::getByCustomer(qint64 customerId) {
    return loggedCall(kRepo, "getByCustomer", [&] {
        DatabaseAdapter::Query q;
        q.where = QStringLiteral("customer_id = ?");
        q.whereArgs = {customerId};
        q.orderBy = QStringLiteral("created_at DESC, id DESC");
        q.limit = 50;
        return recordsOf<LoyaltyTransaction>(db_.adapter().query(kTable, q));
    });
}

qint64 LoyaltyRepository::addTransaction(const LoyaltyTransaction& transaction) {
    return loggedCall(kRepo, "addTransaction", [&] { return db_.adapter().insert(kTable, transaction.toMap()); });
}

qint64 LoyaltyRepository::addMovement(const LoyaltyTransaction& movement) {
    return loggedCall(kRepo, "addMovement", [&] {
        qint64 id = 0;
        db_.adapter().transaction([&](DatabaseAdapter& tx) { id = addMovement(tx, movement); });
        return id;
    });
}

qint64 LoyaltyRepository::addMovement(DatabaseAdapter& tx, const LoyaltyTransaction& movement) {
    CustomerRepository::addLoyaltyPoints(tx, movement.customerId, movement.points);
    return tx.insert(kTable, movement.toMap());
}

} // namespace kestrova
