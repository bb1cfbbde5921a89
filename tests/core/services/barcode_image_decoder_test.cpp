/*
 * Writes pictures and other bytes into a temporary directory shared by the whole class, then reads
 * them back through BarcodeImageDecoder::decodeFile and checks the text found and the size at
 * which the picture was read. Drawn codes must return their exact text, a large photo must be
 * shrunk first and a small picture left at its own size. Failure is reported in the result, not by
 * an exception: found is false, and decodedSize stays valid only when the file held a picture.
 */
#include "core/services/barcode_image_decoder.h"

#include "barcode_pictures.h"
#include "test_registry.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using ZXing::BarcodeFormat;

// Lets the ZXing enum be a column of the test table, whose values travel as QVariant between the
// _data function and QFETCH.
Q_DECLARE_METATYPE(ZXing::BarcodeFormat)

class BarcodeImageDecoderTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void drawnCodesReadBack_data() {
        QTest::addColumn<BarcodeFormat>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("suffix");
        const QList<std::tuple<const char*, BarcodeFormat, QString>> codes{
            {"ean13", BarcodeFormat::EAN13, QStringLiteral("5901234123457")},
            {"code128", BarcodeFormat::Code128, QStringLiteral("KESTROVA-42 x")},
            {"qr", BarcodeFormat::QRCode, QStringLiteral("Thé vert 250 g — lot 7")},
        };
        // Three codes times two suffixes make six rows, such as "ean13 png" and "ean13 jpg":
        // lossless PNG and lossy JPEG must both keep the code legible.
        for (const auto& [name, format, text] : codes)
            for (const char* suffix : {"png", "jpg"})
                QTest::addRow("%s %s", name, suffix) << format << text << QString::fromLatin1(suffix);
    }
    void drawnCodesReadBack() {
        QFETCH(BarcodeFormat, format);
        QFETCH(QString, text);
        QFETCH(QString, suffix);
        // The directory outlives the rows, so format number plus suffix gives each of the six rows
        // its own file.
        const QString path = test::savePicture(test::drawCode(format, text),
                                               dir_.filePath(QString::number(int(format)) + "." + suffix));
        const auto result = BarcodeImageDecoder::decodeFile(path);
        QVERIFY(result.found);
        QCOMPARE(result.text, text);
    }

    // A camera photo is read at 768 pixels on its longer side, proportions kept, and the code
    // in it still reads.
    void largePhotoIsScaledBeforeReading() {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(QColor(230, 226, 220));
        const QImage code = test::drawCode(BarcodeFormat::QRCode, QStringLiteral("3017620422003"), 40);
        QPainter(&photo).drawImage(1200, 700, code);
        const QString path = test::savePicture(photo, dir_.filePath("photo.jpg"));

        // The longer side sets the factor: 768 / 4000 = 0.192, and 3000 x 0.192 = 576.
        QCOMPARE(BarcodeImageDecoder::loadScaled(path).size(), QSize(768, 576));
        const auto result = BarcodeImageDecoder::decodeFile(path);
        QCOMPARE(result.decodedSize, QSize(768, 576));
        QVERIFY(result.found);
        QCOMPARE(result.text, QStringLiteral("3017620422003"));
    }

    void smallPictureIsNotEnlarged() {
        const QImage code = test::drawCode(BarcodeFormat::EAN13, QStringLiteral("5901234123457"), 2);
        const QString path = test::savePicture(code, dir_.filePath("small.png"));
        // Reading at exactly the drawn size shows that the 768 limit only shrinks pictures.
        QCOMPARE(BarcodeImageDecoder::decodeFile(path).decodedSize, code.size());
    }

    void noCodeOrNoPicture_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isPicture");
        QImage blank(600, 400, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        blank.save(&buffer, "PNG");
        QTest::newRow("blank picture") << png << "blank.png" << true;
        QTest::newRow("text named .jpg") << QByteArray("not a picture\n") << "notes.jpg" << false;
        QTest::newRow("empty file") << QByteArray() << "empty.png" << false;
    }
    void noCodeOrNoPicture() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(bool, isPicture);
        QFile file(dir_.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const auto result = BarcodeImageDecoder::decodeFile(file.fileName());
        QVERIFY(!result.found);
        QVERIFY(result.text.isEmpty());
        // The blank picture has a valid size although no code was found; the text file and the
        // empty file have none.
        QCOMPARE(result.decodedSize.isValid(), isPicture);
    }

    void missingFileReadsAsNoCode() {
        const auto result = BarcodeImageDecoder::decodeFile(dir_.filePath("absent.png"));
        QVERIFY(!result.found);
        QVERIFY(!result.decodedSize.isValid());
    }
};

KESTROVA_TEST(BarcodeImageDecoderTest)
#include "barcode_image_decoder_test.moc"
