/*
 * Turns a picture into the text of the first barcode found in it, in grey and at a bounded size.
 * decodeFile loads the file through loadScaled and passes the image to decodeImage, which applies
 * the same size bound again so that a picture given to it directly is held to it too. A null image
 * runs through both steps as a result with nothing found, not as an exception.
 */
#include "core/services/barcode_image_decoder.h"

#include <QImageReader>

#include <ZXing/ReadBarcode.h>

namespace kestrova {

namespace {

// Shrinks but never enlarges: 4000 x 3000 becomes 768 x 576, while 600 x 400 comes back unchanged,
// which is how callers tell that no scaling is needed.
QSize fitted(const QSize& size) {
    const int longer = qMax(size.width(), size.height());
    if (longer <= BarcodeImageDecoder::kMaxSide) return size;
    return size.scaled(BarcodeImageDecoder::kMaxSide, BarcodeImageDecoder::kMaxSide, Qt::KeepAspectRatio);
}

ZXing::DecodeHints readerOptions() {
    return ZXing::DecodeHints()
        .setFormats(ZXing::BarcodeFormat::Any)
        .setTryHarder(true)
        .setTryRotate(true)
        .setTryDownscale(false)
        .setMaxNumberOfSymbols(10);
}

} // namespace

QImage BarcodeImageDecoder::loadScaled(const QString& path) {
    QImageReader reader(path);
    // Scaling while reading keeps a 12-megapixel JPEG from being decoded at full size.
    const QSize size = reader.size();
    if (size.isValid() && fitted(size) != size) reader.setScaledSize(fitted(size));
    QImage image = reader.read();
    if (image.isNull()) return {};
    // Some formats do not report their size up front; scale those after reading.
    if (fitted(image.size()) != image.size())
        image = image.scaled(fitted(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

BarcodeImageDecoder::Result BarcodeImageDecoder::decodeFile(const QString& path) {
    return decodeImage(loadScaled(path));
}

BarcodeImageDecoder::Result BarcodeImageDecoder::decodeImage(const QImage& picture) {
    Result result;
    if (picture.isNull()) return result;
    const QImage image = fitted(picture.size()) == picture.size()
        ? picture.convertToFormat(QImage::Format_Grayscale8)
        : picture.scaled(fitted(picture.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_Grayscale8);
    result.decodedSize = image.size();

    // The view borrows the pixels, so `image` must outlive the read. Rows are padded to four bytes
    // (766 pixels take 768), hence the explicit row length.
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                int(image.bytesPerLine()));
    const ZXing::Results symbols = ZXing::ReadBarcodes(view, readerOptions());
    if (symbols.empty()) return result;
    const ZXing::Result& first = symbols.front();
    result.text = QString::fromStdString(first.text());
    result.found = first.isValid() && !result.text.isEmpty();
    return result;
}

} // namespace kestrova
