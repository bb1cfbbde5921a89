#pragma once
// The cash figures of a business day and its closing: the one place where they are computed and
// where the closing rows (one per calendar day) are stored, read, corrected and deleted. Every
// statement goes to the active adapter of the moment, so offline closings are journalled like any
// other write of a synchronised table.
#include "core/database/database_adapter.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/expense_repository.h"
#include "core/utils/errors.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace kestrova {

// The day statistics: the counted sales of a day (total above 0, cancelled ones included) by
// payment mode, the cash handed back that day for returns of cash sales, the day's cash expenses,
// the opening float and the cash the drawer should hold.
struct DayStats {
    double totalCashSales = 0;
    double totalCardSales = 0;
    double totalCheckSales = 0;
    qint64 saleCount = 0;
    // Refunds made that day (by return date) of sales paid in cash, whatever day they were sold:
    // the sales figures keep a returned sale, the drawer does not keep its money.
    double totalCashRefunds = 0;
    double totalCashExpenses = 0;
    double openingCash = 0;
    double expectedCash = 0;  // openingCash + totalCashSales - totalCashRefunds - totalCashExpenses

    double totalSales() const;
    bool operator==(const DayStats&) const = default;
};

// A closing refused because the day's figures are no longer those the screen showed (a sale or an
// expense stored since): the screen shows `stats` and asks again.
class DayFiguresChanged : public RuleViolation {
public:
    DayFiguresChanged(const QString& message, DayStats stats) : RuleViolation(message), stats_(stats) {}
    const DayStats& stats() const { return stats_; }

private:
    DayStats stats_;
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
    // Stores the closing of the moment's day with its figures computed afresh, the check that the
    // day is still open and the write in one transaction. A day that already has a closing is
    // refused (RuleViolation), so a second till never overwrites the first count. With `shown`, the
    // figures a screen showed: when they differ from the fresh ones nothing is stored and
    // DayFiguresChanged carries the new figures. Throws on failure.
    // Counted cash above validators::kMaxPrice (or not a number) is refused with this message,
    // as RuleViolation, before anything is read or stored.
    static QString countedTooLarge();
    void closeDay(const QDateTime& moment, const std::optional<QString>& notes, double countedCash,
                  const std::optional<DayStats>& shown = std::nullopt);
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

    static std::optional<Row> closingOfDay(DatabaseAdapter& db, const QString& day);
    DayStats dayStats(DatabaseAdapter& db, const QDateTime& moment);
    // The day's counted sales grouped by payment mode, those up to `until` only when it is given.
    static Rows salesByMode(DatabaseAdapter& db, const QDate& day, const std::optional<QString>& until = std::nullopt);
    static double cashRefunds(DatabaseAdapter& db, const QDate& day);
    double openingCash(DatabaseAdapter& db, const QString& day);

    ConfigRepository config_;
};

} // namespace kestrova
