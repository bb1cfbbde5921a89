// The loyalty rules over a real database: credit, redemption, correction, and the settings.
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/loyalty_repository.h"
#include "core/services/loyalty_service.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

// Puts the points straight on the customer row and writes no movement, so a test that counts
// movements starts from zero. A TestDatabase must already be open, as no database is passed here.
qint64 customerWith(qint64 points) {
    Customer c;
    c.name = "Amina";
    c.loyaltyPoints = points;
    return CustomerRepository().create(c);
}

// Reads the row again, so a test sees what was stored. The lookup result is dereferenced directly,
// so the id must belong to a stored customer.
qint64 balance(qint64 id) { return CustomerRepository().findById(id)->loyaltyPoints; }

} // namespace

// Each test opens its own TestDatabase before it touches the shared service instance, so balances
// and settings do not leak from one test to the next.
class LoyaltyServiceTest : public QObject {
    Q_OBJECT
private slots:
    void pointsEarned_data() {
        QTest::addColumn<QString>("rate");  // empty: no setting
        QTest::addColumn<double>("amount");
        QTest::addColumn<qint64>("points");
        // Without a setting one unit of money earns one point, and the fraction is dropped:
        // 1234.56 gives 1234, not 1235.
        QTest::newRow("default rate") << "" << 1234.56 << qint64(1234);
        QTest::newRow("below one point") << "" << 0.99 << qint64(0);
        QTest::newRow("hundredth") << "0.01" << 250.0 << qint64(2);
        // In doubles 0.29 * 100 is 28.999999999999996, so a bare truncation would give 28. The
        // rule must absorb that error and still drop real fractions, such as 2.5 to 2 in the row
        // above.
        QTest::newRow("binary fraction") << "100" << 0.29 << qint64(29);
        // An exponent is not accepted in the rate, so the default of 1 applies. Read as 100, it
        // would have earned 1000 points.
        QTest::newRow("unreadable rate") << "1e2" << 10.0 << qint64(10);
        QTest::newRow("negative amount") << "" << -50.0 << qint64(-50);
    }
    void pointsEarned() {
        QFETCH(QString, rate);
        QFETCH(double, amount);
        QFETCH(qint64, points);
        TestDatabase db;
        ConfigRepository config;
        // An empty rate stands for a missing row, not for an empty value, so the key is deleted.
        if (rate.isEmpty()) db.adapter().remove("config", "key = ?", {"loyalty_points_per_da"});
        else config.setValue("loyalty_points_per_da", rate);
        QCOMPARE(LoyaltyService::instance().calculatePointsEarned(amount), points);
    }

    void credit_data() { test::addEngineRows(); }
    void credit() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        auto& loyalty = LoyaltyService::instance();
        const qint64 id = customerWith(10);
        // The server checks that a movement's sale exists.
        const qint64 sale = db.adapter().insert("sales", {{"date_time", "2024-06-01T10:00:00.000"}, {"total_amount", 1234.56},
                                                          {"tax_amount", 0.0}, {"payment_mode", "cash"}});
        // 1234.56 earns 1234 points, which takes the opening 10 to 1244.
        loyalty.creditPoints(id, sale, 1234.56);
        QCOMPARE(balance(id), 1244);
        loyalty.creditPoints(id, sale, 0.99);  // earns nothing, writes nothing
        QCOMPARE(balance(id), 1244);
        const auto movements = LoyaltyRepository().getByCustomer(id);
        QCOMPARE(movements.size(), 1);
        QCOMPARE(movements.first().points, 1234);
        QCOMPARE(movements.first().saleId, std::optional<qint64>(sale));
        QCOMPARE(movements.first().reason, LoyaltyReason::sale);
    }

    void redemption_data() { test::addEngineRows(); }
    void redemption() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        auto& loyalty = LoyaltyService::instance();
        const qint64 id = customerWith(320);
        // Only the 320 points held are taken, and 320 * 0.5 pays 160. The movement below records
        // -320, not the 500 asked for.
        QCOMPARE(loyalty.redeemPoints(id, 500), 160.0);  // capped by the balance, 0.5 a point
        QCOMPARE(balance(id), 0);
        const auto movements = LoyaltyRepository().getByCustomer(id);
        QCOMPARE(movements.size(), 1);
        QCOMPARE(movements.first().points, -320);
        QCOMPARE(movements.first().reason, LoyaltyReason::redemption);
        QVERIFY(!movements.first().saleId);

        QCOMPARE(loyalty.redeemPoints(id, 100), 0.0);      // empty balance
        QCOMPARE(loyalty.redeemPoints(id + 99, 100), 0.0);  // no such customer
        QCOMPARE(loyalty.redeemPoints(id, 0), 0.0);
        // Still the single movement of the first redemption: the three refused calls return 0 and
        // leave no row.
        QCOMPARE(LoyaltyRepository().getByCustomer(id).size(), 1);
        QCOMPARE(LoyaltyRepository().getByCustomer(id + 99).size(), 0);

        // Capping by a balance of -5 alone would redeem a negative amount and raise the balance. A
        // debt must pay nothing and stay as it is.
        const qint64 indebted = customerWith(-5);
        QCOMPARE(loyalty.redeemPoints(indebted, 10), 0.0);
        QCOMPARE(balance(indebted), -5);
    }

    void correctionBelowZero_data() { test::addEngineRows(); }
    void correctionBelowZero() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        const qint64 id = customerWith(20);
        // Unlike a redemption, a correction is not capped by the balance: 20 - 50 leaves -30, and
        // the movement keeps the full -50.
        LoyaltyService::instance().manualAdjust(id, -50, "Erreur de saisie");
        QCOMPARE(balance(id), -30);
        const auto movements = LoyaltyRepository().getByCustomer(id);
        QCOMPARE(movements.size(), 1);
        QCOMPARE(movements.first().points, -50);
        QCOMPARE(movements.first().reason, LoyaltyReason::manualAdjust);
    }

    void settings() {
        TestDatabase db;
        ConfigRepository config;
        auto& loyalty = LoyaltyService::instance();
        // The default minimum is 100 and is inclusive.
        QVERIFY(!loyalty.canRedeem(99));
        QVERIFY(loyalty.canRedeem(100));
        // Text that is no number falls back to the default of 100, so 99 stays refused.
        config.setValue("loyalty_min_redeem", "abc");
        QVERIFY(loyalty.canRedeem(100));
        QVERIFY(!loyalty.canRedeem(99));
        config.setValue("loyalty_min_redeem", "250");
        // The new minimum counts at once on the same service instance.
        QVERIFY(!loyalty.canRedeem(100));
        QCOMPARE(loyalty.getDaPerPoint(), 0.5);
        config.setValue("loyalty_da_per_point", "2");
        QCOMPARE(loyalty.calculateRedemptionValue(30), 60.0);
        // Some number readers accept this word, and a NaN rate would spread into each redemption
        // value, so it must fall back to 0.5.
        config.setValue("loyalty_da_per_point", "nan");
        QCOMPARE(loyalty.getDaPerPoint(), 0.5);
    }

    // A balance never moves without its movement row: both are written in one transaction.
    void failedMovementLeavesTheBalance_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("movement");
        for (const char* engine : {"sqlite", "postgres"}) {
            // Without a server the PostgreSQL rows are left out, except where CI is "true": there
            // they stay, so a missing server cannot quietly shrink the run.
            if (QByteArray(engine) == "postgres" && !test::hasPostgres() && qEnvironmentVariable("CI") != "true") continue;
            for (const char* movement : {"credit", "redeem", "adjust"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(engine, movement))) << engine << movement;
        }
    }
    void failedMovementLeavesTheBalance() {
        QFETCH(QString, engine);
        QFETCH(QString, movement);
        TestDatabase db(engine);
        auto& loyalty = LoyaltyService::instance();
        const qint64 id = customerWith(300);
        // With its table gone the movement cannot be written, while the customer row can still be
        // read.
        db.adapter().execute("DROP TABLE loyalty_transactions");
        // The amount must earn at least one point, since a credit of nothing writes nothing and
        // would not throw.
        if (movement == "credit") QVERIFY_THROWS_EXCEPTION(std::exception, loyalty.creditPoints(id, std::nullopt, 50));
        if (movement == "redeem") QVERIFY_THROWS_EXCEPTION(std::exception, loyalty.redeemPoints(id, 120));
        if (movement == "adjust") QVERIFY_THROWS_EXCEPTION(std::exception, loyalty.manualAdjust(id, 5, "x"));
        // Whichever write the service does first, the failure must undo the balance change too.
        QCOMPARE(balance(id), 300);
    }
};

KESTROVA_TEST(LoyaltyServiceTest)
#include "loyalty_service_test.moc"
