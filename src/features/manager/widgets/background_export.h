#pragma once
// Builds one export on a worker with a database connection of its own, behind a progress dialog
// that shows the step and the share done, so the window stays responsive however large the file;
// the result (a path) or the error text comes back on the UI thread. Without a store a worker
// could open by itself (a test's own adapter), the export is built at once on the UI thread.
#include "core/database/database_adapter.h"
#include "core/printing/system_printers.h"
#include "core/services/export_service.h"

#include <QDateTime>
#include <QString>
#include <functional>

class QProgressDialog;
class QWidget;

namespace kestrova {

class BackgroundExport {
public:
    using Work = std::function<QString(DatabaseAdapter&, const ExportProgress&)>;

    // `done` or `failed` runs once, only while `parent` still exists.
    static void run(QWidget* parent, const QString& title, Work work, std::function<void(const QString& path)> done,
                    std::function<void(const QString& error)> failed);
    // The same for a task that needs no database (painting the pages of a report).
    using Task = std::function<QString(const ExportProgress&)>;
    static void runTask(QWidget* parent, const QString& title, Task task, std::function<void(const QString& path)> done,
                        std::function<void(const QString& error)> failed);
    // The sales report of the range through the print dialog: the sales are read on a worker;
    // once the manager has chosen a printer, the pages are laid out and painted on a worker onto
    // a printer of the chosen settings. `done` gets the outcome once the pages are sent; `failed`
    // a read failure, before any dialog.
    static void printSalesReport(QWidget* parent, const QDateTime& from, const QDateTime& to,
                                 std::function<void(PrintOutcome)> done, std::function<void(const QString& error)> failed);
    // The dialog of the export that runs, if any (for tests and screenshots).
    static QProgressDialog* runningDialog();
};

} // namespace kestrova
