/*
 * Checks which way a receipt goes after a sale, when printed directly and when reprinted: to the
 * receipt printer, to a system printer, through the print dialog or nowhere. Each test first
 * stores the settings in a test database and, where it matters, sets a recording transport for the
 * receipt printer. A FakeSystemPrinters object stands for the system's printers and is never
 * passed on; it has to exist before the call. The outcome is then checked twice, in the result
 * handed back and in the jobs each printer received.
 */
#include "core/repositories/config_repository.h"
#include "core/printing/print_service.h"
#include "core/printing/receipt_printing.h"
#include "pdf_text.h"
#include "receipt_fixture.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

using Route = ReceiptPrintResult::Route;
// Test data columns keep their values by meta type, so the types used in addColumn and QFETCH are
// declared to Qt.
Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(PrintOutcome)

class ReceiptPrintingTest : public QObject {
    Q_OBJECT
private slots:
    // The transport belongs to the shared instance and would otherwise stay for the next test.
    void cleanup() { PrintService::instance().setTransport(nullptr); }
    void routes_data();
    void routes();
    void directJobCarriesTheReceipt();
    void reprintRoutes_data();
    void reprintRoutes();
    void jobNameWithoutId();
};

// The settings decide in order. With ticket printing off nothing happens, even with a printer
// ready. Without automatic printing the dialog opens, also when a receipt printer is ready.
// Otherwise the receipt printer comes first and a system printer second.
void ReceiptPrintingTest::routes_data() {
    QTest::addColumn<bool>("ticketPrinting");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("receiptPrinter");
    QTest::addColumn<QStringList>("printers");  // "*" marks the default
    QTest::addColumn<PrintOutcome>("dialogAnswer");
    QTest::addColumn<Route>("route");
    QTest::addColumn<PrintOutcome>("outcome");
    QTest::addColumn<QString>("printer");  // the system printer that got the job
    QTest::addColumn<bool>("warned");

    // The default is second in the list on purpose: choosing "Caisse" shows that the mark counts,
    // not the place. With no mark, the first one, "Bureau", gets the job.
    const QStringList two{"Bureau", "*Caisse"};
    const QStringList noneDefault{"Bureau", "Caisse"};
    // Nothing attempted counts as Cancelled, not Failed, so the cashier sees no warning.
    QTest::newRow("printing off") << false << true << true << two << PrintOutcome::Printed
                                  << Route::None << PrintOutcome::Cancelled << "" << false;
    QTest::newRow("automatic, receipt printer") << true << true << true << two << PrintOutcome::Printed
                                                << Route::ReceiptPrinter << PrintOutcome::Printed << "" << false;
    QTest::newRow("automatic, default printer") << true << true << false << two << PrintOutcome::Printed
                                                << Route::SystemPrinter << PrintOutcome::Printed << "Caisse" << false;
    QTest::newRow("automatic, none marked default") << true << true << false << noneDefault << PrintOutcome::Printed
                                                    << Route::SystemPrinter << PrintOutcome::Printed << "Bureau"
                                                    << false;
    // Having no printer to send to is a failure with a warning, and the route still says
    // SystemPrinter, as that is where the receipt was meant to go.
    QTest::newRow("automatic, no system printer") << true << true << false << QStringList{} << PrintOutcome::Printed
                                                  << Route::SystemPrinter << PrintOutcome::Failed << "" << true;
    QTest::newRow("not automatic: dialog") << true << false << true << two << PrintOutcome::Printed
                                           << Route::Dialog << PrintOutcome::Printed << "" << false;
    // Closing the dialog is the user's choice and gives no warning; a job that fails after it
    // does.
    QTest::newRow("dialog cancelled") << true << false << false << two << PrintOutcome::Cancelled
                                      << Route::Dialog << PrintOutcome::Cancelled << "" << false;
    QTest::newRow("dialog job failed") << true << false << false << two << PrintOutcome::Failed
                                       << Route::Dialog << PrintOutcome::Failed << "" << true;
}

void ReceiptPrintingTest::routes() {
    QFETCH(bool, ticketPrinting);
    QFETCH(bool, automatic);
    QFETCH(bool, receiptPrinter);
    QFETCH(QStringList, printers);
    QFETCH(PrintOutcome, dialogAnswer);
    QFETCH(Route, route);
    QFETCH(PrintOutcome, outcome);
    QFETCH(QString, printer);
    QFETCH(bool, warned);

    TestDatabase db;
    const ReceiptFixture f = ReceiptFixture::small();
    f.storeSettings();
    ConfigRepository config;
    config.setTicketPrintingEnabled(ticketPrinting);
    config.setAutoPrintReceipt(automatic);
    auto transport = std::make_shared<RecordingTransport>();
    // The transport is installed in every row. One that isn't ready counts as no receipt printer.
    transport->ready = receiptPrinter;
    PrintService::instance().setTransport(transport);
    FakeSystemPrinters system;
    // The "*" is only a mark of this table: it is taken off the name and becomes the default flag.
    for (const QString& name : printers) system.list.append({QString(name).remove('*'), name.startsWith('*')});
    system.dialogAnswer = dialogAnswer;

    // The message is expected only in the row that really looks for a system printer and finds
    // none; announcing it elsewhere would fail the test.
    if (printers.isEmpty() && route == Route::SystemPrinter)
        QTest::ignoreMessage(QtInfoMsg, "[PrintService] No system printers found — skipping PDF print");
    // Counting the calls catches a route that never reports its result, or reports it twice.
    int calls = 0;
    ReceiptPrintResult result;
    printReceiptAfterSale(nullptr, f.sale, f.items, f.products, [&](const ReceiptPrintResult& r) {
        ++calls;
        result = r;
    });
    QCOMPARE(calls, 1);
    QCOMPARE(result.route, route);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.printer, printer);
    // Only whether there is a warning is checked here; reprintRoutes compares the wording.
    QCOMPARE(!result.warning.isEmpty(), warned);

    // Looking at all three places shows that the receipt went to the chosen one and that no second
    // copy was printed elsewhere.
    QCOMPARE(transport->jobs.size(), route == Route::ReceiptPrinter ? 1 : 0);
    QCOMPARE(system.dialogs, route == Route::Dialog ? 1 : 0);
    // Cancelled and failed prints leave no job in the fake. For the dialog the printer name is
    // empty, in the result as in the job.
    const bool pdfJob = (route == Route::SystemPrinter || route == Route::Dialog) && outcome == PrintOutcome::Printed;
    QCOMPARE(system.jobs.size(), pdfJob ? 1 : 0);
    if (pdfJob) {
        QCOMPARE(system.jobs.first().printer, printer);
        QCOMPARE(system.jobs.first().name, QStringLiteral("Ticket_42"));
    }
}

void ReceiptPrintingTest::directJobCarriesTheReceipt() {
    TestDatabase db;
    ReceiptFixture f = ReceiptFixture::small();
    // A width and a footer of this test's own, stored in the database. printReceiptDirectly takes
    // no settings, so finding both on the page shows that it read them there.
    f.settings.paperWidthMm = 58;
    f.settings.footer = "Bonne journée";
    f.storeSettings();
    FakeSystemPrinters system;
    // A single printer that isn't marked as default still gets the job.
    system.list = {{"Caisse", false}};
    const ReceiptPrintResult result = printReceiptDirectly(f.sale, f.items, f.products);
    QVERIFY(result.sent());
    QCOMPARE(system.jobs.size(), 1);
    // The page is the receipt's own, with the settings read from the database.
    const PdfReading pdf = readPdf(system.jobs.first().pdf);
    QCOMPARE(pdf.pageSizes.size(), 1);
    // 58 mm is 58 / 25.4 * 72 = 164.41 points; half a point is left for rounding.
    QVERIFY(qAbs(pdf.pageSizes.first().width() - 164.41) <= 0.5);
    QVERIFY(pdf.text.contains("Épicerie Nour"));
    QVERIFY(pdf.text.contains("Bonne journée"));
}

// A reprint goes to the receipt printer when one answers, else where the till prints after a
// checkout, even with ticket printing off; the page of a cancelled sale says so.
void ReceiptPrintingTest::reprintRoutes_data() {
    QTest::addColumn<bool>("ticketPrinting");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("receiptPrinter");  // "", "ready", "failing"
    QTest::addColumn<QStringList>("printers");     // "*" marks the default
    QTest::addColumn<PrintOutcome>("dialogAnswer");
    QTest::addColumn<Route>("route");
    QTest::addColumn<PrintOutcome>("outcome");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("warning");

    const QStringList two{"Bureau", "*Caisse"};
    const PrintOutcome printed = PrintOutcome::Printed;
    QTest::newRow("receipt printer") << true << true << "ready" << two << printed << Route::ReceiptPrinter << printed
                                     << "" << "";
    // Unlike after a sale, a ready receipt printer is used here without opening the dialog, even
    // when printing isn't automatic.
    QTest::newRow("receipt printer, not automatic") << true << false << "ready" << two << printed
                                                    << Route::ReceiptPrinter << printed << "" << "";
    // A receipt printer that is ready but fails ends the attempt. The receipt isn't sent on to
    // "Caisse", although that printer is there.
    QTest::newRow("receipt printer fails") << true << true << "failing" << two << printed << Route::ReceiptPrinter
                                           << PrintOutcome::Failed << ""
                                           << "Le ticket n'a pas pu être envoyé à l'imprimante";
    QTest::newRow("default printer") << true << true << "" << two << printed << Route::SystemPrinter << printed
                                     << "Caisse" << "";
    // The ticket printing switch holds back the print after a sale, not one that is asked for.
    QTest::newRow("ticket printing off") << false << true << "" << two << printed << Route::SystemPrinter << printed
                                         << "Caisse" << "";
    QTest::newRow("no printer at all") << true << true << "" << QStringList{} << printed << Route::SystemPrinter
                                       << PrintOutcome::Failed << ""
                                       << "Aucune imprimante trouvée — ticket non imprimé";
    QTest::newRow("print dialog") << true << false << "" << two << printed << Route::Dialog << printed << "" << "";
    QTest::newRow("print dialog cancelled") << true << false << "" << two << PrintOutcome::Cancelled << Route::Dialog
                                            << PrintOutcome::Cancelled << "" << "";
    QTest::newRow("print dialog job failed") << true << false << "" << two << PrintOutcome::Failed << Route::Dialog
                                             << PrintOutcome::Failed << "" << "Le ticket n'a pas pu être imprimé";
}

void ReceiptPrintingTest::reprintRoutes() {
    QFETCH(bool, ticketPrinting);
    QFETCH(bool, automatic);
    QFETCH(QString, receiptPrinter);
    QFETCH(QStringList, printers);
    QFETCH(PrintOutcome, dialogAnswer);
    QFETCH(Route, route);
    QFETCH(PrintOutcome, outcome);
    QFETCH(QString, printer);
    QFETCH(QString, warning);

    TestDatabase db;
    ReceiptFixture f = ReceiptFixture::small();
    // Every row reprints a cancelled sale, so that both kinds of output can be checked for the
    // banner.
    f.sale.isCancelled = true;
    f.storeSettings();
    ConfigRepository config;
    config.setTicketPrintingEnabled(ticketPrinting);
    config.setAutoPrintReceipt(automatic);
    auto transport = std::make_shared<RecordingTransport>();
    // "failing" is ready too: the printer answers and then the send goes wrong, which is a
    // different case from having none.
    transport->ready = !receiptPrinter.isEmpty();
    transport->fail = receiptPrinter == "failing";
    PrintService::instance().setTransport(transport);
    FakeSystemPrinters system;
    for (const QString& name : printers) system.list.append({QString(name).remove('*'), name.startsWith('*')});
    system.dialogAnswer = dialogAnswer;

    if (printers.isEmpty()) QTest::ignoreMessage(QtInfoMsg, "[PrintService] No system printers found — skipping PDF print");
    // Matches only part of the warning, so the cause that follows it may be worded in any way.
    if (transport->fail) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("printReceipt error"));
    int calls = 0;
    ReceiptPrintResult result;
    reprintReceipt(nullptr, f.sale, f.items, f.products, [&](const ReceiptPrintResult& r) {
        ++calls;
        result = r;
    });
    QCOMPARE(calls, 1);
    QCOMPARE(result.route, route);
    QCOMPARE(result.outcome, outcome);
    // sent() must be true for Printed alone; a cancelled dialog doesn't count as sent.
    QCOMPARE(result.sent(), outcome == PrintOutcome::Printed);
    QCOMPARE(result.printer, printer);
    QCOMPARE(result.warning, warning);

    QCOMPARE(system.dialogs, route == Route::Dialog ? 1 : 0);
    if (route == Route::ReceiptPrinter) {
        QVERIFY(system.jobs.isEmpty());
        QCOMPARE(transport->jobs.size(), outcome == PrintOutcome::Printed ? 1 : 0);
        // The job holds Latin-1 bytes, where É is C9. The literal is split after it because the
        // next letter, E, is also a hex digit and would be read as part of the escape.
        if (!transport->jobs.isEmpty()) QVERIFY(transport->jobs.first().contains("*** VENTE ANNUL\xC9" "E ***"));
        return;
    }
    QVERIFY(transport->jobs.isEmpty());
    QCOMPARE(system.jobs.size(), outcome == PrintOutcome::Printed ? 1 : 0);
    // A cancelled or failed print leaves no page to read, so the row ends here.
    if (system.jobs.isEmpty()) return;
    QCOMPARE(system.jobs.first().printer, printer);
    QCOMPARE(system.jobs.first().name, QStringLiteral("Ticket_42"));
    // The text is read back from the PDF itself, to show that the page has the sale number, the
    // banner and the store name.
    const QString text = readPdf(system.jobs.first().pdf).text;
    QVERIFY2(text.contains("Vente #42") && text.contains("*** VENTE ANNULÉE ***") && text.contains("Épicerie Nour"),
             qPrintable(text));
}

// A sale without an id gives a name that ends at the underscore. No 0 is put in, unlike in the
// receipt's QR code.
void ReceiptPrintingTest::jobNameWithoutId() {
    Sale sale;
    QCOMPARE(receiptJobName(sale), QStringLiteral("Ticket_"));
    sale.id = 7;
    QCOMPARE(receiptJobName(sale), QStringLiteral("Ticket_7"));
}

KESTROVA_TEST(ReceiptPrintingTest)
#include "receipt_printing_test.moc"
