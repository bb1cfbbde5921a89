/*
 * Checks the rows a receipt is laid out into, for the page and for the screen, without drawing
 * them. The tests start from the small fixture, some after changing its sale, items or settings,
 * and build a layout from it. The document is then flattened to one string a row, so that rows can
 * be compared, searched or sliced as plain text. Font sizes and overflow are not part of that
 * text; for these a cell is found by how its text starts and its fields are read directly.
 */
#include "core/receipts/receipt_layout.h"
#include "receipt_fixture.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Each row as text: cells joined by " | ", a rule "---", a space "<n>".
QStringList rowTexts(const ReceiptDocument& doc) {
    QStringList out;
    for (const ReceiptRow& row : doc.rows) {
        switch (row.kind) {
        case ReceiptRow::Kind::Text: {
            QStringList cells;
            for (const ReceiptCell& c : row.cells) cells.append(c.text);
            out.append(cells.join(" | "));
            break;
        }
        case ReceiptRow::Kind::Rule: out.append("---"); break;
        case ReceiptRow::Kind::Space: out.append(QStringLiteral("<%1>").arg(row.amount)); break;
        // An unknown kind of row still leaves a mark, so it breaks a comparison instead of
        // vanishing from it.
        default: out.append("?"); break;
        }
    }
    return out;
}

// Finds the first match in row order, then cell order. The pointer leads into doc's own cells, so
// it is good only as long as doc is.
const ReceiptCell* cellStarting(const ReceiptDocument& doc, const QString& text) {
    for (const ReceiptRow& row : doc.rows)
        for (const ReceiptCell& c : row.cells)
            if (c.text.startsWith(text)) return &c;
    return nullptr;
}

// Turns the plain spaces of the digits into the narrow no-break space (U+202F) that groups
// thousands. The space before DA is added afterwards and stays an ordinary one.
QString money(const QString& digits) { return QString(digits).replace(' ', QChar(0x202F)) + " DA"; }

} // namespace

// Holds no fields: each test builds its own fixture and layout. A function ending in _data
// supplies the rows for the test of the same name.
class ReceiptLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void pageRowsInOrder();
    void screenDiffersOnlyWhereItShould();
    void lineTexts_data();
    void lineTexts();
    void paymentAndChange_data();
    void paymentAndChange();
    void fontSizes_data();
    void fontSizes();
    void emptyFooterLeavesNoRow();
};

// Compares the whole page, so an added, lost or moved row fails here. The figures agree: the lines
// add up to 240 + 350 + 500 + 250 = 1340, less the 40 discount is 1300, which is also 1224.30 +
// 75.70; 2000 received leaves 700 in change.
void ReceiptLayoutTest::pageRowsInOrder() {
    const ReceiptFixture f = ReceiptFixture::small();
    const QStringList expected{
        "Épicerie Nour", "12 rue des Oliviers", "05/03/2024 14:07", "Vente #42", "---",
        "LIBELLE | QTE | P.U | TOTAL", "---",
        "Lait entier 1L | 2 | 120.00 | 240.00",
        "Chocolat noir extra fin 100g | 1 | 350.00 | 350.00",
        "Service (libre) | 1 | 500.00 | 500.00",
        "#99 | 2.5 | 100.00 | 250.00", "---",
        "Sous-total HT | " + money("1 224,30"), "TVA | " + money("75,70"), "Remise | -" + money("40,00"), "---",
        "TOTAL TTC | " + money("1 300,00"), "<4>",
        "Règlement : Espèces", "Reçu : " + money("2 000,00"), "Monnaie : " + money("700,00"), "---",
        kFooter48, "Propulsé par Malvenor - www.malvenor.com",
    };
    QCOMPARE(rowTexts(ReceiptLayout(f.sale, f.items, f.products, f.settings).forPage()), expected);
}

void ReceiptLayoutTest::screenDiffersOnlyWhereItShould() {
    ReceiptFixture f = ReceiptFixture::small();
    // Card is a mode whose label differs between the two forms. It also takes the rows for cash
    // received and change off the receipt.
    f.sale.paymentMode = "card";
    const ReceiptLayout layout(f.sale, f.items, f.products, f.settings);
    const QStringList page = rowTexts(layout.forPage());
    const QStringList screen = rowTexts(layout.forScreen());
    QVERIFY(page.contains("Règlement : Carte bancaire"));
    // The list is searched for a whole row, so "Carte bancaire" would not pass for "Carte" here.
    QVERIFY(screen.contains("Règlement : Carte"));
    // Rows 13 and 15 swap a rule and a space; the footer and the credit get space before them.
    const int total = screen.indexOf("TOTAL TTC | " + money("1 300,00"));
    // Looks at the total with one row on either side: on screen the space comes before it and the
    // rule after, on the page the other way round.
    QCOMPARE(screen.mid(total - 1, 3), QStringList({"<4>", "TOTAL TTC | " + money("1 300,00"), "---"}));
    // Counted from the end, so that the number of rows higher up does not matter.
    QCOMPARE(screen.mid(screen.size() - 4),
             QStringList({"<4>", kFooter48, "<4>", "Propulsé par QOR · malvenor.com"}));
    // The name is cut on screen, wrapped on the page.
    QCOMPARE(cellStarting(layout.forScreen(), "Chocolat")->overflow, ReceiptOverflow::Elide);
    QCOMPARE(cellStarting(layout.forPage(), "Chocolat")->overflow, ReceiptOverflow::Wrap);
}

void ReceiptLayoutTest::lineTexts_data() {
    QTest::addColumn<double>("quantity");
    QTest::addColumn<double>("unitPrice");
    QTest::addColumn<double>("discount");
    QTest::addColumn<QString>("expected");
    // The discount of 100 must leave no trace in the row: 2 x 450 is printed as 900, not 800.
    QTest::newRow("rebate already in the price") << 2.0 << 450.0 << 100.0 << "X | 2 | 450.00 | 900.00";
    QTest::newRow("fraction kept") << 1.5 << 200.0 << 0.0 << "X | 1.5 | 200.00 | 300.00";
    // Quantities show as many decimals as they need, here three, while prices and line totals have
    // two.
    QTest::newRow("three decimals") << 0.125 << 80.0 << 0.0 << "X | 0.125 | 80.00 | 10.00";
    // Line amounts have a decimal point and no thousands separator, unlike the sums below them,
    // which are written as 1 300,00 DA.
    QTest::newRow("no grouping") << 3.0 << 1500.0 << 0.0 << "X | 3 | 1500.00 | 4500.00";
    // In doubles 3 x 0.1 is slightly more than 0.3; the excess must not show.
    QTest::newRow("cents") << 3.0 << 0.1 << 0.0 << "X | 3 | 0.10 | 0.30";
}

void ReceiptLayoutTest::lineTexts() {
    QFETCH(double, quantity);
    QFETCH(double, unitPrice);
    QFETCH(double, discount);
    QFETCH(QString, expected);
    ReceiptFixture f = ReceiptFixture::small();
    SaleItem item;
    item.title = "X";
    item.quantity = quantity;
    item.unitPrice = unitPrice;
    item.discount = discount;
    // The single line replaces the fixture's items while the sale keeps its own totals. They no
    // longer match, which does no harm as only the line's row is looked for.
    f.items = {item};
    QVERIFY(rowTexts(ReceiptLayout(f.sale, f.items, f.products, f.settings).forPage()).contains(expected));
}

// Received and change are shown only for cash, and only when both amounts are known. One amount
// alone shows neither row, and a check hides them even with both set.
void ReceiptLayoutTest::paymentAndChange_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("cashGiven");
    QTest::addColumn<bool>("changeGiven");
    QTest::addColumn<QString>("payment");
    QTest::addColumn<bool>("changeRows");
    QTest::newRow("cash with both") << "cash" << true << true << "Règlement : Espèces" << true;
    QTest::newRow("cash without change") << "cash" << true << false << "Règlement : Espèces" << false;
    QTest::newRow("cash without given") << "cash" << false << true << "Règlement : Espèces" << false;
    QTest::newRow("check") << "check" << true << true << "Règlement : Chèque" << false;
    // A mode without a label of its own is printed just as it is stored.
    QTest::newRow("other mode as stored") << "transfer" << false << false << "Règlement : transfer" << false;
}

void ReceiptLayoutTest::paymentAndChange() {
    QFETCH(QString, mode);
    QFETCH(bool, cashGiven);
    QFETCH(bool, changeGiven);
    QFETCH(QString, payment);
    QFETCH(bool, changeRows);
    ReceiptFixture f = ReceiptFixture::small();
    f.sale.paymentMode = mode;
    // The fixture comes with both amounts, 2000 and 700, so a case only has to take away what it
    // does not want.
    if (!cashGiven) f.sale.cashGiven.reset();
    if (!changeGiven) f.sale.changeGiven.reset();
    const QStringList rows = rowTexts(ReceiptLayout(f.sale, f.items, f.products, f.settings).forPage());
    QVERIFY(rows.contains(payment));
    QCOMPARE(rows.contains("Reçu : " + money("2 000,00")), changeRows);
    QCOMPARE(rows.contains("Monnaie : " + money("700,00")), changeRows);
}

// Sizes follow the base size s: store name s + 4, total s + 2, and on the page footer s - 1 and
// credit s - 2. On screen footer and credit are both s - 2, but at 7 they stay at 7 instead of
// falling to 5.
void ReceiptLayoutTest::fontSizes_data() {
    QTest::addColumn<int>("s");
    QTest::addColumn<QList<int>>("page");    // store name, total, footer, credit
    QTest::addColumn<QList<int>>("screen");
    QTest::newRow("16") << 16 << QList<int>{20, 18, 15, 14} << QList<int>{20, 18, 14, 14};
    QTest::newRow("7") << 7 << QList<int>{11, 9, 6, 5} << QList<int>{11, 9, 7, 7};
}

void ReceiptLayoutTest::fontSizes() {
    QFETCH(int, s);
    QFETCH(QList<int>, page);
    QFETCH(QList<int>, screen);
    ReceiptFixture f = ReceiptFixture::small();
    f.settings.fontSize = s;
    const ReceiptLayout layout(f.sale, f.items, f.products, f.settings);
    // In the order of the size columns, since the loop below uses one index for both.
    const QStringList starts{"Épicerie", "TOTAL TTC", "Merci", "Propulsé"};
    // The pairs hold the documents themselves for the length of the loop, so the cell pointers
    // taken from them stay good.
    for (const auto& [doc, sizes] : {std::pair{layout.forPage(), page}, std::pair{layout.forScreen(), screen}})
        for (int i = 0; i < starts.size(); ++i) {
            const ReceiptCell* cell = cellStarting(doc, starts[i]);
            // Ends the test when the cell is not found, before the null pointer is used.
            QVERIFY(cell);
            QCOMPARE(cell->style.size, sizes[i]);
        }
    const ReceiptCell* credit = cellStarting(layout.forPage(), "Propulsé");
    QVERIFY(credit->style.italic && credit->style.muted);
}

void ReceiptLayoutTest::emptyFooterLeavesNoRow() {
    ReceiptFixture f = ReceiptFixture::small();
    f.settings.footer.clear();
    const ReceiptLayout layout(f.sale, f.items, f.products, f.settings);
    // On the page the credit follows the rule directly, with no blank row where the footer was.
    QCOMPARE(rowTexts(layout.forPage()).mid(rowTexts(layout.forPage()).size() - 2),
             QStringList({"---", "Propulsé par Malvenor - www.malvenor.com"}));
    // On screen the footer takes its own space along: one "<4>" is left before the credit, not
    // two.
    QCOMPARE(rowTexts(layout.forScreen()).mid(rowTexts(layout.forScreen()).size() - 3),
             QStringList({"---", "<4>", "Propulsé par QOR · malvenor.com"}));
}

KESTROVA_TEST(ReceiptLayoutTest)
#include "receipt_layout_test.moc"
