// A checkout is one transaction: everything of a sale is stored together, or, when any step fails,
// nothing is; on every engine, with the offline journal when offline.
#include "core/checkout/checkout_service.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/repositories/unknown_product_repository.h"
#include "core/utils/clock.h"
#include "test_database.h"
#include "core/database/sqlite_adapter.h"
#include "test_registry.h"

#include <QRegularExpression>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

qint64 scalar(DatabaseAdapter& db, const QString& sql, const QVariantList& args = {}) {
    return db.rawQuery(sql, args).value(0).first().toLongLong();
}

double realScalar(DatabaseAdapter& db, const QString& sql, const QVariantList& args = {}) {
    return db.rawQuery(sql, args).value(0).first().toDouble();
}

// Makes every statement of that kind on that table fail, on either engine.
void breakTable(DatabaseAdapter& db, const QString& engine, const QString& table, const QString& operation) {
    if (engine == QLatin1String("postgres")) {
        db.execute(QStringLiteral("CREATE OR REPLACE FUNCTION kestrova_broken() RETURNS trigger AS $$ BEGIN "
                                  "RAISE EXCEPTION 'injected failure'; END $$ LANGUAGE plpgsql"));
        db.execute(QStringLiteral("CREATE TRIGGER kestrova_broken BEFORE %1 ON %2 FOR EACH ROW EXECUTE FUNCTION kestrova_broken()")
                       .arg(operation, table));
    } else {
        db.execute(QStringLiteral("CREATE TRIGGER kestrova_broken BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                       .arg(operation, table));
    }
}

// A shop with one product sold by the pack, a customer holding 500 points and a 10 % code.
struct Shop {
    explicit Shop(const QString& engine) : tdb(engine) {
        DatabaseAdapter& db = tdb.adapter();
        const QString now = nowIso();
        Product p;
        p.barcode = "PK";
        p.title = "Eau minérale 1,5 L";
        p.retailPrice = 300;
        p.purchasePrice = 150;
        p.stockQty = 100;
        p.packEnabled = true;
        p.packQuantity = 6;
        p.packPrice = 1500;
        p.taxRate = 0.19;
        p.createdAt = p.updatedAt = now;
        p.id = db.insert("products", p.toMap());
        pack = p;
        Customer c;
        c.name = "Amina";
        c.loyaltyPoints = 500;
        c.createdAt = c.updatedAt = now;
        c.id = CustomerRepository().create(c);
        customer = c;
        PromoCode code;
        code.code = "DIX";
        code.businessId = *c.id;
        code.discountValue = 10;
        code.validFrom = dayText(Clock::today().addDays(-1));
        code.id = PromoCodeRepository().create(code);
        promo = code;
        recordId = UnknownProductRepository().insertPending("Piles", "NEW1", 2, 150);
    }

    // 2 packs less 100 each (2800), 2 unreferenced at 150 (300), a free bag (200): 3300 gross;
    // 100 off, 200 points (100), then 10 % of 3100 (310): 2790 to pay.
    CheckoutRequest request() const {
        CheckoutRequest r;
        CartItem packs;
        packs.product = pack;
        packs.selectedUnit = "pack";
        packs.quantity = 2;
        packs.lineDiscountDa = 100;
        CartItem unknown;
        unknown.product = CartItem::inMemoryProduct("NEW1", "Piles", 150);
        unknown.quantity = 2;
        unknown.unknownProductRecordId = recordId;
        unknown.unknownProductRecordOnServer = tdb.engine() == QLatin1String("postgres");
        CartItem bag;
        bag.product = CartItem::inMemoryProduct("FREE-1", "Sac", 200);
        bag.isFreeItem = true;
        r.lines = {packs, unknown, bag};
        r.paymentMode = "cash";
        r.cashGiven = 3000;
        r.customer = customer;
        r.discountAmount = 100;
        r.pointsToUse = 200;
        r.pointsDiscount = 100;
        r.promo = promo;
        r.promoDiscount = 310;
        return r;
    }

    qint64 journal() {
        return scalar(*tdb.service().sqliteAdapter(), "SELECT COUNT(*) FROM sync_queue WHERE synced = 0");
    }

    TestDatabase tdb;
    Product pack;
    Customer customer;
    PromoCode promo;
    qint64 recordId = 0;
};

} // namespace

class CheckoutServiceTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30, 250))); }
    void cleanup() { Clock::reset(); }

    void storesTheWholeSale_data() { addEngineRows(); }
    void storesTheWholeSale() {
        QFETCH(QString, engine);
        Shop shop(engine);
        DatabaseAdapter& db = shop.tdb.adapter();
        const SaleResult result = CheckoutService().checkout(shop.request());
        QVERIFY(result.saleId() > 0);

        const Row sale = db.rawQuery("SELECT * FROM sales WHERE id = ?", {result.saleId()}).value(0);
        QCOMPARE(sale.value("date_time").toString(), QString("2026-03-02T10:15:30.250"));
        QCOMPARE(result.sale.dateTime, sale.value("date_time").toString());
        QCOMPARE(sale.value("total_amount").toDouble(), 2790.0);
        QCOMPARE(sale.value("discount_amount").toDouble(), 410.0);  // the points are not part of it
        QCOMPARE(sale.value("change_given").toDouble(), 210.0);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM sale_items WHERE sale_id = ?", {result.saleId()}), qint64(3));
        QCOMPARE(realScalar(db, "SELECT stock_qty FROM products WHERE id = ?", {*shop.pack.id}), 100.0 - 12);
        // The unreferenced code became a catalogue product, sold below zero; its record is sold.
        QCOMPARE(realScalar(db, "SELECT stock_qty FROM products WHERE barcode = 'NEW1'"), -2.0);
        QCOMPARE(result.products.at(1).barcode, QString("NEW1"));
        QVERIFY(result.products.at(1).id);
        QCOMPARE(result.items.at(1).productId, result.products.at(1).id);
        const Row record = db.rawQuery("SELECT * FROM unknown_products WHERE id = ?", {shop.recordId}).value(0);
        QCOMPARE(record.value("sold_at").toString(), QString("2026-03-02T10:15:30.250"));
        QCOMPARE(record.value("unit_price").toDouble(), 150.0);
        // 500 − 200 spent + 3300 earned on the gross total; the total spent is what was paid.
        const Customer after = *CustomerRepository().findById(*shop.customer.id);
        QCOMPARE(after.loyaltyPoints, qint64(500 - 200 + 3300));
        QCOMPARE(after.totalSpent, 2790.0);
        // Both movements name the sale: what it spent, so that a return gives it back, and what it earned.
        QCOMPARE(scalar(db, "SELECT SUM(points) FROM loyalty_transactions WHERE customer_id = ? AND sale_id = ? AND reason = ?",
                        {*shop.customer.id, result.saleId(), QString("redemption")}),
                 qint64(-200));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM loyalty_transactions WHERE customer_id = ? AND sale_id = ?",
                        {*shop.customer.id, result.saleId()}),
                 qint64(2));
        QCOMPARE(scalar(db, "SELECT SUM(points) FROM loyalty_transactions WHERE customer_id = ?", {*shop.customer.id}),
                 qint64(3100));
        QCOMPARE(scalar(db, "SELECT uses_count FROM promo_codes WHERE id = ?", {*shop.promo.id}), qint64(1));
        // The badge's count follows the journal without reading it again.
        QCOMPARE(qint64(shop.tdb.service().pendingCount()), shop.journal());
    }

    // An unreferenced line's record is marked sold in the store that holds it, never a record of
    // the same id in the other store: one of the local file sold once the server took over, one of
    // the server sold while it is away (left as it is, logged).
    void recordIsMarkedInItsOwnStore_data() { addEngineRows(); }
    void recordIsMarkedInItsOwnStore() {
        QFETCH(QString, engine);
        Shop shop(engine);
        const bool online = engine == QLatin1String("postgres");
        DatabaseAdapter& local = *shop.tdb.service().sqliteAdapter();
        // The line's record lives in the other store, under the id the live store gave an
        // unrelated record.
        if (online)
            local.insert("unknown_products", {{"id", shop.recordId}, {"name", "Piles"}, {"quantity_sold", 1.0},
                                              {"unit_price", 150.0}, {"scanned_barcode", "NEW1"}, {"added_to_stock", 0}});
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("markSold: record \\d+ is on the server, which is away"));
        CheckoutRequest request = shop.request();
        request.lines[1].unknownProductRecordOnServer = !online;
        QVERIFY(CheckoutService().checkout(request).saleId() > 0);

        QVERIFY(shop.tdb.adapter().rawQuery("SELECT sold_at FROM unknown_products WHERE id = ?", {shop.recordId})
                    .value(0).value("sold_at").isNull());
        if (online) {
            const Row own = local.rawQuery("SELECT * FROM unknown_products WHERE id = ?", {shop.recordId}).value(0);
            QCOMPARE(own.value("sold_at").toString(), QString("2026-03-02T10:15:30.250"));
            QCOMPARE(own.value("quantity_sold").toDouble(), 2.0);
        }
    }

    // A failure at any step, the promo code's use count last of all, stores nothing of the sale.
    void failureAtAnyStepStoresNothing_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("operation");
        const QList<QPair<QString, QString>> steps{{"products", "INSERT"},         {"unknown_products", "UPDATE"},
                                                   {"sales", "INSERT"},            {"sale_items", "INSERT"},
                                                   {"products", "UPDATE"},         {"loyalty_transactions", "INSERT"},
                                                   {"customers", "UPDATE"},        {"promo_codes", "UPDATE"}};
        QStringList engines{"sqlite"};
        if (hasPostgres() || qEnvironmentVariable("CI") == QLatin1String("true")) engines << "postgres";
        for (const QString& engine : engines)
            for (const auto& [table, operation] : steps)
                QTest::newRow(qPrintable(engine + " " + operation + " " + table)) << engine << table << operation;
    }
    void failureAtAnyStepStoresNothing() {
        QFETCH(QString, engine);
        QFETCH(QString, table);
        QFETCH(QString, operation);
        Shop shop(engine);
        DatabaseAdapter& db = shop.tdb.adapter();
        const qint64 journalBefore = shop.journal();
        breakTable(db, engine, table, operation);
        QVERIFY_THROWS_EXCEPTION(std::exception, CheckoutService().checkout(shop.request()));

        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM sales"), qint64(0));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM sale_items"), qint64(0));
        QCOMPARE(realScalar(db, "SELECT stock_qty FROM products WHERE id = ?", {*shop.pack.id}), 100.0);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM products WHERE barcode = 'NEW1'"), qint64(0));
        QVERIFY(db.rawQuery("SELECT sold_at FROM unknown_products WHERE id = ?", {shop.recordId}).value(0).value("sold_at").isNull());
        const Customer after = *CustomerRepository().findById(*shop.customer.id);
        QCOMPARE(after.loyaltyPoints, qint64(500));
        QCOMPARE(after.totalSpent, 0.0);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM loyalty_transactions"), qint64(0));
        QCOMPARE(scalar(db, "SELECT uses_count FROM promo_codes WHERE id = ?", {*shop.promo.id}), qint64(0));
        QCOMPARE(shop.journal(), journalBefore);
        QCOMPARE(qint64(shop.tdb.service().pendingCount()), journalBefore);
    }
};

KESTROVA_TEST(CheckoutServiceTest)
#include "checkout_service_test.moc"
