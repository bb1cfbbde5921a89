// Storing sales, the history filters, returns and the deletion of a cancelled sale, on every engine.
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/sync_journal.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/cashier_close_service.h"
#include "core/utils/money.h"
#include "core/utils/errors.h"
#include "sale_repository_fixtures.h"
#include "test_database.h"
#include "test_registry.h"

#include <QJsonArray>
#include <QTest>
#include <QTimeZone>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// The quantity counts in the unit of the sale line, so 1 on a line of packs means one pack.
ReturnRequestItem entry(qint64 lineId, std::optional<double> quantity) {
    ReturnRequestItem e;
    e.saleItemId = lineId;
    e.quantityReturned = quantity;
    return e;
}

// Ids ascend in the order the lines were stored, so element i is the i-th line passed to
// createSaleWithItems.
QList<qint64> lineIds(DatabaseAdapter& db, qint64 saleId) {
    QList<qint64> ids;
    for (const Row& r : db.rawQuery("SELECT id FROM sale_items WHERE sale_id = ? ORDER BY id", {saleId}))
        ids << r.value("id").toLongLong();
    return ids;
}

// Writes waiting in the local journal for the server (offline mode journals; the server has none).
qint64 journalRows(TestDatabase& tdb) {
    // Reads the local database whichever engine the test runs on; on the server engine, comparing
    // before and after then checks that nothing was journaled there either.
    return countRows(*tdb.service().sqliteAdapter(), "sync_queue", "synced = 0");
}

// The message of the RuleViolation that `f` throws, or a marker when it throws none.
template <typename F>
QString refusal(F&& f) {
    // Just RuleViolation is caught: another exception, such as a database error, escapes and fails
    // the test instead of passing for a refusal.
    try {
        f();
    } catch (const RuleViolation& e) {
        return e.message();
    }
    // The marker differs from each expected message, so an accepted call shows up as a plain
    // mismatch in the test output.
    return QStringLiteral("<no refusal>");
}

} // namespace

// Each test opens its own TestDatabase, so ids, stock and journal counts start afresh for each row
// of data. Tests that take an engine run the same steps on each one supplied; the others use the
// default TestDatabase. Expected amounts are worked out by hand from the lines rather than read
// from the repository, while ids come from the inserts.
class SaleRepositoryTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before each data row and cleanup after it, even when the row failed. The
    // fixed noon lets tests compare stored times with nowIso() for equality.
    void init() { Clock::setFixed(QDateTime(QDate(2024, 5, 1), QTime(12, 0))); }
    // The clock is static and outlives the test object; without the reset, a time set or advanced
    // here would leak into later tests.
    void cleanup() { Clock::reset(); }

    void storingLowersStock_data() { addEngineRows(); }
    void storingLowersStock() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        const qint64 packs = addProduct(db, "P6", 100);
        const qint64 piece = addProduct(db, "P1", 10);
        SaleRepository repo;

        // The total matches the lines: 2 × 120 + 5 + 55 = 300.
        Sale sale = makeSale("2024-05-01 10:00:00", 300);
        sale.cashGiven = 500;
        const qint64 id = repo.createSaleWithItems(
            sale, {makeLine(packs, 2, 120, "pack", 6), makeFreeLine("Sac", 1, 5), makeLine(piece, 1, 55)});

        // 100 − 2 × 6 = 88: the stock is kept in pieces although the line counts packs. The free
        // line names no product and so moves no stock.
        QCOMPARE(stockOf(db, packs), 88.0);
        QCOMPARE(stockOf(db, piece), 9.0);
        QCOMPARE(countRows(db, "sale_items", "sale_id = ?", {id}), qint64(3));
        const auto stored = repo.getSaleById(id);
        QVERIFY(stored);
        // The sale was given with a space and no milliseconds; it comes back in the one stored
        // form.
        QCOMPARE(stored->dateTime, QString("2024-05-01T10:00:00.000"));
        QCOMPARE(*stored->cashGiven, 500.0);
        // An unknown id gives an empty optional, not an exception.
        QVERIFY(!repo.getSaleById(id + 100));

        const Rows lines = repo.getSaleItemsWithProducts(id);
        QCOMPARE(lines.size(), 3);
        // These lines carry no title of their own, so the name comes from the product; the free
        // line below shows its own.
        QCOMPARE(lines[0].value("product_title").toString(), QString("Produit P6"));
        QCOMPARE(lines[0].value("product_barcode").toString(), QString("P6"));
        QCOMPARE(lines[1].value("product_title").toString(), QString("Sac"));
        // The free line has no product to take a barcode from, and the column is null rather than
        // an empty text.
        QVERIFY(lines[1].value("product_barcode").isNull());
        // Compared as an integer because the flag has to read the same from both engines.
        QCOMPARE(lines[1].value("is_free_item").toLongLong(), qint64(1));
        // The unit is stored with the line but isn't among the columns this query returns.
        QVERIFY(!lines[0].contains("sale_unit"));
        QVERIFY(repo.getSaleItemsWithProducts(id + 100).isEmpty());

        // The same lines as records, read strictly by kind from either engine's values.
        const QList<SaleLine> records = repo.getSaleLines(id);
        QCOMPARE(records.size(), 3);
        // Both reads must give the lines in the same order, or records and rows could not be
        // matched by index.
        QCOMPARE(records[0].id, std::optional<qint64>(lines[0].value("id").toLongLong()));
        QCOMPARE(records[0].saleId, std::optional<qint64>(id));
        QCOMPARE(records[0].productId, std::optional<qint64>(packs));
        QCOMPARE(records[0].quantity, 2.0);
        QCOMPARE(records[0].unitPrice, 120.0);
        QCOMPARE(records[0].productTitle, std::optional<QString>("Produit P6"));
        QCOMPARE(records[0].productBarcode, std::optional<QString>("P6"));
        QVERIFY(!records[0].isFreeItem);
        // What is absent stays an empty optional: a free line has no product id, not a product id
        // of 0.
        QVERIFY(records[1].isFreeItem && !records[1].productId && !records[1].productBarcode);
        QCOMPARE(records[1].productTitle, std::optional<QString>("Sac"));
        QCOMPARE(records[2].productId, std::optional<qint64>(piece));
    }

    // Offline too, the stock of a sale and of a return moves product by product in ascending id,
    // whatever the order of the lines, which keep their own order: the journal replays them so.
    void stockMovesInAscendingProductId() {
        TestDatabase tdb;
        DatabaseAdapter& db = tdb.adapter();
        // Inserted in this order, the three get ascending ids, a < b < c, which the expected
        // sequence below relies on.
        const qint64 a = addProduct(db, "A", 10);
        const qint64 b = addProduct(db, "B", 10);
        const qint64 c = addProduct(db, "C", 10);
        // The lines are deliberately out of id order, and A appears twice with quantities 1 and 2.
        const qint64 id = SaleRepository().createSaleWithItems(
            makeSale("2024-05-01 10:00:00", 8), {makeLine(c, 1, 2), makeLine(a, 1, 2), makeLine(b, 1, 2), makeLine(a, 2, 2)});
        QList<qint64> lineProducts;
        for (const Row& r : db.rawQuery("SELECT product_id FROM sale_items WHERE sale_id = ? ORDER BY id", {id}))
            lineProducts << r.value("product_id").toLongLong();
        // Sorting applies to the stock movements alone; the lines keep the order the cart had.
        QCOMPARE(lineProducts, (QList<qint64>{c, a, b, a}));
        const QList<qint64> lines = lineIds(db, id);
        // The return names B, then C, then A's second line, again out of order, so a return that
        // followed its entries would be noticed.
        ReturnRepository().processReturn({entry(lines[2], 1), entry(lines[0], 1), entry(lines[3], 2)}, "Retour", id);

        QList<qint64> moved;
        // Journal ids give the order in which the writes will be replayed. The products' own
        // inserts are in there as well, hence the filter on RAW_UPDATE.
        for (const Row& row : tdb.service().sqliteAdapter()->query("sync_queue", {.orderBy = "id"})) {
            const SyncJournal::Entry e = SyncJournal::decode(row);
            // The third argument of the stock update is the product id.
            if (e.table == "products" && e.operation == "RAW_UPDATE") moved << e.data.value("args").toArray().at(2).toInteger();
        }
        // The first four come from the sale: A's two lines make two separate movements, next to
        // each other, then B and C. The last three come from the return.
        QCOMPARE(moved, (QList<qint64>{a, a, b, c, a, b, c}));
        // A sold 1 + 2 and got 2 back: 10 − 3 + 2 = 9.
        QCOMPARE(stockOf(db, a), 10.0 - 3 + 2);
        QCOMPARE(stockOf(db, b), 10.0);
        QCOMPARE(stockOf(db, c), 10.0);
    }

    // A line whose product left the catalogue keeps a readable name (the local file keeps such lines).
    void deletedProductLine() {
        TestDatabase tdb;
        DatabaseAdapter& db = tdb.adapter();
        const qint64 p = addProduct(db, "GONE", 5);
        SaleRepository repo;
        const qint64 id = repo.createSaleWithItems(makeSale("2024-05-01T10:00:00.000", 2), {makeLine(p, 1, 2)});
        // The line still holds the product's id but no title of its own, so neither source can
        // give a name and the fixed text stands in.
        db.remove("products", "id = ?", {p});
        QCOMPARE(repo.getSaleItemsWithProducts(id).value(0).value("product_title").toString(),
                 QString("Produit supprimé"));
    }

    void saleTimeIsStoredInHouseForm_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");  // empty: refused
        QTest::newRow("house form") << "2024-05-01T10:00:00.000" << "2024-05-01T10:00:00.000";
        QTest::newRow("space") << "2024-05-01 10:00:00" << "2024-05-01T10:00:00.000";
        QTest::newRow("no seconds") << "2024-05-01T10:00" << "2024-05-01T10:00:00.000";
        // The stored form stops at milliseconds, so .123456 becomes .123.
        QTest::newRow("microseconds") << "2024-05-01T10:00:00.123456" << "2024-05-01T10:00:00.123";
        // The decimal is a fraction of a second: .5 is 500 ms, not 5.
        QTest::newRow("one decimal") << "2024-05-01T09:05:07.5" << "2024-05-01T09:05:07.500";
        // A time with a zone is an instant: stored as the shop's local time of that instant.
        QTest::newRow("utc") << "2024-05-01T08:00:00.250Z"
                             << toIso(QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0, 250), QTimeZone::utc()));
        // 10:00 at +02:00 is 08:00 UTC. The expected text goes through toIso on the machine
        // running the test, so the row holds in whatever time zone that is.
        QTest::newRow("offset") << "2024-05-01T10:00:00+02:00"
                                << toIso(QDateTime(QDate(2024, 5, 1), QTime(8, 0), QTimeZone::utc()));
        QTest::newRow("french date") << "01/05/2024 10:00" << "";
        // The shape is right but the month does not exist: the value is checked, not just the
        // pattern.
        QTest::newRow("month 13") << "2024-13-01T10:00:00" << "";
        QTest::newRow("empty") << "" << "";
        // A date without a time is refused rather than taken as midnight.
        QTest::newRow("date only") << "2024-05-01" << "";
    }
    void saleTimeIsStoredInHouseForm() {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        TestDatabase tdb;
        SaleRepository repo;
        if (stored.isEmpty()) {
            // The prefix is enough, as the rest of the message may vary with the input. The count
            // after it shows that the refusal left no sale behind.
            QVERIFY(refusal([&] { repo.createSaleWithItems(makeSale(given, 10), {}); }).startsWith("Date de vente invalide"));
            QCOMPARE(countRows(tdb.adapter(), "sales"), qint64(0));
        } else {
            // A sale without lines is accepted, which lets this test look at the time alone.
            const qint64 id = repo.createSaleWithItems(makeSale(given, 10), {});
            QCOMPARE(repo.getSaleById(id)->dateTime, stored);
        }
    }

    void failureOnSecondLineStoresNothing_data() { addEngineRows(); }
    void failureOnSecondLineStoresNothing() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        const qint64 a = addProduct(db, "A", 10);
        const qint64 b = addProduct(db, "B", 10);
        // The trigger lets the sale row and the first line in and stops at the second, so there is
        // real work to roll back.
        injectInsertFailure(db, engine, "sale_items", "NEW.title = 'BOOM'");
        // Taken after the products were added, so their journal entries don't count as left over
        // from the failed sale.
        const qint64 journalBefore = journalRows(tdb);
        SaleItem second = makeLine(b, 1, 3);
        // This title has no other use than to meet the trigger's condition.
        second.title = QStringLiteral("BOOM");
        SaleRepository repo;
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 repo.createSaleWithItems(makeSale("2024-05-01T10:00:00.000", 9), {makeLine(a, 2, 3), second}));
        QCOMPARE(countRows(db, "sales"), qint64(0));
        QCOMPARE(countRows(db, "sale_items"), qint64(0));
        // The first line would have taken 2; its stock movement is undone together with its row.
        QCOMPARE(stockOf(db, a), 10.0);
        QCOMPARE(stockOf(db, b), 10.0);
        // A journal entry that survived the rollback would send the server a sale the local
        // database doesn't hold.
        QCOMPARE(journalRows(tdb), journalBefore);
    }

    // Sales stored inside a caller's transaction stand or fall with it: a slice of sales whose
    // last one fails leaves none of them, nor their stock movements or journal entries.
    void salesInCallersTransaction_data() { addEngineRows(); }
    // Uses the static overload that takes the adapter of an open transaction, instead of the
    // member that is called without one.
    void salesInCallersTransaction() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        const qint64 p = addProduct(db, "T", 50);
        const qint64 journalBefore = journalRows(tdb);
        // Lives outside the transaction on purpose: a rollback can't empty it, so it tells
        // afterwards how far the lambda got.
        QList<qint64> ids;
        QVERIFY_THROWS_EXCEPTION(std::exception, db.transaction([&](DatabaseAdapter& tx) {
            ids << SaleRepository::createSaleWithItems(tx, makeSale("2024-05-01T10:00:00.000", 4), {makeLine(p, 2, 2)});
            ids << SaleRepository::createSaleWithItems(tx, makeSale("2024-05-01T10:01:00.000", 6), {makeLine(p, 3, 2)});
            QCOMPARE(stockOf(tx, p), 45.0);  // the open transaction sees its own writes
            // The unreadable time is refused after two sales were written, and the exception
            // leaving the lambda is what rolls the transaction back.
            SaleRepository::createSaleWithItems(tx, makeSale("not a time", 1), {makeLine(p, 1, 1)});
        }));
        // Two ids prove that the first two sales went through and were then undone; had the first
        // one failed, the empty tables below would prove little.
        QCOMPARE(ids.size(), 2);
        QCOMPARE(countRows(db, "sales"), qint64(0));
        QCOMPARE(countRows(db, "sale_items"), qint64(0));
        QCOMPARE(stockOf(db, p), 50.0);
        QCOMPARE(journalRows(tdb), journalBefore);

        // The same two sales without the failing third are committed, which shows that the
        // rollback came from the failure and not from the nesting.
        db.transaction([&](DatabaseAdapter& tx) {
            SaleRepository::createSaleWithItems(tx, makeSale("2024-05-01 10:00", 4), {makeLine(p, 2, 2)});
            SaleRepository::createSaleWithItems(tx, makeSale("2024-05-01T10:01:00", 6), {makeLine(p, 3, 2)});
        });
        // Both were given in shortened forms; finding them by the full form shows that the static
        // overload normalises the time as well.
        QCOMPARE(countRows(db, "sales", "date_time IN (?, ?)", {"2024-05-01T10:00:00.000", "2024-05-01T10:01:00.000"}),
                 qint64(2));
        // 50 − 2 − 3 = 45, so the rolled-back attempt left no trace in the stock.
        QCOMPARE(stockOf(db, p), 45.0);
    }

    void historyFilters_data() { addEngineRows(); }
    void historyFilters() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        SaleRepository repo;
        const qint64 s1 = repo.createSaleWithItems(makeSale("2024-05-01T09:00:00.000", 50, "cash"), {});
        // This sale and the next share one timestamp, so the date alone can't order them.
        const qint64 s2 = repo.createSaleWithItems(makeSale("2024-05-02T10:00:00.000", 150, "card"), {});
        const qint64 s3 = repo.createSaleWithItems(makeSale("2024-05-02T10:00:00.000", 250, "cash"), {});
        const qint64 s4 = repo.createSaleWithItems(makeSale("2024-05-03T11:00:00.000", 350, "check"), {});
        const QString now = nowIso();
        const qint64 alice = db.insert("customers", {{"name", "Alice"}, {"created_at", now}, {"updated_at", now}});
        const qint64 bob = db.insert("customers", {{"name", "Bob"}, {"created_at", now}, {"updated_at", now}});
        // A sale belongs to a customer through a points movement that names both; Alice gets s2
        // and s4 this way.
        for (qint64 sale : {s2, s4})
            db.insert("loyalty_transactions",
                      {{"customer_id", alice}, {"sale_id", sale}, {"points", qint64(3)}, {"reason", "sale"}, {"created_at", now}});
        // Bob's movement names no sale. A filter that matched on the customer alone would have
        // something to go wrong with here.
        db.insert("loyalty_transactions",
                  {{"customer_id", bob}, {"sale_id", QVariant()}, {"points", qint64(5)}, {"reason", "manual_adjust"}, {"created_at", now}});

        const auto ids = [](const QList<Sale>& sales) {
            QList<qint64> out;
            for (const Sale& s : sales) out << *s.id;
            return out;
        };
        // Newest first; one millisecond holding two sales is ordered by id, so pages never overlap.
        QCOMPARE(ids(repo.getSalesWithFilters({}, 10)), (QList<qint64>{s4, s3, s2, s1}));
        // The third argument is a page number counted from 0, not a number of rows to skip: page 1
        // of 2 rows passes over s4 and s3. As an offset of 1 it would give s3 and s2.
        QCOMPARE(ids(repo.getSalesWithFilters({}, 2, 1)), (QList<qint64>{s2, s1}));
        QCOMPARE(repo.countSalesWithFilters({}), qint64(4));

        SaleFilter f;
        f.from = QDateTime(QDate(2024, 5, 2), QTime(0, 0));
        // s4 was sold at exactly 11:00, so an exclusive end would lose it.
        f.to = QDateTime(QDate(2024, 5, 3), QTime(11, 0));  // inclusive
        QCOMPARE(ids(repo.getSalesWithFilters(f, 10)), (QList<qint64>{s4, s3, s2}));
        // Added to the date range still set in f: the conditions are combined, and the cash sale
        // s1 stays out because it is too early.
        f.paymentMode = "cash";
        QCOMPARE(ids(repo.getSalesWithFilters(f, 10)), (QList<qint64>{s3}));
        // Starts from an empty filter again, as the earlier conditions would otherwise still
        // apply.
        f = {};
        // Both bounds are inclusive: s2 is exactly 150 and s3 exactly 250.
        f.minAmount = 150;
        f.maxAmount = 250;
        QCOMPARE(ids(repo.getSalesWithFilters(f, 10)), (QList<qint64>{s3, s2}));
        // The count must follow the same conditions as the list, or the number of pages would be
        // off.
        QCOMPARE(repo.countSalesWithFilters(f), qint64(2));
        f = {};
        f.customerIds = {alice};
        QCOMPARE(ids(repo.getSalesWithFilters(f, 10)), (QList<qint64>{s4, s2}));
        f.customerIds = {bob};  // points without a sale find no sale
        QCOMPARE(repo.countSalesWithFilters(f), qint64(0));
        // An empty list means no condition on the customer, not "no customer matches".
        f.customerIds = {};
        QCOMPARE(repo.countSalesWithFilters(f), qint64(4));

        const QList<Sale> range = repo.getSalesByDateRange(QDateTime(QDate(2024, 5, 1), QTime(9, 0)),
                                                           QDateTime(QDate(2024, 5, 2), QTime(10, 0)));
        // s1 lies exactly on the start and s2 and s3 exactly on the end; all three are in, newest
        // first.
        QCOMPARE(ids(range), (QList<qint64>{s3, s2, s1}));
    }

    void partialThenFullReturn_data() { addEngineRows(); }
    void partialThenFullReturn() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        const qint64 p = addProduct(db, "R", 20);
        const qint64 packs = addProduct(db, "PK", 20);
        SaleRepository repo;
        // 2 × 25 + 60 = 110 with no discount, so refunds equal the line prices. Stock falls to 20
        // − 2 = 18 and 20 − 6 = 14.
        const qint64 id = repo.createSaleWithItems(makeSale("2024-05-01T10:00:00.000", 110),
                                                   {makeLine(p, 2, 25), makeLine(packs, 1, 60, "pack", 6)});
        const QList<qint64> lines = lineIds(db, id);
        QCOMPARE(stockOf(db, p), 18.0);
        QCOMPARE(stockOf(db, packs), 14.0);

        // Takes one of the two pieces and the whole pack: 25 + 60 = 85 refunded, with one piece
        // still out.
        ReturnRepository().processReturn({entry(lines[0], 1), entry(lines[1], 1)}, "Abîmé", id);
        QCOMPARE(stockOf(db, p), 19.0);
        QCOMPARE(stockOf(db, packs), 20.0);  // one pack of six comes back
        QVERIFY(!repo.getSaleById(id)->isCancelled);
        // Counted in the line's unit: the pack shows as 1 although 6 went back to stock.
        QCOMPARE(ReturnRepository().getReturnedQuantitiesBySale(id), (QMap<qint64, double>{{lines[0], 1.0}, {lines[1], 1.0}}));

        // Sets the second return a minute after the first, so the order of the two and the
        // cancellation time below are unambiguous.
        Clock::advance(60000);
        // The pack is already back in full; its entry of 0 has to be ignored rather than refused.
        ReturnRepository().processReturn({entry(lines[0], 1), entry(lines[1], 0)}, "Client parti", id);
        QCOMPARE(stockOf(db, p), 20.0);
        // With nothing left to return, the sale itself becomes cancelled and takes the reason and
        // time of the return that completed it.
        const Sale cancelled = *repo.getSaleById(id);
        QVERIFY(cancelled.isCancelled);
        QCOMPARE(*cancelled.cancellationReason, QString("Client parti"));
        QCOMPARE(*cancelled.cancelledAt, nowIso());

        const Rows returns = ReturnRepository().getReturnsBySale(id);
        QCOMPARE(returns.size(), 2);
        // Newest first. "full" means that this return completed the sale, not that it took
        // everything: it brought back one piece for 25.
        QCOMPARE(returns[0].value("return_type").toString(), QString("full"));
        QCOMPARE(returns[1].value("return_type").toString(), QString("partial"));
        // The calls name nobody, so this is the value a return gets by default.
        QCOMPARE(returns[1].value("processed_by").toString(), QString("manager"));
        QCOMPARE(returns[1].value("total_refund").toDouble(), 85.0);
        QCOMPARE(returns[0].value("total_refund").toDouble(), 25.0);
        const QVariantList firstItems = returns[1].value("items").toList();
        QCOMPARE(firstItems.size(), 2);
        QCOMPARE(firstItems[0].toMap().value("product_title").toString(), QString("Produit R"));
        // The pack's own share of the 85: one line of 60, not multiplied by the six pieces inside.
        QCOMPARE(firstItems[1].toMap().value("refund_amount").toDouble(), 60.0);
        QCOMPARE(returns[0].value("items").toList().size(), 1);  // the 0 entry was dropped

        QCOMPARE(refusal([&] { ReturnRepository().processReturn({entry(lines[0], 1)}, "x", id); }),
                 QString("Cette vente a déjà été intégralement retournée"));
        // The refused third attempt added no return and, as the next check shows, no stock.
        QCOMPARE(countRows(db, "sale_returns"), qint64(2));
        QCOMPARE(stockOf(db, p), 20.0);
        QVERIFY(ReturnRepository().getReturnsBySale(id + 1).isEmpty());
    }

    // Quantities compare with a billionth of slack; a line named twice counts once, summed.
    void returnedQuantityChecks_data() {
        QTest::addColumn<QList<double>>("quantities");  // entries, all on the one line of 2
        QTest::addColumn<QString>("refusal");           // empty: accepted as a full return
        QTest::newRow("exact") << QList<double>{2} << "";
        QTest::newRow("half a billionth over") << QList<double>{2 + 0.5e-9} << "";
        QTest::newRow("2.001") << QList<double>{2.001} << "Quantité à retourner invalide pour l'article %1";
        // Each entry alone would fit into 2; their sum of 2.5 does not. Checking entry by entry
        // would let it through.
        QTest::newRow("same line twice, too much") << QList<double>{1.5, 1} << "Quantité à retourner invalide pour l'article %1";
        QTest::newRow("same line twice, whole") << QList<double>{1, 1} << "";
        // Entries of zero or less are dropped first, and since none remains, the request is
        // refused as empty instead of for its quantity.
        QTest::newRow("only zeros") << QList<double>{0, 0, -1} << "Aucun article à retourner";
    }
    void returnedQuantityChecks() {
        QFETCH(QList<double>, quantities);
        QFETCH(QString, refusal);
        TestDatabase tdb;
        DatabaseAdapter& db = tdb.adapter();
        // Starts at 0, so the sale brings the stock to −2: selling more than is in stock is
        // allowed.
        const qint64 p = addProduct(db, "Q", 0);
        SaleRepository repo;
        const qint64 id = repo.createSaleWithItems(makeSale("2024-05-01T10:00:00.000", 20), {makeLine(p, 2, 10)});
        const qint64 line = lineIds(db, id).value(0);
        QList<ReturnRequestItem> request;
        for (double q : quantities) request << entry(line, q);
        if (refusal.isEmpty()) {
            ReturnRepository().processReturn(request, "ok", id);
            QVERIFY(repo.getSaleById(id)->isCancelled);
            // Entries for the same line are merged before they are stored: {1, 1} leaves one row
            // of 2.
            QCOMPARE(countRows(db, "sale_return_items"), qint64(1));
            double returned = 0;
            for (double q : quantities) returned += q;
            // The stock receives the quantity as asked, without cutting it to what was sold: 2 +
            // 0.5e-9 leaves 0.5e-9, not 0.
            QCOMPARE(stockOf(db, p), -2.0 + returned);
        } else {
            // The leading :: is needed because the fetched column named refusal hides the helper
            // function in this scope.
            QCOMPARE(::refusal([&] { ReturnRepository().processReturn(request, "x", id); }),
                     refusal.contains("%1") ? refusal.arg(line) : refusal);
            QCOMPARE(countRows(db, "sale_returns"), qint64(0));
            QCOMPARE(stockOf(db, p), -2.0);
        }
    }

    void returnRefusals() {
        TestDatabase tdb;
        DatabaseAdapter& db = tdb.adapter();
        const qint64 p = addProduct(db, "N", 0);
        SaleRepository repo;
        // The second line has a negative quantity, so the total is 50 − 2 × 10 = 30.
        const qint64 id = repo.createSaleWithItems(makeSale("2024-05-01T10:00:00.000", 30),
                                                   {makeLine(p, 1, 50), makeLine(p, -2, 10)});
        const QList<qint64> lines = lineIds(db, id);
        QCOMPARE(refusal([&] { ReturnRepository().processReturn({entry(lines[0], 1)}, "x", 999); }), QString("Vente 999 introuvable"));
        QCOMPARE(refusal([&] { ReturnRepository().processReturn({entry(9999, 1)}, "x", id); }),
                 QString("Article 9999 introuvable sur cette vente"));
        // Just the start is compared, because the message goes on after this part.
        QVERIFY(refusal([&] { ReturnRepository().processReturn({entry(lines[1], 1)}, "x", id); })
                    .startsWith(QString("L'article %1 a été vendu en quantité négative").arg(lines[1])));
        QCOMPARE(countRows(db, "sale_returns"), qint64(0));
        // The negative line cannot come back, so returning the other one completes the sale.
        ReturnRepository().processReturn({entry(lines[0], 1)}, "x", id);
        // If the negative line counted as still outstanding, this sale could never become
        // cancelled, and so never be deleted.
        QVERIFY(repo.getSaleById(id)->isCancelled);
    }

    void failureOnSecondReturnEntryStoresNothing_data() { addEngineRows(); }
    void failureOnSecondReturnEntryStoresNothing() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        const qint64 a = addProduct(db, "A", 10);
        const qint64 b = addProduct(db, "B", 10);
        SaleRepository repo;
        const qint64 id = repo.createSaleWithItems(makeSale("2024-05-01T10:00:00.000", 20),
                                                   {makeLine(a, 1, 10), makeLine(b, 1, 10)});
        const QList<qint64> lines = lineIds(db, id);
        // The condition contains the line's id, so the trigger can be created only once the sale
        // is stored. The first return item still goes in; the second one fails.
        injectInsertFailure(db, engine, "sale_return_items", QString("NEW.sale_item_id = %1").arg(lines[1]));
        const qint64 journalBefore = journalRows(tdb);
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 ReturnRepository().processReturn({entry(lines[0], 1), entry(lines[1], 1)}, "x", id));
        QCOMPARE(countRows(db, "sale_returns"), qint64(0));
        QCOMPARE(countRows(db, "sale_return_items"), qint64(0));
        // 9 is the stock after the sale: the unit that the first entry would have put back is
        // undone too.
        QCOMPARE(stockOf(db, a), 9.0);
        QCOMPARE(stockOf(db, b), 9.0);
        // The two entries together would have completed the sale, so a cancellation that escaped
        // the rollback would show here.
        QVERIFY(!repo.getSaleById(id)->isCancelled);
        QCOMPARE(journalRows(tdb), journalBefore);
    }

    // A discounted sale never refunds more than was paid, line by line or in total.
    void discountedSaleRefundsWhatWasPaid() {
        TestDatabase tdb;
        DatabaseAdapter& db = tdb.adapter();
        const qint64 p = addProduct(db, "D", 0);
        SaleRepository repo;
        Sale sale = makeSale("2024-05-01T10:00:00.000", 180);
        // The lines come to 200 and 180 was paid, so each refund is scaled by 180 / 200: 100
        // becomes 90.
        sale.discountAmount = 20;
        const qint64 id = repo.createSaleWithItems(sale, {makeLine(p, 1, 100), makeLine(p, 1, 100)});
        const QList<qint64> lines = lineIds(db, id);
        // The basis holds the lines before the discount, the number the scaling divides by.
        QCOMPARE(ReturnRepository().getRefundBasis(id).linesTotal, 200.0);
        ReturnRepository().processReturn({entry(lines[0], 1)}, "x", id);
        QCOMPARE(ReturnRepository().getRefundBasis(id).alreadyRefunded, 90.0);
        ReturnRepository().processReturn({entry(lines[1], 1)}, "x", id);
        const Rows returns = ReturnRepository().getReturnsBySale(id);
        // The two refunds add up to exactly what was paid, not to the 200 of the lines.
        QCOMPARE(returns[0].value("total_refund").toDouble() + returns[1].value("total_refund").toDouble(), 180.0);
        // The discount is spread over the items as well, not just taken off the total. Both
        // returns carry 90, so the check doesn't depend on their order.
        QCOMPARE(returns[1].value("items").toList()[0].toMap().value("refund_amount").toDouble(), 90.0);
    }

    void deletingCancelledSaleLeavesNoDanglingRow_data() { addEngineRows(); }
    void deletingCancelledSaleLeavesNoDanglingRow() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        const qint64 p = addProduct(db, "X", 10);
        SaleRepository repo;
        // A second sale of the same product and customer, which must come through the deletion of
        // the other untouched.
        const qint64 keep = repo.createSaleWithItems(makeSale("2024-05-01T09:00:00.000", 10), {makeLine(p, 1, 10)});
        const qint64 id = repo.createSaleWithItems(makeSale("2024-05-01T10:00:00.000", 30),
                                                   {makeLine(p, 1, 10), makeLine(p, 2, 10)});
        const QString now = nowIso();
        const qint64 customer = db.insert("customers", {{"name", "C"}, {"created_at", now}, {"updated_at", now}});
        for (qint64 sale : {keep, id})
            db.insert("loyalty_transactions",
                      {{"customer_id", customer}, {"sale_id", sale}, {"points", qint64(10)}, {"reason", "sale"}, {"created_at", now}});

        // A sale that isn't cancelled can't be deleted; the next line checks that the refusal came
        // before its lines were removed.
        QCOMPARE(refusal([&] { repo.deleteSale(id); }), QString("Annuler la vente avant de la supprimer"));
        QCOMPARE(countRows(db, "sale_items", "sale_id = ?", {id}), qint64(2));
        QCOMPARE(refusal([&] { repo.deleteSale(id + 100); }), QString("Vente %1 introuvable").arg(id + 100));

        const QList<qint64> lines = lineIds(db, id);
        // Deletion needs a cancelled sale, and the two returns get it there: 1 of the first line,
        // then 2 of the second. It also leaves two returns with items to clean up.
        ReturnRepository().processReturn({entry(lines[0], 1)}, "partiel", id);
        ReturnRepository().processReturn({entry(lines[1], 2)}, "reste", id);
        QVERIFY(repo.getSaleById(id)->isCancelled);
        repo.deleteSale(id);

        QVERIFY(!repo.getSaleById(id));
        QCOMPARE(countRows(db, "sale_items", "sale_id = ?", {id}), qint64(0));
        // Counted over the whole table, which works because the kept sale has no return.
        QCOMPARE(countRows(db, "sale_returns"), qint64(0));
        QCOMPARE(countRows(db, "sale_return_items"), qint64(0));
        // The points movement outlives its sale: it stays with the customer, and just its link to
        // the sale becomes NULL.
        QCOMPARE(countRows(db, "loyalty_transactions"), qint64(2));
        QCOMPARE(countRows(db, "loyalty_transactions", "sale_id IS NULL"), qint64(1));
        QCOMPARE(countRows(db, "sale_items", "sale_id = ?", {keep}), qint64(1));
        QCOMPARE(countRows(db, "loyalty_transactions", "sale_id = ?", {keep}), qint64(1));
        // 10 − 1 − 3 + 3 = 9: what remains sold is the one piece of the kept sale.
        QCOMPARE(stockOf(db, p), 9.0);  // the returns restocked; deleting changes no stock
    }

    // A day's cash counts what its cash sales took in and what their returns paid out that day; a
    // deletion takes the sale with its returns. A cash sale returned (in part) on another day than
    // it was sold: deleting it would move both days' cash, so it is refused and nothing changes.
    // Sold and returned on one day, the two leave together; paid by card, no cash moves: deleted,
    // and every day's cash is as before.
    void deletingChangesNoDaysCash_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("soldAt");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("refused");
        QStringList engines{"sqlite"};
        // With CI set to "true" the postgres rows are added even when hasPostgres() says no.
        if (hasPostgres() || qEnvironmentVariable("CI") == QLatin1String("true")) engines << "postgres";
        for (const QString& e : engines) {
            const QByteArray n = e.toUtf8();
            // Sold on 30 April at 18:30, partly returned at 19:00 the same day, and completed on 1
            // May at noon. That last return alone makes the deletion refused.
            QTest::newRow(n + ": cash, sold yesterday, returned partly then and the rest today")
                << e << "2024-04-30T18:30:00.000" << "cash" << true;
            // Sale and returns fall at 9:00, 9:30 and 12:00 of one day, so what came in and what
            // went out cancel each other.
            QTest::newRow(n + ": cash, sold and returned today") << e << "2024-05-01T09:00:00.000" << "cash" << false;
            QTest::newRow(n + ": card, sold yesterday, returned today") << e << "2024-04-30T18:30:00.000" << "card" << false;
        }
    }
    void deletingChangesNoDaysCash() {
        QFETCH(QString, engine);
        QFETCH(QString, soldAt);
        QFETCH(QString, mode);
        QFETCH(bool, refused);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        const qint64 p = addProduct(db, "X", 10);
        SaleRepository repo;
        const QDateTime sold = QDateTime::fromString(soldAt, Qt::ISODateWithMs);
        // A return is dated by the clock, not by an argument, so the clock has to be moved before
        // each step.
        Clock::setFixed(sold);
        // 2 × 100 + 18.12 = 218.12, split so that the first return pays back 200 and the second
        // 18.12.
        const qint64 id = repo.createSaleWithItems(makeSale(soldAt, 218.12, mode), {makeLine(p, 2, 100), makeLine(p, 1, 18.12)});
        const QList<qint64> lines = lineIds(db, id);
        Clock::setFixed(sold.addSecs(1800));
        ReturnRepository().processReturn({entry(lines[0], 2)}, "partiel", id);
        // In the "yesterday" rows this crosses midnight; in the "today" row it stays on the day of
        // the sale.
        Clock::setFixed(QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
        ReturnRepository().processReturn({entry(lines[1], 1)}, "reste", id);
        QVERIFY(repo.getSaleById(id)->isCancelled);

        // Read as the closing reads them.
        const auto days = [] {
            // Both days are read each time, since a deletion could shift the cash of the one it
            // isn't aimed at. Reading at 20:00 comes after all the sales and returns of either
            // day.
            QList<DayStats> stats;
            for (const QDate& d : {QDate(2024, 4, 30), QDate(2024, 5, 1)})
                stats << CashierCloseService::instance().computeDayStats(QDateTime(d, QTime(20, 0)));
            return stats;
        };
        const QList<DayStats> before = days();
        // Shows first that the setup does what it claims: cash returns paid out 200 + 18.12 over
        // the two days, a card return none. Rounding removes the binary residue of the sum.
        QCOMPARE(roundCents(before[0].totalCashRefunds + before[1].totalCashRefunds), mode == "cash" ? 218.12 : 0.0);

        if (refused) {
            QCOMPARE(refusal([&] { repo.deleteSale(id); }), SaleRepository::kReturnedOnOtherDay);
            QVERIFY(repo.getSaleById(id));
            QCOMPARE(countRows(db, "sale_items", "sale_id = ?", {id}), qint64(2));
            QCOMPARE(countRows(db, "sale_returns", "sale_id = ?", {id}), qint64(2));
            QCOMPARE(countRows(db, "sale_return_items"), qint64(2));
            // Compares the whole statistics of both days, as a refused deletion must change none
            // of them.
            QVERIFY(days() == before);
            // The checks below are for a deletion that went through.
            return;
        }
        repo.deleteSale(id);
        QVERIFY(!repo.getSaleById(id));
        QCOMPARE(countRows(db, "sale_returns"), qint64(0));
        const QList<DayStats> after = days();
        // Just the two cash figures are compared: the sale and its refunds do leave the day's
        // other figures. In the cash row, 218.12 in and 218.12 out disappear together, so the
        // expected cash stays put.
        for (int d = 0; d < 2; ++d) {
            QCOMPARE(after[d].expectedCash, before[d].expectedCash);
            QCOMPARE(after[d].openingCash, before[d].openingCash);
        }
    }
};

// The class has Q_OBJECT inside a .cpp, so the generated .moc has to be included after it, or its
// meta-object code would not be linked in.
KESTROVA_TEST(SaleRepositoryTest)
#include "sale_repository_test.moc"
