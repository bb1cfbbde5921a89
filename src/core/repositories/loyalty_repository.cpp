/*
 * Reads and writes the points ledger through the active store's adapter, and works out from it
 * what one sale earned and spent. The instance methods run inside loggedCall, while the two static
 * ones work on an adapter the caller passes in, so they can join a larger transaction and leave
 * logging to it.
 */
#include "core/repositories/loyalty_repository.h"

#include "core/repositories/customer_repository.h"
#include "core/repositories/repository_support.h"

#include <QMap>
#include <algorithm>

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
        // The id breaks ties between equal timestamps, so the cut at 50 rows is stable.
        q.orderBy = QStringLiteral("created_at DESC, id DESC");
        q.limit = 50;
        return recordsOf<LoyaltyTransaction>(db_.adapter().query(kTable, q));
    });
}

// Inserts the row alone and leaves the customer's balance as it is; addMovement changes both.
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

// Needs an open transaction: if the insert fails, only a rollback undoes the balance change made
// just before it.
qint64 LoyaltyRepository::addMovement(DatabaseAdapter& tx, const LoyaltyTransaction& movement) {
    CustomerRepository::addLoyaltyPoints(tx, movement.customerId, movement.points);
    return tx.insert(kTable, movement.toMap());
}

std::optional<LoyaltyRepository::SalePoints> LoyaltyRepository::pointsOfSale(DatabaseAdapter& db, qint64 saleId) {
    const Rows rows = db.rawQuery(QStringLiteral("SELECT customer_id AS customer_id, reason AS reason, SUM(points) AS points"
                                                 " FROM loyalty_transactions WHERE sale_id = ? AND reason IN (?, ?)"
                                                 " GROUP BY customer_id, reason ORDER BY customer_id"),
                                  {saleId, dbValue(LoyaltyReason::sale), dbValue(LoyaltyReason::redemption)});
    // One customer per sale; should movements of several name it, the first with points moved.
    QMap<qint64, SalePoints> byCustomer;
    for (const Row& r : rows) {
        const qint64 customer = integerOf(r, "customer_id");
        // The first row of a customer creates a zeroed entry; a row for the other reason fills in
        // its other field.
        SalePoints& p = byCustomer[customer];
        p.customerId = customer;
        const qint64 points = integerOf(r, "points");
        // Redemptions are stored negative: sums of -30 and +12 give spent 30 and earned 12. A sum
        // of the opposite sign counts as 0.
        if (r.value(QStringLiteral("reason")).toString() == dbValue(LoyaltyReason::redemption))
            p.spent = std::max<qint64>(0, -points);
        else
            p.earned = std::max<qint64>(0, points);
    }
    // QMap iterates by ascending key, so the lowest customer id with points wins.
    for (const SalePoints& p : byCustomer)
        if (p.earned > 0 || p.spent > 0) return p;
    return std::nullopt;
}

} // namespace kestrova
