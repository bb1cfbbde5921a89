/*
 * Checks the bytes the receipt builder makes for an ESC/POS printer. Text conversion, style
 * commands, QR code and cut are compared byte for byte; rows of columns go through readEscPos,
 * which turns the bytes back into lines with dot position, alignment and text. Each test that
 * sends commands makes its own builder, because a builder remembers the style it sent last.
 */
#include "core/printing/escpos_builder.h"
#include "escpos_reader.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using kestrova::test::readEscPos;

class EscPosBuilderTest : public QObject {
    Q_OBJECT
private slots:
    void printerText_data();
    void printerText();
    void styleCommandsOnlyWhenTheyChange();
    void longColumnContinuesOnNextRow();
    void alignedColumnsArePlacedByDots();
    void qrCodeAndCutBytes();
};

// The printer gets Latin-1. Characters outside it take a plain spelling ("€" gives "EUR", "ș"
// gives "s") or, with none, one "?" each. Control characters become spaces one for one, so an ESC
// or GS inside a title can't start a printer command.
void EscPosBuilderTest::printerText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("latin-1 letters") << QStringLiteral("Reçu É") << QByteArray("Re\xE7u \xC9");
    QTest::newRow("amount with narrow space") << QStringLiteral("1\u202F234,50 DA") << QByteArray("1 234,50 DA");
    QTest::newRow("ellipsis") << QStringLiteral("Chocolat…") << QByteArray("Chocolat...");
    QTest::newRow("escape in a title") << QStringLiteral("A\x1B@B\x1D" "V1") << QByteArray("A @B V1");
    QTest::newRow("tab, newline, DEL") << QStringLiteral("a\tb\nc\x7F") << QByteArray("a b c ");
    QTest::newRow("C1 control") << QString(QChar(0x85)) + "x" << QByteArray(" x");
    QTest::newRow("euro and oe") << QStringLiteral("Œuf 2€") << QByteArray("OEuf 2EUR");
    QTest::newRow("quotes and dash") << QStringLiteral("l’été — “ok”") << QByteArray("l'\xE9t\xE9 - \"ok\"");
    QTest::newRow("decomposed accent") << QStringLiteral("e\u0301") << QByteArray("\xE9");
    QTest::newRow("accent outside latin-1") << QStringLiteral("Brașov") << QByteArray("Brasov");
    QTest::newRow("no reading at all") << QStringLiteral("دج") << QByteArray("??");
    QTest::newRow("middle dot kept") << QStringLiteral("a · b") << QByteArray("a \xB7 b");
}

void EscPosBuilderTest::printerText() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EscPosBuilder::toPrinterText(text), bytes);
}

void EscPosBuilderTest::styleCommandsOnlyWhenTheyChange() {
    EscPosBuilder b;
    b.reset();
    const ReceiptStyle centredBold{ReceiptAlign::Centre, true};
    b.text("Ab", centredBold);
    b.text("Cd", centredBold);
    b.text("E", ReceiptStyle{});
    b.text("T", ReceiptStyle{ReceiptAlign::Right, true, false, false, 0, 2, 1});
    // Position 0 (1B 24 00 00) and 1C 2E are sent for each line, but alignment, bold and size only
    // on a change, so "Cd" has none of them. In 1D 21 01 the low half of the last byte is height
    // minus one, which doubles the height alone.
    const QByteArray expected = QByteArray::fromHex(
        "1b40"
        "1b2400001b61011b45011c2e" "4162" "0a"
        "1b2400001c2e" "4364" "0a"
        "1b2400001b61001b45001c2e" "45" "0a"
        "1b2400001b61021b45011d21011c2e" "54" "0a");
    QCOMPARE(b.bytes().toHex(' '), expected.toHex(' '));
}

void EscPosBuilderTest::longColumnContinuesOnNextRow() {
    EscPosBuilder b;
    // Spans 5, 2, 2 and 3 split 576 dots into 240, 96, 96 and 144, at 12 dots a character.
    // Centring counts dots, not characters: "2" starts at 240 + (96 - 12) / 2 = 282.
    b.row({{"Pain complet aux graines", 5, {}}, {"2", 2, {ReceiptAlign::Centre}},
           {"120.00", 2, {ReceiptAlign::Right}}, {"240.00", 3, {ReceiptAlign::Right}}});
    const auto read = readEscPos(b.bytes());
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.lines, QStringList({
        "@0 L |Pain complet aux + @282 L |2 + @360 L |120.00 + @504 L |240.00",
        "@0 L |graines",
    }));
}

void EscPosBuilderTest::alignedColumnsArePlacedByDots() {
    // A full 48-character line: every column filled to its edge stays on one printed row.
    EscPosBuilder b;
    b.row({{QString(20, 'a'), 5, {}}, {QString(8, 'b'), 2, {ReceiptAlign::Centre}},
           {QString(8, 'c'), 2, {ReceiptAlign::Right}}, {QString(12, 'd'), 3, {ReceiptAlign::Right}}});
    const auto read = readEscPos(b.bytes());
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.lines, QStringList({"@0 L |" + QString(20, 'a') + " + @240 L |" + QString(8, 'b') +
                                      " + @336 L |" + QString(8, 'c') + " + @432 L |" + QString(12, 'd')}));
}

void EscPosBuilderTest::qrCodeAndCutBytes() {
    EscPosBuilder b;
    b.qrCode("VENTE#7");
    b.feed(4);
    b.cut();
    // The length 0A 00 in the store command is 10: the 7 data bytes plus the 31 50 30 before them.
    // The cut adds five line feeds of its own to the feed of 4.
    const QByteArray expected = QByteArray::fromHex(
        "1b6101"
        "1d286b0300314304"
        "1d286b0300314530"
        "1d286b0a00315030" "56454e54452337"
        "1d286b0300315130"
        "1b6404"
        "0a0a0a0a0a1d5631");
    QCOMPARE(b.bytes().toHex(' '), expected.toHex(' '));
}

KESTROVA_TEST(EscPosBuilderTest)
#include "escpos_builder_test.moc"
