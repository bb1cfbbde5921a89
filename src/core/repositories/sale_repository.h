#pragma once
// Stores and reads sales: headers, lines, returns, the deletion of a cancelled sale, and every
// figure that sums sales up. Each call sends its statements to the service's active adapter.
#include "core/database/database_adapter.h"
#include "core/database/database_service.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <optional>

namespace kestrova {

// Conditions of the sales history and of the report figures; each one given adds a condition.
struct SaleFilter {
    std::optional<QDateTime> from;  // date_time >= from
    std::optional<QDateTime> to;    // date_time <= to
    QString paymentMode;            // empty: any mode
    std::optional<double> minAmount;
    std::optional<double> maxAmount;
    QList<qint64> customerIds;      // empty: any customer; else sales that earned or spent their points
    // Report figures only: leave cancelled sales out, keep only sales with a discount.
    bool excludeCancelled = false;
    bool discountOnly = false;
};

// One entry of a return request: a sale line and how much of it comes back.
struct ReturnRequestItem {
    qint64 saleItemId = 0;
    std::optional<qint64> productId;          // product to restock; none: the line's own
    std::optional<double> quantityReturned;   // in units of the line's sale_unit
};

// What the customer paid for a sale, which is what prices a return of its lines.
struct RefundBasis {
    double saleTotal = 0;        // the sale's total_amount
    double linesTotal = 0;       // sum of unit_price × quantity over all its lines
    double alreadyRefunded = 0;  // sum of total_refund of its earlier returns
};

struct ReturnedLine {
    double unitPrice = 0;
    double quantity = 0;
};

struct RefundQuote {
    QList<double> lines;  // one refund per returned line, in cents
    double total = 0;
};

class SaleRepository {
public:
    explicit SaleRepository(DatabaseService& db = DatabaseService::instance()) : db_(db) {}

    // --- Storing and reading ---------------------------------------------------------------
    // Stores the sale and its lines and lowers the stock, in one transaction; gives the sale id.
    // The time is stored in the house form; a time that does not read is refused.
    qint64 createSaleWithItems(const Sale& sale, const QList<SaleItem>& items);
    // The same inside a caller's transaction: every statement goes to `tx`, the adapter of the open
    // transaction, and a failure leaves the undoing to it. Not logged here: the caller's use case is.
    static qint64 createSaleWithItems(DatabaseAdapter& tx, const Sale& sale, const QList<SaleItem>& items);
    std::optional<Sale> getSaleById(qint64 id);
    // Newest first, `limit` sales from offset limit × page; cancelled sales included.
    QList<Sale> getSalesWithFilters(const SaleFilter& filter, int limit, int page = 0);
    qint64 countSalesWithFilters(const SaleFilter& filter);
    // Both ends included, newest first, cancelled sales included.
    QList<Sale> getSalesByDateRange(const QDateTime& start, const QDateTime& end);
    // The lines in id order with `product_title` and `product_barcode`.
    Rows getSaleItemsWithProducts(qint64 saleId);

    // --- Returns and deletion --------------------------------------------------------------
    // Restocks the returned quantities and records the return; a return that leaves nothing to
    // return cancels the sale. Throws RuleViolation with the French message on a refusal.
    void processReturn(const QList<ReturnRequestItem>& items, const QString& reason, qint64 saleId);
    // Newest first, each a `sale_returns` row with its lines under `items`.
    Rows getReturnsBySale(qint64 saleId);
    QMap<qint64, double> getReturnedQuantitiesBySale(qint64 saleId);
    RefundBasis getRefundBasis(qint64 saleId);
    // Deletes a cancelled sale with its lines and returns, and unlinks its loyalty movements.
    void deleteSale(qint64 id);

    // The refund of returned lines: each line's unit_price × quantity scaled by the sale's total
    // over the sum of its line totals (nothing when that sum is not above 0), in cents; all
    // refunds of a sale together never pass its total. A return that completes the sale refunds
    // exactly what is left of the total. Pure: the return dialog shows what will be stored.
    static RefundQuote quoteRefund(const RefundBasis& basis, const QList<ReturnedLine>& lines,
                                   bool completesSale = false);

    // --- Figures (cancelled sales left out) ------------------------------------------------
    // `sale_count`, `total_revenue`, `average_basket` of the calendar day of `day`.
    Row getDailyStats(const QDateTime& day);
    // `current`, `previous` (period figures), `revenueChangePct`, `countChangePct`, `basketChangePct`.
    Row compareWithPreviousPeriod(const QDateTime& start, const QDateTime& end);
    // (c − p) / p × 100; when p is 0: 100 if c > 0, else 0.
    static double changePct(double current, double previous);
    // Two-digit hour -> {`nb`, `ca`}, for the hours of the day that had sales.
    Row getHourlyStats(const QDateTime& day);
    // The hour with the highest revenue, the earliest on a tie; 0 without sales.
    int getPeakHour(const QDateTime& day);
    // `sale_count`, `total_revenue`, `average_basket`, `cash`, `card`, `check`, `total_discount`,
    // `free_items_count` of the calendar day of `day`.
    Row getZReportSummary(const QDateTime& day);
    // Best sellers of [start, end]: `id`, `title`, `barcode`, `total_qty`, `total_revenue`.
    Rows getTopProducts(int limit, const QDateTime& start, const QDateTime& end);
    // Free-item lines of [start, end] with their sale's `date_time`, newest sale first.
    Rows getFreeItemsSold(const QDateTime& start, const QDateTime& end);

    // Report figures over every sale that matches the filter, summed by the database.
    // `sale_count`, `total_revenue`, `average_basket`, `total_tax`.
    Row getFilteredTotals(const SaleFilter& filter);
    // One row per day (`day` "yyyy-MM-dd", `revenue`, `count`), days ascending.
    Rows getDailyRevenue(const SaleFilter& filter);
    // One row per payment mode (`payment_mode`, `revenue`), the mode of the newest sale first.
    Rows getPaymentBreakdown(const SaleFilter& filter);

private:
    DatabaseService& db_;
};

} // namespace kestrova
