#pragma once
// The back office's state: the catalogue page and stock figures, low stock, unreferenced products,
// customers, the sales history, the report figures, expenses and the balance. Every tab and dialog
// of the back office reads it and calls its operations; none writes its fields. Operations catch
// their own failures, log them and keep a French message in error(); changed() follows every change
// of what the screens show.
#include "core/database/database_adapter.h"
#include "core/models/customer.h"
#include "core/models/expense.h"
#include "core/models/loyalty_transaction.h"
#include "core/models/product.h"
#include "core/models/product_barcode.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/models/unknown_product_group.h"
#include "core/repositories/product_repository.h"
#include "core/models/sale_figures.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/repositories/statistics_repository.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace kestrova {

class DatabaseService;

// The revenue of one payment mode ("cash", "card", "check" or the stored text).
struct PaymentTotal {
    QString paymentMode;
    double revenue = 0;
};

// Figures of the report sales of a period.
struct PeriodStats {
    qint64 saleCount = 0;
    double totalRevenue = 0;
    double averageBasket = 0;  // 0 without sales
    double totalTax = 0;
};

// One day with report sales.
struct DailyRevenue {
    QString day;  // "yyyy-MM-dd"
    double revenue = 0;
    qint64 count = 0;
};

// The balance of a period: the report sales' revenue against the expenses.
struct AccountingBalance {
    double revenue = 0;
    double expenses = 0;
    double netResult = 0;
    QList<PaymentTotal> paymentBreakdown;  // modes in the order of their newest sale
};

// A change of the report filters: a filter left out keeps its value; the payment mode and the two
// amounts may be given as none, which clears them.
struct ReportFilterChange {
    std::optional<std::optional<QString>> paymentMode;
    std::optional<std::optional<double>> minAmount;
    std::optional<std::optional<double>> maxAmount;
    std::optional<bool> discountOnly;
    std::optional<bool> freeItemsOnly;
};

class ManagerProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int kProductPageSize = 50;
    static constexpr int kCustomerPageSize = 50;
    static constexpr int kSalesPageSize = 50;
    static constexpr int kMaxSalesPages = 99999;
    static constexpr qint64 kDefaultMinRedeem = 100;

    // Keys of the sales history's filters.
    static inline const QString kFrom = QStringLiteral("from");                // QDateTime
    static inline const QString kTo = QStringLiteral("to");                    // QDateTime
    static inline const QString kPaymentMode = QStringLiteral("paymentMode");  // QString
    static inline const QString kMinAmount = QStringLiteral("minAmount");      // double
    static inline const QString kMaxAmount = QStringLiteral("maxAmount");      // double
    static inline const QString kCustomerName = QStringLiteral("customerName");// QString

    explicit ManagerProvider(DatabaseService& db, QObject* parent = nullptr);
    explicit ManagerProvider(QObject* parent = nullptr);

    // ---- catalogue and stock ----
    // The loaded products; while portionsOnly() only those sold by weight or volume.
    QList<Product> products() const;
    QList<Product> lowStockProducts() const { return lowStockProducts_; }
    qint64 totalProductCount() const { return totalProductCount_; }
    qint64 totalStockUnits() const { return totalStockUnits_; }
    double totalStockValue() const { return totalStockValue_; }
    double totalStockValueAtRetail() const { return totalStockValueAtRetail_; }
    qint64 portionProductsCount() const { return portionProductsCount_; }
    bool portionsOnly() const { return portionsOnly_; }
    bool showPortionsOnly() const { return portionsOnly_; }
    qint64 lowStockCount() const { return lowStockCount_; }
    QString productSearchQuery() const { return productSearchQuery_; }
    int productPage() const { return productPage_; }
    bool hasMoreProducts() const { return hasMoreProducts_; }
    bool isLoadingProducts() const { return isLoadingProducts_; }

    // ---- unreferenced products ----
    qint64 pendingUnknownProductsCount() const { return pendingUnknownProductsCount_; }
    QList<UnknownProductGroup> unknownProductGroups() const { return unknownProductGroups_; }

    // ---- reports ----
    QList<TopProduct> topProducts() const { return topProducts_; }
    QList<PaymentTotal> reportPaymentBreakdown() const { return reportPaymentBreakdown_; }
    QList<PaymentTotal> paymentSplit() const { return reportPaymentBreakdown_; }
    QDateTime reportStart() const { return reportStart_; }
    QDateTime reportEnd() const { return reportEnd_; }
    std::optional<QString> reportPaymentMode() const { return reportPaymentMode_; }
    std::optional<double> reportMinAmount() const { return reportMinAmount_; }
    std::optional<double> reportMaxAmount() const { return reportMaxAmount_; }
    bool reportDiscountOnly() const { return reportDiscountOnly_; }
    bool reportFreeItemsOnly() const { return reportFreeItemsOnly_; }
    // current, previous, revenueChangePct, countChangePct, basketChangePct
    PeriodComparison periodComparison() const { return periodComparison_; }
    PeriodComparison comparison() const { return periodComparison_; }
    QList<HourFigures> hourlyStats() const { return hourlyStats_; }  // the hours that had sales
    double peakHour() const { return peakHour_; }
    double highestSale() const { return highestSale_; }
    QList<FreeItemSold> freeItemsSold() const { return freeItemsSold_; }
    QList<FreeItemSold> freeItems() const { return freeItemsSold_; }

    // ---- customers and sales history ----
    QList<Customer> customers() const { return customers_; }
    QString customerSearchQuery() const { return customerSearchQuery_; }
    qint64 redeemableCustomersCount() const { return redeemableCustomersCount_; }
    QList<Sale> salesHistory() const { return salesHistory_; }
    qint64 salesHistoryTotal() const { return salesHistoryTotal_; }
    int salesHistoryPage() const { return salesHistoryPage_; }
    QVariantMap salesFilters() const { return salesFilters_; }
    // The total over 50 a page, rounded up, held between 1 and 99999.
    int salesHistoryPageCount() const;

    // ---- accounting ----
    QList<Expense> expenses() const { return expenses_; }
    QMap<QString, double> expensesByCategory() const { return expensesByCategory_; }
    double expensesTotal() const { return expensesTotal_; }
    // The last balance computed without failure; none before.
    std::optional<AccountingBalance> accountingBalance() const { return accountingBalance_; }

    // The French message of the last failed operation; none when none.
    std::optional<QString> error() const { return error_; }
    std::optional<QString> errorMessage() const { return error_; }

    // ---- catalogue and stock operations ----
    // The next page of 50 products, or every search match (at most 50). Dropped while a product load
    // runs, and once no page is left unless reset.
    void loadProducts(bool reset = false);
    // Stores the text as typed and loads from the first page.
    void searchProducts(const QString& query);
    void togglePortionsOnlyFilter();
    // The product with its extra barcodes, in one transaction.
    bool createProduct(const Product& product, const QList<ProductBarcode>& extraBarcodes = {});
    // The stock is written only when the form changed it (see ProductRepository::update).
    bool updateProduct(const Product& product, std::optional<double> stockShownInForm = std::nullopt);
    // Refused when any sale line names the product.
    bool deleteProduct(qint64 productId);
    // Sets the stock to a counted quantity; the reason goes to the log only. With the stock the
    // manager saw when the count began, only the difference from it is written, so sales stored
    // meanwhile stay counted; without it, the stock stored now is the base.
    bool adjustStock(qint64 productId, double newQuantity, const QString& reason,
                     std::optional<double> stockShown = std::nullopt);
    bool adjustStock(qint64 productId, const QString& reason, double newQuantity) {
        return adjustStock(productId, newQuantity, reason);
    }
    void loadLowStockProducts();
    void loadStockSummary();

    // ---- unreferenced products ----
    void loadUnknownProductsSummary();
    void loadUnknownProductGroups();
    // The catalogue product whose main barcode is the code; failures reach the caller.
    std::optional<Product> findProductForUnknownBarcode(const QString& barcode);
    bool promoteUnknownProductToStock(const QString& barcode, const Product& product,
                                      std::optional<double> stockShownInForm = std::nullopt);

    // ---- customers ----
    void loadCustomers();
    void searchCustomers(const QString& query);
    bool updateCustomer(const Customer& customer);
    bool deleteCustomer(qint64 customerId);
    void adjustCustomerPoints(qint64 customerId, qint64 points, const QString& reason);
    // The 50 latest movements, newest first; failures reach the caller.
    QList<LoyaltyTransaction> getCustomerLoyaltyHistory(qint64 customerId);
    // Up to 20 sales that earned the customer points, newest first; empty on failure.
    QList<Sale> getCustomerSalesHistory(qint64 customerId);

    // ---- sales history and returns ----
    void loadSalesHistory(bool reset = false);
    // A value none (an invalid QVariant) removes the key. The first page is reloaded soon after.
    void setSalesFilter(const QString& key, const QVariant& value);
    void clearSalesFilters();
    void nextSalesPage();
    void prevSalesPage();
    // Failures of these three reach the caller.
    Rows getSaleItems(qint64 saleId);
    QMap<qint64, double> getReturnedQuantitiesBySale(qint64 saleId);
    // Sends the stored sale's receipt to the receipt printer, every line as pieces; yes when it was
    // sent, no when no receipt printer took it. A line that does not read throws.
    bool reprintSale(const Sale& sale, const Rows& lines);
    bool processReturn(const QList<ReturnRequestItem>& items, const QString& reason, qint64 saleId);
    // The outcome is read from error().
    void deleteSale(qint64 saleId);

    // ---- statistics and accounting ----
    // Stores the period and reloads every statistic of it.
    void loadStats(const QDateTime& start, const QDateTime& end);
    // Changes the given filters and reloads the statistics of the stored period soon after.
    void setReportFilter(const ReportFilterChange& change);
    PeriodStats getPeriodStats(const QDateTime& start, const QDateTime& end);
    QList<DailyRevenue> getDailyRevenue(const QDateTime& start, const QDateTime& end);
    // Stores and answers the balance; none on failure.
    std::optional<AccountingBalance> loadAccountingBalance(const QDateTime& start, const QDateTime& end);
    void loadExpenses(const QDateTime& start, const QDateTime& end);

    // ---- the same loads on a worker ----
    // Each runs on a worker with a connection of its own and writes its figures back here; a load
    // overtaken by a newer one of its kind (a load done here included) writes nothing and its
    // `done` is not called. Without a store a worker can open, they run here at once.
    // loadStats, and the report sales' summary and days with it (reportPeriodStats, reportDays).
    void loadStatsInBackground(const QDateTime& start, const QDateTime& end, std::function<void()> done = {});
    // The balance and its weeks; `done` gets none when a read failed (nothing is stored then).
    void loadBalanceInBackground(const QDateTime& start, const QDateTime& end,
                                 std::function<void(std::optional<BalanceFigures>)> done);
    void loadExpensesInBackground(const QDateTime& start, const QDateTime& end, std::function<void()> done = {});
    // True from a statistics load on a worker until the newest one has written (or failed).
    bool isLoadingStats() const { return statsLoading_; }
    // The report sales of the last statistics load: their summary and their days.
    PeriodStats reportPeriodStats() const;
    QList<DailyRevenue> reportDays() const;

    bool createExpense(const Expense& expense);
    bool deleteExpense(qint64 expenseId);

signals:
    void changed();

private:
    void notify() { emit changed(); }
    void setError(const QString& message);
    void clearError() { error_.reset(); }
    void logError(const char* operation, const std::exception& e) const;
    // The failure's own text less its first "Exception: "; with a fallback, that text only for a rule
    // of the repositories or a database error, the fallback for anything else.
    static QString failureMessage(const std::exception& e, const std::optional<QString>& fallback = std::nullopt);
    // The report sales of a period as a filter the statistics queries sum up.
    SaleFilter reportFilter(const QDateTime& start, const QDateTime& end) const;
    QList<PaymentTotal> loadPaymentBreakdown(const QDateTime& start, const QDateTime& end);
    void saveProductAndEditedStock(const Product& product, std::optional<double> stockShownInForm);
    void applyStats(const ReportFigures& figures);
    template <typename Result>
    void inBackground(quint64& generation, std::function<Result(DatabaseAdapter&)> work,
                      std::function<void(const Result*, const QString& error)> finish);
    // Coalesces the reloads that the filter setters start without waiting.
    void scheduleStatsReload();
    void scheduleSalesReload();

    DatabaseService& db_;
    ProductRepository productRepo_;
    SaleRepository saleRepo_;
    ReturnRepository returnRepo_;
    StatisticsRepository statsRepo_;

    QList<Product> products_;
    QList<Product> lowStockProducts_;
    qint64 totalProductCount_ = 0;
    qint64 totalStockUnits_ = 0;
    double totalStockValue_ = 0;
    double totalStockValueAtRetail_ = 0;
    qint64 portionProductsCount_ = 0;
    bool portionsOnly_ = false;
    qint64 lowStockCount_ = 0;
    qint64 pendingUnknownProductsCount_ = 0;
    QList<UnknownProductGroup> unknownProductGroups_;
    QString productSearchQuery_;
    int productPage_ = 0;
    bool hasMoreProducts_ = true;
    bool isLoadingProducts_ = false;

    QList<TopProduct> topProducts_;
    QList<PaymentTotal> reportPaymentBreakdown_;
    QDateTime reportStart_;
    QDateTime reportEnd_;
    std::optional<QString> reportPaymentMode_;
    std::optional<double> reportMinAmount_;
    std::optional<double> reportMaxAmount_;
    bool reportDiscountOnly_ = false;
    bool reportFreeItemsOnly_ = false;
    PeriodComparison periodComparison_;
    QList<HourFigures> hourlyStats_;
    double peakHour_ = 0;
    double highestSale_ = 0;
    QList<FreeItemSold> freeItemsSold_;
    ReportSalesFigures reportSales_;
    quint64 statsGeneration_ = 0;
    bool statsLoading_ = false;
    quint64 balanceGeneration_ = 0;
    quint64 expensesGeneration_ = 0;

    QList<Customer> customers_;
    QString customerSearchQuery_;
    qint64 redeemableCustomersCount_ = 0;
    QList<Sale> salesHistory_;
    qint64 salesHistoryTotal_ = 0;
    int salesHistoryPage_ = 0;
    QVariantMap salesFilters_;

    QList<Expense> expenses_;
    QMap<QString, double> expensesByCategory_;
    double expensesTotal_ = 0;
    std::optional<AccountingBalance> accountingBalance_;

    std::optional<QString> error_;
    bool statsReloadQueued_ = false;
    bool salesReloadQueued_ = false;
};

} // namespace kestrova
