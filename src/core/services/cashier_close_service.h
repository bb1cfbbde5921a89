#pragma once
// The cash figures of a business day and its closing: the one place where they are computed and
// where the closing rows (one per calendar day) are stored, read, corrected and deleted. Every
// statement goes to the active adapter of the moment, so offline closings are journalled like any
// other write of a synchronised table.
#include "core/database/database_adapter.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/expense_repository.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace kestrova {

// The day statistics: the counted sales of a day (total above 0, cancelled ones included) by
// payment mode, the day's cash expenses, the opening float and the cash the drawer should hold.
struct DayStats {
    double totalCashSales = 0;
    double totalCardSales = 0;
    double totalCheckSales = 0;
    qint64 saleCount = 0;
    double totalCashExpenses = 0;
    double openingCash = 0;
    double expectedCash = 0;  // openingCash + totalCashSales - totalCashExpenses

    double totalSales() const;
};

class CashierCloseService {
public:
    static CashierCloseService& instance();

    // The opening float when no earlier closing counted one and the setting cannot be read.
    static constexpr double kDefaultOpeningCash = 5000;

    // "yyyy-MM-dd" of the moment in local time: the `date` of a closing row.
    static QString dayKey(const QDateTime& moment);

    // The figures of the moment's calendar day. Throws on a storage failure.
    DayStats computeDayStats(const QDateTime& moment);
    // Computes the day's figures afresh and stores the closing of the moment's day. A day that
    // already has a closing is refused (RuleViolation), so a second till never overwrites the first
    // count, nor is told it closed when the server kept the other row. Throws on failure.
    void closeDay(const QDateTime& moment, const std::optional<QString>& notes, double countedCash);
    // Sets the counted cash, the notes and the difference against the stored expected cash.
    // Throws RuleViolation "Clôture introuvable (id=…)" when the closing is not there.
    void updateClosing(qint64 id, const std::optional<QString>& notes, double countedCash);
    // An id that matches nothing deletes nothing. Throws on a storage failure.
    void deleteClosing(qint64 id);

    // The number of the closed day's counted sales made up to the closing's `closed_at`: the sales
    // its stored figures were summed from (the count is not stored). Throws on a storage failure.
    qint64 saleCountOf(const Row& closing);

    // The reads never fail: a storage failure is logged and gives the empty answer.
    Rows getClosingHistory();  // the 30 newest days first
    bool isClosedToday();
    std::optional<Row> getTodayClosing();
    std::optional<Row> getClosingById(qint64 id);

    static constexpr int kHistoryLength = 30;

private:
    CashierCloseService() = default;

    std::optional<Row> closingOfDay(const QString& day);
    // The day's counted sales grouped by payment mode, those up to `until` only when it is given.
    Rows salesByMode(const QDate& day, const std::optional<QString>& until = std::nullopt);
    double openingCash(const QString& day);

    ExpenseRepository expenses_;
    ConfigRepository config_;
};

} // namespace kestrova
