/*
 * Rounds by way of text: centsText fixes the two decimals, and roundCents reads them back as the
 * double used for flooring.
 */
#include "core/utils/money.h"

#include "core/utils/decimal.h"

#include <cmath>

namespace kestrova {

QString centsText(double amount) { return decimalText(amount, 2); }

double roundCents(double amount) {
    if (!std::isfinite(amount)) return amount;
    return centsText(amount).toDouble();
}

double floorToWholeUnits(double amount) { return std::floor(roundCents(amount)); }

} // namespace kestrova
