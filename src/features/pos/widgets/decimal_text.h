#pragma once
// How the till's pickers write a stock or a quantity: the shortest decimal text that reads back as
// the same number, a whole number keeping ".0" (12 gives "12.0", 1.5 gives "1.5").
#include <QString>

namespace kestrova {

QString shortestDecimalText(double value);

} // namespace kestrova
