/*
 * Turns a label code kind into text through two independent switches, one giving an
 * identifier-like string and one the readable name, which CodeSymbol::encode also puts in its log
 * line.
 */
#include "core/labels/barcode_generator_type.h"

namespace kestrova {

QString toString(BarcodeGeneratorType type) {
    switch (type) {
    case BarcodeGeneratorType::qrCode: return QStringLiteral("BarcodeGeneratorType.qrCode");
    case BarcodeGeneratorType::ean13: return QStringLiteral("BarcodeGeneratorType.ean13");
    case BarcodeGeneratorType::code128: return QStringLiteral("BarcodeGeneratorType.code128");
    }
    // Reached only by a value cast from outside the enumerators; the caller gets a null string.
    return {};
}

QString displayName(BarcodeGeneratorType type) {
    switch (type) {
    case BarcodeGeneratorType::qrCode: return QStringLiteral("QR Code");
    case BarcodeGeneratorType::ean13: return QStringLiteral("EAN-13");
    case BarcodeGeneratorType::code128: return QStringLiteral("CODE128");
    }
    return {};
}

} // namespace kestrova
