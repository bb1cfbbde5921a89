/*
 * Works out what a sale costs, what each reduction takes off and what cash gives back. The
 * functions keep no state and take earlier results as arguments: totals gives the gross,
 * globalDiscount comes off it, pointsFor gets the room that is left, promoDiscount works on the
 * remainder and amountToPay subtracts all three. pointsSpent recounts the points against the gross
 * and discount it is given.
 */
#include "core/pricing/cart_pricing.h"

#include "core/utils/money.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace kestrova {

CartTotals CartPricing::totals(const QList<CartItem>& lines) {
    CartTotals t;
    for (const CartItem& line : lines) {
        const double total = line.lineTotal();
        t.gross += total;
        // A line total includes tax, so it is divided rather than reduced by the rate: 119 at 0.19
        // gives 100 net. The sums are not rounded here.
        t.net += total / (1.0 + line.product.taxRate);
        t.tax += line.lineTaxAmount();
        t.itemCount += line.quantity;
    }
    return t;
}

double CartPricing::globalDiscount(double gross, bool fixedMode, double percent, double fixedAmount) {
    if (fixedMode) return qBound(0.0, fixedAmount, std::max(0.0, gross));
    // A discount is money taken off: to the cent, so the amount to pay is the shown difference.
    return roundCents(gross * percent / 100.0);
}

double CartPricing::promoDiscount(const std::optional<PromoCode>& promo, double gross, double discount,
                                  double pointsDiscount) {
    if (!promo) return 0;
    return roundCents(promo->computeDiscount(gross - discount - pointsDiscount));
}

double CartPricing::amountToPay(double gross, double discount, double pointsDiscount, double promoDiscount) {
    return std::max(0.0, gross - discount - pointsDiscount - promoDiscount);
}

PointsUse CartPricing::pointsFor(qint64 balance, double daPerPoint, double room) {
    const double value = qBound(0.0, double(balance) * daPerPoint, std::max(0.0, room));
    // With 0.5 per point and a room of 40.3, 80.6 points would fit, so 80 are used, worth 40. A
    // rate of 0 or less gives no points instead of a division by zero.
    qint64 used = daPerPoint > 0 ? qint64(floorToWholeUnits(roundCents(value) / daPerPoint)) : 0;
    used = qBound<qint64>(0, used, std::max<qint64>(0, balance));
    return {used, double(used) * daPerPoint};
}

qint64 CartPricing::pointsSpent(qint64 pointsToUse, double pointsDiscount, double gross, double discount) {
    if (pointsToUse <= 0 || !(pointsDiscount > 0)) return 0;
    const double usedValue = std::min(pointsDiscount, std::max(0.0, gross - discount));
    if (sameAmount(usedValue, pointsDiscount)) return pointsToUse;
    const double perPoint = pointsDiscount / double(pointsToUse);
    // A point used in part is spent whole: 100 points worth 50 against 30.2 left come to 60.4, so
    // 61. The 1e-9 keeps float noise just above a whole number from costing one more point.
    return std::min(pointsToUse, qint64(std::ceil(roundCents(usedValue / perPoint) - 1e-9)));
}

double CartPricing::customerDiscountPercent(const Customer& customer, double gross, double maxPercent,
                                            const std::function<double()>& businessDefault) {
    double percent = 0;
    if (customer.clientType == ClientType::business) {
        const double value = customer.defaultDiscountValue;
        if (customer.defaultDiscountType == DiscountType::percent && value > 0) {
            percent = value;
        } else if (customer.defaultDiscountType == DiscountType::fixedDa && value > 0 && gross > 0) {
            // A fixed 500 on a gross of 2000 becomes 25 percent.
            percent = value / gross * 100.0;  // the amount as a share of the cart as it is now
        } else {
            percent = businessDefault();
        }
    } else if (customer.discountRate > 0) {
        percent = customer.discountRate * 100.0;
    }
    return qBound(0.0, percent, maxPercent);
}

double CartPricing::cashBalance(double cashGiven, double toPay) {
    // Each side is rounded first: 99.996 given for 100.004 leaves 0, where the raw difference
    // would round to a missing cent.
    return roundCents(roundCents(cashGiven) - roundCents(toPay));
}

std::optional<double> CartPricing::changeGiven(const QString& paymentMode, std::optional<double> cashGiven,
                                               double toPay) {
    if (paymentMode != QLatin1String("cash") || !cashGiven) return std::nullopt;
    const double balance = cashBalance(*cashGiven, toPay);
    if (balance < 0) return std::nullopt;
    return balance;
}

} // namespace kestrova
