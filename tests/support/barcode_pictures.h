#pragma once
// Pictures of codes drawn with the zxing-cpp writer, for tests that read them back.
#include <QImage>
#include <QString>

#include <ZXing/BarcodeFormat.h>

namespace kestrova::test {

// The code drawn in black on white, `modulePx` pixels per module, with a quiet zone of ten modules
// around it; linear codes get bars `barHeight` pixels high. Throws what the writer throws.
QImage drawCode(ZXing::BarcodeFormat format, const QString& text, int modulePx = 3, int barHeight = 80);

// Saves the picture (format from the suffix: .png, .jpg, ...); fails the calling test when it cannot.
QString savePicture(const QImage& image, const QString& path);

} // namespace kestrova::test
