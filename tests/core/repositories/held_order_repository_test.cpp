// Held carts in the active store: the count the limit uses, rows that do not read, lines whose
// product is gone, and a row that another till took first; on every engine.
#include "core/repositories/held_order_repository.h"
#include "sale_repository_fixtures.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

CartItem freeLine(const QString& title, double price) {
    CartItem line;
    line.product = CartItem::inMemoryProduct("FREE-1", title, price);
    line.isFreeItem = true;
    return line;
}

void storeRow(DatabaseAdapter& db, const QString& label, const QString& json, const QString& at) {
    db.insert("held_orders", Row{{"label", label}, {"cart_json", json}, {"created_at", at}});
}

QStringList labels(const QList<HeldOrder>& orders) {
    QStringList out;
    for (const HeldOrder& o : orders) out << o.label;
    return out;
}

} // namespace

class HeldOrderRepositoryTest : public QObject {
    Q_OBJECT
private slots:
    // A bad row is skipped alone: the carts after it are still read, and the limit counts only
    // the carts handed back, while count() tells what the table holds.
    void unreadableRowsAreSkippedOneByOne_data() { addEngineRows(); }
    void unreadableRowsAreSkippedOneByOne() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        storeRow(db, "Bon 1", "[]", "2026-03-01T09:00:00.000");
        storeRow(db, "Texte", "pas du JSON", "2026-03-01T10:00:00.000");
        storeRow(db, "Mauvaise ligne", "[{\"productId\":null,\"quantity\":\"2\"}]", "2026-03-01T11:00:00.000");
        storeRow(db, "Sans date", "[]", "hier");
        storeRow(db, "Bon 2", "[]", "2026-03-01T12:00:00.000");
        storeRow(db, "Bon 3", "[]", "2026-03-01T13:00:00.000");
        HeldOrderRepository repo;
        QCOMPARE(repo.count(), qint64(6));
        QCOMPARE(labels(repo.getAll(5)), (QStringList{"Bon 1", "Bon 2", "Bon 3"}));
        QCOMPARE(labels(repo.getAll(2)), (QStringList{"Bon 1", "Bon 2"}));
    }

    // A catalogue line whose product is gone comes back from its saved fields, without its link.
    void lineOfAGoneProductIsRebuilt_data() { addEngineRows(); }
    void lineOfAGoneProductIsRebuilt() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        DatabaseAdapter& db = tdb.adapter();
        const qint64 kept = addProduct(db, "111", 10, "Gardé");
        const qint64 gone = addProduct(db, "999", 10, "Parti");
        storeRow(db, "Attente 1",
                 QStringLiteral("[{\"productId\":%1,\"barcode\":\"111\",\"title\":\"x\",\"retailPrice\":1,\"taxRate\":0,"
                                "\"quantity\":2,\"lineDiscountDa\":0,\"selectedUnit\":\"piece\",\"variantLabel\":null,"
                                "\"variantPriceOverride\":null,\"variantQuantity\":null},"
                                "{\"productId\":%2,\"barcode\":\"999\",\"title\":\"Parti\",\"retailPrice\":1250,"
                                "\"taxRate\":0.19,\"quantity\":3,\"lineDiscountDa\":50,\"selectedUnit\":\"piece\","
                                "\"variantLabel\":\"Pack 6\",\"variantPriceOverride\":1300,\"variantQuantity\":6}]")
                     .arg(kept)
                     .arg(gone),
                 "2026-03-01T09:00:00.000");
        db.remove("products", "id = ?", {gone});

        const QList<HeldOrder> orders = HeldOrderRepository().getAll(5);
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().items.size(), 2);
        const CartItem current = orders.first().items.at(0);
        QCOMPARE(current.product.id, std::optional<qint64>(kept));
        QCOMPARE(current.product.title, QString("Gardé"));  // read again from the catalogue
        const CartItem rebuilt = orders.first().items.at(1);
        QVERIFY(!rebuilt.product.id);
        QVERIFY(rebuilt.isUnreferenced());
        QCOMPARE(rebuilt.product.barcode, QString("999"));
        QCOMPARE(rebuilt.product.title, QString("Parti"));
        QCOMPARE(rebuilt.product.taxRate, 0.19);
        QCOMPARE(rebuilt.quantity, 3.0);
        QCOMPARE(rebuilt.lineDiscountDa, 50.0);
        QCOMPARE(rebuilt.variantLabel, std::optional<QString>("Pack 6"));
        QCOMPARE(rebuilt.catalogPrice(), 1300.0);
        QVERIFY(!rebuilt.unknownProductRecordId);
    }

    // Two tills list the same cart; only the first remove takes it.
    void secondRemoveTakesNothing_data() { addEngineRows(); }
    void secondRemoveTakesNothing() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        HeldOrderRepository repo;
        const qint64 id = repo.create("Attente 1", {freeLine("Sac", 10)});
        QCOMPARE(repo.getAll(5).first().items.first().product.title, QString("Sac"));
        QVERIFY(repo.remove(id));
        QVERIFY(!repo.remove(id));
        QCOMPARE(repo.count(), qint64(0));
    }
};

KESTROVA_TEST(HeldOrderRepositoryTest)
#include "held_order_repository_test.moc"
