#pragma once
// Conditions of the sales history and of the report figures; each one given adds a condition.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace kestrova {

struct SaleFilter {
    std::optional<QDateTime> from;  // date_time >= from
    std::optional<QDateTime> to;    // date_time <= to
    QString paymentMode;            // empty: any mode
    std::optional<double> minAmount;
    std::optional<double> maxAmount;
    QList<qint64> customerIds;      // empty: any customer; else sales that earned or spent their points
    // Report figures only: leave cancelled sales out, keep only sales with a discount.
    bool excludeCancelled = false;
    bool discountOnly = false;

    // The conditions on `sales` joined with " AND " and their bound values; empty without any.
    struct Condition {
        QString sql;
        QVariantList args;
        QString whereClause() const { return sql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + sql; }
    };
    Condition condition() const;
};

} // namespace kestrova
