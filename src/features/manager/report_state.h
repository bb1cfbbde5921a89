#pragma once
// The back office's reports and accounting: the statistics of the report period and its filters,
// the balance, and the expenses of a period, with the loads that run on a worker. changed()
// follows every change, once per operation.
#include "core/database/database_adapter.h"
#include "core/models/expense.h"
#include "core/models/sale_figures.h"
#include "core/repositories/sale_filter.h"
#include "core/repositories/statistics_repository.h"
#include "features/manager/state_notice.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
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

class ReportState : public QObject {
    Q_OBJECT
public:
    enum What : unsigned {
        Stats = 1u << 0,    // the statistics of the report period (also the end of a worker's load)
        Filters = 1u << 1,  // the report filters
        Balance = 1u << 2,
        Expenses = 1u << 3,
        Failure = 1u << 4,
    };

    ReportState(DatabaseService& db, BackOfficeError& error, QObject* parent = nullptr);

    QList<TopProduct> topProducts() const { return topProducts_; }
    QList<PaymentTotal> reportPaymentBreakdown() const { return reportPaymentBreakdown_; }
    QDateTime reportStart() const { return reportStart_; }
    QDateTime reportEnd() const { return reportEnd_; }
    std::optional<QString> reportPaymentMode() const { return reportPaymentMode_; }
    std::optional<double> reportMinAmount() const { return reportMinAmount_; }
    std::optional<double> reportMaxAmount() const { return reportMaxAmount_; }
    bool reportDiscountOnly() const { return reportDiscountOnly_; }
    bool reportFreeItemsOnly() const { return reportFreeItemsOnly_; }
    // current, previous, revenueChangePct, countChangePct, basketChangePct
    PeriodComparison periodComparison() const { return periodComparison_; }
    QList<HourFigures> hourlyStats() const { return hourlyStats_; }  // the hours that had sales
    double peakHour() const { return peakHour_; }
    double highestSale() const { return highestSale_; }
    QList<FreeItemSold> freeItemsSold() const { return freeItemsSold_; }
    QList<Expense> expenses() const { return expenses_; }
    QMap<QString, double> expensesByCategory() const { return expensesByCategory_; }
    double expensesTotal() const { return expensesTotal_; }
    // The last balance computed without failure; none before.
    std::optional<AccountingBalance> accountingBalance() const { return accountingBalance_; }

    // Stores the period and reloads every statistic of it.
    void loadStats(const QDateTime& start, const QDateTime& end);
    // Changes the given filters and reloads the statistics of the stored period soon after.
    void setReportFilter(const ReportFilterChange& change);
    PeriodStats getPeriodStats(const QDateTime& start, const QDateTime& end);
    QList<DailyRevenue> getDailyRevenue(const QDateTime& start, const QDateTime& end);
    // Stores and answers the balance; none on failure.
    std::optional<AccountingBalance> loadAccountingBalance(const QDateTime& start, const QDateTime& end);
    void loadExpenses(const QDateTime& start, const QDateTime& end);
    bool createExpense(const Expense& expense);
    bool deleteExpense(qint64 expenseId);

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

signals:
    void changed(const kestrova::StateChange& change);

private:
    void fail(const QString& message);
    // The report sales of a period as a filter the statistics queries sum up.
    SaleFilter reportFilter(const QDateTime& start, const QDateTime& end) const;
    QList<PaymentTotal> loadPaymentBreakdown(const QDateTime& start, const QDateTime& end);
    void applyStats(const ReportFigures& figures);
    template <typename Result>
    void inBackground(quint64& generation, std::function<Result(DatabaseAdapter&)> work,
                      std::function<void(const Result*, const QString& error)> finish);
    // Coalesces the reloads that the filter setters start without waiting.
    void scheduleStatsReload();

    DatabaseService& db_;
    BackOfficeError& error_;
    StatisticsRepository statsRepo_;
    Notices notices_;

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
    bool statsReloadQueued_ = false;

    QList<Expense> expenses_;
    QMap<QString, double> expensesByCategory_;
    double expensesTotal_ = 0;
    std::optional<AccountingBalance> accountingBalance_;
};

} // namespace kestrova
