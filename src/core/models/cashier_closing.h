#pragma once
// One `cashier_closings` row: the closing of one calendar day, with the figures stored at closing
// time, the cash counted, the gap and a note.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kestrova {

class CashierClosing {
public:
    std::optional<qint64> id;
    QString date;  // the closed day, "yyyy-MM-dd"; empty when the row has none
    double openingCash = 0;
    double totalCashSales = 0;
    double totalCardSales = 0;
    double totalCheckSales = 0;
    double totalExpenses = 0;  // the day's expenses paid in cash
    double expectedCash = 0;
    std::optional<double> countedCash;
    std::optional<double> difference;  // counted minus expected, as stored
    std::optional<QString> notes;
    QString closedAt;

    // A missing or empty amount reads as 0 (the count and the gap as none). Throws InvalidRecord
    // on a value of the wrong kind.
    static CashierClosing fromMap(const QVariantMap& map);
    // Every column, none left out (id only when there is one).
    QVariantMap toMap() const;
    // The table's columns in their stored order.
    static const QStringList& columns();

    // The cash refunds the expected cash was lowered by. The row keeps no column of its own for
    // them: they are what the stored expected cash leaves out of the float plus the cash sales
    // less the expenses, so a closing stored before refunds were counted reads 0.
    double cashRefunds() const;
    double countedOrZero() const { return countedCash.value_or(0); }
    double differenceOrZero() const { return difference.value_or(0); }
};

} // namespace kestrova
