#pragma once
// A quantity written as every quantity of the till and its receipts is: whole without decimals
// ("26"), any other with two ("3.50"); the number alone, without a unit.
#include <QString>

namespace kestrova {

QString quantityText(double quantity);

} // namespace kestrova
