// Customers and their points movements through a real database.
#include "core/repositories/customer_repository.h"
#include "core/repositories/loyalty_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

// Only the name and the phone are filled; the other fields keep the type's defaults. Leaving the
// phone out stores none, so several such customers can stand in one test, while a repeated phone
// is refused (see lookups).
Customer customer(const QString& name, const std::optional<QString>& phone = std::nullopt) {
    Customer c;
    c.name = name;
    c.phone = phone;
    return c;
}

// A stored sale, for movements that refer to one (the server checks the reference).
qint64 storedSale(TestDatabase& db) {
    return db.adapter().insert("sales", {{"date_time", nowIso()}, {"total_amount", 100.0}, {"tax_amount", 0.0},
                                         {"payment_mode", "cash"}});
}

QStringList names(const QList<Customer>& list) {
    QStringList out;
    for (const Customer& c : list) out << c.name;
    return out;
}

} // namespace

// QtTest calls each _data slot first, then the slot of the same name once per row, so each test
// here runs again for every engine that addEngineRows() lists. The TestDatabase is built before
// the repositories, which receive no adapter from the test.
class CustomerRepositoryTest : public QObject {
    Q_OBJECT
private slots:
    void pagingAndSearch_data() { test::addEngineRows(); }
    void pagingAndSearch() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        CustomerRepository repo;
        db.adapter().transaction([](DatabaseAdapter& tx) {
            for (int i = 0; i < 120; ++i) {
                // Names repeat in pairs, so the id alone keeps pages apart.
                QVariantMap row = customer(QStringLiteral("Client %1").arg(i / 2, 3, 10, QLatin1Char('0')),
                                           QStringLiteral("0%1").arg(600000 + i))
                                      .toMap();
                // These rows go in through the adapter and not through create(), so the test
                // supplies both timestamps itself; any text will do, since no check here reads
                // them.
                row.insert("created_at", "c");
                row.insert("updated_at", "u");
                tx.insert("customers", row);
            }
        });
        // Pages count from 0, so page 1 of 50 holds rows 50 to 99 in name order: 50 / 2 gives
        // "Client 025" and 99 / 2 gives "Client 049".
        const auto second = repo.getAll(50, 1);
        QCOMPARE(second.size(), 50);
        QCOMPARE(second.first().name, QStringLiteral("Client 025"));
        QCOMPARE(second.last().name, QStringLiteral("Client 049"));
        // The three pages bring 50, 50 and 20 rows. A customer shown on two pages would push
        // another one out, and the set would end below 120.
        QSet<qint64> ids;
        for (int page = 0; page < 3; ++page)
            for (const Customer& c : repo.getAll(50, page)) ids.insert(*c.id);
        QCOMPARE(ids.size(), 120);

        repo.create(customer("Zoé 05", "0777"));
        repo.create(customer("Yanis", "0505"));
        // Without the limit 35 customers would match: 33 of the numbered ones, by name ("Client
        // 050") or by phone (0600050), and the two just created. The cut to 20 comes after the
        // sort by name.
        const auto found = repo.search("05");  // name or phone, anywhere, at most 20, by name
        QCOMPARE(found.size(), 20);
        QCOMPARE(found.first().name, QStringLiteral("Client 002"));  // its phone 0600005 holds 05
        QCOMPARE(names(repo.search("Zo")), QStringList{QString::fromUtf8("Zoé 05")});
        QCOMPARE(names(repo.search("5_5")), QStringList{"Yanis"});  // "_" keeps its wildcard meaning
        // The whole string is looked for as text, so no row matches; read as SQL, its 1=1 would
        // match every customer.
        QCOMPARE(repo.search("' OR 1=1 --").size(), 0);
    }

    // The owners a promo code can have: every business customer, by name, individuals left out.
    void businesses_data() { test::addEngineRows(); }
    void businesses() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        CustomerRepository repo;
        for (const char* name : {"Zohra Traiteur", "Amine", "Boulangerie Atlas", "Yasmine"}) {
            Customer c = customer(name);
            // The space in the name picks the two businesses; "Amine" and "Yasmine" keep the
            // default type. Zohra is stored first but expected last, so the order must come from
            // the query.
            if (QByteArray(name).contains(' ')) c.clientType = ClientType::business;
            repo.create(c);
        }
        QCOMPARE(names(repo.getBusinesses()), (QStringList{"Boulangerie Atlas", "Zohra Traiteur"}));
    }

    void lookups_data() { test::addEngineRows(); }
    void lookups() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        CustomerRepository repo;
        Customer c = customer("Amina", "0550 11");
        c.clientType = ClientType::business;
        c.defaultDiscountType = DiscountType::fixedDa;
        c.defaultDiscountValue = 200;
        c.loyaltyPoints = 15;
        const qint64 id = repo.create(c);
        const auto stored = repo.findById(id);
        QVERIFY(stored);
        QCOMPARE(stored->clientType, ClientType::business);
        QCOMPARE(stored->defaultDiscountType, DiscountType::fixedDa);
        QCOMPARE(stored->loyaltyPoints, 15);
        // The test never sets createdAt, so a value here was filled in by create().
        QVERIFY(!stored->createdAt.isEmpty());
        QVERIFY(repo.findByPhone("0550 11"));
        QVERIFY(!repo.findByPhone(" 0550 11"));  // the phone is taken as given
        QVERIFY(!repo.findById(id + 100));
        // Any exception will do: the test requires that a second customer with the same phone is
        // refused, not how the refusal is worded.
        QVERIFY_THROWS_EXCEPTION(std::exception, repo.create(customer("Autre", "0550 11")));
    }

    // Counters move only by relative statements: a form saved after a sale keeps the sale's points.
    void counters_data() { test::addEngineRows(); }
    void counters() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        CustomerRepository repo;
        Customer c = customer("Amina");
        c.loyaltyPoints = 20;
        const qint64 id = repo.create(c);
        // This copy is read before the counters move and so still holds 20 points. It plays the
        // form that stays open while sales go on.
        const Customer form = *repo.findById(id);

        // 20 - 30 gives -10: the balance may go below zero and is not clamped.
        repo.updateLoyaltyPoints(id, -30);
        QCOMPARE(repo.findById(id)->loyaltyPoints, -10);
        repo.updateTotalSpent(id, 100);
        repo.updateTotalSpent(id, 250);
        QCOMPARE(repo.findById(id)->totalSpent, 350.0);

        // The copy saved here carries the old counters. If update() wrote them, the points would
        // return from -10 to 20 and the 350 spent would be lost.
        repo.update(form.copyWith({.name = QStringLiteral("Amina B"), .email = QStringLiteral("a@b.dz")}));
        const Customer after = *repo.findById(id);
        QCOMPARE(after.name, QStringLiteral("Amina B"));
        QCOMPARE(after.email, std::optional<QString>("a@b.dz"));
        QCOMPARE(after.loyaltyPoints, -10);
        QCOMPARE(after.totalSpent, 350.0);

        repo.updateLoyaltyPoints(id + 100, 5);  // no such customer: nothing changes, no failure
    }

    // A customer leaves with her loyalty movements; one who owns promo codes is refused in
    // French before anything goes (the server would refuse the deletion with its own words).
    void deleteLeavesNoRowPointingAtTheCustomer_data() { test::addEngineRows(); }
    void deleteLeavesNoRowPointingAtTheCustomer() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        CustomerRepository customers;
        LoyaltyRepository loyalty;
        PromoCodeRepository promos;
        const qint64 gone = customers.create(customer("Partant"));
        const qint64 owner = customers.create(customer("Entreprise"));
        // Both customers get a movement, so the first removal has something to take along and the
        // refused one has something to leave in place.
        for (qint64 id : {gone, owner}) {
            LoyaltyTransaction t;
            t.customerId = id;
            t.points = 10;
            t.createdAt = nowIso();
            loyalty.addTransaction(t);
        }
        PromoCode p;
        p.code = QStringLiteral("CODE%1").arg(owner);
        p.businessId = owner;
        p.validFrom = "2024-01-01";
        promos.create(p);

        customers.remove(gone);
        QVERIFY(!customers.findById(gone));
        QVERIFY(loyalty.getByCustomer(gone).isEmpty());

        // The owner of a promo code stays, whole, and the refusal says why.
        try {
            customers.remove(owner);
            QFAIL("the owner of a promo code was deleted");
        } catch (const RuleViolation& e) {
            QCOMPARE(e.message(), CustomerRepository::kOwnsPromoCodesMessage);
        }
        QVERIFY(customers.findById(owner));
        // The movement is still there, so the refused removal did not take the owner's loyalty
        // rows before it failed.
        QCOMPARE(loyalty.getByCustomer(owner).size(), 1);
        QCOMPARE(promos.getAll().size(), 1);
    }

    void movementsNewestFirst_data() { test::addEngineRows(); }
    void movementsNewestFirst() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        CustomerRepository customers;
        LoyaltyRepository loyalty;
        const qint64 id = customers.create(customer("Amina"));
        const qint64 sale = storedSale(db);
        // The clock is held still and moved on after each movement, so no two share a creation
        // time and newest first has a single right answer.
        Clock::setFixed(QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
        for (int i = 0; i < 60; ++i) {
            LoyaltyTransaction t;
            t.customerId = id;
            t.saleId = i % 2 ? std::optional<qint64>(sale) : std::nullopt;
            t.points = i;
            t.reason = i % 2 ? LoyaltyReason::sale : LoyaltyReason::manualAdjust;
            t.createdAt = nowIso();
            loyalty.addTransaction(t);
            Clock::advance(60000);
        }
        // The clock is released before the checks: a failed QCOMPARE leaves the function at once
        // and would keep the fixed time for the tests that follow.
        Clock::reset();
        const auto list = loyalty.getByCustomer(id);
        // At most 50 of the 60 movements come back, newest first: points 59 down to 10. The second
        // in the list is i = 58, an even one, hence a manual adjustment without a sale.
        QCOMPARE(list.size(), 50);
        QCOMPARE(list.first().points, 59);
        QCOMPARE(list.last().points, 10);
        QCOMPARE(list.first().saleId, std::optional<qint64>(sale));
        QCOMPARE(list.at(1).reason, LoyaltyReason::manualAdjust);
        QVERIFY(!list.at(1).saleId);
    }
};

KESTROVA_TEST(CustomerRepositoryTest)
#include "customer_repository_test.moc"
