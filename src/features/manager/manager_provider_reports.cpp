// ManagerProvider: the report period's statistics, the report filters, the balance and expenses.
// Every figure over the report sales is summed by the database, so no period is cut at a row limit.
#include "features/manager/manager_provider.h"

#include "core/database/database_service.h"
#include "core/repositories/expense_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/log.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrova {

// Gathers the period and the current report filters into the one SaleFilter that the payment
// breakdown, statistics and revenue queries share, so all of them count the same sales. An amount
// left unset stays unset in the filter.
SaleFilter ManagerProvider::reportFilter(const QDateTime& start, const QDateTime& end) const {
    SaleFilter f;
    f.from = start;
    f.to = end;
    f.paymentMode = reportPaymentMode_.value_or(QString());
    f.minAmount = reportMinAmount_;
    f.maxAmount = reportMaxAmount_;
    // Set whatever the filters are, so a cancelled sale adds to none of the figures read through
    // this filter.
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

// Runs work on a pooled thread and finish back on this object's thread, with either a result or
// null and an error text. work must therefore use nothing but its adapter and copied values, while
// finish may write the fields. Each kind of figure has its own counter: if load A takes 1 and load
// B then takes 2, A ends with 1 != 2 and its finish is skipped, so the late, older figures cannot
// overwrite B's.
template <typename Result>
void ManagerProvider::inBackground(quint64& generation, std::function<Result(DatabaseAdapter&)> work,
                                   std::function<void(const Result*, const QString& error)> finish) {
    const quint64 mine = ++generation;
    DatabaseService::WorkerStore store;
    try {
        store = db_.workerStore();
        if (!store) {
            // A store no worker can open by itself (a test's own adapter): read here.
            const Result result = work(db_.adapter());
            // This path calls finish before inBackground returns, so a caller has to raise its
            // loading flag first.
            finish(&result, {});
            return;
        }
    } catch (const std::exception& e) {
        finish(nullptr, errorText(e));
        return;
    }
    struct Outcome {
        std::optional<Result> result;
        QString error;
    };
    auto* watcher = new QFutureWatcher<Outcome>(this);
    // Connected before setFuture so that a quick task cannot finish unnoticed. With this as
    // context the handler is dropped when the provider dies, which keeps the reference to
    // generation, one of its fields, valid whenever the handler runs.
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [watcher, mine, &generation, finish] {
        // Deferred, since the watcher is still emitting and its result is read below; it stands
        // before the check so that overtaken loads free their watcher too.
        watcher->deleteLater();
        if (mine != generation) return;  // a newer load of the same figures runs or has written them
        const Outcome outcome = watcher->result();
        try {
            finish(outcome.result ? &*outcome.result : nullptr, outcome.error);
        } catch (const std::exception& e) {
            qWarning().noquote() << "[ManagerProvider] background load error: " + errorText(e);
        }
    });
    // store and work are copied in and this is not, because the task can outlive the provider:
    // destroying a watcher does not stop or wait for its future.
    watcher->setFuture(QtConcurrent::run([store, work]() {
        Outcome outcome;
        try {
            const std::shared_ptr<DatabaseAdapter> adapter = store();
            outcome.result = work(*adapter);
        } catch (const std::exception& e) {
            // Turned into text here because QtConcurrent carries across threads just exceptions
            // derived from QException; another type would arrive without its message.
            outcome.error = errorText(e);
        }
        return outcome;
    }));
}

void ManagerProvider::applyStats(const ReportFigures& f) {
    topProducts_ = f.topProducts;
    reportPaymentBreakdown_.clear();
    for (const PaymentRevenue& p : f.reportSales.modes) reportPaymentBreakdown_.append({p.paymentMode, p.revenue});
    periodComparison_ = f.comparison;
    hourlyStats_ = f.hours;
    peakHour_ = f.peakHour;
    highestSale_ = f.highestSale;
    freeItemsSold_ = f.freeItems;
    reportSales_ = f.reportSales;
    clearError();
    notify();
}

void ManagerProvider::loadStats(const QDateTime& start, const QDateTime& end) {
    reportStart_ = start;
    reportEnd_ = end;
    ++statsGeneration_;  // a load still running on a worker is older than this one
    // The overtaken load will not reach its finish, which is where the flag is lowered, so it is
    // lowered here.
    statsLoading_ = false;
    try {
        const Log::CallerLogs callerLogs;
        applyStats(statsRepo_.getReportFigures(start, end, reportFilter(start, end)));
    } catch (const std::exception& e) {
        logError("loadStats", e);
        setError(QStringLiteral("Erreur lors du chargement des statistiques"));
    }
}

void ManagerProvider::loadStatsInBackground(const QDateTime& start, const QDateTime& end, std::function<void()> done) {
    reportStart_ = start;
    reportEnd_ = end;
    const SaleFilter filter = reportFilter(start, end);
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
            // Reached by the newest load alone: with two running, the end of the first leaves the
            // flag up and the end of the second lowers it.
            statsLoading_ = false;
            if (figures) {
                applyStats(*figures);
            } else {
                qWarning().noquote() << "[ManagerProvider] loadStats error: " + error;
                setError(QStringLiteral("Erreur lors du chargement des statistiques"));
            }
            // Runs after success and failure alike, once the fields are written, but not for a
            // load that a newer one overtook.
            if (done) done();
        });
}

PeriodStats ManagerProvider::reportPeriodStats() const {
    const FilteredTotals& t = reportSales_.totals;
    return {t.saleCount, t.totalRevenue, t.averageBasket, t.totalTax};
}

QList<DailyRevenue> ManagerProvider::reportDays() const {
    QList<DailyRevenue> out;
    for (const DayRevenue& d : reportSales_.days) out.append({d.day, d.revenue, d.saleCount});
    return out;
}

void ManagerProvider::loadBalanceInBackground(const QDateTime& start, const QDateTime& end,
                                              std::function<void(std::optional<BalanceFigures>)> done) {
    const SaleFilter filter = reportFilter(start, end);
    inBackground<BalanceFigures>(
        balanceGeneration_,
        [start, end, filter](DatabaseAdapter& db) { return StatisticsRepository(db).getBalanceFigures(start, end, filter); },
        [this, done](const BalanceFigures* figures, const QString& error) {
            // A failure leaves the last balance in place and is told to the caller through nullopt
            // rather than error().
            if (!figures) {
                qWarning().noquote() << "[ManagerProvider] loadAccountingBalance error: " + error;
                if (done) done(std::nullopt);
                return;
            }
            AccountingBalance b;
            b.revenue = figures->revenue;
            b.expenses = figures->expenses;
            b.netResult = b.revenue - b.expenses;
            for (const PaymentRevenue& p : figures->modes) b.paymentBreakdown.append({p.paymentMode, p.revenue});
            accountingBalance_ = b;
            notify();
            if (done) done(*figures);
        });
}

void ManagerProvider::loadExpensesInBackground(const QDateTime& start, const QDateTime& end, std::function<void()> done) {
    struct Loaded {
        QList<Expense> expenses;
        QMap<QString, double> byCategory;
        double total = 0;
    };
    inBackground<Loaded>(
        expensesGeneration_,
        [start, end](DatabaseAdapter& db) {
            ExpenseRepository repo(db);
            return Loaded{repo.getByDateRange(start, end), repo.getTotalByCategory(start, end), repo.getGrandTotal(start, end)};
        },
        [this, done](const Loaded* loaded, const QString& error) {
            if (loaded) {
                expenses_ = loaded->expenses;
                expensesByCategory_ = loaded->byCategory;
                expensesTotal_ = loaded->total;
                notify();
            } else {
                qWarning().noquote() << "[ManagerProvider] loadExpenses error: " + error;
                setError(QStringLiteral("Erreur lors du chargement des dépenses"));
            }
            if (done) done();
        });
}

// Merges filter changes made in a row: if a mode, a minimum and a maximum are set one after
// another, the first call queues a reload, the next two return, and one load runs with all three
// once control is back in the event loop.
void ManagerProvider::scheduleStatsReload() {
    if (statsReloadQueued_) return;
    statsReloadQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        statsReloadQueued_ = false;
        loadStatsInBackground(reportStart_, reportEnd_);
    });
}

void ManagerProvider::setReportFilter(const ReportFilterChange& change) {
    // A member left unset keeps its filter: a change holding just a minimum of 20 leaves mode,
    // maximum and both switches alone.
    if (change.paymentMode) {
        reportPaymentMode_ = *change.paymentMode;
        if (reportPaymentMode_ && reportPaymentMode_->isEmpty()) reportPaymentMode_.reset();
    }
    if (change.minAmount) reportMinAmount_ = *change.minAmount;
    if (change.maxAmount) reportMaxAmount_ = *change.maxAmount;
    if (change.discountOnly) reportDiscountOnly_ = *change.discountOnly;
    if (change.freeItemsOnly) reportFreeItemsOnly_ = *change.freeItemsOnly;
    // Tells the screens of the new filter at once; the figures still belong to the old one until
    // the queued reload ends.
    notify();
    scheduleStatsReload();
}

// Stores nothing, and on failure returns zeros with the cause in the log, so the result alone
// cannot tell a failed read from a period with no sales.
PeriodStats ManagerProvider::getPeriodStats(const QDateTime& start, const QDateTime& end) {
    try {
        const Log::CallerLogs callerLogs;
        const FilteredTotals t = statsRepo_.getFilteredTotals(reportFilter(start, end));
        return {t.saleCount, t.totalRevenue, t.averageBasket, t.totalTax};
    } catch (const std::exception& e) {
        logError("getPeriodStats", e);
        return {};
    }
}

QList<DailyRevenue> ManagerProvider::getDailyRevenue(const QDateTime& start, const QDateTime& end) {
    try {
        const Log::CallerLogs callerLogs;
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
        const Log::CallerLogs callerLogs;
        // The period figures, read here so a failure leaves the last balance as it was.
        const FilteredTotals totals = statsRepo_.getFilteredTotals(reportFilter(start, end));
        AccountingBalance b;
        b.revenue = totals.totalRevenue;
        // The report filters do not reach the expenses: with a payment mode chosen, revenue counts
        // that mode's sales while the expenses are still those of the whole period.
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
    // Makes a background load still running drop its result, which would otherwise replace the
    // newer one read here.
    ++expensesGeneration_;
    try {
        const Log::CallerLogs callerLogs;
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

// Writes the row without reading the list, categories or total again; a caller that shows them has
// to load the expenses afterwards.
bool ManagerProvider::createExpense(const Expense& expense) {
    try {
        const Log::CallerLogs callerLogs;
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
        const Log::CallerLogs callerLogs;
        ExpenseRepository(db_).remove(expenseId);
        // Clears what an earlier failure left, so that after a true result error() holds no old
        // message.
        clearError();
        return true;
    } catch (const std::exception& e) {
        logError("deleteExpense", e);
        setError(QStringLiteral("Erreur lors de la suppression de la dépense"));
        return false;
    }
}

} // namespace kestrova
