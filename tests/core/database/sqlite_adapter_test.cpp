// The SQLite adapter: conflict rules, aliases, transactions and value kinds.
#include "core/database/sqlite_adapter.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

// Runs the SQLite adapter against a real database and checks what comes back: ids, row counts and
// the QVariant type of each value read. Each slot makes its own TestDatabase and goes through its
// adapter; the exact counts on products, expenses and held_orders hold only if those tables start
// empty. The transaction slots throw on purpose and then count rows through the same adapter, so
// they also need it to work after a rollback.
class SqliteAdapterTest : public QObject {
    Q_OBJECT
private slots:
    void conflictRules() {
        TestDatabase db;
        auto& a = db.adapter();
        const Row first{{"barcode", "X1"}, {"title", "Pain"}, {"created_at", "t"}, {"updated_at", "t"}};
        const qint64 id = a.insert("products", first);
        QVERIFY(id > 0);
        // An ignored insert returns 0, which the check above keeps distinct from a real id.
        QCOMPARE(a.insert("products", first, DatabaseAdapter::Conflict::Ignore), 0);
        QCOMPARE(a.rawQuery("SELECT COUNT(*) AS cnt FROM products").first().value("cnt").toLongLong(), 1);

        Row replaced = first;
        // SQLite's REPLACE deletes the clashing row and inserts a new one, so without the id here
        // the product could come back under another.
        replaced["id"] = id;
        replaced["title"] = "Pain complet";
        QCOMPARE(a.insert("products", replaced, DatabaseAdapter::Conflict::Replace), id);
        QCOMPARE(a.query("products").first().value("title").toString(), QString("Pain complet"));
    }

    void queryBuildsColumnsAndPaging() {
        TestDatabase db;
        auto& a = db.adapter();
        for (int i = 0; i < 5; ++i) a.insert("expenses", {{"date", "2026-01-0" + QString::number(i + 1)}, {"category", "other"},
                                                        {"label", "L"}, {"amount", 1.5 * i}, {"payment_mode", "cash"}, {"created_at", "t"}});
        DatabaseAdapter::Query count;
        count.columns = {"COUNT(*) as cnt"};
        const Rows counted = a.query("expenses", count);
        QCOMPARE(counted.size(), 1);
        // The type is checked apart from the value because toLongLong() would also accept the text
        // "5".
        QCOMPARE(counted.first().value("cnt").metaType().id(), int(QMetaType::LongLong));
        QCOMPARE(counted.first().value("cnt").toLongLong(), 5);

        DatabaseAdapter::Query page;
        page.orderBy = "date";
        // Sorted by date, skipping 3 of the 5 rows leaves i = 3 and 4, with amounts 4.5 and 6.
        page.offset = 3;  // an offset alone is valid
        const Rows rest = a.query("expenses", page);
        QCOMPARE(rest.size(), 2);
        QCOMPARE(rest.first().value("amount").metaType().id(), int(QMetaType::Double));
        QCOMPARE(rest.first().value("notes"), QVariant());
    }

    void transactionRollsBackOnFailure() {
        TestDatabase db;
        auto& a = db.adapter();
        QVERIFY_THROWS_EXCEPTION(std::exception, a.transaction([](DatabaseAdapter& tx) {
            tx.insert("held_orders", {{"cart_json", "[]"}, {"created_at", "t"}});
            tx.insert("held_orders", {{"cart_json", "[]"}, {"created_at", "t"}});
            throw std::runtime_error("boom");
        }));
        QCOMPARE(a.query("held_orders").size(), 0);
    }

    void transactionsDoNotNest() {
        TestDatabase db;
        auto& a = db.adapter();
        QVERIFY_THROWS_EXCEPTION(std::exception, a.transaction([](DatabaseAdapter& tx) {
            tx.insert("held_orders", {{"cart_json", "[]"}, {"created_at", "t"}});
            // The inner body is empty, so the nested call itself has to throw; the outer
            // transaction then takes the row inserted above with it.
            tx.transaction([](DatabaseAdapter&) {});
        }));
        QCOMPARE(a.query("held_orders").size(), 0);
        // The adapter is usable again afterwards.
        a.transaction([](DatabaseAdapter& tx) { tx.insert("held_orders", {{"cart_json", "[]"}, {"created_at", "t"}}); });
        QCOMPARE(a.query("held_orders").size(), 1);
    }

    void textIsNeverConvertedByAccident() {
        TestDatabase db;
        auto& a = db.adapter();
        a.insert("config", {{"key", "k"}, {"value", "12.50"}});
        const QVariant v = a.query("config", {{"value"}, "key = ?", {"k"}}).first().value("value");
        // Read as a number, the value would lose its last zero and print as 12.5.
        QCOMPARE(v.metaType().id(), int(QMetaType::QString));
        QCOMPARE(v.toString(), QString("12.50"));
    }

    void secondConnectionWritesBesideTheFirst() {
        TestDatabase db;
        db.adapter().insert("config", {{"key", "a"}, {"value", "1"}});
        SqliteConnection worker(db.localPath());
        // SQLite allows one writer at a time, so this needs the adapter's insert above to be
        // already committed.
        worker.run("INSERT INTO config (key, value) VALUES ('b', '2')");
        QCOMPARE(db.adapter().query("config", {{"value"}, "key = ?", {"b"}}).first().value("value").toString(), QString("2"));
    }
};

KESTROVA_TEST(SqliteAdapterTest)
#include "sqlite_adapter_test.moc"
