// The day (Z) report: its printed lines, and the dialog over a real day (a sale at 09:15, a
// cancelled one, cash expenses, a product without a title) with the answer of the printer.
#include "features/manager/back_office_fixture.h"
#include "core/printing/print_service.h"
#include "core/repositories/config_repository.h"
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "features/manager/widgets/z_report_dialog.h"
#include "features/manager/widgets/z_report_lines.h"
#include "shared/widgets/snack_bar.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// The stored sales and the expense below spell this day out as text, so a change here must be made
// in those strings too.
const QDate kDay(2026, 3, 14);
const QString nb = QStringLiteral("\u202F");  // the narrow space between digit groups

// Stands in for the receipt printer. Each write is kept as its own entry, so a test can count the
// writes as well as search their bytes.
class RecordingPrinter : public ReceiptPrinterTransport {
public:
    bool isReady() override { return true; }
    void write(const QByteArray& bytes) override { written.append(bytes); }
    QList<QByteArray> written;
};

// The figures agree with each other: 9870.5 + 4300 + 1250 gives the 15420.5 of sales, and 5000 +
// 9870.5 - 1200 gives the 13670.5 expected in the drawer. Cash refunds are left unset and print as
// 0,00.
ZReportData dayWithFigures() {
    ZReportData d;
    d.summary = {12, 15420.5, 1285.04, 9870.5, 4300, 1250, 640, 3};
    // The second product has neither id, title nor barcode, so its line starts with an empty name.
    // Its total needs two digit separators and rounding from .891 to ,89.
    d.top = {{1, QStringLiteral("Huile Elio 5 L"), QStringLiteral("6130000000011"), 4, 5200},
             {std::nullopt, std::nullopt, std::nullopt, 1.5, 1234567.891}};
    d.cash.openingCash = 5000;
    d.cash.totalCashSales = 9870.5;
    d.cash.totalCashExpenses = 1200;
    d.cash.expectedCash = 13670.5;
    return d;
}

} // namespace

class ZReportDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test, failed ones included. The print service and the clock
    // outlive a test, so a printer or a fixed time left behind would reach the next one.
    void cleanup() {
        PrintService::instance().setTransport(nullptr);
        Clock::reset();
    }

    void printedLines() {
        // The 42 seconds are there to show that the printed time stops at the minute.
        const QStringList lines = zReportLines(dayWithFigures(), QDateTime(kDay, QTime(21, 5, 42)));
        const QStringList expected{
            "14/03/2026 21:05",
            "",
            "RESUME VENTES",
            "Ventes: 12   CA: 15" + nb + "420,50 DA",
            "Panier moyen: 1" + nb + "285,04 DA",
            "Especes: 9" + nb + "870,50 DA",
            "Carte: 4" + nb + "300,00 DA",
            "Cheque: 1" + nb + "250,00 DA",
            "Remises: 640,00 DA",
            "Articles libres: 3",
            "",
            "TOP 5 PRODUITS",
            "Huile Elio 5 L x4.0 = 5" + nb + "200,00 DA",
            " x1.5 = 1" + nb + "234" + nb + "567,89 DA",
            "",
            "SITUATION CAISSE",
            "Fond ouverture: 5" + nb + "000,00 DA",
            "+ Ventes especes: 9" + nb + "870,50 DA",
            "- Remboursements especes: 0,00 DA",
            "- Depenses especes: 1" + nb + "200,00 DA",
            "= Theorique: 13" + nb + "670,50 DA",
        };
        // The whole list is compared, so the order of the lines, the blank ones and the unaccented
        // spelling are all held fixed.
        QCOMPARE(lines, expected);
    }

    void printedLinesOfAnEmptyDay() {
        const QStringList lines = zReportLines({}, QDateTime(kDay, QTime(8, 0)));
        // The 21 lines of the full report less its two product lines; every other line is printed
        // even when its figure is zero.
        QCOMPARE(lines.size(), 19);
        QCOMPARE(lines.at(3), QString("Ventes: 0   CA: 0,00 DA"));
        QCOMPARE(lines.at(9), QString("Articles libres: 0"));
        // No products: the heading and the empty line stand next to each other.
        QCOMPARE(lines.mid(11, 3), (QStringList{"TOP 5 PRODUITS", "", "SITUATION CAISSE"}));
        QCOMPARE(lines.last(), QString("= Theorique: 0,00 DA"));
    }

    void plainQuantities_data() {
        // The column type is checked when a row is filled, so whole quantities must be written
        // 12.0, not 12.
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << "12.0";
        QTest::newRow("half") << 2.5 << "2.5";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("zero") << 0.0 << "0.0";
    }
    void plainQuantities() {
        QFETCH(double, quantity);
        QFETCH(QString, text);
        // Quantities keep a dot and at least one decimal, unlike amounts, which take a comma and
        // two.
        QCOMPARE(plainQuantity(quantity), text);
    }

    void dialogOverADay() {
        TestDatabase db;
        // Set before the dialog is built, so that the day it reports on is the one the sales below
        // are stored under.
        Clock::setFixed(QDateTime(kDay, QTime(19, 30)));
        ConfigRepository().setValue("opening_cash_default", "3000");
        const qint64 oil = addCatalogueProduct("6130000000011", "Huile Elio 5 L", 20, 0, "pcs", 1300);
        addStoredSale("2026-03-14T09:15:00.000", 2600, "cash", 0, oil);
        addStoredSale("2026-03-14T11:40:00.000", 1850, "card");
        const qint64 cancelled = addStoredSale("2026-03-14T12:00:00.000", 999, "cash");
        // The flag is written straight to the row, so nothing else about the sale changes.
        db.adapter().update("sales", {{"is_cancelled", 1}}, "id = ?", {cancelled});
        // One millisecond before the day starts: if the lower bound let it in, its 50000 would
        // show in the totals.
        addStoredSale("2026-03-13T23:59:59.999", 50000, "cash");  // yesterday
        db.adapter().insert("expenses", {{"date", "2026-03-14"}, {"category", "autre"}, {"label", "Sacs"},
                                         {"amount", 450.0}, {"payment_mode", "cash"}, {"created_at", "2026-03-14T08:00:00.000"}});

        ZReportDialog dialog;
        // Loading has begun once the dialog is built and ends only when the event loop runs, hence
        // the wait below before any figure is read.
        QVERIFY(dialog.isLoading());
        dialog.show();
        QTRY_VERIFY(!dialog.isLoading());
        QCOMPARE(dialog.figureText("Ventes"), QString("2"));
        // 2600 in cash + 1850 by card; the cancelled 999 is left out.
        QCOMPARE(dialog.figureText("CA Total"), formatters::formatCurrency(4450, "DA"));
        QCOMPARE(dialog.figureText("Espèces"), formatters::formatCurrency(2600, "DA"));
        QCOMPARE(dialog.figureText("Carte"), formatters::formatCurrency(1850, "DA"));
        // The cancelled sale's cash counts in the drawer, not in the summary.
        QCOMPARE(dialog.figureText("+ Ventes espèces"), formatters::formatCurrency(3599, "DA"));
        QCOMPARE(dialog.figureText("Fond d'ouverture"), formatters::formatCurrency(3000, "DA"));
        QCOMPARE(dialog.figureText("- Dépenses espèces"), formatters::formatCurrency(450, "DA"));
        // 3000 opening + 2600 + 999 cash sales - 450 expenses = 6149.
        QCOMPARE(dialog.figureText("= Théorique caisse"), formatters::formatCurrency(6149, "DA"));

        const QList<double> bars = dialog.hourlyBars();
        // One bar for each hour of the day, the index being the hour: the 09:15 sale falls in bar
        // 9.
        QCOMPARE(bars.size(), 24);
        QCOMPARE(bars.at(9), 2600.0);
        QCOMPARE(bars.at(11), 1850.0);
        // The sale at 12:00 was cancelled, so its hour stays empty.
        QCOMPARE(bars.at(12), 0.0);
        QTableWidget* hours = dialog.hourlyTable();
        QVERIFY(hours);
        // Unlike the bars, the table lists just the hours that had sales, 09h and 11h.
        QCOMPARE(hours->rowCount(), 2);
        QCOMPARE(hours->item(0, 0)->text(), QString("09h"));
        QCOMPARE(hours->item(0, 1)->text(), QString("1"));
        QTableWidget* top = dialog.topTable();
        QVERIFY(top);
        QCOMPARE(top->item(0, 0)->text(), QString("Article"));  // the title of the sale line
        QCOMPARE(top->item(0, 1)->text(), QString("1.0"));
        QVERIFY(dialog.emptyNotes().isEmpty());

        // No receipt printer: the screen says it was not printed.
        QTest::mouseClick(dialog.printButton(), Qt::LeftButton);
        QVERIFY(SnackBar::current(&dialog));
        QCOMPARE(SnackBar::current(&dialog)->kind(), SnackBar::Kind::Error);
        // Cleared so that the message read after the next press can't be this one.
        SnackBar::clearAll(&dialog);
        // A printer: one press sends one report, and says so.
        auto printer = std::make_shared<RecordingPrinter>();
        // The test keeps its own share of the printer, to read what was written after the press.
        PrintService::instance().setTransport(printer);
        QTest::mouseClick(dialog.printButton(), Qt::LeftButton);
        QCOMPARE(printer->written.size(), 1);
        QVERIFY(printer->written.first().contains("SITUATION CAISSE"));
        QCOMPARE(SnackBar::current(&dialog)->text(), QString("État Z envoyé à l'impression"));
        QVERIFY(dialog.printButton()->isEnabled());
        SnackBar::clearAll(&dialog);
    }

    // A day of large figures, at both text scales: each summary figure is drawn whole, inside the
    // part of the report in sight, with no sideways scrolling.
    void largeFiguresInSight_data() {
        addTextScaleRows();
    }
    void largeFiguresInSight() {
        QFETCH(double, scale);
        // Made before the dialog and destroyed after it, so the scale holds for the dialog's whole
        // life.
        const TextScale textScale(scale);
        TestDatabase db;
        Clock::setFixed(QDateTime(kDay, QTime(19, 30)));
        // One sale for each payment mode, so that the cash, card and cheque figures are all long,
        // as well as their total of 2397085.5.
        addStoredSale("2026-03-14T10:15:00.000", 1867081.5, "card");
        addStoredSale("2026-03-14T11:15:00.000", 215002, "cash");
        addStoredSale("2026-03-14T12:15:00.000", 315002, "check");
        ZReportDialog dialog;
        dialog.show();
        QTRY_VERIFY(!dialog.isLoading());
        if (scale == 1.0) QCOMPARE(dialog.width(), ZReportDialog::kWidth);  // wide enough as it is
        auto* scroll = dialog.findChild<QScrollArea*>();
        // Both this rectangle and each label's are mapped to the dialog's coordinates, without
        // which their edges could not be compared.
        const QRect sight(scroll->viewport()->mapTo(&dialog, QPoint()), scroll->viewport()->size());
        int figures = 0;
        for (QLabel* value : dialog.findChildren<QLabel*>()) {
            if (!value->objectName().startsWith("figure:")) continue;
            ++figures;
            const QRect drawn(value->mapTo(&dialog, QPoint()), value->size());
            QVERIFY2(value->fontMetrics().horizontalAdvance(value->text()) <= value->width(), qPrintable(value->text()));
            // Only left and right are checked: a figure further down may be reached by scrolling.
            QVERIFY2(drawn.left() >= sight.left() && drawn.right() <= sight.right(), qPrintable(value->text()));
        }
        // Without this count the loop would pass having checked nothing, should the labels' object
        // names change.
        QVERIFY(figures >= 8);
        QVERIFY(dialog.width() <= dialog.screen()->availableGeometry().width());
    }

    void dialogOverADayWithoutSales() {
        TestDatabase db;
        Clock::setFixed(QDateTime(kDay, QTime(8, 0)));
        ZReportDialog dialog;
        dialog.show();
        QTRY_VERIFY(!dialog.isLoading());
        QCOMPARE(dialog.figureText("Ventes"), QString("0"));
        // With no sales there is nothing to divide by, and the average must still read as zero.
        QCOMPARE(dialog.figureText("Panier moyen"), formatters::formatCurrency(0, "DA"));
        QCOMPARE(dialog.hourlyBars(), QList<double>(24, 0.0));
        // The same note twice, as both the hourly and the product tables are missing; the
        // accessors then return null, not an empty table.
        QCOMPARE(dialog.emptyNotes(), (QStringList{"Aucune vente aujourd'hui", "Aucune vente aujourd'hui"}));
        QVERIFY(!dialog.hourlyTable());
        QVERIFY(!dialog.topTable());
    }
};

// The class is declared in a .cpp, so the moc output has to be included below for its slots to be
// found.
KESTROVA_TEST(ZReportDialogTest)
#include "z_report_dialog_test.moc"
