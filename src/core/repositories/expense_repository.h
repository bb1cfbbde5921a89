#pragma once
// The shop's expenses, with their totals by period, by category and in cash for one day. A period
// is taken by whole local days: from the day of `start` to the day of `end`, both included.
#include "core/database/database_service.h"
#include "core/models/expense.h"

#include <QDateTime>
#include <QList>
#include <QMap>

namespace kestrova {

class ExpenseRepository {
public:
    explicit ExpenseRepository(DatabaseService& db = DatabaseService::instance()) : db_(&db) {}
    // Over one given adapter rather than the service's active one: a worker's own connection.
    explicit ExpenseRepository(DatabaseAdapter& adapter) : fixed_(&adapter) {}

    qint64 create(const Expense& expense);  // created_at now
    void remove(qint64 id);
    // Newest day first.
    QList<Expense> getByDateRange(const QDateTime& start, const QDateTime& end);
    double getGrandTotal(const QDateTime& start, const QDateTime& end);
    // Stored category text to total; categories without expenses are absent.
    QMap<QString, double> getTotalByCategory(const QDateTime& start, const QDateTime& end);
    double getCashExpensesForDay(const QDateTime& day);
    // Day ("yyyy-MM-dd") to total; days without expenses are absent.
    QMap<QString, double> getDailyTotals(const QDateTime& start, const QDateTime& end);

private:
    DatabaseAdapter& adapter() const { return fixed_ ? *fixed_ : db_->adapter(); }

    DatabaseService* db_ = nullptr;
    DatabaseAdapter* fixed_ = nullptr;
};

} // namespace kestrova
