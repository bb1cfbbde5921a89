#pragma once
// Reads the barcode or QR code in a picture file with zxing-cpp. No widgets and no shared state,
// so it runs on a worker thread.
#include <QImage>
#include <QSize>
#include <QString>

namespace kestrova {

class BarcodeImageDecoder {
public:
    // The longest side handed to the reader: a phone photo scaled to this still reads, in a
    // fraction of the time the full picture takes.
    static constexpr int kMaxSide = 768;

    struct Result {
        bool found = false;  // the first symbol read is valid and its text is not empty
        QString text;        // the first symbol's text, as read (not trimmed)
        QSize decodedSize;   // the picture handed to the reader; empty when the file is no picture
    };

    // A file that is not a readable picture gives a result without a code. Throws std::exception
    // when the reader itself fails.
    static Result decodeFile(const QString& path);
    static Result decodeImage(const QImage& image);

    // The picture scaled while it is read, so that its longer side is at most kMaxSide with its
    // proportions kept; a null image when the file is not a readable picture.
    static QImage loadScaled(const QString& path);
};

} // namespace kestrova
