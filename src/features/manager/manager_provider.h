/*
 * Sends each back-office call on to the holder that owns the data and returns its answer
 * unchanged, so the object itself stores nothing but the holders and one error. A load or change
 * made through here lands in a holder, whose getters then give the new values; the error text
 * alone is read straight from the shared object. That error must exist before the holders are
 * built, and the catalogue and customers before the history that receives both. The references
 * given out by the state accessors last as long as this object.
 */
#pragma once
// The back office's state, the one object its screens are given. It holds four holders by concern,
// each with its own change signal: the catalogue and stock (with the unreferenced products), the
// customers, the sales history with returns, and the reports with accounting. Every field and
// operation of the back office is reachable here by its own name; a screen listens to the holder
// whose data it shows. Operations catch their own failures, log them and keep a French message in
// error(), one for the whole back office.
#include "features/manager/catalogue_state.h"
#include "features/manager/customer_state.h"
#include "features/manager/report_state.h"
#include "features/manager/sales_history_state.h"
#include "features/manager/state_notice.h"

#include <QObject>

namespace kestrova {

class DatabaseService;

class ManagerProvider : public QObject {
    Q_OBJECT
public:
    // Aliases, not second values: the holder's constant decides, so a change of page size there
    // reaches callers of this name with no edit here.
    static constexpr int kProductPageSize = CatalogueState::kProductPageSize;
    static constexpr int kCustomerPageSize = CustomerState::kCustomerPageSize;
    static constexpr int kSalesPageSize = SalesHistoryState::kSalesPageSize;
    static constexpr int kMaxSalesPages = SalesHistoryState::kMaxSalesPages;
    static constexpr qint64 kDefaultMinRedeem = CustomerState::kDefaultMinRedeem;

    // Keys of the sales history's filters.
    static inline const QString& kFrom = SalesHistoryState::kFrom;
    static inline const QString& kTo = SalesHistoryState::kTo;
    static inline const QString& kPaymentMode = SalesHistoryState::kPaymentMode;
    static inline const QString& kMinAmount = SalesHistoryState::kMinAmount;
    static inline const QString& kMaxAmount = SalesHistoryState::kMaxAmount;
    static inline const QString& kCustomerName = SalesHistoryState::kCustomerName;

    // Takes the store from the caller, which lets a provider work on a database other than the
    // shared instance; explicit stops a DatabaseService turning into a provider by conversion.
    explicit ManagerProvider(DatabaseService& db, QObject* parent = nullptr);
    // Delegates to the constructor above with the shared DatabaseService, so both ways of building
    // wire the holders identically.
    explicit ManagerProvider(QObject* parent = nullptr);

    // The four accessors return references into this object, for connecting to one holder's
    // signal; a kept reference dangles once the provider is destroyed.
    CatalogueState& catalogueState() { return catalogue_; }
    CustomerState& customerState() { return customers_; }
    SalesHistoryState& historyState() { return history_; }
    ReportState& reportState() { return reports_; }

    // The French message of the last failed operation; none when none.
    std::optional<QString> error() const { return error_.message(); }

    // ---- catalogue and stock ----
    QList<Product> products() const { return catalogue_.products(); }
    QList<Product> lowStockProducts() const { return catalogue_.lowStockProducts(); }
    qint64 totalProductCount() const { return catalogue_.totalProductCount(); }
    qint64 totalStockUnits() const { return catalogue_.totalStockUnits(); }
    double totalStockValue() const { return catalogue_.totalStockValue(); }
    double totalStockValueAtRetail() const { return catalogue_.totalStockValueAtRetail(); }
    qint64 portionProductsCount() const { return catalogue_.portionProductsCount(); }
    bool portionsOnly() const { return catalogue_.portionsOnly(); }
    qint64 lowStockCount() const { return catalogue_.lowStockCount(); }
    QString productSearchQuery() const { return catalogue_.productSearchQuery(); }
    int productPage() const { return catalogue_.productPage(); }
    bool hasMoreProducts() const { return catalogue_.hasMoreProducts(); }
    bool isLoadingProducts() const { return catalogue_.isLoadingProducts(); }
    qint64 pendingUnknownProductsCount() const { return catalogue_.pendingUnknownProductsCount(); }
    QList<UnknownProductGroup> unknownProductGroups() const { return catalogue_.unknownProductGroups(); }

    void loadProducts(bool reset = false) { catalogue_.loadProducts(reset); }
    void searchProducts(const QString& query) { catalogue_.searchProducts(query); }
    void togglePortionsOnlyFilter() { catalogue_.togglePortionsOnlyFilter(); }
    bool createProduct(const Product& product, const QList<ProductBarcode>& extraBarcodes = {}) {
        return catalogue_.createProduct(product, extraBarcodes);
    }
    // An absent stock figure is not the same as zero: passing 0.0 says that the form showed an
    // empty stock, while leaving the argument out says that no shown figure is given.
    bool updateProduct(const Product& product, std::optional<double> stockShownInForm = std::nullopt) {
        return catalogue_.updateProduct(product, stockShownInForm);
    }
    bool deleteProduct(qint64 productId) { return catalogue_.deleteProduct(productId); }
    // The quantity is a double, so a stock of 2.5 passes through without rounding.
    bool adjustStock(qint64 productId, double newQuantity, const QString& reason) {
        return catalogue_.adjustStock(productId, newQuantity, reason);
    }
    void loadLowStockProducts() { catalogue_.loadLowStockProducts(); }
    void loadStockSummary() { catalogue_.loadStockSummary(); }
    void loadUnknownProductsSummary() { catalogue_.loadUnknownProductsSummary(); }
    void loadUnknownProductGroups() { catalogue_.loadUnknownProductGroups(); }
    std::optional<Product> findProductForUnknownBarcode(const QString& barcode) {
        return catalogue_.findProductForUnknownBarcode(barcode);
    }
    // barcode travels beside product, and nothing here checks that the two agree; the optional
    // stock figure has the same two meanings as in updateProduct.
    bool promoteUnknownProductToStock(const QString& barcode, const Product& product,
                                      std::optional<double> stockShownInForm = std::nullopt) {
        return catalogue_.promoteUnknownProductToStock(barcode, product, stockShownInForm);
    }

    // ---- customers ----
    QList<Customer> customers() const { return customers_.customers(); }
    QString customerSearchQuery() const { return customers_.customerSearchQuery(); }
    qint64 redeemableCustomersCount() const { return customers_.redeemableCustomersCount(); }

    void loadCustomers() { customers_.loadCustomers(); }
    void searchCustomers(const QString& query) { customers_.searchCustomers(query); }
    bool updateCustomer(const Customer& customer) { return customers_.updateCustomer(customer); }
    bool deleteCustomer(qint64 customerId) { return customers_.deleteCustomer(customerId); }
    // No flag comes back, unlike updateCustomer and deleteCustomer, so a caller that must know
    // whether the points were changed has to look at error() after the call.
    void adjustCustomerPoints(qint64 customerId, qint64 points, const QString& reason) {
        customers_.adjustCustomerPoints(customerId, points, reason);
    }
    // Both customer histories are returned by value and have no matching getter here, so a screen
    // keeps the list itself if it needs it again.
    QList<LoyaltyTransaction> getCustomerLoyaltyHistory(qint64 customerId) {
        return customers_.getCustomerLoyaltyHistory(customerId);
    }
    QList<Sale> getCustomerSalesHistory(qint64 customerId) { return customers_.getCustomerSalesHistory(customerId); }

    // ---- sales history and returns ----
    QList<Sale> salesHistory() const { return history_.salesHistory(); }
    qint64 salesHistoryTotal() const { return history_.salesHistoryTotal(); }
    int salesHistoryPage() const { return history_.salesHistoryPage(); }
    // A copy of the map: inserting into it changes no filter, for that goes through setSalesFilter
    // or clearSalesFilters.
    QVariantMap salesFilters() const { return history_.salesFilters(); }
    int salesHistoryPageCount() const { return history_.salesHistoryPageCount(); }

    void loadSalesHistory(bool reset = false) { history_.loadSalesHistory(reset); }
    void setSalesFilter(const QString& key, const QVariant& value) { history_.setSalesFilter(key, value); }
    void clearSalesFilters() { history_.clearSalesFilters(); }
    void nextSalesPage() { history_.nextSalesPage(); }
    void prevSalesPage() { history_.prevSalesPage(); }
    QList<SaleLine> getSaleItems(qint64 saleId) { return history_.getSaleItems(saleId); }
    // Quantities are doubles, so part returns such as 0.5 are kept; an id missing from the map
    // reads as 0 through QMap::value().
    QMap<qint64, double> getReturnedQuantitiesBySale(qint64 saleId) { return history_.getReturnedQuantitiesBySale(saleId); }
    void reprintSale(const Sale& sale, const QList<SaleLine>& lines, QWidget* parent, ReceiptPrintDone done) {
        history_.reprintSale(sale, lines, parent, std::move(done));
    }
    bool processReturn(const QList<ReturnRequestItem>& items, const QString& reason, qint64 saleId) {
        return history_.processReturn(items, reason, saleId);
    }
    // Returns nothing, so as with adjustCustomerPoints the outcome of a deletion is read from
    // error().
    void deleteSale(qint64 saleId) { history_.deleteSale(saleId); }

    // ---- statistics and accounting ----
    QList<TopProduct> topProducts() const { return reports_.topProducts(); }
    QList<PaymentTotal> reportPaymentBreakdown() const { return reports_.reportPaymentBreakdown(); }
    QDateTime reportStart() const { return reports_.reportStart(); }
    QDateTime reportEnd() const { return reports_.reportEnd(); }
    // The three optional filters tell unset from zero: an absent minimum narrows nothing, while a
    // minimum of 0 is a filter that was set.
    std::optional<QString> reportPaymentMode() const { return reports_.reportPaymentMode(); }
    std::optional<double> reportMinAmount() const { return reports_.reportMinAmount(); }
    std::optional<double> reportMaxAmount() const { return reports_.reportMaxAmount(); }
    bool reportDiscountOnly() const { return reports_.reportDiscountOnly(); }
    bool reportFreeItemsOnly() const { return reports_.reportFreeItemsOnly(); }
    PeriodComparison periodComparison() const { return reports_.periodComparison(); }
    QList<HourFigures> hourlyStats() const { return reports_.hourlyStats(); }
    double peakHour() const { return reports_.peakHour(); }
    double highestSale() const { return reports_.highestSale(); }
    QList<FreeItemSold> freeItemsSold() const { return reports_.freeItemsSold(); }
    QList<Expense> expenses() const { return reports_.expenses(); }
    QMap<QString, double> expensesByCategory() const { return reports_.expensesByCategory(); }
    double expensesTotal() const { return reports_.expensesTotal(); }
    std::optional<AccountingBalance> accountingBalance() const { return reports_.accountingBalance(); }
    bool isLoadingStats() const { return reports_.isLoadingStats(); }
    PeriodStats reportPeriodStats() const { return reports_.reportPeriodStats(); }
    QList<DailyRevenue> reportDays() const { return reports_.reportDays(); }

    void loadStats(const QDateTime& start, const QDateTime& end) { reports_.loadStats(start, end); }
    void setReportFilter(const ReportFilterChange& change) { reports_.setReportFilter(change); }
    PeriodStats getPeriodStats(const QDateTime& start, const QDateTime& end) { return reports_.getPeriodStats(start, end); }
    QList<DailyRevenue> getDailyRevenue(const QDateTime& start, const QDateTime& end) {
        return reports_.getDailyRevenue(start, end);
    }
    std::optional<AccountingBalance> loadAccountingBalance(const QDateTime& start, const QDateTime& end) {
        return reports_.loadAccountingBalance(start, end);
    }
    void loadExpenses(const QDateTime& start, const QDateTime& end) { reports_.loadExpenses(start, end); }
    // An omitted done is an empty std::function, which must be tested before it is called, since
    // calling an empty one throws std::bad_function_call.
    void loadStatsInBackground(const QDateTime& start, const QDateTime& end, std::function<void()> done = {}) {
        reports_.loadStatsInBackground(start, end, std::move(done));
    }
    // Here done is required and brings the figures themselves; an empty optional in it stands for
    // a load that failed.
    void loadBalanceInBackground(const QDateTime& start, const QDateTime& end,
                                 std::function<void(std::optional<BalanceFigures>)> done) {
        reports_.loadBalanceInBackground(start, end, std::move(done));
    }
    void loadExpensesInBackground(const QDateTime& start, const QDateTime& end, std::function<void()> done = {}) {
        reports_.loadExpensesInBackground(start, end, std::move(done));
    }
    bool createExpense(const Expense& expense) { return reports_.createExpense(expense); }
    bool deleteExpense(qint64 expenseId) { return reports_.deleteExpense(expenseId); }

private:
    // Must stay first: members are built in the order declared and destroyed in reverse, so the
    // error the holders are given exists before them and outlives them. Moving it below a holder
    // would hand that holder a reference to an object not yet built.
    BackOfficeError error_;
    CatalogueState catalogue_;
    CustomerState customers_;
    // Has to stay below the catalogue and the customers, which its constructor receives; the order
    // in the constructor's initializer list does not change the build order.
    SalesHistoryState history_;
    ReportState reports_;
};

} // namespace kestrova
