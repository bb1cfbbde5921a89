#pragma once
// The routes a sale's receipt takes to paper: the receipt printer, the PDF page sent straight to
// the system's default printer, or the PDF page through the print dialog. Each route says what
// happened, so that a receipt that could not be sent is never reported as printed.
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/receipts/receipt_settings.h"
#include "core/printing/system_printers.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace kestrova {

struct ReceiptPrintResult {
    enum class Route { None, ReceiptPrinter, SystemPrinter, Dialog };
    Route route = Route::None;
    PrintOutcome outcome = PrintOutcome::Cancelled;  // None: nothing was asked to print
    QString printer;                                  // the system printer of a job without dialog
    QString warning;  // French text for an orange message when the receipt could not be sent
    QString reason;   // why, when the system's printing said ("l'imprimante « Caisse » est introuvable")

    bool sent() const { return outcome == PrintOutcome::Printed; }
};
using ReceiptPrintDone = std::function<void(const ReceiptPrintResult&)>;

// "Ticket_" and the sale's id (nothing after the underscore without one).
QString receiptJobName(const Sale& sale);

// The PDF receipt to the system's default printer (the first printer when none is marked), no
// dialog. With no printer nothing is printed: the log line, and a warning in the result. Reads
// the page settings; a failing read is passed on.
ReceiptPrintResult printReceiptDirectly(const Sale& sale, const QList<SaleItem>& items,
                                        const QList<Product>& products);

// The PDF receipt through the print dialog; `done` runs when the dialog is closed. Reads the page
// settings first; a failing read is passed on.
void printReceiptWithDialog(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                            const QList<Product>& products, ReceiptPrintDone done = {});
// The same with settings already read (the receipt preview's).
void printReceiptPdfWithDialog(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                               const QList<Product>& products, const ReceiptSettings& settings,
                               ReceiptPrintDone done = {});

// The receipt after checkout. Ticket printing off: nothing. Automatic printing on: the receipt
// printer when one is available, else the default system printer. Off: the print dialog.
// `done` runs once the route has ended (at once, except for the dialog). A failing settings read
// is passed on.
void printReceiptAfterSale(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                           const QList<Product>& products, ReceiptPrintDone done = {});

// A stored sale's receipt printed again (the sales history's reprint): the receipt printer when one
// is available, else the PDF route the till takes after a checkout, whatever the ticket printing
// switch says, since the receipt was asked for: the default system printer with automatic printing,
// the print dialog without. `done` runs once the route has ended; only a result whose sent() is
// true means the page reached a printer. A failing settings read is passed on.
void reprintReceipt(QWidget* parent, const Sale& sale, const QList<SaleItem>& items,
                    const QList<Product>& products, ReceiptPrintDone done);

} // namespace kestrova
