/*
 * Shows the print dialog without blocking: printWithDialog() returns as soon as the dialog is
 * open, and the outcome reaches the caller later through done.
 */
#include "shared/printing/dialog_system_printers.h"

#include "core/utils/errors.h"

#include <QDebug>
#include <QPrintDialog>
#include <QPrinter>
#include <memory>

namespace kestrova {

void DialogSystemPrinters::installForScreens() {
    // Static, since the installed pointer and the dialog's handler both keep using this object
    // after the call returns.
    static DialogSystemPrinters printers;
    SystemPrinters::install(&printers);
}

void DialogSystemPrinters::printWithDialog(QWidget* parent, const QString& jobName, const PagePainter& paint,
                                           std::function<void(PrintOutcome)> done) {
    // The dialog holds only a raw pointer; the handler's shared copy keeps the printer alive until
    // the dialog is destroyed.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    auto* dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [this, printer, paint, done](int result) {
        PrintOutcome outcome = PrintOutcome::Cancelled;
        if (result == QDialog::Accepted) {
            // Caught here so that done still runs, with Failed, when painting throws.
            try {
                outcome = send(*printer, paint);
            } catch (const std::exception& e) {
                qWarning().noquote() << "[PrintService] print dialog error:" << errorText(e);
                setError(errorText(e));
                outcome = PrintOutcome::Failed;
            }
        }
        if (done) done(outcome);
    });
    dialog->open();
}

} // namespace kestrova
