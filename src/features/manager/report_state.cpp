// Every figure over the report sales is summed by the database, so no period is cut at a row limit.
#include "features/manager/report_state.h"
#include "features/manager/worker_load.h"

#include "core/database/database_service.h"
#include "core/repositories/expense_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/log.h"

#include <QDebug>
#include <QTimer>

namespace kestrova {

namespace {
// Midnight on the first day of the month: the 17th at 15:20 gives the 1st at 00:00.
QDateTime startOfMonth(const QDateTime& t) { return QDateTime(QDate(t.date().year(), t.date().month(), 1), QTime(0, 0)); }
} // namespace

ReportState::ReportState(DatabaseService& db, BackOfficeError& error, QObject* parent)
    : QObject(parent), db_(db), error_(error), statsRepo_(db),
      notices_([this](const StateChange& change) { emit changed(change); }) {
    // One clock reading supplies both ends, so the start cannot land in a different month from the
    // end. No figures are read yet.
    reportEnd_ = Clock::now();
    reportStart_ = startOfMonth(reportEnd_);
}

void ReportState::fail(const QString& message) {
    // Stored before the notice, so a listener that reads the message on the notice finds the new
    // text.
    error_.set(message);
    notices_.note(Failure);
}

// Combines the given period with the filters as they are now. The caller gets a copy, so later
// filter changes do not alter a load already started with it.
SaleFilter ReportState::reportFilter(const QDateTime& start, const QDateTime& end) const {
    SaleFilter f;
    f.from = start;
    f.to = end;
    // An unset mode travels as empty text, since the filter's field is a plain string.
    f.paymentMode = reportPaymentMode_.value_or(QString());
    f.minAmount = reportMinAmount_;
    f.maxAmount = reportMaxAmount_;
    f.excludeCancelled = true;
    f.discountOnly = reportDiscountOnly_;
    // The free-items switch shows a table of free lines; it narrows no sale.
    return f;
}

QList<PaymentTotal> ReportState::loadPaymentBreakdown(const QDateTime& start, const QDateTime& end) {
    QList<PaymentTotal> out;
    for (const PaymentRevenue& p : statsRepo_.getPaymentBreakdown(reportFilter(start, end))) out.append({p.paymentMode, p.revenue});
    return out;
}

template <typename Result>
void ReportState::inBackground(quint64& generation, std::function<Result(DatabaseAdapter&)> work,
                               std::function<void(const Result*, const QString& error)> finish) {
    // The counter is held by reference and this load's number by value, so the check compares
    // against the counter as it is when the load ends. If loads 5 and 6 are started, 5 finds 6 and
    // is dropped. The counter must outlive the load, which is why members are passed.
    const quint64 mine = ++generation;
    // A newer load of the same figures runs or has written them: this one writes nothing.
    loadOnWorker<Result>(this, db_, std::move(work), std::move(finish), [mine, &generation] { return mine == generation; });
}

// Shared by the direct and the background load. Every field is written before the single Stats
// notice, so a listener does not see new totals beside old best sellers.
void ReportState::applyStats(const ReportFigures& f) {
    topProducts_ = f.topProducts;
    reportPaymentBreakdown_.clear();
    for (const PaymentRevenue& p : f.reportSales.modes) reportPaymentBreakdown_.append({p.paymentMode, p.revenue});
    periodComparison_ = f.comparison;
    hourlyStats_ = f.hours;
    peakHour_ = f.peakHour;
    highestSale_ = f.highestSale;
    freeItemsSold_ = f.freeItems;
    // Kept whole because reportPeriodStats and reportDays answer from it without another query.
    reportSales_ = f.reportSales;
    error_.clear();
    notices_.note(Stats);
}

void ReportState::loadStats(const QDateTime& start, const QDateTime& end) {
    // The period is stored before the read, so a reload queued by a filter change uses it as well.
    reportStart_ = start;
    reportEnd_ = end;
    ++statsGeneration_;  // a load still running on a worker is older than this one
    // An overtaken load never reaches its finish step, so the flag it raised has to be lowered
    // here or it would stay up.
    statsLoading_ = false;
    try {
        const Log::CallerLogs callerLogs;
        applyStats(statsRepo_.getReportFigures(start, end, reportFilter(start, end)));
    } catch (const std::exception& e) {
        BackOfficeError::log("loadStats", e);
        fail(QStringLiteral("Erreur lors du chargement des statistiques"));
    }
}

void ReportState::loadStatsInBackground(const QDateTime& start, const QDateTime& end, std::function<void()> done) {
    reportStart_ = start;
    reportEnd_ = end;
    // Built here and copied into the worker's closure, so the worker does not read filter members
    // that this thread may change.
    const SaleFilter filter = reportFilter(start, end);
    // Raised before the load starts: when the load runs at once on this thread, its finish step
    // has already lowered the flag by the time inBackground returns.
    statsLoading_ = true;
    // The best sellers take as long as every other figure together: on a second connection of
    // their own a year's refresh takes about 300 ms instead of 700 on an idle till.
    DatabaseService::WorkerStore alongside;
    try {
        alongside = db_.workerStore();
    } catch (const std::exception&) {
        // No store open: the load below says so.
    }
    inBackground<ReportFigures>(
        statsGeneration_,
        [start, end, filter, alongside](DatabaseAdapter& db) {
            return StatisticsRepository(db).getReportFigures(start, end, filter, alongside);
        },
        [this, done](const ReportFigures* figures, const QString& error) {
            // Only the newest load gets this far, so lowering the flag cannot hide one that is
            // still running.
            statsLoading_ = false;
            if (figures) {
                applyStats(*figures);
            } else {
                qWarning().noquote() << "[ManagerProvider] loadStats error: " + error;
                fail(QStringLiteral("Erreur lors du chargement des statistiques"));
            }
            // Called after success and failure alike; a caller that needs to know which has to
            // look at the error. The test is needed because calling an empty std::function throws.
            if (done) done();
        });
}

// Answers from the last applied statistics load without a query, whereas getPeriodStats reads the
// database for the period it is given.
PeriodStats ReportState::reportPeriodStats() const {
    const FilteredTotals& t = reportSales_.totals;
    return {t.saleCount, t.totalRevenue, t.averageBasket, t.totalTax};
}

QList<DailyRevenue> ReportState::reportDays() const {
    QList<DailyRevenue> out;
    for (const DayRevenue& d : reportSales_.days) out.append({d.day, d.revenue, d.saleCount});
    return out;
}

void ReportState::loadBalanceInBackground(const QDateTime& start, const QDateTime& end,
                                              std::function<void(std::optional<BalanceFigures>)> done) {
    const SaleFilter filter = reportFilter(start, end);
    inBackground<BalanceFigures>(
        balanceGeneration_,
        [start, end, filter](DatabaseAdapter& db) { return StatisticsRepository(db).getBalanceFigures(start, end, filter); },
        [this, done](const BalanceFigures* figures, const QString& error) {
            // A failure here sets no shared error and sends no notice: the previous balance stays,
            // and only the callback learns of it.
            if (!figures) {
                qWarning().noquote() << "[ManagerProvider] loadAccountingBalance error: " + error;
                if (done) done(std::nullopt);
                return;
            }
            AccountingBalance b;
            b.revenue = figures->revenue;
            b.expenses = figures->expenses;
            // Negative when expenses exceed revenue: 1200 against 1500 gives -300.
            b.netResult = b.revenue - b.expenses;
            for (const PaymentRevenue& p : figures->modes) b.paymentBreakdown.append({p.paymentMode, p.revenue});
            accountingBalance_ = b;
            notices_.note(Balance);
            // Runs after the balance is stored and announced, and receives the complete figures,
            // of which accountingBalance_ keeps only a part.
            if (done) done(*figures);
        });
}

void ReportState::loadExpensesInBackground(const QDateTime& start, const QDateTime& end, std::function<void()> done) {
    // Bundles the three reads so they are written back together; if one throws, the previous
    // expenses, categories and total all stay.
    struct Loaded {
        QList<Expense> expenses;
        QMap<QString, double> byCategory;
        double total = 0;
    };
    inBackground<Loaded>(
        expensesGeneration_,
        [start, end](DatabaseAdapter& db) {
            // Built on the adapter handed to the worker, not on db_, which belongs to this
            // object's side.
            ExpenseRepository repo(db);
            return Loaded{repo.getByDateRange(start, end), repo.getTotalByCategory(start, end), repo.getGrandTotal(start, end)};
        },
        [this, done](const Loaded* loaded, const QString& error) {
            if (loaded) {
                expenses_ = loaded->expenses;
                expensesByCategory_ = loaded->byCategory;
                expensesTotal_ = loaded->total;
                notices_.note(Expenses);
            } else {
                qWarning().noquote() << "[ManagerProvider] loadExpenses error: " + error;
                fail(QStringLiteral("Erreur lors du chargement des dépenses"));
            }
            if (done) done();
        });
}

void ReportState::scheduleStatsReload() {
    if (statsReloadQueued_) return;
    statsReloadQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Lowered before the load, so a filter change made during it queues another reload. The
        // period is read when the timer fires, so a loadStats call made in between decides it.
        statsReloadQueued_ = false;
        loadStatsInBackground(reportStart_, reportEnd_);
    });
}

void ReportState::setReportFilter(const ReportFilterChange& change) {
    if (change.paymentMode) {
        // The outer optional says whether the filter was given, the inner one what it becomes: an
        // amount given as none clears the stored amount, one left out skips its line.
        reportPaymentMode_ = *change.paymentMode;
        // Empty text means no mode, so reportPaymentMode answers none instead of an empty string.
        if (reportPaymentMode_ && reportPaymentMode_->isEmpty()) reportPaymentMode_.reset();
    }
    if (change.minAmount) reportMinAmount_ = *change.minAmount;
    if (change.maxAmount) reportMaxAmount_ = *change.maxAmount;
    if (change.discountOnly) reportDiscountOnly_ = *change.discountOnly;
    if (change.freeItemsOnly) reportFreeItemsOnly_ = *change.freeItemsOnly;
    // Tells listeners of the new filters at once, while the figures still belong to the old ones;
    // the Stats notice follows when the queued reload has finished.
    notices_.note(Filters);
    scheduleStatsReload();
}

PeriodStats ReportState::getPeriodStats(const QDateTime& start, const QDateTime& end) {
    try {
        const Log::CallerLogs callerLogs;
        const FilteredTotals t = statsRepo_.getFilteredTotals(reportFilter(start, end));
        return {t.saleCount, t.totalRevenue, t.averageBasket, t.totalTax};
    } catch (const std::exception& e) {
        BackOfficeError::log("getPeriodStats", e);
        // All zeros, the same answer as for a period without sales. The failure is logged but not
        // put in the shared error.
        return {};
    }
}

QList<DailyRevenue> ReportState::getDailyRevenue(const QDateTime& start, const QDateTime& end) {
    try {
        const Log::CallerLogs callerLogs;
        QList<DailyRevenue> out;
        for (const DayRevenue& d : statsRepo_.getDailyRevenue(reportFilter(start, end))) out.append({d.day, d.revenue, d.saleCount});
        return out;
    } catch (const std::exception& e) {
        BackOfficeError::log("getDailyRevenue", e);
        // An empty list, also the answer when no day had sales; the log alone tells the two apart.
        return {};
    }
}

std::optional<AccountingBalance> ReportState::loadAccountingBalance(const QDateTime& start, const QDateTime& end) {
    try {
        const Log::CallerLogs callerLogs;
        // The period figures, read here so a failure leaves the last balance as it was.
        const FilteredTotals totals = statsRepo_.getFilteredTotals(reportFilter(start, end));
        AccountingBalance b;
        b.revenue = totals.totalRevenue;
        // Expenses depend on the period alone, while the report filters narrow the revenue. With a
        // payment mode set, the net result is that mode's revenue less all expenses of the period.
        b.expenses = ExpenseRepository(db_).getGrandTotal(start, end);
        b.netResult = b.revenue - b.expenses;
        b.paymentBreakdown = loadPaymentBreakdown(start, end);
        accountingBalance_ = b;
        notices_.note(Balance);
        return b;
    } catch (const std::exception& e) {
        BackOfficeError::log("loadAccountingBalance", e);
        return std::nullopt;
    }
}

void ReportState::loadExpenses(const QDateTime& start, const QDateTime& end) {
    // Makes an expenses load still running on a worker outdated, so it cannot overwrite the
    // figures read here; its callback is then not called.
    ++expensesGeneration_;
    try {
        const Log::CallerLogs callerLogs;
        ExpenseRepository repo(db_);
        expenses_ = repo.getByDateRange(start, end);
        expensesByCategory_ = repo.getTotalByCategory(start, end);
        expensesTotal_ = repo.getGrandTotal(start, end);
        notices_.note(Expenses);
    } catch (const std::exception& e) {
        BackOfficeError::log("loadExpenses", e);
        fail(QStringLiteral("Erreur lors du chargement des dépenses"));
    }
}

bool ReportState::createExpense(const Expense& expense) {
    try {
        const Log::CallerLogs callerLogs;
        // Writes the row only. The expense list and totals in memory stay as they were until the
        // caller loads the expenses again.
        ExpenseRepository(db_).create(expense);
        error_.clear();
        return true;
    } catch (const std::exception& e) {
        BackOfficeError::log("createExpense", e);
        fail(QStringLiteral("Erreur lors de la création de la dépense"));
        return false;
    }
}

bool ReportState::deleteExpense(qint64 expenseId) {
    try {
        const Log::CallerLogs callerLogs;
        // As with creation, the lists held here still contain the expense until the next load.
        ExpenseRepository(db_).remove(expenseId);
        error_.clear();
        return true;
    } catch (const std::exception& e) {
        BackOfficeError::log("deleteExpense", e);
        fail(QStringLiteral("Erreur lors de la suppression de la dépense"));
        return false;
    }
}

} // namespace kestrova
