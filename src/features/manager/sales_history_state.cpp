/*
 * Keeps one page of the filtered sales history and carries out the actions on a single sale:
 * reading its lines, reprinting, returning and deleting. Filter changes go into a variant map and
 * queue one reload from the first page, while page moves reload at once. loadSalesHistory turns
 * that map into a SaleFilter, then reads a page and its total, and keeps the old ones if a read
 * fails. Returns and deletions write first and reload the current page afterwards; a return also
 * refreshes the low-stock list and the customers. Failures of loads, returns and deletions end in
 * the shared error with a Failure notice.
 */
#include "features/manager/sales_history_state.h"

#include "core/database/database_service.h"
#include "core/models/sale_line.h"
#include "core/repositories/customer_repository.h"
#include "core/utils/errors.h"
#include "features/manager/catalogue_state.h"
#include "features/manager/customer_state.h"

#include <QTimer>
#include <algorithm>

namespace kestrova {

namespace {

// A filter value of the kind its key takes, or a failure of the load.
template <typename T>
std::optional<T> filterValue(const QVariantMap& filters, const QString& key) {
    const QVariant v = filters.value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    // Compared without conversion: a number stored under a text key throws, and the load stops
    // before its first query.
    if (v.metaType() != QMetaType::fromType<T>())
        throw RuleViolation(QStringLiteral("Filtre « %1 » invalide").arg(key));
    return v.value<T>();
}

std::optional<double> amountFilter(const QVariantMap& filters, const QString& key) {
    const QVariant v = filters.value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    const int id = v.metaType().id();
    // Only these three numeric types pass; an amount typed as text has to be converted before it
    // is set as a filter.
    if (id != QMetaType::Double && id != QMetaType::Int && id != QMetaType::LongLong)
        throw RuleViolation(QStringLiteral("Filtre « %1 » invalide").arg(key));
    return v.toDouble();
}

} // namespace

SalesHistoryState::SalesHistoryState(DatabaseService& db, BackOfficeError& error, CatalogueState& catalogue,
                                     CustomerState& customers, QObject* parent)
    : QObject(parent), db_(db), error_(error), catalogue_(catalogue), customers_(customers), saleRepo_(db), returnRepo_(db),
      notices_([this](const StateChange& change) { emit changed(change); }) {}

void SalesHistoryState::fail(const QString& message) {
    error_.set(message);
    notices_.note(Failure);
}

int SalesHistoryState::salesHistoryPageCount() const {
    // Rounds up, so a partly filled last page counts: with 20 per page, 41 sales give 60 / 20 = 3.
    // The clamp keeps at least one page for an empty history.
    const qint64 pages = (salesHistoryTotal_ + kSalesPageSize - 1) / kSalesPageSize;
    return int(std::clamp<qint64>(pages, 1, kMaxSalesPages));
}

void SalesHistoryState::loadSalesHistory(bool reset) {
    const Notices::Operation operation(notices_);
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
            // Passing the empty list on would look the same as having no name filter, so a name
            // without matches ends here with an empty history.
            if (filter.customerIds.isEmpty()) {
                salesHistory_.clear();
                salesHistoryTotal_ = 0;
                error_.clear();
                notices_.note(History);
                return;
            }
        }
        QList<Sale> page = saleRepo_.getSalesWithFilters(filter, kSalesPageSize, salesHistoryPage_);
        const qint64 total = saleRepo_.countSalesWithFilters(filter);
        // Written only once both reads have succeeded, so the page and the total always come from
        // the same load.
        salesHistory_ = std::move(page);
        salesHistoryTotal_ = total;
        error_.clear();
        notices_.note(History);
    } catch (const std::exception& e) {
        BackOfficeError::log("loadSalesHistory", e);
        fail(QStringLiteral("Erreur lors du chargement de l'historique"));
    }
}

void SalesHistoryState::scheduleReload() {
    if (reloadQueued_) return;
    reloadQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Lowered first, so filters changed during the load are not lost but queue the next one.
        reloadQueued_ = false;
        loadSalesHistory(true);
    });
}

void SalesHistoryState::setSalesFilter(const QString& key, const QVariant& value) {
    if (!value.isValid() || value.isNull()) salesFilters_.remove(key);
    else salesFilters_.insert(key, value);
    scheduleReload();
}

void SalesHistoryState::clearSalesFilters() {
    salesFilters_.clear();
    scheduleReload();
}

void SalesHistoryState::nextSalesPage() {
    // The last index is one below the page count; going further would ask for a page beyond the
    // total or the page limit.
    if (salesHistoryPage_ >= salesHistoryPageCount() - 1) return;
    ++salesHistoryPage_;
    loadSalesHistory(false);
}

void SalesHistoryState::prevSalesPage() {
    if (salesHistoryPage_ <= 0) return;
    --salesHistoryPage_;
    loadSalesHistory(false);
}

QList<SaleLine> SalesHistoryState::getSaleItems(qint64 saleId) { return saleRepo_.getSaleLines(saleId); }

QMap<qint64, double> SalesHistoryState::getReturnedQuantitiesBySale(qint64 saleId) {
    return returnRepo_.getReturnedQuantitiesBySale(saleId);
}

void SalesHistoryState::reprintSale(const Sale& sale, const QList<SaleLine>& lines, QWidget* parent,
                                    ReceiptPrintDone done) {
    QList<SaleItem> items;
    items.reserve(lines.size());
    // Each line is converted to pieces before printing, so the copy does not depend on the unit it
    // was sold in.
    for (const SaleLine& line : lines) items.append(line.asPieces());
    // The outcome goes to the callback, as this method returns nothing.
    reprintReceipt(parent, sale, items, {}, std::move(done));
}

bool SalesHistoryState::processReturn(const QList<ReturnRequestItem>& items, const QString& reason, qint64 saleId) {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        returnRepo_.processReturn(items, reason, saleId);
        // This notice carries the sale's id, which the one from the reload below does not, so
        // listeners can tell which sale changed.
        notices_.note(History, {saleId});
        loadSalesHistory(false);
        catalogue_.loadLowStockProducts();
        customers_.loadCustomers();
        // Reached only if the return was written; an exception from it skips all the reloads.
        error_.clear();
        return true;
    } catch (const std::exception& e) {
        BackOfficeError::log("processReturn", e);
        fail(BackOfficeError::failureMessage(e));
        return false;
    }
}

void SalesHistoryState::deleteSale(qint64 saleId) {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        saleRepo_.deleteSale(saleId);
        // Noted after the deletion succeeded, so a refused deletion does not announce a changed
        // sale.
        notices_.note(History, {saleId});
        loadSalesHistory(false);
        error_.clear();
    } catch (const std::exception& e) {
        BackOfficeError::log("deleteSale", e);
        fail(BackOfficeError::failureMessage(e));
    }
}

} // namespace kestrova
