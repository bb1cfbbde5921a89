#include "features/pos/widgets/quantity_text.h"

#include "core/utils/formatters.h"

namespace kestrova {

QString quantityText(double quantity) {
    // The formatter writes the number, one space and the unit; with no unit the space goes too.
    return formatters::formatQuantity(quantity, QString()).chopped(1);
}

} // namespace kestrova
