/*
 * Converts a points movement between its row map, its members and its log text. The reason is held
 * as an enum and stored as a text, with manualAdjust as the fallback in both directions. The
 * points keep their sign throughout.
 */
#include "core/models/loyalty_transaction.h"

#include "core/models/row_reader.h"

namespace kestrova {

QString dbValue(LoyaltyReason reason) {
    switch (reason) {
    case LoyaltyReason::sale: return QStringLiteral("sale");
    case LoyaltyReason::redemption: return QStringLiteral("redemption");
    // Shares the final return with values outside the enumerators.
    case LoyaltyReason::manualAdjust: break;
    }
    return QStringLiteral("manual_adjust");
}

LoyaltyReason loyaltyReasonFromString(const QString& text) {
    if (text == QLatin1String("sale")) return LoyaltyReason::sale;
    if (text == QLatin1String("redemption")) return LoyaltyReason::redemption;
    return LoyaltyReason::manualAdjust;
}

QString logText(LoyaltyReason reason) {
    return QStringLiteral("LoyaltyReason.") +
           (reason == LoyaltyReason::manualAdjust ? QStringLiteral("manualAdjust") : dbValue(reason));
}

LoyaltyTransaction LoyaltyTransaction::fromMap(const QVariantMap& map) {
    const RowReader r(map, "LoyaltyTransaction");
    LoyaltyTransaction t;
    t.id = r.optionalInteger("id");
    t.customerId = r.integer("customer_id");
    t.saleId = r.optionalInteger("sale_id");
    t.points = r.integer("points");
    // The reason must be present, but its text may be unknown: "bonus" would read as manualAdjust
    // and be written back as "manual_adjust".
    t.reason = loyaltyReasonFromString(r.text("reason"));
    t.createdAt = r.text("created_at");
    return t;
}

QVariantMap LoyaltyTransaction::toMap() const {
    QVariantMap m;
    // An unset id leaves its key out, while an unset sale id keeps its key.
    if (id) m.insert(QStringLiteral("id"), *id);
    m.insert(QStringLiteral("customer_id"), customerId);
    m.insert(QStringLiteral("sale_id"), nullable(saleId));
    m.insert(QStringLiteral("points"), points);
    m.insert(QStringLiteral("reason"), dbValue(reason));
    m.insert(QStringLiteral("created_at"), createdAt);
    return m;
}

const QStringList& LoyaltyTransaction::columns() {
    // The same keys as in toMap; keep both in step with fromMap.
    static const QStringList names{"id", "customer_id", "sale_id", "points", "reason", "created_at"};
    return names;
}

QString LoyaltyTransaction::toString() const {
    return QStringLiteral("LoyaltyTransaction(id: %1, customerId: %2, points: %3, reason: %4)")
        .arg(id ? QString::number(*id) : QStringLiteral("null"), QString::number(customerId),
             QString::number(points), dbValue(reason));
}

} // namespace kestrova
