/*
 * Lists the system's printers and sends jobs to them through Qt, with a check of the queue on both
 * sides of the painting. print() resolves the name and sets the job name, then send() does the
 * checks and leaves the reason for a failure in error_, where errorString() finds it. The static
 * functions choose which SystemPrinters object the program talks to.
 */
#include "core/printing/system_printers.h"

#include "core/printing/queue_job_check.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QPrinter>
#include <QPrinterInfo>
#include <memory>

namespace kestrova {

namespace {

SystemPrinters* testPrinters = nullptr;
// Kept apart from testPrinters, so that clearing the test object brings the installed one back.
// Neither pointer owns its object.
SystemPrinters* installedPrinters = nullptr;

} // namespace

QList<SystemPrinter> PrintSupportPrinters::printers() {
    QList<SystemPrinter> list;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
        list.append({info.printerName(), info.isDefault()});
    return list;
}

PrintOutcome PrintSupportPrinters::print(const QString& name, const QString& jobName, const PagePainter& paint) {
    QPrinter printer(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
    // For a name it does not list, Qt quietly sets up the default printer instead.
    if (!printer.isValid() || printer.printerName() != name) {
        setError(QueueJobCheck::notFound(name));
        return PrintOutcome::Failed;
    }
    // Must come before send(), which reads the document name back to identify the job in the
    // queue.
    printer.setDocName(jobName);
    return send(printer, paint);
}

PrintOutcome PrintSupportPrinters::send(QPrinter& printer, const PagePainter& paint) {
    // Clears the previous job's reason. If painting then fails, the job ends Failed with an empty
    // reason instead of an outdated one.
    error_.clear();
    // Printed to a file, there is no queue to ask.
    if (printer.outputFormat() != QPrinter::NativeFormat)
        return paint(printer) ? PrintOutcome::Printed : PrintOutcome::Failed;
    // Made before painting and kept until after it, since the same object answers both questions.
    // An empty text means no objection, in refusal() as in afterSend().
    const QueueJobCheck check(printer.printerName(), printer.docName());
    if (!check.refusal().isEmpty()) {
        setError(check.refusal());
        return PrintOutcome::Failed;
    }
    if (!paint(printer)) return PrintOutcome::Failed;
    setError(check.afterSend());
    return error_.isEmpty() ? PrintOutcome::Printed : PrintOutcome::Failed;
}

void PrintSupportPrinters::printWithDialog(QWidget*, const QString&, const PagePainter&,
                                           std::function<void(PrintOutcome)> done) {
    qWarning().noquote() << "[PrintService] no print dialog available";
    // Set before `done` runs, because the callback may ask for errorString() at once.
    error_ = QStringLiteral("aucune fenêtre d'impression disponible");
    if (done) done(PrintOutcome::Failed);
}

std::optional<SystemPrinter> SystemPrinters::defaultOf(const QList<SystemPrinter>& printers) {
    for (const SystemPrinter& p : printers)
        if (p.isDefault) return p;
    if (printers.isEmpty()) return std::nullopt;
    return printers.first();
}

// A test's object goes first, then the installed one, then the built-in one, which is created on
// the first call and lives until the program ends.
SystemPrinters& SystemPrinters::current() {
    static PrintSupportPrinters system;
    if (testPrinters) return *testPrinters;
    return installedPrinters ? *installedPrinters : system;
}

void SystemPrinters::setCurrentForTesting(SystemPrinters* printers) { testPrinters = printers; }

void SystemPrinters::install(SystemPrinters* printers) { installedPrinters = printers; }

} // namespace kestrova
