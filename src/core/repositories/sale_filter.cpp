/*
 * Builds one SQL condition on `sales` from the filter's set fields; each step appends its "?"
 * marks and its values together, so the nth mark meets the nth value.
 */
#include "core/repositories/sale_filter.h"

#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"

#include <QStringList>

namespace kestrova {

SaleFilter::Condition SaleFilter::condition() const {
    QStringList parts;
    QVariantList args;
    // Bounds compare as text, so they take the toIso form in which sale times are stored.
    if (from) {
        parts << QStringLiteral("date_time >= ?");
        args << toIso(*from);
    }
    if (to) {
        parts << QStringLiteral("date_time <= ?");
        args << toIso(*to);
    }
    if (!paymentMode.isEmpty()) {
        parts << QStringLiteral("payment_mode = ?");
        args << paymentMode;
    }
    if (minAmount) {
        parts << QStringLiteral("total_amount >= ?");
        args << *minAmount;
    }
    if (maxAmount) {
        parts << QStringLiteral("total_amount <= ?");
        args << *maxAmount;
    }
    // Matched through loyalty movements: a sale without any is not found. Two ids give "IN (?,?)"
    // and two values.
    if (!customerIds.isEmpty()) {
        parts << QStringLiteral("id IN (SELECT sale_id FROM loyalty_transactions WHERE customer_id IN (%1)"
                                " AND sale_id IS NOT NULL)")
                     .arg(placeholders(customerIds.size()));
        for (qint64 id : customerIds) args << id;
    }
    if (excludeCancelled) parts << kNotCancelled;
    // A null discount fails this comparison, so that sale is left out.
    if (discountOnly) parts << QStringLiteral("discount_amount > 0");
    return {parts.join(QStringLiteral(" AND ")), args};
}

} // namespace kestrova
