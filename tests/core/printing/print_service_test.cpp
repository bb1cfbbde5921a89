/*
 * Checks what the print service builds and how it sends it. Receipts and day reports are built as
 * bytes from a fixture and read back as lines, so that expectations show position, alignment,
 * style and text. The sending tests put a recording transport into the shared PrintService
 * instance and look at the jobs it received, or at the message logged when nothing could be sent.
 * As that instance outlives each test, its transport is cleared before and after every one.
 */
#include "core/printing/print_service.h"
#include "escpos_reader.h"
#include "receipt_fixture.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// A rule fills the line: 48 dashes of 12 dots make the full 576.
const QString kRule = "@0 L |" + QString(48, '-');

// Bytes the reader can't follow become one "unreadable" line, so a comparison fails with the
// reason in view. A test that only looks for absent lines would pass on such a result, so it must
// expect some present line too.
QStringList printed(const QByteArray& bytes) {
    const auto reading = readEscPos(bytes);
    if (!reading.error.isEmpty()) qWarning().noquote() << reading.error;
    return reading.error.isEmpty() ? reading.lines : QStringList{"unreadable: " + reading.error};
}

// Takes the settings from the fixture, so the tests using it need no database.
QStringList receiptLines(const ReceiptFixture& f) {
    return printed(PrintService::buildReceiptBytes(f.sale, f.items, f.products, f.settings));
}

} // namespace

class PrintServiceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void receiptGoldenBytes();
    void receiptVariants_data();
    void receiptVariants();
    void averageTaxRate_data();
    void averageTaxRate();
    void dayReportBytes();
    void printReceiptReadsSettingsAndSends();
    void withoutPrinterNothingIsSent();
    void transportFailureIsCaught();
};

// Without this, a transport left by one test would still be there in the next, and
// withoutPrinterNothingIsSent relies on starting with none.
void PrintServiceTest::init() { PrintService::instance().setTransport(nullptr); }
void PrintServiceTest::cleanup() { PrintService::instance().setTransport(nullptr); }

void PrintServiceTest::receiptGoldenBytes() {
    ReceiptFixture f = ReceiptFixture::small();
    // Cancelling the sale adds the banner under the sale number; the lines and totals keep their
    // amounts.
    f.sale.isCancelled = true;
    const QByteArray bytes = PrintService::buildReceiptBytes(f.sale, f.items, f.products, f.settings);
    QVERIFY(bytes.startsWith("\x1B@"));
    const auto reading = readEscPos(bytes);
    QVERIFY2(reading.error.isEmpty(), qPrintable(reading.error));
    // A second reset further down would drop the styles already set, so just the one at the start
    // is allowed.
    QCOMPARE(reading.resets, 1);
    // The amounts agree with each other: the four lines add up to 1340.00, less the 40 discount
    // gives 1300, and the subtotal before tax is 1300 - 75.70 = 1224.30. Amounts end at dot 576,
    // so "75,70 DA", 8 characters or 96 dots, starts at 480. A long title is shortened with "..."
    // here instead of running on to a second row.
    const QStringList expected{
        "@0 C B 2x2 |Épicerie Nour",
        "@0 C |12 rue des Oliviers",
        "@0 C |Alger",
        kRule,
        "@0 C |05/03/2024 14:07",
        "@0 C |Vente #42",
        "@0 C B |*** VENTE ANNULÉE ***",
        kRule,
        "@0 L B |LIBELLE + @270 L B |QTE + @396 L B |P.U + @516 L B |TOTAL",
        kRule,
        "@0 L |Lait entier 1L + @282 L |2 + @360 L |120.00 + @504 L |240.00",
        "@0 L |Chocolat noir ex... + @282 L |1 + @360 L |350.00 + @504 L |350.00",
        "@0 L |Service (libre) + @282 L |1 + @360 L |500.00 + @504 L |500.00",
        "@0 L |Produit #99 + @270 L |2.5 + @360 L |100.00 + @504 L |250.00",
        kRule,
        "@0 L |Sous-total HT + @444 L |1 224,30 DA",
        "@0 L |TVA (7%) + @480 L |75,70 DA",
        "@0 L |Remise + @468 L |-40,00 DA",
        "@0 R B 2x1 |TOTAL TTC",
        "@0 R B 2x2 |1 300,00 DA",
        kRule,
        "@0 R |Règlement : Espèces",
        "@0 R |Reçu : 2 000,00 DA",
        "@0 R |Monnaie : 700,00 DA",
        kRule,
        "QR m=4 ec=L |VENTE#42",
        "@0 C |" + kFooter48,
        "@0 C |Épicerie Nour",
        "@0 C |Propulsé par Malvenor - www.malvenor.com",
        "FEED 4",
        "", "", "", "", "",
        "CUT",
    };
    QCOMPARE(reading.lines, expected);
}

// Each row names one change to the fixture, then lines the receipt must and must not have. Lines
// are compared whole, with position and style: "@0 C |Épicerie Nour" is the name in the footer and
// doesn't match the large bold one at the top.
void PrintServiceTest::receiptVariants_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("phone") << "phone"
        << QStringList{"@0 C |Tél: 0550 12 34 56", "@0 C |Épicerie Nour · 0550 12 34 56"}
        << QStringList{"@0 C |Épicerie Nour"};
    QTest::newRow("full store block") << "store block"
        << QStringList{"@0 C |Bât. B", "@0 C |nour@example.dz", "@0 C |NIF/RC: 123456"} << QStringList{};
    // Without an id the printed number stays blank, while the QR code carries 0.
    QTest::newRow("no id") << "no id" << QStringList{"@0 C |Vente #", "QR m=4 ec=L |VENTE#0"}
                           << QStringList{"@0 C |Vente #42"};
    // The subtotal stays at 1 224,30 with the discount set to 0, since it is the total less the
    // tax and the discount plays no part in it.
    QTest::newRow("card, no discount") << "card"
        << QStringList{"@0 R |Règlement : Carte bancaire", "@0 L |Sous-total HT + @444 L |1 224,30 DA"}
        << QStringList{"@0 R |Reçu : 2 000,00 DA", "@0 L |Remise + @468 L |-40,00 DA"};
    QTest::newRow("cash without change") << "no change" << QStringList{"@0 R |Règlement : Espèces"}
                                         << QStringList{"@0 R |Reçu : 2 000,00 DA"};
    QTest::newRow("not cancelled") << "" << QStringList{"@0 C |Vente #42"}
                                   << QStringList{"@0 C B |*** VENTE ANNULÉE ***"};
    // Tax of 1400 on a total of 1300 would give -100; the subtotal stops at zero.
    QTest::newRow("tax above total") << "tax above total" << QStringList{"@0 L |Sous-total HT + @492 L |0,00 DA"}
                                     << QStringList{};
    // Each control character leaves its own space and runs are not merged: tab, newline and ESC
    // give three.
    QTest::newRow("control characters") << "controls"
        << QStringList{"@0 C B 2x2 |Nour  Shop", "@0 L |Eau   gazeuse + @282 L |1 + @372 L |50.00 + @516 L |50.00"}
        << QStringList{};
    QTest::newRow("empty store name") << "no name" << QStringList{"@0 C |Propulsé par Malvenor - www.malvenor.com"}
                                      << QStringList{"@0 C |Épicerie Nour"};
}

void PrintServiceTest::receiptVariants() {
    QFETCH(QString, change);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    ReceiptFixture f = ReceiptFixture::small();
    if (change == "phone") f.settings.phone = "0550 12 34 56";
    if (change == "store block") {
        f.settings.address2 = "Bât. B";
        f.settings.email = "nour@example.dz";
        f.settings.taxId = "123456";
    }
    // The id is optional, and an unset one is not the same as 0.
    if (change == "no id") f.sale.id.reset();
    if (change == "card") {
        f.sale.paymentMode = "card";
        f.sale.discountAmount = 0;
    }
    if (change == "no change") f.sale.changeGiven.reset();
    if (change == "tax above total") f.sale.taxAmount = 1400;
    if (change == "controls") {
        f.settings.storeName = QStringLiteral("Nour\x1B\x1DShop");
        // Keeps a single item, whose quantity and price are then set so that the columns of its
        // line are known.
        f.items = {f.items.first()};
        f.items[0].title = QStringLiteral("Eau\t\n\x1Bgazeuse");
        f.items[0].quantity = 1;
        f.items[0].unitPrice = 50;
    }
    if (change == "no name") f.settings.storeName.clear();
    const QStringList lines = receiptLines(f);
    // A missing line is reported together with the whole receipt, to show what was printed
    // instead.
    for (const QString& line : present) QVERIFY2(lines.contains(line), qPrintable(line + "\n" + lines.join('\n')));
    for (const QString& line : absent) QVERIFY2(!lines.contains(line), qPrintable(line));
}

void PrintServiceTest::averageTaxRate_data() {
    QTest::addColumn<double>("rate1");
    QTest::addColumn<double>("rate2");
    QTest::addColumn<QString>("label");
    // The percentage is an average over the items: (19 + 9) / 2 = 14. When it is zero the label
    // has no percentage. The amount beside it comes from the sale and stays at 75,70 in both rows.
    QTest::newRow("19 and 9") << 0.19 << 0.09 << "@0 L |TVA (14%) + @480 L |75,70 DA";
    QTest::newRow("all zero") << 0.0 << 0.0 << "@0 L |TVA + @480 L |75,70 DA";
}

void PrintServiceTest::averageTaxRate() {
    QFETCH(double, rate1);
    QFETCH(double, rate2);
    QFETCH(QString, label);
    ReceiptFixture f = ReceiptFixture::small();
    f.items = {f.items[0], f.items[0]};
    // Both lines have the same quantity and price, so weighting by amount or not gives the same
    // average.
    f.items[0].quantity = f.items[1].quantity = 1;
    f.items[0].unitPrice = f.items[1].unitPrice = 1000;
    f.items[0].taxRate = rate1;
    f.items[1].taxRate = rate2;
    QVERIFY(receiptLines(f).contains(label));
}

void PrintServiceTest::dayReportBytes() {
    // The report's lines are printed as given, left-aligned under a large title, with the narrow
    // space in the amount turned into a plain one.
    const QByteArray bytes = PrintService::buildZReportBytes(
        {QStringLiteral("Ventes : 12"), QStringLiteral("Total : 1\u202F234,50 DA"), kFooter48});
    QCOMPARE(printed(bytes), QStringList({"@0 C B 2x2 |ETAT Z", kRule, "@0 L |Ventes : 12",
                                          "@0 L |Total : 1 234,50 DA", "@0 L |" + kFooter48, "FEED 3", "", "",
                                          "", "", "", "CUT"}));
}

void PrintServiceTest::printReceiptReadsSettingsAndSends() {
    TestDatabase db;
    ReceiptFixture f = ReceiptFixture::small();
    // The fixture has no phone by itself. Setting one before storeSettings makes the expected
    // bytes depend on the stored settings, which printReceipt must read from the database as it
    // isn't given any.
    f.settings.phone = "0550 12 34 56";
    f.storeSettings();
    auto transport = std::make_shared<RecordingTransport>();
    PrintService::instance().setTransport(transport);
    QVERIFY(PrintService::instance().isAvailable());
    QVERIFY(PrintService::instance().printReceipt(f.sale, f.items, f.products));
    QCOMPARE(transport->jobs.size(), 1);
    QCOMPARE(transport->jobs.first(), PrintService::buildReceiptBytes(f.sale, f.items, f.products, f.settings));

    QVERIFY(PrintService::instance().printZReport({"Ventes : 3"}));
    QCOMPARE(transport->jobs.size(), 2);
    QCOMPARE(transport->jobs.last(), PrintService::buildZReportBytes({"Ventes : 3"}));
}

// No printer means either no transport at all or one that isn't ready. Both make printing return
// false with a message and no job.
void PrintServiceTest::withoutPrinterNothingIsSent() {
    TestDatabase db;
    const ReceiptFixture f = ReceiptFixture::small();
    QVERIFY(!PrintService::instance().isAvailable());
    // An expected message has to be announced before the call that logs it, and the test fails if
    // it doesn't come.
    QTest::ignoreMessage(QtInfoMsg, "[PrintService] Printer not available — receipt saved for reprint");
    QVERIFY(!PrintService::instance().printReceipt(f.sale, f.items, f.products));
    QTest::ignoreMessage(QtInfoMsg, "[PrintService] Printer not available — État Z saved for reprint");
    QVERIFY(!PrintService::instance().printZReport({"x"}));

    auto transport = std::make_shared<RecordingTransport>();
    transport->ready = false;
    PrintService::instance().setTransport(transport);
    QTest::ignoreMessage(QtInfoMsg, "[PrintService] Printer not available — receipt saved for reprint");
    QVERIFY(!PrintService::instance().printReceipt(f.sale, f.items, f.products));
    QVERIFY(transport->jobs.isEmpty());
}

void PrintServiceTest::transportFailureIsCaught() {
    TestDatabase db;
    const ReceiptFixture f = ReceiptFixture::small();
    auto transport = std::make_shared<RecordingTransport>();
    // This transport counts as available and fails only while sending. The error must end inside
    // the service as a logged warning and a false result, for the receipt and the day report
    // alike.
    transport->fail = true;
    PrintService::instance().setTransport(transport);
    QTest::ignoreMessage(QtWarningMsg, "[PrintService] printReceipt error: printer offline");
    QVERIFY(!PrintService::instance().printReceipt(f.sale, f.items, f.products));
    QTest::ignoreMessage(QtWarningMsg, "[PrintService] printZReport error: printer offline");
    QVERIFY(!PrintService::instance().printZReport({"x"}));
}

KESTROVA_TEST(PrintServiceTest)
#include "print_service_test.moc"
