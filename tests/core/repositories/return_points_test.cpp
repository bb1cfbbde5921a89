// A return gives back the points its sale spent, by the share of the sale it returns, before it
// takes back those the sale earned; on both stores, offline journaled with the return.
#include "core/checkout/checkout_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/loyalty_repository.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/clock.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

// A product of the given price, and its line of one in the cart.
CartItem lineOf(DatabaseAdapter& db, double price) {
    const QString code = QStringLiteral("P%1").arg(price);
    db.insert("products", {{"barcode", code}, {"title", code}, {"stock_qty", 10.0}, {"retail_price", price},
                           {"created_at", nowIso()}, {"updated_at", nowIso()}});
    CartItem line;
    line.product = *ProductRepository().findByBarcode(code);
    line.quantity = 1;
    return line;
}

// The points movements of the sale's returns, in the order they were written.
QList<qint64> returnMovements(DatabaseAdapter& db, qint64 saleId) {
    QList<qint64> points;
    for (const Row& r : db.rawQuery("SELECT points FROM loyalty_transactions WHERE sale_id = ? AND reason = ? ORDER BY id",
                                    {saleId, QStringLiteral("manual_adjust")}))
        points << r.value("points").toLongLong();
    return points;
}

qint64 journaledMovements(TestDatabase& db) {
    return db.service()
        .sqliteAdapter()
        ->rawQuery("SELECT COUNT(*) AS n FROM sync_queue WHERE table_name = 'loyalty_transactions' AND synced = 0")
        .value(0)
        .value("n")
        .toLongLong();
}

} // namespace

class ReturnPointsTest : public QObject {
    Q_OBJECT
private slots:
    // A customer with 200 points pays 100 of a sale with all of them (0.5 a point).
    void returnGivesBackThePointsItsSaleSpent_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("pointsPerDa");
        QTest::addColumn<QList<double>>("prices");    // one line of each
        QTest::addColumn<QStringList>("returns");     // each return: the lines it takes, "0,1"
        QTest::addColumn<qint64>("spentMeanwhile");   // points spent elsewhere before the returns
        QTest::addColumn<bool>("redemptionNamesSale");  // false: a sale of before it did
        QTest::addColumn<QList<qint64>>("movements");  // the returns' corrections, in order
        QTest::addColumn<qint64>("finalPoints");
        QTest::addColumn<double>("refunded");
        for (const QString& engine : hasPostgresRows()) {
            const auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(engine + ": " + name)) << engine; };
            // 300 earned: 200 − 200 + 300 = 300, and the whole return leaves the 200 it found.
            row("whole at once") << "1" << QList<double>{200, 100} << QStringList{"0,1"} << qint64(0) << true
                                 << QList<qint64>{200, -300} << qint64(200) << 200.0;
            // 200 of 300 then the rest: 133 then 67 back, 200 then 100 taken.
            row("line by line") << "1" << QList<double>{200, 100} << QStringList{"0", "1"} << qint64(0) << true
                                << QList<qint64>{133, -200, 67, -100} << qint64(200) << 200.0;
            // Paid wholly with points, refunded nothing: the points come back all the same.
            row("paid wholly with points") << "1" << QList<double>{100} << QStringList{"0"} << qint64(0) << true
                                           << QList<qint64>{200, -100} << qint64(200) << 0.0;
            // Earned nothing: the redemption alone names the customer.
            row("earned nothing") << "0" << QList<double>{200, 100} << QStringList{"0,1"} << qint64(0) << true
                                  << QList<qint64>{200} << qint64(200) << 200.0;
            // The 300 earned were spent: the 200 back go first, so the floor at 0 takes the earned.
            row("earned points spent since") << "1" << QList<double>{200, 100} << QStringList{"0,1"} << qint64(300) << true
                                             << QList<qint64>{200, -200} << qint64(0) << 200.0;
            row("redemption of before, naming no sale") << "1" << QList<double>{200, 100} << QStringList{"0,1"} << qint64(0)
                                                         << false << QList<qint64>{-300} << qint64(0) << 200.0;
        }
    }
    void returnGivesBackThePointsItsSaleSpent() {
        QFETCH(QString, engine);
        QFETCH(QString, pointsPerDa);
        QFETCH(QList<double>, prices);
        QFETCH(QStringList, returns);
        QFETCH(qint64, spentMeanwhile);
        QFETCH(bool, redemptionNamesSale);
        QFETCH(QList<qint64>, movements);
        QFETCH(qint64, finalPoints);
        QFETCH(double, refunded);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        TestDatabase db(engine);
        ConfigRepository().setValue("loyalty_points_per_da", pointsPerDa);
        Customer c;
        c.name = "Nadia";
        c.loyaltyPoints = 200;
        const qint64 customerId = CustomerRepository().create(c);

        CheckoutRequest cart;
        for (double price : prices) cart.lines << lineOf(db.adapter(), price);
        cart.paymentMode = "cash";
        cart.customer = CustomerRepository().findById(customerId);
        cart.pointsToUse = 200;
        cart.pointsDiscount = 100;
        const qint64 saleId = *CheckoutService().checkout(cart).sale.id;
        const Rows redemption = db.adapter().rawQuery(
            "SELECT sale_id, points FROM loyalty_transactions WHERE customer_id = ? AND reason = 'redemption'", {customerId});
        QCOMPARE(redemption.size(), 1);
        QCOMPARE(redemption[0].value("points").toLongLong(), -200);
        QCOMPARE(redemption[0].value("sale_id").toLongLong(), saleId);
        if (!redemptionNamesSale)
            db.unjournaled().rawUpdate("UPDATE loyalty_transactions SET sale_id = NULL WHERE reason = 'redemption'");
        if (spentMeanwhile > 0) QVERIFY(LoyaltyService::instance().redeemPoints(customerId, spentMeanwhile) > 0);

        const Rows lines = SaleRepository().getSaleItemsWithProducts(saleId);
        const qint64 journaledBefore = engine == "sqlite" ? journaledMovements(db) : 0;
        for (const QString& ret : returns) {
            QList<ReturnRequestItem> request;
            for (const QString& index : ret.split(','))
                request.append({lines[index.toInt()].value("id").toLongLong(), std::nullopt, 1.0});
            ReturnRepository().processReturn(request, "Retour client", saleId);
        }
        QVERIFY(SaleRepository().getSaleById(saleId)->isCancelled);
        QCOMPARE(returnMovements(db.adapter(), saleId), movements);
        const Customer after = *CustomerRepository().findById(customerId);
        QCOMPARE(after.loyaltyPoints, finalPoints);
        QCOMPARE(after.totalSpent, 0.0);
        QCOMPARE(db.adapter().rawQuery("SELECT SUM(total_refund) AS r FROM sale_returns WHERE sale_id = ?", {saleId})
                     .value(0).value("r").toDouble(),
                 refunded);
        // Offline, each movement goes to the server with the return that made it.
        if (engine == "sqlite") QCOMPARE(journaledMovements(db), journaledBefore + movements.size());
    }

private:
    static QStringList hasPostgresRows() {
        return test::hasPostgres() || qEnvironmentVariable("CI") == "true" ? QStringList{"sqlite", "postgres"}
                                                                          : QStringList{"sqlite"};
    }
};

KESTROVA_TEST(ReturnPointsTest)
#include "return_points_test.moc"
