/*
 * Computes what a day's drawer should hold and stores it beside what was counted. The figures come
 * from sales grouped by payment mode, refunds, expenses and the previous count, and closeDay
 * computes them again inside its own transaction before inserting the row. Days are linked: the
 * cash counted at one closing is the opening float of the next, so correcting or deleting a
 * closing changes the figures computed for a later day. Writes log a failure and pass it on, while
 * the history and lookup reads log it and give an empty answer.
 */
#include "core/services/cashier_close_service.h"

#include "core/database/database_service.h"
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "core/utils/money.h"
#include "core/utils/validators.h"

#include <QDebug>
#include <cmath>

namespace kestrova {

namespace {

const QString kTable = QStringLiteral("cashier_closings");

// Runs a failing operation's log line the service's way, then passes the failure on.
template <class Body>
auto logged(const char* operation, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[CashierCloseService] %1 error: %2").arg(QLatin1String(operation), errorText(e));
        // Rethrows the same object, so a DayFiguresChanged reaches the caller with its type and
        // its figures intact.
        throw;
    }
}

// The same for the reads, which answer `fallback` instead of failing.
template <class Body, class T>
T loggedRead(const char* operation, T fallback, Body&& body) {
    try {
        // The failure is logged once, by `logged`, and stops here.
        return logged(operation, std::forward<Body>(body));
    } catch (const std::exception&) {
        return fallback;
    }
}

// A count beyond any shop's drawer is a slip (a scanned code in the field), never stored.
void checkCounted(double countedCash) {
    // The finite test is needed for NaN, which compares false with the maximum and would otherwise
    // pass.
    if (!std::isfinite(countedCash) || countedCash > validators::kMaxPrice)
        throw RuleViolation(CashierCloseService::countedTooLarge());
}

DatabaseAdapter& adapter() { return DatabaseService::instance().adapter(); }

std::optional<Row> firstRow(const Rows& rows) {
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

// Absent and empty notes are both stored as NULL.
QVariant notesValue(const std::optional<QString>& notes) {
    if (!notes || notes->isEmpty()) return QVariant();
    return *notes;
}

} // namespace

double DayStats::totalSales() const { return roundCents(totalCashSales + totalCardSales + totalCheckSales); }

CashierCloseService& CashierCloseService::instance() {
    static CashierCloseService service;
    return service;
}

QString CashierCloseService::dayKey(const QDateTime& moment) { return toIso(moment).left(10); }

DayStats CashierCloseService::computeDayStats(const QDateTime& moment) {
    return logged("computeDayStats", [&] { return dayStats(adapter(), moment); });
}

// Takes the adapter as a parameter so that closeDay can read through its transaction and
// computeDayStats through the active adapter, with the same arithmetic for both.
DayStats CashierCloseService::dayStats(DatabaseAdapter& db, const QDateTime& moment) {
    const QString day = dayKey(moment);
    const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    DayStats stats;
    for (const Row& group : salesByMode(db, date)) {
        const QString mode = group.value(QStringLiteral("payment_mode")).toString();
        const double total = roundCents(group.value(QStringLiteral("total")).toDouble());
        if (mode == QLatin1String("cash")) stats.totalCashSales = total;
        else if (mode == QLatin1String("card")) stats.totalCardSales = total;
        else if (mode == QLatin1String("check")) stats.totalCheckSales = total;
        // Counts the sales of every group, including one whose mode is none of the three above and
        // so adds to no total.
        stats.saleCount += group.value(QStringLiteral("cnt")).toLongLong();
    }
    stats.totalCashRefunds = cashRefunds(db, date);
    stats.totalCashExpenses = roundCents(ExpenseRepository(db).getCashExpensesForDay(moment));
    stats.openingCash = openingCash(db, day);
    // Card and check sales stay out, as they put no cash in the drawer. With 5000 at opening,
    // 1200.50 of cash sales, 200 refunded and 150.25 of expenses, the drawer should hold 5850.25.
    stats.expectedCash =
        roundCents(stats.openingCash + stats.totalCashSales - stats.totalCashRefunds - stats.totalCashExpenses);
    return stats;
}

// The return gives the date and the amount, but the payment mode is known only from the sale,
// hence the join. A day without returns sums to NULL, which COALESCE turns into 0.
double CashierCloseService::cashRefunds(DatabaseAdapter& db, const QDate& day) {
    const Rows rows = db.rawQuery(
        QStringLiteral("SELECT COALESCE(SUM(sr.total_refund), 0) AS refunded FROM sale_returns sr"
                       " JOIN sales s ON s.id = sr.sale_id"
                       " WHERE sr.return_date >= ? AND sr.return_date < ? AND s.payment_mode = ?"),
        {dayStartIso(day), nextDayStartIso(day), QStringLiteral("cash")});
    return rows.isEmpty() ? 0.0 : roundCents(rows.first().value(QStringLiteral("refunded")).toDouble());
}

Rows CashierCloseService::salesByMode(DatabaseAdapter& db, const QDate& day, const std::optional<QString>& until) {
    // The calendar day as a range of stored texts, so a day of 23 or 25 hours is whole.
    QString sql = QStringLiteral("SELECT payment_mode, COALESCE(SUM(total_amount), 0) AS total, COUNT(*) AS cnt FROM sales"
                                 " WHERE date_time >= ? AND date_time < ? AND total_amount > 0");
    QVariantList args{dayStartIso(day), nextDayStartIso(day)};
    // The bound is inclusive and compared as text, like the day's limits, so it must be written in
    // the same form as `date_time`.
    if (until) {
        sql += QStringLiteral(" AND date_time <= ?");
        args << *until;
    }
    return db.rawQuery(sql + QStringLiteral(" GROUP BY payment_mode"), args);
}

// The row passed in must carry `date` and `closed_at`; without the second the count would not stop
// at the closing.
qint64 CashierCloseService::saleCountOf(const Row& closing) {
    return logged("saleCountOf", [&] {
        const QDate day = QDate::fromString(closing.value(QStringLiteral("date")).toString(), QStringLiteral("yyyy-MM-dd"));
        qint64 count = 0;
        for (const Row& group : salesByMode(adapter(), day, closing.value(QStringLiteral("closed_at")).toString()))
            count += group.value(QStringLiteral("cnt")).toLongLong();
        return count;
    });
}

// Days may be missing between closings: with closings on the 1st and the 3rd, the 4th opens with
// the count of the 3rd, and the 3rd with that of the 1st. Comparing and sorting dates as text
// works because yyyy-MM-dd sorts in calendar order.
double CashierCloseService::openingCash(DatabaseAdapter& db, const QString& day) {
    DatabaseAdapter::Query q;
    q.columns = {QStringLiteral("counted_cash")};
    q.where = QStringLiteral("date < ?");
    q.whereArgs = {day};
    q.orderBy = QStringLiteral("date DESC");
    q.limit = 1;
    const Rows rows = db.query(kTable, q);
    // Only the latest earlier closing counts: an empty count there does not reach further back.
    if (!rows.isEmpty()) {
        const QVariant counted = rows.first().value(QStringLiteral("counted_cash"));
        if (!counted.isNull()) return counted.toDouble();
    }
    return config_.getNumber(QStringLiteral("opening_cash_default"), kDefaultOpeningCash);
}

QString CashierCloseService::countedTooLarge() {
    return QStringLiteral("Montant hors limites (1 000 000 000 au plus)");
}

void CashierCloseService::closeDay(const QDateTime& moment, const std::optional<QString>& notes, double countedCash,
                                   const std::optional<DayStats>& shown) {
    logged("closeDay", [&] {
        checkCounted(countedCash);
        const QString day = dayKey(moment);
        const QString shortDay = formatters::formatDateShort(moment);
        const QString refused = QStringLiteral("La journée du %1 est déjà clôturée").arg(shortDay);
        // The check and the write in one transaction: on the local file it holds the write lock
        // from the start; on the server a till that wrote the day's row meanwhile makes the insert
        // wait for its commit, then store nothing, which is refused the same way.
        adapter().transaction([&](DatabaseAdapter& tx) {
            if (closingOfDay(tx, day)) throw RuleViolation(refused);
            const DayStats stats = dayStats(tx, moment);
            // Exact equality suits these doubles because both sides come from the same queries and
            // rounding. It covers the sale count too, so a new cash sale of 30 offset by a new
            // expense of 30 is still noticed although the expected cash is the same.
            if (shown && *shown != stats)
                throw DayFiguresChanged(QStringLiteral("Les chiffres du %1 ont changé depuis leur affichage : vérifiez-les "
                                                       "puis validez à nouveau")
                                            .arg(shortDay),
                                        stats);
            Row row;
            row.insert(QStringLiteral("date"), day);
            row.insert(QStringLiteral("opening_cash"), stats.openingCash);
            row.insert(QStringLiteral("total_cash_sales"), stats.totalCashSales);
            row.insert(QStringLiteral("total_card_sales"), stats.totalCardSales);
            row.insert(QStringLiteral("total_check_sales"), stats.totalCheckSales);
            row.insert(QStringLiteral("total_expenses"), stats.totalCashExpenses);
            // Refunds get no column of their own; within the row they show only through this
            // figure.
            row.insert(QStringLiteral("expected_cash"), stats.expectedCash);
            row.insert(QStringLiteral("counted_cash"), countedCash);
            // Negative when cash is missing: 5840 counted against 5850.25 expected gives -10.25.
            row.insert(QStringLiteral("difference"), roundCents(countedCash - stats.expectedCash));
            row.insert(QStringLiteral("notes"), notesValue(notes));
            // saleCountOf later uses this moment as its upper bound, so changing it would change
            // the sale count reported for the closing.
            row.insert(QStringLiteral("closed_at"), nowIso());
            if (tx.insert(kTable, row, DatabaseAdapter::Conflict::Ignore) <= 0) throw RuleViolation(refused);
        });
        qInfo().noquote() << QStringLiteral("[CashierCloseService] Day %1 closed").arg(day);
    });
}

// Measures the new count against the expected cash stored at closing, not against fresh figures,
// so sales or expenses recorded since do not move the difference. Against 5850.25, a count
// corrected to 5860 gives 9.75. The notes are replaced as a whole: passing none clears them.
void CashierCloseService::updateClosing(qint64 id, const std::optional<QString>& notes, double countedCash) {
    logged("updateClosing", [&] {
        checkCounted(countedCash);
        const std::optional<Row> closing = getClosingById(id);
        if (!closing) throw RuleViolation(QStringLiteral("Clôture introuvable (id=%1)").arg(id));
        const double expected = closing->value(QStringLiteral("expected_cash")).toDouble();
        Row values;
        values.insert(QStringLiteral("counted_cash"), countedCash);
        values.insert(QStringLiteral("difference"), roundCents(countedCash - expected));
        values.insert(QStringLiteral("notes"), notesValue(notes));
        // No row changed means the closing went away between the read and this write, which is
        // refused like an unknown id.
        if (adapter().update(kTable, values, QStringLiteral("id = ?"), {id}) == 0)
            throw RuleViolation(QStringLiteral("Clôture introuvable (id=%1)").arg(id));
        qInfo().noquote() << QStringLiteral("[CashierCloseService] Closing %1 updated").arg(id);
    });
}

// Once its row is gone the day can be closed again, and the next day's float comes from the
// closing before it, or from the setting when there is none.
void CashierCloseService::deleteClosing(qint64 id) {
    logged("deleteClosing", [&] {
        adapter().remove(kTable, QStringLiteral("id = ?"), {id});
        qInfo().noquote() << QStringLiteral("[CashierCloseService] Closing %1 deleted").arg(id);
    });
}

Rows CashierCloseService::getClosingHistory() {
    return loggedRead("getClosingHistory", Rows{}, [&] {
        DatabaseAdapter::Query q;
        q.orderBy = QStringLiteral("date DESC");
        q.limit = kHistoryLength;
        return adapter().query(kTable, q);
    });
}

// A storage failure also answers false, so this is a hint for display; closeDay makes its own
// check before it writes.
bool CashierCloseService::isClosedToday() {
    return loggedRead("isClosedToday", false, [&] { return closingOfDay(adapter(), dayKey(Clock::now())).has_value(); });
}

std::optional<Row> CashierCloseService::getTodayClosing() {
    return loggedRead("getTodayClosing", std::optional<Row>{}, [&] { return closingOfDay(adapter(), dayKey(Clock::now())); });
}

std::optional<Row> CashierCloseService::getClosingById(qint64 id) {
    return loggedRead("getClosingById", std::optional<Row>{}, [&] {
        DatabaseAdapter::Query q;
        q.where = QStringLiteral("id = ?");
        q.whereArgs = {id};
        q.limit = 1;
        return firstRow(adapter().query(kTable, q));
    });
}

// Takes the adapter so that closeDay's check runs in the same transaction as its insert.
std::optional<Row> CashierCloseService::closingOfDay(DatabaseAdapter& db, const QString& day) {
    DatabaseAdapter::Query q;
    q.where = QStringLiteral("date = ?");
    q.whereArgs = {day};
    q.limit = 1;
    return firstRow(db.query(kTable, q));
}

} // namespace kestrova
