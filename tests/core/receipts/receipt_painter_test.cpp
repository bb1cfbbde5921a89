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

// The pieces a name is drawn in, line by line from the one where it starts: the first piece of
// each line (the name's column is the leftmost) while they still continue the name.
QStringList drawnName(const QList<QStringList>& lines, const QString& name) {
    QStringList pieces;
    QString drawn;
    for (const QStringList& line : lines) {
        const QString piece = line.value(0);
        if (piece.isEmpty()) continue;
        QString bare = piece;
        if (bare.endsWith(QChar(0x2026))) bare.chop(1);
        const QString joined = drawn.isEmpty() ? bare : drawn + ' ' + bare;
        const QString glued = drawn + bare;  // a word broken across lines
        if (!pieces.isEmpty() && !name.startsWith(joined) && !name.startsWith(glued)) break;
        if (pieces.isEmpty() && !name.startsWith(bare)) continue;
        drawn = name.startsWith(joined) ? joined : glued;
        pieces << piece;
    }
    return pieces;
}

} // namespace

// What the receipt draws, checked on the drawn lines: numbers whole, titles wrapped by word and
// whole on a page of 80 or 58 mm, elided on the screen sheet.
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

        // The long title: on paper whole, over as many lines as it needs; on screen one line,
        // elided.
        const QString title = *f.items.first().title;
        const QStringList pieces = drawnName(lines, title);
        if (page) {
            QCOMPARE(pieces.join(' '), title);
        } else {
            QCOMPARE(pieces.size(), 1);
            QVERIFY2(pieces.first().endsWith(QChar(0x2026)), qPrintable(dump(lines)));
            QVERIFY(!dump(lines).contains(ReceiptFixture::kLongTitleEnd));
        }
    }

    // On a page a name breaks between words, never inside one that a line can hold, and is never
    // cut; a word longer than the whole line is broken where it must.
    void namesWrapBetweenWords_data() {
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<QString>("name");
        const QStringList names{"Smartphone Android 6,5 pouces 128 Go double SIM débloqué",
                                "Robot pâtissier multifonction 1200 W bol inox 5 litres avec accessoires",
                                "Climatiseur split inverter 12000 BTU réversible chaud froid A++ garantie"};
        for (const double mm : {80.0, 58.0})
            for (const int size : {10, 16})
                for (const QString& name : names)
                    QTest::addRow("%d mm, size %d, %s", int(mm), size, qPrintable(name.left(10))) << mm << size << name;
    }
    void namesWrapBetweenWords() {
        QFETCH(double, widthMm);
        QFETCH(int, fontSize);
        QFETCH(QString, name);
        ReceiptFixture f = ReceiptFixture::bigAmounts();
        f.settings.fontSize = fontSize;
        f.items.first().title = name;
        ReceiptPainter::Options options;
        options.fontFamily = "DejaVu Sans";
        options.width = (widthMm - 10) * kPointsPerMm;
        const ReceiptPainter painter(ReceiptLayout(f.sale, f.items, f.products, f.settings).forPage(), options);
        const QList<QStringList> lines = painter.drawnLines();
        const QStringList pieces = drawnName(lines, name);
        QCOMPARE(pieces.join(' '), name);  // whole, and every break at a space
        QVERIFY2(!dump(lines).contains(QChar(0x2026)), qPrintable(dump(lines)));
        QVERIFY2(painter.fitsItsCells(), qPrintable(dump(lines)));
    }

    void aWordLongerThanTheLineIsBroken() {
        ReceiptFixture f = ReceiptFixture::bigAmounts();
        const QString word = QString(60, 'W');
        f.items.first().title = "Lot " + word + " fin";
        ReceiptPainter::Options options;
        options.fontFamily = "DejaVu Sans";
        options.width = (58 - 10) * kPointsPerMm;
        const ReceiptPainter painter(ReceiptLayout(f.sale, f.items, f.products, f.settings).forPage(), options);
        const QList<QStringList> lines = painter.drawnLines();
        const QStringList pieces = drawnName(lines, *f.items.first().title);
        QVERIFY2(pieces.size() >= 3, qPrintable(dump(lines)));
        QCOMPARE(QString(pieces.join(' ')).remove(' '), QString(*f.items.first().title).remove(' '));
        QVERIFY2(painter.fitsItsCells(), qPrintable(dump(lines)));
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
