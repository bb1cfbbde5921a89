#include "core/utils/ean13.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

class Ean13Test : public QObject {
    Q_OBJECT
private slots:
    void checkDigit_data() {
        QTest::addColumn<QString>("twelve");
        QTest::addColumn<int>("digit");
        QTest::newRow("weighted sum 0") << "000000000000" << 0;
        QTest::newRow("sum a multiple of 10") << "200000000000" << 8;
        QTest::newRow("known code") << "400638133393" << 1;
        QTest::newRow("another known code") << "590123412345" << 7;
        QTest::newRow("shop prefix") << "619123456789" << 7;
    }
    void checkDigit() {
        QFETCH(QString, twelve);
        QFETCH(int, digit);
        QCOMPARE(ean13::checkDigit(twelve), digit);
        const QString full = ean13::withCheckDigit(twelve);
        QCOMPARE(full, twelve + QString::number(digit));
        QVERIFY(ean13::hasValidCheckDigit(full));
        QVERIFY(!ean13::hasValidCheckDigit(twelve + QString::number((digit + 1) % 10)));
    }

    void digitsOnly() {
        QVERIFY(ean13::isDigits(QStringLiteral("123456789012"), 12));
        QVERIFY(!ean13::isDigits(QStringLiteral("12345678901"), 12));
        QVERIFY(!ean13::isDigits(QStringLiteral("12345678901 "), 12));
        QVERIFY(!ean13::isDigits(QStringLiteral("1234567890a2"), 12));
        // Arabic-Indic digits are digits to Unicode, not to a barcode.
        QVERIFY(!ean13::isDigits(QString::fromUtf8("١٢٣٤٥٦٧٨٩٠١٢"), 12));
        QVERIFY(!ean13::hasValidCheckDigit(QStringLiteral("400638133393")));
    }
};

KESTROVA_TEST(Ean13Test)
#include "ean13_test.moc"
