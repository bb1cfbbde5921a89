/*
 * Turns a sale or the lines of a day report into printer bytes and hands them to a transport. Both
 * print methods build the bytes first, then ask whether the printer is ready, then send. They
 * answer false when no printer is ready or when something throws, and they log the reason, so a
 * standard exception does not reach the caller.
 */
#include "core/services/print_service.h"

#include "core/services/escpos_builder.h"
#include "core/services/receipt_layout.h"
#include "core/utils/errors.h"

#include <QDebug>

namespace kestrova {

PrintService& PrintService::instance() {
    static PrintService service;
    return service;
}

// A transport that was not set counts as not ready, so callers need no null check of their own.
bool PrintService::isAvailable() { return transport_ && transport_->isReady(); }

QByteArray PrintService::buildReceiptBytes(const Sale& sale, const QList<SaleItem>& items,
                                           const QList<Product>& products, const ReceiptSettings& settings) {
    EscPosBuilder builder;
    builder.reset();
    builder.append(ReceiptLayout(sale, items, products, settings).forPrinter());
    return builder.bytes();
}

QByteArray PrintService::buildZReportBytes(const QStringList& lines) {
    EscPosBuilder builder;
    builder.reset();
    builder.append(ReceiptLayout::forDayReport(lines));
    return builder.bytes();
}

bool PrintService::printReceipt(const Sale& sale, const QList<SaleItem>& items, const QList<Product>& products) {
    try {
        // The bytes are built before the printer is asked, so an error in the settings or the
        // layout is logged even at a till without a printer.
        const QByteArray bytes = buildReceiptBytes(sale, items, products, ReceiptSettings::loadForPrinter(config_));
        if (!isAvailable()) {
            qInfo().noquote() << "[PrintService] Printer not available — receipt saved for reprint";
            return false;
        }
        sendToPrinter(bytes);
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[PrintService] printReceipt error: " + errorText(e);
        return false;
    }
}

bool PrintService::printZReport(const QStringList& lines) {
    try {
        const QByteArray bytes = buildZReportBytes(lines);
        if (!isAvailable()) {
            qInfo().noquote() << "[PrintService] Printer not available — État Z saved for reprint";
            return false;
        }
        sendToPrinter(bytes);
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[PrintService] printZReport error: " + errorText(e);
        return false;
    }
}

void PrintService::sendToPrinter(const QByteArray& bytes) {
    // Tested here again, so that this method does nothing without a transport even when called
    // without isAvailable().
    if (transport_) transport_->write(bytes);
}

} // namespace kestrova
