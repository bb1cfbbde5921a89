// The back office's search fields under a keyboard-wedge scanner: each scan, ended by Enter, puts
// its code in place of what the field held, so a second scan searches its own code instead of two
// codes run together; what a person types, Enter included, is searched as typed.
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/customers_tab.h"
#include "features/manager/tabs/products_tab.h"
#include "features/manager/tabs/sales_history_tab.h"
#include "features/manager/tabs/stock_tab.h"

#include "../back_office_fixture.h"
#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// One tab, its search field, and what it last searched for.
struct SearchTab {
    std::unique_ptr<QWidget> tab;
    QLineEdit* field = nullptr;
    std::function<QString()> searched;
};

SearchTab open(const QString& which, ManagerProvider& manager) {
    SearchTab t;
    if (which == "products") {
        auto* tab = new ProductsTab(manager);
        t.tab.reset(tab);
        t.field = tab->searchField();
        t.searched = [&manager] { return manager.productSearchQuery(); };
    } else if (which == "stock") {
        auto* tab = new StockTab(manager);
        t.tab.reset(tab);
        t.field = tab->searchField();
        t.searched = [tab] { return tab->appliedFilter(); };
    } else if (which == "customers") {
        auto* tab = new CustomersTab(manager);
        t.tab.reset(tab);
        t.field = tab->findChild<QLineEdit*>("customerSearch");
        t.searched = [&manager] { return manager.customerSearchQuery(); };
    } else {
        auto* tab = new SalesHistoryTab(manager);
        t.tab.reset(tab);
        t.field = tab->customerField();
        t.searched = [&manager] { return manager.salesFilters().value(ManagerProvider::kCustomerName).toString(); };
    }
    t.tab->resize(1366, 700);
    t.tab->show();
    t.tab->activateWindow();
    if (which == "sales history") static_cast<SalesHistoryTab*>(t.tab.get())->filterToggle()->click();
    return t;
}

const QStringList kTabs{"products", "stock", "customers", "sales history"};

} // namespace

class SearchFieldScansTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<ManagerProvider> manager_;

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        manager_ = std::make_unique<ManagerProvider>();
    }
    void cleanup() {
        manager_.reset();
        db_.reset();
    }

    // One, two and three scans, into an empty field or one holding typed text: the last code alone
    // stays and is searched for, and the cursor stays in the field for the next scan.
    void aScanReplacesTheSearch_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("scans");
        for (const QString& tab : kTabs)
            for (int scans : {1, 2, 3}) {
                QTest::addRow("%s, %d scans", qPrintable(tab), scans) << tab << QString() << scans;
                QTest::addRow("%s, typed, then %d scans", qPrintable(tab), scans) << tab << "savon" << scans;
            }
    }
    void aScanReplacesTheSearch() {
        QFETCH(QString, tab);
        QFETCH(QString, typed);
        QFETCH(int, scans);
        const QStringList codes{"6130000000017", "6130000000024", "6130000000031"};
        for (const QString& code : codes) addCatalogueProduct(code, "Produit " + code.right(3));
        manager_->loadProducts(true);
        SearchTab t = open(tab, *manager_);
        QVERIFY(QTest::qWaitForWindowActive(t.tab.get()));
        t.field->setFocus();
        StampedKeys keys;
        if (!typed.isEmpty()) {
            keys.type(typed, 150);
            keys.key(Qt::Key_Shift, QString(), 300);  // the scanner taken in hand
        }
        for (int i = 0; i < scans; ++i) keys.scan(codes[i]);
        const QString last = codes[scans - 1];
        QCOMPARE(t.field->text(), last);
        QCOMPARE(QApplication::focusWidget(), t.field);
        QTRY_COMPARE(t.searched(), last);
        if (tab == "products") {
            QCOMPARE(manager_->products().size(), 1);
            QCOMPARE(manager_->products().first().barcode, last);
        }
    }

    // Typed by hand, Enter included, the text is searched as typed, after a scan as well.
    void typedByHandIsSearchedAsTyped_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("afterScan");
        for (const QString& tab : kTabs) {
            QTest::addRow("%s", qPrintable(tab)) << tab << false;
            QTest::addRow("%s, after a scan", qPrintable(tab)) << tab << true;
        }
    }
    void typedByHandIsSearchedAsTyped() {
        QFETCH(QString, tab);
        QFETCH(bool, afterScan);
        SearchTab t = open(tab, *manager_);
        QVERIFY(QTest::qWaitForWindowActive(t.tab.get()));
        t.field->setFocus();
        StampedKeys keys;
        if (afterScan) keys.scan("6130000000017");
        keys.byHand("savon");
        const QString expected = afterScan ? QString("6130000000017savon") : QString("savon");
        QCOMPARE(t.field->text(), expected);
        QTRY_COMPARE(t.searched(), tab == "stock" ? expected.toLower() : expected);
    }

    // The history's amount bounds are no code fields: a scan there is taken back and its Enter
    // applies no filter, while an amount typed by hand and Enter filter as before.
    void aScanInAnAmountFilterIsTakenBack_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("scans");
        for (const char* field : {"min", "max"})
            for (int scans : {1, 2, 3}) QTest::addRow("%s, %d scans", field, scans) << QString(field) << scans;
    }
    void aScanInAnAmountFilterIsTakenBack() {
        QFETCH(QString, field);
        QFETCH(int, scans);
        SearchTab t = open("sales history", *manager_);
        QVERIFY(QTest::qWaitForWindowActive(t.tab.get()));
        auto* tab = static_cast<SalesHistoryTab*>(t.tab.get());
        QLineEdit* amount = field == "min" ? tab->minField() : tab->maxField();
        const QString key = field == "min" ? ManagerProvider::kMinAmount : ManagerProvider::kMaxAmount;
        amount->setFocus();
        StampedKeys keys;
        keys.type("150", 150);
        keys.key(Qt::Key_Shift, QString(), 300);  // the scanner taken in hand
        for (int i = 0; i < scans; ++i) keys.scan("6130000000017");
        QCOMPARE(amount->text(), QStringLiteral("150"));
        QApplication::processEvents();
        QVERIFY(!manager_->salesFilters().contains(key) || manager_->salesFilters().value(key).isNull());
        keys.key(Qt::Key_Return, QString(), 400);
        QTRY_COMPARE(manager_->salesFilters().value(key).toDouble(), 150.0);
    }
};

KESTROVA_TEST(SearchFieldScansTest)
#include "search_field_scans_test.moc"
