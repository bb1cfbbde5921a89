#pragma once
// Stores and reads sales: headers, lines, the history and the deletion of a cancelled sale. Returns
// and figures have repositories of their own. Each call sends its statements to the service's
// active adapter.
#include "core/database/database_adapter.h"
#include "core/database/database_service.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/models/sale_line.h"
#include "core/repositories/sale_filter.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <optional>

namespace kestrova {

class SaleRepository {
public:
    explicit SaleRepository(DatabaseService& db = DatabaseService::instance()) : db_(&db) {}
    // Over one given adapter rather than the service's active one: a worker's own connection.
    explicit SaleRepository(DatabaseAdapter& adapter) : fixed_(&adapter) {}

    // --- Storing and reading ---------------------------------------------------------------
    // Stores the sale and its lines and lowers the stock, in one transaction; gives the sale id.
    // The time is stored in the house form; a time that does not read is refused.
    qint64 createSaleWithItems(const Sale& sale, const QList<SaleItem>& items);
    // The same inside a caller's transaction: every statement goes to `tx`, the adapter of the open
    // transaction, and a failure leaves the undoing to it. Not logged here: the caller's use case is.
    // The lines go in in their order; the stock is lowered after them, product by product in
    // ascending id (see lowerStock).
    static qint64 createSaleWithItems(DatabaseAdapter& tx, const Sale& sale, const QList<SaleItem>& items);
    // Its two halves, for a caller that stores several sales in one transaction: the header and
    // lines of one sale (no stock moved), then the stock of all their lines at once.
    static qint64 insertSaleAndLines(DatabaseAdapter& tx, const Sale& sale, const QList<SaleItem>& items);
    // Lowers each line's product by quantity × multiplier, the products taken in ascending id
    // whatever the order of the lines: tills that sell the same products in other orders then
    // lock their rows in one order and never wait on each other in a circle. Free lines move none.
    static void lowerStock(DatabaseAdapter& tx, const QList<SaleItem>& items);
    std::optional<Sale> getSaleById(qint64 id);
    // Newest first, `limit` sales from offset limit × page; cancelled sales included.
    QList<Sale> getSalesWithFilters(const SaleFilter& filter, int limit, int page = 0);
    qint64 countSalesWithFilters(const SaleFilter& filter);
    // Both ends included, newest first, cancelled sales included.
    QList<Sale> getSalesByDateRange(const QDateTime& start, const QDateTime& end);
    // The lines in id order with `product_title` and `product_barcode`.
    Rows getSaleItemsWithProducts(qint64 saleId);
    // The same lines read into records.
    QList<SaleLine> getSaleLines(qint64 saleId);
    // For a page of sales at once: each sale's line rebates summed as absolute values. A sale
    // without lines is absent from the answer.
    QMap<qint64, double> getLineDiscountTotals(const QList<qint64>& saleIds);

    // Server mode, once the sales are committed: the sales, their lines, the products they moved,
    // their loyalty movements (the redemption among them) and the customer's row are copied into
    // the local file at once, so the till's history holds everything it sold should the server go
    // away before the next copy. The copy keeps out what the mirror copy keeps out (a local row
    // whose insert still waits, a unique value a row in use holds) and copies the rest. A sale just stored has no return yet: its returns count as
    // copied. Failures are logged only (the next copy brings the rows); nothing is done offline.
    void keepLocalCopy(const QList<qint64>& saleIds, std::optional<qint64> customerId = std::nullopt);

    // Deletes a cancelled sale with its lines and returns, and unlinks its loyalty movements. It
    // moves no customer counter: only a sale returned whole is cancelled, and its returns already
    // took back the points and the total spent. A cash sale with a return made on another day
    // than the sale is refused (kReturnedOnOtherDay): its cash and the cash its returns paid out
    // would leave the figures of two days. Offline, a server's sale whose returns the file has not
    // copied yet is refused (kReturnsUnknown). A refusal deletes nothing.
    void deleteSale(qint64 id);
    static inline const QString kReturnedOnOtherDay = QStringLiteral(
        "Cette vente a été retournée un autre jour que celui de la vente : la supprimer changerait la caisse de ces journées.");
    static inline const QString kReturnsUnknown = QStringLiteral(
        "Les retours de cette vente ne sont pas encore connus de la caisse : suppression possible une fois le serveur de nouveau joignable");

    // The sale read through `db` (a transaction's adapter); none when it does not exist.
    static std::optional<Sale> findSale(DatabaseAdapter& db, qint64 id);
    // The same, refusing a missing sale with "Vente <id> introuvable".
    static Sale requireSale(DatabaseAdapter& db, qint64 id);
    // The same inside a write's transaction, holding the sale's row until it ends: the returns and
    // the deletion of one sale, from any till, then run one after the other, each seeing the last.
    static Sale lockSale(DatabaseAdapter& tx, qint64 id);

private:
    static void refuseCashOfOtherDays(DatabaseAdapter& tx, const Sale& sale);
    DatabaseAdapter& adapter() const { return fixed_ ? *fixed_ : db_->adapter(); }

    DatabaseService* db_ = nullptr;
    DatabaseAdapter* fixed_ = nullptr;
};

} // namespace kestrova
