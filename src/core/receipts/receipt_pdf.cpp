/*
 * Paints a receipt onto any paged device in pages of the receipt's own paper size, and uses that
 * to make a PDF in memory. The layout supplies the rows, ReceiptPainter arranges them in points,
 * and the device is scaled to match. Device failures come back as false from the painting function
 * and become an exception when PDF bytes were asked for.
 */
#include "core/receipts/receipt_pdf.h"

#include "core/receipts/receipt_layout.h"
#include "core/receipts/receipt_painter.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <stdexcept>

namespace kestrova {

namespace {
// 72 points to an inch of 25.4 mm: paper of 80 mm less two margins of 5 mm leaves a column of
// about 198.4 points.
constexpr double kPointsPerMm = 72.0 / 25.4;
const QString kPageFont = QStringLiteral("DejaVu Sans");  // has é, — and the narrow no-break space
} // namespace

bool paintReceiptPages(QPagedPaintDevice& device, const ReceiptDocument& document, double paperWidthMm,
                       int* pageCount) {
    // Exact size: the default fuzzy match would swap in a nearby named paper size.
    const QPageSize size(QSizeF(paperWidthMm, kReceiptPageHeightMm), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // In full page mode the origin is the corner of the paper, so the margins come solely from the
    // origin passed to paintPage.
    layout.setMode(QPageLayout::FullPageMode);
    // The page size has to be set before the painter begins, so that it applies to the first page
    // too.
    device.setPageLayout(layout);

    QPainter painter;
    if (!painter.begin(&device)) return false;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The receipt is drawn in points whatever the device's resolution.
    const double scale = device.logicalDpiX() / 72.0;
    const double margin = kReceiptPageMarginMm * kPointsPerMm;
    const double contentHeight = (kReceiptPageHeightMm - 2 * kReceiptPageMarginMm) * kPointsPerMm;

    ReceiptPainter::Options options;
    options.fontFamily = kPageFont;
    options.width = (paperWidthMm - 2 * kReceiptPageMarginMm) * kPointsPerMm;
    const ReceiptPainter receipt(document, options);
    const int pages = receipt.pageCount(contentHeight);
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !device.newPage()) {
            painter.end();
            return false;
        }
        // Starts each page from an unscaled state; otherwise the scale would multiply from page to
        // page.
        painter.resetTransform();
        painter.scale(scale, scale);
        receipt.paintPage(painter, page, contentHeight, QPointF(margin, margin));
    }
    // Written only once all pages are painted; on an earlier failure the caller's variable is
    // untouched.
    if (pageCount) *pageCount = pages;
    return painter.end();
}

QByteArray makeReceiptPdfBytes(const Sale& sale, const QList<SaleItem>& items, const QList<Product>& products,
                               const ReceiptSettings& settings) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the writer before the buffer is read.
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Kestrova"));
        writer.setTitle(QStringLiteral("Ticket_") + (sale.id ? QString::number(*sale.id) : QString()));
        const ReceiptDocument document = ReceiptLayout(sale, items, products, settings).forPage();
        if (!paintReceiptPages(writer, document, settings.paperWidthMm))
            throw std::runtime_error("the receipt PDF could not be painted");
    }
    return buffer.data();
}

} // namespace kestrova
