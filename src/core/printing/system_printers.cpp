#include "core/printing/system_printers.h"

#include "core/utils/errors.h"

#include <QDebug>
#include <QPrinter>
#include <QPrinterInfo>
#include <memory>

namespace kestrova {

namespace {

SystemPrinters* testPrinters = nullptr;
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
    if (!printer.isValid()) return PrintOutcome::Failed;
    printer.setDocName(jobName);
    return paint(printer) ? PrintOutcome::Printed : PrintOutcome::Failed;
}

void PrintSupportPrinters::printWithDialog(QWidget*, const QString&, const PagePainter&,
                                           std::function<void(PrintOutcome)> done) {
    qWarning().noquote() << "[PrintService] no print dialog available";
    if (done) done(PrintOutcome::Failed);
}

std::optional<SystemPrinter> SystemPrinters::defaultOf(const QList<SystemPrinter>& printers) {
    for (const SystemPrinter& p : printers)
        if (p.isDefault) return p;
    if (printers.isEmpty()) return std::nullopt;
    return printers.first();
}

SystemPrinters& SystemPrinters::current() {
    static PrintSupportPrinters system;
    if (testPrinters) return *testPrinters;
    return installedPrinters ? *installedPrinters : system;
}

void SystemPrinters::setCurrentForTesting(SystemPrinters* printers) { testPrinters = printers; }

void SystemPrinters::install(SystemPrinters* printers) { installedPrinters = printers; }

} // namespace kestrova
