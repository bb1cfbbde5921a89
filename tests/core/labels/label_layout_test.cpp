/*
 * Checks the geometry and texts of a label without painting it: box sizes, code size, order of the
 * parts, fonts, and the box that replaces a code that cannot be drawn. Each test fills a
 * LabelSettings and a LabelContent, builds a LabelLayout from them with a box in millimetres, a
 * pixel density and a text scale, then compares what the layout reports. Settings a test leaves
 * alone keep their defaults, a 35 by 45 mm label with 2 mm margins, so changing a default moves
 * many expected numbers here. Lengths come back in millimetres and are multiplied by 4 where the
 * expected value is in screen pixels.
 */
#include "core/labels/label_layout.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using Kind = LabelLayout::PartKind;

// Makes the enum known to Qt's meta-type system, through which addColumn and QFETCH pass their
// values. The macro must stay outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(kestrova::BarcodeGeneratorType)

namespace {

// Carries both a title and a price, so neither part falls back to its placeholder. The default
// text is a valid EAN-13 number, so a test can switch the type to EAN-13 and keep the text.
LabelContent product(BarcodeGeneratorType type = BarcodeGeneratorType::qrCode,
                     const QString& text = QStringLiteral("6191234567897")) {
    return {type, text, QStringLiteral("Huile d'olive vierge extra bouteille 1 L"), 1250};
}

// Uses the clamped screen box, not the label's real size: a 10 x 10 mm label is laid out here in
// 20 x 25 mm. Tests of the printed size build their layout from realBoxMm instead.
LabelLayout screenLayout(const LabelSettings& s, const LabelContent& c = product()) {
    return LabelLayout(s, c, LabelLayout::screenBoxMm(s), LabelLayout::kScreenPxPerMm, 1.0);
}

// Keeps the order in which the layout stores its parts, which the tests rely on being top to
// bottom.
QList<Kind> kinds(const LabelLayout& layout) {
    QList<Kind> out;
    for (const auto& p : layout.parts()) out << p.kind;
    return out;
}

} // namespace

// QtTest runs each private slot as a test, and first calls the slot of the same name ending in
// _data to fill its table. The test then runs once for each row, and every QFETCH must repeat a
// column's name and type exactly. Settings are built anew in each run, so no row depends on
// another.
class LabelLayoutTest : public QObject {
    Q_OBJECT
private slots:
    // The generator's box at 4 px/mm, clamped to 80..300 by 100..400 pixels.
    void screenBox_data() {
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<double>("heightMm");
        QTest::addColumn<QSize>("px");
        QTest::newRow("defaults") << 35.0 << 45.0 << QSize(140, 180);
        // 10 mm gives 40 px both ways, raised to 80 wide and 100 high. In the next row 80 mm gives
        // 320 px, cut to 300, while 100 mm gives exactly the 400 allowed.
        QTest::newRow("narrowest and lowest") << 10.0 << 10.0 << QSize(80, 100);
        QTest::newRow("widest and highest") << 80.0 << 100.0 << QSize(300, 400);
        QTest::newRow("at the bounds") << 20.0 << 25.0 << QSize(80, 100);
    }
    void screenBox() {
        QFETCH(double, widthMm);
        QFETCH(double, heightMm);
        QFETCH(QSize, px);
        LabelSettings s;
        s.widthMm = widthMm;
        s.heightMm = heightMm;
        QCOMPARE(screenLayout(s).boxPx(), px);
        // Printed, the label keeps its real size.
        const LabelLayout real(s, product(), LabelLayout::realBoxMm(s), 12, 1.0);
        // The clamp must not reach the real box: at 12 px/mm the 10 mm label stays 120 px wide
        // instead of growing to the 20 mm that the screen shows.
        QCOMPARE(real.boxPx(), QSize(int(widthMm * 12), int(heightMm * 12)));
    }

    // Width = box × percent × thickness / 1.5 (factor kept in 0.5..1.6), 20 px at least.
    void barcodeWidth_data() {
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("thickness");
        QTest::addColumn<double>("marginMm");
        QTest::addColumn<double>("expectedPx");
        // 35 mm is 140 px; 80 percent of it is 112, and a thickness of 1.5 makes the factor 1. The
        // 2 mm margins leave 124 px, so they do not cut it.
        QTest::newRow("defaults") << 35.0 << 80.0 << 1.5 << 2.0 << 112.0;
        // 0.5 / 1.5 is 0.33, raised to 0.5: 140 × 0.8 × 0.5 = 56. In the next row 3 / 1.5 is 2,
        // lowered to 1.6: 140 × 0.5 × 1.6 = 112.
        QTest::newRow("thin bars raised to 0.5") << 35.0 << 80.0 << 0.5 << 2.0 << 56.0;
        QTest::newRow("thick bars lowered to 1.6") << 35.0 << 50.0 << 3.0 << 0.0 << 112.0;
        // The percentage applies to the clamped box, 80 px for a 10 mm label: 80 × 0.3 × 0.5 = 12,
        // raised to 20.
        QTest::newRow("never below 20 px") << 10.0 << 30.0 << 0.5 << 0.0 << 20.0;
        QTest::newRow("never past the box") << 35.0 << 100.0 << 5.0 << 0.0 << 140.0;
        // The factor of 1.6 asks for 224 px. The margins take 4 mm, or 16 px, from each side,
        // which leaves 140 - 32 = 108.
        QTest::newRow("never past the margins") << 35.0 << 100.0 << 5.0 << 4.0 << 108.0;
    }
    void barcodeWidth() {
        QFETCH(double, widthMm);
        QFETCH(double, percent);
        QFETCH(double, thickness);
        QFETCH(double, marginMm);
        QFETCH(double, expectedPx);
        LabelSettings s;
        s.widthMm = widthMm;
        s.barcodeWidthPercent = percent;
        s.barThickness = thickness;
        s.marginMm = marginMm;
        // Bars fill the whole barcode width, so both measures below must agree. A QR code is
        // square and would not do: with default settings it is 20 mm wide where the barcode width
        // is 28 mm.
        const LabelLayout layout = screenLayout(s, product(BarcodeGeneratorType::code128));
        QCOMPARE(layout.barcodeWidthMm() * 4, expectedPx);
        QCOMPARE(layout.codeRectMm().width() * 4, expectedPx);
    }

    void quarterTurnsAndPages_data() {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("turns");
        QTest::addColumn<QSize>("turnedPx");
        QTest::newRow("0") << 0 << 0 << QSize(140, 180);
        QTest::newRow("90") << 90 << 1 << QSize(180, 140);
        QTest::newRow("180") << 180 << 2 << QSize(140, 180);
        QTest::newRow("270") << 270 << 3 << QSize(180, 140);
        QTest::newRow("360") << 360 << 0 << QSize(140, 180);
        // Whole turns are dropped, so 450 counts as 90, and a negative angle wraps round to a
        // positive count: -90 is three quarter turns, not minus one.
        QTest::newRow("450") << 450 << 1 << QSize(180, 140);
        QTest::newRow("-90") << -90 << 3 << QSize(180, 140);
        QTest::newRow("45 drops the fraction") << 45 << 0 << QSize(140, 180);
    }
    void quarterTurnsAndPages() {
        QFETCH(int, rotation);
        QFETCH(int, turns);
        QFETCH(QSize, turnedPx);
        LabelSettings s;
        s.rotation = rotation;
        QCOMPARE(s.quarterTurns(), turns);
        QCOMPARE(screenLayout(s).turnedBoxPx(), turnedPx);
        // An odd number of quarter turns swaps width and height. The settings report the turned
        // size in real millimetres, and the layout reports it in pixels of its own box.
        QCOMPARE(QSizeF(s.turnedWidthMm(), s.turnedHeightMm()), turns % 2 ? QSizeF(45, 35) : QSizeF(35, 45));
    }

    // Whatever the settings, the code stays inside the label's margins and the parts do not
    // run into each other, on screen and at the real size.
    void codeStaysInside_data() {
        QTest::addColumn<BarcodeGeneratorType>("type");
        QTest::newRow("qr") << BarcodeGeneratorType::qrCode;
        QTest::newRow("ean13") << BarcodeGeneratorType::ean13;
        QTest::newRow("code128") << BarcodeGeneratorType::code128;
    }
    void codeStaysInside() {
        QFETCH(BarcodeGeneratorType, type);
        // EAN-13 takes digits only, so the text with letters is kept for CODE128.
        const QString text = type == BarcodeGeneratorType::code128 ? QStringLiteral("KS-000123") : QStringLiteral("6191234567897");
        for (double width : {10.0, 20.0, 35.0, 80.0})
            for (double height : {10.0, 30.0, 100.0})
                for (double margin : {0.0, 2.0, 10.0})
                    for (double barHeight : {3.0, 30.0}) {
                        LabelSettings s;
                        s.widthMm = width;
                        s.heightMm = height;
                        s.marginMm = margin;
                        // These settings ask for more than fits: 100 percent with a factor of 5 /
                        // 1.5, lowered to 1.6, wants a code 1.6 times as wide as the box. With the
                        // wide text spacing and the text scale of 1.6 below, only the layout's own
                        // limits keep the code inside.
                        s.barcodeWidthPercent = 100;
                        s.barThickness = 5;
                        s.barcodeHeightMm = barHeight;
                        s.textSpacingMm = 10;
                        // The two boxes differ for small labels: 10 x 10 mm becomes 20 x 25 mm on
                        // screen, so margins that use up the real label can still leave room in
                        // the screen box.
                        for (const QSizeF& box : {LabelLayout::screenBoxMm(s), LabelLayout::realBoxMm(s)}) {
                            const LabelLayout layout(s, product(type, text), box, 12, 1.6);
                            // A margin is capped at half the box. On a real 10 mm label a 10 mm
                            // margin counts as 5 from each side, so the inside shrinks to nothing
                            // instead of turning negative.
                            const double mx = std::min(margin, box.width() / 2), my = std::min(margin, box.height() / 2);
                            const QRectF inside = QRectF(QPointF(0, 0), box).adjusted(mx, my, -mx, -my);
                            const QRectF code = layout.codeRectMm();
                            const QString where = QStringLiteral("%1x%2 margin %3 bars %4 box %5x%6")
                                                      .arg(width).arg(height).arg(margin).arg(barHeight)
                                                      .arg(box.width()).arg(box.height());
                            // The tolerance absorbs rounding in the floating-point sums; it is far
                            // below one pixel.
                            QVERIFY2(code.left() >= inside.left() - 1e-9 && code.right() <= inside.right() + 1e-9,
                                     qPrintable(where));
                            // Only the height of the code is held to the margins here, not its top
                            // and bottom position, which also depends on the texts around it.
                            QVERIFY2(code.height() <= std::max(0.0, inside.height()) + 1e-9, qPrintable(where));
                            double previousBottom = 0;
                            for (const auto& part : layout.parts()) {
                                // Starting from 0 also proves that the first part does not begin
                                // above the label's top edge. Touching parts are accepted, since a
                                // gap may be 0.
                                QVERIFY2(part.rectMm.top() >= previousBottom - 1e-9, qPrintable(where));
                                previousBottom = part.rectMm.bottom();
                            }
                        }
                    }
    }

    // Order of the parts from top to bottom; a part switched off takes its own gap with it.
    void partOrder_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("codeText");
        QTest::addColumn<QList<Kind>>("order");
        QTest::addColumn<double>("gapAfterCodeMm");
        // The last column is the space between the code and the part below it. Under "top" the 0.5
        // mm belongs to the code text and goes away with it, so the price then touches the code;
        // under "center" the 1 mm is a spacer of its own and stays.
        QTest::newRow("top") << "top" << true << QList<Kind>{Kind::Name, Kind::Code, Kind::CodeText, Kind::Price} << 0.5;
        QTest::newRow("top without code text") << "top" << false << QList<Kind>{Kind::Name, Kind::Code, Kind::Price} << 0.0;
        QTest::newRow("unknown reads as top") << "middle" << true << QList<Kind>{Kind::Name, Kind::Code, Kind::CodeText, Kind::Price} << 0.5;
        QTest::newRow("center") << "center" << true << QList<Kind>{Kind::Name, Kind::Code, Kind::CodeText, Kind::Price} << 1.0;
        QTest::newRow("center keeps its spacer") << "center" << false << QList<Kind>{Kind::Name, Kind::Code, Kind::Price} << 1.0;
        // -1 means there is no gap to measure, because the code is the last part.
        QTest::newRow("bottom") << "bottom" << true << QList<Kind>{Kind::Name, Kind::Price, Kind::CodeText, Kind::Code} << -1.0;
    }
    void partOrder() {
        QFETCH(QString, position);
        QFETCH(bool, codeText);
        QFETCH(QList<Kind>, order);
        QFETCH(double, gapAfterCodeMm);
        LabelSettings s;
        s.barcodePosition = position;
        s.showCodeText = codeText;
        const LabelLayout layout = screenLayout(s);
        QCOMPARE(kinds(layout), order);
        // The name is followed by the spacer (1 mm).
        QCOMPARE(layout.parts()[1].rectMm.top() - layout.parts()[0].rectMm.bottom(), 1.0);
        // Keeps the lookup below in range: in the rows with a gap of 0 or more, the code is
        // followed by another part.
        if (gapAfterCodeMm >= 0) {
            // An index into the expected order also fits the layout's parts, since the comparison
            // above has already proved the two lists equal.
            const int code = int(order.indexOf(Kind::Code));
            QVERIFY(qAbs(layout.parts()[code + 1].rectMm.top() - layout.codeRectMm().bottom() - gapAfterCodeMm) < 1e-9);
        }
        // The column is centred between the margins.
        const double top = layout.parts().first().rectMm.top();
        const double bottom = layout.parts().last().rectMm.bottom();
        // The space above the first part must equal the space below the last one. Equal margins at
        // both ends cancel out, so they do not appear in the sum.
        QVERIFY(qAbs(top - (layout.boxMm().height() - bottom)) < 1e-9);
    }

    void alignmentPlacesTheCode_data() {
        QTest::addColumn<QString>("alignment");
        QTest::addColumn<double>("left");
        QTest::newRow("left") << "left" << 2.0;
        // The 20 mm square ends at the right margin: 35 - 2 - 20 puts its left edge at 13.
        // Centred, it starts at 7.5, and an unknown alignment does the same.
        QTest::newRow("right") << "right" << 35.0 - 2 - 20;
        QTest::newRow("center") << "center" << (35.0 - 20) / 2;
        QTest::newRow("other text centres") << "justify" << (35.0 - 20) / 2;
    }
    void alignmentPlacesTheCode() {
        QFETCH(QString, alignment);
        QFETCH(double, left);
        LabelSettings s;
        s.textAlignment = alignment;
        const LabelLayout layout = screenLayout(s);
        // The expected top is read from the layout itself, so this checks only the left edge and
        // the size.
        QCOMPARE(layout.codeRectMm(), QRectF(left, layout.codeRectMm().top(), 20, 20));
        const Qt::Alignment expected = alignment == "left" ? Qt::AlignLeft : alignment == "right" ? Qt::AlignRight : Qt::AlignHCenter;
        QCOMPARE(layout.part(Kind::Name)->alignment, expected);
    }

    void texts() {
        LabelSettings s;
        s.priceFontWeight = QStringLiteral("extra_bold");
        LabelContent long_ = product();
        long_.title = QStringLiteral("Huile d'olive vierge extra, première pression à froid, bouteille en verre de 1 L");
        const LabelLayout withProduct = screenLayout(s, long_);
        QCOMPARE(withProduct.part(Kind::Price)->lines, QStringList{"1250.00 DA"});
        // "extra_bold" is expected as 900, the number Qt calls Black; Qt's own ExtraBold is 800.
        QCOMPARE(withProduct.part(Kind::Price)->font.weight(), 900);
        QCOMPARE(withProduct.part(Kind::CodeText)->lines, QStringList{"6191234567897"});
        // A long title takes two lines, the second cut with an ellipsis, within the inside width.
        const auto name = *withProduct.part(Kind::Name);
        QCOMPARE(name.lines.size(), 2);
        QVERIFY(name.lines[1].endsWith(QChar(0x2026)));
        const QFontMetricsF metrics(name.font);
        // The inside width is 35 mm less two margins of 2 mm: 31 mm, or 124 px. The ellipsis
        // counts as part of the second line and must fit as well.
        for (const QString& line : name.lines) QVERIFY(metrics.horizontalAdvance(line) <= (35 - 4) * 4);
        QCOMPARE(name.colour, QColor(Qt::black));

        // Without a title and a price, the layout puts sample texts in their place. The sample
        // price is grey and italic, which tells it apart from a real one.
        const LabelLayout test(s, {BarcodeGeneratorType::qrCode, "X", std::nullopt, std::nullopt},
                               LabelLayout::screenBoxMm(s), 4, 1.0);
        QCOMPARE(test.part(Kind::Name)->lines, QStringList{"Nom du produit"});
        QCOMPARE(test.part(Kind::Price)->lines, QStringList{"0,00 DA"});
        QVERIFY(test.part(Kind::Price)->font.italic());
        QCOMPARE(test.part(Kind::Price)->colour, QColor(0x9E, 0x9E, 0x9E));

        // Text sizes: setting × 0.9 × the text scale, at the layout's pixels per millimetre.
        QCOMPARE(screenLayout(s).part(Kind::Price)->font.pixelSize(), 9);
        const LabelLayout bigText(s, product(), LabelLayout::screenBoxMm(s), 4, 1.6);
        // 9 px × 1.6 = 14.4, used as 14. The printed layout below has three times the density, 12
        // px/mm against 4, hence 9 × 3 = 27.
        QCOMPARE(bigText.part(Kind::Price)->font.pixelSize(), 14);
        QCOMPARE(bigText.codeRectMm().size(), QSizeF(20, 20));  // the code does not follow the text scale
        const LabelLayout printed(s, product(), LabelLayout::realBoxMm(s), 12, 1.0);
        QCOMPARE(printed.part(Kind::Price)->font.pixelSize(), 27);
    }

    // Data the symbology cannot carry, or a QR code too small for its modules, gives the
    // "invalide" box in the code's place.
    void invalidCodes_data() {
        QTest::addColumn<BarcodeGeneratorType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("barHeightMm");
        QTest::addColumn<QString>("message");
        // The first twelve digits give 35 + 3 × 26 = 113, so the check digit must be 7 to reach
        // 120, and a final 0 is refused. The next row shows that a missing check digit is not
        // filled in.
        QTest::newRow("ean13 wrong check digit") << BarcodeGeneratorType::ean13 << "6191234567890" << 20.0 << "EAN-13 invalide";
        QTest::newRow("ean13 twelve digits") << BarcodeGeneratorType::ean13 << "619123456789" << 20.0 << "EAN-13 invalide";
        QTest::newRow("code128 accented") << BarcodeGeneratorType::code128 << "Thé" << 20.0 << "CODE128 invalide";
        // The ñ is refused like any other accented letter, not taken as a function code.
        QTest::newRow("code128 function code letter") << BarcodeGeneratorType::code128 << "AñB" << 20.0 << "CODE128 invalide";
        // Over the capacity of the largest QR code, which holds 4296 characters of this kind.
        QTest::newRow("qr too long") << BarcodeGeneratorType::qrCode << QString(8000, 'A') << 20.0 << "QR Code invalide";
        // The bar height also limits the side of the QR square: 3 mm is 12 px, less than one pixel
        // for each of the 21 modules.
        QTest::newRow("qr on 3 mm bars") << BarcodeGeneratorType::qrCode << "6191234567897" << 3.0 << "QR Code invalide";
        // This text can be encoded, but 600 bytes need at least 85 modules a side, and the 20 mm
        // square has only 80 px.
        QTest::newRow("qr with too many modules") << BarcodeGeneratorType::qrCode << QString(600, 'x') << 20.0 << "QR Code invalide";
    }
    void invalidCodes() {
        QFETCH(BarcodeGeneratorType, type);
        QFETCH(QString, text);
        QFETCH(double, barHeightMm);
        QFETCH(QString, message);
        LabelSettings s;
        s.barcodeHeightMm = barHeightMm;
        const LabelLayout layout = screenLayout(s, product(type, text));
        QVERIFY(!layout.codeDrawn());
        QCOMPARE(layout.invalidText(), message);
        // The box takes the code's whole place.
        QCOMPARE(layout.codeRectMm().size(), QSizeF(layout.barcodeWidthMm(), layout.barcodeHeightMm()));
        // Without this, a box of zero width could pass the size comparison above.
        QVERIFY(layout.codeRectMm().width() > 0);
    }

    void validCodesAreDrawn_data() {
        QTest::addColumn<BarcodeGeneratorType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("modules");
        QTest::newRow("qr") << BarcodeGeneratorType::qrCode << "6191234567897" << QSize(21, 21);
        // The é takes two bytes in UTF-8, so the text is 15 bytes long. The smallest QR code holds
        // 17 at the lowest error correction and 14 at the next level, so 21 modules also pins the
        // correction level.
        QTest::newRow("qr utf-8") << BarcodeGeneratorType::qrCode << "Thé vert 250 g" << QSize(21, 21);
        QTest::newRow("ean13") << BarcodeGeneratorType::ean13 << "0000000000000" << QSize(95, 1);
        // A width of 0 means the width is not checked. Both bar codes are a single row of modules,
        // whatever height they are drawn at.
        QTest::newRow("code128") << BarcodeGeneratorType::code128 << "KS-42" << QSize(0, 1);
    }
    void validCodesAreDrawn() {
        QFETCH(BarcodeGeneratorType, type);
        QFETCH(QString, text);
        QFETCH(QSize, modules);
        const LabelLayout layout = screenLayout(LabelSettings{}, product(type, text));
        QVERIFY(layout.codeDrawn());
        QCOMPARE(layout.symbol().height(), modules.height());
        if (modules.width() > 0) QCOMPARE(layout.symbol().width(), modules.width());
    }

    // A label too low for all its parts gives the bars what is left, not more.
    void barsGiveWayToTexts() {
        LabelSettings s;
        s.heightMm = 15;
        s.barcodeHeightMm = 30;
        const LabelLayout real(s, product(BarcodeGeneratorType::code128, "KS-42"), LabelLayout::realBoxMm(s), 12, 1.0);
        // The 2 mm margins leave 11 mm of the 15, and the texts need part of that, so the bars
        // must end up lower than 11.
        QVERIFY(real.barcodeHeightMm() < 11);
        QVERIFY(real.barcodeHeightMm() > 0);
        QVERIFY(real.parts().last().rectMm.bottom() <= 15 - 2 + 1e-9);
        // On screen the box is 25 mm high and the nominal 30 mm bars shrink the same way.
        QVERIFY(screenLayout(s).barcodeHeightMm() < 21);
    }
};

// The class has Q_OBJECT inside a .cpp file, so moc's output is included below it, where the class
// is already defined.
KESTROVA_TEST(LabelLayoutTest)
#include "label_layout_test.moc"
