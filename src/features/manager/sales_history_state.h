#pragma once
// The back office's sales history: the page of sales that match the filters and their count,
// with the lines of a sale, returns, deletion and reprint. changed() follows every change, once
// per operation, after its commit.
#include "core/database/database_adapter.h"
#include "core/models/sale.h"
#include "core/printing/receipt_printing.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "features/manager/state_notice.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace kestrova {

class CatalogueState;
class CustomerState;
class DatabaseService;

class SalesHistoryState : public QObject {
    Q_OBJECT
public:
    enum What : unsigned {
        History = 1u << 0,  // the page, its total (the sale's id when an operation wrote one)
        Failure = 1u << 1,
    };
    static constexpr int kSalesPageSize = 50;
    static constexpr int kMaxSalesPages = 99999;

    // Keys of the history's filters.
    static inline const QString kFrom = QStringLiteral("from");                // QDateTime
    static inline const QString kTo = QStringLiteral("to");                    // QDateTime
    static inline const QString kPaymentMode = QStringLiteral("paymentMode");  // QString
    static inline const QString kMinAmount = QStringLiteral("minAmount");      // double
    static inline const QString kMaxAmount = QStringLiteral("maxAmount");      // double
    static inline const QString kCustomerName = QStringLiteral("customerName");// QString

    // A return puts stock back: the catalogue's low stock is read again after it.
    // A return also reloads the low-stock list and the customers, whose counters it moves.
    SalesHistoryState(DatabaseService& db, BackOfficeError& error, CatalogueState& catalogue, CustomerState& customers,
                      QObject* parent = nullptr);

    QList<Sale> salesHistory() const { return salesHistory_; }
    qint64 salesHistoryTotal() const { return salesHistoryTotal_; }
    int salesHistoryPage() const { return salesHistoryPage_; }
    QVariantMap salesFilters() const { return salesFilters_; }
    // The total over 50 a page, rounded up, held between 1 and 99999.
    int salesHistoryPageCount() const;

    void loadSalesHistory(bool reset = false);
    // A value none (an invalid QVariant) removes the key. The first page is reloaded soon after.
    void setSalesFilter(const QString& key, const QVariant& value);
    void clearSalesFilters();
    void nextSalesPage();
    void prevSalesPage();
    // Failures of these three reach the caller.
    QList<SaleLine> getSaleItems(qint64 saleId);
    QMap<qint64, double> getReturnedQuantitiesBySale(qint64 saleId);
    // Prints the stored sale's receipt again, every line as pieces: the receipt printer when one is
    // available, else the PDF route of the till (a print dialog opens over `parent` when automatic
    // printing is off). `done` is told where it went and whether a printer took it; a failing
    // settings read is thrown before anything is printed.
    void reprintSale(const Sale& sale, const QList<SaleLine>& lines, QWidget* parent, ReceiptPrintDone done);
    bool processReturn(const QList<ReturnRequestItem>& items, const QString& reason, qint64 saleId);
    // The outcome is read from the back office's error.
    void deleteSale(qint64 saleId);

signals:
    void changed(const kestrova::StateChange& change);

private:
    void fail(const QString& message);
    // Coalesces the reloads that the filter setters start without waiting.
    void scheduleReload();

    DatabaseService& db_;
    BackOfficeError& error_;
    CatalogueState& catalogue_;
    CustomerState& customers_;
    SaleRepository saleRepo_;
    ReturnRepository returnRepo_;
    Notices notices_;
    QList<Sale> salesHistory_;
    qint64 salesHistoryTotal_ = 0;
    int salesHistoryPage_ = 0;
    QVariantMap salesFilters_;
    bool reloadQueued_ = false;
};

} // namespace kestrova
