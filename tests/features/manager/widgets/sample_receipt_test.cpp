// The sample receipt of the print settings under the program's own style sheet: it is drawn at the
// base font size the slider shows, before that size is saved, and at the text scale.
#include "features/manager/widgets/print_section.h"

#include "core/repositories/config_repository.h"

#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

struct Drawn {
    QImage image;
    int lineHeight = 0;  // of the article line, drawn at the base size
    int lineWidth = 0;
};

Drawn draw(PrintSection& section) {
    auto* sample = section.findChild<QFrame*>("sampleReceipt");
    QLabel* line = nullptr;
    for (QLabel* l : sample->findChildren<QLabel*>())
        if (l->text().startsWith("1 x ")) line = l;
    // As the section lays it out: the pending layouts run first, outermost to innermost.
    for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return {sample->grab().toImage(), line->sizeHint().height(), line->fontMetrics().horizontalAdvance(line->text())};
}

} // namespace

class SampleReceiptTest : public QObject {
    Q_OBJECT
private slots:
    // 10 then 16 on the slider: the sample grows by the ratio of the sizes at once; saved, the
    // settings opened again draw it at 16.
    void theSampleFollowsTheSlider_data() { addTextScaleRows(); }
    void theSampleFollowsTheSlider() {
        QFETCH(double, scale);
        const TextScale textScale(scale);  // the program's style sheet, as it runs
        TestDatabase db;
        ConfigRepository().setReceiptFontSize(10);
        PrintSection section;
        section.resize(700, 1800);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QTRY_VERIFY(!section.isLoading());

        const Drawn at10 = draw(section);
        section.fontSlider()->setValue(16);
        const Drawn at16 = draw(section);
        QVERIFY(at10.image != at16.image);
        const double widthRatio = double(at16.lineWidth) / at10.lineWidth;
        QVERIFY2(widthRatio > 1.4 && widthRatio < 1.8, qPrintable(QString::number(widthRatio)));
        QVERIFY(at16.lineHeight > at10.lineHeight);
        QCOMPARE(ConfigRepository().getReceiptFontSize(), 10.0);  // shown, not yet saved

        section.saveReceiptButton()->click();
        QCOMPARE(ConfigRepository().getReceiptFontSize(), 16.0);
        PrintSection again;
        again.resize(700, 1800);
        again.show();
        QTRY_VERIFY(!again.isLoading());
        QCOMPARE(draw(again).lineWidth, at16.lineWidth);

        // Drawn at the slider's size times the text scale, in the receipt's typewriter face.
        QFont expected(QStringLiteral("Courier"));
        expected.setPointSizeF(16 * scale);
        const QString text = QStringLiteral("1 x Eau minérale 1.5L…….. 50 DA");
        QVERIFY(qAbs(QFontMetrics(expected).horizontalAdvance(text) - at16.lineWidth) <= 2);
    }
};

KESTROVA_TEST(SampleReceiptTest)
#include "sample_receipt_test.moc"
