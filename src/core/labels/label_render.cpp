/*
 * Draws one LabelLayout at the label's real size onto an image or a paged device, and makes PNG or
 * PDF bytes from the result. The image and the pages both go through paintTurned, so they differ
 * only in pixels per millimetre. For PDF output the page boxes are corrected in the finished
 * bytes, which is possible only once the painter has ended and the file is complete.
 */
#include "core/labels/label_render.h"

#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

namespace kestrova {

QImage renderLabelImage(const LabelSettings& settings, const LabelContent& content, double textScale,
                        double pxPerMm) {
    const LabelLayout layout(settings, content, LabelLayout::realBoxMm(settings), pxPerMm, textScale);
    // The image takes the turned size: a 35 by 45 mm label at 12 pixels per millimetre is 420 by
    // 540, or 540 by 420 after one quarter turn.
    QImage image(layout.turnedBoxPx(), QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(int(std::lround(pxPerMm * 1000)));
    image.setDotsPerMeterY(int(std::lround(pxPerMm * 1000)));
    QPainter painter(&image);
    layout.paintTurned(painter);
    painter.end();
    return image;
}

QByteArray labelPngBytes(const LabelSettings& settings, const LabelContent& content, double textScale) {
    const QImage image = renderLabelImage(settings, content, textScale);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A label with a side that rounds to zero pixels gives a null image, which is reported as a
    // failure like an encoding error.
    if (image.isNull() || !image.save(&buffer, "PNG")) throw std::runtime_error("the label image could not be encoded");
    return bytes;
}

QSizeF labelPageSizeMm(const LabelSettings& settings) { return {settings.turnedWidthMm(), settings.turnedHeightMm()}; }

bool paintLabelPages(QPagedPaintDevice& device, const LabelSettings& settings, const LabelContent& content,
                     double textScale) {
    // Exact size: the default fuzzy match would swap in a nearby named paper size.
    const QPageSize size(labelPageSizeMm(settings), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    const double margin = settings.marginMm;
    QPageLayout page(size, QPageLayout::Portrait, QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
    // The label's own margin is its inside; it is drawn edge to edge of the page.
    page.setMode(QPageLayout::FullPageMode);
    // The layout is set before the painter begins, so the first page already has the label's size.
    if (!device.setPageLayout(page)) return false;

    // The scale comes from the device: at 1200 dpi it is about 47.24 pixels per millimetre.
    const double pxPerMm = device.logicalDpiX() / 25.4;
    const LabelLayout layout(settings, content, LabelLayout::realBoxMm(settings), pxPerMm, textScale);
    QPainter painter;
    if (!painter.begin(&device)) return false;
    // A count of zero or less still prints one label.
    const int copies = std::max(1, settings.printCopies);
    for (int copy = 0; copy < copies; ++copy) {
        // A new page is asked for only between copies, so three copies make two calls and no blank
        // page follows.
        if (copy > 0 && !device.newPage()) {
            painter.end();
            return false;
        }
        layout.paintTurned(painter);
    }
    if (!painter.end()) return false;
    // A print to a PDF file (the print dialog's own choice) is written when the painter ends.
    if (auto* printer = dynamic_cast<QPrinter*>(&device);
        printer && printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        QFile file(printer->outputFileName());
        if (!file.open(QIODevice::ReadWrite)) return false;
        QByteArray pdf = file.readAll();
        // When no box is rewritten the file stays as it is and the print still counts as done.
        if (setExactPageBoxes(pdf, labelPageSizeMm(settings)) > 0) {
            // The corrected bytes are as long as the old ones, so writing from the start replaces
            // the whole file with nothing left over.
            if (!file.seek(0) || file.write(pdf) != pdf.size()) return false;
        }
    }
    return true;
}

// Rewrites each matching box in place. For a 35 by 45 mm page whose box reads 99.000000 by
// 128.000000, the new one is [0 0.440945 99.212598 128]: the top stays at 128 and the bottom rises
// to make the height exact.
int setExactPageBoxes(QByteArray& pdf, const QSizeF& pageMm) {
    static const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    constexpr double kPointsPerMm = 72 / 25.4;
    const double width = pageMm.width() * kPointsPerMm;
    const double height = pageMm.height() * kPointsPerMm;
    auto number = [](double v, int decimals) {
        QString t = QString::number(v, 'f', decimals);
        if (t.contains(QLatin1Char('.'))) {
            while (t.endsWith(QLatin1Char('0'))) t.chop(1);
            // Trailing zeros are dropped to save room, so 99.210000 becomes 99.21; a tiny negative
            // value that rounds to "-0" is written as "0".
            if (t.endsWith(QLatin1Char('.'))) t.chop(1);
        }
        return t == QLatin1String("-0") ? QStringLiteral("0") : t;
    };
    // Latin-1 keeps one character per byte, so offsets in the text are offsets in the file.
    QString text = QString::fromLatin1(pdf);
    int written = 0;
    qsizetype from = 0;
    for (QRegularExpressionMatch m = box.match(text, from); m.hasMatch(); m = box.match(text, from)) {
        const QString old = m.captured(0);
        // Qt draws each page from its own top edge, the whole-point height: the exact box hangs from it.
        const double top = m.captured(2).toDouble();
        QString exact;
        // Precision is given up one decimal at a time, from six to two, until the new box is no
        // longer than the old.
        for (int decimals = 6; decimals >= 2; --decimals) {
            exact = QStringLiteral("/MediaBox [0 %1 %2 %3]")
                        .arg(number(top - height, decimals), number(width, decimals), number(top, decimals));
            if (exact.size() <= old.size()) break;
        }
        from = m.capturedEnd(0);
        // A box that does not fit even with two decimals is left alone and not counted, since
        // growing it would shift every later offset.
        if (exact.size() > old.size()) continue;
        // Spaces before the closing bracket make up the old length; PDF reads them as plain
        // separators.
        exact.insert(exact.size() - 1, QString(old.size() - exact.size(), QLatin1Char(' ')));
        text.replace(m.capturedStart(0), old.size(), exact);
        ++written;
    }
    if (written > 0) pdf = text.toLatin1();
    return written;
}

QByteArray labelPdfBytes(const LabelSettings& settings, const LabelContent& content, double textScale) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in its own block so that it is gone before the bytes are changed below.
        // It is not a QPrinter, so paintLabelPages leaves the page boxes to this function.
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Kestrova"));
        writer.setTitle(QStringLiteral("Etiquette_") + content.encodedText);
        if (!paintLabelPages(writer, settings, content, textScale))
            throw std::runtime_error("the label PDF could not be painted");
    }
    setExactPageBoxes(bytes, labelPageSizeMm(settings));
    return bytes;
}

QString labelFileName(const QString& encodedText, qint64 msSinceEpoch) {
    QString safe;
    safe.reserve(encodedText.size());
    for (QChar c : encodedText) {
        const bool forbidden = c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c);
        safe += forbidden ? QLatin1Char('_') : c;
    }
    return QStringLiteral("etiquette_") + safe + QLatin1Char('_') + QString::number(msSinceEpoch) +
           QStringLiteral(".png");
}

} // namespace kestrova
