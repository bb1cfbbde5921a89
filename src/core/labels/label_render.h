#pragma once
// The label at its real size, from the millimetre settings: a PNG image and PDF pages of the
// label's size, one page per copy. Both carry the label turned as the settings say.
#include "core/labels/label_layout.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>

class QPagedPaintDevice;

namespace kestrova {

// Twelve image pixels per millimetre (about 305 dpi), three times the generator's screen.
constexpr double kLabelPngPxPerMm = 12;

// The turned label on white, its physical resolution written into the image.
QImage renderLabelImage(const LabelSettings& settings, const LabelContent& content, double textScale,
                        double pxPerMm = kLabelPngPxPerMm);
// The same image as PNG bytes; throws when it cannot be encoded.
QByteArray labelPngBytes(const LabelSettings& settings, const LabelContent& content, double textScale);

// The page of one label: its sides swapped for a quarter or three-quarter turn.
QSizeF labelPageSizeMm(const LabelSettings& settings);
// `print_copies` pages of the label's size (margins of the label margin), each with the label
// drawn at its real size. False when the device cannot be painted on.
bool paintLabelPages(QPagedPaintDevice& device, const LabelSettings& settings, const LabelContent& content,
                     double textScale);
// The PDF file of those pages; throws when it cannot be made.
QByteArray labelPdfBytes(const LabelSettings& settings, const LabelContent& content, double textScale);
// Qt writes a PDF page box in whole points (35 mm becomes 99 pt, not 99.21): gives each page box
// of `pdf` the exact size `pageMm`, keeping the top edge Qt draws from and the file's length, so
// its cross-reference offsets still hold. Returns the number of boxes written.
int setExactPageBoxes(QByteArray& pdf, const QSizeF& pageMm);

// "etiquette_<text>_<ms>.png", with path separators, characters that file systems forbid and
// control characters of the text replaced by "_".
QString labelFileName(const QString& encodedText, qint64 msSinceEpoch);

} // namespace kestrova
