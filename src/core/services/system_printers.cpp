/*
 * Lists the printers of the system and prints on them through Qt, either directly on a named
 * printer or after the user chose one in a dialog. The caller supplies a painter that draws on the
 * printer and answers whether it succeeded. Callers reach the implementation through `current`,
 * which tests can redirect to their own.
 */
#include "core/services/system_printers.h"

#include "core/utils/errors.h"

#include <QDebug>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <memory>

namespace kestrova {

namespace {

class QtSystemPrinters : public SystemPrinters {
public:
    QList<SystemPrinter> printers() override {
        QList<SystemPrinter> list;
        for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
            list.append({info.printerName(), info.isDefault()});
        return list;
    }

    // The painter is not called for an invalid printer. An exception it throws goes on to the
    // caller, unlike in the dialog.
    PrintOutcome print(const QString& name, const QString& jobName, const PagePainter& paint) override {
        QPrinter printer(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
        if (!printer.isValid()) return PrintOutcome::Failed;
        printer.setDocName(jobName);
        return paint(printer) ? PrintOutcome::Printed : PrintOutcome::Failed;
    }

    // Returns while the dialog is still open; the outcome arrives later through `done`.
    void printWithDialog(QWidget* parent, const QString& jobName, const PagePainter& paint,
                         std::function<void(PrintOutcome)> done) override {
        // Shared with the lambda below, because the printer must outlive this call and still exist
        // when the dialog is accepted.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(jobName);
        auto* dialog = new QPrintDialog(printer.get(), parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::finished, dialog, [printer, paint, done](int result) {
            // Stands unless the user accepts the dialog; the painter does not run then.
            PrintOutcome outcome = PrintOutcome::Cancelled;
            if (result == QDialog::Accepted) {
                try {
                    // Caught here because an exception must not travel through Qt's event loop.
                    outcome = paint(*printer) ? PrintOutcome::Printed : PrintOutcome::Failed;
                } catch (const std::exception& e) {
                    qWarning().noquote() << "[PrintService] print dialog error:" << errorText(e);
                    outcome = PrintOutcome::Failed;
                }
            }
            if (done) done(outcome);
        });
        dialog->open();
    }
};

// Not owned: a test must keep its object alive until it sets null again, which brings back the
// system's printers.
SystemPrinters* testPrinters = nullptr;

} // namespace

// Falls back to the first printer when none is marked as default, and gives nothing only for an
// empty list.
std::optional<SystemPrinter> SystemPrinters::defaultOf(const QList<SystemPrinter>& printers) {
    for (const SystemPrinter& p : printers)
        if (p.isDefault) return p;
    if (printers.isEmpty()) return std::nullopt;
    return printers.first();
}

SystemPrinters& SystemPrinters::current() {
    static QtSystemPrinters system;
    return testPrinters ? *testPrinters : system;
}

void SystemPrinters::setCurrentForTesting(SystemPrinters* printers) { testPrinters = printers; }

} // namespace kestrova
