/*
 * Picks the route a sale's receipt takes to paper and reports what became of it in one
 * ReceiptPrintResult. The checkout and reprint entry points read the switches, then use the
 * receipt printer, the default system printer or the print dialog. Both PDF routes share
 * receiptPages, which lays the receipt out and wraps it as a painter for SystemPrinters. Direct
 * routes have their result before `done` runs, while the dialog route hands `done` on and builds
 * the result in its own callback. An exception from a settings read leaves before `done` is
 * called.
 */
#include "core/printing/receipt_printing.h"

#include "core/repositories/config_repository.h"
#include "core/printing/print_service.h"
#include "core/receipts/receipt_layout.h"
#include "core/receipts/receipt_pdf.h"

#include <QDebug>

namespace kestrova {

namespace {

const QString kNoPrinter = QStringLiteral("Aucune imprimante trouvée — ticket non imprimé");
const QString kPrintFailed = QStringLiteral("Le ticket n'a pas pu être imprimé");
const QString kReceiptPrinterFailed = QStringLiteral("Le ticket n'a pas pu être envoyé à l'imprimante");

// A PDF job that did not reach a printer: the warning says why when the system's printing told.
void setFailure(ReceiptPrintResult& result, const SystemPrinters& system) {
    // The reason belongs to the last failed job, so it is read right after the failure, before
    // another job can replace it. With a reason the warning reads "Le ticket n'a pas pu être
    // imprimé : " and the reason; without one it is the plain sentence.
    result.reason = system.errorString();
    result.warning = result.reason.isEmpty() ? kPrintFailed : kPrintFailed + QStringLiteral(" : ") + result.reason;
}

// The layout is done here, once, and the painter only draws it. The lambda holds its own copies of
// the document and the width, so it stays usable after the sale, the lists and the settings passed
// in are gone.
PagePainter receiptPages(const Sale& sale, const QList<SaleItem>& items, const QList<Product>& products,
                         const ReceiptSettings& settings) {
    const ReceiptDocument document = ReceiptLayout(sale, items, products, settings).forPage();
    const double width = settings.paperWidthMm;
    return [document, width](QPagedPaintDevice& device) { return paintReceiptPages(device, document, width); };
}

} // namespace

QString receiptJobName(const Sale& sale) {
    return QStringLiteral("Ticket_") + (sale.id ? QString::number(*sale.id) : QString());
}

// The printer is looked up before the settings are read: with an empty list the caller gets the
// missing-printer warning even if the settings could not have been read.
ReceiptPrintResult printReceiptDirectly(const Sale& sale, const QList<SaleItem>& items,
                                        const QList<Product>& products) {
    ReceiptPrintResult result;
    result.route = ReceiptPrintResult::Route::SystemPrinter;
    SystemPrinters& system = SystemPrinters::current();
    const auto printer = SystemPrinters::defaultOf(system.printers());
    if (!printer) {
        qInfo().noquote() << "[PrintService] No system printers found — skipping PDF print";
        result.outcome = PrintOutcome::Failed;
        result.warning = kNoPrinter;
        return result;
    }
    ConfigRepository config;
    const ReceiptSettings settings = ReceiptSettings::loadForPage(config);
    // Set before the job is sent, so a failed result names the printer too.
    result.printer = printer->name;
    result.outcome = system.print(printer->name, receiptJobName(sale), receiptPages(sale, items, products, settings));
    if (!result.sent()) setFailure(result, system);
    return result;
}

void printReceiptPdfWithDialog(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                               const QList<Product>& products, const ReceiptSettings& settings,
                               ReceiptPrintDone done) {
    SystemPrinters& system = SystemPrinters::current();
    // The callback may run after this function has returned. It owns a copy of `done` but refers
    // to `system`, which must therefore still exist when the dialog closes.
    system.printWithDialog(
        parent, receiptJobName(sale), receiptPages(sale, items, products, settings),
        [done, &system](PrintOutcome outcome) {
            ReceiptPrintResult result;
            result.route = ReceiptPrintResult::Route::Dialog;
            result.outcome = outcome;
            // A cancelled dialog is the user's choice: it keeps its outcome but gets no warning.
            if (outcome == PrintOutcome::Failed) setFailure(result, system);
            if (done) done(result);
        });
}

void printReceiptWithDialog(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                            const QList<Product>& products, ReceiptPrintDone done) {
    ConfigRepository config;
    printReceiptPdfWithDialog(parent, sale, items, products, ReceiptSettings::loadForPage(config), std::move(done));
}

namespace {

// Callers check isAvailable() first. The print service answers only yes or no, so a failure gets a
// fixed warning and an empty reason.
ReceiptPrintResult toReceiptPrinter(const Sale& sale, const QList<SaleItem>& items, const QList<Product>& products) {
    ReceiptPrintResult result;
    result.route = ReceiptPrintResult::Route::ReceiptPrinter;
    result.outcome = PrintService::instance().printReceipt(sale, items, products) ? PrintOutcome::Printed
                                                                                  : PrintOutcome::Failed;
    if (!result.sent()) result.warning = kReceiptPrinterFailed;
    return result;
}

} // namespace

void printReceiptAfterSale(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                           const QList<Product>& products, ReceiptPrintDone done) {
    ConfigRepository config;
    if (!config.getTicketPrintingEnabled()) {
        // The untouched result has route None, outcome Cancelled and no warning, so the caller is
        // still called back and sent() is false.
        if (done) done(ReceiptPrintResult{});
        return;
    }
    // This comes before the receipt printer is considered: without automatic printing, the dialog
    // opens even when a receipt printer is available.
    if (!config.getAutoPrintReceipt()) {
        printReceiptWithDialog(parent, sale, items, products, std::move(done));
        return;
    }
    const ReceiptPrintResult result = PrintService::instance().isAvailable() ? toReceiptPrinter(sale, items, products)
                                                                             : printReceiptDirectly(sale, items, products);
    if (done) done(result);
}

void reprintReceipt(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                    const QList<Product>& products, ReceiptPrintDone done) {
    // The reverse order of printReceiptAfterSale: an available receipt printer is used whatever
    // the automatic printing setting says, and that setting is read only when there is none.
    if (PrintService::instance().isAvailable()) {
        const ReceiptPrintResult result = toReceiptPrinter(sale, items, products);
        if (done) done(result);
        return;
    }
    ConfigRepository config;
    if (!config.getAutoPrintReceipt()) {
        printReceiptWithDialog(parent, sale, items, products, std::move(done));
        return;
    }
    const ReceiptPrintResult result = printReceiptDirectly(sale, items, products);
    if (done) done(result);
}

} // namespace kestrova
