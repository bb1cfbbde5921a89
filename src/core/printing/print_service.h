#pragma once
// Lays the customer's receipt and the day (Z) report out as ESC/POS bytes for an 80 mm receipt
// printer and hands them to the receipt-printer transport. Without a transport no receipt
// printer is available, and callers take the PDF route.
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/repositories/config_repository.h"
#include "core/receipts/receipt_settings.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

namespace kestrova {

// Where the receipt printer's bytes go (a printer on a USB port of the counter PC).
class ReceiptPrinterTransport {
public:
    virtual ~ReceiptPrinterTransport() = default;
    // Whether a receipt printer can take a byte stream now.
    virtual bool isReady() = 0;
    // Writes the whole stream; throws when it cannot.
    virtual void write(const QByteArray& bytes) = 0;
};

class PrintService {
public:
    static PrintService& instance();

    bool isAvailable();
    // Builds the receipt and sends it when a receipt printer is available. True when it was
    // sent; every failure is logged, never thrown.
    bool printReceipt(const Sale& sale, const QList<SaleItem>& items, const QList<Product>& products);
    // The day report's lines under "ETAT Z". True when sent; failures are logged, never thrown.
    bool printZReport(const QStringList& lines);

    static QByteArray buildReceiptBytes(const Sale& sale, const QList<SaleItem>& items,
                                        const QList<Product>& products, const ReceiptSettings& settings);
    static QByteArray buildZReportBytes(const QStringList& lines);

    // None until a receipt-printer link exists; tests set one that records the bytes.
    void setTransport(std::shared_ptr<ReceiptPrinterTransport> transport) { transport_ = std::move(transport); }

private:
    PrintService() = default;
    // Builds a document, then sends it when a receipt printer is available; logs and answers
    // false on every failure.
    bool deliver(const QString& operation, const QString& document, const std::function<QByteArray()>& build);
    void sendToPrinter(const QByteArray& bytes);

    ConfigRepository config_;
    std::shared_ptr<ReceiptPrinterTransport> transport_;
};

} // namespace kestrova
