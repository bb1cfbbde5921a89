// The system's printers against a real scheduler: a CUPS of the test's own with one queue, set
// to refuse jobs, paused, or taken away as an administrator would. Its own executable, since
// libcups keeps the first scheduler address it reads.
#include "core/printing/print_service.h"
#include "core/printing/queue_job_check.h"
#include "core/printing/receipt_printing.h"
#include "core/printing/system_printers.h"
#include "core/repositories/config_repository.h"
#include "pdf_text.h"
#include "printer_queue.h"
#include "receipt_fixture.h"
#include "test_database.h"
#include "test_registry.h"

#include <QPainter>
#include <QPagedPaintDevice>
#include <QScopeGuard>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

namespace {

bool paintOnePage(QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device)) return false;
    painter.drawText(QPointF(100, 100), QStringLiteral("Étiquette d'essai"));
    return painter.end();
}

} // namespace

class SystemQueueTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PrinterQueue> queue_;

private slots:
    void initTestCase() {
        queue_ = std::make_unique<PrinterQueue>(QStringLiteral("Caisse"));
        if (!queue_->isRunning())
            QSKIP(qPrintable(QStringLiteral("no printer queue on this machine: ") + queue_->error()));
        queue_->useForThisProcess();
        PrintService::instance().setTransport(nullptr);
    }

    // Back to a queue that takes and prints jobs, whatever a test left.
    void cleanup() {
        if (!queue_ || !queue_->isRunning()) return;
        QVERIFY2(queue_->setPaused(false) && queue_->setAccepting(true), qPrintable(queue_->error()));
        QTRY_COMPARE_WITH_TIMEOUT(queue_->waitingJobs(), 0, 15000);
    }

    // A job the queue does not take is a failure with the reason, and nothing is printed
    // anywhere; a paused queue keeps the job and prints it once resumed, so the job was sent.
    void aJobCountsOnceTheQueueHoldsIt_data() {
        QTest::addColumn<QString>("state");  // "accepting", "refusing", "paused", "missing"
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("error");
        QTest::newRow("accepting") << "accepting" << "Caisse" << "";
        QTest::newRow("refusing jobs") << "refusing" << "Caisse"
                                       << "l'imprimante «\u00A0Caisse\u00A0» refuse les travaux d'impression";
        QTest::newRow("paused") << "paused" << "Caisse" << "";
        QTest::newRow("a printer it does not have") << "accepting" << "Bureau"
                                                    << "l'imprimante «\u00A0Bureau\u00A0» est introuvable";
        QTest::newRow("taken away") << "missing" << "Caisse" << "l'imprimante «\u00A0Caisse\u00A0» est introuvable";
    }
    void aJobCountsOnceTheQueueHoldsIt() {
        QFETCH(QString, state);
        QFETCH(QString, printer);
        QFETCH(QString, error);
        if (state == "refusing") QVERIFY2(queue_->setAccepting(false), qPrintable(queue_->error()));
        if (state == "paused") QVERIFY2(queue_->setPaused(true), qPrintable(queue_->error()));
        bool removed = false;
        if (state == "missing") QVERIFY2(removed = queue_->remove(), qPrintable(queue_->error()));
        const auto addBack = qScopeGuard([&] {
            if (removed) queue_->add();
        });
        const int printed = queue_->jobs().size();
        const int waiting = queue_->waitingJobs();

        PrintSupportPrinters system;
        const QString job = QStringLiteral("Etiquette_%1").arg(QTest::currentDataTag());
        const PrintOutcome outcome = system.print(printer, job, paintOnePage);
        QCOMPARE(system.errorString(), error);
        QCOMPARE(outcome, error.isEmpty() ? PrintOutcome::Printed : PrintOutcome::Failed);

        if (state == "paused") {
            QCOMPARE(queue_->waitingJobs(), waiting + 1);
            QCOMPARE(queue_->jobs().size(), printed);
            QVERIFY2(queue_->setPaused(false), qPrintable(queue_->error()));
        }
        if (error.isEmpty()) {
            QVERIFY2(queue_->waitForJobs(printed + 1), "the queue printed nothing");
            QCOMPARE(queue_->jobs().last().title, job);
        } else {
            if (removed) {
                removed = false;
                QVERIFY2(queue_->add(), qPrintable(queue_->error()));
            }
            // Nothing went to another printer either (the queue is the only one, and the default).
            QCOMPARE(queue_->waitingJobs(), 0);
            QCOMPARE(queue_->jobs().size(), printed);
        }
    }

    // The page handed over but no new job on the queue (the engine's submission failed unseen) is
    // a failure; when the queue began to refuse jobs meanwhile, the reason says that.
    void noNewJobAfterTheHandOverIsAFailure() {
        const QueueJobCheck check(QStringLiteral("Caisse"), QStringLiteral("Ticket_7"));
        QCOMPARE(check.refusal(), QString());
        QCOMPARE(check.afterSend(), QStringLiteral("l'imprimante «\u00A0Caisse\u00A0» n'a pas reçu le document"));
        QVERIFY2(queue_->setAccepting(false), qPrintable(queue_->error()));
        QCOMPARE(check.afterSend(), QStringLiteral("l'imprimante «\u00A0Caisse\u00A0» refuse les travaux d'impression"));
    }

    // After a checkout with automatic printing and no receipt printer, a queue that refuses the
    // receipt gives the till's warning with the reason, as any receipt that was not printed.
    void theCheckoutReceiptToARefusingQueueIsReported() {
        TestDatabase db;
        const ReceiptFixture f = ReceiptFixture::small();
        f.storeSettings();
        ConfigRepository config;
        config.setTicketPrintingEnabled(true);
        config.setAutoPrintReceipt(true);
        QVERIFY2(queue_->setAccepting(false), qPrintable(queue_->error()));
        const int printed = queue_->jobs().size();

        ReceiptPrintResult result;
        int calls = 0;
        printReceiptAfterSale(nullptr, f.sale, f.items, f.products, [&](const ReceiptPrintResult& r) {
            result = r;
            ++calls;
        });
        QCOMPARE(calls, 1);
        QCOMPARE(result.route, ReceiptPrintResult::Route::SystemPrinter);
        QCOMPARE(result.printer, QStringLiteral("Caisse"));
        QCOMPARE(result.outcome, PrintOutcome::Failed);
        QCOMPARE(result.reason, QStringLiteral("l'imprimante «\u00A0Caisse\u00A0» refuse les travaux d'impression"));
        QCOMPARE(result.warning, QStringLiteral("Le ticket n'a pas pu être imprimé : l'imprimante «\u00A0Caisse\u00A0» "
                                                "refuse les travaux d'impression"));
        QCOMPARE(queue_->jobs().size(), printed);

        // Accepting again, the same receipt reaches the queue with its page.
        QVERIFY2(queue_->setAccepting(true), qPrintable(queue_->error()));
        printReceiptAfterSale(nullptr, f.sale, f.items, f.products, [&](const ReceiptPrintResult& r) { result = r; });
        QVERIFY(result.sent());
        QCOMPARE(result.warning, QString());
        QVERIFY2(queue_->waitForJobs(printed + 1), "the queue printed nothing");
        QCOMPARE(queue_->jobs().last().title, QStringLiteral("Ticket_42"));
        QVERIFY(readPdf(queue_->jobs().last().bytes).text.contains("Épicerie Nour"));
    }
};

KESTROVA_TEST(SystemQueueTest)
#include "system_queue_test.moc"
