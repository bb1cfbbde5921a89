// Several tills on one server: two connections to one server schema storing, at the same moment,
// sales and returns of the same products in opposite line orders; and a transaction the server
// aborts for a clash, run again whole.
#include "core/checkout/checkout_service.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_mode_adapter.h"
#include "core/database/sync/journal_identity.h"
#include "core/phone_link/phone_sale_store.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "log_capture.h"
#include "test_database.h"
#include "test_registry.h"
#include "two_tills.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::test;
using namespace kestrova::test::tills;

namespace {

phone::PhoneSale phoneSale(const QList<Product>& order) {
    phone::PhoneSale s;
    s.sale.dateTime = nowIso();
    s.sale.paymentMode = "cash";
    for (const Product& p : order) {
        SaleItem item;
        item.productId = p.id;
        item.quantity = 1;
        item.unitPrice = p.retailPrice;
        item.catalogPrice = p.retailPrice;
        s.items << item;
        s.sale.totalAmount += p.retailPrice;
    }
    return s;
}

// Refuses the first `times` rows written to the table with the given SQLSTATE; the count is a
// sequence, which a rollback does not take back.
void refuseRows(DatabaseAdapter& db, const QString& table, const QString& state, int times) {
    db.execute("CREATE SEQUENCE refusals");
    db.execute(QStringLiteral("CREATE FUNCTION refuse_rows() RETURNS trigger AS $$ BEGIN "
                              "IF nextval('refusals') <= %1 THEN RAISE EXCEPTION 'refused by the test' USING ERRCODE = '%2'; "
                              "END IF; RETURN NEW; END $$ LANGUAGE plpgsql")
                   .arg(times)
                   .arg(state));
    db.execute(QStringLiteral("CREATE TRIGGER refuse_rows BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION refuse_rows()").arg(table));
}

Row expense(const QString& label) {
    return {{"date", "2024-05-01"}, {"category", "other"}, {"label", label}, {"amount", 5.0},
            {"payment_mode", "cash"}, {"created_at", "2024-05-01T10:00:00.000"}};
}

} // namespace

class ConcurrentTillsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { KESTROVA_REQUIRE_PG(); }

    // Two tills sell products A and B at the same moment, one in the order A, B, the other B, A:
    // every sale is stored once, none is refused, the stocks are exact, and each sale keeps the
    // order of its lines.
    void oppositeLineOrders_data() {
        QTest::addColumn<QString>("second");
        QTest::newRow("checkout against checkout") << "checkout";
        QTest::newRow("checkout against a phone sale") << "phone";
        QTest::newRow("checkout against a phone batch") << "batch";
    }
    void oppositeLineOrders() {
        QFETCH(QString, second);
        TestDatabase db("postgres");
        const Product a = addProduct(db.adapter(), "A");
        const Product b = addProduct(db.adapter(), "B");
        OtherTill other(*db.serverSchema());
        CheckoutService firstTill;
        CheckoutService secondTill(other.adapter);
        PhoneSaleStore phone(other.adapter);

        QList<qint64> firstSales, secondSales;
        Race race;
        race.run(
            kRounds, [&](int) { firstSales << firstTill.checkout(cart({a, b})).sale.id.value_or(0); },
            [&](int) {
                if (second == "checkout") {
                    secondSales << secondTill.checkout(cart({b, a})).sale.id.value_or(0);
                } else if (second == "phone") {
                    secondSales << phone.store(phoneSale({b, a}));
                } else {
                    // Two sales of one product each in one transaction, B's first.
                    QList<PhoneSaleStore::Outcome> outcomes;
                    if (!phone.storeSlice({phoneSale({b}), phoneSale({a})}, 0, 2, outcomes))
                        throw DatabaseError("the batch was not stored");
                    for (const auto& o : outcomes) secondSales << o.saleId;
                }
            });

        QCOMPARE(race.refused, QStringList());
        // The tills took the rows in one order: the server never had to abort one of them.
        QCOMPARE(race.reruns, 0);
        const int perSecondRound = second == "batch" ? 2 : 1;
        QCOMPARE(firstSales.size(), kRounds);
        QCOMPARE(secondSales.size(), kRounds * perSecondRound);
        DatabaseAdapter& server = db.adapter();
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sales"), qint64(kRounds * (1 + perSecondRound)));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sale_items"), qint64(kRounds * 4));
        // Each answered id is one stored sale, none twice.
        for (const QList<qint64>& ids : {firstSales, secondSales})
            for (qint64 id : ids) QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sales WHERE id = ?", {id}), qint64(1));
        QCOMPARE(stockOf(server, *a.id), kStock - 2 * kRounds);
        QCOMPARE(stockOf(server, *b.id), kStock - 2 * kRounds);
        if (second != "batch") {
            const Rows lines = server.rawQuery("SELECT product_id FROM sale_items WHERE sale_id = ? ORDER BY id", {secondSales.first()});
            QCOMPARE(lines.value(0).value("product_id").toLongLong(), *b.id);
            QCOMPARE(lines.value(1).value("product_id").toLongLong(), *a.id);
        }
    }

    // A return of lines B then A made while another till sells A then B: both stand, once each.
    void returnRacesASale() {
        TestDatabase db("postgres");
        const Product a = addProduct(db.adapter(), "A");
        const Product b = addProduct(db.adapter(), "B");
        QList<QPair<qint64, QList<ReturnRequestItem>>> returns;
        for (int i = 0; i < kRounds; ++i) {
            const phone::PhoneSale both = phoneSale({a, b});
            const qint64 sale = SaleRepository().createSaleWithItems(both.sale, both.items);
            const Rows lines = db.adapter().rawQuery("SELECT id, product_id FROM sale_items WHERE sale_id = ? ORDER BY product_id DESC", {sale});
            QList<ReturnRequestItem> request;
            for (const Row& l : lines) request << ReturnRequestItem{l.value("id").toLongLong(), std::nullopt, 1.0};
            returns << qMakePair(sale, request);
        }
        OtherTill other(*db.serverSchema());
        CheckoutService secondTill(other.adapter);
        ReturnRepository returnsDesk;

        QList<qint64> sold;
        Race race;
        race.run(
            kRounds, [&](int i) { returnsDesk.processReturn(returns.at(i).second, "Retour client", returns.at(i).first); },
            [&](int) { sold << secondTill.checkout(cart({a, b})).sale.id.value_or(0); });

        QCOMPARE(race.refused, QStringList());
        QCOMPARE(race.reruns, 0);
        DatabaseAdapter& server = db.adapter();
        QCOMPARE(sold.size(), kRounds);
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sale_returns"), qint64(kRounds));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sale_return_items"), qint64(2 * kRounds));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sales WHERE is_cancelled = 1"), qint64(kRounds));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sales"), qint64(2 * kRounds));
        // Sold before, given back, sold again.
        QCOMPARE(stockOf(server, *a.id), kStock - kRounds);
        QCOMPARE(stockOf(server, *b.id), kStock - kRounds);
    }

    // A write the server aborts for a clash runs again from its start, a few times, each new run
    // logged; only a deadlock or a serialization failure does, any other refusal is passed on.
    void clashRunsTheTransactionAgain_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("caughtInside");
        QTest::addColumn<int>("runs");
        QTest::addColumn<bool>("stored");
        QTest::newRow("deadlock twice") << "40P01" << 2 << false << 3 << true;
        QTest::newRow("serialization failure once") << "40001" << 1 << false << 2 << true;
        QTest::newRow("clash caught by the action itself") << "40P01" << 1 << true << 2 << true;
        QTest::newRow("clashing on every run") << "40001" << 100 << false << 5 << false;
        QTest::newRow("lock time-out: not run again") << "55P03" << 1 << false << 1 << false;
        QTest::newRow("unique violation: not run again") << "23505" << 1 << false << 1 << false;
    }
    void clashRunsTheTransactionAgain() {
        QFETCH(QString, state);
        QFETCH(int, refusals);
        QFETCH(bool, caughtInside);
        QFETCH(int, runs);
        QFETCH(bool, stored);
        TestDatabase db("postgres");
        refuseRows(db.adapter(), "expenses", state, refusals);
        const qint64 identitiesBefore = scalar(db.adapter(), "SELECT COUNT(*) FROM sync_applied");

        LogCapture log;
        int calls = 0;
        QList<qint64> ids;
        QString error;
        try {
            db.adapter().transaction([&](DatabaseAdapter& tx) {
                ++calls;
                ids.clear();
                if (caughtInside) {
                    try {
                        ids << tx.insert("expenses", expense("first"));
                    } catch (const std::exception&) {
                        // the action goes on as if the row did not matter
                    }
                } else {
                    ids << tx.insert("expenses", expense("first"));
                }
                ids << tx.insert("expenses", expense("second"));
            });
        } catch (const std::exception& e) {
            error = errorText(e);
        }

        QCOMPARE(calls, runs);
        QCOMPARE(log.linesWith("[DB] PG transaction aborted by the server").size(), runs - 1);
        QCOMPARE(error.isEmpty(), stored);
        if (!stored) QVERIFY2(error.contains("refused by the test"), qPrintable(error));
        DatabaseAdapter& server = db.adapter();
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM expenses"), qint64(stored ? 2 : 0));
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sync_applied"), identitiesBefore + (stored ? 1 : 0));
        if (stored) {
            // The ids the caller holds and the write's recorded identity are those of the run that
            // committed.
            QCOMPARE(ids.size(), 2);
            QCOMPARE(scalar(server, "SELECT COUNT(*) FROM expenses WHERE id IN (?, ?)", {ids.at(0), ids.at(1)}), qint64(2));
            const QString recorded = server.rawQuery("SELECT inserted FROM sync_applied ORDER BY created_at DESC LIMIT 1")
                                         .value(0).value("inserted").toString();
            QCOMPARE(JournalIdentity::decode(recorded).value("expenses"), ids);
        }
    }

    // A checkout the server aborts once is stored once, under the id the till is given.
    void checkoutRunAgainIsStoredOnce() {
        TestDatabase db("postgres");
        const Product a = addProduct(db.adapter(), "A");
        const Product b = addProduct(db.adapter(), "B");
        refuseRows(db.adapter(), "sale_items", "40P01", 1);
        const SaleResult result = CheckoutService().checkout(cart({b, a}));
        DatabaseAdapter& server = db.adapter();
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sales"), qint64(1));
        QCOMPARE(scalar(server, "SELECT id FROM sales"), result.sale.id.value_or(0));
        QCOMPARE(result.items.size(), 2);
        QCOMPARE(scalar(server, "SELECT COUNT(*) FROM sale_items"), qint64(2));
        QCOMPARE(stockOf(server, *a.id), kStock - 1);
        QCOMPARE(stockOf(server, *b.id), kStock - 1);
    }
};

KESTROVA_TEST(ConcurrentTillsTest)
#include "concurrent_tills_test.moc"
