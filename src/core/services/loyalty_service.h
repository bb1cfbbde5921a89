#pragma once
// The rules of loyalty points: what a sale earns, what a point is worth, the smallest balance that
// may be used, and the three movements of a balance (credit for a sale, redemption at the till,
// manual correction). Settings are read at every call, so a change applies to the next sale.
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/loyalty_repository.h"

#include <QString>
#include <optional>

namespace kestrova {

class LoyaltyService {
public:
    static LoyaltyService& instance();

    // floor(amount × loyalty_points_per_da), on the product rounded to cents.
    qint64 calculatePointsEarned(double amount);
    // Adds the points a sale earns and records the movement; nothing when it earns none.
    void creditPoints(qint64 customerId, std::optional<qint64> saleId, double amount);
    // Takes up to `points` from the customer's balance and answers their money value; 0 when
    // nothing can be taken (no points asked, unknown customer, empty balance).
    double redeemPoints(qint64 customerId, qint64 points);
    double calculateRedemptionValue(qint64 points);
    // Adds the signed points as given (the balance may go below 0); the reason goes to the log only.
    void manualAdjust(qint64 customerId, qint64 points, const QString& reason);
    bool canRedeem(qint64 points);
    double getDaPerPoint();

    // The three settings as they stand now, for a use case that reads them once before it opens
    // its transaction.
    struct Rates {
        double pointsPerDa = 1;
        double daPerPoint = 0.5;
    };
    Rates rates();
    // The same, read through the given settings (another till's own connection).
    static Rates rates(ConfigRepository& config);
    static qint64 pointsEarned(double amount, const Rates& rates);
    // The movements inside a caller's transaction (`tx` is its adapter), with the time given; they
    // answer the points moved and log nothing, so the caller logs once its transaction committed.
    // A redemption spends exactly `points`, decided on the balance the transaction holds: when
    // the customer has fewer left (another till spent them, the back office took some away since
    // the till read the customer), it throws PointsRefused and the caller's transaction stores
    // nothing, so no sale is ever stored with a discount for points it did not spend. A store that
    // does not judge (the local copy of a server) takes the points as the cart spends them.
    // The redemption names the sale that spent the points, so a return of it can give them back.
    static qint64 creditPoints(DatabaseAdapter& tx, qint64 customerId, std::optional<qint64> saleId, double amount,
                               const Rates& rates, const QString& at);
    static qint64 redeemPoints(DatabaseAdapter& tx, qint64 customerId, qint64 saleId, qint64 points, const QString& at);
    static void logCredit(qint64 customerId, qint64 points);
    static void logRedemption(qint64 customerId, qint64 points, double value);

private:
    LoyaltyService() = default;

    double pointsPerDa();
    qint64 minRedeem();
    // Moves the balance and records the movement, in one transaction.
    void move(qint64 customerId, std::optional<qint64> saleId, qint64 points, LoyaltyReason reason);

    CustomerRepository customers_;
    LoyaltyRepository loyalty_;
    ConfigRepository config_;
};

} // namespace kestrova
