/*
 * Makes the PDF of a receipt and reads it back, to check its page sizes and the texts on it. A
 * fixture, changed first where a case needs it, is turned into PDF bytes and then into a reading
 * that holds the size of each page and the text. Expected texts are searched one after the other,
 * each from where the last one ended. Other text may stand between them, but a lost or misplaced
 * row is found.
 */
#include "core/receipts/receipt_pdf.h"
#include "pdf_text.h"
#include "receipt_fixture.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Sale, items, products and settings all come from the one fixture, so a test makes its changes
// there before calling this.
PdfReading receiptPdf(const ReceiptFixture& f) {
    return readPdf(makeReceiptPdfBytes(f.sale, f.items, f.products, f.settings));
}

// Where each text first appears after the previous one; -1 when it does not.
int missingInOrder(const QString& text, const QStringList& parts) {
    // The result is the index in parts of the first text not found, or -1 when all are there in
    // order. For "A B C" and the parts B, A, the search for A starts behind B, fails, and gives 1.
    qsizetype from = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const qsizetype at = text.indexOf(parts[i], from);
        if (at < 0) return i;
        // Going on behind the match keeps two equal parts from being satisfied by the same piece
        // of text.
        from = at + parts[i].size();
    }
    return -1;
}

} // namespace

class ReceiptPdfTest : public QObject {
    Q_OBJECT
private slots:
    void pageSize_data();
    void pageSize();
    void rowsInOrder();
    void conditionalRows_data();
    void conditionalRows();
    void longReceiptContinuesOnFurtherPages();
};

// Widths in points are mm x 72 / 25.4, so 80 mm gives 226.77.
void ReceiptPdfTest::pageSize_data() {
    QTest::addColumn<double>("widthMm");
    QTest::addColumn<double>("widthPt");
    QTest::newRow("80 mm") << 80.0 << 226.77;
    QTest::newRow("58 mm") << 58.0 << 164.41;
    QTest::newRow("100 mm") << 100.0 << 283.46;
}

void ReceiptPdfTest::pageSize() {
    QFETCH(double, widthMm);
    QFETCH(double, widthPt);
    ReceiptFixture f = ReceiptFixture::small();
    f.settings.paperWidthMm = widthMm;
    const PdfReading pdf = receiptPdf(f);
    // Also makes sure that there is a first page before its size is read below.
    QCOMPARE(pdf.pageSizes.size(), 1);
    QVERIFY2(qAbs(pdf.pageSizes[0].width() - widthPt) <= 0.5, qPrintable(QString::number(pdf.pageSizes[0].width())));
    // 841.89 points are 297 mm, the height of an A4 sheet, whatever the width of the paper.
    QVERIFY2(qAbs(pdf.pageSizes[0].height() - 841.89) <= 0.5, qPrintable(QString::number(pdf.pageSizes[0].height())));
}

void ReceiptPdfTest::rowsInOrder() {
    const PdfReading pdf = receiptPdf(ReceiptFixture::small());
    // Sums of a thousand or more are given from behind their separator ("224,30 DA" for 1 224,30),
    // so the match does not depend on how the narrow space is read back. "Chocolat noir" is only
    // the start of its title, which may wrap.
    const QStringList rows{"Épicerie Nour", "12 rue des Oliviers", "05/03/2024 14:07", "Vente #42",
                           "LIBELLE", "QTE", "P.U", "TOTAL",
                           "Lait entier 1L", "2", "120.00", "240.00",
                           "Chocolat noir", "350.00", "Service (libre)", "500.00", "#99", "2.5", "250.00",
                           "Sous-total HT", "224,30 DA", "TVA", "75,70 DA", "Remise", "-40,00 DA",
                           "TOTAL TTC", "300,00 DA", "Règlement : Espèces", "Reçu :", "000,00 DA",
                           "Monnaie :", "700,00 DA", "Merci de votre visite", "Propulsé par Malvenor"};
    const int missing = missingInOrder(pdf.text, rows);
    // The check on missing keeps rows[-1] from being read if the message is built on success too.
    QVERIFY2(missing < 0, qPrintable(QStringLiteral("%1 not in order in:\n%2").arg(missing < 0 ? "" : rows[missing], pdf.text)));
}

// The change column names the one edit that the test makes to the fixture. A new name needs its
// own line there, or the fixture is used as it is.
void ReceiptPdfTest::conditionalRows_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("no discount") << "no discount" << QStringList{"Sous-total HT"} << QStringList{"Remise", "ANNULÉE"};
    // Checked in order: the notice stands between the sale number and the table, and the table is
    // still printed.
    QTest::newRow("cancelled") << "cancelled" << QStringList{"Vente #42", "*** VENTE ANNULÉE ***", "LIBELLE"}
                               << QStringList{};
    QTest::newRow("card") << "card" << QStringList{"Règlement : Carte bancaire"} << QStringList{"Reçu", "Monnaie"};
    QTest::newRow("cash given, no change") << "no change" << QStringList{"Règlement : Espèces"}
                                           << QStringList{"Reçu", "Monnaie"};
    QTest::newRow("58 mm wraps, keeps all") << "58" << QStringList{"Épicerie Nour", "Monnaie : 700,00 DA", "Propulsé"}
                                            << QStringList{};
}

void ReceiptPdfTest::conditionalRows() {
    QFETCH(QString, change);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    ReceiptFixture f = ReceiptFixture::small();
    if (change == "no discount") f.sale.discountAmount = 0;
    if (change == "card") f.sale.paymentMode = "card";
    if (change == "no change") f.sale.changeGiven.reset();
    if (change == "58") f.settings.paperWidthMm = 58;
    if (change == "cancelled") f.sale.isCancelled = true;
    const QString text = receiptPdf(f).text;
    // On an empty text the checks for absent rows would hold without proving anything.
    QVERIFY(!text.isEmpty());
    const int missing = missingInOrder(text, present);
    QVERIFY2(missing < 0, qPrintable(QStringLiteral("%1 not in order in:\n%2").arg(missing < 0 ? "" : present[missing], text)));
    for (const QString& s : absent) QVERIFY2(!text.contains(s), qPrintable(s + " in\n" + text));
}

void ReceiptPdfTest::longReceiptContinuesOnFurtherPages() {
    const ReceiptFixture f = ReceiptFixture::withLines(150);
    const PdfReading pdf = receiptPdf(f);
    // The exact number of pages is left open; what counts is that the lines do not fit on one.
    QVERIFY(pdf.pageSizes.size() >= 2);
    for (const QSizeF& size : pdf.pageSizes) QCOMPARE(size, pdf.pageSizes.first());
    QStringList rows;
    // The space after the number keeps "Article 1" from being found in "Article 10".
    for (int i = 1; i <= 150; ++i) rows.append(QStringLiteral("Article %1 ").arg(i));
    rows << "TOTAL TTC" << "Propulsé par Malvenor";
    const int missing = missingInOrder(pdf.text, rows);
    // value() gives an empty string for -1, so no check of the index is needed here.
    QVERIFY2(missing < 0, qPrintable(rows.value(missing)));
}

KESTROVA_TEST(ReceiptPdfTest)
#include "receipt_pdf_test.moc"
