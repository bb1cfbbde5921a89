/*
 * Drives a HeldOrdersBar and its PosProvider in a shown window over a test database, mostly by
 * clicking real buttons. A test builds a Till, fills the cart by barcode and holds it, which gives
 * the bar one chip per held cart. Tapping a chip restores that cart at once when the current cart
 * is empty; otherwise it opens a question whose buttons are found by the object names "hold",
 * "discard" and "cancel". The outcome is read back from the provider: cart lines, held carts,
 * customer and discount.
 */
#include "features/pos/widgets/held_orders_bar.h"

#include "core/repositories/customer_repository.h"
#include "core/repositories/product_repository.h"
#include "features/pos/pos_provider.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "test_database.h"
#include "test_registry.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace kestrova;

namespace {

// db comes first because members are built in order and destroyed in reverse: the database is
// there before the provider and before the constructor stores its products, and it goes last.
struct Till {
    test::TestDatabase db;
    QWidget window;
    PosProvider pos;
    HeldOrdersBar* bar = nullptr;
    // Counts calls of the callback handed to the bar. A test that calls pos.holdCart() itself
    // leaves it at 0, so it tells a tap on the hold button from a cart held directly.
    int holds = 0;

    Till() {
        ProductRepository repo;
        for (const char* code : {"1111", "2222", "3333"}) {
            Product p;
            p.barcode = code;
            p.title = QStringLiteral("Article ") + code;
            p.retailPrice = 100;
            p.stockQty = 50;
            repo.create(p);
        }
        auto* layout = new QVBoxLayout(&window);
        layout->addStretch(1);
        bar = new HeldOrdersBar(pos, [this] { ++holds; pos.holdCart(); }, &window);
        layout->addWidget(bar);
        window.resize(900, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void add(const QString& code, int times = 1) {
        for (int i = 0; i < times; ++i) pos.addProductByBarcode(code);
    }
    // One code per cart line, whatever its quantity: add("2222", 2) gives a single "2222".
    QStringList cartCodes() const {
        QStringList codes;
        for (const CartItem& line : pos.cartItems()) codes << line.product.barcode;
        return codes;
    }
    // Gives the question the tap opened, or null when the cart was restored without asking. The
    // click returns while the question is still open, so the caller answers it afterwards. i
    // counts from 0 and must be below chips().size().
    QDialog* tapChip(int i) {
        bar->chips()[i]->click();
        return bar->question();
    }
};

// Needs a non-null question. When the button is missing, QVERIFY leaves only this helper, and the
// calling test goes on to its own checks.
void answer(QDialog* question, const char* choice) {
    auto* button = question->findChild<QPushButton*>(choice);
    QVERIFY(button);
    button->click();
}

} // namespace

class HeldOrdersBarTest : public QObject {
    Q_OBJECT

private slots:
    void showsOnlyWhatThereIs() {
        Till t;
        QVERIFY(!t.bar->isVisible());
        t.add("1111");
        QVERIFY(t.bar->isVisible());
        QVERIFY(t.bar->holdButton());
        t.bar->holdButton()->click();
        QCOMPARE(t.holds, 1);
        // Empty cart and one held cart: the bar without the hold button.
        QVERIFY(t.bar->isVisible());
        QVERIFY(!t.bar->holdButton());
        QCOMPARE(t.bar->chips().size(), 1);
        QStringList texts;
        for (auto* label : t.bar->chips()[0]->findChildren<QLabel*>()) texts << label->text();
        QCOMPARE(texts, (QStringList{"", "Attente 1", "1"}));  // the pause sign is an icon
    }

    // The badge writes the sum as every quantity of the till is written: whole without decimals.
    void badgeSumsTheQuantities_data() {
        QTest::addColumn<double>("second");
        QTest::addColumn<QString>("badge");
        // 3.5 is not whole and gets two decimals; 26 is whole and gets none.
        QTest::newRow("2 + 1.5") << 1.5 << "3.50";
        QTest::newRow("2 + 24") << 24.0 << "26";
    }
    void badgeSumsTheQuantities() {
        QFETCH(double, second);
        QFETCH(QString, badge);
        Till t;
        t.add("1111", 2);
        t.add("2222");
        // Index 1 is the second line, "2222"; its quantity of 1 is replaced, so the sum is 2 + 1.5
        // in the first row.
        t.pos.setQuantity(1, second);
        t.pos.holdCart();
        QStringList texts;
        for (auto* label : t.bar->chips()[0]->findChildren<QLabel*>()) texts << label->text();
        QCOMPARE(texts.last(), badge);
    }

    void restoringIntoAnEmptyCartAsksNothing() {
        Till t;
        t.add("1111");
        t.pos.holdCart();
        QVERIFY(!t.tapChip(0));
        QCOMPARE(t.cartCodes(), QStringList{"1111"});
        QVERIFY(t.pos.heldOrders().isEmpty());
    }

    // Five held carts and a non-empty cart: no hold button, and "Mettre en attente" in the
    // question refuses with the till's message and restores nothing. Nothing is lost.
    void fiveHeldAndHoldIsRefused() {
        Till t;
        // Holding empties the cart, so each round starts a new one; after five the limit is
        // reached.
        for (int i = 0; i < 5; ++i) {
            t.add("1111");
            t.pos.holdCart();
        }
        t.add("2222", 2);
        QVERIFY(!t.bar->holdButton());
        QCOMPARE(t.bar->chips().size(), 5);
        // Chips count from 0, so index 2 is "Attente 3", the name the question must quote.
        QDialog* question = t.tapChip(2);
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), QStringLiteral("Panier actuel non vide"));
        QVERIFY(question->findChild<QLabel*>() != nullptr);
        bool textFound = false;
        for (auto* label : question->findChildren<QLabel*>())
            textFound |= label->text() == QStringLiteral("Que faire du panier actuel avant de restaurer \"Attente 3\" ?");
        QVERIFY(textFound);
        answer(question, "hold");
        SnackBar* notice = SnackBar::current(&t.window);
        QVERIFY(notice);
        QCOMPARE(notice->text(), QStringLiteral("Maximum 5 paniers en attente atteint"));
        QCOMPARE(notice->kind(), SnackBar::Kind::Warning);
        QCOMPARE(t.cartCodes(), QStringList{"2222"});
        // The quantity is compared too, as cartCodes() would not show a line that lost a unit.
        QCOMPARE(t.pos.cartItems().first().quantity, 2.0);
        QCOMPARE(t.pos.heldOrders().size(), 5);
    }

    // Seven carts stored by several tills: seven chips, the last one reachable and restorable.
    void sevenStoredAreAllShown() {
        Till t;
        // Written straight to the table, past the limit of five that holding applies. The minutes
        // run from 10:01 to 10:07, so the order of insertion and the order in time agree.
        for (int i = 1; i <= 7; ++i)
            t.db.adapter().insert("held_orders", Row{{"label", QStringLiteral("Caisse %1").arg(i)},
                                                     {"cart_json", "[]"},
                                                     {"created_at", QStringLiteral("2026-03-01T10:0%1:00.000").arg(i)}});
        t.pos.loadHeldOrders();
        QCOMPARE(t.bar->chips().size(), 7);
        QVERIFY(t.bar->isVisible());
        // Index 6 is "Caisse 7". The cart is empty, so it is restored without a question and six
        // remain.
        QVERIFY(!t.tapChip(6));
        QCOMPARE(t.pos.heldOrders().size(), 6);
        QCOMPARE(t.pos.heldOrders().last().label, QStringLiteral("Caisse 6"));
    }

    // "Mettre en attente" with room left: the current lines are held, the chosen cart comes back,
    // and the customer stays on the till.
    void holdThenRestore() {
        Till t;
        Customer c;
        c.name = QStringLiteral("Amine");
        c.createdAt = c.updatedAt = QStringLiteral("2026-01-01T00:00:00.000");
        c.id = CustomerRepository().create(c);
        t.add("1111");
        t.pos.holdCart();
        t.add("2222", 3);
        t.pos.selectCustomer(c);
        answer(t.tapChip(0), "hold");
        QCOMPARE(t.cartCodes(), QStringList{"1111"});
        // One cart entered the held list and one left it: 1 + 1 - 1 = 1.
        QCOMPARE(t.pos.heldOrders().size(), 1);
        QCOMPARE(t.pos.heldOrders().first().items.first().product.barcode, QStringLiteral("2222"));
        QCOMPARE(t.pos.heldOrders().first().items.first().quantity, 3.0);
        QVERIFY(t.pos.selectedCustomer());
        QCOMPARE(t.pos.selectedCustomer()->name, QStringLiteral("Amine"));
    }

    void discardDropsTheCurrentCart() {
        Till t;
        Customer c;
        c.name = QStringLiteral("Sonia");
        c.discountRate = 0.05;
        c.createdAt = c.updatedAt = QStringLiteral("2026-01-01T00:00:00.000");
        c.id = CustomerRepository().create(c);
        t.add("1111");
        t.pos.holdCart();
        t.add("3333");
        t.pos.selectCustomer(c);
        // Shows that the customer's rate took effect first; without this the later check for 0
        // would prove nothing.
        QVERIFY(t.pos.discountPercent() > 0);
        answer(t.tapChip(0), "discard");
        QCOMPARE(t.cartCodes(), QStringList{"1111"});
        // Discarding clears the customer as well, unlike holding, which keeps it.
        QVERIFY(!t.pos.selectedCustomer());
        QCOMPARE(t.pos.discountPercent(), 0.0);
        QVERIFY(t.pos.heldOrders().isEmpty());
    }

    void cancelOrTapOutsideChangesNothing_data() {
        QTest::addColumn<bool>("tapOutside");
        QTest::newRow("Annuler") << false;
        QTest::newRow("tap outside") << true;
    }
    void cancelOrTapOutsideChangesNothing() {
        QFETCH(bool, tapOutside);
        Till t;
        t.add("1111");
        t.pos.holdCart();
        t.add("2222");
        QDialog* question = t.tapChip(0);
        QVERIFY(question);
        if (tapOutside) {
            auto* barrier = t.window.findChild<TapOutsideBarrier*>();
            QVERIFY(barrier);
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            answer(question, "cancel");
        }
        QCOMPARE(t.cartCodes(), QStringList{"2222"});
        QCOMPARE(t.pos.heldOrders().size(), 1);
        QCOMPARE(t.holds, 0);
    }
};

KESTROVA_TEST(HeldOrdersBarTest)
#include "held_orders_bar_test.moc"
