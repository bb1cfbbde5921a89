#pragma once
// The three kinds of code a shop label can carry.
#include <QString>

namespace kestrova {

enum class BarcodeGeneratorType { qrCode, ean13, code128 };

// "BarcodeGeneratorType.qrCode", for logs.
QString toString(BarcodeGeneratorType type);
// The name shown to the user: "QR Code", "EAN-13", "CODE128".
QString displayName(BarcodeGeneratorType type);

} // namespace kestrova
