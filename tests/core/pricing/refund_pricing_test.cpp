// The refund of returned lines: what the customer paid for them, in cents, never more than the
// sale's total over all its returns.
#include "core/pricing/refund_pricing.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

class RefundPricingTest : public QObject {
    Q_OBJECT
private slots:
    void refundQuote_data() {
        QTest::addColumn<double>("saleTotal");
        QTest::addColumn<double>("linesTotal");
        QTest::addColumn<double>("already");
        // Price and quantity alternate in one flat list: {100, 1, 50, 0.5} is one unit at 100 and
        // half a unit at 50.
        QTest::addColumn<QList<double>>("pricesAndQuantities");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<QList<double>>("refunds");
        QTest::addColumn<double>("total");
        QTest::newRow("full price") << 200.0 << 200.0 << 0.0 << QList<double>{100, 1} << false << QList<double>{100} << 100.0;
        // The customer paid 180 for lines worth 200, so prices scale by 0.9: 100 gives 90, and 50
        // × 0.5 = 25 gives 22.5.
        QTest::newRow("discount scales") << 180.0 << 200.0 << 0.0 << QList<double>{100, 1, 50, 0.5} << false
                                         << QList<double>{90, 22.5} << 112.5;
        // Lines worth 0 give no ratio to scale by; the refund must be 0 and not the result of 0 /
        // 0.
        QTest::newRow("lines sum to 0") << 0.0 << 0.0 << 0.0 << QList<double>{0, 1} << false << QList<double>{0} << 0.0;
        // 95 of 100 is already refunded. The first line takes the 5 left instead of 6, and the
        // second gets 0.
        QTest::newRow("capped by what is left") << 100.0 << 100.0 << 95.0 << QList<double>{6, 1, 4, 1} << false
                                                << QList<double>{5, 0} << 5.0;
        // Each 50 scales to 33.33, and three of them make 99.99. As this return completes the
        // sale, the last line takes the missing cent.
        QTest::newRow("last cent of a whole return") << 100.0 << 150.0 << 0.0 << QList<double>{50, 1, 50, 1, 50, 1}
                                                     << true << QList<double>{33.33, 33.33, 33.34} << 100.0;
        QTest::newRow("negative price refunds nothing") << 100.0 << 100.0 << 0.0 << QList<double>{-10, 1} << false
                                                        << QList<double>{0} << 0.0;
    }
    void refundQuote() {
        QFETCH(double, saleTotal);
        QFETCH(double, linesTotal);
        QFETCH(double, already);
        QFETCH(QList<double>, pricesAndQuantities);
        QFETCH(bool, completes);
        QFETCH(QList<double>, refunds);
        QFETCH(double, total);
        QList<ReturnedLine> lines;
        // Steps through whole pairs; the i + 1 test keeps the second index within the list.
        for (qsizetype i = 0; i + 1 < pricesAndQuantities.size(); i += 2)
            lines << ReturnedLine{pricesAndQuantities[i], pricesAndQuantities[i + 1]};
        const RefundQuote q = RefundPricing::quote({saleTotal, linesTotal, already}, lines, completes);
        QCOMPARE(q.lines, refunds);
        QCOMPARE(q.total, total);
    }

};

KESTROVA_TEST(RefundPricingTest)
#include "refund_pricing_test.moc"
