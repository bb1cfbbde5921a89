// Exports built on a worker: the progress dialog shows while the file is built, the path or the
// error comes back on the UI thread, nothing comes back to a screen that is gone, and the PDF
// report's pages are painted on a worker onto a printer of the settings chosen in the dialog.
#include "features/manager/back_office_fixture.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "features/manager/widgets/background_export.h"
#include "pdf_text.h"
#include "test_database.h"
#include "test_registry.h"

#include <QFile>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// A print dialog that is accepted at once with a printer writing a PDF file.
class PdfFilePrinters : public SystemPrinters {
public:
    // Becomes the current printers for as long as it lives, so it has to exist before the export
    // asks for a printer. The destructor withdraws it, so later tests do not reach a destroyed
    // object.
    explicit PdfFilePrinters(QString path) : path_(std::move(path)) { setCurrentForTesting(this); }
    ~PdfFilePrinters() override { setCurrentForTesting(nullptr); }
    QList<SystemPrinter> printers() override { return {}; }
    // The route without a dialog fails on purpose: the report test expects Printed, which only
    // printWithDialog() can give.
    PrintOutcome print(const QString&, const QString&, const PagePainter&) override { return PrintOutcome::Failed; }
    // Paints before returning and calls done once, after the painter has finished. The job name is
    // kept so the test can compare it.
    void printWithDialog(QWidget*, const QString& jobName, const PagePainter& paint,
                         std::function<void(PrintOutcome)> done) override {
        job = jobName;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path_);
        // The painter's own result decides the outcome, so pages that could not be painted come
        // back as Failed.
        const bool painted = paint(printer);
        done(painted ? PrintOutcome::Printed : PrintOutcome::Failed);
    }
    QString job;

private:
    QString path_;
};

} // namespace

// The tests hand a piece of work to the export and watch what comes back through its two
// callbacks, one for the path and one for the error. Results arrive through the event loop, so the
// tests wait with the QTRY macros, which keep it running.
class BackgroundExportTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test, even a failed one, so the date fixed for the report does not leak into
    // the next test.
    void cleanup() { Clock::reset(); }

    void buildsOnAWorkerBehindItsDialog() {
        TestDatabase db;
        addCustomer("Amel", 120);
        QWidget window;
        window.show();
        QString path, error;
        // Written by the worker and read here only after the path has arrived, when the build is
        // over.
        Qt::HANDLE builtOn = nullptr;
        BackgroundExport::run(
            &window, QStringLiteral("Export CSV en cours…"),
            [&builtOn](DatabaseAdapter& adapter, const ExportProgress& progress) {
                builtOn = QThread::currentThreadId();
                return ExportService::exportCustomersToCsv(adapter, progress);
            },
            [&](const QString& p) { path = p; }, [&](const QString& e) { error = e; });
        // The dialog must exist as soon as run() returns, before any event is handled. The
        // QPointer turns null when the dialog is deleted, which the last check of this test waits
        // for.
        QPointer<QProgressDialog> dialog = BackgroundExport::runningDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Export CSV en cours…"));
        QTRY_VERIFY(!path.isEmpty());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(builtOn != QThread::currentThreadId());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The name, two empty fields that keep their commas, then the 120 given to addCustomer().
        QVERIFY(file.readAll().contains("Amel,,,120,"));
        QTRY_VERIFY(!dialog);  // closed and gone
    }

    void aFailureComesBackAsItsText() {
        TestDatabase db;
        QWidget window;
        // The starting value shows that the success callback was not called at all, not even with
        // an empty path.
        QString path = QStringLiteral("unset"), error;
        BackgroundExport::run(
            &window, QStringLiteral("Export"),
            [](DatabaseAdapter&, const ExportProgress&) -> QString { throw RuleViolation(QStringLiteral("Dossier introuvable")); },
            [&](const QString& p) { path = p; }, [&](const QString& e) { error = e; });
        QTRY_COMPARE(error, QString("Dossier introuvable"));
        QCOMPARE(path, QString("unset"));
    }

    void nothingComesBackToAScreenThatIsGone() {
        TestDatabase db;
        auto* window = new QWidget;
        bool called = false;
        // Holds the worker inside its job until the window is deleted, so the result is bound to
        // come after its screen has gone.
        QSemaphore release;
        BackgroundExport::run(
            window, QStringLiteral("Export"),
            [&release](DatabaseAdapter&, const ExportProgress&) {
                release.acquire();
                return QStringLiteral("x");
            },
            [&](const QString&) { called = true; }, [&](const QString&) { called = true; });
        // Deleting before the release is the point of the test: the other way round, the result
        // could be delivered while the window still exists.
        delete window;
        release.release();
        // Waiting for the pool lets the worker finish with the semaphore, a local variable it uses
        // by reference. The short wait after it runs any queued delivery, so a late callback would
        // set the flag before it is checked.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QVERIFY(!called);
    }

    void reportPagesArePaintedOnAWorker() {
        TestDatabase db;
        Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
        // Two sales for each minute from 10:00 to 10:59, enough rows to carry the report past one
        // page.
        for (int i = 0; i < 120; ++i)
            addStoredSale(QStringLiteral("2026-03-02T10:%1:00.000").arg(i % 60, 2, 10, QChar('0')), 1250.5, "card");
        QTemporaryDir dir;
        // Declared after the directory that holds its file, so it is destroyed before that
        // directory is removed.
        PdfFilePrinters printers(dir.filePath("rapport.pdf"));
        QWidget window;
        std::optional<PrintOutcome> outcome;
        // QFAIL inside the error callback records the failure but returns only from the lambda;
        // the test itself goes on to the wait below.
        BackgroundExport::printSalesReport(
            &window, QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 5), QTime(23, 59)),
            [&](PrintOutcome o) { outcome = o; }, [](const QString& e) { QFAIL(qPrintable(e)); });
        QTRY_VERIFY(outcome);
        QCOMPARE(*outcome, PrintOutcome::Printed);
        QCOMPARE(printers.job, QString("rapport_ventes_20260305"));
        QFile file(dir.filePath("rapport.pdf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const PdfReading pdf = readPdf(file.readAll());
        QVERIFY(pdf.pageSizes.size() >= 2);
        // The text can hold a narrow no-break space (U+202F), as French typography puts before a
        // colon; it is turned into a plain space so the phrase can be found.
        QVERIFY(QString(pdf.text).replace(QChar(0x202F), u' ').contains("Nombre de ventes : 120"));
    }
};

KESTROVA_TEST(BackgroundExportTest)
#include "background_export_test.moc"
