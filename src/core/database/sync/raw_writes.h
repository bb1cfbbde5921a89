#pragma once
// The registry of the program's own raw write statements on the synchronised tables. Only these
// texts, to the letter, are journaled offline and replayed on the server, so a journal read back
// from a file cannot run other SQL there. Each entry says which arguments are ids, and of which
// table, so a replay that renumbers a row can rewrite the statements that name it.
#include <QHash>
#include <QString>

namespace kestrova {

class RawWrites {
public:
    struct Statement {
        QString sql;
        QString table;                 // the table it writes
        QHash<int, QString> idArgs;    // argument position (from 0) -> table whose id it holds
    };

    // The statements, by name; call sites use these names, never a copy of the text.
    // Stock lowered by a sale line, raised back by a return: quantity, time, product.
    static const QString kLowerStock;
    static const QString kRaiseStock;
    // Loyalty points moved, total spent raised: amount, time, customer.
    static const QString kAddLoyaltyPoints;
    static const QString kAddTotalSpent;
    // A deleted sale's loyalty movements stay, detached from it: sale.
    static const QString kDetachLoyaltyFromSale;
    // A deleted sale's return lines go with it, whatever store made them: sale, sale.
    static const QString kDeleteReturnLinesOfSale;
    // One use of a server's promo code, counted on the row of that id and that text: id, code.
    static const QString kCountPromoUse;

    // The registered statement of exactly this text, or none.
    static const Statement* find(const QString& sql);
    // The table a raw write names after UPDATE, INSERT INTO or DELETE FROM (any case, optionally
    // quoted); empty when there is none.
    static QString tableOf(const QString& sql);
};

} // namespace kestrova
