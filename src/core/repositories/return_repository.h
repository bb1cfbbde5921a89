#pragma once
// Returns of sold lines: the restock, the refund of what the customer paid, the points the sale
// spent given back to its customer and what it gave them taken back (points earned, total spent),
// and a return that leaves nothing to return cancels the sale. Each call sends its statements to the service's
// active adapter.
#include "core/database/database_service.h"
#include "core/pricing/refund_pricing.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

namespace kestrova {

// One entry of a return request: a sale line and how much of it comes back.
struct ReturnRequestItem {
    qint64 saleItemId = 0;
    std::optional<qint64> productId;          // product to restock; none: the line's own
    std::optional<double> quantityReturned;   // in units of the line's sale_unit
};

class ReturnRepository {
public:
    explicit ReturnRepository(DatabaseService& db = DatabaseService::instance()) : db_(&db) {}
    // Over one given adapter rather than the service's active one: another till's own connection.
    // Such a return keeps no copy in a local file.
    explicit ReturnRepository(DatabaseAdapter& adapter) : fixed_(&adapter) {}

    // Restocks the returned quantities, gives back to the sale's customer the points the returned
    // share of the sale spent, takes back those it earned (never below 0) and the refund from the
    // total spent, and records the return, all in one transaction. Throws RuleViolation with the
    // French message on a refusal; offline on the copy of a server, also for any sale but one this
    // till stored while the server was away and has not replayed yet.
    void processReturn(const QList<ReturnRequestItem>& items, const QString& reason, qint64 saleId);
    // Newest first, each a `sale_returns` row with its lines under `items`.
    Rows getReturnsBySale(qint64 saleId);
    QMap<qint64, double> getReturnedQuantitiesBySale(qint64 saleId);
    // For a page of sales at once: those that have at least one partial return.
    QSet<qint64> getSalesWithPartialReturns(const QList<qint64>& saleIds);
    RefundBasis getRefundBasis(qint64 saleId);

private:
    // A return stored on the server goes into the local file at once with the sale, its lines,
    // every return of it and its customer's counters and movements, so that an offline return
    // made before the next copy counts them.
    void keepLocalCopy(qint64 saleId, const QList<qint64>& products, std::optional<qint64> customer);
    DatabaseAdapter& adapter() const { return fixed_ ? *fixed_ : db_->adapter(); }

    DatabaseService* db_ = nullptr;
    DatabaseAdapter* fixed_ = nullptr;
};

} // namespace kestrova
