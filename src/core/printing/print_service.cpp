/*
 * Builds receipts and day reports as byte streams and passes them to the transport set on the
 * single shared instance. Both print calls go through deliver, which runs the build, checks the
 * printer and sends, turning standard exceptions into a log entry and false. The static build
 * functions need no printer and use a new builder each time, so no style carries over between
 * documents.
 */
#include "core/printing/print_service.h"

#include "core/printing/escpos_builder.h"
#include "core/receipts/receipt_layout.h"
#include "core/utils/errors.h"

#include <QDebug>

namespace kestrova {

PrintService& PrintService::instance() {
    static PrintService service;
    return service;
}

bool PrintService::isAvailable() { return transport_ && transport_->isReady(); }

QByteArray PrintService::buildReceiptBytes(const Sale& sale, const QList<SaleItem>& items,
                                           const QList<Product>& products, const ReceiptSettings& settings) {
    EscPosBuilder builder;
    // Must come before append: the builder leaves out style commands that match its defaults, so
    // the printer has to start from them too.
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
    // The settings are loaded inside the callback, so an exception while reading them is also
    // caught in deliver.
    return deliver(QStringLiteral("printReceipt"), QStringLiteral("receipt"), [&] {
        return buildReceiptBytes(sale, items, products, ReceiptSettings::loadForPrinter(config_));
    });
}

bool PrintService::printZReport(const QStringList& lines) {
    return deliver(QStringLiteral("printZReport"), QStringLiteral("État Z"), [&] { return buildZReportBytes(lines); });
}

bool PrintService::deliver(const QString& operation, const QString& document,
                           const std::function<QByteArray()>& build) {
    try {
        // Built before the printer is checked, so a layout error is logged even when no printer is
        // ready.
        const QByteArray bytes = build();
        if (!isAvailable()) {
            qInfo().noquote() << "[PrintService] Printer not available — " + document + " saved for reprint";
            return false;
        }
        sendToPrinter(bytes);
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[PrintService] " + operation + " error: " + errorText(e);
        return false;
    }
}

void PrintService::sendToPrinter(const QByteArray& bytes) {
    if (transport_) transport_->write(bytes);
}

} // namespace kestrova
