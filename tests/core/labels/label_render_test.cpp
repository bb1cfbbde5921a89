#include "core/labels/label_render.h"
#include "core/services/barcode_image_decoder.h"
#include "pdf_text.h"
#include "test_registry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;

Q_DECLARE_METATYPE(kestrova::BarcodeGeneratorType)

namespace {

constexpr double kPointsPerMm = 72 / 25.4;

LabelContent content(BarcodeGeneratorType type, const QString& text) {
    return {type, text, QStringLiteral("Café moulu arabica 250 g"), 1450};
}

// Every page of the PDF as a picture at 300 dpi (poppler's pdftoppm).
QList<QImage> rasterise(const QByteArray& pdf) {
    QTemporaryDir dir;
    QFile file(dir.filePath("label.pdf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return {};
    file.close();
    QProcess p;
    p.start("pdftoppm", {"-r", "300", "-png", file.fileName(), dir.filePath("page")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    QList<QImage> pages;
    for (const QString& name : QDir(dir.path()).entryList({"page*.png"}, QDir::Files, QDir::Name))
        pages << QImage(dir.filePath(name));
    return pages;
}

} // namespace

class LabelRenderTest : public QObject {
    Q_OBJECT
private slots:
    void codes_data() {
        QTest::addColumn<BarcodeGeneratorType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rotation");
        const QList<std::pair<BarcodeGeneratorType, QString>> codes{
            {BarcodeGeneratorType::qrCode, QStringLiteral("Thé vert — lot 7")},
            {BarcodeGeneratorType::ean13, QStringLiteral("6191234567897")},
            {BarcodeGeneratorType::code128, QStringLiteral("KS-000123")},
        };
        for (const auto& [type, text] : codes)
            for (int rotation : {0, 90})
                QTest::addRow("%s %d", qPrintable(displayName(type)), rotation) << type << text << rotation;
    }

    // The exported PNG, 12 pixels per millimetre of the real label, reads back to its text.
    void pngReadsBack_data() { codes_data(); }
    void pngReadsBack() {
        QFETCH(BarcodeGeneratorType, type);
        QFETCH(QString, text);
        QFETCH(int, rotation);
        LabelSettings s;
        s.rotation = rotation;
        const QImage image = QImage::fromData(labelPngBytes(s, content(type, text), 1.0), "PNG");
        QCOMPARE(image.size(), rotation ? QSize(540, 420) : QSize(420, 540));
        QCOMPARE(image.dotsPerMeterX(), 12000);
        const auto read = BarcodeImageDecoder::decodeImage(image);
        QVERIFY(read.found);
        QCOMPARE(read.text, text);
    }

    // Three copies: three pages of the label's size, each scanning back once printed.
    void pdfPagesReadBack_data() { codes_data(); }
    void pdfPagesReadBack() {
        QFETCH(BarcodeGeneratorType, type);
        QFETCH(QString, text);
        QFETCH(int, rotation);
        LabelSettings s;
        s.rotation = rotation;
        s.printCopies = 3;
        const QByteArray pdf = labelPdfBytes(s, content(type, text), 1.0);
        const auto reading = test::readPdf(pdf);
        QCOMPARE(reading.pageSizes.size(), 3);
        const QSizeF expected = rotation ? QSizeF(45, 35) * kPointsPerMm : QSizeF(35, 45) * kPointsPerMm;
        for (const QSizeF& page : reading.pageSizes) {
            QVERIFY2(qAbs(page.width() - expected.width()) <= 0.5, qPrintable(QString::number(page.width())));
            QVERIFY2(qAbs(page.height() - expected.height()) <= 0.5, qPrintable(QString::number(page.height())));
        }
        QVERIFY(reading.text.contains(QStringLiteral("1450.00 DA")));
        const QList<QImage> pages = rasterise(pdf);
        QCOMPARE(pages.size(), 3);
        for (const QImage& page : pages) {
            const auto read = BarcodeImageDecoder::decodeImage(page);
            QVERIFY(read.found);
            QCOMPARE(read.text, text);
        }
    }

    void fileName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("digits") << "0000000000000" << "etiquette_0000000000000_1700000000123.png";
        QTest::newRow("separators") << "../x/y\\z" << "etiquette_.._x_y_z_1700000000123.png";
        QTest::newRow("forbidden") << "a:b*c?d\"e<f>g|h" << "etiquette_a_b_c_d_e_f_g_h_1700000000123.png";
        QTest::newRow("control") << "a\tb\nc" << "etiquette_a_b_c_1700000000123.png";
        QTest::newRow("accents kept") << "Thé" << "etiquette_Thé_1700000000123.png";
    }
    void fileName() {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(labelFileName(text, 1700000000123), name);
    }
};

KESTROVA_TEST(LabelRenderTest)
#include "label_render_test.moc"
