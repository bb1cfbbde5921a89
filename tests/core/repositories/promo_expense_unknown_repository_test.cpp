// Promo codes, expenses and unreferenced items through a real database.
#include "core/repositories/customer_repository.h"
#include "core/repositories/expense_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/repositories/unknown_product_repository.h"
#include "test_database.h"
#include "test_registry.h"

#include <QScopeGuard>
#include <QTest>
#include <ctime>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

// Builds an unsaved code: no id, no use limit and no end date are set here. The discount of 10 is
// relied on later, where a refused save must leave it unchanged.
PromoCode promo(const QString& code, qint64 owner) {
    PromoCode p;
    p.code = code;
    p.businessId = owner;
    p.discountValue = 10;
    p.validFrom = "2024-01-01";
    return p;
}

// The business customer that owns the codes.
qint64 addBusiness() {
    Customer owner;
    owner.name = "SARL Atlas";
    return CustomerRepository().create(owner);
}

// The mode defaults to cash, so a call that leaves it out produces a row that the daily cash total
// counts.
Expense expense(const QString& date, ExpenseCategory category, double amount, const QString& mode = "cash") {
    Expense e;
    e.date = date;
    e.category = category;
    e.label = "Dépense";
    e.amount = amount;
    e.paymentMode = mode;
    return e;
}

// The text carries no offset, so Qt reads it as local time in the zone in force at the call.
QDateTime at(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

// An empty value means the variable was unset, because qgetenv returns an empty array in that
// case; removing it brings back the system zone. tzset makes the C library reread TZ, which it may
// otherwise have cached.
void setZone(const QByteArray& tz) {
    if (tz.isEmpty()) qunsetenv("TZ"); else qputenv("TZ", tz);
    tzset();
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per engine row.
// Every run builds its own TestDatabase before its repositories. A failed QCOMPARE or QVERIFY
// returns from the slot at once, so cleanup has to rest on destructors.
class PromoExpenseUnknownRepositoryTest : public QObject {
    Q_OBJECT
private slots:
    void promoCodes_data() { test::addEngineRows(); }
    void promoCodes() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        CustomerRepository customers;
        PromoCodeRepository repo;
        Customer owner;
        owner.name = "SARL Atlas";
        const qint64 ownerId = customers.create(owner);
        PromoCode first = promo("PRO10", ownerId);
        first.maxUses = 5;
        first.usesCount = 4;
        first.validUntil = "2024-12-31";
        const qint64 id = repo.create(first);
        // Only the local file lets a code outlive its owner; the server refuses such a row.
        const bool local = engine == "sqlite";
        // No customer has the id ownerId + 50, so this row tests how a code with a missing owner
        // is read back.
        if (local) repo.create(promo("ORPHAN", ownerId + 50));

        // Stored as PRO10 and looked up as pro10: the match ignores case.
        const auto found = repo.findByCode("pro10");
        QVERIFY(found);
        QCOMPARE(found->id, std::optional<qint64>(id));
        QCOMPARE(found->businessName, QStringLiteral("SARL Atlas"));
        QCOMPARE(found->maxUses, std::optional<qint64>(5));
        QVERIFY(!repo.findByCode(" pro10"));  // bound as given; the till trims
        // In a LIKE pattern the underscore matches any one character, so PRO1_ would have found
        // PRO10.
        QVERIFY(!repo.findByCode("PRO1_"));   // an equality, not a pattern

        repo.incrementUses(id);
        repo.incrementUses(id);
        // 4 + 2 = 6, which is past maxUses of 5: incrementUses only counts and does not enforce
        // the limit.
        QCOMPARE(repo.findByCode("PRO10")->usesCount, 6);

        const auto all = repo.getAll();
        QCOMPARE(all.size(), local ? 2 : 1);
        if (local) {
            QCOMPARE(all.first().code, QStringLiteral("ORPHAN"));  // newest first
            // A code whose owner is missing stays in the list with an empty business name instead
            // of being dropped.
            QCOMPARE(all.first().businessName, QString());
        }

        PromoCode edited = *found;
        edited.isActive = false;
        // Clearing the optional must also clear the stored end date, not leave 2024-12-31 in
        // place.
        edited.validUntil.reset();
        repo.update(edited);
        const PromoCode back = *repo.findByCode("PRO10");
        // findByCode still returns the code once it is inactive, so callers must check isActive
        // themselves.
        QVERIFY(!back.isActive && !back.validUntil);
        QCOMPARE(back.createdAt, found->createdAt);

        // The owner is valid, so the repeated text is what gets refused. The existing code is
        // inactive by now and still holds its text.
        QVERIFY_THROWS_EXCEPTION(std::exception, repo.create(promo("PRO10", ownerId)));
        repo.remove(*found);
        QVERIFY(!repo.findByCode("PRO10"));
    }

    // A sale raises the count while the code's form is open; saving the form keeps that use.
    void editingKeepsUsesCountedMeanwhile_data() { test::addEngineRows(); }
    void editingKeepsUsesCountedMeanwhile() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        const qint64 ownerId = addBusiness();
        PromoCodeRepository repo;
        PromoCode code = promo("PRO10", ownerId);
        code.usesCount = 7;
        const qint64 id = repo.create(code);
        // The form's copy is read before the next use is counted, so it holds 7 while the database
        // moves on to 8.
        PromoCode form = *repo.findByCode("PRO10");

        repo.incrementUses(id);
        form.discountValue = 15;
        // Writing the whole form back would reset the count to 7; update has to leave usesCount
        // alone.
        repo.update(form);

        const PromoCode stored = *repo.findByCode("PRO10");
        QCOMPARE(stored.discountValue, 15.0);
        QCOMPARE(stored.usesCount, 8);
    }

    // The form's write: a code that another code holds, in any case, is refused and nothing is
    // written; a new code is created, an edited one keeps its id, and it may keep its own text.
    void savingRefusesAnotherCodesText_data() { test::addEngineRows(); }
    void savingRefusesAnotherCodesText() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        const qint64 ownerId = addBusiness();
        PromoCodeRepository repo;
        const qint64 first = repo.save(promo("PRO10", ownerId));
        const qint64 second = repo.save(promo("ETE24", ownerId));
        QVERIFY(first > 0 && second > first);

        PromoCode clash = *repo.findByCode("ETE24");
        clash.code = "pro10";
        clash.discountValue = 50;
        // This takes the edit path: clash carries the id of ETE24 but the text of PRO10 in lower
        // case.
        QVERIFY_THROWS_EXCEPTION(RuleViolation, repo.save(clash));
        // The same rule on the create path, since this code has no id.
        QVERIFY_THROWS_EXCEPTION(RuleViolation, repo.save(promo("Pro10", ownerId)));
        QCOMPARE(repo.getAll().size(), 2);
        QCOMPARE(repo.findByCode("ETE24")->discountValue, 10.0);

        PromoCode kept = *repo.findByCode("PRO10");
        kept.discountValue = 15;
        // The clash check must skip the code's own row, otherwise no existing code could be saved
        // again.
        QCOMPARE(repo.save(kept), first);
        QCOMPARE(repo.findByCode("PRO10")->discountValue, 15.0);
        QCOMPARE(repo.getAll().size(), 2);
    }

    void expenses_data() { test::addEngineRows(); }
    void expenses() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ExpenseRepository repo;
        // The times are deliberately awkward: 18:30 on the first day and 08:00 on the last. Both
        // days must still count in full, so only the dates may matter.
        const QDateTime start = at("2024-03-01T18:30:00.000");
        const QDateTime end = at("2024-03-05T08:00:00.000");
        // With no rows the total is zero and the map is empty, not an error.
        QCOMPARE(repo.getGrandTotal(start, end), 0.0);
        QVERIFY(repo.getTotalByCategory(start, end).isEmpty());

        repo.create(expense("2024-02-29", ExpenseCategory::rent, 999));     // before
        repo.create(expense("2024-03-01", ExpenseCategory::rent, 50000));   // first day
        repo.create(expense("2024-03-03", ExpenseCategory::supplier, 1200.5, "card"));
        repo.create(expense("2024-03-05", ExpenseCategory::supplier, 300, "transfer"));  // end day counts
        repo.create(expense("2024-03-05", ExpenseCategory::other, 40, "cash"));
        repo.create(expense("2024-03-05", ExpenseCategory::other, 60, "check"));
        repo.create(expense("2024-03-06", ExpenseCategory::salary, 999));   // after

        // 50000 + 1200.5 + 300 + 40 + 60 = 51600.5; the two 999 rows fall outside the range.
        QCOMPARE(repo.getGrandTotal(start, end), 51600.5);
        const auto byCategory = repo.getTotalByCategory(start, end);
        QCOMPARE(byCategory.size(), 3);
        // The map is keyed by the stored category text, so rent is found under "loyer".
        QCOMPARE(byCategory.value("loyer"), 50000.0);
        QCOMPARE(byCategory.value("fournisseur"), 1500.5);
        QCOMPARE(byCategory.value("autre"), 100.0);
        const auto list = repo.getByDateRange(start, end);
        QCOMPARE(list.size(), 5);
        QCOMPARE(list.first().date, QStringLiteral("2024-03-05"));
        QCOMPARE(list.last().category, ExpenseCategory::rent);
        // Of that day's three expenses (300 by transfer, 40 in cash, 60 by check) only the cash
        // one counts.
        QCOMPARE(repo.getCashExpensesForDay(at("2024-03-05T23:59:00.000")), 40.0);
        QCOMPARE(repo.getCashExpensesForDay(at("2024-03-04T12:00:00.000")), 0.0);

        repo.remove(list.first().id.value());
        QCOMPARE(repo.getByDateRange(start, end).size(), 4);
    }

    // A day is the shop's calendar day whatever zone the given time is in: an expense at 00:30
    // belongs to that day, not to the UTC day before it.
    void expenseDaysAreLocalDays_data() { test::addEngineRows(); }
    void expenseDaysAreLocalDays() {
        QFETCH(QString, engine);
        const QByteArray savedTz = qgetenv("TZ");
        setZone("Africa/Algiers");  // UTC+1 all year
        // The guard also runs when a check fails and returns early, so later tests don't inherit
        // this zone. Being declared before db, it is destroyed after it.
        const auto restore = qScopeGuard([&] { setZone(savedTz); });
        TestDatabase db(engine);
        ExpenseRepository repo;
        repo.create(expense("2024-03-04T23:50:00.000", ExpenseCategory::other, 7));
        repo.create(expense("2024-03-05T00:30:00.000", ExpenseCategory::supplier, 40));
        repo.create(expense("2024-03-06T00:00:00.000", ExpenseCategory::other, 9));

        // 00:30 at UTC+1 is 23:30 UTC on 4 March, so taking the date without converting to local
        // time would select the wrong day.
        const QDateTime halfPastMidnight = QDateTime(QDate(2024, 3, 5), QTime(0, 30)).toUTC();
        QCOMPARE(halfPastMidnight.date(), QDate(2024, 3, 4));  // its UTC day is the day before
        QCOMPARE(repo.getCashExpensesForDay(halfPastMidnight), 40.0);
        // The same instant as start and end covers that whole local day, leaving out the 7 and the
        // 9 on either side.
        QCOMPARE(repo.getGrandTotal(halfPastMidnight, halfPastMidnight), 40.0);
        QCOMPARE(repo.getTotalByCategory(halfPastMidnight, halfPastMidnight).keys(), QStringList{"fournisseur"});
        QCOMPARE(repo.getByDateRange(halfPastMidnight, halfPastMidnight).size(), 1);
        const QDateTime lateOnTheFifth = QDateTime(QDate(2024, 3, 5), QTime(23, 30)).toUTC();
        // The range starts at 00:30 local time on the 4th and ends on the 5th: 7 + 40 = 47, with
        // midnight of the 6th excluded.
        QCOMPARE(repo.getGrandTotal(halfPastMidnight.addDays(-1), lateOnTheFifth), 47.0);
    }

    void unknownProducts_data() { test::addEngineRows(); }
    void unknownProducts() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        UnknownProductRepository repo;
        // This flag goes with a record's id in markSold and deletePendingRecord, and must match
        // the engine that issued the id.
        const bool onServer = engine == QLatin1String("postgres");
        const qint64 a = repo.insertPending("Article", "X1", 1, 100);
        const qint64 b = repo.insertPending("Article", "X1", 2, 100);
        const qint64 c = repo.insertPending("Article bleu", "X1", 3, 120);
        const qint64 other = repo.insertPending("Divers", "Y2", 1, 50);
        repo.markSold(a, onServer, 1, 100);
        repo.markSold(b, onServer, 2, 100);
        repo.markSold(c, onServer, 3, 120);
        QCOMPARE(repo.getPendingCount(), 4);  // unsold items in a cart count too

        repo.deletePendingRecord(a, onServer);  // already sold: stays, no failure
        const qint64 cart = repo.insertPending("Panier", "Z3", 1, 10);
        repo.deletePendingRecord(cart, onServer);
        // Five records less the unsold cart one leaves 4; the sold record survived its delete.
        QCOMPARE(repo.getPendingCount(), 4);

        const auto groups = repo.getPendingGroupedByBarcode();
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.first().scannedBarcode, QStringLiteral("Y2"));  // latest record first
        // Records are grouped by barcode alone, so two different names share X1. Quantities add up
        // (1 + 2 + 3 = 6), while the name and price come from the latest record.
        const UnknownProductGroup x1 = groups.at(1);
        QCOMPARE(x1.totalQty, 6.0);
        QCOMPARE(x1.saleCount, 3);
        QCOMPARE(x1.lastUnitPrice, 120.0);
        QCOMPARE(x1.name, QStringLiteral("Article bleu"));
        Q_UNUSED(other);

        repo.markGroupAddedToStock("x1");  // exact code only
        QCOMPARE(repo.getPendingCount(), 4);
        repo.markGroupAddedToStock("X1");
        // All three X1 records leave the pending count at once, and only Y2 remains.
        QCOMPARE(repo.getPendingCount(), 1);
        QCOMPARE(repo.getPendingGroupedByBarcode().size(), 1);
    }

    // The count and the delete tolerate a database failure, while the grouped list passes it on to
    // the caller.
    void pendingCountGivesZeroWhenTheTableCannotBeRead() {
        TestDatabase db;
        db.adapter().execute("DROP TABLE unknown_products");
        UnknownProductRepository repo;
        QCOMPARE(repo.getPendingCount(), 0);
        repo.deletePendingRecord(1, false);  // only logs
        QVERIFY_THROWS_EXCEPTION(std::exception, repo.getPendingGroupedByBarcode());
    }
};

KESTROVA_TEST(PromoExpenseUnknownRepositoryTest)
#include "promo_expense_unknown_repository_test.moc"
