/*
 * Renders a text as a barcode image in memory and writes images to disk, as two separate steps, so
 * a caller can alter the picture in between.
 */
#include "barcode_pictures.h"

#include <QPainter>
#include <stdexcept>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

namespace kestrova::test {

QImage drawCode(ZXing::BarcodeFormat format, const QString& text, int modulePx, int barHeight) {
    ZXing::MultiFormatWriter writer(format);
    writer.setMargin(0);
    // Matrix codes carry any text as UTF-8; the writer's default is Latin-1.
    if (format == ZXing::BarcodeFormat::QRCode) writer.setEncoding(ZXing::CharacterSet::UTF8);
    // Asked for 0 x 0, the writer gives one cell per module, and a linear code as a single row,
    // which is how the next line tells it from a matrix code.
    const ZXing::BitMatrix modules = writer.encode(text.toStdString(), 0, 0);
    const bool linear = modules.height() == 1;
    const int quiet = 10 * modulePx;
    const int width = modules.width() * modulePx;
    const int height = linear ? barHeight : modules.height() * modulePx;

    // A QR symbol of 21 modules at 3 pixels is 63 wide and gets 30 on either side, 123 in all.
    QImage image(width + 2 * quiet, height + 2 * quiet, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules.height(); ++y)
        for (int x = 0; x < modules.width(); ++x)
            if (modules.get(x, y))
                painter.fillRect(quiet + x * modulePx, quiet + y * modulePx, modulePx,
                                 linear ? height : modulePx, Qt::black);
    return image;
}

QString savePicture(const QImage& image, const QString& path) {
    if (!image.save(path, nullptr, 95)) throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

} // namespace kestrova::test
