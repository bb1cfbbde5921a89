#pragma once
// Stores and finds customers, and moves their two counters (points balance, total spent) only by
// relative statements, so changes from the till and the back office never overwrite each other.
#include "core/database/database_service.h"
#include "core/models/customer.h"

#include <QList>
#include <QString>
#include <optional>

namespace kestrova {

class CustomerRepository {
public:
    explicit CustomerRepository(DatabaseService& db = DatabaseService::instance()) : db_(&db) {}
    // Over one given adapter rather than the service's active one: a worker's own connection.
    explicit CustomerRepository(DatabaseAdapter& adapter) : fixed_(&adapter) {}

    // By name then id; `limit` rows from offset limit × page.
    QList<Customer> getAll(int limit, int page = 0);
    // Every business customer, by name then id: the owners a promo code can have.
    QList<Customer> getBusinesses();
    // Name or phone contains the text as typed ("%" and "_" are wildcards); by name, at most 20.
    QList<Customer> search(const QString& text);
    std::optional<Customer> findById(qint64 id);
    // The phone as given, not trimmed.
    std::optional<Customer> findByPhone(const QString& phone);
    // Stores the record's counters (0 for a new customer); created_at and updated_at now.
    qint64 create(const Customer& customer);
    // Every column but the two counters, which only the relative updates move; updated_at now.
    void update(const Customer& customer);
    // The customer with its loyalty movements, in one transaction, so no row is left pointing at a
    // customer that no longer exists. Refused (RuleViolation) while the customer owns promo codes,
    // and offline for a business customer of the server, whose promo codes only the server knows.
    void remove(qint64 id);
    static inline const QString kOwnsPromoCodesMessage =
        QStringLiteral("Ce client possède des codes promo : supprimez-les avant de supprimer le client");
    // Adds a signed number of points in one statement, in a transaction of its own; the balance
    // may go below zero.
    void updateLoyaltyPoints(qint64 customerId, qint64 delta);
    // The one statement that moves a balance, on the adapter given (a transaction's).
    static void addLoyaltyPoints(DatabaseAdapter& db, qint64 customerId, qint64 delta);
    // The balance read inside a write's transaction, the customer's row held until it ends, so
    // that two tills spending the same points run one after the other; none: no such customer.
    static std::optional<qint64> lockLoyaltyPoints(DatabaseAdapter& tx, qint64 customerId);
    // Both counters, read the same way.
    struct Counters {
        qint64 loyaltyPoints = 0;
        double totalSpent = 0;
    };
    static std::optional<Counters> lockCounters(DatabaseAdapter& tx, qint64 customerId);
    void updateTotalSpent(qint64 customerId, double amount);
    // Inside a caller's transaction (`tx` is its adapter); not logged here.
    static void updateTotalSpent(DatabaseAdapter& tx, qint64 customerId, double amount);

private:
    DatabaseAdapter& adapter() const { return fixed_ ? *fixed_ : db_->adapter(); }

    DatabaseService* db_ = nullptr;
    DatabaseAdapter* fixed_ = nullptr;
};

} // namespace kestrova
