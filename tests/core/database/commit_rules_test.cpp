// The rules money depends on, decided by the write that depends on them: what is left to return of
// a sale, the points a customer has, a promo code's uses left. Two tills on one server try the same
// thing at the same moment, and one till checks out a cart read before the record changed.
#include "core/checkout/checkout_service.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/loyalty_service.h"
#include "test_registry.h"
#include "two_tills.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::test;
using namespace kestrova::test::tills;

namespace {

constexpr qint64 kPoints = 100;

Customer addCustomer(DatabaseAdapter& db, const QString& name, qint64 points) {
    Customer c;
    c.name = name;
    c.loyaltyPoints = points;
    c.createdAt = nowIso();
    c.id = db.insert("customers", c.toMap());
    return c;
}

PromoCode addCode(DatabaseAdapter& db, const QString& code, qint64 owner, std::optional<qint64> maxUses) {
    PromoCode p;
    p.code = code;
    p.businessId = owner;
    p.discountValue = 10;
    p.validFrom = "2024-01-01";
    p.maxUses = maxUses;
    p.id = PromoCodeRepository::create(db, p);
    return p;
}

// One product at 100 that spends all the customer's points (100 points at 0.5: 50 off).
CheckoutRequest spendingAllPoints(const Product& product, const Customer& customer) {
    CheckoutRequest r = cart({product});
    r.customer = customer;
    r.pointsToUse = kPoints;
    r.pointsDiscount = 50;
    return r;
}

CheckoutRequest withCode(const Product& product, const PromoCode& code) {
    CheckoutRequest r = cart({product});
    r.promo = code;
    r.promoDiscount = 10;
    return r;
}

// A sale of one unit of the product, stored as the till stores it; gives the sale and its line.
QPair<qint64, qint64> soldOnce(DatabaseAdapter& db, const Product& product) {
    const SaleResult sold = CheckoutService(db).checkout(cart({product}));
    const qint64 sale = sold.sale.id.value_or(0);
    return {sale, scalar(db, "SELECT id FROM sale_items WHERE sale_id = ?", {sale})};
}

// Points earned by a sale would hide a double spend: the tests' sales earn none.
void earnNoPoints() { ConfigRepository().setValue("loyalty_points_per_da", "0"); }

} // namespace

class CommitRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Both tills return the one unit of the same sale: one return stands, the other is refused
    // with the rule's text; the stock comes back once and the refund is paid once.
    void twoTillsReturnTheSameLine() {
        KESTROVA_REQUIRE_PG();
        TestDatabase db("postgres");
        DatabaseAdapter& server = db.adapter();
        const Product a = addProduct(server, "A");
        QList<QPair<qint64, qint64>> sales;
        for (int i = 0; i < kRounds; ++i) sales << soldOnce(server, a);
        OtherTill other(*db.serverSchema());
        ReturnRepository firstTill;
        ReturnRepository secondTill(other.adapter);
        const auto giveBack = [&](ReturnRepository& till, int i) {
            till.processReturn({ReturnRequestItem{sales.at(i).second, std::nullopt, 1.0}}, "Retour client",
                               sales.at(i).first);
        };

        Duel duel;
        duel.run(
            kRounds, [&](int i) { giveBack(firstTill, i); }, [&](int i) { giveBack(secondTill, i); });
        qInfo().noquote() << duel.summary("returns of one line at two tills");

        QCOMPARE(duel.failures, QStringList());
        QCOMPARE(duel.bothAccepted(), 0);
        QCOMPARE(duel.noneAccepted(), 0);
        for (const QString& refusal : duel.refusals())
            QVERIFY2(refusal == "Cette vente a déjà été intégralement retournée" ||
                         refusal.startsWith("Quantité à retourner invalide pour l'article "),
                     qPrintable(refusal));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sale_returns"), qint64(kRounds));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sale_return_items"), qint64(kRounds));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sales WHERE is_cancelled = 1"), qint64(kRounds));
        QCOMPARE(server.rawQuery("SELECT SUM(total_refund) AS s FROM sale_returns").value(0).value("s").toDouble(),
                 100.0 * kRounds);
        QCOMPARE(stockOf(server, *a.id), kStock);  // sold once, given back once
    }

    // Both tills check out a cart that spends all 100 points of the same customer: one sale has
    // them, the other is refused and stores nothing.
    void twoTillsSpendTheSamePoints() {
        KESTROVA_REQUIRE_PG();
        TestDatabase db("postgres");
        DatabaseAdapter& server = db.adapter();
        earnNoPoints();
        const Product a = addProduct(server, "A");
        QList<Customer> customers;
        for (int i = 0; i < kRounds; ++i) customers << addCustomer(server, QStringLiteral("Client %1").arg(i), kPoints);
        OtherTill other(*db.serverSchema());
        CheckoutService firstTill;
        CheckoutService secondTill(other.adapter);

        Duel duel;
        duel.run(
            kRounds, [&](int i) { firstTill.checkout(spendingAllPoints(a, customers.at(i))); },
            [&](int i) { secondTill.checkout(spendingAllPoints(a, customers.at(i))); });
        qInfo().noquote() << duel.summary("point spends of one customer at two tills");

        QCOMPARE(duel.failures, QStringList());
        QCOMPARE(duel.bothAccepted(), 0);
        QCOMPARE(duel.noneAccepted(), 0);
        QCOMPARE(duel.refusals(), QStringList{"Points insuffisants : ce client n'a plus que 0 point"});
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sales"), qint64(kRounds));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM customers WHERE loyalty_points <> 0"), qint64(0));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM loyalty_transactions WHERE points = ?", {-kPoints}), qint64(kRounds));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM loyalty_transactions"), qint64(kRounds));
        QCOMPARE(stockOf(server, *a.id), kStock - kRounds);
    }

    // Both tills check out with the last use of the same code: one use is counted, the other
    // sale is refused with the till's text and stores nothing.
    void twoTillsUseTheLastUseOfACode() {
        KESTROVA_REQUIRE_PG();
        TestDatabase db("postgres");
        DatabaseAdapter& server = db.adapter();
        const Product a = addProduct(server, "A");
        const qint64 owner = *addCustomer(server, "SARL Atlas", 0).id;
        QList<PromoCode> codes;
        for (int i = 0; i < kRounds; ++i) codes << addCode(server, QStringLiteral("ONCE%1").arg(i), owner, 1);
        OtherTill other(*db.serverSchema());
        CheckoutService firstTill;
        CheckoutService secondTill(other.adapter);

        Duel duel;
        duel.run(
            kRounds, [&](int i) { firstTill.checkout(withCode(a, codes.at(i))); },
            [&](int i) { secondTill.checkout(withCode(a, codes.at(i))); });
        qInfo().noquote() << duel.summary("last uses of one code at two tills");

        QCOMPARE(duel.failures, QStringList());
        QCOMPARE(duel.bothAccepted(), 0);
        QCOMPARE(duel.noneAccepted(), 0);
        QCOMPARE(duel.refusals(), QStringList{"Ce code promo a atteint son nombre maximum d'utilisations"});
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM promo_codes WHERE uses_count <> 1"), qint64(0));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sales"), qint64(kRounds));
        QCOMPARE(stockOf(server, *a.id), kStock - kRounds);
    }

    // One till: the customer was picked with 100 points, then the back office took 60 away. The
    // checkout is refused with the points left, and nothing of it is stored.
    void pointsTakenAwayAfterThePick_data() { addEngineRows(); }
    void pointsTakenAwayAfterThePick() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        earnNoPoints();
        const Product a = addProduct(db.adapter(), "A");
        const Customer picked = addCustomer(db.adapter(), "Client", kPoints);
        LoyaltyService::instance().manualAdjust(*picked.id, -60, "correction");

        QString refusal;
        try {
            CheckoutService().checkout(spendingAllPoints(a, picked));
        } catch (const PointsRefused& e) {
            refusal = e.message();
            QCOMPARE(e.pointsLeft(), qint64(40));
        }
        QCOMPARE(refusal, QStringLiteral("Points insuffisants : ce client n'a plus que 40 points"));
        QCOMPARE(scalar(db.adapter(), "SELECT COUNT(*) FROM sales"), qint64(0));
        QCOMPARE(scalar(db.adapter(), "SELECT COUNT(*) FROM sale_items"), qint64(0));
        QCOMPARE(scalar(db.adapter(), "SELECT loyalty_points FROM customers WHERE id = ?", {*picked.id}), qint64(40));
        QCOMPARE(scalar(db.adapter(), "SELECT COUNT(*) FROM loyalty_transactions WHERE points < -60"), qint64(0));
        QCOMPARE(stockOf(db.adapter(), *a.id), kStock);

        // Spending what is left goes through.
        CheckoutRequest fewer = spendingAllPoints(a, picked);
        fewer.pointsToUse = 40;
        fewer.pointsDiscount = 20;
        QVERIFY(CheckoutService().checkout(fewer).sale.id);
        QCOMPARE(scalar(db.adapter(), "SELECT loyalty_points FROM customers WHERE id = ?", {*picked.id}), qint64(0));
    }

    // One till: the customer was deleted between the pick and the checkout. The sale is refused
    // with a refusal of its own, whether the cart spends points or not, and nothing is stored.
    void customerDeletedAfterThePick_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("spendsPoints");
        QStringList engines{"sqlite"};
        if (hasPostgres() || qEnvironmentVariable("CI") == QLatin1String("true")) engines << "postgres";
        for (const QString& engine : engines) {
            QTest::newRow(qPrintable(engine + ": spending points")) << engine << true;
            QTest::newRow(qPrintable(engine + ": no points")) << engine << false;
        }
    }
    void customerDeletedAfterThePick() {
        QFETCH(QString, engine);
        QFETCH(bool, spendsPoints);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        TestDatabase db(engine);
        const Product a = addProduct(db.adapter(), "A");
        const Customer picked = addCustomer(db.adapter(), "Client", kPoints);
        db.adapter().remove("customers", "id = ?", {*picked.id});

        CheckoutRequest request = spendingAllPoints(a, picked);
        if (!spendsPoints) {
            request.pointsToUse = 0;
            request.pointsDiscount = 0;
        }
        QString refusal;
        try {
            CheckoutService().checkout(request);
        } catch (const CustomerGone& e) {
            refusal = e.message();
        }
        QCOMPARE(refusal, QStringLiteral("Ce client n'existe plus"));
        QCOMPARE(scalar(db.adapter(), "SELECT COUNT(*) FROM sales"), qint64(0));
        QCOMPARE(scalar(db.adapter(), "SELECT COUNT(*) FROM loyalty_transactions"), qint64(0));
        QCOMPARE(stockOf(db.adapter(), *a.id), kStock);
    }

    // One till: the code was applied while it could be used, then it changed before the checkout.
    // The sale is refused with the till's text for the reason and stores nothing.
    void codeChangedAfterItWasApplied_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal");
        const QList<QPair<QString, QString>> changes{
            {"last use taken by another sale", "Ce code promo a atteint son nombre maximum d'utilisations"},
            {"disabled", "Ce code promo est désactivé"},
            {"expired", "Ce code promo a expiré"},
            {"deleted", "Code promo invalide"}};
        QStringList engines{"sqlite"};
        if (hasPostgres() || qEnvironmentVariable("CI") == QLatin1String("true")) engines << "postgres";
        for (const QString& engine : engines)
            for (const auto& [change, refusal] : changes)
                QTest::newRow(qPrintable(engine + ": " + change)) << engine << change << refusal;
    }
    void codeChangedAfterItWasApplied() {
        QFETCH(QString, engine);
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        TestDatabase db(engine);
        DatabaseAdapter& store = db.adapter();
        const Product a = addProduct(store, "A");
        const qint64 owner = *addCustomer(store, "SARL Atlas", 0).id;
        const PromoCode applied = addCode(store, "PRO10", owner, 3);
        store.rawUpdate("UPDATE promo_codes SET uses_count = 2 WHERE id = ?", {*applied.id});

        if (change == "last use taken by another sale") CheckoutService().checkout(withCode(a, applied));
        else if (change == "disabled") store.rawUpdate("UPDATE promo_codes SET is_active = 0 WHERE id = ?", {*applied.id});
        else if (change == "expired") store.rawUpdate("UPDATE promo_codes SET valid_until = '2024-06-30' WHERE id = ?", {*applied.id});
        else store.rawDelete("DELETE FROM promo_codes WHERE id = ?", {*applied.id});
        const qint64 salesBefore = scalar(store, "SELECT COUNT(*) FROM sales");
        const double stockBefore = stockOf(store, *a.id);

        QString refused;
        try {
            CheckoutService().checkout(withCode(a, applied));
        } catch (const PromoCodeRefused& e) {
            refused = e.message();
        }
        QCOMPARE(refused, refusal);
        QCOMPARE(scalar(store, "SELECT COUNT(*) FROM sales"), salesBefore);
        QCOMPARE(stockOf(store, *a.id), stockBefore);
        const qint64 usesCounted = change == "last use taken by another sale" ? 3 : 2;
        if (change != "deleted")
            QCOMPARE(scalar(store, "SELECT uses_count FROM promo_codes WHERE id = ?", {*applied.id}), usesCounted);
    }

    // A code without a limit, active and not expired, is counted at each sale as before.
    void codeWithoutLimitCountsEverySale() {
        TestDatabase db;
        const Product a = addProduct(db.adapter(), "A");
        const PromoCode code = addCode(db.adapter(), "FREE10", *addCustomer(db.adapter(), "SARL Atlas", 0).id, std::nullopt);
        for (int i = 0; i < 3; ++i) CheckoutService().checkout(withCode(a, code));
        QCOMPARE(scalar(db.adapter(), "SELECT uses_count FROM promo_codes WHERE id = ?", {*code.id}), qint64(3));
    }
};

KESTROVA_TEST(CommitRulesTest)
#include "commit_rules_test.moc"
