// Fixed decimals written from the digits a person typed, not from the double's binary value.
#include "core/utils/decimal.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

class DecimalTest : public QObject {
    Q_OBJECT
private slots:
    void decimalText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("half of a tenth below in binary") << 0.15 << 1 << "0.2";
        QTest::newRow("half of a tenth above in binary") << 2.25 << 1 << "2.3";
        QTest::newRow("below half") << 1.44 << 1 << "1.4";
        QTest::newRow("whole, no point") << 12.5 << 0 << "13";
        QTest::newRow("carry to a new digit") << 999.5 << 0 << "1000";
        QTest::newRow("padded") << 3.0 << 2 << "3.00";
        QTest::newRow("negative half") << -1.45 << 1 << "-1.5";
        QTest::newRow("rounds to zero, no sign") << -0.04 << 1 << "0.0";
        QTest::newRow("large") << 1200000.0 << 0 << "1200000";
    }
    void decimalText() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(kestrova::decimalText(value, decimals), text);
    }
};

KESTROVA_TEST(DecimalTest)
#include "decimal_test.moc"
