// The reprint of a stored sale from the sales history through a real printer queue: a CUPS
// scheduler of the test's own, which the program meets through the system's printers as it would
// meet the shop's. Its own executable, since libcups keeps the first scheduler address it reads.
#include "features/manager/back_office_fixture.h"
#include "core/printing/print_service.h"
#include "core/printing/system_printers.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/sale_repository.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/sale_reprint_dialog.h"
#include "pdf_text.h"
#include "printer_queue.h"
#include "shared/printing/dialog_system_printers.h"
#include "test_database.h"
#include "test_registry.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <functional>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

class ReprintQueueTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PrinterQueue> queue_;

    // Opens the reprint and presses "Imprimer". Without automatic printing the system's print
    // dialog opens over it, on the default printer; `meanwhile` runs while it is open, then it prints.
    static void print(SaleReprintDialog& dialog, bool automatic, const std::function<void()>& meanwhile = {}) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.printButton()->isEnabled());
        QTest::mouseClick(dialog.printButton(), Qt::LeftButton);
        if (automatic) return;
        QPrintDialog* print = nullptr;
        QTRY_VERIFY((print = dialog.findChild<QPrintDialog*>()));
        QTRY_VERIFY(print->isVisible());
        QCOMPARE(print->printer()->printerName(), QStringLiteral("Caisse"));
        if (meanwhile) meanwhile();
        print->accept();
    }

private slots:
    void initTestCase() {
        queue_ = std::make_unique<PrinterQueue>(QStringLiteral("Caisse"));
        if (!queue_->isRunning())
            QSKIP(qPrintable(QStringLiteral("no printer queue on this machine: ") + queue_->error()));
        queue_->useForThisProcess();
        DialogSystemPrinters::installForScreens();
        PrintService::instance().setTransport(nullptr);
    }

    void theQueueIsTheSystemDefault() {
        const auto printer = SystemPrinters::defaultOf(SystemPrinters::current().printers());
        QVERIFY(printer);
        QCOMPARE(printer->name, QStringLiteral("Caisse"));
    }

    // No receipt printer: the reprint's PDF page reaches the queue, straight to the default printer
    // with automatic printing and through the print dialog without, online and offline alike; the
    // dialog then closes with yes.
    void reprintReachesTheQueue_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("cancelled");
        QStringList engines{"sqlite"};
        if (hasPostgres() || qEnvironmentVariable("CI") == QLatin1String("true")) engines << "postgres";
        for (const QString& engine : engines) {
            QTest::addRow("%s, default printer", qPrintable(engine)) << engine << true << false;
            QTest::addRow("%s, cancelled sale", qPrintable(engine)) << engine << true << true;
            QTest::addRow("%s, print dialog", qPrintable(engine)) << engine << false << false;
        }
    }
    void reprintReachesTheQueue() {
        QFETCH(QString, engine);
        QFETCH(bool, automatic);
        QFETCH(bool, cancelled);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        TestDatabase db(engine);
        ConfigRepository config;
        config.setValue("store_name", "Épicerie Nour");
        config.setAutoPrintReceipt(automatic);
        const qint64 id = addStoredSale("2026-03-18T11:00:00.000", 1800);
        if (cancelled) db.adapter().update("sales", {{"is_cancelled", qint64(1)}}, "id = ?", {id});
        ManagerProvider manager;
        const int before = queue_->jobs().size();

        SaleReprintDialog dialog(manager, *SaleRepository().getSaleById(id));
        print(dialog, automatic);
        if (QTest::currentTestFailed()) return;
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.errorText(), QString());

        QVERIFY2(queue_->waitForJobs(before + 1), "the queue received no job");
        const QList<PrinterQueue::Job> jobs = queue_->jobs();
        QCOMPARE(jobs.size(), before + 1);
        QCOMPARE(jobs.last().title, QStringLiteral("Ticket_%1").arg(id));
        const PdfReading pdf = readPdf(jobs.last().bytes);
        QCOMPARE(pdf.pageSizes.size(), 1);
        QVERIFY2(qAbs(pdf.pageSizes.first().width() - 226.77) <= 0.5, qPrintable(QString::number(pdf.pageSizes.first().width())));
        for (const QString& text : {QStringLiteral("Épicerie Nour"), QStringLiteral("Vente #%1").arg(id),
                                    QStringLiteral("Article"), QStringLiteral("TOTAL TTC")})
            QVERIFY2(pdf.text.contains(text), qPrintable(text + " not in:\n" + pdf.text));
        QCOMPARE(pdf.text.contains("*** VENTE ANNULÉE ***"), cancelled);
    }

    // A queue that refuses jobs, or one taken away while the print dialog is open: the reprint
    // says why in red and stays open, "Imprimer" usable again, and nothing is printed. A paused
    // queue keeps the job: the reprint closes with yes and the page comes out once it is resumed.
    void aReprintTheQueueDoesNotTakeSaysWhy_data() {
        QTest::addColumn<QString>("state");  // "refusing", "paused", "missing"
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("error");
        const QString refused =
            QStringLiteral("Erreur d'impression : l'imprimante «\u00A0Caisse\u00A0» refuse les travaux d'impression");
        QTest::newRow("refusing, default printer") << "refusing" << true << refused;
        QTest::newRow("refusing, print dialog") << "refusing" << false << refused;
        QTest::newRow("taken away behind the print dialog")
            << "missing" << false << QStringLiteral("Erreur d'impression : l'imprimante «\u00A0Caisse\u00A0» est introuvable");
        QTest::newRow("paused, default printer") << "paused" << true << "";
        QTest::newRow("paused, print dialog") << "paused" << false << "";
    }
    void aReprintTheQueueDoesNotTakeSaysWhy() {
        QFETCH(QString, state);
        QFETCH(bool, automatic);
        QFETCH(QString, error);
        TestDatabase db("sqlite");
        ConfigRepository config;
        config.setAutoPrintReceipt(automatic);
        const qint64 id = addStoredSale("2026-03-18T11:00:00.000", 1800);
        ManagerProvider manager;
        const int printed = queue_->jobs().size();
        bool removed = false;
        const auto restore = qScopeGuard([&] {
            if (removed) queue_->add();
            queue_->setAccepting(true);
            queue_->setPaused(false);
        });
        if (state == "refusing") QVERIFY2(queue_->setAccepting(false), qPrintable(queue_->error()));
        if (state == "paused") QVERIFY2(queue_->setPaused(true), qPrintable(queue_->error()));

        SaleReprintDialog dialog(manager, *SaleRepository().getSaleById(id));
        print(dialog, automatic, [&] {
            if (state == "missing") QVERIFY2(removed = queue_->remove(), qPrintable(queue_->error()));
        });
        if (QTest::currentTestFailed()) return;
        if (error.isEmpty()) {
            QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.errorText(), QString());
            QCOMPARE(queue_->waitingJobs(), 1);
            QCOMPARE(queue_->jobs().size(), printed);
            QVERIFY2(queue_->setPaused(false), qPrintable(queue_->error()));
            QVERIFY2(queue_->waitForJobs(printed + 1), "the paused queue never printed the job it held");
            QCOMPARE(queue_->jobs().last().title, QStringLiteral("Ticket_%1").arg(id));
            return;
        }
        QTRY_COMPARE(dialog.errorText(), error);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.printButton()->isEnabled());
        if (removed) {
            removed = false;
            QVERIFY2(queue_->add(), qPrintable(queue_->error()));
        }
        QCOMPARE(queue_->waitingJobs(), 0);
        QCOMPARE(queue_->jobs().size(), printed);
    }
};

KESTROVA_TEST(ReprintQueueTest)
#include "reprint_queue_test.moc"
