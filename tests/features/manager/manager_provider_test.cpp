// The back office's state holder over a real shop database: paging, overlapping loads, the error
// rule, stock corrections, customers, the sales history, and the report figures.
#include "back_office_fixture.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/sync_queue.h"
#include "core/models/row_reader.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/expense_repository.h"
#include "core/printing/print_service.h"
#include "core/utils/clock.h"
#include "features/manager/manager_provider.h"
#include "log_capture.h"
#include "receipt_fixture.h"
#include "test_database.h"
#include "test_registry.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

namespace {
// Records what would go to the receipt printer.
class RecordingPrinter : public ReceiptPrinterTransport {
public:
    // Ready at all times, so that a reprint takes the receipt printer's route and does not fall
    // back to the system printer.
    bool isReady() override { return true; }
    // Keeps each write as its own entry: the size of the list is the number of writes, and one
    // receipt is expected to be one write.
    void write(const QByteArray& bytes) override { written.append(bytes); }
    QList<QByteArray> written;
};

QDateTime at(const QString& iso) { return parseIso(iso); }
} // namespace

// Each test opens its own database, fills it through the fixtures or repositories, then works on a
// local ManagerProvider. Checks made at once after a call cover loads that finish before
// returning; QTRY ones cover loads that finish on the event loop. There is no init(), because some
// tests choose their database engine, so open() has to come before anything that touches the
// store.
class ManagerProviderTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;

    // Replaces the database of the test; the engine name is passed on to TestDatabase, with SQLite
    // as the default.
    void open(const QString& engine = QStringLiteral("sqlite")) { db_ = std::make_unique<TestDatabase>(engine); }
    // Numbers are padded to four digits so that the order by title is the order of creation:
    // unpadded, "Produit 10" would come before "Produit 2".
    static void addProducts(int n) {
        for (int i = 0; i < n; ++i)
            addCatalogueProduct(QStringLiteral("P%1").arg(i, 4, 10, QChar('0')), QStringLiteral("Produit %1").arg(i, 4, 10, QChar('0')));
    }

private slots:
    // The print service is a singleton and the clock is static, so both are put back even after a
    // failed test; otherwise the next one would print into an old recorder or run at an old time.
    void cleanup() {
        PrintService::instance().setTransport(nullptr);
        Clock::reset();
        db_.reset();
    }

    // ---- catalogue ----

    void productsComeByPagesOfFifty_data() {
        // Each row lists what is expected after the first, second and later loads, so both lists
        // must have the same length.
        QTest::addColumn<int>("catalogue");
        QTest::addColumn<QList<int>>("sizes");     // after each load without reset
        QTest::addColumn<QList<bool>>("more");
        QTest::newRow("120") << 120 << QList<int>{50, 100, 120, 120} << QList<bool>{true, true, false, false};
        // With exactly 100 products the second page is full, so more are still expected; the third
        // load brings nothing and settles it. The flag follows whether the last page was full, not
        // the total count.
        QTest::newRow("100") << 100 << QList<int>{50, 100, 100, 100} << QList<bool>{true, true, false, false};
        QTest::newRow("empty") << 0 << QList<int>{0, 0} << QList<bool>{false, false};
    }
    void productsComeByPagesOfFifty() {
        QFETCH(int, catalogue);
        QFETCH(QList<int>, sizes);
        QFETCH(QList<bool>, more);
        open();
        addProducts(catalogue);
        ManagerProvider m;
        // Listens from before the first load, so that the count taken later can be compared with
        // the one after the reset.
        QSignalSpy spy(&m.catalogueState(), &CatalogueState::changed);
        for (int i = 0; i < sizes.size(); ++i) {
            m.loadProducts();
            QCOMPARE(m.products().size(), sizes[i]);
            QCOMPARE(m.hasMoreProducts(), more[i]);
        }
        QCOMPARE(m.totalProductCount(), qint64(catalogue));
        QVERIFY(!m.isLoadingProducts());
        if (catalogue > 0) QCOMPARE(m.products().first().title, QString("Produit 0000"));
        // Loads that had nothing left to do notified nothing; a reset starts again.
        const int before = spy.size();
        m.loadProducts(true);
        // A reset drops the pages gathered so far: 120 products show 50 again, and an empty
        // catalogue still shows 0.
        QCOMPARE(m.products().size(), std::min(catalogue, 50));
        QVERIFY(spy.size() > before);
    }

    // The slot runs inside loadProducts(), while that load is still going on. The query is kept
    // but its load is dropped, so the first 50 of 61 products stay until the next reset load
    // applies the query and finds one.
    void aSearchTypedDuringALoadWaitsForTheNextLoad() {
        open();
        addProducts(60);
        addCatalogueProduct("9999", "Zeste de citron");
        ManagerProvider m;
        bool searched = false;
        connect(&m.catalogueState(), &CatalogueState::changed, &m, [&] {
            // The slot must act once only, since later notifications, such as those of the second
            // load, call it again.
            if (searched) return;
            searched = true;
            m.searchProducts("Zeste");  // dropped: a load runs
        });
        m.loadProducts(true);
        QCOMPARE(m.products().size(), 50);
        QCOMPARE(m.productSearchQuery(), QString("Zeste"));
        m.loadProducts(true);
        QCOMPARE(m.products().size(), 1);
        QCOMPARE(m.products().first().title, QString("Zeste de citron"));
        QVERIFY(!m.hasMoreProducts());
    }

    // The filter works on the loaded products: three are loaded and one has a portion unit. Units
    // are compared with their case, which is why "KG" does not count.
    void portionsOnlyFiltersTheView() {
        open();
        addCatalogueProduct("A1", "Huile 1 L", 5, 0, "L");
        addCatalogueProduct("A2", "Savon", 5, 0, "pcs");
        addCatalogueProduct("A3", "Farine", 5, 0, "KG");  // not a portion unit as written
        ManagerProvider m;
        m.loadProducts(true);
        QCOMPARE(m.products().size(), 3);
        m.togglePortionsOnlyFilter();
        QVERIFY(m.portionsOnly());
        QCOMPARE(m.products().size(), 1);
        QCOMPARE(m.products().first().title, QString("Huile 1 L"));
        QCOMPARE(m.portionProductsCount(), 1);
        m.searchProducts("Savon");
        QVERIFY(m.products().isEmpty());  // loaded, but not a portion
        m.togglePortionsOnlyFilter();
        // With the filter off, the search for "Savon" is still in force, so one product shows and
        // not three.
        QCOMPARE(m.products().size(), 1);
    }

    // The sale is cancelled before the attempt: a cancelled sale still names the product on its
    // line, and that alone forbids the deletion.
    void aProductNamedOnASaleLineIsNotDeleted() {
        open();
        const qint64 id = addCatalogueProduct("B1", "Thé vert");
        const qint64 sale = addStoredSale("2026-03-02T10:00:00.000", 100, "cash", 0, id);
        db_->adapter().update("sales", {{"is_cancelled", 1}}, "id = ?", {sale});
        ManagerProvider m;
        QVERIFY(!m.deleteProduct(id));
        QCOMPARE(m.error(), std::optional<QString>("Impossible de supprimer : ce produit est référencé dans des ventes"));
        QVERIFY(ProductRepository().findByBarcode("B1"));
        // A product without any sale goes through, and the success also clears the error left by
        // the refusal.
        const qint64 free = addCatalogueProduct("B2", "Sans vente");
        QVERIFY(m.deleteProduct(free));
        QVERIFY(!m.error());
        QVERIFY(!ProductRepository().findByBarcode("B2"));
    }

    // The second argument of adjustStock() is the new quantity, not a difference: 12 becomes 0,
    // then 7.5.
    void stockCorrectionIsAbsoluteAndReloads() {
        open();
        const qint64 id = addCatalogueProduct("C1", "Lait", 12, 5);
        addCatalogueProduct("C2", "Beurre", 1, 5);
        ManagerProvider m;
        m.loadLowStockProducts();
        QCOMPARE(m.lowStockCount(), 1);
        QVERIFY(m.adjustStock(id, 0.0, QStringLiteral("Inventaire physique")));
        // The list was reloaded by the correction itself. Lait at 0 now comes before Beurre at 1.
        QCOMPARE(m.lowStockProducts().size(), 2);
        QCOMPARE(m.lowStockProducts().first().title, QString("Lait"));  // lowest stock first
        QCOMPARE(m.lowStockCount(), 2);
        QVERIFY(m.adjustStock(id, 7.5, QStringLiteral("Casse")));
        QCOMPARE(ProductRepository().findByBarcode("C1")->stockQty, 7.5);
        // A product gone meanwhile: the manager is told, nothing is pretended.
        QVERIFY(!m.adjustStock(424242, 3.0, QStringLiteral("Inventaire physique")));
        QCOMPARE(m.error(), std::optional<QString>("Erreur lors de l'ajustement du stock"));
    }

    // One write, one notice: sent after the commit and the reloads, naming what changed and the
    // product written; a refused write names only the failure.
    void aWriteIsAnnouncedOnceAfterCommit() {
        open();
        const qint64 id = addCatalogueProduct("N1", "Lait", 12, 5);
        ManagerProvider m;
        QList<StateChange> notices;
        // No stock is negative here, so -1 left in place would show that no notice came.
        double storedWhenTold = -1;
        // The slot reads the product back from the repository at the moment of the notice, which
        // shows what a listener would find if it reloaded there and then.
        connect(&m.catalogueState(), &CatalogueState::changed, &m, [&](const StateChange& change) {
            notices.append(change);
            storedWhenTold = ProductRepository().findByBarcode("N1")->stockQty;
        });
        // From 12 down to 3 with a minimum of 5, so the product also enters the low stock list and
        // that part has to be named in the same notice.
        QVERIFY(m.adjustStock(id, 3, "Inventaire physique"));
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().has(CatalogueState::Products));
        QVERIFY(notices.first().has(CatalogueState::LowStock));
        QVERIFY(notices.first().has(CatalogueState::StockSummary));
        QCOMPARE(notices.first().ids, QList<qint64>{id});
        QCOMPARE(storedWhenTold, 3.0);
        QCOMPARE(m.lowStockCount(), 1);  // the reloads had run when it was told

        notices.clear();
        // A sale line for this product makes the deletion below a refused write.
        addStoredSale("2026-12-15T09:00:00.000", 1250, "cash", 0, id);
        QVERIFY(!m.deleteProduct(id));
        QCOMPARE(notices.size(), 1);
        // `what` is a set of flags; comparing the whole value shows that no other flag came with
        // the failure.
        QCOMPARE(notices.first().what, unsigned(CatalogueState::Failure));
    }

    // D1 already belongs to a product, so the extra code fails after the new product has been
    // prepared. D2 must not remain, which is checked by looking it up.
    void aProductWithAUsedExtraBarcodeIsRefusedWhole() {
        open();
        addCatalogueProduct("D1", "Existant");
        ManagerProvider m;
        Product p;
        p.barcode = "D2";
        p.title = "Nouveau";
        ProductBarcode extra;
        extra.barcode = "D1";
        QVERIFY(!m.createProduct(p, {extra}));
        QVERIFY(m.error());
        // The message is meant for the manager: it names the code in question and does not begin
        // with an exception's prefix.
        QVERIFY(!m.error()->startsWith("Exception"));
        QVERIFY(m.error()->contains("D1"));
        QVERIFY(!ProductRepository().findByBarcode("D2"));  // nothing half-stored
        extra.barcode = "D3";
        // The same product with a free extra code is accepted, so the refusal left nothing behind
        // that stands in its way.
        QVERIFY(m.createProduct(p, {extra}));
        QVERIFY(!m.error());
        QCOMPARE(ProductRepository().findByBarcodeOrVariant("D3")->product.title, QString("Nouveau"));
    }

    // A product save is one unit of work: a failure at any of its steps (the product row, an extra
    // code, the stock edited in the form, an entry of the offline journal) stores nothing of it.
    void aFailedProductSaveStoresNothing_data() {
        // The columns feed a trigger: `event` is the text placed after BEFORE, and `when` an
        // optional condition that narrows it to certain rows.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("event");  // the statement that fails
        QTest::addColumn<QString>("when");
        // `offlineOnly` marks the steps that break the sync_queue journal; those rows are made for
        // SQLite only.
        struct Step {
            const char* name;
            bool edit;
            const char* event;
            const char* when;
            bool offlineOnly;
        };
        // The conditions pick one journal entry among several: by table for the product's own
        // entry, by content for the one that carries the stock.
        const Step steps[] = {
            {"create: product", false, "INSERT ON products", "", false},
            {"create: extra code", false, "INSERT ON product_barcodes", "", false},
            {"create: journal of the product", false, "INSERT ON sync_queue", "NEW.table_name = 'products'", true},
            {"edit: product", true, "UPDATE ON products", "", false},
            {"edit: stock", true, "UPDATE OF stock_qty ON products", "", false},
            {"edit: journal of the stock", true, "INSERT ON sync_queue", "NEW.row_data LIKE '%stock_qty%'", true},
        };
        QStringList engines{"sqlite"};
        // On CI the PostgreSQL rows are listed even if hasPostgres() says no, so they cannot drop
        // out unnoticed. In full this gives ten rows: six steps on SQLite and the four that are
        // not offline only on PostgreSQL.
        if (hasPostgres() || qEnvironmentVariable("CI") == QLatin1String("true")) engines << "postgres";
        for (const QString& engine : engines)
            for (const Step& step : steps)
                if (engine == "sqlite" || !step.offlineOnly)
                    QTest::newRow(qPrintable(engine + ": " + step.name)) << engine << step.edit << step.event << step.when;
    }
    // Seeds one product, plants a trigger that fails at the chosen statement, tries the save, then
    // compares products, stock, extra codes and journal with the state before. The trigger comes
    // after the seeding, which would otherwise hit it.
    void aFailedProductSaveStoresNothing() {
        QFETCH(QString, engine);
        QFETCH(bool, edit);
        QFETCH(QString, event);
        QFETCH(QString, when);
        open(engine);
        const qint64 id = addCatalogueProduct("S1", "Huile 1 L", 10, 2);
        Product product = *ProductRepository().findByBarcode("S1");
        DatabaseAdapter& db = db_->adapter();
        // The journal is counted in the local SQLite database whichever engine is under test.
        const auto journal = [&] { return SyncQueue::pendingCount(*db_->service().sqliteAdapter()); };
        const int journalBefore = journal();
        if (engine == "postgres") {
            // PostgreSQL triggers call a function, so the function that raises the error has to
            // exist before the trigger is created.
            db.execute("CREATE OR REPLACE FUNCTION kestrova_broken() RETURNS trigger AS $$ BEGIN "
                       "RAISE EXCEPTION 'injected failure'; END $$ LANGUAGE plpgsql");
            // PostgreSQL wants the WHEN condition in parentheses; an empty condition leaves the
            // clause out, so the trigger fires on each row of the event.
            db.execute(QStringLiteral("CREATE TRIGGER kestrova_broken BEFORE %1 FOR EACH ROW %2 EXECUTE FUNCTION kestrova_broken()")
                           .arg(event, when.isEmpty() ? QString() : "WHEN (" + when + ")"));
        } else {
            // RAISE(ABORT) undoes only the statement that failed and leaves the transaction open.
            // Earlier steps of the save, such as the product row before its extra code, disappear
            // only if the save itself rolls back.
            db_->service().sqliteAdapter()->execute(
                QStringLiteral("CREATE TRIGGER kestrova_broken BEFORE %1 %2 BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                    .arg(event, when.isEmpty() ? QString() : "WHEN " + when));
        }
        ManagerProvider m;
        if (edit) {
            product.title = "Huile d'olive 1 L";
            product.stockQty = 14;  // the form showed 10
            // The second argument is the stock the form had shown. 14 against 10 is a real change,
            // so the save also reaches the stock and its journal entry; with equal values those
            // rows would have nothing to break.
            QVERIFY(!m.updateProduct(product, 10.0));
        } else {
            Product fresh;
            fresh.barcode = "S2";
            fresh.title = "Vinaigre";
            ProductBarcode extra;
            extra.barcode = "S2-6";
            extra.quantity = 6;
            // One extra code makes the save write to product_barcodes too, so that this step can
            // fail after the product row has been written.
            QVERIFY(!m.createProduct(fresh, {extra}));
        }
        QVERIFY(m.error());
        const Product after = *ProductRepository().findByBarcode("S1");
        QCOMPARE(after.title, QString("Huile 1 L"));
        QCOMPARE(after.stockQty, 10.0);
        // Only the seeded product remains: S2 was not stored, even in the rows where its own
        // insert had succeeded.
        QCOMPARE(ProductRepository().getTotalProductCount(), qint64(1));
        // The seeded product has no extra codes, so the table must be empty again.
        QCOMPARE(db.rawQuery("SELECT COUNT(*) AS c FROM product_barcodes").first().value("c").toLongLong(), qint64(0));
        // Journal entries belong to the same unit of work; one left behind would announce a write
        // that never took place.
        QCOMPARE(journal(), journalBefore);
        QCOMPARE(id, *after.id);
    }

    // ---- customers ----

    void redeemableCustomersUseTheStoredMinimum_data() {
        // The customers hold 99, 100 and 300 points. Without a usable setting the minimum is 100
        // and counts two of them, the one at exactly 100 included; a minimum of 250 leaves one.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<qint64>("redeemable");
        QTest::newRow("absent") << QString() << qint64(2);
        QTest::newRow("not a number") << "abc" << qint64(2);
        QTest::newRow("250") << "250" << qint64(1);
    }
    void redeemableCustomersUseTheStoredMinimum() {
        QFETCH(QString, setting);
        QFETCH(qint64, redeemable);
        open();
        // Removes whatever value the new database may hold, so that the "absent" row really has
        // none. A null string then means "store nothing", unlike "abc", which is stored.
        db_->adapter().remove("config", "key = ?", {"loyalty_min_redeem"});
        if (!setting.isNull()) ConfigRepository().setValue("loyalty_min_redeem", setting);
        addCustomer("Amine", 99);
        addCustomer("Badr", 100);
        addCustomer("Chafia", 300);
        ManagerProvider m;
        m.loadCustomers();
        QCOMPARE(m.customers().size(), 3);
        QCOMPARE(m.redeemableCustomersCount(), redeemable);
    }

    // The names are padded so that the fiftieth in order is "Client 049". "Client 117" lies beyond
    // this first page, so finding it shows that the search asks the store and does not filter the
    // loaded names.
    void customersShowTheFirstFiftyAndSearchFindsTheRest() {
        open();
        for (int i = 0; i < 120; ++i) addCustomer(QStringLiteral("Client %1").arg(i, 3, 10, QChar('0')));
        ManagerProvider m;
        m.loadCustomers();
        QCOMPARE(m.customers().size(), 50);
        QCOMPARE(m.customers().last().name, QString("Client 049"));
        m.searchCustomers("Client 117");
        QCOMPARE(m.customers().size(), 1);
    }

    // The slot starts a search while loadCustomers() is still delivering both customers. Once the
    // outer call returns, the search's single answer must stand and not be replaced by the older
    // list.
    void overlappingLoadsShowTheLastAnswer() {
        open();
        addCustomer("Zoé Haddad");
        addCustomer("Yacine");
        ManagerProvider m;
        // A tab asks for its own load while the dashboard's is delivering.
        bool asked = false;
        connect(&m.customerState(), &CustomerState::changed, &m, [&] {
            // Without this guard the notification of the search itself would start another search.
            if (asked) return;
            asked = true;
            m.searchCustomers("Zoé");
        });
        m.loadCustomers();
        QCOMPARE(m.customers().size(), 1);
        QCOMPARE(m.customers().first().name, QString("Zoé Haddad"));

        // Several history filters in a row: the last filters' page is shown, never a mix.
        for (int i = 0; i < 3; ++i) addStoredSale(QStringLiteral("2026-03-0%1T10:00:00.000").arg(i + 1), 100.0 * (i + 1), i == 2 ? "card" : "cash");
        // The sales are two in cash and one by card. Both filters are set before the event loop
        // runs, so the cash load is already out of date; a total of 2, or a cash sale in the list,
        // would be its answer.
        m.setSalesFilter(ManagerProvider::kPaymentMode, QString("cash"));
        m.setSalesFilter(ManagerProvider::kPaymentMode, QString("card"));
        QTRY_COMPARE(m.salesHistoryTotal(), qint64(1));
        QCOMPARE(m.salesHistory().size(), 1);
        QCOMPARE(m.salesHistory().first().paymentMode, QString("card"));
    }

    // ---- sales history ----

    void historyPages() {
        // 101 sales make pages of 50, 50 and 1, numbered from 0, so the last is page 2.
        open();
        // The minute is taken modulo 60 to stay a valid time, so sale 75 has the same time as sale
        // 15. The pages must come out right with such ties.
        for (int i = 0; i < 101; ++i)
            addStoredSale(QStringLiteral("2026-03-01T10:%1:00.000").arg(i % 60, 2, 10, QChar('0')), 10);
        ManagerProvider m;
        m.loadSalesHistory(true);
        QCOMPARE(m.salesHistoryTotal(), qint64(101));
        QCOMPARE(m.salesHistoryPageCount(), 3);
        m.nextSalesPage();
        m.nextSalesPage();
        QCOMPARE(m.salesHistoryPage(), 2);
        QCOMPARE(m.salesHistory().size(), 1);
        // On the last page the call changes nothing; going back one page then shows a full 50.
        m.nextSalesPage();
        QCOMPARE(m.salesHistoryPage(), 2);
        m.prevSalesPage();
        QCOMPARE(m.salesHistory().size(), 50);
    }

    // No match is an answer and not a failure: total 0, no error, and the page count stays at 1 so
    // that the pager never reads zero pages.
    void aCustomerNameThatMatchesNobodyGivesAnEmptyPage() {
        open();
        addStoredSale("2026-03-01T10:00:00.000", 10);
        ManagerProvider m;
        m.loadSalesHistory(true);
        QCOMPARE(m.salesHistoryTotal(), qint64(1));
        m.setSalesFilter(ManagerProvider::kCustomerName, QString("Personne"));
        // A filter change loads in the background, so the total is awaited; the checks after it
        // rely on that answer being in.
        QTRY_COMPARE(m.salesHistoryTotal(), qint64(0));
        QVERIFY(m.salesHistory().isEmpty());
        QCOMPARE(m.salesHistoryPageCount(), 1);
        QVERIFY(!m.error());
    }

    void aFilterOfTheWrongKindFailsTheLoad() {
        open();
        addStoredSale("2026-03-01T10:00:00.000", 10);
        ManagerProvider m;
        m.loadSalesHistory(true);
        // A word where an amount is expected is accepted by the setter and fails only once the
        // load uses it, so the error has to be awaited.
        m.setSalesFilter(ManagerProvider::kMinAmount, QString("cent"));
        QTRY_VERIFY(m.error());
        QCOMPARE(*m.error(), QString("Erreur lors du chargement de l'historique"));
        QCOMPARE(m.salesHistory().size(), 1);  // the former page stays
        m.clearSalesFilters();
        // Clearing the filters loads again, and the load that succeeds takes the error away.
        QTRY_VERIFY(!m.error());
    }

    void refusedReturnsAndDeletionsShowTheRepositoryText() {
        open();
        // Returned on the day it was sold: the deletion moves no day's cash.
        Clock::setFixed(at("2026-03-01T11:00:00.000"));
        const qint64 product = addCatalogueProduct("E1", "Biscuits");
        const qint64 sale = addStoredSale("2026-03-01T10:00:00.000", 100, "cash", 0, product);
        // A return names the sale line, not only the product, so the line's id is read back from
        // the store.
        const qint64 line = SaleRepository().getSaleItemsWithProducts(sale).first().value("id").toLongLong();
        ManagerProvider m;
        // Five pieces are more than the line can give back, so the return is refused and the sale
        // is left as it was, which the refused deletion then confirms.
        QVERIFY(!m.processReturn({{line, product, 5.0}}, "Abîmé", sale));
        QCOMPARE(*m.error(), QString("Quantité à retourner invalide pour l'article %1").arg(line));
        m.deleteSale(sale);
        QCOMPARE(*m.error(), QString("Annuler la vente avant de la supprimer"));
        QVERIFY(SaleRepository().getSaleById(sale));
        // Returning the one piece makes the deletion that was refused above possible; each success
        // clears the former error.
        QVERIFY(m.processReturn({{line, product, 1.0}}, "Abîmé", sale));
        QVERIFY(!m.error());
        m.deleteSale(sale);
        QVERIFY(!m.error());
        QVERIFY(!SaleRepository().getSaleById(sale));
    }

    // The sale holds 2 cartons of 12 at 720 each, 1440 in all. The reprint keeps the quantity and
    // the price but presents the line as pieces with a multiplier of 1, so it reads 2 × 720 and
    // not 24 pieces.
    void reprintSendsEveryLineAsPieces() {
        open();
        Clock::setFixed(at("2026-03-01T10:05:00.000"));
        const qint64 product = addCatalogueProduct("F1", "Eau minérale 1,5 L");
        Sale s;
        s.dateTime = "2026-03-01T10:00:00.000";
        s.totalAmount = 1440;
        s.paymentMode = "cash";
        SaleItem carton;
        carton.productId = product;
        carton.quantity = 2;
        carton.unitPrice = 720;
        carton.catalogPrice = 720;
        carton.saleUnit = "carton";
        carton.unitMultiplier = 12;
        const qint64 id = SaleRepository().createSaleWithItems(s, {carton});
        ManagerProvider m;
        const QList<SaleLine> rows = m.getSaleItems(id);
        // Read back from the store, so that the reprint and the expected bytes start from the same
        // sale, id included.
        const Sale stored = *SaleRepository().getSaleById(id);
        // No receipt printer: the PDF page to the system's default printer, and the caller is told.
        FakeSystemPrinters system;
        // One printer, marked as the default: the first reprint has somewhere to go although no
        // receipt printer is set.
        system.list = {{"Caisse", true}};
        std::optional<ReceiptPrintResult> result;
        const auto record = [&](const ReceiptPrintResult& r) { result = r; };
        m.reprintSale(stored, rows, nullptr, record);
        QVERIFY(result && result->sent());
        QCOMPARE(result->route, ReceiptPrintResult::Route::SystemPrinter);
        QCOMPARE(system.jobs.size(), 1);
        auto printer = std::make_shared<RecordingPrinter>();
        PrintService::instance().setTransport(printer);
        // Emptied so that the second check cannot pass on the first reprint's result.
        result.reset();
        m.reprintSale(stored, rows, nullptr, record);
        QVERIFY(result && result->sent());
        QCOMPARE(result->route, ReceiptPrintResult::Route::ReceiptPrinter);
        // Still the one job from before: with a receipt printer set, nothing goes to the system
        // printer as well.
        QCOMPARE(system.jobs.size(), 1);
        QCOMPARE(printer->written.size(), 1);
        SaleItem piece = carton;
        piece.saleUnit = "piece";
        piece.unitMultiplier = 1;
        // The title and barcode were not given on the sold item; the lines read for the reprint
        // carry them from the catalogue, so the expected item needs them too.
        piece.title = QString("Eau minérale 1,5 L");
        piece.barcode = QString("F1");
        const QByteArray expected = PrintService::buildReceiptBytes(stored, {piece}, {}, [] { ConfigRepository c; return ReceiptSettings::loadForPrinter(c); }());
        QCOMPARE(printer->written.first(), expected);
        // A line whose quantity does not read is refused when the lines are read, not printed as 0.
        Row broken = SaleRepository().getSaleItemsWithProducts(id).first();
        // Drops the column from an otherwise good row, so that the quantity is the only cause of
        // the refusal.
        broken.remove("quantity");
        QVERIFY_THROWS_EXCEPTION(InvalidRecord, SaleLine::fromMap(broken));
    }

    // ---- reports ----

    void reportFigures_data() { addEngineRows(); }
    // Runs the same figures on each engine. The three valid sales are 300 in cash, then 1200 and
    // 80 by card, the 1200 with a discount of 50: 1580 in all, of which 1280 by card. The
    // cancelled 5000 is larger than all of them together, so it would show in any figure that let
    // it in.
    void reportFigures() {
        QFETCH(QString, engine);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        open(engine);
        addStoredSale("2024-03-01T09:00:00.000", 300, "cash");
        addStoredSale("2024-03-02T10:00:00.000", 1200, "card", 50);
        addStoredSale("2024-03-02T17:30:00.000", 80, "card");
        const qint64 cancelled = addStoredSale("2024-03-02T18:00:00.000", 5000, "cash");
        db_->adapter().update("sales", {{"is_cancelled", 1}}, "id = ?", {cancelled});
        Expense rent;
        rent.date = "2024-03-02";
        rent.label = "Loyer";
        rent.amount = 2000;
        rent.paymentMode = "transfer";
        ExpenseRepository().create(rent);

        ManagerProvider m;
        const QDateTime start = at("2024-03-01T00:00:00.000"), end = at("2024-03-02T23:59:59.000");
        m.loadStats(start, end);
        QVERIFY(!m.error());
        QCOMPARE(m.highestSale(), 1200.0);  // the cancelled 5000 does not count
        // March 2 has 1200 at ten and 80 at five in the afternoon.
        QCOMPARE(m.peakHour(), 10.0);       // the day of the end
        QCOMPARE(m.reportPaymentBreakdown().size(), 2);
        QCOMPARE(m.reportPaymentBreakdown().first().paymentMode, QString("card"));  // the newest sale's mode first
        QCOMPARE(m.reportPaymentBreakdown().first().revenue, 1280.0);

        const QList<DailyRevenue> days = m.getDailyRevenue(start, end);
        QCOMPARE(days.size(), 2);
        QCOMPARE(days[0].day, QString("2024-03-01"));
        QCOMPARE(days[0].count, qint64(1));
        QCOMPARE(days[1].count, qint64(2));
        QCOMPARE(days[1].revenue, 1280.0);

        PeriodStats stats = m.getPeriodStats(start, end);
        QCOMPARE(stats.saleCount, qint64(3));
        QCOMPARE(stats.totalRevenue, 1580.0);

        // Card, then a minimum of 100; clearing the minimum keeps the card filter.
        m.setReportFilter({.paymentMode = std::optional<QString>("card")});
        m.setReportFilter({.minAmount = std::optional<double>(100)});
        // Only the sale of 1200 is both by card and at least 100.
        QCOMPARE(m.getPeriodStats(start, end).saleCount, qint64(1));
        // An optional that is given but empty clears the filter, while a field left out keeps its
        // value: the card filter survives this call and counts the sales of 1200 and 80.
        m.setReportFilter({.minAmount = std::optional<double>()});
        QCOMPARE(m.reportPaymentMode(), std::optional<QString>("card"));
        QCOMPARE(m.getPeriodStats(start, end).saleCount, qint64(2));
        // Discounted sales only: the figures narrow, the best sale does not.
        m.setReportFilter({.paymentMode = std::optional<QString>(), .discountOnly = true, .freeItemsOnly = true});
        QCOMPARE(m.getPeriodStats(start, end).saleCount, qint64(1));
        // A filter change refreshes the breakdown in the background, so it is awaited, whereas
        // getPeriodStats() answers at once.
        QTRY_COMPARE(m.reportPaymentBreakdown().size(), 1);
        QCOMPARE(m.highestSale(), 1200.0);
        m.setReportFilter({.discountOnly = false});

        const auto balance = m.loadAccountingBalance(start, end);
        QVERIFY(balance);
        QCOMPARE(balance->revenue, 1580.0);
        QCOMPARE(balance->expenses, 2000.0);
        // 1580 of sales less the rent of 2000; a loss is shown as a negative result. The provider
        // keeps the same figures it returned.
        QCOMPARE(balance->netResult, -420.0);
        QCOMPARE(m.accountingBalance()->netResult, -420.0);

        // A period without sales.
        const QDateTime emptyStart = at("2023-01-01T00:00:00.000"), emptyEnd = at("2023-01-31T23:59:59.000");
        stats = m.getPeriodStats(emptyStart, emptyEnd);
        QCOMPARE(stats.saleCount, qint64(0));
        // With no sales the average has nothing to divide by and must be 0, not NaN.
        QCOMPARE(stats.averageBasket, 0.0);
        QVERIFY(m.getDailyRevenue(emptyStart, emptyEnd).isEmpty());
        QCOMPARE(m.loadAccountingBalance(emptyStart, emptyEnd)->netResult, 0.0);
    }

    // Today already has a larger sale, 900 at half past eight. The period ends yesterday, so only
    // the 500 at ten past four may count, and the hourly list holds that one hour.
    void aMonthUpToYesterdayDescribesYesterdaysHours() {
        open();
        Clock::setFixed(at("2024-03-15T09:00:00.000"));
        addStoredSale("2024-03-14T16:10:00.000", 500);
        addStoredSale("2024-03-15T08:30:00.000", 900);
        ManagerProvider m;
        m.loadStats(at("2024-03-01T00:00:00.000"), at("2024-03-14T23:59:00.000"));
        QCOMPARE(m.peakHour(), 16.0);
        QCOMPARE(m.hourlyStats().size(), 1);
        QCOMPARE(m.hourlyStats().first().hour, 16);
    }

    // A load overtaken by a newer one writes nothing, neither its figures nor its end, whichever
    // finishes first; a load done on the UI thread is newer than one still on a worker.
    void staleLoadsWriteNothing() {
        // March has 300 of sales and 40000 of expenses, April 1200 and none. The two months differ
        // in each figure checked, so one stale value would be seen.
        open();
        addStoredSale("2024-03-01T09:00:00.000", 300, "cash");
        addStoredSale("2024-04-10T10:00:00.000", 1200, "card");
        Expense e;
        e.date = "2024-03-05";
        e.label = "Loyer";
        e.amount = 40000;
        ExpenseRepository().create(e);
        const QDateTime marchStart = at("2024-03-01T00:00:00.000"), marchEnd = at("2024-03-31T23:59:59.999");
        const QDateTime aprilStart = at("2024-04-01T00:00:00.000"), aprilEnd = at("2024-04-30T23:59:59.999");
        ManagerProvider m;
        int stale = 0, fresh = 0;
        std::optional<BalanceFigures> balance;
        // Each of the three kinds of load is started twice, March first and April right after, so
        // the March one is overtaken before the event loop can deliver it.
        m.loadStatsInBackground(marchStart, marchEnd, [&] { ++stale; });
        m.loadStatsInBackground(aprilStart, aprilEnd, [&] { ++fresh; });
        m.loadBalanceInBackground(marchStart, marchEnd, [&](std::optional<BalanceFigures>) { ++stale; });
        m.loadBalanceInBackground(aprilStart, aprilEnd, [&](std::optional<BalanceFigures> b) {
            ++fresh;
            balance = b;
        });
        m.loadExpensesInBackground(marchStart, marchEnd, [&] { ++stale; });
        m.loadExpensesInBackground(aprilStart, aprilEnd, [&] { ++fresh; });
        QTRY_COMPARE(fresh, 3);
        // The fresh answers may come in while an older load is still working; its workers have to
        // finish before its silence means anything.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);  // whatever the older loads would hand back is delivered by now
        QCOMPARE(stale, 0);
        QCOMPARE(m.reportPeriodStats().totalRevenue, 1200.0);
        QCOMPARE(m.highestSale(), 1200.0);
        QCOMPARE(m.reportStart(), aprilStart);
        QVERIFY(balance);
        QCOMPARE(balance->revenue, 1200.0);
        QCOMPARE(m.accountingBalance()->expenses, 0.0);
        QVERIFY(m.expenses().isEmpty());

        // The second call runs on this thread and is done when it returns, while the March load
        // may finish afterwards; it must not write 300 over the 1200.
        m.loadStatsInBackground(marchStart, marchEnd, [&] { ++stale; });
        m.loadStats(aprilStart, aprilEnd);
        // The callbacks hold the counters by reference, so the test also waits here for the
        // workers to be done before those locals go.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QCOMPARE(stale, 0);
        QCOMPARE(m.highestSale(), 1200.0);
    }

    // With a single expense the total and the total of its category are the same 12500.5.
    // Categories are keyed by their stored value, hence dbValue(). The list is loaded again after
    // the deletion to show that the row has left the store.
    void expensesLoadAndChange() {
        open();
        ManagerProvider m;
        Expense e;
        e.date = "2024-03-05";
        e.label = "Fournisseur lait";
        e.amount = 12500.5;
        e.category = ExpenseCategory::supplier;
        e.paymentMode = "cash";
        QVERIFY(m.createExpense(e));
        m.loadExpenses(at("2024-03-01T00:00:00.000"), at("2024-03-31T23:59:59.000"));
        QCOMPARE(m.expenses().size(), 1);
        QCOMPARE(m.expensesTotal(), 12500.5);
        QCOMPARE(m.expensesByCategory().value(dbValue(ExpenseCategory::supplier)), 12500.5);
        QVERIFY(m.deleteExpense(*m.expenses().first().id));
        m.loadExpenses(at("2024-03-01T00:00:00.000"), at("2024-03-31T23:59:59.000"));
        QVERIFY(m.expenses().isEmpty());
    }

    // A failure of the back office gives one log line, its own, not a second one from the store.
    void aFailureIsLoggedOnce() {
        open();
        // Without its table the deletion is bound to fail in the store. The drop goes through the
        // unjournaled connection, as it is part of the setup and not a write of the shop.
        db_->unjournaled().execute("DROP TABLE expenses");
        ManagerProvider m;
        // Starts after the setup, so that only lines written by the deletion are captured.
        LogCapture log;
        QVERIFY(!m.deleteExpense(1));
        const QStringList failures = log.linesWith("no such table: expenses");
        // Searching for the database's own message finds the failure whoever logs it, so a second
        // line from a lower layer would make this 2.
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().startsWith("[ManagerProvider] deleteExpense error: "), qPrintable(failures.first()));
    }
};

KESTROVA_TEST(ManagerProviderTest)
#include "manager_provider_test.moc"
