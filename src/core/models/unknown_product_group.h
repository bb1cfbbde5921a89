#pragma once
// One row of the grouped query of codes sold unreferenced and not yet added to stock.
#include <QString>
#include <QVariantMap>

namespace kestrova {

class UnknownProductGroup {
public:
    QString scannedBarcode;
    QString name = QStringLiteral("Divers");  // of the latest record of the code
    double totalQty = 0;
    double lastUnitPrice = 0;  // of the latest record of the code
    qint64 saleCount = 0;      // number of records

    // Throws InvalidRecord on a value of the wrong kind or a missing required key.
    static UnknownProductGroup fromMap(const QVariantMap& map);
};

} // namespace kestrova
