/*
 * Renders labels to PNG and PDF and checks the result from the outside, by measuring the pages and
 * reading the printed code back with BarcodeImageDecoder. PNG bytes go straight to the decoder;
 * PDF bytes are first parsed for page sizes and text, then turned into pictures by an external
 * program. The tests therefore need poppler's pdftoppm and pdfinfo on the path, and fail without
 * them. Only temporary folders are written to.
 */
#include "core/labels/label_render.h"
#include "core/services/barcode_image_decoder.h"
#include "pdf_text.h"
#include "test_registry.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;

// Needed for the enum columns of the tables below, and kept outside any namespace as the macro
// requires.
Q_DECLARE_METATYPE(kestrova::BarcodeGeneratorType)

namespace {

// A PDF point is 1/72 inch and an inch is 25.4 mm, so 35 mm is about 99.21 points and 45 mm about
// 127.56.
constexpr double kPointsPerMm = 72 / 25.4;

LabelContent content(BarcodeGeneratorType type, const QString& text) {
    // The price of 1450 is what the PDF test later looks for in the page text.
    return {type, text, QStringLiteral("Café moulu arabica 250 g"), 1450};
}

// Every page of the PDF as a picture at 300 dpi (poppler's pdftoppm).
QList<QImage> rasterise(const QByteArray& pdf) {
    // The folder and its files vanish on return, so the pictures are loaded into memory before
    // that. Any failure gives an empty list, which the callers catch by comparing the number of
    // pages.
    QTemporaryDir dir;
    QFile file(dir.filePath("label.pdf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return {};
    // Closing flushes the file; otherwise pdftoppm could read an incomplete PDF.
    file.close();
    QProcess p;
    p.start("pdftoppm", {"-r", "300", "-png", file.fileName(), dir.filePath("page")});
    // waitForFinished also returns false when the program could not be started, so a missing
    // pdftoppm ends here too.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    QList<QImage> pages;
    // Sorted by name, which is page order for the two or three pages used here.
    for (const QString& name : QDir(dir.path()).entryList({"page*.png"}, QDir::Files, QDir::Name))
        pages << QImage(dir.filePath(name));
    return pages;
}

} // namespace

// Each read-back compares the whole decoded text, so a code that scans to something else fails as
// well.
class LabelRenderTest : public QObject {
    Q_OBJECT
private slots:
    // The table shared by the two read-back tests, which call it from their own _data slots.
    // QtTest does not run it as a test itself, because its name ends in _data.
    void codes_data() {
        QTest::addColumn<BarcodeGeneratorType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rotation");
        const QList<std::pair<BarcodeGeneratorType, QString>> codes{
            {BarcodeGeneratorType::qrCode, QStringLiteral("Thé vert — lot 7")},
            {BarcodeGeneratorType::ean13, QStringLiteral("6191234567897")},
            {BarcodeGeneratorType::code128, QStringLiteral("KS-000123")},
        };
        // Three codes at two angles make six rows. The angle is part of the row name, so a failure
        // shows whether the turn matters.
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
        // 35 x 45 mm at 12 px/mm is 420 x 540, and a quarter turn swaps the two sides.
        QCOMPARE(image.size(), rotation ? QSize(540, 420) : QSize(420, 540));
        // 12 px/mm written as dots per metre. A program that honours this value prints the picture
        // at the label's real size.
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
            // The tolerance is far tighter than a rounding to whole points: a page of 99 points
            // instead of 99.21 would miss by 0.21.
            QVERIFY2(qAbs(page.width() - expected.width()) < 0.006, qPrintable(QString::number(page.width())));
            QVERIFY2(qAbs(page.height() - expected.height()) < 0.006, qPrintable(QString::number(page.height())));
        }
        // Finding the price in the extracted text shows that it is written as text in the PDF, not
        // only as a picture.
        QVERIFY(reading.text.contains(QStringLiteral("1450.00 DA")));
        const QList<QImage> pages = rasterise(pdf);
        // Also catches a failed conversion, which returns no pages.
        QCOMPARE(pages.size(), 3);
        for (const QImage& page : pages) {
            const auto read = BarcodeImageDecoder::decodeImage(page);
            QVERIFY(read.found);
            QCOMPARE(read.text, text);
        }
    }

    // The page is the label's size exactly, in the export and in a print to a PDF file, whichever
    // way Qt rounds it to whole points (35 mm up to 99, 45 mm up to 128, 58 mm down to 164); poppler
    // reads the file without repairing it, and the code printed on it still scans.
    void pagesHaveTheExactSize_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("printed");
        QTest::newRow("35 x 45") << 35.0 << 45.0 << 0 << false;
        QTest::newRow("35 x 45 turned") << 35.0 << 45.0 << 90 << false;
        QTest::newRow("58 x 40") << 58.0 << 40.0 << 0 << false;
        QTest::newRow("80 x 100") << 80.0 << 100.0 << 0 << false;
        QTest::newRow("35 x 45 printed to a file") << 35.0 << 45.0 << 0 << true;
        QTest::newRow("58 x 40 turned, printed to a file") << 58.0 << 40.0 << 270 << true;
    }
    void pagesHaveTheExactSize() {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, rotation);
        QFETCH(bool, printed);
        LabelSettings s;
        s.widthMm = width;
        s.heightMm = height;
        s.rotation = rotation;
        s.printCopies = 2;
        const LabelContent label = content(BarcodeGeneratorType::code128, QStringLiteral("KS-000123"));
        QByteArray pdf;
        QTemporaryDir dir;
        // The same label goes through both ways out: a QPrinter writing to a PDF file, or the
        // export that returns bytes. The checks after this are shared.
        if (printed) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(dir.filePath("printed.pdf"));
            QVERIFY(paintLabelPages(printer, s, label, 1.0));
            // The printer still exists while its file is read, so paintLabelPages must have ended
            // its painting before it returns.
            QFile file(printer.outputFileName());
            QVERIFY(file.open(QIODevice::ReadOnly));
            pdf = file.readAll();
        } else {
            pdf = labelPdfBytes(s, label, 1.0);
        }
        // 90 and 270 leave a remainder of 90 and swap the sides. The 58 x 40 label turned by 270
        // must give a page of about 113.39 x 164.41 points.
        const QSizeF expected = (rotation % 180 ? QSizeF(height, width) : QSizeF(width, height)) * kPointsPerMm;
        const auto reading = test::readPdf(pdf);
        QCOMPARE(reading.pageSizes.size(), 2);
        for (const QSizeF& page : reading.pageSizes) {
            QVERIFY2(qAbs(page.width() - expected.width()) < 0.006 && qAbs(page.height() - expected.height()) < 0.006,
                     qPrintable(QString("%1 x %2 pt").arg(page.width()).arg(page.height())));
        }
        // pdfinfo needs a file on disk, so the bytes are written out whichever way they were
        // produced.
        QFile file(dir.filePath("check.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
        file.close();
        QProcess info;
        info.start("pdfinfo", {file.fileName()});
        QVERIFY(info.waitForFinished(30000));
        QCOMPARE(info.exitCode(), 0);
        // The exit code is not enough: poppler can repair a damaged file and still exit with 0,
        // but it reports the damage on the error output, which must stay empty.
        QCOMPARE(QString::fromUtf8(info.readAllStandardError()), QString());
        const QList<QImage> pages = rasterise(pdf);
        QCOMPARE(pages.size(), 2);
        const auto read = BarcodeImageDecoder::decodeImage(pages.first());
        QVERIFY(read.found);
        QCOMPARE(read.text, QStringLiteral("KS-000123"));
    }

    void fileName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("digits") << "0000000000000" << "etiquette_0000000000000_1700000000123.png";
        // Separators become underscores while dots are kept, so the ".." stays as plain characters
        // inside a single file name.
        QTest::newRow("separators") << "../x/y\\z" << "etiquette_.._x_y_z_1700000000123.png";
        // Each forbidden character is replaced by one underscore, not dropped. Tabs and line
        // breaks in the next row are treated the same way.
        QTest::newRow("forbidden") << "a:b*c?d\"e<f>g|h" << "etiquette_a_b_c_d_e_f_g_h_1700000000123.png";
        QTest::newRow("control") << "a\tb\nc" << "etiquette_a_b_c_1700000000123.png";
        QTest::newRow("accents kept") << "Thé" << "etiquette_Thé_1700000000123.png";
    }
    void fileName() {
        QFETCH(QString, text);
        QFETCH(QString, name);
        // The number is passed in, not read from a clock, so the expected name can be written out
        // in full.
        QCOMPARE(labelFileName(text, 1700000000123), name);
    }
};

KESTROVA_TEST(LabelRenderTest)
#include "label_render_test.moc"
