// Held carts in the active store: the count the limit uses, rows that do not read, lines whose
// product is gone, and a row that another till took first; on every engine.
#include "core/database/sqlite_adapter.h"
#include "core/repositories/held_order_repository.h"
#include "sale_repository_fixtures.h"
#include "test_database.h"
#include "test_registry.h"
#include "core/utils/errors.h"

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

    // A catalogue line whose product was deleted is dropped at reading, and counted.
    void lineOfADeletedProductIsDropped_data() { addEngineRows(); }
    void lineOfADeletedProductIsDropped() {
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

        HeldOrderRepository repo;
        const QList<HeldOrder> orders = repo.getAll();
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().items.size(), 1);
        QCOMPARE(orders.first().droppedLines, 1);
        const CartItem current = orders.first().items.at(0);
        QCOMPARE(current.product.id, std::optional<qint64>(kept));
        QCOMPARE(current.product.title, QString("Gardé"));  // read again from the catalogue

        // Taken, it is read again: a product deleted after the list was read loses its line too.
        db.remove("products", "id = ?", {kept});
        const std::optional<HeldOrder> taken = repo.take(orders.first());
        QVERIFY(taken);
        QVERIFY(taken->items.isEmpty());
        QCOMPARE(taken->droppedLines, 2);
        QCOMPARE(repo.count(), qint64(0));
        QVERIFY(!repo.take(orders.first()));
    }

    // Two tills list the same cart; only the first remove takes it.
    void secondRemoveTakesNothing_data() { addEngineRows(); }
    void secondRemoveTakesNothing() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        HeldOrderRepository repo;
        repo.create("Attente 1", {freeLine("Sac", 10)});
        const HeldOrder order = repo.getAll(5).first();
        QCOMPARE(order.items.first().product.title, QString("Sac"));
        QVERIFY(repo.remove(order));
        QVERIFY(!repo.remove(order));
        QCOMPARE(repo.count(), qint64(0));
    }

    // A held cart is taken from the store that holds it, never a cart of the same id in the other
    // store: one held offline and not moved yet, once the server is live; one of the server, while
    // it is away (refused in French, nothing taken).
    void cartIsTakenFromItsOwnStore_data() { addEngineRows(); }
    void cartIsTakenFromItsOwnStore() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        const bool online = engine == QLatin1String("postgres");
        HeldOrderRepository repo;
        const qint64 id = repo.create("Attente 1", {freeLine("Sac", 10)}).id;
        QCOMPARE(repo.getAll(5).first().onServer, online);
        DatabaseAdapter& local = *tdb.service().sqliteAdapter();
        if (online) {
            local.insert("held_orders", Row{{"id", id}, {"label", "Hors ligne"}, {"cart_json", "[]"},
                                            {"created_at", "2026-03-01T09:00:00.000"}});
            QVERIFY(repo.remove(HeldOrder{id, "Hors ligne", {}, false}));
            QCOMPARE(countRows(local, "held_orders"), qint64(0));
        } else {
            try {
                repo.remove(HeldOrder{id, "Sur le serveur", {}, true});
                QFAIL("a cart of the server was taken from the local file");
            } catch (const RuleViolation& e) {
                QCOMPARE(e.message(), QString("Ce panier est gardé sur le serveur : il sera disponible une fois "
                                              "le serveur de nouveau joignable"));
            }
        }
        QCOMPARE(labels(repo.getAll(5)), QStringList{"Attente 1"});
    }

    // A line of an unreferenced item keeps the store of its record; an older line without it
    // takes the store of its cart.
    void recordStoreOfALineIsKept_data() { addEngineRows(); }
    void recordStoreOfALineIsKept() {
        QFETCH(QString, engine);
        TestDatabase tdb(engine);
        const bool online = engine == QLatin1String("postgres");
        CartItem line;
        line.product = CartItem::inMemoryProduct("NEW1", "Piles", 150);
        line.unknownProductRecordId = 7;
        line.unknownProductRecordOnServer = !online;
        HeldOrderRepository repo;
        repo.create("Attente 1", {line});
        storeRow(tdb.adapter(), "Ancien",
                 "[{\"productId\":null,\"barcode\":\"NEW2\",\"title\":\"Colle\",\"retailPrice\":90,\"taxRate\":0,"
                 "\"quantity\":1,\"lineDiscountDa\":0,\"selectedUnit\":\"piece\",\"variantLabel\":null,"
                 "\"variantPriceOverride\":null,\"variantQuantity\":null,\"unknownProductRecordId\":8}]",
                 "2030-01-01T00:00:00.000");
        const QList<HeldOrder> orders = repo.getAll(5);
        QCOMPARE(orders.size(), 2);
        QCOMPARE(orders.at(0).items.first().unknownProductRecordOnServer, !online);
        QCOMPARE(orders.at(1).items.first().unknownProductRecordId, std::optional<qint64>(8));
        QCOMPARE(orders.at(1).items.first().unknownProductRecordOnServer, online);
    }
};

KESTROVA_TEST(HeldOrderRepositoryTest)
#include "held_order_repository_test.moc"
