// The cash a return hands back leaves the drawer: a day with a cash sale returned whole, one
// returned in part, an earlier day's cash sale returned today, a return made yesterday and a card
// refund. The figures, the closing stored, the back office's and the till's closing, the till's
// printed report and the Z report on screen and on paper all read float + cash sales − refunds −
// cash expenses = expected cash; a closing stored before keeps its figures.
#include "core/models/cashier_closing.h"
#include "core/printing/print_service.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/return_repository.h"
#include "core/services/cashier_close_service.h"
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "features/manager/back_office_fixture.h"
#include "features/manager/tabs/cashier_close_pane.h"
#include "features/manager/widgets/z_report_dialog.h"
#include "features/pos/pos_provider.h"
#include "features/pos/widgets/cashier_closing_modal.h"

#include "escpos_reader.h"
#include "pdf_text.h"
#include "receipt_fixture.h"
#include "test_database.h"
#include "test_registry.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QDate kDay(2026, 3, 14);

class RecordingPrinter : public ReceiptPrinterTransport {
public:
    bool isReady() override { return true; }
    void write(const QByteArray& bytes) override { written.append(bytes); }
    QList<QByteArray> written;
};

QString da(double amount) { return formatters::formatCurrency(amount, "DA"); }

// Printed or painted text with the digit groups' narrow spaces as plain ones, one line per entry.
QStringList plainLines(const QStringList& lines) {
    QStringList out;
    for (QString line : lines) {
        line.replace(QChar(0x202F), ' ').replace(QChar(0x00A0), ' ');
        if (!line.simplified().isEmpty()) out << line.simplified();
    }
    return out;
}

QString plain(const QString& text) { return QString(text).replace(QChar(0x202F), ' '); }

qint64 saleOfTwoLines(const QString& when, double first, double second) {
    Sale s;
    s.dateTime = when;
    s.totalAmount = first + second;
    s.paymentMode = "cash";
    SaleItem a;
    a.quantity = 1;
    a.unitPrice = first;
    a.title = QStringLiteral("Article A");
    SaleItem b = a;
    b.unitPrice = second;
    b.title = QStringLiteral("Article B");
    return SaleRepository().createSaleWithItems(s, {a, b});
}

qint64 firstLine(qint64 saleId) { return SaleRepository().getSaleItemsWithProducts(saleId)[0].value("id").toLongLong(); }

void returnWhole(qint64 saleId) {
    QList<ReturnRequestItem> items;
    for (const Row& line : SaleRepository().getSaleItemsWithProducts(saleId))
        items.append({line.value("id").toLongLong(), std::nullopt, line.value("quantity").toDouble()});
    ReturnRepository().processReturn(items, "Retour client", saleId);
}

// The day: yesterday's closing counted 6 000; today 448 in cash returned whole, 2 000 in cash of
// which 611 returned, a cash sale of yesterday (300) returned today, a cash sale of yesterday
// (150) returned yesterday, a card sale returned whole, a cash expense of 100.
// Expected: 6 000 + 2 448 − (448 + 611 + 300) − 100 = 6 989.
void seedDay(TestDatabase& db) {
    Clock::setFixed(QDateTime(kDay.addDays(-1), QTime(18, 0)));
    const qint64 returnedYesterday = addStoredSale("2026-03-13T10:00:00.000", 150, "cash");
    returnWhole(returnedYesterday);
    const qint64 yesterdays = addStoredSale("2026-03-13T17:00:00.000", 300, "cash");
    db.adapter().insert("cashier_closings", {{"date", "2026-03-13"}, {"opening_cash", 5000.0},
                                             {"total_cash_sales", 450.0}, {"total_expenses", 0.0},
                                             {"expected_cash", 5450.0}, {"counted_cash", 6000.0},
                                             {"difference", 550.0}, {"closed_at", "2026-03-13T20:00:00.000"}});

    Clock::setFixed(QDateTime(kDay, QTime(19, 30)));
    returnWhole(addStoredSale("2026-03-14T09:00:00.000", 448, "cash"));
    const qint64 partly = saleOfTwoLines("2026-03-14T10:00:00.000", 611, 1389);
    ReturnRepository().processReturn({{firstLine(partly), std::nullopt, 1.0}}, "Article défectueux", partly);
    returnWhole(yesterdays);
    returnWhole(addStoredSale("2026-03-14T11:00:00.000", 700, "card"));
    db.adapter().insert("expenses", {{"date", "2026-03-14"}, {"category", "autre"}, {"label", "Sacs"},
                                     {"amount", 100.0}, {"payment_mode", "cash"}, {"created_at", "2026-03-14T08:00:00.000"}});
}

} // namespace

class CashRefundsClosingTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        PrintService::instance().setTransport(nullptr);
        Clock::reset();
    }

    void dayFiguresAndClosing_data() { addEngineRows(); }
    void dayFiguresAndClosing() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        seedDay(db);
        const DayStats s = CashierCloseService::instance().computeDayStats(Clock::now());
        QCOMPARE(s.openingCash, 6000.0);
        QCOMPARE(s.totalCashSales, 2448.0);  // the sale returned whole still counts as sold
        QCOMPARE(s.totalCardSales, 700.0);
        QCOMPARE(s.saleCount, qint64(3));
        QCOMPARE(s.totalCashRefunds, 1359.0);
        QCOMPARE(s.totalCashExpenses, 100.0);
        QCOMPARE(s.expectedCash, 6989.0);

        CashierCloseService::instance().closeDay(Clock::now(), std::nullopt, 6989, s);
        const CashierClosing today = CashierClosing::fromMap(*CashierCloseService::instance().getTodayClosing());
        QCOMPARE(today.expectedCash, 6989.0);
        QCOMPARE(today.differenceOrZero(), 0.0);
        QCOMPARE(today.totalCashSales, 2448.0);
        QCOMPARE(today.cashRefunds(), 1359.0);
        // The closing stored before refunds were counted keeps its figures and reads no refund.
        const Rows history = CashierCloseService::instance().getClosingHistory();
        QCOMPARE(history.size(), 2);
        const CashierClosing before = CashierClosing::fromMap(history[1]);
        QCOMPARE(before.expectedCash, 5450.0);
        QCOMPARE(before.differenceOrZero(), 550.0);
        QCOMPARE(before.cashRefunds(), 0.0);
    }

    // The back office's closing and the till's: a term and a row of their own, on screen and on
    // the till's printed report.
    void closingScreens() {
        TestDatabase db;
        seedDay(db);
        ConfigRepository().setValue("store_name", "Épicerie Nour");
        CashierClosePane pane;
        pane.show();
        QTRY_VERIFY(pane.findChild<QLabel*>("formula"));
        QTRY_COMPARE(plain(pane.findChild<QLabel*>("formula")->text()),
                     plain("Fond ouverture (" + da(6000) + ") + Ventes espèces (" + da(2448) +
                           ") - Remboursements espèces (" + da(1359) + ") - Dépenses espèces (" + da(100) + ") = " +
                           da(6989)));

        PosProvider pos;
        FakeSystemPrinters printers;
        CashierClosingModal modal("DA", pos);
        modal.show();
        QTRY_VERIFY(modal.countedField());
        const QStringList body = plainLines(modal.bodyTexts());
        const qsizetype refunds = body.indexOf("Remboursements espèces");
        QVERIFY2(refunds >= 0, qPrintable(body.join(" / ")));
        QCOMPARE(body.value(refunds + 1), plain(da(1359)));
        QVERIFY(body.contains(plain(da(6989))));
        QTest::mouseClick(modal.printButton(), Qt::LeftButton);
        QTRY_COMPARE(printers.jobs.size(), 1);
        const QStringList page = plainLines(readPdf(printers.jobs[0].pdf).text.split('\n'));
        const qsizetype opening = page.indexOf(plain("Fond de caisse (ouverture) " + da(6000)));
        QVERIFY2(opening >= 0, qPrintable(page.join(" / ")));
        QCOMPARE(page.mid(opening, 3), (QStringList{plain("Fond de caisse (ouverture) " + da(6000)),
                                                    plain("Remboursements espèces " + da(1359)),
                                                    plain("Dépenses espèces " + da(100))}));
        QVERIFY(page.contains(plain("Espèces théoriques " + da(6989))));
    }

    // The Z report: "- Remboursements espèces" between the cash sales and the expenses, on
    // screen and in the printed lines read back from the printer's stream.
    void zReport() {
        TestDatabase db;
        seedDay(db);
        ZReportDialog dialog;
        dialog.show();
        QTRY_VERIFY(!dialog.isLoading());
        QCOMPARE(dialog.figureText("Fond d'ouverture"), da(6000));
        QCOMPARE(dialog.figureText("+ Ventes espèces"), da(2448));
        QCOMPARE(dialog.figureText("- Remboursements espèces"), da(1359));
        QCOMPARE(dialog.figureText("- Dépenses espèces"), da(100));
        QCOMPARE(dialog.figureText("= Théorique caisse"), da(6989));

        auto printer = std::make_shared<RecordingPrinter>();
        PrintService::instance().setTransport(printer);
        QTest::mouseClick(dialog.printButton(), Qt::LeftButton);
        QCOMPARE(printer->written.size(), 1);
        const EscPosReading reading = readEscPos(printer->written.first());
        QVERIFY2(reading.error.isEmpty(), qPrintable(reading.error));
        QStringList texts;
        for (const QString& line : reading.lines) texts << line.section('|', 1);
        texts = plainLines(texts);
        const qsizetype cash = texts.indexOf("SITUATION CAISSE");
        QVERIFY2(cash >= 0, qPrintable(texts.join(" / ")));
        QCOMPARE(texts.mid(cash + 1, 5), (QStringList{"Fond ouverture: " + plain(da(6000)),
                                                      "+ Ventes especes: " + plain(da(2448)),
                                                      "- Remboursements especes: " + plain(da(1359)),
                                                      "- Depenses especes: " + plain(da(100)),
                                                      "= Theorique: " + plain(da(6989))}));
    }

};

KESTROVA_TEST(CashRefundsClosingTest)
#include "cash_refunds_closing_test.moc"
