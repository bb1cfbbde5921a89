// The one rounding rule of money: half away from zero on the shortest decimal text.
#include "core/utils/money.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

class MoneyTest : public QObject {
    Q_OBJECT
private slots:
    void rounding_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("binary below half") << 2.675 << "2.68";
        QTest::newRow("sum of three") << (0.01 + 16.26 + 0.73) << "17.00";
        QTest::newRow("float sum") << (2.99 + 0.01) << "3.00";
        QTest::newRow("carry") << 9.995 << "10.00";
        QTest::newRow("negative half") << -2.675 << "-2.68";
        QTest::newRow("tiny negative") << -0.004 << "0.00";
        QTest::newRow("large") << 1200000.0 << "1200000.00";
        QTest::newRow("below half") << 1.004 << "1.00";
    }
    void rounding() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(centsText(amount), text);
        QCOMPARE(roundCents(amount), text.toDouble());
    }

    void comparisonsAndFloors() {
        QVERIFY(sameAmount(0.01 + 16.26 + 0.73, 17.0));
        QVERIFY(!sameAmount(16.99, 17.0));
        QCOMPARE(floorToWholeUnits(0.29 * 100), 29.0);  // 28.999999999999996 before rounding
        QCOMPARE(floorToWholeUnits(2.999), 3.0);
    }
};

KESTROVA_TEST(MoneyTest)
#include "money_test.moc"
