// ManagerProvider: customers, the sales history, returns, deletion and reprint.
#include "features/manager/manager_provider.h"

#include "core/database/database_service.h"
#include "core/models/row_reader.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/loyalty_repository.h"
#include "core/services/loyalty_service.h"
#include "core/printing/print_service.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "core/utils/log.h"

#include <QSet>
#include <QTimer>
#include <algorithm>

namespace kestrova {

namespace {
// Caps the distinct sale ids that getCustomerSalesHistory collects, and so the number of its
// lookups by id.
constexpr int kCustomerSalesLimit = 20;

// A filter value of the kind its key takes, or a failure of the load.
template <typename T>
std::optional<T> filterValue(const QVariantMap& filters, const QString& key) {
    // A key missing from the map yields an invalid variant, so "not set" and "set to nothing" both
    // come back as no filter.
    const QVariant v = filters.value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    // The type must match exactly and nothing is converted: a date given as text throws instead of
    // being parsed. loadSalesHistory catches the throw before any query has run.
    if (v.metaType() != QMetaType::fromType<T>())
        throw RuleViolation(QStringLiteral("Filtre « %1 » invalide").arg(key));
    return v.value<T>();
}

std::optional<double> amountFilter(const QVariantMap& filters, const QString& key) {
    const QVariant v = filters.value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    const int id = v.metaType().id();
    if (id != QMetaType::Double && id != QMetaType::Int && id != QMetaType::LongLong)
        throw RuleViolation(QStringLiteral("Filtre « %1 » invalide").arg(key));
    return v.toDouble();
}
} // namespace

// ---- customers -------------------------------------------------------------------------------

void ManagerProvider::loadCustomers() {
    // Emptied before the reads, so a failed load shows no customers rather than the previous
    // search's rows.
    customers_.clear();
    try {
        const Log::CallerLogs callerLogs;
        CustomerRepository repo(db_);
        // Without a search text only the first page of customers is read, and the redeemable count
        // below then covers that page, not the whole table.
        QList<Customer> loaded = customerSearchQuery_.isEmpty() ? repo.getAll(kCustomerPageSize, 0)
                                                                : repo.search(customerSearchQuery_);
        // The default stands when the setting is absent or does not parse as an integer. The bound
        // is inclusive: with a minimum of 100, balances of 99, 100 and 250 count as 2.
        qint64 minimum = kDefaultMinRedeem;
        if (const auto stored = ConfigRepository(db_).getValue(QStringLiteral("loyalty_min_redeem")))
            if (const auto whole = parseInteger(*stored)) minimum = *whole;
        // Moved only after the setting has been read too. From here on the count has to use
        // customers_, since loaded no longer holds the rows.
        customers_ = std::move(loaded);
        redeemableCustomersCount_ = std::count_if(customers_.cbegin(), customers_.cend(),
                                                  [&](const Customer& c) { return c.loyaltyPoints >= minimum; });
        notify();
    } catch (const std::exception& e) {
        logError("loadCustomers", e);
        setError(QStringLiteral("Erreur lors du chargement des clients"));
    }
}

void ManagerProvider::searchCustomers(const QString& query) {
    // The text is kept because the reloads after an update, a deletion or a points adjustment run
    // through it again and so stay within the same search.
    customerSearchQuery_ = query;
    loadCustomers();
}

bool ManagerProvider::updateCustomer(const Customer& customer) {
    try {
        const Log::CallerLogs callerLogs;
        CustomerRepository(db_).update(customer);
        // loadCustomers catches its own exceptions, so the result of this method reports the
        // update and not the reload.
        loadCustomers();
        clearError();
        return true;
    } catch (const std::exception& e) {
        logError("updateCustomer", e);
        setError(QStringLiteral("Erreur lors de la mise à jour du client"));
        return false;
    }
}

bool ManagerProvider::deleteCustomer(qint64 customerId) {
    try {
        const Log::CallerLogs callerLogs;
        CustomerRepository(db_).remove(customerId);
        loadCustomers();
        clearError();
        return true;
    } catch (const std::exception& e) {
        logError("deleteCustomer", e);
        // A refusal of the shop's rules (promo codes still owned) says why; anything else stays generic.
        setError(dynamic_cast<const RuleViolation*>(&e) ? failureMessage(e)
                                                        : QStringLiteral("Erreur lors de la suppression du client"));
        return false;
    }
}

void ManagerProvider::adjustCustomerPoints(qint64 customerId, qint64 points, const QString& reason) {
    try {
        const Log::CallerLogs callerLogs;
        LoyaltyService::instance().manualAdjust(customerId, points, reason);
        // The reload also recounts the redeemable customers, as an adjustment can move a balance
        // across the minimum.
        loadCustomers();
        clearError();
    } catch (const std::exception& e) {
        logError("adjustCustomerPoints", e);
        setError(QStringLiteral("Erreur lors de l'ajustement des points"));
    }
}

QList<LoyaltyTransaction> ManagerProvider::getCustomerLoyaltyHistory(qint64 customerId) {
    // Nothing is caught here: a failed read reaches the caller as an exception, unlike in
    // getCustomerSalesHistory.
    return LoyaltyRepository(db_).getByCustomer(customerId);
}

// Finds a customer's sales through the loyalty entries, so a sale that left no entry with the sale
// reason does not appear.
QList<Sale> ManagerProvider::getCustomerSalesHistory(qint64 customerId) {
    try {
        const Log::CallerLogs callerLogs;
        QList<qint64> ids;
        QSet<qint64> seen;
        for (const LoyaltyTransaction& t : LoyaltyRepository(db_).getByCustomer(customerId)) {
            // A sale with several entries counts once: entries for sales 7, 7 and 9 give the ids 7
            // and 9, in the order the repository returns them.
            if (!t.saleId || t.reason != LoyaltyReason::sale || seen.contains(*t.saleId)) continue;
            seen.insert(*t.saleId);
            ids.append(*t.saleId);
            // The limit applies to ids, before the sales are looked up. If 2 of 20 ids no longer
            // find a sale, 18 sales are returned and no further entries are tried.
            if (ids.size() == kCustomerSalesLimit) break;
        }
        QList<Sale> sales;
        for (qint64 id : ids)
            if (auto sale = saleRepo_.getSaleById(id)) sales.append(*sale);
        // Newest first; sales with the same time keep the order of their loyalty entries.
        std::stable_sort(sales.begin(), sales.end(), [](const Sale& a, const Sale& b) { return a.dateTime > b.dateTime; });
        return sales;
    } catch (const std::exception& e) {
        logError("getCustomerSalesHistory", e);
        // A failure is only logged, so to the caller it looks like a customer without sales.
        return {};
    }
}

// ---- sales history ---------------------------------------------------------------------------

int ManagerProvider::salesHistoryPageCount() const {
    // Division rounded up: with a page size of 50, 101 sales give 150 / 50 = 3 pages. A total of 0
    // gives 0, which the clamp raises to 1 so that page index 0 stays valid.
    const qint64 pages = (salesHistoryTotal_ + kSalesPageSize - 1) / kSalesPageSize;
    return int(std::clamp<qint64>(pages, 1, kMaxSalesPages));
}

void ManagerProvider::loadSalesHistory(bool reset) {
    // Set outside the try, so the page returns to the first one even when the load then fails.
    if (reset) salesHistoryPage_ = 0;
    try {
        const Log::CallerLogs callerLogs;
        SaleFilter filter;
        filter.from = filterValue<QDateTime>(salesFilters_, kFrom);
        filter.to = filterValue<QDateTime>(salesFilters_, kTo);
        filter.paymentMode = filterValue<QString>(salesFilters_, kPaymentMode).value_or(QString());
        filter.minAmount = amountFilter(salesFilters_, kMinAmount);
        filter.maxAmount = amountFilter(salesFilters_, kMaxAmount);
        const QString name = filterValue<QString>(salesFilters_, kCustomerName).value_or(QString());
        if (!name.isEmpty()) {
            for (const Customer& c : CustomerRepository(db_).search(name))
                if (c.id) filter.customerIds.append(*c.id);
            // An empty id list is also what a filter without a name carries, so the query could
            // not tell "nobody matches" from "no name given". The empty result is therefore
            // written here without querying sales.
            if (filter.customerIds.isEmpty()) {
                salesHistory_.clear();
                salesHistoryTotal_ = 0;
                clearError();
                notify();
                return;
            }
        }
        // Both reads finish before either member changes; if the count throws, the old page and
        // the old total stay together.
        QList<Sale> page = saleRepo_.getSalesWithFilters(filter, kSalesPageSize, salesHistoryPage_);
        const qint64 total = saleRepo_.countSalesWithFilters(filter);
        salesHistory_ = std::move(page);
        salesHistoryTotal_ = total;
        clearError();
        notify();
    } catch (const std::exception& e) {
        logError("loadSalesHistory", e);
        setError(QStringLiteral("Erreur lors du chargement de l'historique"));
    }
}

void ManagerProvider::scheduleSalesReload() {
    if (salesReloadQueued_) return;
    salesReloadQueued_ = true;
    // A zero timer fires once control is back in the event loop, so setting two filters in a row
    // costs one load that sees both. With this as context, the timer does not fire after the
    // provider is destroyed.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the load, so a filter changed while it runs can queue another one.
        salesReloadQueued_ = false;
        loadSalesHistory(true);
    });
}

void ManagerProvider::setSalesFilter(const QString& key, const QVariant& value) {
    if (!value.isValid() || value.isNull()) salesFilters_.remove(key);
    else salesFilters_.insert(key, value);
    scheduleSalesReload();
}

void ManagerProvider::clearSalesFilters() {
    salesFilters_.clear();
    scheduleSalesReload();
}

void ManagerProvider::nextSalesPage() {
    // Pages count from 0: with 3 pages the last index is 2. The bound comes from the total of the
    // last successful load.
    if (salesHistoryPage_ >= salesHistoryPageCount() - 1) return;
    ++salesHistoryPage_;
    loadSalesHistory(false);
}

void ManagerProvider::prevSalesPage() {
    if (salesHistoryPage_ <= 0) return;
    --salesHistoryPage_;
    loadSalesHistory(false);
}

Rows ManagerProvider::getSaleItems(qint64 saleId) { return saleRepo_.getSaleItemsWithProducts(saleId); }

QMap<qint64, double> ManagerProvider::getReturnedQuantitiesBySale(qint64 saleId) {
    return returnRepo_.getReturnedQuantitiesBySale(saleId);
}

bool ManagerProvider::reprintSale(const Sale& sale, const Rows& lines) {
    QList<SaleItem> items;
    // Exceptions from reading a row are not caught here, so they reach the caller and nothing is
    // printed.
    for (const Row& row : lines) {
        const RowReader r(row, "SaleItem");
        SaleItem item;
        item.productId = r.optionalInteger("product_id");
        item.quantity = r.number("quantity");
        item.unitPrice = r.number("unit_price");
        // Tax rate, discount and catalogue price have 0 as their fallback, while quantity and unit
        // price are read without one.
        item.taxRate = r.numberOr("tax_rate", 0);
        item.discount = r.numberOr("discount", 0);
        item.catalogPrice = r.numberOr("catalog_price", 0);
        // The stored quantity and price stand as pieces on the copy, whatever unit the line was sold in.
        item.saleUnit = QStringLiteral("piece");
        item.unitMultiplier = 1;
        item.title = r.optionalText("product_title");
        item.barcode = r.optionalText("product_barcode");
        item.isFreeItem = r.flagOr("is_free_item", false);
        items.append(item);
    }
    return PrintService::instance().printReceipt(sale, items, {});
}

bool ManagerProvider::processReturn(const QList<ReturnRequestItem>& items, const QString& reason, qint64 saleId) {
    try {
        const Log::CallerLogs callerLogs;
        returnRepo_.processReturn(items, reason, saleId);
        // Reloads the page in view once the return is written; the low-stock list follows because
        // returned goods can change stock.
        loadSalesHistory(false);
        loadLowStockProducts();
        clearError();
        return true;
    } catch (const std::exception& e) {
        logError("processReturn", e);
        setError(failureMessage(e));
        return false;
    }
}

void ManagerProvider::deleteSale(qint64 saleId) {
    try {
        const Log::CallerLogs callerLogs;
        saleRepo_.deleteSale(saleId);
        loadSalesHistory(false);
        clearError();
    } catch (const std::exception& e) {
        logError("deleteSale", e);
        // With no return value, the error message is the only sign to the caller that the sale was
        // not deleted.
        setError(failureMessage(e));
    }
}

} // namespace kestrova
