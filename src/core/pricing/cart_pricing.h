#pragma once
// The money rules of a till sale, with no store behind them: the totals of the lines, then the three
// reductions stacked in their order (the global discount on the gross total, the points on what it
// leaves, the promo code on what both leave), the points a balance can pay and the change.
#include "core/models/cart_item.h"
#include "core/models/customer.h"
#include "core/models/promo_code.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace kestrova {

struct CartTotals {
    double gross = 0;      // sum of the line totals, tax included
    double net = 0;        // without tax, each line at its own rate
    double tax = 0;
    double itemCount = 0;  // sum of the quantities
};

// What the loyalty points of a balance pay for.
struct PointsUse {
    qint64 points = 0;
    double value = 0;
};

class CartPricing {
public:
    static CartTotals totals(const QList<CartItem>& lines);
    // Fixed: the amount capped to 0..gross; percentage: gross × percent / 100, to the cent.
    static double globalDiscount(double gross, bool fixedMode, double percent, double fixedAmount);
    // The promo code's value on what the discount and the points leave; 0 without a code.
    static double promoDiscount(const std::optional<PromoCode>& promo, double gross, double discount,
                                double pointsDiscount);
    // gross − discount − points − promo, never below 0.
    static double amountToPay(double gross, double discount, double pointsDiscount, double promoDiscount);
    // The whole points of `balance` whose value fits in `room` (what the discount leaves).
    static PointsUse pointsFor(qint64 balance, double daPerPoint, double room);
    // The points a checkout spends: those that still buy something once the cart changed after they
    // were taken (a cart that shrank spends no point that bought nothing).
    static qint64 pointsSpent(qint64 pointsToUse, double pointsDiscount, double gross, double discount);
    // The percentage a customer gets, clamped to 0..maxPercent. A business customer without a
    // default of its own takes `businessDefault()`, read only then.
    static double customerDiscountPercent(const Customer& customer, double gross, double maxPercent,
                                          const std::function<double()>& businessDefault);
    // Cash given less the amount to pay, both to the cent: the change when 0 or more, what is
    // missing when below.
    static double cashBalance(double cashGiven, double toPay);
    // The change of a cash sale paid in full; none otherwise.
    static std::optional<double> changeGiven(const QString& paymentMode, std::optional<double> cashGiven,
                                             double toPay);
};

} // namespace kestrova
