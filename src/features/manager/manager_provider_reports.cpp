// ManagerProvider: the report period's statistics, the report filters, the balance and expenses.
// Every figure over the report sales is summed by the database, so no period is cut at a row limit.
#include "features/manager/manager_provider.h"

#include "core/database/database_service.h"
#include "core/repositories/expense_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

#include <QTimer>

namespace kestrova {

namespace {
double realOf(const Row& row, const char* key) { return row.value(QLatin1String(key)).toDouble(); }
} // namespace

SaleFilter ManagerProvider::reportFilter(const QDateTime& start, const QDateTime& end) const {
    SaleFilter f;
    f.from = start;
    f.to = end;
    f.paymentMode = reportPaymentMode_.value_or(QString());
    f.minAmount = reportMinAmount_;
    f.maxAmount = reportMaxAmount_;
    f.excludeCancelled = true;
    f.discountOnly = reportDiscountOnly_;
    // The free-items switch shows a table of free lines; it narrows no sale.
    return f;
}

QList<PaymentTotal> ManagerProvider::loadPaymentBreakdown(const QDateTime& start, const QDateTime& end) {
    QList<PaymentTotal> out;
    for (const PaymentRevenue& p : statsRepo_.getPaymentBreakdown(reportFilter(start, end))) out.append({p.paymentMode, p.revenue});
    return out;
}

double ManagerProvider::highestSaleOf(const QDateTime& start, const QDateTime& end) {
    const Rows rows = db_.adapter().rawQuery(
        QStringLiteral("SELECT COALESCE(MAX(total_amount), 0) AS m FROM sales"
                       " WHERE date_time >= ? AND date_time <= ? AND is_cancelled = 0"),
        {toIso(start), toIso(end)});
    return rows.isEmpty() ? 0 : realOf(rows.first(), "m");
}

void ManagerProvider::loadStats(const QDateTime& start, const QDateTime& end) {
    reportStart_ = start;
    reportEnd_ = end;
    try {
        topProducts_ = statsRepo_.getTopProducts(10, start, end);
        reportPaymentBreakdown_ = loadPaymentBreakdown(start, end);
        periodComparison_ = statsRepo_.compareWithPreviousPeriod(start, end);
        hourlyStats_ = statsRepo_.getHourlyStats(end);
        peakHour_ = statsRepo_.getPeakHour(end);
        highestSale_ = highestSaleOf(start, end);
        freeItemsSold_ = statsRepo_.getFreeItemsSold(start, end);
        clearError();
        notify();
    } catch (const std::exception& e) {
        logError("loadStats", e);
        setError(QStringLiteral("Erreur lors du chargement des statistiques"));
    }
}

void ManagerProvider::scheduleStatsReload() {
    if (statsReloadQueued_) return;
    statsReloadQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        statsReloadQueued_ = false;
        loadStats(reportStart_, reportEnd_);
    });
}

void ManagerProvider::setReportFilter(const ReportFilterChange& change) {
    if (change.paymentMode) {
        reportPaymentMode_ = *change.paymentMode;
        if (reportPaymentMode_ && reportPaymentMode_->isEmpty()) reportPaymentMode_.reset();
    }
    if (change.minAmount) reportMinAmount_ = *change.minAmount;
    if (change.maxAmount) reportMaxAmount_ = *change.maxAmount;
    if (change.discountOnly) reportDiscountOnly_ = *change.discountOnly;
    if (change.freeItemsOnly) reportFreeItemsOnly_ = *change.freeItemsOnly;
    notify();
    scheduleStatsReload();
}

PeriodStats ManagerProvider::getPeriodStats(const QDateTime& start, const QDateTime& end) {
    try {
        const FilteredTotals t = statsRepo_.getFilteredTotals(reportFilter(start, end));
        return {t.saleCount, t.totalRevenue, t.averageBasket, t.totalTax};
    } catch (const std::exception& e) {
        logError("getPeriodStats", e);
        return {};
    }
}

QList<DailyRevenue> ManagerProvider::getDailyRevenue(const QDateTime& start, const QDateTime& end) {
    try {
        QList<DailyRevenue> out;
        for (const DayRevenue& d : statsRepo_.getDailyRevenue(reportFilter(start, end))) out.append({d.day, d.revenue, d.saleCount});
        return out;
    } catch (const std::exception& e) {
        logError("getDailyRevenue", e);
        return {};
    }
}

std::optional<AccountingBalance> ManagerProvider::loadAccountingBalance(const QDateTime& start, const QDateTime& end) {
    try {
        // The period figures, read here so a failure leaves the last balance as it was.
        const FilteredTotals totals = statsRepo_.getFilteredTotals(reportFilter(start, end));
        AccountingBalance b;
        b.revenue = totals.totalRevenue;
        b.expenses = ExpenseRepository(db_).getGrandTotal(start, end);
        b.netResult = b.revenue - b.expenses;
        b.paymentBreakdown = loadPaymentBreakdown(start, end);
        accountingBalance_ = b;
        notify();
        return b;
    } catch (const std::exception& e) {
        logError("loadAccountingBalance", e);
        return std::nullopt;
    }
}

void ManagerProvider::loadExpenses(const QDateTime& start, const QDateTime& end) {
    try {
        ExpenseRepository repo(db_);
        expenses_ = repo.getByDateRange(start, end);
        expensesByCategory_ = repo.getTotalByCategory(start, end);
        expensesTotal_ = repo.getGrandTotal(start, end);
        notify();
    } catch (const std::exception& e) {
        logError("loadExpenses", e);
        setError(QStringLiteral("Erreur lors du chargement des dépenses"));
    }
}

bool ManagerProvider::createExpense(const Expense& expense) {
    try {
        ExpenseRepository(db_).create(expense);
        clearError();
        return true;
    } catch (const std::exception& e) {
        logError("createExpense", e);
        setError(QStringLiteral("Erreur lors de la création de la dépense"));
        return false;
    }
}

bool ManagerProvider::deleteExpense(qint64 expenseId) {
    try {
        ExpenseRepository(db_).remove(expenseId);
        clearError();
        return true;
    } catch (const std::exception& e) {
        logError("deleteExpense", e);
        setError(QStringLiteral("Erreur lors de la suppression de la dépense"));
        return false;
    }
}

} // namespace kestrova
