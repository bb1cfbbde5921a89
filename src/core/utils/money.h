#pragma once
#include <cmath>

namespace kestrova {

// Amounts are compared and floored on values rounded to cents, so 0.01 + 16.26 + 0.73 is 17.
inline double roundCents(double v) { return std::round(v * 100.0) / 100.0; }
inline bool sameAmount(double a, double b) { return roundCents(a) == roundCents(b); }
inline double floorCents(double v) { return std::floor(roundCents(v)); }

} // namespace kestrova
