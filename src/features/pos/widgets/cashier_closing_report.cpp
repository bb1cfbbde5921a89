/*
 * Turns the figures of a cash closing into a laid-out document, then draws that document on a
 * page. All the content is fixed when the report is constructed; painting only reads it, so the
 * same report can be painted again or on another device. Apart from the sales total and a missing
 * gap, the amounts are printed as the caller gives them.
 */
#include "features/pos/widgets/cashier_closing_report.h"

#include "core/receipts/receipt_painter.h"
#include "core/services/cashier_close_service.h"
#include "core/utils/formatters.h"
#include "core/utils/money.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

namespace kestrova {

namespace {

const QString kPageFont = QStringLiteral("DejaVu Sans");  // has é, — and the narrow no-break space

ReceiptStyle style(int size, bool bold = false, ReceiptAlign align = ReceiptAlign::Left) {
    ReceiptStyle s;
    s.size = size;
    s.bold = bold;
    s.align = align;
    return s;
}

} // namespace

CashierClosingReport::CashierClosingReport(const QString& storeName, const QDateTime& printedAt,
                                           const Figures& f, const QString& currency) {
    auto money = [&currency](double amount) { return formatters::formatCurrency(amount, currency); };
    // Label at the left, value at the right edge; only the value is bold on a bold row.
    auto row = [this](const QString& label, const QString& value, bool bold = false) {
        document_.addColumns({ReceiptCell{label, 1, style(12), ReceiptOverflow::Wrap},
                              ReceiptCell{value, 0, style(12, bold, ReceiptAlign::Right), ReceiptOverflow::Wrap}},
                             2, 2);
    };
    document_.addText(storeName, style(20, true));
    document_.addText(QStringLiteral("Rapport de clôture de caisse"), style(16, true));
    document_.addText(formatters::formatDate(printedAt), style(12));
    document_.addSpace(16);
    row(QStringLiteral("Ventes espèces"), money(f.cashSales));
    row(QStringLiteral("Ventes carte"), money(f.cardSales));
    row(QStringLiteral("Ventes chèque"), money(f.checkSales));
    // Summed here because the figures carry no total; refunds are not taken off. Rounding removes
    // binary residue: 0.1 + 0.2 gives 0.30000000000000004 as doubles.
    row(QStringLiteral("Total ventes"), money(roundCents(f.cashSales + f.cardSales + f.checkSales)), true);
    row(QStringLiteral("Nombre de ventes"), QString::number(f.saleCount));
    document_.addSpace(8);
    row(QStringLiteral("Fond de caisse (ouverture)"), money(f.openingCash));
    row(QStringLiteral("Remboursements espèces"), money(f.cashRefunds));
    row(QStringLiteral("Dépenses espèces"), money(f.cashExpenses));
    document_.addRule();
    // Not recomputed from the lines above, so the caller must pass an amount that agrees with
    // them.
    row(QStringLiteral("Espèces théoriques"), money(f.expectedCash), true);
    if (f.countedCash) {
        row(QStringLiteral("Espèces comptées"), money(*f.countedCash));
        // A gap passed in wins over the subtraction. Without one, 245 counted against 250 expected
        // gives -5: a shortage is negative.
        row(QStringLiteral("Écart"), money(f.difference.value_or(*f.countedCash - f.expectedCash)));
    }
    if (!f.notes.isEmpty()) {
        document_.addSpace(12);
        document_.addText(QStringLiteral("Notes :"), style(12, true));
        document_.addText(f.notes, style(12));
    }
}

QString CashierClosingReport::jobName(const QDateTime& moment) {
    return QStringLiteral("cloture_") + CashierCloseService::dayKey(moment);
}

bool CashierClosingReport::paint(QPagedPaintDevice& device) const {
    QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    // Puts the origin at the paper's corner, so that kMargin is the only margin; otherwise the
    // device's own would be added to it.
    layout.setMode(QPageLayout::FullPageMode);
    // Must come before the painter begins, as the layout applies to pages not yet started.
    device.setPageLayout(layout);

    QPainter painter;
    if (!painter.begin(&device)) return false;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Drawn in points whatever the device's resolution.
    const double scale = device.logicalDpiX() / 72.0;
    // At 600 dpi the factor is 600 / 72 = 8.33, so the 32-point margin covers about 267 device
    // pixels.
    painter.scale(scale, scale);
    const QSizeF page = layout.fullRectPoints().size();
    ReceiptPainter::Options options;
    options.fontFamily = kPageFont;
    // A4 is 595 points wide, which leaves 595 - 64 = 531 for the text.
    options.width = page.width() - 2 * kMargin;
    const ReceiptPainter report(document_, options);
    report.paintPage(painter, 0, page.height() - 2 * kMargin, QPointF(kMargin, kMargin));
    // Ended by hand rather than by the destructor, so that the caller gets its result.
    return painter.end();
}

} // namespace kestrova
