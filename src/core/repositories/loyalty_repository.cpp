#include "core/repositories/loyalty_repository.h"

#include "core/repositories/logged_call.h"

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
        QList<LoyaltyTransaction> out;
        for (const Row& row : db_.adapter().query(kTable, q)) out.append(LoyaltyTransaction::fromMap(row));
        return out;
    });
}

qint64 LoyaltyRepository::addTransaction(const LoyaltyTransaction& transaction) {
    return loggedCall(kRepo, "addTransaction", [&] { return db_.adapter().insert(kTable, transaction.toMap()); });
}

} // namespace kestrova
