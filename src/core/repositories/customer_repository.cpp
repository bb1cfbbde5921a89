/*
 * Turns rows of the customers table into Customer records and back, and keeps the points balance
 * and total spent apart from the rest of the record. Instance methods run inside loggedCall on the
 * adapter the repository was given or the service's active one; the static ones work on the
 * caller's adapter, so they can join a transaction already open. An edit leaves both counters out,
 * and relative statements move them instead. A caller that must decide on a balance reads it
 * through the locking methods first, then writes in the same transaction.
 */
#include "core/repositories/customer_repository.h"

#include "core/database/sync/raw_writes.h"
#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

namespace kestrova {

namespace {

constexpr const char* kRepo = "CustomerRepository";
const QString kCustomers = QStringLiteral("customers");

// Works on the adapter passed in, so remove can read the customer within its own transaction. Only
// the first row returned is used, even if several match.
std::optional<Customer> customerWhere(DatabaseAdapter& db, const QString& where, const QVariant& arg) {
    const Rows rows = db.query(kCustomers, firstWhere(where, {arg}));
    if (rows.isEmpty()) return std::nullopt;
    return Customer::fromMap(rows.first());
}

} // namespace

QList<Customer> CustomerRepository::getAll(int limit, int page) {
    return loggedCall(kRepo, "getAll", [&] {
        // The id settles the order of equal names; without it, two namesakes could swap between
        // two page reads, one showing twice and the other not at all.
        return recordsOf<Customer>(adapter().query(kCustomers, pageQuery(QStringLiteral("name ASC, id ASC"), limit, page)));
    });
}

QList<Customer> CustomerRepository::getBusinesses() {
    return loggedCall(kRepo, "getBusinesses", [&] {
        DatabaseAdapter::Query q;
        q.where = QStringLiteral("client_type = ?");
        q.whereArgs = {dbValue(ClientType::business)};
        q.orderBy = QStringLiteral("name ASC, id ASC");
        return recordsOf<Customer>(adapter().query(kCustomers, q));
    });
}

QList<Customer> CustomerRepository::search(const QString& text) {
    return loggedCall(kRepo, "search", [&] {
        const QString pattern = containsPattern(text);
        DatabaseAdapter::Query q;
        // The doubled backslash is one backslash once in the SQL. SQLite's LIKE has no escape
        // character unless ESCAPE names one, so each test carries its own.
        q.where = QStringLiteral("name LIKE ? ESCAPE '\\' OR phone LIKE ? ESCAPE '\\'");
        q.whereArgs = {pattern, pattern};
        q.orderBy = QStringLiteral("name ASC, id ASC");
        q.limit = 20;
        return recordsOf<Customer>(adapter().query(kCustomers, q));
    });
}

std::optional<Customer> CustomerRepository::findById(qint64 id) {
    return loggedCall(kRepo, "findById", [&] { return customerWhere(adapter(), QStringLiteral("id = ?"), id); });
}

std::optional<Customer> CustomerRepository::findByPhone(const QString& phone) {
    return loggedCall(kRepo, "findByPhone",
                      [&] { return customerWhere(adapter(), QStringLiteral("phone = ?"), phone); });
}

qint64 CustomerRepository::create(const Customer& customer) {
    return loggedCall(kRepo, "create", [&] {
        QVariantMap row = customer.toMap();
        // One clock reading serves both columns, so a new row starts with equal times; insert
        // replaces any value the map already held.
        const QString now = nowIso();
        row.insert(QStringLiteral("created_at"), now);
        row.insert(QStringLiteral("updated_at"), now);
        return adapter().insert(kCustomers, row);
    });
}

void CustomerRepository::update(const Customer& customer) {
    loggedCall(kRepo, "update", [&] {
        QVariantMap row = customer.toMap();
        // The id serves only to find the row, in the WHERE clause, and is never rewritten.
        row.remove(QStringLiteral("id"));
        // A record read before a sale or a points movement holds stale counters.
        row.remove(QStringLiteral("loyalty_points"));
        row.remove(QStringLiteral("total_spent"));
        row.insert(QStringLiteral("updated_at"), nowIso());
        adapter().update(kCustomers, row, QStringLiteral("id = ?"), {customer.id.value_or(0)});
    });
}

void CustomerRepository::remove(qint64 id) {
    loggedCall(kRepo, "delete", [&] {
        // The checks come before the deletes and share their transaction, so a refusal leaves the
        // customer and its movements in place. The offline check needs db_, which is null in a
        // repository built over one adapter.
        adapter().transaction([&](DatabaseAdapter& tx) {
            if (!tx.query(QStringLiteral("promo_codes"), firstWhere(QStringLiteral("business_id = ?"), {id})).isEmpty())
                throw RuleViolation(kOwnsPromoCodesMessage);
            // Promo codes are not copied into the local file: offline, those of a business
            // customer of the server cannot be seen, and the server would refuse the deletion
            // after its loyalty movements had gone.
            if (DatabaseService::storeOf(tx) == DbMode::sqliteOffline && db_ && db_->cameFromServer(kCustomers, id)) {
                // The type comes from the stored row, since the caller gives only an id. Another
                // type of customer, or an id without a row, goes on to the deletes.
                const std::optional<Customer> customer = customerWhere(tx, QStringLiteral("id = ?"), id);
                if (customer && customer->clientType == ClientType::business)
                    throw RuleViolation(QStringLiteral("Client professionnel du serveur : suppression possible une fois "
                                                       "le serveur de nouveau joignable"));
            }
            // Movements go first because they refer to the customer by customer_id; the reverse
            // order would fail wherever a foreign key guards that link.
            tx.remove(QStringLiteral("loyalty_transactions"), QStringLiteral("customer_id = ?"), {id});
            tx.remove(kCustomers, QStringLiteral("id = ?"), {id});
        });
    });
}

void CustomerRepository::updateLoyaltyPoints(qint64 customerId, qint64 delta) {
    loggedCall(kRepo, "updateLoyaltyPoints", [&] {
        adapter().transaction([&](DatabaseAdapter& tx) { addLoyaltyPoints(tx, customerId, delta); });
    });
}

void CustomerRepository::addLoyaltyPoints(DatabaseAdapter& db, qint64 customerId, qint64 delta) {
    // The values follow the statement's order: delta, time, id. With a stored balance of 100, +20
    // from one till and -30 from another give 90 in either order, where writing back a balance
    // read earlier would lose one of them.
    db.rawUpdate(RawWrites::kAddLoyaltyPoints,
                 {delta, nowIso(), customerId});
}

std::optional<qint64> CustomerRepository::lockLoyaltyPoints(DatabaseAdapter& tx, qint64 customerId) {
    const std::optional<Counters> counters = lockCounters(tx, customerId);
    // None stays distinct from a balance of 0, which an existing customer can have.
    if (!counters) return std::nullopt;
    return counters->loyaltyPoints;
}

std::optional<CustomerRepository::Counters> CustomerRepository::lockCounters(DatabaseAdapter& tx, qint64 customerId) {
    DatabaseAdapter::Query q = firstWhere(QStringLiteral("id = ?"), {customerId});
    q.columns = {QStringLiteral("loyalty_points"), QStringLiteral("total_spent")};
    // Must run inside the transaction that will do the write: a row lock ends with its
    // transaction, so one taken outside would protect nothing by the time of the update.
    const Rows rows = tx.queryForUpdate(kCustomers, q);
    if (rows.isEmpty()) return std::nullopt;
    return Counters{integerOf(rows.first(), "loyalty_points"), numberOf(rows.first(), "total_spent")};
}

void CustomerRepository::updateTotalSpent(qint64 customerId, double amount) {
    loggedCall(kRepo, "updateTotalSpent", [&] { updateTotalSpent(adapter(), customerId, amount); });
}

void CustomerRepository::updateTotalSpent(DatabaseAdapter& tx, qint64 customerId, double amount) {
    // The amount is added to the stored total, so a negative one lowers it: 120 with -20 becomes
    // 100.
    tx.rawUpdate(RawWrites::kAddTotalSpent, {amount, nowIso(), customerId});
}

} // namespace kestrova
