// A held cart against a PostgreSQL cluster of this test's own, with a relay that loses answers:
// whatever becomes of the answers of its hold, its take and the move of the local carts, the
// cart is held once, and a cart taken back at the till is gone from the server too.
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/local_schema.h"
#include "core/database/pg_connection.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/held_order_repository.h"
#include "features/pos/pos_provider.h"
#include "own_cluster.h"
#include "tcp_relay.h"
#include "till_on_server.h"
#include "test_database.h"
#include "test_registry.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

QList<CartItem> cartOf(const QString& title) {
    CartItem line;
    line.product = CartItem::inMemoryProduct(title, title, 150);
    line.quantity = 2;
    return {line};
}

qint64 heldOnServer(OwnCluster& cluster) { return scalar(*cluster.connect(), "SELECT COUNT(*) FROM held_orders"); }

qint64 heldLocally(DatabaseService& service) { return scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM held_orders"); }

QString uidOnServer(OwnCluster& cluster) {
    return cluster.connect()->exec("SELECT uid FROM held_orders").rows.value(0).value("uid").toString();
}

} // namespace

class HeldCartsTest : public OwnServerTest {
    Q_OBJECT

private slots:
    // The server commits the hold and its answer is lost: the till keeps the cart in its file.
    // Taken back there (and sold), it is no longer held on the server once the server is back;
    // left held, it is held there once after the till moves its carts.
    void holdWhoseAnswerIsLostIsHeldOnce_data() {
        QTest::addColumn<bool>("takenBack");
        QTest::newRow("taken back offline") << true;
        QTest::newRow("left held") << false;
    }
    void holdWhoseAnswerIsLostIsHeldOnce() {
        QFETCH(bool, takenBack);
        TcpRelay relay(cluster_->port());
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        HeldOrderRepository repo;

        relay.cutOnAnswer("COMMIT");
        repo.create("Attente 1", cartOf("Piles"));
        QVERIFY(relay.didCut());
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        QCOMPARE(heldOnServer(*cluster_), 1);  // committed there
        QCOMPARE(heldLocally(service), 1);     // and stored here
        const QList<HeldOrder> held = repo.getAll();
        QCOMPARE(held.size(), 1);
        QCOMPARE(held.first().uid, uidOnServer(*cluster_));

        if (takenBack) {
            const std::optional<HeldOrder> taken = repo.take(held.first());
            QVERIFY(taken.has_value());
            QCOMPARE(taken->items.value(0).product.title, QString("Piles"));
        }
        comeBack(service, cluster_->port());
        QCOMPARE(heldOnServer(*cluster_), takenBack ? 0 : 1);
        QCOMPARE(heldLocally(service), 0);
        QCOMPARE(repo.getAll().size(), takenBack ? 0 : 1);
        if (!takenBack) QCOMPARE(repo.getAll().first().uid, held.first().uid);
    }

    // The move of the carts held offline: its answer lost after the server committed the cart,
    // or the till killed between the insert there and the delete here. The next move finds the
    // cart there: held once.
    void moveOfHeldCartsMakesOneCart_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("answer of the move lost") << false;
        QTest::newRow("killed between insert and delete") << true;
    }
    void moveOfHeldCartsMakesOneCart() {
        QFETCH(bool, killed);
        TcpRelay relay(cluster_->port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        goAway(service);
        HeldOrderRepository repo;
        repo.create("Attente 1", cartOf("Piles"));
        const QString uid = repo.getAll().value(0).uid;
        QVERIFY(!uid.isEmpty());

        if (killed) {
            // What the move had done when the till stopped: the cart on the server, still here.
            cluster_->connect()->exec("INSERT INTO held_orders (uid, label, cart_json, created_at) "
                                      "SELECT uid, label, cart_json, created_at FROM (VALUES ($1, 'Attente 1', '[]', "
                                      "'2024-05-01T10:00:00.000')) AS v(uid, label, cart_json, created_at)", {uid});
        } else {
            relay.cutOnAnswer("COMMIT");
            pointAt(relay.port());
            recheck(service);
            QVERIFY(relay.didCut());
            QCOMPARE(service.mode(), DbMode::sqliteOffline);
            QCOMPARE(heldOnServer(*cluster_), 1);
            QCOMPARE(heldLocally(service), 1);
        }
        comeBack(service, cluster_->port());
        QCOMPARE(heldOnServer(*cluster_), 1);
        QCOMPARE(uidOnServer(*cluster_), uid);
        QCOMPARE(heldLocally(service), 0);
        QCOMPARE(repo.getAll().size(), 1);
    }

    // A cart of the server taken back while the server goes, a cart of this till's file (left by
    // a move that did not finish) under the same id. The server removed the cart (the answer of
    // the record of the take or of the commit lost): the cashier has that cart, and the server
    // holds it no more once it is back. The server went before removing it (the answer of the
    // begin or of the delete lost): refused, the cart still held there. The local cart is never
    // the one handed over.
    void takeWhoseServerGoesLeavesOneCart_data() {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<bool>("taken");
        QTest::newRow("answer of the begin lost") << QByteArray("BEGIN") << false;
        QTest::newRow("answer of the delete lost") << QByteArray("DELETE 1") << false;
        QTest::newRow("answer of the record of the take lost") << QByteArray("INSERT 0 1") << true;
        QTest::newRow("answer of the commit lost") << QByteArray("COMMIT") << true;
    }
    void takeWhoseServerGoesLeavesOneCart() {
        QFETCH(QByteArray, tag);
        QFETCH(bool, taken);
        TcpRelay relay(cluster_->port());
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        HeldOrderRepository repo;
        repo.create("Attente 1", cartOf("Piles"));
        const QList<HeldOrder> held = repo.getAll();
        QCOMPARE(held.size(), 1);
        QVERIFY(held.first().onServer);
        service.sqliteAdapter()->rawInsert("INSERT INTO held_orders (id, uid, label, cart_json, created_at) "
                                           "VALUES (?, 'local-one', 'Attente L', ?, ?)",
                                           {held.first().id, HeldOrder::linesToJson(cartOf("Lait")), kWhen});

        relay.cutOnAnswer(tag);
        std::optional<HeldOrder> back;
        QString refusal;
        try {
            back = repo.take(held.first());
        } catch (const RuleViolation& e) {
            refusal = e.message();
        }
        QVERIFY(relay.didCut());
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        QCOMPARE(back.has_value(), taken);
        if (taken) QCOMPARE(back->items.value(0).product.title, QString("Piles"));
        else
            QCOMPARE(refusal, QString("Ce panier est gardé sur le serveur : il sera disponible une fois "
                                      "le serveur de nouveau joignable"));
        QCOMPARE(heldLocally(service), 1);  // the local cart, untouched

        comeBack(service, cluster_->port());
        QCOMPARE(heldOnServer(*cluster_), taken ? 1 : 2);
        QStringList titles;
        for (const HeldOrder& order : repo.getAll()) titles << order.items.value(0).product.title;
        QCOMPARE(titles, taken ? QStringList{"Lait"} : (QStringList{"Lait", "Piles"}));  // oldest first
    }

    // The till's own list after a hold knows the cart's identity: a cart held and taken back at
    // the till whose record of the take lost its answer goes from the server all the same.
    void cartHeldAtTheTillIsTakenByItsIdentity() {
        TcpRelay relay(cluster_->port());
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        PosProvider pos(service);
        pos.addFreeItemToCart("Piles", 2, 150);
        pos.holdCart();
        QCOMPARE(pos.heldOrders().size(), 1);
        QCOMPARE(heldOnServer(*cluster_), 1);

        relay.cutOnAnswer("INSERT 0 1");
        QVERIFY(pos.restoreHeldOrder(pos.heldOrders().first().id));
        QVERIFY(relay.didCut());
        QCOMPARE(pos.cartItems().value(0).product.title, QString("Piles"));

        comeBack(service, cluster_->port());
        QCOMPARE(heldOnServer(*cluster_), 0);
    }

    // The server's takes are stamped and forgotten by the server's clock: a till whose clock is
    // half a day behind neither stamps its take in the past nor keeps a take the server is done with.
    void takesOnTheServerGoByItsClock() {
        const QByteArray zone = qgetenv("TZ");
        const QByteArray serverZone = qgetenv("PGTZ");
        const auto restore = qScopeGuard([&] {
            for (const auto& [name, value] : {std::pair{"TZ", zone}, std::pair{"PGTZ", serverZone}})
                value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
        });
        qputenv("PGTZ", "UTC");       // the server's time, for the till's sessions and this test's
        qputenv("TZ", "Etc/GMT+12");  // the till's: 12 hours behind
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        const QString serverNow = QStringLiteral("to_char(CURRENT_TIMESTAMP%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')");
        auto server = cluster_->connect();
        server->exec("INSERT INTO held_orders_taken (uid, taken_at) VALUES ('past', " +
                     serverNow.arg(" - INTERVAL '60 days 1 hour'") + ")");

        HeldOrderRepository repo;
        repo.create("Attente 1", cartOf("Piles"));
        QVERIFY(repo.take(repo.getAll().value(0)).has_value());
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM held_orders_taken WHERE uid = 'past'"), 0);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM held_orders_taken WHERE taken_at >= " +
                                     serverNow.arg(" - INTERVAL '1 minute'")),
                 1);
    }

    // Another till took the server's copy of a cart whose hold's answer was lost here: the move
    // of this till's copy does not hold it again.
    void cartTakenAtAnotherTillIsNotHeldAgain() {
        TcpRelay relay(cluster_->port());
        pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        HeldOrderRepository repo;
        relay.cutOnAnswer("COMMIT");
        repo.create("Attente 1", cartOf("Piles"));
        QVERIFY(relay.didCut());
        QCOMPARE(heldOnServer(*cluster_), 1);
        QCOMPARE(heldLocally(service), 1);

        // The other till: the server's copy taken there, as its repository takes it online.
        const QString path = dir.filePath("other.db");
        closeService();
        {
            DbConfig::saveServerIp("127.0.0.1");
            pointAt(cluster_->port());
            DatabaseService& other = openService(path);
            QVERIFY(other.isOnline());
            const QList<HeldOrder> there = repo.getAll();
            QCOMPARE(there.size(), 1);
            QVERIFY(repo.take(there.first()).has_value());
            closeService();
        }
        DbConfig::saveServerIp("127.0.0.1");
        pointAt(freePort());
        DatabaseService& again = openService(dir);
        QCOMPARE(again.mode(), DbMode::sqliteOffline);
        QCOMPARE(heldLocally(again), 1);
        comeBack(again, cluster_->port());
        QCOMPARE(heldOnServer(*cluster_), 0);
        QCOMPARE(heldLocally(again), 0);
    }

    // A file and a server of before the identity: their held carts get one each, and the carts
    // of the file move to the server as one cart each.
    void cartsOfBeforeTheIdentityGetOne() {
        QTemporaryDir dir;
        const QString path = dir.filePath("local.db");
        {
            SqliteConnection file(path);
            local_schema::open(file);
            file.exec("DROP INDEX idx_held_orders_uid");
            file.exec("ALTER TABLE held_orders DROP COLUMN uid");
            for (const char* label : {"Attente 1", "Attente 2"})
                file.run("INSERT INTO held_orders (label, cart_json, created_at) VALUES (?, ?, ?)",
                         {label, HeldOrder::linesToJson(cartOf("Piles")), kWhen});
        }
        cluster_->connect()->exec("CREATE TABLE held_orders (id SERIAL PRIMARY KEY, label TEXT, cart_json TEXT NOT NULL, "
                                  "created_at TEXT NOT NULL)");
        cluster_->connect()->exec("INSERT INTO held_orders (label, cart_json, created_at) VALUES ('Attente 3', '[]', $1)", {kWhen});

        DatabaseService& service = openService(path);
        QVERIFY(service.isOnline());
        QCOMPARE(heldLocally(service), 0);
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM held_orders"), 3);
        QCOMPARE(scalar(*server, "SELECT COUNT(DISTINCT uid) FROM held_orders"), 3);
        QCOMPARE(HeldOrderRepository().getAll().size(), 3);
    }
};

KESTROVA_TEST(HeldCartsTest)
#include "held_carts_test.moc"
