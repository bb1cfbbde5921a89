/*
 * Converts sale amounts into loyalty points and points back into money, recording each change as a
 * signed movement. There are two routes to the same records: the forms without an adapter read the
 * rates from the settings and log what they did, while the forms taking a transaction use the
 * rates and time handed in, so the movement commits or rolls back with the caller's other writes.
 * Redeeming differs between them: the first takes what the balance allows, the second takes the
 * full number or throws.
 */
#include "core/services/loyalty_service.h"

#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/money.h"

#include <QDebug>
#include <algorithm>

namespace kestrova {

namespace {

constexpr const char* kService = "LoyaltyService";

// The sign of points carries the direction: credits pass a positive number and redemptions a
// negative one. saleId stays empty for a movement tied to no sale.
LoyaltyTransaction movement(qint64 customerId, std::optional<qint64> saleId, qint64 points, LoyaltyReason reason,
                            const QString& at) {
    LoyaltyTransaction t;
    t.customerId = customerId;
    t.saleId = saleId;
    t.points = points;
    t.reason = reason;
    t.createdAt = at;
    return t;
}

} // namespace

LoyaltyService& LoyaltyService::instance() {
    static LoyaltyService service;
    return service;
}

namespace {
// The last argument is the fallback rate. With 1 point per DA and 0.5 DA per point, a sale of 200
// DA earns 200 points, worth 100 DA when redeemed.
double pointsPerDaOf(ConfigRepository& config) { return config.getNumber(QStringLiteral("loyalty_points_per_da"), 1); }
double daPerPointOf(ConfigRepository& config) { return config.getNumber(QStringLiteral("loyalty_da_per_point"), 0.5); }
} // namespace

double LoyaltyService::pointsPerDa() { return pointsPerDaOf(config_); }
double LoyaltyService::getDaPerPoint() { return daPerPointOf(config_); }
qint64 LoyaltyService::minRedeem() { return config_.getInteger(QStringLiteral("loyalty_min_redeem"), 100); }

// The redemption rate is left at 0 because pointsEarned reads only pointsPerDa.
qint64 LoyaltyService::calculatePointsEarned(double amount) { return pointsEarned(amount, {pointsPerDa(), 0}); }

qint64 LoyaltyService::pointsEarned(double amount, const Rates& rates) {
    // Rounded to cents first, so 0.29 × 100 earns 29 and not 28.
    return qint64(floorToWholeUnits(amount * rates.pointsPerDa));
}

LoyaltyService::Rates LoyaltyService::rates() { return rates(config_); }

LoyaltyService::Rates LoyaltyService::rates(ConfigRepository& config) {
    return {pointsPerDaOf(config), daPerPointOf(config)};
}

double LoyaltyService::calculateRedemptionValue(qint64 points) { return double(points) * getDaPerPoint(); }

// Compares with the configured minimum only; the customer's balance is looked at when points are
// redeemed.
bool LoyaltyService::canRedeem(qint64 points) { return points >= minRedeem(); }

void LoyaltyService::move(qint64 customerId, std::optional<qint64> saleId, qint64 points, LoyaltyReason reason) {
    loyalty_.addMovement(movement(customerId, saleId, points, reason, nowIso()));
}

void LoyaltyService::creditPoints(qint64 customerId, std::optional<qint64> saleId, double amount) {
    loggedCall(kService, "creditPoints", [&] {
        const qint64 points = calculatePointsEarned(amount);
        // An amount too small for a whole point leaves no movement and no log line.
        if (points < 1) return;
        move(customerId, saleId, points, LoyaltyReason::sale);
        logCredit(customerId, points);
    });
}

double LoyaltyService::redeemPoints(qint64 customerId, qint64 points) {
    return loggedCall(kService, "redeemPoints", [&]() -> double {
        if (points <= 0) return 0;
        const double daPerPoint = getDaPerPoint();
        qint64 taken = 0;
        // The balance is read on the row the write holds, so two redemptions never both take it.
        DatabaseService::instance().adapter().transaction([&](DatabaseAdapter& tx) {
            // Reset inside the body, so a repeated run of the transaction would not start from an
            // earlier run's number.
            taken = 0;
            const std::optional<qint64> balance = CustomerRepository::lockLoyaltyPoints(tx, customerId);
            if (!balance) return;
            // Takes no more than the balance: asking for 300 points with 120 left takes 120, and
            // at 0.5 DA per point the caller gets back 60, not 150. The caller must use the
            // returned value, not the one it asked for.
            taken = std::min(points, *balance);
            // A zero or negative balance writes nothing, and the method returns 0.
            if (taken <= 0) return;
            LoyaltyRepository::addMovement(tx, movement(customerId, std::nullopt, -taken, LoyaltyReason::redemption, nowIso()));
        });
        if (taken <= 0) return 0;
        const double value = double(taken) * daPerPoint;
        logRedemption(customerId, taken, value);
        return value;
    });
}

qint64 LoyaltyService::creditPoints(DatabaseAdapter& tx, qint64 customerId, std::optional<qint64> saleId, double amount,
                                    const Rates& rates, const QString& at) {
    const qint64 points = pointsEarned(amount, rates);
    if (points < 1) return 0;
    LoyaltyRepository::addMovement(tx, movement(customerId, saleId, points, LoyaltyReason::sale, at));
    return points;
}

qint64 LoyaltyService::redeemPoints(DatabaseAdapter& tx, qint64 customerId, qint64 saleId, qint64 points,
                                    const QString& at) {
    if (points <= 0) return 0;
    // The balance is checked only when the adapter judges rules; otherwise the movement is
    // recorded as given.
    if (tx.judgesRules()) {
        const std::optional<qint64> balance = CustomerRepository::lockLoyaltyPoints(tx, customerId);
        // All or nothing, unlike the other form: 300 points against a balance of 120 throws with
        // 120 as the number available. An unknown customer or a negative balance is reported as 0.
        if (!balance || *balance < points) throw PointsRefused(std::max<qint64>(0, balance.value_or(0)));
    }
    LoyaltyRepository::addMovement(tx, movement(customerId, saleId, -points, LoyaltyReason::redemption, at));
    return points;
}

void LoyaltyService::logCredit(qint64 customerId, qint64 points) {
    qInfo().noquote() << QStringLiteral("[LoyaltyService] Credited %1 pts → customer %2").arg(points).arg(customerId);
}

void LoyaltyService::logRedemption(qint64 customerId, qint64 points, double value) {
    qInfo().noquote() << QStringLiteral("[LoyaltyService] Redeemed %1 pts = %2 DA ← customer %3")
                             .arg(points)
                             .arg(QString::number(value))
                             .arg(customerId);
}

void LoyaltyService::manualAdjust(qint64 customerId, qint64 points, const QString& reason) {
    loggedCall(kService, "manualAdjust", [&] {
        // The sign is the caller's, so a negative number takes points away, and no balance is
        // checked. The movement stores the fixed manualAdjust reason; the free text goes to the
        // log line.
        move(customerId, std::nullopt, points, LoyaltyReason::manualAdjust);
        qInfo().noquote() << QStringLiteral("[LoyaltyService] Manual adjust %1 pts for customer %2: %3")
                                 .arg(points)
                                 .arg(customerId)
                                 .arg(reason);
    });
}

} // namespace kestrova
