#pragma once
// One rounding rule for money everywhere: half away from zero on the amount's shortest decimal
// text, so 2.675 is 2.68 on the screen, on the receipt and in every comparison, and
// 0.01 + 16.26 + 0.73 is 17.
#include <QString>

namespace kestrova {

// The amount with exactly two decimals ("-2.68", "1200000.00").
QString centsText(double amount);
double roundCents(double amount);
inline bool sameAmount(double a, double b) { return roundCents(a) == roundCents(b); }
// The whole units below the amount once it is rounded to cents: 28.999999999999996 (0.29 × 100)
// counts as 29, not 28.
double floorToWholeUnits(double amount);

} // namespace kestrova
