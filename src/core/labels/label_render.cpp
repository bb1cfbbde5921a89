#include "core/labels/label_render.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>
#include <stdexcept>

namespace kestrova {

QImage renderLabelImage(const LabelSettings& settings, const LabelContent& content, double textScale,
                        double pxPerMm) {
    const LabelLayout layout(settings, content, LabelLayout::realBoxMm(settings), pxPerMm, textScale);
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
    if (!device.setPageLayout(page)) return false;

    const double pxPerMm = device.logicalDpiX() / 25.4;
    const LabelLayout layout(settings, content, LabelLayout::realBoxMm(settings), pxPerMm, textScale);
    QPainter painter;
    if (!painter.begin(&device)) return false;
    const int copies = std::max(1, settings.printCopies);
    for (int copy = 0; copy < copies; ++copy) {
        if (copy > 0 && !device.newPage()) {
            painter.end();
            return false;
        }
        layout.paintTurned(painter);
    }
    return painter.end();
}

QByteArray labelPdfBytes(const LabelSettings& settings, const LabelContent& content, double textScale) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Kestrova"));
        writer.setTitle(QStringLiteral("Etiquette_") + content.encodedText);
        if (!paintLabelPages(writer, settings, content, textScale))
            throw std::runtime_error("the label PDF could not be painted");
    }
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
