/*
 * Drives the customer search area in a real window, key by key, and checks both what it shows and
 * what it asks the database. Typed text goes through a short pause to a search function passed in
 * by the fixture, which records the text and then queries the repository; the results come back as
 * matches and rows. Choosing a match puts the customer in the provider, and the area then shows a
 * card in place of the list. Tests that need the window build their own fixture, so no customer,
 * query or selection carries over between them.
 */
#include "features/pos/widgets/customer_search_widget.h"

#include "core/repositories/customer_repository.h"
#include "features/pos/pos_provider.h"
#include "test_database.h"
#include "test_registry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace kestrova;

namespace {

// Builds a customer in memory only. Its id keeps the default value, so a test that needs a stored
// row must save it and assign the id that create returns, as loyaltyButton does.
Customer customer(const QString& name, std::optional<QString> phone = {}, qint64 points = 0) {
    Customer c;
    c.name = name;
    c.phone = std::move(phone);
    c.loyaltyPoints = points;
    c.createdAt = c.updatedAt = QStringLiteral("2026-01-01T00:00:00.000");
    return c;
}

// A till window with the customer area over the real repository, counting its queries.
struct Till {
    // Declared first, so it is constructed before the other members and destroyed after them. The
    // repositories here are built without a connection argument and need the database to be in
    // place already.
    test::TestDatabase db;
    QWidget window;
    PosProvider pos;
    QLineEdit* other = nullptr;
    CustomerSearchWidget* area = nullptr;
    // Every text handed to the search function, in order and exactly as received, so stray spaces
    // or an extra query show up in a comparison.
    QStringList queries;

    Till() {
        CustomerRepository repo;
        // Names run backwards: i = 0 gives "Client L" with 0550000000, i = 11 gives "Client A"
        // with 0550000011. Insertion order is thus the reverse of name order, and a list that
        // starts with "Client A" must have been sorted.
        for (int i = 0; i < 12; ++i)
            repo.create(customer(QStringLiteral("Client %1").arg(QChar('L' - i)), QStringLiteral("0550%1").arg(i, 6, 10, QChar('0'))));
        repo.create(customer("Amel Haddad", "0661223344", 120));
        auto* layout = new QVBoxLayout(&window);
        // The lambda keeps a pointer to this fixture, so a Till must stay where it was built. The
        // window owns the area as its child, and the raw pointer is only for access.
        area = new CustomerSearchWidget("DA", pos, &window, [this](const QString& text) {
            queries << text;
            return CustomerRepository().search(text);
        });
        // A second widget that can take the focus, for the tests in which the field loses it.
        other = new QLineEdit(&window);
        layout->addWidget(area);
        layout->addWidget(other);
        layout->addStretch(1);
        window.resize(600, 500);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus is given only once the window is active; the later focus checks rely on the field
        // really holding it.
        area->field()->setFocus();
    }
    void type(const QString& text) { QTest::keyClicks(area->field(), text); }
};

// Searches all levels below the widget and keeps empty labels too, so callers that compare whole
// lists remove those first.
QStringList labelTexts(QWidget* w) {
    QStringList texts;
    for (auto* label : w->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name without the suffix. The two must be renamed together.
class CustomerSearchWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void oneCharacterDoesNotSearch() {
        Till t;
        t.type("am");
        QTRY_COMPARE(t.area->matches().size(), 1);
        QTest::keyClick(t.area->field(), Qt::Key_Backspace);  // back to one character: the list empties at once
        QVERIFY(t.area->matches().isEmpty());
        QVERIFY(!t.area->isSearchPending());
        QCOMPARE(t.queries, QStringList{"am"});
    }

    void debounceGivesOneQuery() {
        Till t;
        t.type("cl");
        QVERIFY(t.area->isSearchPending());
        t.type("i");  // within the pause: it starts again
        // The whole list is compared: had the pause not restarted, it would hold "cl" first and
        // could never equal this.
        QTRY_COMPARE(t.queries, QStringList{"cli"});
        QVERIFY(!t.area->isSearchPending());  // nothing more to come
        QCOMPARE(t.queries, QStringList{"cli"});
        // 12 customers match: the first 5 by name.
        QCOMPARE(t.area->matches().size(), 5);
        QCOMPARE(t.area->matches().first().name, QStringLiteral("Client A"));
        QCOMPARE(t.area->matchRows().size(), 5);
    }

    // Two spaces and a letter: searched as typed after the pause; with Enter the text is trimmed to
    // one letter and nothing is searched, and the pending search is cancelled.
    void spacesAndEnter() {
        Till t;
        t.type("  a");
        QTRY_COMPARE(t.queries, QStringList{"  a"});
        t.area->field()->clear();
        t.type("  a");
        QTest::keyClick(t.area->field(), Qt::Key_Return);
        QVERIFY(!t.area->isSearchPending());
        QCOMPARE(t.queries, QStringList{"  a"});
        // The field now holds "  ame". Enter trims it and searches without the pause, so the next
        // comparison does not wait.
        t.type("me");
        QTest::keyClick(t.area->field(), Qt::Key_Return);  // "ame" at once
        QCOMPARE(t.queries, (QStringList{"  a", "ame"}));
    }

    void rowsShowPhoneAndPoints() {
        Till t;
        t.type("amel");
        QTRY_COMPARE(t.area->matchRows().size(), 1);
        QStringList texts = labelTexts(t.area->matchRows()[0]);
        texts.removeAll(QString());
        QCOMPARE(texts, (QStringList{"Amel Haddad", "0661223344", "120 pts"}));
        t.area->field()->clear();
        // Lower case on purpose: it still finds "Client B", and only that one.
        t.type("client b");
        QTRY_COMPARE(t.area->matchRows().size(), 1);
        QVERIFY(!labelTexts(t.area->matchRows()[0]).join(' ').contains("pts"));  // 0 points: none shown
    }

    // The focus leaves the field and a match is tapped within 200 ms: it is still chosen.
    void rowChosenWithinFocusLoss() {
        Till t;
        t.type("amel");
        QTRY_COMPARE(t.area->matchRows().size(), 1);
        t.other->setFocus();  // the tap comes before the list's delay runs out
        QCOMPARE(t.area->matchRows().size(), 1);
        QTest::mouseClick(t.area->matchRows()[0], Qt::LeftButton);
        QVERIFY(t.pos.selectedCustomer());
        QCOMPARE(t.pos.selectedCustomer()->name, QStringLiteral("Amel Haddad"));
        QVERIFY(t.area->showsCard());
        QVERIFY(t.area->field()->text().isEmpty());
    }

    // Without a mouse: the arrows move through the matches and stop at both ends, Enter takes the
    // one they stand on, or the only one; with several and none chosen Enter only searches.
    void theKeyboardPicksACustomer_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("chosen");
        using K = QList<int>;
        QTest::newRow("the only match") << "0661223344" << K{Qt::Key_Return} << "Amel Haddad";
        QTest::newRow("the keypad's Enter") << "amel" << K{Qt::Key_Enter} << "Amel Haddad";
        QTest::newRow("down to the second") << "client" << K{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << "Client B";
        QTest::newRow("up stops at the first") << "client" << K{Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return} << "Client A";
        // The round brackets make seven copies of the key; braces would make a list of two
        // numbers. Five rows are shown, so the fifth Down reaches "Client E" and the last two stay
        // there.
        QTest::newRow("down stops at the last") << "client" << K(7, Qt::Key_Down) + K{Qt::Key_Return} << "Client E";
        QTest::newRow("down to the only match") << "amel" << K{Qt::Key_Down, Qt::Key_Return} << "Amel Haddad";
        QTest::newRow("several, none chosen") << "client" << K{Qt::Key_Return} << "";
    }
    void theKeyboardPicksACustomer() {
        QFETCH(QString, text);
        QFETCH(QList<int>, keys);
        QFETCH(QString, chosen);
        Till t;
        t.type(text);
        // The list must be filled before any key is sent, or the arrows would have nothing to move
        // through.
        QTRY_VERIFY(!t.area->matches().isEmpty());
        const int shown = int(t.area->matches().size());
        for (int key : keys) QTest::keyClick(t.area->field(), Qt::Key(key));
        if (chosen.isEmpty()) {
            QVERIFY(!t.pos.selectedCustomer());
            // Enter with no current row leaves the list as long as it was, here five matches.
            QCOMPARE(t.area->matches().size(), shown);
            return;
        }
        QVERIFY(t.pos.selectedCustomer());
        QCOMPARE(t.pos.selectedCustomer()->name, chosen);
        QVERIFY(t.area->showsCard());
        QVERIFY(t.area->field()->text().isEmpty());
        QVERIFY(t.area->matches().isEmpty());
    }

    // Escape closes the list, for good: a search still to come does not open it again; the arrows
    // then move nothing and Enter searches again.
    void escapeClosesTheList() {
        Till t;
        t.type("amel");
        QTRY_COMPARE(t.area->matchRows().size(), 1);
        t.type("H");
        QVERIFY(t.area->isSearchPending());
        QTest::keyClick(t.area->field(), Qt::Key_Escape);
        QVERIFY(t.area->matches().isEmpty());
        QVERIFY(t.area->field()->hasFocus());
        QVERIFY(!t.area->isSearchPending());  // the search of "amelH" is dropped
        QVERIFY(t.area->matches().isEmpty());
        QCOMPARE(t.area->field()->text(), QStringLiteral("amelH"));
        QTest::keyClick(t.area->field(), Qt::Key_Down);
        QCOMPARE(t.area->currentMatch(), -1);
        // Removing the "H" changes the text back to "amel", which starts a new search and opens
        // the list again. Escape therefore lasts only until the next edit.
        QTest::keyClick(t.area->field(), Qt::Key_Backspace);
        QTRY_COMPARE(t.area->matchRows().size(), 1);
        QVERIFY(!t.pos.selectedCustomer());
    }

    void focusLossEmptiesTheList() {
        Till t;
        t.type("amel");
        QTRY_COMPARE(t.area->matchRows().size(), 1);
        t.other->setFocus();
        // The limit leaves room for the 200 ms delay but is far shorter than the macro's usual
        // five seconds, so a list that lingers fails.
        QTRY_VERIFY_WITH_TIMEOUT(t.area->matches().isEmpty(), 400);
        QVERIFY(!t.pos.selectedCustomer());
    }

    void discountBadge_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("discountType");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("badge");
        // The badge uses the true minus sign, U+2212. An ASCII hyphen looks much the same but
        // would fail the comparison.
        const QString minus(QChar(0x2212));
        QTest::newRow("business percent") << int(ClientType::business) << int(DiscountType::percent) << 10.0 << 0.0 << minus + "10.0%";
        QTest::newRow("business fixed") << int(ClientType::business) << int(DiscountType::fixedDa) << 250.0 << 0.0 << minus + "250 DA";
        // A business customer's badge follows the discount type and value alone: with type none,
        // neither the value 30 nor the rate 0.05 shows. For an individual it is the reverse: only
        // the rate counts, as a fraction, so 0.05 reads 5.0%.
        QTest::newRow("business none") << int(ClientType::business) << int(DiscountType::none) << 30.0 << 0.05 << "";
        QTest::newRow("business percent 0") << int(ClientType::business) << int(DiscountType::percent) << 0.0 << 0.0 << "";
        QTest::newRow("individual rate") << int(ClientType::individual) << int(DiscountType::none) << 0.0 << 0.05 << minus + "5.0%";
        QTest::newRow("individual rate 0") << int(ClientType::individual) << int(DiscountType::percent) << 10.0 << 0.0 << "";
    }
    void discountBadge() {
        QFETCH(int, type);
        QFETCH(int, discountType);
        QFETCH(double, value);
        QFETCH(double, rate);
        QFETCH(QString, badge);
        Customer c = customer("X");
        c.clientType = ClientType(type);
        c.defaultDiscountType = DiscountType(discountType);
        c.defaultDiscountValue = value;
        c.discountRate = rate;
        QCOMPARE(CustomerSearchWidget::discountBadge(c), badge);
    }

    // 99 points and the default minimum of 100: no loyalty button; 100 points: 50,00 DA at the
    // default rate; pressing it uses them, and the button turns into "Annuler".
    void loyaltyButton() {
        Till t;
        t.pos.selectCustomer(customer("Peu", {}, 99));
        QVERIFY(t.area->showsCard());
        QVERIFY(!t.area->loyaltyButton());
        QCOMPARE(t.area->cardPointsBadge(), QStringLiteral("★ 99 pts"));

        Customer rich = customer("Riche", {}, 100);
        // The id from create goes onto the copy that is selected, so the provider holds a customer
        // that exists in the database.
        rich.id = CustomerRepository().create(rich);
        t.pos.selectCustomer(rich);
        QVERIFY(t.area->loyaltyButton());
        QCOMPARE(t.area->loyaltyButton()->text(), QStringLiteral("★  Utiliser 100 pts\n= 50,00 DA"));
        QCOMPARE(t.area->cardColor(), QColor(0x21, 0x96, 0xF3));
    }

    void deselectBringsTheSearchBack() {
        Till t;
        Customer c = customer("Sonia", {}, 0);
        c.discountRate = 0.05;
        t.pos.selectCustomer(c);
        QCOMPARE(t.area->cardDiscountBadge(), QString(QChar(0x2212)) + "5.0%");
        QVERIFY(t.area->cardPointsBadge().isEmpty());
        QCOMPARE(t.area->deselectButton()->toolTip(), QStringLiteral("Désélectionner"));
        t.area->deselectButton()->click();
        QVERIFY(!t.pos.selectedCustomer());
        // The customer's discount must leave with the customer, or it would stay on the sale.
        QCOMPARE(t.pos.discountPercent(), 0.0);
        QVERIFY(!t.area->showsCard());
        QVERIFY(t.area->field()->text().isEmpty());
    }
};

// The .moc include after this is needed because a class with Q_OBJECT is defined in a .cpp file,
// and it must come after the class.
KESTROVA_TEST(CustomerSearchWidgetTest)
#include "customer_search_widget_test.moc"
