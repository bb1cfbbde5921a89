#pragma once
// Stores and lists the movements of customers' points.
#include "core/database/database_service.h"
#include "core/models/loyalty_transaction.h"

#include <QList>
#include <optional>

namespace kestrova {

class LoyaltyRepository {
public:
    explicit LoyaltyRepository(DatabaseService& db = DatabaseService::instance()) : db_(db) {}

    // The 50 newest movements of the customer, newest first.
    QList<LoyaltyTransaction> getByCustomer(qint64 customerId);
    // Stores the movement with the created_at its caller set.
    qint64 addTransaction(const LoyaltyTransaction& transaction);
    // Moves the customer's balance by the movement's points and stores the movement, in one
    // transaction: a balance never changes without its row.
    qint64 addMovement(const LoyaltyTransaction& movement);
    // The same inside a caller's transaction (`tx` is its adapter); not logged here.
    static qint64 addMovement(DatabaseAdapter& tx, const LoyaltyTransaction& movement);
    // The customer of a sale with the points it earned and those it spent: a sale names its
    // customer only through these movements, so a sale that neither earned nor spent points has
    // none. A redemption of before it named its sale counts for nothing spent.
    struct SalePoints {
        qint64 customerId = 0;
        qint64 earned = 0;
        qint64 spent = 0;  // positive
    };
    static std::optional<SalePoints> pointsOfSale(DatabaseAdapter& db, qint64 saleId);

private:
    DatabaseService& db_;
};

} // namespace kestrova
