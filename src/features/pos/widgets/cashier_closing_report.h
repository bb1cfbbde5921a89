#pragma once
// The cash closing report: one A4 portrait page with 32-point margins, printed through the system
// print dialog as the job "cloture_" and the day. It shows the day's sales by mode, the opening
// float, the cash refunds, the cash expenses and the expected cash, then the count, the gap and the notes when
// there are some.
#include "core/receipts/receipt_document.h"

#include <QDateTime>
#include <QString>
#include <optional>

class QPagedPaintDevice;

namespace kestrova {

class CashierClosingReport {
public:
    struct Figures {
        double cashSales = 0;
        double cardSales = 0;
        double checkSales = 0;
        qint64 saleCount = 0;
        double openingCash = 0;
        double cashRefunds = 0;  // cash handed back for returns
        double cashExpenses = 0;
        double expectedCash = 0;
        std::optional<double> countedCash;  // none: no count line, no gap line
        std::optional<double> difference;   // with the count; none: counted − expected
        QString notes;                      // trimmed; empty: no notes lines
    };

    CashierClosingReport(const QString& storeName, const QDateTime& printedAt, const Figures& figures,
                         const QString& currency);

    // "cloture_" and the day of the moment ("cloture_2026-03-14").
    static QString jobName(const QDateTime& moment);

    const ReceiptDocument& document() const { return document_; }
    // Sets the A4 page on the device and paints the report; false when it cannot be painted.
    bool paint(QPagedPaintDevice& device) const;

    static constexpr double kMargin = 32;  // points

private:
    ReceiptDocument document_;
};

} // namespace kestrova
