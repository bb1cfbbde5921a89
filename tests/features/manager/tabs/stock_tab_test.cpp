// The stock tab: its sections, the local filter, and the correction of a stock with its reason.
#include "features/manager/tabs/stock_tab.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/sync_journal.h"
#include "core/phone_link/barcode_tcp_service.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/product_repository.h"
#include "core/utils/clock.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/metric_card.h"
#include "features/manager/widgets/number_field_filter.h"
#include "features/manager/widgets/stock_adjust_dialog.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/snack_bar.h"

#include "../back_office_fixture.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <cmath>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

// Runs a StockTab against a test database and a ManagerProvider, both made anew before each test
// function or data row and dropped after it. A test first puts its products in the store, then
// show() loads them and builds the tab, and the test works the tab's own fields, buttons and
// dialog. Results are read back from the tab, the provider or the repository. Where a dialog
// reports its outcome, the tests wait for the snack bar before they read the store.
class StockTabTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<ManagerProvider> manager_;
    std::unique_ptr<StockTab> tab_;

    // Products must be in the store before this call, since both lists are loaded here and the tab
    // is built on what they hold. The tab stays owned by tab_, so the returned reference lasts
    // until cleanup() or the next show().
    StockTab& show() {
        manager_->loadProducts(true);
        manager_->loadLowStockProducts();
        tab_ = std::make_unique<StockTab>(*manager_);
        tab_->resize(1366, 700);
        tab_->show();
        return *tab_;
    }
    // A sale of `quantity` pieces sent by the phone app over a real socket, stored once answered.
    static void sellOverThePhone(qint64 productId, int quantity) {
        // The service is a single instance shared by all tests. Port 0 lets the system pick a free
        // port, which serverPort() then gives to the socket.
        BarcodeTcpService& link = BarcodeTcpService::instance();
        QVERIFY(link.start(0));
        ConfigRepository().setMobilePosEnabled(true);
        QTcpSocket phone;
        phone.connectToHost(QHostAddress::LocalHost, link.serverPort());
        QVERIFY(phone.waitForConnected(5000));
        // The total is kept in step with the one line of the sale: 3 pieces at a unit price of 100
        // make a total_amount of 300.
        const QString sale = QStringLiteral(
            R"({"sale":{"date_time":"%1","total_amount":%2,"tax_amount":0.0,"payment_mode":"cash"},)"
            R"("items":[{"product_id":%3,"quantity":%4,"unit_price":100}]})")
                                 .arg(nowIso()).arg(quantity * 100).arg(productId).arg(quantity);
        phone.write("CMD:SALE:" + sale.toUtf8() + "\n");
        // The reply may arrive in several pieces, so they are gathered until the newline.
        // Returning only after the OK reply lets the caller read the reduced stock at once.
        QByteArray reply;
        QVERIFY(QTest::qWaitFor([&] { reply += phone.readAll(); return reply.contains('\n'); }, 10000));
        QVERIFY2(reply.startsWith("RESP:SALE_OK:"), reply.constData());
        phone.disconnectFromHost();
        // The service outlives this socket, so the helper waits until it has noticed the
        // disconnection; otherwise a later connection could still find the earlier phone attached.
        QTRY_VERIFY(!link.isPhoneConnected());
    }
    // Opens the dialog on the stock as the store holds it now, not as the tab's list shows it. The
    // code must belong to a stored product, because value() is called without a check.
    StockAdjustDialog* adjust(StockTab& tab, const QString& code) {
        const Product p = ProductRepository().findByBarcode(code).value();
        return static_cast<StockAdjustDialog*>(tab.showAdjustDialog(*p.id, p.stockQty));
    }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        manager_ = std::make_unique<ManagerProvider>();
    }
    void cleanup() {
        // Taken down in the reverse order of creation: the tab was built on a reference to the
        // manager, and the manager was made over the open store.
        tab_.reset();
        manager_.reset();
        db_.reset();
    }

    // The badge is the minimum less the stock, with a minus sign in front, while the field is the
    // stock itself as the dialog first shows it.
    void texts_data() {
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("field");
        QTest::newRow("whole") << 2.0 << 5.0 << "-3" << "2";
        // At the minimum the shortfall is 0 and the sign still stays, giving "-0".
        QTest::newRow("at the minimum") << 5.0 << 5.0 << "-0" << "5";
        QTest::newRow("a half") << 2.5 << 5.0 << "-2.5" << "2.5";
        // The badge rounds to one decimal and the field does not: 1 - 0.125 = 0.875 shows as
        // "-0.9", while the field keeps "0.125".
        QTest::newRow("three decimals") << 0.125 << 1.0 << "-0.9" << "0.125";
    }
    void texts() {
        QFETCH(double, stock);
        QFETCH(double, minimum);
        QFETCH(QString, badge);
        QFETCH(QString, field);
        Product p;
        p.stockQty = stock;
        p.minStock = minimum;
        QCOMPARE(StockTab::shortfallText(p), badge);
        QCOMPARE(StockAdjustDialog::startText(stock), field);
    }

    void sectionsAndCards() {
        addCatalogueProduct("A-1", "Farine T55 1 kg", 5, 5);     // at its minimum: in both sections
        addCatalogueProduct("A-2", "Sucre 1 kg", 40, 5);
        StockTab& tab = show();
        QCOMPARE(tab.headers(), (QStringList{"Alertes de rupture (1)", "Tous les stocks (2)"}));
        QCOMPARE(tab.card(0)->value(), QString("1"));
        QCOMPARE(tab.card(0)->accent(), palette::red);
        // The second card adds up the pieces of both products, 5 + 40, rather than counting
        // products.
        QCOMPARE(tab.card(1)->value(), QString("45"));
        ProductRepository().adjustStock(*ProductRepository().findByBarcode("A-1")->id, 10, "Réception");
        manager_->loadLowStockProducts();
        // With A-1 lifted above its minimum the alert section disappears altogether instead of
        // staying with a count of 0. Reloading the low list is enough for the open tab to follow.
        QCOMPARE(tab.headers(), (QStringList{"Tous les stocks (2)"}));
        QCOMPARE(tab.card(0)->accent(), palette::green);
    }

    void filterIsLocal() {
        addCatalogueProduct("XABC12", "Lait entier", 1, 5);
        addCatalogueProduct("B-2", "ABC Café", 40, 5);
        addCatalogueProduct("B-3", "Riz basmati", 40, 5);
        StockTab& tab = show();
        // The spaces are trimmed and case is ignored. "abc" is found inside the code XABC12 and in
        // the title "ABC Café", so two of the three products remain, and only the first of them is
        // low.
        QTest::keyClicks(tab.searchField(), " abc ");
        // The filter waits for a pause in typing, so right after the last key it is still empty.
        QCOMPARE(tab.appliedFilter(), QString());
        QTRY_COMPARE(tab.appliedFilter(), QString("abc"));
        QCOMPARE(tab.headers(), (QStringList{"Alertes de rupture (1)", "Tous les stocks (2)"}));
        // A keystroke, then the clear button within the pause: the filter stays empty.
        QTest::keyClicks(tab.searchField(), "x");
        tab.clearSearch();
        // Waits past the filter delay, so that a keystroke still pending when the field was
        // cleared would have had time to bring its text back.
        QTest::qWait(StockTab::kFilterDelayMs + 100);
        QCOMPARE(tab.appliedFilter(), QString());
        QCOMPARE(tab.searchField()->text(), QString());
        QCOMPARE(tab.headers(), (QStringList{"Alertes de rupture (1)", "Tous les stocks (3)"}));
        // Spaces alone trim down to an empty filter, which lists all three products.
        tab.searchField()->setText("   ");
        QTest::qWait(StockTab::kFilterDelayMs + 100);
        QCOMPARE(tab.headers().last(), QString("Tous les stocks (3)"));
    }

    // Each row gives the keys typed, the text the field keeps, the stock stored afterwards and
    // whether success is announced. The product starts at 7, so 7 is what a refused entry must
    // leave.
    void correction_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("stored");
        QTest::addColumn<bool>("done");
        QTest::newRow("comma") << "12,5" << "12,5" << 12.5 << true;
        QTest::newRow("fourth decimal dropped") << "12.3456" << "12.345" << 12.345 << true;
        QTest::newRow("zero") << "0" << "0" << 0.0 << true;
        QTest::newRow("a sign cannot be typed") << "-4" << "4" << 4.0 << true;
        QTest::newRow("empty changes nothing") << "" << "" << 7.0 << false;
        QTest::newRow("a separator alone changes nothing") << "," << "," << 7.0 << false;
    }
    void correction() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, stored);
        QFETCH(bool, done);
        addCatalogueProduct("C-1", "Pâtes 500 g", 7, 0);
        StockTab& tab = show();
        StockAdjustDialog* dialog = adjust(tab, "C-1");
        QCOMPARE(dialog->quantityField()->text(), QString("7"));
        QCOMPARE(dialog->reasonChoice()->currentText(), QString("Inventaire physique"));
        QCOMPARE(dialog->reasonChoice()->count(), 5);
        dialog->quantityField()->clear();
        // Typed key by key because setText() would bypass the key handling under test: in "-4" the
        // sign is dropped and the 4 kept, and in "12.3456" the last digit is dropped.
        QTest::keyClicks(dialog->quantityField(), typed);
        QCOMPARE(dialog->quantityField()->text(), shown);
        dialog->reasonChoice()->setCurrentIndex(2);
        dialog->findChild<QPushButton*>("confirmButton")->click();
        if (done) {
            QTRY_VERIFY(SnackBar::current(&tab));
            QCOMPARE(SnackBar::current(&tab)->text(), QString("Stock ajusté avec succès"));
        } else {
            // A refused entry gives no signal to wait for, so the absence of a snack bar is
            // checked after a short fixed pause.
            QTest::qWait(50);
            QVERIFY(!SnackBar::current(&tab));
        }
        QCOMPARE(ProductRepository().findByBarcode("C-1")->stockQty, stored);
        // This test never reloads the low list itself, so the count of 1 shows that saving the
        // correction refreshed it.
        if (stored == 0.0) QCOMPARE(manager_->lowStockCount(), 1);  // 0 under a minimum of 0 is low
    }

    // A count is the stock as counted: a phone sale stored after the list was read is not taken
    // off a second time. Offline, the journal carries the counted value itself, not a change.
    void aCountIsStoredAsCounted_data() { addEngineRows(); }
    void aCountIsStoredAsCounted() {
        QFETCH(QString, engine);
        tab_.reset();
        db_.reset();  // the old store closes before the new one opens
        // Replaces the store that init() opened with one on the engine of this row; the manager is
        // kept and loads from the new store in show().
        db_ = std::make_unique<TestDatabase>(engine);
        const qint64 id = addCatalogueProduct("C-2", "Thon à l'huile", 7, 0);
        StockTab& tab = show();
        StockAdjustDialog* dialog = adjust(tab, "C-2");
        QCOMPARE(dialog->quantityField()->text(), QString("7"));
        sellOverThePhone(id, 3);
        // A failed QVERIFY inside the helper returns from the helper only, so the test has to stop
        // here by itself.
        if (QTest::currentTestFailed()) return;
        QCOMPARE(ProductRepository().findByBarcode("C-2")->stockQty, 4.0);
        // The dialog still dates from a stock of 7 while the store holds 4. Saved as a change, 4 -
        // 7 = -3 would bring the store down to 1; saved as a count, it stays at 4.
        dialog->quantityField()->setText("4");  // the manager counts the 4 on the shelf
        dialog->findChild<QPushButton*>("confirmButton")->click();
        QTRY_VERIFY(SnackBar::current(&tab));
        QCOMPARE(SnackBar::current(&tab)->text(), QString("Stock ajusté avec succès"));
        QCOMPARE(ProductRepository().findByBarcode("C-2")->stockQty, 4.0);
        if (engine == "sqlite") {
            // The sale may have left journal entries of its own, so the newest one for products is
            // taken, which is the correction.
            const Rows last = db_->service().sqliteAdapter()->rawQuery(
                "SELECT * FROM sync_queue WHERE table_name = 'products' ORDER BY id DESC LIMIT 1");
            QCOMPARE(last.size(), 1);
            const SyncJournal::Entry entry = SyncJournal::decode(last.first());
            QCOMPARE(entry.operation, QString("UPDATE"));
            QCOMPARE(entry.data.value("values").toObject().value("stock_qty").toDouble(), 4.0);
            QCOMPARE(entry.data.value("whereArgs").toArray().first().toInteger(), id);
        }
    }

    void aProductGoneMeanwhileIsReported() {
        const qint64 id = addCatalogueProduct("C-3", "Gone", 4, 0);
        StockTab& tab = show();
        StockAdjustDialog* dialog = adjust(tab, "C-3");
        // The product is deleted while its dialog is open, so confirming has no row left to update
        // and must end in an error message rather than the success one.
        ProductRepository().remove(id);
        dialog->findChild<QPushButton*>("confirmButton")->click();
        QTRY_VERIFY(SnackBar::current(&tab));
        QCOMPARE(SnackBar::current(&tab)->text(), QString("Erreur lors de l'ajustement du stock"));
        QCOMPARE(SnackBar::current(&tab)->kind(), SnackBar::Kind::Error);
    }

    // At every text scale each row's stock figure and "Ajuster" button show whole inside the list.
    void rowsAreWhole_data() { addTextScaleRows(); }
    void rowsAreWhole() {
        QFETCH(double, scale);
        // Made before the tab, so that the tab is laid out at this scale, and kept in scope until
        // the last measurement.
        const TextScale textScale(scale);
        // A very long title and a wide figure compete for the width of the row. 123456.5 is under
        // the minimum of 200000, so this product is listed among the alerts too.
        addCatalogueProduct("6130000011035", QString("Huile d'olive vierge extra ").repeated(5), 123456.5, 200000);
        addCatalogueProduct("6140000099995", "Eau minérale", 12345.75, 5);
        StockTab& tab = show();
        QListView* list = tab.list();
        QTRY_VERIFY(list->model()->rowCount() >= 4);
        QApplication::processEvents();
        const QRect viewport = list->viewport()->rect();
        // The expected widths are measured with fonts scaled in the same way, so the limits below
        // grow with the text.
        const QFontMetrics button(theme::scaledFont(13, QFont::DemiBold)), stock(theme::scaledFont(14, QFont::Bold));
        int rows = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QString title = list->model()->index(row, 0).data(Qt::ToolTipRole).toString();
            if (title.isEmpty()) continue;  // a section header
            const QRect b = tab.adjustButtonRect(row);
            // The button is held against the visible area without scrolling, so a row pushed below
            // the fold fails here as well.
            QVERIFY2(viewport.contains(b), qPrintable(title));
            QVERIFY(b.width() >= 30 + button.horizontalAdvance("Ajuster"));
            QVERIFY(b.height() <= list->visualRect(list->model()->index(row, 0)).height());
            double quantity = 0;
            // The row is matched to its product by title, taken from the tooltip, which works
            // because the two titles differ.
            for (const Product& p : manager_->products())
                if (p.title == title) quantity = p.stockQty;
            const QString figure = number_field::decimalText(quantity);
            QVERIFY2(tab.stockFigureRect(row).width() >= stock.horizontalAdvance(figure), qPrintable(figure));
            QVERIFY(tab.stockFigureRect(row).left() > 0);
            ++rows;
        }
        // Without this count the loop would also pass if it had met no product rows at all.
        QCOMPARE(rows, 3);  // the low product twice (alerts and all stocks), the other once
    }
};

KESTROVA_TEST(StockTabTest)
#include "stock_tab_test.moc"
