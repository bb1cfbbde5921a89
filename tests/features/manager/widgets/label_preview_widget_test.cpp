/*
 * Checks the label preview mostly by its arithmetic: each test fills a LabelSettings, builds the
 * widget from it and reads back sizes, height estimate and order of parts. Millimetres become
 * pixels at 3 to 1, which explains most expected figures. Only the overflow test also renders the
 * widget, to see the colour of the border. The stacking order is compared through column(), which
 * turns arrangement() into a short text. The ruler is tested on RulerPainter alone, without any
 * widget.
 */
#include "features/manager/widgets/label_preview_widget.h"
#include "features/manager/widgets/label_preview_ruler.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using Entry = LabelPreviewWidget::Entry;

namespace {

// The column as a short text: "name 2 price g code g bars", g being the spacing gap.
QString column(const LabelPreviewWidget& preview) {
    QStringList out;
    for (const Entry& e : preview.arrangement()) {
        switch (e.kind) {
        case Entry::Name: out << "name"; break;
        case Entry::Price: out << "price"; break;
        case Entry::CodeText: out << "code"; break;
        case Entry::Bars: out << "bars"; break;
        // The spacing gap is recognised by its height alone. A spacing of exactly 2 pixels would
        // print as "2", like the fixed gap, so a test that compares columns must choose settings
        // that give another height.
        case Entry::Gap: out << (e.height == preview.gap() && e.height != 2 ? "g" : QString::number(e.height)); break;
        }
    }
    return out.join(' ');
}

} // namespace

class LabelPreviewWidgetTest : public QObject {
    Q_OBJECT
private slots:
    // The worked example of the defaults.
    void defaults() {
        const LabelPreviewWidget preview{LabelSettings{}};
        QCOMPARE(preview.boxWidth(), 105.0);
        QCOMPARE(preview.boxHeight(), 135.0);
        QCOMPARE(preview.barsWidth(), 84.0);
        QCOMPARE(preview.barsHeight(), 60.0);
        QCOMPARE(preview.nameSize(), 6.4);
        QCOMPARE(preview.priceSize(), 8.0);
        QCOMPARE(preview.codeTextSize(), 6.0);
        // Bars 60, spacing 3, the three texts at 1.4 times their size (8.96 + 11.2 + 8.4) and the
        // fixed gap of 2 make 93.56.
        QCOMPARE(preview.estimatedContentHeight(), 93.56);
        // The room is the box height less the margin at top and bottom: 135 - 2 x 6 = 123.
        QCOMPARE(preview.room(), 123.0);
        QVERIFY(!preview.overflows());
        // The extra 16 pixels each way lie left of and above the box; 16 is also the length of the
        // longest ruler tick.
        QCOMPARE(preview.sizeHint(), QSize(105 + 16, 135 + 16));
    }

    void overflow_data() {
        QTest::addColumn<double>("heightMm");
        QTest::addColumn<double>("marginMm");
        QTest::addColumn<double>("barsMm");
        QTest::addColumn<bool>("texts");
        QTest::addColumn<double>("estimate");
        QTest::addColumn<double>("room");
        QTest::addColumn<bool>("overflows");
        // The bars alone take 30 x 3 = 90; spacing, texts and fixed gap add 33.56. The room is 90
        // less two margins of 6.
        QTest::newRow("bars as high as the label") << 30.0 << 2.0 << 30.0 << true << 123.56 << 78.0 << true;
        // The comparison is strict: content that fills the room exactly, 90 in 90, still fits.
        QTest::newRow("equal is no overflow") << 30.0 << 0.0 << 30.0 << false << 90.0 << 90.0 << false;
        QTest::newRow("one over") << 30.0 << 0.5 << 30.0 << false << 90.0 << 87.0 << true;
    }
    void overflow() {
        QFETCH(double, heightMm);
        QFETCH(double, marginMm);
        QFETCH(double, barsMm);
        QFETCH(bool, texts);
        QFETCH(double, estimate);
        QFETCH(double, room);
        QFETCH(bool, overflows);
        LabelSettings s;
        s.heightMm = heightMm;
        s.marginMm = marginMm;
        s.barcodeHeightMm = barsMm;
        // With the three texts off, their heights and the gaps leave the estimate too, so only the
        // bars count: 90 in the last two rows.
        s.showCodeText = s.showPrice = s.showProductName = texts;
        LabelPreviewWidget preview(s);
        QCOMPARE(preview.estimatedContentHeight(), estimate);
        QCOMPARE(preview.room(), room);
        QCOMPARE(preview.overflows(), overflows);
        // The warning line takes room under the block only while it shows.
        QCOMPARE(preview.sizeHint().height() > int(preview.boxHeight()) + 16, overflows);

        // grab() renders the widget at its current size, so it takes its wished size first; the
        // pixel read below counts on that layout.
        preview.resize(preview.sizeHint());
        const QImage image = preview.grab().toImage();
        // One pixel inside the box's left edge, halfway down and so away from the corners: this
        // point lies on the border, which turns red on overflow.
        const QColor border = image.pixelColor(16 + 1, 16 + int(preview.boxHeight() / 2));
        if (overflows)
            QVERIFY2(border.red() > 200 && border.green() < 120, qPrintable(border.name()));
        else
            QVERIFY2(border.red() < 200, qPrintable(border.name()));
    }

    void clamps() {
        LabelSettings s;
        s.textSpacingMm = 10;
        s.fontSizeName = 7;
        s.fontSizePrice = 18;
        s.fontSizeCode = 5;
        s.heightMm = 10;
        s.widthMm = 80;
        const LabelPreviewWidget preview(s);
        // 10 mm of spacing would be 30 pixels, but the drawn gap stops at 20.
        QCOMPARE(preview.gap(), 20.0);
        QCOMPARE(preview.nameSize(), 6.0);
        QCOMPARE(preview.priceSize(), 14.0);
        QCOMPARE(preview.codeTextSize(), 6.0);
        // The spacing counts unclamped in the estimate: 30, not 20.
        QCOMPARE(preview.estimatedContentHeight(), 60 + 30 + 6 * 1.4 + 6 * 1.4 + 2 + 14 * 1.4);
        // 10 mm would give a box 30 pixels high, which is raised to the minimum of 80. The width
        // of 80 mm needs no limit and stays 240.
        QCOMPARE(preview.boxHeight(), 80.0);
        QCOMPARE(preview.boxWidth(), 240.0);
    }

    // The preview's own order of the parts; a part switched off takes its own gap with it.
    void order_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("name");
        QTest::addColumn<bool>("codeText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bottom") << "bottom" << true << true << "name 2 price g code g bars";
        QTest::newRow("bottom without code text") << "bottom" << true << false << "name 2 price g bars";
        QTest::newRow("center") << "center" << true << true << "name 2 g bars g code price";
        // The fixed gap of 2 goes with the name, but the spacing gap before the bars stays, so the
        // column opens with a gap.
        QTest::newRow("center without name") << "center" << false << true << "g bars g code price";
        QTest::newRow("top") << "top" << true << true << "bars g code 2 name price";
        QTest::newRow("top without code text nor name") << "top" << false << false << "bars g price";
        QTest::newRow("other text reads as top") << "milieu" << true << true << "bars g code 2 name price";
    }
    void order() {
        QFETCH(QString, position);
        QFETCH(bool, name);
        QFETCH(bool, codeText);
        QFETCH(QString, expected);
        LabelSettings s;
        s.barcodePosition = position;
        s.showProductName = name;
        s.showCodeText = codeText;
        s.textSpacingMm = 2;  // g = 6, told apart from the fixed 2-pixel gap
        const LabelPreviewWidget preview(s);
        QCOMPARE(column(preview), expected);
        for (const Entry& e : preview.arrangement())
            if (e.kind == Entry::Bars) QCOMPARE(e.height, preview.barsHeight());
    }

    // Full-width thick bars stop at the margins, as they do on the printed label.
    void barsKeepInsideTheMargins_data() {
        QTest::addColumn<double>("marginMm");
        QTest::addColumn<double>("width");
        QTest::newRow("no margin: the box") << 0.0 << 105.0;
        // The margin is taken off on both sides: 105 - 2 x 4 x 3 = 81.
        QTest::newRow("margin 4: the inside") << 4.0 << 105.0 - 24;
    }
    void barsKeepInsideTheMargins() {
        QFETCH(double, marginMm);
        QFETCH(double, width);
        LabelSettings s;
        s.barcodeWidthPercent = 100;
        s.barThickness = 5;
        s.marginMm = marginMm;
        QCOMPARE(LabelPreviewWidget(s).barsWidth(), width);
    }

    void quarterTurnsTurnTheBlock() {
        LabelPreviewWidget preview{LabelSettings{}};
        preview.setQuarterTurns(1);
        // One quarter turn swaps width and height of the whole 121 x 151 block, ruler strip
        // included; two turns give the upright size again.
        QCOMPARE(preview.sizeHint(), QSize(151, 121));
        preview.setQuarterTurns(2);
        QCOMPARE(preview.sizeHint(), QSize(121, 151));
    }

    // Ticks at 3 px per millimetre: full every 10, 0.6 every 5, 0.35 otherwise; numbers at 10, 20...
    void rulerTicks() {
        const RulerPainter ruler(35, 3, true);
        const auto ticks = ruler.ticks();
        // Both ends get a tick, so 35 mm make 36 ticks, and the index of a tick is its millimetre.
        // Tick 0 has full length but no number.
        QCOMPARE(ticks.size(), 36);
        QCOMPARE(ticks[0].length, 16.0);
        QVERIFY(!ticks[0].numbered);
        QCOMPARE(ticks[5].length, 16 * 0.6);
        QCOMPARE(ticks[7].length, 16 * 0.35);
        QCOMPARE(ticks[10].position, 30.0);
        QVERIFY(ticks[10].numbered);
        QVERIFY(ticks[30].numbered);
        QCOMPARE(ticks.last().mm, 35);
        // A 10 mm label: the box is 80 high while its ruler goes to 10 only (30 pixels).
        const auto shortRuler = RulerPainter(10, 3, false).ticks();
        QCOMPARE(shortRuler.last().mm, 10);
        QCOMPARE(shortRuler.last().position, 30.0);
        // A change of length or of the third argument is each enough to need a repaint; an
        // identical ruler needs none.
        QVERIFY(RulerPainter(36, 3, true).shouldRepaint(ruler));
        QVERIFY(RulerPainter(35, 3, false).shouldRepaint(ruler));
        QVERIFY(!RulerPainter(35, 3, true).shouldRepaint(ruler));
    }
};

KESTROVA_TEST(LabelPreviewWidgetTest)
#include "label_preview_widget_test.moc"
