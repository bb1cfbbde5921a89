/*
 * Writes plain positional digits without an exponent, adding ".0" when the shortest text has no
 * point.
 */
#include "features/pos/widgets/decimal_text.h"

#include <QLocale>

namespace kestrova {

QString shortestDecimalText(double value) {
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

} // namespace kestrova
