/*
 * Turns promo codes into row maps and back, and works out whether a code may be used and what it
 * takes off. The tests rest on each other: isUsable calls isExpired, and computeDiscount calls
 * isUsable, so a code that fails a test gives 0. refusal repeats the conditions of isUsable one at
 * a time to word the reason. The overloads without a time pass Clock::now().
 */
#include "core/models/promo_code.h"

#include "core/models/row_reader.h"
#include "core/utils/clock.h"

#include <algorithm>

namespace kestrova {

// fromServer is not read from the map, so a code read here keeps the default false until its
// caller sets it.
PromoCode PromoCode::fromMap(const QVariantMap& map) {
    const RowReader r(map, "PromoCode");
    PromoCode p;
    p.id = r.optionalInteger("id");
    p.code = r.text("code");
    p.businessId = r.integer("business_id");
    p.businessName = r.textOr("business_name", {});
    p.discountType = r.textOr("discount_type", QStringLiteral("percent"));
    p.discountValue = r.numberOr("discount_value", 0);
    p.pointsPerUse = r.numberOr("points_per_use", 0);
    p.customerPointsPerUse = r.numberOr("customer_points_per_use", 0);
    p.maxUses = r.optionalInteger("max_uses");
    p.usesCount = r.integerOr("uses_count", 0);
    p.validFrom = r.text("valid_from");
    p.validUntil = r.optionalText("valid_until");
    p.isActive = r.flagOr("is_active", true);
    p.createdAt = r.text("created_at");
    return p;
}

QVariantMap PromoCode::toMap() const {
    QVariantMap m;
    if (id) m.insert(QStringLiteral("id"), *id);
    m.insert(QStringLiteral("code"), code);
    m.insert(QStringLiteral("business_id"), businessId);
    m.insert(QStringLiteral("discount_type"), discountType);
    m.insert(QStringLiteral("discount_value"), discountValue);
    m.insert(QStringLiteral("points_per_use"), pointsPerUse);
    m.insert(QStringLiteral("customer_points_per_use"), customerPointsPerUse);
    m.insert(QStringLiteral("max_uses"), nullable(maxUses));
    m.insert(QStringLiteral("uses_count"), usesCount);
    m.insert(QStringLiteral("valid_from"), validFrom);
    m.insert(QStringLiteral("valid_until"), nullable(validUntil));
    // Written as 1 or 0 because flagOr reads only the integer 1 as yes.
    m.insert(QStringLiteral("is_active"), qint64(isActive ? 1 : 0));
    m.insert(QStringLiteral("created_at"), createdAt);
    return m;
}

const QStringList& PromoCode::columns() {
    static const QStringList names{"id",          "code",       "business_id",  "discount_type",
                                   "discount_value", "points_per_use", "customer_points_per_use",
                                   "max_uses",    "uses_count", "valid_from",   "valid_until",
                                   "is_active",   "created_at"};
    return names;
}

bool PromoCode::isExpired(const QDateTime& now) const {
    if (!validUntil) return false;
    QDateTime end = parseIso(*validUntil);
    if (!end.isValid()) {
        // Text that parseIso cannot read gets a second try on its first ten characters, so a good
        // day followed by other text still counts from its midnight.
        const QDate day = QDate::fromString(validUntil->trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid()) return true;
        end = day.startOfDay();
    }
    // Strictly after: at the very instant of the end the code still holds.
    return now > end;
}

bool PromoCode::isExpired() const { return isExpired(Clock::now()); }

bool PromoCode::isUsable(const QDateTime& now) const {
    // With maxUses 3, a usesCount of 2 passes and 3 does not; a maxUses of 0 refuses from the
    // start.
    return isActive && !isExpired(now) && (!maxUses || usesCount < *maxUses);
}

bool PromoCode::isUsable() const { return isUsable(Clock::now()); }

// The first failing test gives the message, so a disabled code that has also expired is reported
// as disabled. Keep these tests in step with isUsable, or a code could be refused without a
// reason.
std::optional<QString> PromoCode::refusal(const QDateTime& now) const {
    if (!isActive) return QStringLiteral("Ce code promo est désactivé");
    if (isExpired(now)) return QStringLiteral("Ce code promo a expiré");
    if (maxUses && usesCount >= *maxUses) return QStringLiteral("Ce code promo a atteint son nombre maximum d'utilisations");
    return std::nullopt;
}

double PromoCode::computeDiscount(double amount, const QDateTime& now) const {
    // Written as !(amount > 0) so that NaN gives 0 too, and so that the clamp below gets an upper
    // bound above its lower one.
    if (!isUsable(now) || !(amount > 0)) return 0;
    const double discount = discountType == QLatin1String("percent") ? discountValue * amount / 100.0 : discountValue;
    // 10 percent of 50 gives 5; a fixed 20 on an amount of 15 is cut to 15, and a negative
    // discount becomes 0.
    return std::clamp(discount, 0.0, amount);
}

double PromoCode::computeDiscount(double amount) const { return computeDiscount(amount, Clock::now()); }

QString PromoCode::toString() const {
    return QStringLiteral("PromoCode(id: %1, code: %2, businessId: %3, uses: %4)")
        .arg(id ? QString::number(*id) : QStringLiteral("null"), code, QString::number(businessId),
             QString::number(usesCount));
}

} // namespace kestrova
