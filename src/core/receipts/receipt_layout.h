#pragma once
// The receipt of a stored sale, row by row, for each of its three renderings (the PDF page, the
// on-screen sheet, the receipt printer), and the day report for the receipt printer. The rows
// the renderings share are written once here; where a rendering differs, the difference is a
// branch of the same function.
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/receipts/receipt_document.h"
#include "core/receipts/receipt_settings.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrova {

class ReceiptLayout {
public:
    enum class Target { Page, Screen, Printer };

    ReceiptLayout(const Sale& sale, const QList<SaleItem>& items, const QList<Product>& products,
                  const ReceiptSettings& settings);

    ReceiptDocument forPage() const { return paperReceipt(Target::Page); }
    ReceiptDocument forScreen() const { return paperReceipt(Target::Screen); }
    ReceiptDocument forPrinter() const;
    static ReceiptDocument forDayReport(const QStringList& lines);

    // Texts the renderings share.
    static QString quantityText(double quantity);  // 2, 2.5, 0.125
    static QString priceText(double amount);       // 1500.00: a point, no grouping, no symbol
    static QString paymentLabel(const QString& mode, Target target);
    QString lineName(const SaleItem& item, Target target) const;
    QString dateText() const;
    // Total less tax, never below 0.
    double subtotalExcludingTax() const;
    // Tax rate of the lines weighted by their amounts, in percent (0 without lines).
    double averageTaxRatePercent() const;

    static constexpr int kPrinterNameChars = 17;

private:
    ReceiptDocument paperReceipt(Target target) const;

    Sale sale_;
    QList<SaleItem> items_;
    QHash<qint64, Product> products_;
    ReceiptSettings settings_;
};

} // namespace kestrova
