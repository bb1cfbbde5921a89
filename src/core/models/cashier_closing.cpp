/*
 * Moves a closing between its row map and its members, using two column tables as the shared list.
 * Reading, writing and the column list all loop over those tables, so an amount added there
 * reaches all three; the other columns are handled by name in each method. No key is required when
 * reading. The cash refunds have no column and are worked out from four stored amounts.
 */
#include "core/models/cashier_closing.h"

#include "core/models/row_reader.h"
#include "core/utils/money.h"

namespace kestrova {

namespace {

// The one list of columns, read and written through the same members.
struct Amount {
    const char* column;
    // Pointer to member: a.field binds before .*, so c.*a.field is the member of c that this row
    // names.
    double CashierClosing::* field;
};
constexpr Amount kAmounts[] = {
    {"opening_cash", &CashierClosing::openingCash},         {"total_cash_sales", &CashierClosing::totalCashSales},
    {"total_card_sales", &CashierClosing::totalCardSales},  {"total_check_sales", &CashierClosing::totalCheckSales},
    {"total_expenses", &CashierClosing::totalExpenses},     {"expected_cash", &CashierClosing::expectedCash},
};
struct OptionalAmount {
    const char* column;
    std::optional<double> CashierClosing::* field;
};
constexpr OptionalAmount kOptionalAmounts[] = {
    {"counted_cash", &CashierClosing::countedCash},
    {"difference", &CashierClosing::difference},
};
constexpr const char* kId = "id";
constexpr const char* kDate = "date";
constexpr const char* kNotes = "notes";
constexpr const char* kClosedAt = "closed_at";

} // namespace

CashierClosing CashierClosing::fromMap(const QVariantMap& map) {
    const RowReader r(map, "CashierClosing");
    CashierClosing c;
    c.id = r.optionalInteger(kId);
    c.date = r.optionalText(kDate).value_or(QString());
    for (const Amount& a : kAmounts) c.*a.field = r.optionalNumber(a.column).value_or(0);
    // No fallback here, unlike the amounts above: an uncounted till must stay distinct from one
    // counted at 0.
    for (const OptionalAmount& a : kOptionalAmounts) c.*a.field = r.optionalNumber(a.column);
    c.notes = r.optionalText(kNotes);
    c.closedAt = r.optionalText(kClosedAt).value_or(QString());
    return c;
}

QVariantMap CashierClosing::toMap() const {
    QVariantMap m;
    if (id) m.insert(QLatin1String(kId), *id);
    m.insert(QLatin1String(kDate), date);
    for (const Amount& a : kAmounts) m.insert(QLatin1String(a.column), this->*a.field);
    for (const OptionalAmount& a : kOptionalAmounts) m.insert(QLatin1String(a.column), nullable(this->*a.field));
    m.insert(QLatin1String(kNotes), nullable(notes));
    m.insert(QLatin1String(kClosedAt), closedAt);
    return m;
}

const QStringList& CashierClosing::columns() {
    // Built once, on the first call. The map from toMap sorts by key, so the stored order comes
    // from this list.
    static const QStringList names = [] {
        QStringList out{QLatin1String(kId), QLatin1String(kDate)};
        for (const Amount& a : kAmounts) out << QLatin1String(a.column);
        for (const OptionalAmount& a : kOptionalAmounts) out << QLatin1String(a.column);
        out << QLatin1String(kNotes) << QLatin1String(kClosedAt);
        return out;
    }();
    return names;
}

double CashierClosing::cashRefunds() const {
    // With a float of 100, cash sales of 500, expenses of 50 and 530 expected, the refunds are 20.
    const double refunds = roundCents(openingCash + totalCashSales - totalExpenses - expectedCash);
    return refunds == 0 ? 0.0 : refunds;  // never "-0,00"
}

} // namespace kestrova
