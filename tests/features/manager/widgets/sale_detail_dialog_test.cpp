// The read-only detail of a stored sale and the reprint of its receipt.
#include "features/manager/back_office_fixture.h"
#include "core/printing/print_service.h"
#include "core/repositories/config_repository.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/sale_detail_dialog.h"
#include "features/manager/widgets/sale_reprint_dialog.h"
#include "pdf_text.h"
#include "receipt_fixture.h"
#include "test_database.h"
#include "test_registry.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

// Lets PrintOutcome be a column of reprint_data(), whose values travel as meta-types. The macro
// has to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(kestrova::PrintOutcome)

namespace {

// Reports itself ready and keeps each write as its own list entry, so the size of the list is the
// number of writes the service made.
class RecordingPrinter : public ReceiptPrinterTransport {
public:
    bool isReady() override { return true; }
    void write(const QByteArray& bytes) override { written.append(bytes); }
    QList<QByteArray> written;
};

QString da(double amount) { return formatters::formatCurrency(amount, "DA"); }

// The texts of the labels in one cell of the lines grid.
QStringList cellTexts(const SaleDetailDialog& d, int row, int column) {
    // An empty cell gives an empty list and a plain label gives its text; a container gives the
    // texts of the labels inside it, as with a struck price next to the price paid.
    QStringList out;
    QLayoutItem* item = d.linesGrid()->itemAtPosition(row, column);
    if (!item || !item->widget()) return out;
    if (auto* label = qobject_cast<QLabel*>(item->widget())) return {label->text()};
    for (QLabel* l : item->widget()->findChildren<QLabel*>()) out << l->text();
    return out;
}

// "label=value" of every detail row.
QStringList detailRows(const QWidget& d) {
    QStringList out;
    // Rows are found by object name, and each must hold both a "detailLabel" and a "detailValue",
    // since the two lookups are dereferenced directly.
    for (QWidget* row : d.findChildren<QWidget*>("detailRow"))
        out << row->findChild<QLabel*>("detailLabel")->text() + "=" + row->findChild<QLabel*>("detailValue")->text();
    return out;
}

// Builds the line from named column values through SaleLine::fromMap. The arguments are
// positional: quantity, unit price, discount of the whole line, catalogue price. An invalid
// QVariant as title is a line without one.
SaleLine line(double quantity, double unitPrice, double discount, double catalogue, const QVariant& title, bool free = false) {
    return SaleLine::fromMap({{"id", qint64(1)}, {"quantity", quantity}, {"unit_price", unitPrice}, {"discount", discount},
            {"catalog_price", catalogue}, {"product_title", title}, {"is_free_item", qint64(free ? 1 : 0)}});
}

} // namespace

class SaleDetailDialogTest : public QObject {
    Q_OBJECT

private slots:
    // PrintService is a singleton, so a transport left in it would receive the receipts of the
    // tests that follow.
    void cleanup() { PrintService::instance().setTransport(nullptr); }

    void lines() {
        Sale sale;
        sale.id = 42;
        sale.dateTime = "2026-03-18T11:05:00.000";
        sale.totalAmount = 1530;
        sale.paymentMode = "card";
        // Row 0 of the grid holds the headings, so the first of these lines is read at row 1 and
        // the last at row 4.
        const QList<SaleLine> rows{line(2.5, 100, 0, 100, "Fromage à la coupe"),
                                   line(1, 1200, 50, 0, "Lessive 5 kg"),
                                   line(-3, 400, 300, 500, QVariant()),
                                   line(1, 0, 0, 0, "Sachet", true)};
        SaleDetailDialog d(sale, rows);
        QCOMPARE(d.windowTitle(), QString("Vente #42"));
        QCOMPARE(cellTexts(d, 0, 0), QStringList{"Désignation"});
        // A weighed 2.5 keeps its fraction and totals 250.
        QCOMPARE(cellTexts(d, 1, 1), QStringList{"2.50"});
        QCOMPARE(cellTexts(d, 1, 2), QStringList{da(100)});
        // A zero discount is shown as a dash, not as an amount of 0.
        QCOMPARE(cellTexts(d, 1, 3), QStringList{"—"});
        QCOMPARE(cellTexts(d, 1, 4), QStringList{da(250)});
        // A rebate without a catalogue price: the price paid alone, no struck price.
        QCOMPARE(cellTexts(d, 2, 2), QStringList{da(1200)});
        QCOMPARE(cellTexts(d, 2, 3), QStringList{"-" + da(50)});
        // A rebated line with a catalogue price, sold with a negative quantity, without a title.
        QCOMPARE(cellTexts(d, 3, 0), QStringList{"?"});
        // The sign is dropped from the quantity, and the line total below is positive too: 3 × 400
        // = 1 200.
        QCOMPARE(cellTexts(d, 3, 1), QStringList{"3"});
        // Catalogue price first, then the price paid. The discount of 300 covers the whole line: 3
        // × (500 - 400).
        QCOMPARE(cellTexts(d, 3, 2), (QStringList{da(500), da(400)}));
        QVERIFY(d.findChild<QLabel*>("cataloguePrice")->font().strikeOut());
        QCOMPARE(cellTexts(d, 3, 4), QStringList{da(1200)});
        // A free item carries a second label beside its title.
        QCOMPARE(cellTexts(d, 4, 0), (QStringList{"Sachet", "Libre"}));
        // A card sale without discount or notes.
        QCOMPARE(detailRows(d), (QStringList{"Total TTC=" + da(1530), "Mode paiement=Carte bancaire"}));
        QVERIFY(!d.findChild<QLabel*>("saleNote"));
    }

    // Amounts of a large sale are drawn whole, inside the part of the dialog that shows.
    void largeAmountsFitTheirCells() {
        Sale sale;
        sale.id = 71;
        sale.dateTime = "2026-03-20T11:00:00.000";
        // The cash figures agree with each other: 1 300 000 given less 1 245 200 due leaves 54 800
        // in change.
        sale.totalAmount = 1245200;
        sale.discountAmount = 1500;
        sale.paymentMode = "cash";
        sale.cashGiven = 1300000;
        sale.changeGiven = 54800;
        // The first line's rebate is 20 × (62 000 - 59 500) = 50 000, so it shows a struck price
        // and a discount as well; the second has neither.
        SaleDetailDialog d(sale, {line(20, 59500, 50000, 62000, "Téléviseur LED 55 pouces 4K UHD Smart TV"),
                                  line(3, 123400, 0, 123400, "Huile d'olive vierge extra 5 L")});
        d.show();
        // Label sizes mean something only once the window is shown and its layout applied.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto* viewport = d.findChild<QScrollArea*>()->viewport();
        // The viewport is mapped into the dialog's coordinates, as each label is below, so that
        // the two rectangles can be compared.
        const QRect shown(viewport->mapTo(&d, QPoint(0, 0)), viewport->size());
        int amounts = 0;
        for (QLabel* label : d.findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->text().endsWith("DA")) continue;
            ++amounts;
            // A label too narrow for its text cuts it off without any error, so the width the font
            // needs is measured against the room there is.
            const int drawn = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(drawn <= label->contentsRect().width(), qPrintable(label->text()));
            const QRect at(label->mapTo(&d, QPoint(0, 0)), label->size());
            // Just the right edge is checked; a label lying below the viewport still passes.
            QVERIFY2(at.right() <= shown.right(), qPrintable(label->text()));
        }
        // Four detail rows, four amounts on the first line (struck price, price, discount, total)
        // and two on the second. The exact count also keeps the loop from passing because it found
        // no labels.
        QCOMPARE(amounts, 10);
    }

    void cashSaleRows() {
        Sale sale;
        sale.id = 7;
        sale.dateTime = "2026-03-18T11:05:00.000";
        sale.totalAmount = 2350;
        sale.discountAmount = 150;
        // A mode the dialog has no wording for is shown as stored, unlike "card" in lines(). The
        // cash rows still appear, so they do not depend on the mode being "cash".
        sale.paymentMode = "bon d'achat";
        sale.cashGiven = 3000;
        sale.changeGiven = 650;
        sale.notes = "Livraison <b>demain</b>";
        SaleDetailDialog d(sale, {});
        QCOMPARE(detailRows(d), (QStringList{"Total TTC=" + da(2350), "Remise=-" + da(150), "Mode paiement=bon d'achat",
                                             "Espèces remises=" + da(3000), "Monnaie rendue=" + da(650)}));
        QCOMPARE(d.findChild<QLabel*>("saleNote")->text(), QString("Note : Livraison <b>demain</b>"));
        // text() returns the tags whichever format is set; it is the plain format that makes the
        // label draw them as characters instead of bold type.
        QCOMPARE(d.findChild<QLabel*>("saleNote")->textFormat(), Qt::PlainText);
    }

    // With no receipt printer the reprint prints the PDF page where the till prints; the dialog
    // closes with yes only once a printer took it, and says why otherwise.
    void reprint_data() {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("receiptPrinter");
        QTest::addColumn<QStringList>("printers");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<PrintOutcome>("dialogAnswer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("error");
        const QStringList caisse{"Caisse"};
        const PrintOutcome printed = PrintOutcome::Printed;
        QTest::newRow("receipt printer") << false << true << caisse << true << printed << true << "";
        QTest::newRow("cancelled, default printer") << true << false << caisse << true << printed << true << "";
        QTest::newRow("print dialog") << false << false << caisse << false << printed << true << "";
        // Closing the print dialog is not an error: the reprint stays open with no message.
        QTest::newRow("print dialog closed") << false << false << caisse << false << PrintOutcome::Cancelled << false
                                             << "";
        QTest::newRow("no printer at all") << true << false << QStringList{} << true << printed << false
                                           << "Erreur d'impression : Aucune imprimante trouvée — ticket non imprimé";
    }
    void reprint() {
        QFETCH(bool, cancelled);
        QFETCH(bool, receiptPrinter);
        QFETCH(QStringList, printers);
        QFETCH(bool, automatic);
        QFETCH(PrintOutcome, dialogAnswer);
        QFETCH(bool, accepted);
        QFETCH(QString, error);
        // The database is opened before the settings are written and declared before the manager,
        // so it outlives it.
        TestDatabase db;
        ConfigRepository().setAutoPrintReceipt(automatic);
        ManagerProvider manager;
        const qint64 id = addStoredSale("2026-03-18T11:00:00.000", 1800);
        if (cancelled) db.adapter().update("sales", {{"is_cancelled", qint64(1)}}, "id = ?", {id});
        // Created in each row, installed or not, so that the count further down can also show that
        // nothing was written to it.
        auto recording = std::make_shared<RecordingPrinter>();
        if (receiptPrinter) PrintService::instance().setTransport(recording);
        // Detaches the transport on an early return from a failed check too.
        auto cleanup = qScopeGuard([] { PrintService::instance().setTransport(nullptr); });
        FakeSystemPrinters system;
        for (const QString& name : printers) system.list.append({name, false});
        system.dialogAnswer = dialogAnswer;
        SaleReprintDialog d(manager, *SaleRepository().getSaleById(id));
        d.show();
        QCOMPARE(d.windowTitle(), QString("Réimprimer le ticket #%1").arg(id));
        QCOMPARE(d.itemCountLabel()->text(), QString("1"));
        QCOMPARE(bool(d.findChild<QLabel*>("cancelledMark")), cancelled);
        // The expected message has to be announced before the click that logs it; if it does not
        // come, the test fails.
        if (printers.isEmpty())
            QTest::ignoreMessage(QtInfoMsg, "[PrintService] No system printers found — skipping PDF print");
        QTest::mouseClick(d.printButton(), Qt::LeftButton);
        // A dialog that is still open also has the result 0, which is why its visibility is
        // checked next.
        QCOMPARE(d.result(), accepted ? int(QDialog::Accepted) : 0);
        QCOMPARE(d.isVisible(), !accepted);
        QCOMPARE(d.errorText(), error);
        // Not accepted: the manager can try again, from the keyboard too, or leave.
        QCOMPARE(d.printButton()->isEnabled(), !accepted);
        if (!accepted) QCOMPARE(d.focusWidget(), static_cast<QWidget*>(d.printButton()));
        QCOMPARE(recording->written.size(), receiptPrinter ? 1 : 0);
        // The system print dialog is due in one case: automatic printing is off and no receipt
        // printer takes the ticket.
        QCOMPARE(system.dialogs, automatic || receiptPrinter ? 0 : 1);
        // A PDF job is expected when no receipt printer is set and the reprint succeeded; the
        // other rows end here.
        const bool pdf = !receiptPrinter && accepted;
        QCOMPARE(system.jobs.size(), pdf ? 1 : 0);
        if (!pdf) return;
        QCOMPARE(system.jobs.first().name, QString("Ticket_%1").arg(id));
        const QString text = readPdf(system.jobs.first().pdf).text;
        QVERIFY2(text.contains(QString("Vente #%1").arg(id)) && text.contains("Article"), qPrintable(text));
        // The cancelled mark must be on the ticket of a cancelled sale and absent from the others.
        QCOMPARE(text.contains("*** VENTE ANNULÉE ***"), cancelled);
    }
};

KESTROVA_TEST(SaleDetailDialogTest)
#include "sale_detail_dialog_test.moc"
