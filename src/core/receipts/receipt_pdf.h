#pragma once
// The receipt as PDF pages of its own size: the paper width, 297 mm high, 5 mm margins. The same
// painting goes to a PDF file and onto a system printer's pages.
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/receipts/receipt_document.h"
#include "core/receipts/receipt_settings.h"

#include <QByteArray>
#include <QList>

class QPagedPaintDevice;

namespace kestrova {

constexpr double kReceiptPageHeightMm = 297;
constexpr double kReceiptPageMarginMm = 5;

// Paints the rows of a page receipt on pages `paperWidthMm` wide; a receipt longer than one page
// continues on further pages of the same size. False when the device cannot be painted on.
bool paintReceiptPages(QPagedPaintDevice& device, const ReceiptDocument& document, double paperWidthMm,
                       int* pageCount = nullptr);

// The PDF file of a sale's receipt.
QByteArray makeReceiptPdfBytes(const Sale& sale, const QList<SaleItem>& items, const QList<Product>& products,
                               const ReceiptSettings& settings);

} // namespace kestrova
