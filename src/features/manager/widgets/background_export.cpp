/*
 * Runs an export away from the UI thread and brings its result back there. run picks the database
 * for the work: a store that a worker can open by itself, or else the service's own adapter, used
 * at once on the calling thread. runTask shows the dialog, starts the worker and hands its Outcome
 * to the callbacks; progress crosses over in a Shared block. printSalesReport chains both: run
 * reads the sales, the print dialog opens, and runTask paints the pages on a copy of the chosen
 * printer.
 */
#include "features/manager/widgets/background_export.h"

#include "core/database/database_service.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QMutex>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace kestrova {

namespace {

// What the worker reports and the dialog shows; the dialog reads it on a timer, so the worker
// never touches a widget and a fast worker cannot flood the event loop.
struct Shared {
    // Thousandths of the work done, matching the dialog's range of 0 to 1000. It is atomic, so
    // only step needs the lock.
    std::atomic<int> permille{0};
    QMutex lock;
    QString step;
};

struct Outcome {
    QString path;
    QString error;
    // Told apart from path, since a task may succeed with nothing to name: the tasks of the sales
    // report return an empty path.
    bool ok = false;
};

// Cleared by Qt when the dialog is deleted, so runningDialog gives null afterwards. A second
// export replaces the pointer to the first.
QPointer<QProgressDialog> running;

// Turns an exception into an error text on the thread that ran the task, so the caller reads one
// Outcome either way.
Outcome build(const BackgroundExport::Task& task, const ExportProgress& progress) {
    Outcome out;
    try {
        out.path = task(progress);
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = errorText(e);
    }
    return out;
}

} // namespace

QProgressDialog* BackgroundExport::runningDialog() { return running.data(); }

void BackgroundExport::run(QWidget* parent, const QString& title, Work work, std::function<void(const QString&)> done,
                           std::function<void(const QString&)> failed) {
    DatabaseService::WorkerStore store;
    try {
        store = DatabaseService::instance().workerStore();
    } catch (const std::exception& e) {
        if (failed) failed(errorText(e));
        return;
    }
    if (!store) {
        // The empty progress function means that the work must test it before calling it.
        const Outcome out = build([&](const ExportProgress& progress) { return work(DatabaseService::instance().adapter(), progress); }, {});
        if (out.ok) {
            if (done) done(out.path);
        } else if (failed) {
            failed(out.error);
        }
        return;
    }
    runTask(parent, title, [store, work](const ExportProgress& progress) {
        // Opened inside the task, so the connection is made on the worker thread that uses it and
        // let go when the work ends.
        const std::shared_ptr<DatabaseAdapter> db = store();
        return work(*db, progress);
    }, std::move(done), std::move(failed));
}

void BackgroundExport::runTask(QWidget* parent, const QString& title, Task task, std::function<void(const QString&)> done,
                               std::function<void(const QString&)> failed) {
    QPointer<QWidget> owner(parent);
    const auto finish = [owner, done, failed](const Outcome& out) {
        if (!owner) return;
        if (out.ok) {
            if (done) done(out.path);
        } else if (failed) {
            failed(out.error);
        }
    };

    // Held by the worker's function and the timer's, so it outlives a dialog deleted with its
    // parent while the worker still writes.
    auto shared = std::make_shared<Shared>();
    auto* dialog = new QProgressDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(title);
    dialog->setCancelButton(nullptr);
    dialog->setRange(0, 1000);
    dialog->setMinimumDuration(0);
    // Reaching 1000 must not close or reset the dialog: the share can be full before the result is
    // in, and the watcher closes it.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(420, dialog->sizeHint().height());
    running = dialog;
    dialog->open();

    auto* poll = new QTimer(dialog);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, shared] {
        dialog->setValue(shared->permille.load());
        QMutexLocker locker(&shared->lock);
        if (!shared->step.isEmpty() && dialog->labelText() != shared->step) dialog->setLabelText(shared->step);
    });
    poll->start();

    // A child of the dialog: if the parent window goes, the watcher goes too and finished is not
    // delivered, though the worker runs on to its end.
    auto* watcher = new QFutureWatcher<Outcome>(dialog);
    QObject::connect(watcher, &QFutureWatcher<Outcome>::finished, dialog, [dialog, watcher, finish] {
        const Outcome out = watcher->result();
        // Closed before the callbacks, which may open a dialog of their own. Deletion on close is
        // deferred, so this handler and its captures last until it returns.
        dialog->close();
        // An exception must not leave a slot into Qt's event loop.
        try {
            finish(out);
        } catch (const std::exception& e) {
            qWarning().noquote() << "[ExportService] " + errorText(e);
        }
    });
    watcher->setFuture(QtConcurrent::run([task, shared] {
        const ExportProgress progress = [shared](double share, const QString& step) {
            // A share outside 0 to 1 is clamped: 0.05 is stored as 50, 1.2 as 1000.
            shared->permille.store(int(std::clamp(share, 0.0, 1.0) * 1000));
            QMutexLocker locker(&shared->lock);
            shared->step = step;
        };
        return build(task, progress);
    }));
}

namespace {

// A printer with the settings the manager chose in the dialog, for a worker to paint on once
// the dialog's own printer is gone.
std::shared_ptr<QPrinter> copyOf(const QPrinter& chosen) {
    // QPrinter cannot be copied, so the settings are carried over one by one; another setting that
    // matters to the worker has to be added here.
    auto copy = std::make_shared<QPrinter>(QPrinter::HighResolution);
    copy->setOutputFormat(chosen.outputFormat());
    if (chosen.outputFormat() == QPrinter::NativeFormat) copy->setPrinterName(chosen.printerName());
    copy->setOutputFileName(chosen.outputFileName());
    copy->setDocName(chosen.docName());
    copy->setCreator(chosen.creator());
    copy->setCopyCount(chosen.copyCount());
    copy->setCollateCopies(chosen.collateCopies());
    copy->setDuplex(chosen.duplex());
    copy->setColorMode(chosen.colorMode());
    copy->setPageOrder(chosen.pageOrder());
    copy->setPrintRange(chosen.printRange());
    copy->setFromTo(chosen.fromPage(), chosen.toPage());
    copy->setPageLayout(chosen.pageLayout());
    return copy;
}

} // namespace

void BackgroundExport::printSalesReport(QWidget* parent, const QDateTime& from, const QDateTime& to,
                                        std::function<void(PrintOutcome)> done, std::function<void(const QString&)> failed) {
    SalesReportData header;
    try {
        header = ExportService::instance().reportHeader();
    } catch (const std::exception& e) {
        qWarning().noquote() << "[ExportService] exportSalesReportToPdf error: " + errorText(e);
        if (failed) failed(errorText(e));
        return;
    }
    // Filled by the reading worker and read only after it has ended, first on the UI thread and
    // then by the painting worker, so it needs no lock.
    auto data = std::make_shared<SalesReportData>();
    QPointer<QWidget> owner(parent);
    const auto report = [owner, data, from, to, done] {
        if (!owner) return;
        // Set when the pages went to a worker: the outcome is known once it is done.
        auto painting = std::make_shared<bool>(false);
        const PagePainter paint = [owner, data, from, to, done, painting](QPagedPaintDevice& device) {
            auto* printer = dynamic_cast<QPrinter*>(&device);
            // A device that is not a QPrinter is painted right here, before paint returns.
            if (!printer || !owner) return ExportService::paintSalesReport(device, *data, from, to);
            std::shared_ptr<QPrinter> copy = copyOf(*printer);
            *painting = true;
            runTask(
                owner, QStringLiteral("Impression du rapport…"),
                [copy, data, from, to](const ExportProgress& progress) {
                    if (!ExportService::paintSalesReport(*copy, *data, from, to, progress))
                        throw std::runtime_error("impression impossible");
                    return QString();
                },
                [done](const QString&) {
                    if (done) done(PrintOutcome::Printed);
                },
                [done](const QString& error) {
                    qWarning().noquote() << "[ExportService] exportSalesReportToPdf error: " + error;
                    if (done) done(PrintOutcome::Failed);
                });
            // True only says that painting has started; the callback below drops that Printed, and
            // the worker's own callbacks report how it ended.
            return true;
        };
        SystemPrinters::current().printWithDialog(owner, QStringLiteral("rapport_ventes_") + ExportService::dateTag(), paint,
                                                  [done, painting](PrintOutcome outcome) {
                                                      if (*painting && outcome == PrintOutcome::Printed) return;
                                                      if (done) done(outcome);
                                                  });
    };
    run(
        parent, QStringLiteral("Préparation du rapport PDF…"),
        [data, header, from, to](DatabaseAdapter& db, const ExportProgress& progress) {
            if (progress) progress(0.05, QStringLiteral("Lecture des ventes…"));
            *data = ExportService::salesReportData(db, header, from, to);
            return QString();
        },
        [report](const QString&) { report(); },
        [failed](const QString& error) {
            qWarning().noquote() << "[ExportService] exportSalesReportToPdf error: " + error;
            if (failed) failed(error);
        });
}

} // namespace kestrova
