/*
 * Checks how carts are put on hold, listed and restored, with the held_orders table as the
 * reference and the provider's list as a copy of it. Holding writes the cart as JSON and empties
 * the till; restoring removes the row and brings the lines back, and is refused while the till
 * still has lines. Several tests create a second provider on the same database to act as a
 * restarted or neighbouring till. Others write rows directly, which gives them older formats, bad
 * data or more carts than a till would accept.
 */
#include "core/database/local_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/product_repository.h"
#include "core/utils/clock.h"
#include "shop_fixture.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

namespace {

// Keeps the provider's order, so comparing the result checks the sequence of the carts as well as
// their names.
QStringList labels(const PosProvider& pos) {
    QStringList out;
    for (const HeldOrder& order : pos.heldOrders()) out << order.label;
    return out;
}

// Every field a held line keeps, as one text.
QString describe(const CartItem& line) {
    // Each arg call fills the lowest markers still free, so the calls must follow the order of the
    // numbers. Absent optional values become a dash, which keeps them distinct from zero or an
    // empty text. A recorded unknown product shows as "rec" without its number.
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(line.product.id ? QString::number(*line.product.id) : "-", line.product.barcode, line.product.title)
        .arg(line.quantity)
        .arg(line.lineDiscountDa)
        .arg(line.selectedUnit, line.variantLabel.value_or("-"),
             line.variantPriceOverride ? QString::number(*line.variantPriceOverride) : "-",
             line.unknownProductRecordId ? "rec" : (line.isFreeItem ? "free" : "-"));
}

QStringList describe(const QList<CartItem>& lines) {
    QStringList out;
    for (const CartItem& line : lines) out << describe(line);
    return out;
}

} // namespace

class HeldOrdersTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function, even a failed one, so a clock fixed by one test
    // cannot leak into the next.
    void cleanup() { Clock::reset(); }

    void fiveAtMost() {
        test::Shop shop;
        PosProvider& pos = *shop.pos;
        Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
        for (int i = 0; i < 5; ++i) {
            pos.addFreeItemToCart(QStringLiteral("Article %1").arg(i), 1, 10);
            pos.holdCart();
            // Moves the fixed clock between holds, so the carts do not share one creation time and
            // their order is not left to chance.
            Clock::advance(1000);
        }
        QCOMPARE(labels(pos), (QStringList{"Attente 1", "Attente 2", "Attente 3", "Attente 4", "Attente 5"}));
        pos.addFreeItemToCart("Sixième", 1, 10);
        pos.holdCart();
        // The refused hold leaves its line in the till and adds no row, so the sale can still be
        // completed.
        QCOMPARE(pos.errorMessage(), "Maximum 5 paniers en attente atteint");
        QCOMPARE(pos.cartItems().size(), 1);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM held_orders"), 5);

        pos.clearCart();
        // An empty cart is refused with its own message, even though the limit of five is also
        // reached at this point.
        pos.holdCart();
        QCOMPARE(pos.errorMessage(), "Le panier est vide");
    }

    void labelsFollowTheCount() {
        test::Shop shop;
        PosProvider& pos = *shop.pos;
        for (int i = 0; i < 2; ++i) {
            pos.addFreeItemToCart("Sac", 1, 10);
            pos.holdCart();
        }
        // The number in a label is the count of stored carts plus one. Restoring "Attente 1"
        // leaves one cart, so the next hold is called "Attente 2" again. Labels can repeat, and a
        // cart must be identified by its id.
        QVERIFY(pos.restoreHeldOrder(pos.heldOrders().first().id));
        pos.holdCart();
        QCOMPARE(labels(pos), (QStringList{"Attente 2", "Attente 2"}));
    }

    // Builds a cart with many kinds of line: a pack, an extra barcode with its own price, an
    // unreferenced article and a free item. The lines are described before the hold and compared
    // twice afterwards, once as listed and once as restored.
    void roundTripThroughTheFile() {
        test::Shop shop;
        const Product pk = shop.addProduct("PK", 300, [](Product& p) {
            p.packEnabled = true;
            p.packQuantity = 6;
        });
        const Product v = shop.addProduct("222", 80);
        // The quotes in the label check that the JSON text is escaped properly on the way out and
        // back.
        shop.addExtraBarcode(*v.id, "SOLO6", QStringLiteral("Pack \"6\""), 6, 500);
        PosProvider& pos = *shop.pos;
        pos.addProductWithUnit(pk, "pack");
        // The fractional quantity and discount would show any rounding to whole numbers during
        // storage.
        pos.setQuantity(0, 2.5);
        pos.setLineDiscountDa(0, 12.5);
        pos.addProductByBarcode("SOLO6");
        pos.addProductByBarcode("zz9");
        pos.addUnknownProductToCart("Piles é", 3, 150);
        pos.addFreeItemToCart("Sac", 1, 20);
        const QStringList before = describe(pos.cartItems());
        pos.holdCart();
        QVERIFY(pos.cartItems().isEmpty());

        const QString json = shop.db.adapter().rawQuery("SELECT cart_json FROM held_orders").first().value("cart_json").toString();
        // Pins the names and order of the first keys, since stored carts may be read by another
        // till.
        QVERIFY2(json.startsWith(QStringLiteral("[{\"productId\":%1,\"barcode\":\"PK\",").arg(*pk.id)), qPrintable(json));
        QVERIFY(json.contains("\"unknownProductRecordId\":"));
        QVERIFY(json.contains("\"isFreeItem\":true"));
        QCOMPARE(json.count("unknownProductRecordId"), 1);  // only on the unreferenced line

        // This provider starts with no list of its own, so what it shows must come from the table
        // and not from memory.
        PosProvider restarted;
        restarted.loadHeldOrders();
        QCOMPARE(restarted.heldOrders().size(), 1);
        QCOMPARE(describe(restarted.heldOrders().first().items), before);
        QVERIFY(restarted.restoreHeldOrder(restarted.heldOrders().first().id));
        QCOMPARE(describe(restarted.cartItems()), before);
        // A successful restore removes the stored row, otherwise the same cart could be taken out
        // again.
        QCOMPARE(shop.count("SELECT COUNT(*) FROM held_orders"), 0);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM unknown_products"), 1);  // the held line's record stayed
    }

    void olderLinesAndDeletedProducts() {
        test::Shop shop;
        const Product kept = shop.addProduct("111", 100);
        const Product gone = shop.addProduct("999", 50);
        auto hold = [&](const QString& label, const QString& json, const QString& at) {
            shop.db.adapter().insert("held_orders", Row{{"label", label}, {"cart_json", json}, {"created_at", at}});
        };
        // This line has no selectedUnit and uses the key lineDiscount. It must still load, with
        // the unit "piece" and a discount of 5.
        hold("Ancien", QStringLiteral("[{\"productId\":%1,\"barcode\":\"111\",\"title\":\"x\",\"retailPrice\":1,"
                                      "\"taxRate\":0,\"quantity\":2,\"lineDiscount\":5}]").arg(*kept.id),
             "2026-03-01T10:00:00.000");
        hold("Parti", QStringLiteral("[{\"productId\":%1,\"barcode\":\"999\",\"title\":\"Ancien titre\",\"retailPrice\":45,"
                                     "\"taxRate\":null,\"quantity\":1}]").arg(*gone.id),
             "2026-03-01T11:00:00.000");
        // The product goes after its cart was stored, leaving the JSON with an id that no longer
        // leads to a product.
        shop.db.adapter().remove("products", "id = ?", {*gone.id});

        shop.pos->loadHeldOrders();
        QCOMPARE(labels(*shop.pos), (QStringList{"Ancien", "Parti"}));
        const CartItem line = shop.pos->heldOrders().first().items.first();
        QCOMPARE(line.lineDiscountDa, 5.0);
        QCOMPARE(line.selectedUnit, "piece");
        // The stored price is 1 and the product costs 100: for a product still in the catalogue,
        // the held copy of the price is ignored.
        QCOMPARE(line.product.retailPrice, 100.0);  // the catalogue's price of today
        // The line of the deleted product is dropped; the cart stays listed, with no lines.
        QVERIFY(shop.pos->heldOrders().at(1).items.isEmpty());
        // Restoring succeeds even with no line left, which clears the row, and the message tells
        // the cashier why the till is empty.
        QVERIFY(shop.pos->restoreHeldOrder(shop.pos->heldOrders().at(1).id));
        QVERIFY(shop.pos->cartItems().isEmpty());
        QCOMPARE(shop.pos->errorMessage(),
                 "Un produit de ce panier n'existe plus dans le catalogue : sa ligne a été retirée");
    }

    // Deleted while the cart is held and listed: the restore reads the cart again, so the checkout
    // sells the other lines only and creates no product.
    void productDeletedWhileHeldIsNotSoldAgain() {
        test::Shop shop;
        const Product kept = shop.addProduct("111", 100, [](Product& p) { p.stockQty = 10; });
        const Product gone = shop.addProduct("999", 50, [](Product& p) { p.stockQty = 10; });
        PosProvider& pos = *shop.pos;
        pos.addProductByBarcode("111");
        pos.addProductByBarcode("999");
        pos.addProductByBarcode("999");
        pos.holdCart();
        // The two scans of 999 share one line, so there are two lines for three articles.
        QCOMPARE(pos.heldOrders().first().items.size(), 2);
        // Removes the product behind the provider's back: its list still holds both lines, so
        // restoring from that list would bring the deleted one back.
        ProductRepository(shop.db.service()).remove(*gone.id);

        QVERIFY(pos.restoreHeldOrder(pos.heldOrders().first().id));
        QCOMPARE(pos.errorMessage(), "Un produit de ce panier n'existe plus dans le catalogue : sa ligne a été retirée");
        QCOMPARE(pos.cartItems().size(), 1);
        QCOMPARE(pos.finalTotal(), 100.0);
        QVERIFY(pos.validateSale("cash", 100).saleId() > 0);
        // One product, one sale line and a stock of 9 show that the sale took one unit of 111 and
        // did not recreate 999.
        QCOMPARE(shop.count("SELECT COUNT(*) FROM products"), 1);
        QCOMPARE(shop.count(QStringLiteral("SELECT stock_qty FROM products WHERE id = %1").arg(*kept.id)), 9);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM sale_items"), 1);
    }

    // Carts held on several tills can be more than five once they reach one store: all of them are
    // listed and can be restored; only a new hold is refused while five or more are stored.
    void moreThanFiveStoredStayInSight() {
        test::Shop shop;
        // The quantity, title and time all follow the counter, so a cart can be told from its
        // neighbours: the seventh holds 7 of "Sac 7".
        for (int i = 1; i <= 7; ++i)
            shop.db.adapter().insert("held_orders",
                                     Row{{"label", QStringLiteral("Caisse %1").arg(i)},
                                         {"cart_json", QStringLiteral("[{\"productId\":null,\"barcode\":\"FREE-%1\","
                                                                      "\"title\":\"Sac %1\",\"retailPrice\":10,"
                                                                      "\"taxRate\":0,\"quantity\":%1,\"isFreeItem\":true}]")
                                                           .arg(i)},
                                         {"created_at", QStringLiteral("2026-03-01T10:0%1:00.000").arg(i)}});
        PosProvider& pos = *shop.pos;
        pos.loadHeldOrders();
        QCOMPARE(labels(pos), (QStringList{"Caisse 1", "Caisse 2", "Caisse 3", "Caisse 4", "Caisse 5", "Caisse 6",
                                           "Caisse 7"}));
        QVERIFY(pos.restoreHeldOrder(pos.heldOrders().last().id));
        QCOMPARE(pos.cartItems().first().product.title, "Sac 7");
        QCOMPARE(pos.itemCount(), 7.0);
        // Restoring one of seven leaves six stored, still over the limit, so this cart cannot go
        // back on hold and stays in the till.
        pos.holdCart();
        QCOMPARE(pos.errorMessage(), "Maximum 5 paniers en attente atteint");
        QCOMPARE(pos.cartItems().size(), 1);
        // The till must be empty before each restore, here and in the loop, because a restore is
        // refused while lines are present.
        pos.clearCart();
        while (!pos.heldOrders().isEmpty()) {
            QVERIFY(pos.restoreHeldOrder(pos.heldOrders().first().id));
            pos.clearCart();
        }
        QVERIFY(pos.heldOrders().isEmpty());
        QCOMPARE(shop.count("SELECT COUNT(*) FROM held_orders"), 0);
    }

    // A bad row hides no later cart; the limit counts every stored row.
    void unreadableRowIsSkippedAlone() {
        test::Shop shop;
        shop.db.adapter().insert("held_orders", Row{{"label", "Bon"}, {"cart_json", "[]"}, {"created_at", "2026-03-01T10:00:00.000"}});
        // The quantity is a text instead of a number, which makes the row unreadable. It sits
        // between two good rows to show that reading goes on after it.
        shop.db.adapter().insert("held_orders", Row{{"label", "Abîmé"}, {"cart_json", "[{\"productId\":null,\"quantity\":\"2\"}]"},
                                                    {"created_at", "2026-03-01T11:00:00.000"}});
        shop.db.adapter().insert("held_orders", Row{{"label", "Après"}, {"cart_json", "[]"}, {"created_at", "2026-03-01T12:00:00.000"}});
        shop.pos->loadHeldOrders();
        QCOMPARE(labels(*shop.pos), (QStringList{"Bon", "Après"}));
        shop.pos->addFreeItemToCart("Sac", 1, 10);
        shop.pos->holdCart();
        // Three rows are stored though two are listed, so the new cart gets number 4. Counting the
        // visible list would have given 3.
        QCOMPARE(labels(*shop.pos), (QStringList{"Bon", "Après", "Attente 4"}));
    }

    // The limit is the table's: carts held by another till (or after a failed read) count.
    void limitCountsTheTable() {
        test::Shop shop;
        for (int i = 0; i < 5; ++i)
            shop.db.adapter().insert("held_orders", Row{{"label", QStringLiteral("Autre %1").arg(i)}, {"cart_json", "[]"},
                                                        {"created_at", "2026-03-01T10:00:00.000"}});
        PosProvider& pos = *shop.pos;  // has read nothing yet
        pos.addFreeItemToCart("Sac", 1, 10);
        // The provider's own list is empty here, so the refusal can only come from counting the
        // rows in the table.
        pos.holdCart();
        QCOMPARE(pos.errorMessage(), "Maximum 5 paniers en attente atteint");
        QCOMPARE(pos.cartItems().size(), 1);
        QCOMPARE(shop.count("SELECT COUNT(*) FROM held_orders"), 5);
    }

    // Two tills list one held cart: the second restore answers no, leaves its cart empty and
    // drops the cart it no longer has, so it is sold once.
    void secondTillCannotRestoreTheSameCart() {
        test::Shop shop;
        shop.pos->addFreeItemToCart("Sac", 1, 10);
        shop.pos->holdCart();
        PosProvider other;
        other.loadHeldOrders();
        const qint64 id = shop.pos->heldOrders().first().id;
        QCOMPARE(other.heldOrders().first().id, id);
        QVERIFY(shop.pos->restoreHeldOrder(id));
        // The other till still lists the cart, but its row is gone. The restore must depend on
        // that row and not on the list.
        QVERIFY(!other.restoreHeldOrder(id));
        QVERIFY(other.cartItems().isEmpty());
        QVERIFY(other.heldOrders().isEmpty());
        QCOMPARE(other.errorMessage(), "Erreur lors de la restauration du panier");
        QCOMPARE(shop.pos->cartItems().size(), 1);
    }

    void restoreRules() {
        test::Shop shop;
        PosProvider& pos = *shop.pos;
        pos.addFreeItemToCart("Sac", 1, 10);
        pos.holdCart();
        const qint64 id = pos.heldOrders().first().id;
        // An unknown id is refused, and so is a known id while the till has lines. Neither refusal
        // sets an error message or changes the held list.
        QVERIFY(!pos.restoreHeldOrder(id + 100));
        pos.addFreeItemToCart("Autre", 1, 10);
        QVERIFY(!pos.restoreHeldOrder(id));  // the cart is not empty
        QCOMPARE(pos.cartItems().size(), 1);
        QCOMPARE(pos.heldOrders().size(), 1);
        QCOMPARE(pos.errorMessage(), "");
    }

    void failedWritesKeepEverything() {
        test::Shop shop;
        PosProvider& pos = *shop.pos;
        // Makes inserts into this table fail, so the hold cannot be stored. The cart must be
        // emptied only after a successful write.
        shop.breakTable("held_orders", "INSERT");
        pos.addFreeItemToCart("Sac", 1, 10);
        pos.holdCart();
        QCOMPARE(pos.errorMessage(), "Erreur lors de la mise en attente");
        QCOMPARE(pos.cartItems().size(), 1);
        QVERIFY(pos.heldOrders().isEmpty());

        shop.repairTable("held_orders", "INSERT");
        pos.holdCart();
        // Breaks deletion once the cart is stored. The lines may enter the till only if their row
        // could be removed.
        shop.breakTable("held_orders", "DELETE");
        QVERIFY(!pos.restoreHeldOrder(pos.heldOrders().first().id));
        QCOMPARE(pos.errorMessage(), "Erreur lors de la restauration du panier");
        // Nothing came back, so the held cart cannot be sold now and again later.
        QVERIFY(pos.cartItems().isEmpty());
        QCOMPARE(pos.heldOrders().size(), 1);
    }

    // Held carts live in the active store: a cart held offline stays in the local file, one held
    // while the server is live goes to the server.
    void keptInTheActiveStore() {
        test::Shop shop;
        PosProvider& pos = *shop.pos;
        pos.addFreeItemToCart("Hors ligne", 1, 10);
        pos.holdCart();
        // A second SQLite file plays the server. Its schema has to be created before the adapter
        // becomes the active one.
        auto server = std::make_shared<SqliteConnection>(shop.db.folder() + "/server.db");
        local_schema::open(*server);
        auto serverAdapter = std::make_shared<SqliteAdapter>(server);
        shop.db.service().setActiveAdapterForTesting(serverAdapter);
        // Asks a given adapter directly, so each store can be counted whichever one is active.
        auto countIn = [](DatabaseAdapter& db) {
            return db.rawQuery("SELECT COUNT(*) AS c FROM held_orders").first().value("c").toLongLong();
        };

        PosProvider afterSwitch;
        // Loading after the switch gives an empty list: the cart held earlier is in the local file
        // and is not copied over.
        afterSwitch.loadHeldOrders();
        QVERIFY(afterSwitch.heldOrders().isEmpty());
        afterSwitch.addFreeItemToCart("En ligne", 1, 10);
        afterSwitch.holdCart();
        QCOMPARE(countIn(*serverAdapter), 1);
        QCOMPARE(countIn(*shop.db.service().sqliteAdapter()), 1);
        QVERIFY(afterSwitch.restoreHeldOrder(afterSwitch.heldOrders().first().id));
        QCOMPARE(afterSwitch.cartItems().first().product.title, "En ligne");
        QCOMPARE(countIn(*serverAdapter), 0);
        // The count is still one: restoring from the server leaves the local cart alone.
        QCOMPARE(countIn(*shop.db.service().sqliteAdapter()), 1);
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// needs its generated code in the same unit.
KESTROVA_TEST(HeldOrdersTest)
#include "held_orders_test.moc"
