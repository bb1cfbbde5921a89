/*
 * Stores expenses and adds them up over a period, by category, by day or for cash alone. The
 * period methods share one condition and one pair of bounds, so a list and a total asked for the
 * same dates cover the same rows. The database does the summing, and the result comes back as one
 * number or as a map with an entry per group.
 */
#include "core/repositories/expense_repository.h"

#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"

namespace kestrova {

namespace {

constexpr const char* kRepo = "ExpenseRepository";
const QString kTable = QStringLiteral("expenses");
// Days compare as ranges [first day, day after the last): a stored date carrying a time still
// counts in its day.
const QString kPeriod = QStringLiteral("date >= ? AND date < ?");

// The shop's calendar days, as for sales: a time given in UTC counts in its local day.
QVariantList periodArgs(const QDateTime& start, const QDateTime& end) {
    // From the 3rd at 18:00 to the 5th at 09:00, the bounds are the 3rd and the 6th, so an expense
    // of the 5th at 23:59 still counts. The day is added to the date, not as 24 hours to the time,
    // so a clock change cannot shift the bound.
    return {dayText(start.toLocalTime().date()), dayText(end.toLocalTime().date().addDays(1))};
}

double total(const Rows& rows) {
    // A missing row and a null both read as 0, so callers get a plain number for a period without
    // expenses.
    if (rows.isEmpty()) return 0;
    const QVariant v = rows.first().value(QStringLiteral("total"));
    return v.isNull() ? 0 : v.toDouble();
}

} // namespace

qint64 ExpenseRepository::create(const Expense& expense) {
    return loggedCall(kRepo, "create", [&] {
        QVariantMap row = expense.toMap();
        // Replaces any created_at from the record. Periods filter on the separate date column, so
        // an expense entered late still counts in its own day.
        row.insert(QStringLiteral("created_at"), nowIso());
        return adapter().insert(kTable, row);
    });
}

void ExpenseRepository::remove(qint64 id) {
    loggedCall(kRepo, "delete", [&] { adapter().remove(kTable, QStringLiteral("id = ?"), {id}); });
}

QList<Expense> ExpenseRepository::getByDateRange(const QDateTime& start, const QDateTime& end) {
    return loggedCall(kRepo, "getByDateRange", [&] {
        DatabaseAdapter::Query q;
        q.where = kPeriod;
        q.whereArgs = periodArgs(start, end);
        // Among expenses with the same date, the higher id comes first.
        q.orderBy = QStringLiteral("date DESC, id DESC");
        return recordsOf<Expense>(adapter().query(kTable, q));
    });
}

double ExpenseRepository::getGrandTotal(const QDateTime& start, const QDateTime& end) {
    return loggedCall(kRepo, "getGrandTotal", [&] {
        return total(adapter().rawQuery(
            QStringLiteral("SELECT COALESCE(SUM(amount), 0) AS total FROM expenses WHERE ") + kPeriod,
            periodArgs(start, end)));
    });
}

QMap<QString, double> ExpenseRepository::getTotalByCategory(const QDateTime& start, const QDateTime& end) {
    return loggedCall(kRepo, "getTotalByCategory", [&] {
        QMap<QString, double> out;
        const Rows rows = adapter().rawQuery(
            QStringLiteral("SELECT category, COALESCE(SUM(amount), 0) AS total FROM expenses WHERE ") + kPeriod +
                QStringLiteral(" GROUP BY category"),
            periodArgs(start, end));
        // QMap sorts by key, so the query needs no ORDER BY.
        for (const Row& row : rows) out.insert(row.value(QStringLiteral("category")).toString(), row.value(QStringLiteral("total")).toDouble());
        return out;
    });
}

double ExpenseRepository::getCashExpensesForDay(const QDateTime& day) {
    return loggedCall(kRepo, "getCashExpensesForDay", [&] {
        // The same day as start and end makes a range of one whole day. The payment mode is
        // appended last because its placeholder follows the two of the period.
        return total(adapter().rawQuery(
            QStringLiteral("SELECT COALESCE(SUM(amount), 0) AS total FROM expenses WHERE ") + kPeriod +
                QStringLiteral(" AND payment_mode = ?"),
            periodArgs(day, day) << QStringLiteral("cash")));
    });
}

QMap<QString, double> ExpenseRepository::getDailyTotals(const QDateTime& start, const QDateTime& end) {
    return loggedCall(kRepo, "getDailyTotals", [&] {
        QMap<QString, double> out;
        // Cutting the date to ten characters puts a bare day and the same day with a time in one
        // group: 12.50 and 7.50 give a single 20.00. Grouped by the full text they would be two
        // rows, and the second insert would replace the first.
        const Rows rows = adapter().rawQuery(
            QStringLiteral("SELECT SUBSTR(date, 1, 10) AS day, COALESCE(SUM(amount), 0) AS total FROM expenses WHERE ") +
                kPeriod + QStringLiteral(" GROUP BY SUBSTR(date, 1, 10)"),
            periodArgs(start, end));
        for (const Row& row : rows) out.insert(row.value(QStringLiteral("day")).toString(), row.value(QStringLiteral("total")).toDouble());
        return out;
    });
}

} // namespace kestrova
