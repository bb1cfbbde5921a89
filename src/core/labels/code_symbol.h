#pragma once
// One code as zxing-cpp's module matrix, drawn by us module by module to fill an exact box.
#include "core/labels/barcode_generator_type.h"

#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace kestrova {

class CodeSymbol {
public:
    // Encodes the text; text the symbology cannot carry (an EAN-13 whose last digit is not the
    // check digit, a character outside ASCII in CODE128, too much for a QR symbol) gives an
    // invalid symbol instead of throwing. QR codes: automatic version, error correction L, UTF-8.
    static CodeSymbol encode(BarcodeGeneratorType type, const QString& text);

    bool isValid() const { return width_ > 0; }
    BarcodeGeneratorType type() const { return type_; }
    // Modules across and down (a linear code is one row high).
    int width() const { return width_; }
    int height() const { return height_; }
    bool isLinear() const { return height_ == 1; }
    bool module(int x, int y) const { return modules_[size_t(y) * size_t(width_) + size_t(x)]; }

    // Black modules on white over the box, in device pixels: module edges fall on whole pixels
    // so bars keep sharp edges; a linear code's bars fill the box's height.
    void paint(QPainter& painter, const QRect& box) const;

private:
    BarcodeGeneratorType type_ = BarcodeGeneratorType::qrCode;
    int width_ = 0;
    int height_ = 0;
    std::vector<bool> modules_;
};

} // namespace kestrova
