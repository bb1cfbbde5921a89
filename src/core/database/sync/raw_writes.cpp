/*
 * Holds the exact text of a few write statements and looks a statement up by that text. The
 * constants come first, a list pairs each with its table and id arguments, and find indexes that
 * list on its first call. tableOf works apart from the list, by pattern, so it can name a table
 * even for a statement that find does not know.
 */
#include "core/database/sync/raw_writes.h"

#include <QList>
#include <QRegularExpression>

namespace kestrova {

const QString RawWrites::kLowerStock = QStringLiteral("UPDATE products SET stock_qty = stock_qty - ?, updated_at = ? WHERE id = ?");
const QString RawWrites::kRaiseStock = QStringLiteral("UPDATE products SET stock_qty = stock_qty + ?, updated_at = ? WHERE id = ?");
const QString RawWrites::kAddLoyaltyPoints =
    QStringLiteral("UPDATE customers SET loyalty_points = loyalty_points + ?, updated_at = ? WHERE id = ?");
const QString RawWrites::kAddTotalSpent = QStringLiteral("UPDATE customers SET total_spent = total_spent + ?, updated_at = ? WHERE id = ?");
const QString RawWrites::kDetachLoyaltyFromSale = QStringLiteral("UPDATE loyalty_transactions SET sale_id = NULL WHERE sale_id = ?");
// Both placeholders take the same sale id. The second condition also catches lines that point at
// this sale's items from a return filed under another sale.
const QString RawWrites::kDeleteReturnLinesOfSale =
    QStringLiteral("DELETE FROM sale_return_items WHERE return_id IN (SELECT id FROM sale_returns WHERE sale_id = ?)"
                   " OR sale_item_id IN (SELECT id FROM sale_items WHERE sale_id = ?)");
const QString RawWrites::kCountPromoUse =
    QStringLiteral("UPDATE promo_codes SET uses_count = uses_count + 1 WHERE id = ? AND UPPER(code) = UPPER(?)");

namespace {

// Every raw UPDATE, INSERT or DELETE that the program runs on a synchronised table. A statement
// missing here is refused in offline mode (it could not be replayed), so a new one is added with
// its code.
const QList<RawWrites::Statement>& statements() {
    // Positions count the placeholders from 0: in kLowerStock quantity is 0, time 1 and the
    // product id 2. The promo entry lists no id argument, though its argument 0 is one.
    static const QList<RawWrites::Statement> list{
        {RawWrites::kLowerStock, "products", {{2, "products"}}},
        {RawWrites::kRaiseStock, "products", {{2, "products"}}},
        {RawWrites::kAddLoyaltyPoints, "customers", {{2, "customers"}}},
        {RawWrites::kAddTotalSpent, "customers", {{2, "customers"}}},
        {RawWrites::kDetachLoyaltyFromSale, "loyalty_transactions", {{0, "sales"}}},
        {RawWrites::kDeleteReturnLinesOfSale, "sale_return_items", {{0, "sales"}, {1, "sales"}}},
        {RawWrites::kCountPromoUse, "promo_codes", {}},
    };
    return list;
}

} // namespace

const RawWrites::Statement* RawWrites::find(const QString& sql) {
    // The pointers stay valid because the list is static and const.
    static const QHash<QString, const Statement*> bySql = [] {
        QHash<QString, const Statement*> h;
        for (const Statement& s : statements()) h.insert(s.sql, &s);
        return h;
    }();
    return bySql.value(sql, nullptr);
}

QString RawWrites::tableOf(const QString& sql) {
    // Unanchored, so the first match anywhere counts; INSERT OR REPLACE INTO does not match.
    static const QRegularExpression pattern(QStringLiteral("(?:UPDATE|INSERT\\s+INTO|DELETE\\s+FROM)\\s+\"?(\\w+)\"?"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(sql);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace kestrova
