#pragma once
// The notice of a sale just stored from the phone; the till shows its total.
#include <QMetaType>

namespace kestrova {

struct MobileSaleEvent {
    double total = 0;  // the stored sale's total_amount
};

} // namespace kestrova

Q_DECLARE_METATYPE(kestrova::MobileSaleEvent)
