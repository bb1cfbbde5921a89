#include "core/receipts/receipt_layout.h"
#include "core/receipts/receipt_painter.h"
#include "receipt_fixture.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

QString money(const QString& digits) { return QString(digits).replace(' ', QChar(0x202F)) + " DA"; }

bool hasPiece(const QList<QStringList>& lines, const QString& text) {
    for (const QStringList& line : lines)
        if (line.contains(text)) return true;
    return false;
}

// "Reçu : 150 000,00 DA" is one text: the amount ends a drawn piece, whole.
bool hasPieceEnding(const QList<QStringList>& lines, const QString& text) {
    for (const QStringList& line : lines)
        for (const QString& piece : line)
            if (piece.endsWith(text)) return true;
    return false;
}

QString dump(const QList<QStringList>& lines) {
    QStringList out;
    for (const QStringList& line : lines) out << line.join(" | ");
    return out.join('\n');
}

} // namespace

// What the receipt draws, checked on the drawn lines: numbers whole, titles wrapped by word and
// elided past three lines, on a page of 80 or 58 mm and on the screen sheet.
class ReceiptPainterTest : public QObject {
    Q_OBJECT
private slots:
    void numbersAreDrawnWhole_data() {
        QTest::addColumn<bool>("page");
        QTest::addColumn<double>("widthMm");  // page only
        QTest::addColumn<int>("fontSize");
        QTest::newRow("page 80 mm") << true << 80.0 << 10;
        QTest::newRow("page 58 mm") << true << 58.0 << 10;
        QTest::newRow("page 58 mm, largest font") << true << 58.0 << 16;
        QTest::newRow("page 80 mm, largest font") << true << 80.0 << 16;
        QTest::newRow("screen") << false << 0.0 << 10;
        QTest::newRow("screen, largest font") << false << 0.0 << 16;
    }
    void numbersAreDrawnWhole() {
        QFETCH(bool, page);
        QFETCH(double, widthMm);
        QFETCH(int, fontSize);
        ReceiptFixture f = ReceiptFixture::bigAmounts();
        f.settings.fontSize = fontSize;
        const ReceiptLayout layout(f.sale, f.items, f.products, f.settings);
        ReceiptPainter::Options options;
        if (page) {
            options.fontFamily = "DejaVu Sans";
            options.width = (widthMm - 10) * kPointsPerMm;
        } else {
            options.fontFamily = "Courier";
            options.width = 300;
            options.dashedRules = true;
        }
        const ReceiptPainter painter(page ? layout.forPage() : layout.forScreen(), options);
        const QList<QStringList> lines = painter.drawnLines();
        QVERIFY2(painter.fitsItsCells(), qPrintable(dump(lines)));
        for (const QString& number : {"12", "1250.00", "15000.00", "31250.00", "125000.00", "980.00", "1960.00",
                                      "LIBELLE", "QTE", "P.U", "TOTAL"})
            QVERIFY2(hasPiece(lines, number), qPrintable(number + " not drawn whole in\n" + dump(lines)));
        for (const QString& amount : {money("141 960,00"), money("150 000,00"), money("8 040,00")})
            QVERIFY2(hasPieceEnding(lines, amount), qPrintable(amount + " not drawn whole in\n" + dump(lines)));

        // The long title: on paper at most three lines, cut between words, the last elided; on
        // screen one line, elided.
        const QString title = *f.items.first().title;
        QString drawn;
        int titleLines = 0;
        for (const QStringList& line : lines) {
            for (const QString& piece : line) {
                const QString candidate = drawn.isEmpty() ? piece : drawn + ' ' + piece;
                QString bare = candidate;
                if (bare.endsWith(QChar(0x2026))) bare.chop(1);
                if ((titleLines > 0 || piece.startsWith("Huile")) && title.startsWith(bare.trimmed())) {
                    drawn = candidate;
                    ++titleLines;
                }
            }
        }
        QVERIFY2(drawn.endsWith(QChar(0x2026)), qPrintable(dump(lines)));
        QVERIFY2(titleLines >= 1 && titleLines <= (page ? ReceiptLayout::kMaxNameLines : 1), qPrintable(dump(lines)));
        QVERIFY(!dump(lines).contains(ReceiptFixture::kLongTitleEnd));
    }

    // Where the title column would be too narrow beside the numbers, the title takes a line of its
    // own and the numbers follow on the next, at the right edge; wider paper keeps one line.
    void narrowPaperPutsTheNumbersUnderTheTitle() {
        ReceiptFixture f = ReceiptFixture::bigAmounts();
        const ReceiptDocument doc = ReceiptLayout(f.sale, f.items, f.products, f.settings).forPage();
        ReceiptPainter::Options options;
        options.fontFamily = "DejaVu Sans";
        options.width = (58 - 10) * kPointsPerMm;
        const QList<QStringList> narrow = ReceiptPainter(doc, options).drawnLines();
        const auto at = [](const QList<QStringList>& lines, const QString& first) {
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].value(0) == first) return i;
            return -1;
        };
        const int title = at(narrow, "Téléviseur 55 pouces");
        QVERIFY2(title >= 0, qPrintable(dump(narrow)));
        QCOMPARE(narrow[title], QStringList{"Téléviseur 55 pouces"});
        QCOMPARE(narrow[title + 1], (QStringList{"4", "31250.00", "125000.00"}));
        QCOMPARE(narrow[at(narrow, "LIBELLE") + 1], (QStringList{"QTE", "P.U", "TOTAL"}));

        options.width = (120 - 10) * kPointsPerMm;
        const QList<QStringList> wide = ReceiptPainter(doc, options).drawnLines();
        QCOMPARE(wide[at(wide, "Téléviseur 55 pouces")], (QStringList{"Téléviseur 55 pouces", "4", "31250.00", "125000.00"}));
        QCOMPARE(wide[at(wide, "LIBELLE")], (QStringList{"LIBELLE", "QTE", "P.U", "TOTAL"}));
    }
};

KESTROVA_TEST(ReceiptPainterTest)
#include "receipt_painter_test.moc"
