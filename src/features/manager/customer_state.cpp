/*
 * Holds the customers shown in the back office, either the first page or the matches of the
 * current search, and passes changes to the repositories or the loyalty service. After a
 * successful change the list is read again inside the same notice operation, and the error is
 * cleared. Failures of these operations are logged and reported through the shared error object
 * with a Failure notice. The two histories are read on request and not kept.
 */
#include "features/manager/customer_state.h"

#include "core/database/database_service.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/loyalty_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"

#include <QSet>
#include <algorithm>
#include <numeric>

namespace kestrova {

namespace {
// Counts distinct sales, not loyalty entries.
constexpr int kCustomerSalesLimit = 20;
} // namespace

CustomerState::CustomerState(DatabaseService& db, BackOfficeError& error, QObject* parent)
    : QObject(parent), db_(db), error_(error), notices_([this](const StateChange& change) { emit changed(change); }) {}

void CustomerState::fail(const QString& message) {
    error_.set(message);
    notices_.note(Failure);
}

void CustomerState::loadCustomers() {
    const Notices::Operation operation(notices_);
    // Emptied before the read, so a failed load shows no customers rather than those of an earlier
    // search.
    customers_.clear();
    try {
        const Log::CallerLogs callerLogs;
        CustomerRepository repo(db_);
        // Kept aside until the threshold is read too: if that read throws, no list appears beside
        // a count that does not belong to it.
        QList<Customer> loaded = customerSearchQuery_.isEmpty() ? repo.getAll(kCustomerPageSize, 0)
                                                                : repo.search(customerSearchQuery_);
        // The default holds when the setting is absent or is not a whole number.
        qint64 minimum = kDefaultMinRedeem;
        if (const auto stored = ConfigRepository(db_).getValue(QStringLiteral("loyalty_min_redeem")))
            if (const auto whole = parseInteger(*stored)) minimum = *whole;
        customers_ = std::move(loaded);
        // Covers the loaded customers only, so it changes with the search. The threshold itself
        // counts: with a minimum of 100, a customer with 100 points is included and one with 99 is
        // not.
        redeemableCustomersCount_ = std::count_if(customers_.cbegin(), customers_.cend(),
                                                  [&](const Customer& c) { return c.loyaltyPoints >= minimum; });
        notices_.note(Customers);
    } catch (const std::exception& e) {
        BackOfficeError::log("loadCustomers", e);
        fail(QStringLiteral("Erreur lors du chargement des clients"));
    }
}

void CustomerState::searchCustomers(const QString& query) {
    customerSearchQuery_ = query;
    loadCustomers();
}

bool CustomerState::updateCustomer(const Customer& customer) {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        CustomerRepository(db_).update(customer);
        // Noted once the write has succeeded and before the reread. loadCustomers catches its own
        // failures, so a stored change still returns true.
        notices_.note(Customers, {customer.id.value_or(0)});
        loadCustomers();
        error_.clear();
        return true;
    } catch (const std::exception& e) {
        BackOfficeError::log("updateCustomer", e);
        fail(QStringLiteral("Erreur lors de la mise à jour du client"));
        return false;
    }
}

bool CustomerState::deleteCustomer(qint64 customerId) {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        CustomerRepository(db_).remove(customerId);
        notices_.note(Customers, {customerId});
        loadCustomers();
        error_.clear();
        return true;
    } catch (const std::exception& e) {
        BackOfficeError::log("deleteCustomer", e);
        // A refusal of the shop's rules (promo codes still owned) says why; anything else stays generic.
        fail(dynamic_cast<const RuleViolation*>(&e) ? BackOfficeError::failureMessage(e)
                                                    : QStringLiteral("Erreur lors de la suppression du client"));
        return false;
    }
}

// Returns nothing, so a caller learns of a failure from the error object and the Failure notice.
void CustomerState::adjustCustomerPoints(qint64 customerId, qint64 points, const QString& reason) {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        LoyaltyService::instance().manualAdjust(customerId, points, reason);
        notices_.note(Customers, {customerId});
        loadCustomers();
        error_.clear();
    } catch (const std::exception& e) {
        BackOfficeError::log("adjustCustomerPoints", e);
        fail(QStringLiteral("Erreur lors de l'ajustement des points"));
    }
}

QList<LoyaltyTransaction> CustomerState::getCustomerLoyaltyHistory(qint64 customerId) {
    return LoyaltyRepository(db_).getByCustomer(customerId);
}

// Finds the sales through the customer's loyalty entries, so a sale that left no entry with the
// sale reason does not appear. A failure is logged and gives an empty list, which looks the same
// as a customer without sales.
QList<Sale> CustomerState::getCustomerSalesHistory(qint64 customerId) {
    try {
        const Log::CallerLogs callerLogs;
        QList<qint64> ids;
        QSet<qint64> seen;
        for (const LoyaltyTransaction& t : LoyaltyRepository(db_).getByCustomer(customerId)) {
            // Several entries can name one sale: entries for sales 7, 7 and 5 give the ids 7 and
            // 5.
            if (!t.saleId || t.reason != LoyaltyReason::sale || seen.contains(*t.saleId)) continue;
            seen.insert(*t.saleId);
            ids.append(*t.saleId);
            // The limit keeps the first 20 in the order the repository returns the entries; the
            // sort further down only arranges those.
            if (ids.size() == kCustomerSalesLimit) break;
        }
        SaleRepository sales(db_);
        QList<Sale> found;
        // An id whose sale is not found is skipped, so the result can hold fewer sales than ids.
        for (qint64 id : ids)
            if (auto sale = sales.getSaleById(id)) found.append(*sale);
        // Newest first. The places are sorted and each sale copied once into its own: moving sales
        // through the sort makes GCC 12 (-O3) doubt their optional texts, though each is set or not.
        QList<qsizetype> order(found.size());
        // Starts as 0, 1, 2 and so on, then is sorted by the dates it points to. Sales of the 1st,
        // 3rd and 2nd give 1, 2, 0, and equal times keep the order of their entries.
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&found](qsizetype a, qsizetype b) { return found.at(a).dateTime > found.at(b).dateTime; });
        QList<Sale> newestFirst;
        newestFirst.reserve(found.size());
        for (qsizetype i : order) newestFirst.append(found.at(i));
        return newestFirst;
    } catch (const std::exception& e) {
        BackOfficeError::log("getCustomerSalesHistory", e);
        return {};
    }
}

} // namespace kestrova
