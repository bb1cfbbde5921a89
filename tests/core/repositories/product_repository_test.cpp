// The catalogue through a real database: code lookup, conflicts, paging, search and stock figures.
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/sync_queue.h"
#include "core/repositories/product_repository.h"
#include "core/utils/errors.h"
#include "test_database.h"
#include "core/database/sqlite_adapter.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

// The tests count on these figures: bought at 80, sold at 100, low at a minimum of 5. Ten pieces
// are therefore worth 800 at cost and 1000 at retail, so a change here shifts the expected sums
// further down.
Product product(const QString& barcode, const QString& title, double stock = 10) {
    Product p;
    p.barcode = barcode;
    p.title = title;
    p.purchasePrice = 80;
    p.retailPrice = 100;
    p.stockQty = stock;
    p.minStock = 5;
    return p;
}

// Callers that create a product together with its extra barcodes pass -1 as productId, since the
// product has no id yet; create() replaces it with the new one.
ProductBarcode extra(qint64 productId, const QString& code, double quantity = 6) {
    ProductBarcode b;
    b.productId = productId;
    b.barcode = code;
    b.quantity = quantity;
    return b;
}

// Returns the refusal's text, or a fixed marker when the action goes through, so one QCOMPARE
// covers both outcomes. Only RuleViolation is caught: another exception, such as a database error,
// still leaves the helper and fails the test.
QString ruleMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const RuleViolation& e) {
        return e.message();
    }
    return QStringLiteral("<no rule violation>");
}

// The table name is joined into the statement, as a name cannot be bound like a value. COUNT(*)
// gives one row even for an empty table, so first() has something to read.
qint64 count(TestDatabase& db, const QString& table) {
    return db.adapter().rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM ") + table).first().value("c").toLongLong();
}

// A catalogue where the search meets every case: more products holding one word than the
// index lists before it walks the titles instead, accents and case, codes of digits, wildcards.
void searchCatalogue(DatabaseAdapter& adapter) {
    // The rows come to 3281 products: 3200 biscuits, 70 lemon products and 11 special titles. The
    // search and paging tests depend on that size, so shrinking the catalogue may leave some cases
    // untested.
    const QStringList brands{"Atlas", "Sahara", "Ifri", "Amor"};
    const QStringList sizes{"250 g", "1 kg", "x6"};
    adapter.transaction([&](DatabaseAdapter& tx) {
        // Writes the product row straight through the transaction, with both timestamps given by
        // hand, and returns its id so that an extra barcode can be attached to it.
        const auto add = [&](const QString& barcode, const QString& title) {
            QVariantMap row = product(barcode, title).toMap();
            row.insert("created_at", "c");
            row.insert("updated_at", "u");
            return tx.insert("products", row);
        };
        // For i = 22 the title is "Biscuit Ifri 1 kg #22" and the code 613000000022. The number
        // starts again at 1700, so i = 1722 is #22 too, but with the size "250 g".
        for (int i = 0; i < 3200; ++i) {
            const qint64 id = add(QStringLiteral("613%1").arg(i, 9, 10, QLatin1Char('0')),
                                  QStringLiteral("Biscuit %1 %2 #%3").arg(brands[i % 4], sizes[i % 3]).arg(i % 1700));
            // One product in eleven also gets a pack code with the prefix 614, so i = 22 has
            // 614000000022. Digits after the prefix can thus be found in main and extra codes
            // alike.
            if (i % 11 == 0)
                tx.insert("product_barcodes", {{"product_id", id}, {"barcode", QStringLiteral("614%1").arg(i, 9, 10, QLatin1Char('0'))},
                                               {"label", "Pack"}, {"quantity", 6.0}, {"created_at", "c"}});
        }
        // Fewer than the count that is walked whole, and late in title order behind thousands
        // of other titles: the walk stops early and the index finishes.
        for (int i = 0; i < 70; ++i) {
            // Of these 70, only i = 29 and i = 59 receive an extra code, PK-Q29 and PK-Q59. They
            // are the only places in the catalogue where a "q" occurs.
            const qint64 id = add(QStringLiteral("ZC-%1").arg(i), QStringLiteral("Zeste de citron #%1").arg(i));
            // Extra codes that no title and no main barcode holds, on products late in title order.
            if (i % 30 == 29)
                tx.insert("product_barcodes", {{"product_id", id}, {"barcode", QStringLiteral("PK-Q%1").arg(i)},
                                               {"label", "Pack"}, {"quantity", 6.0}, {"created_at", "c"}});
        }
        // The counter gives these titles the codes X-1 to X-11. They hold the characters a search
        // could misread: accents, percent, underscore, backslash and both kinds of quotes.
        int n = 0;
        for (const char* title : {"Café au lait", "CAFÉ NOIR", "café crème", "Eau 100%", "Eau 1000", "Eau 1_0 fine",
                                  "C:\\Tmp", "L'orange", "Dit \"Le Bon\"", "Thé à la menthe", "ab"})
            add(QStringLiteral("X-%1").arg(++n), QString::fromUtf8(title));
    });
}

// The search's defining statement, on any engine: what every search must answer, in this order.
QList<qint64> plainSearch(DatabaseAdapter& adapter, const QString& text) {
    // Backslash is the escape character in the LIKE clauses below, so a typed one is doubled to
    // stand for itself. "%" and "_" are left alone and stay wildcards: C:\T becomes %C:\\T%.
    QString pattern = text;
    pattern.replace("\\", "\\\\");
    pattern = "%" + pattern + "%";
    QList<qint64> ids;
    // The join gives one row for each extra barcode, so DISTINCT brings a product with several
    // codes back to one. The title is selected because PostgreSQL wants the sort columns of a
    // DISTINCT query in its select list. The id settles equal titles, which makes the cut at 50
    // the same on each run.
    for (const Row& row : adapter.rawQuery(
             "SELECT DISTINCT p.id, p.title FROM products p LEFT JOIN product_barcodes pb ON pb.product_id = p.id"
             " WHERE p.title LIKE ? ESCAPE '\\' OR p.barcode LIKE ? ESCAPE '\\' OR pb.barcode LIKE ? ESCAPE '\\'"
             " ORDER BY p.title ASC, p.id ASC LIMIT 50",
             {pattern, pattern, pattern}))
        ids << row.value("id").toLongLong();
    return ids;
}

// Keeps the order of the list, so comparing two results checks their order as well as their
// content. A product without an id shows up as 0.
QList<qint64> idsOf(const QList<Product>& products) {
    QList<qint64> ids;
    for (const Product& p : products) ids << p.id.value_or(0);
    return ids;
}

// Counts and units must agree exactly. The two values are sums of reals reached by different
// routes, so they may differ by rounding, but by less than 1e-6.
void compareSummaries(const ProductRepository::StockSummary& kept, const ProductRepository::StockSummary& scanned) {
    QCOMPARE(kept.productCount, scanned.productCount);
    QCOMPARE(kept.stockUnits, scanned.stockUnits);
    QVERIFY2(qAbs(kept.stockValue - scanned.stockValue) < 1e-6, qPrintable(QString::number(kept.stockValue - scanned.stockValue)));
    QVERIFY2(qAbs(kept.stockValueAtRetail - scanned.stockValueAtRetail) < 1e-6,
             qPrintable(QString::number(kept.stockValueAtRetail - scanned.stockValueAtRetail)));
    QCOMPARE(kept.portionProductsCount, scanned.portionProductsCount);
    QCOMPARE(kept.lowStockCount, scanned.lowStockCount);
}

} // namespace

// Most tests run once per engine, through the rows their _data slot adds, each time with a
// TestDatabase built before the repository. Writes made through adapter() or unjournaled() go
// round the repository's checks: the tests use them to load many rows, to play another till's
// sale, or to set up states the repository itself would not produce.
class ProductRepositoryTest : public QObject {
    Q_OBJECT
private slots:
    void lookup_data() { test::addEngineRows(); }
    void lookup() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        const qint64 milk = repo.create(product("4006381333931", "Lait"));
        const qint64 water = repo.create(product("WATER", "Eau"));
        const qint64 pack = repo.addBarcode(extra(water, "water-6"));
        const qint64 carton = repo.addBarcode(extra(water, "WATER-24", 24));
        // A main barcode equal to another product's extra barcode is accepted; the main one wins.
        repo.addBarcode(extra(water, "SHARED"));
        const qint64 shared = repo.create(product("shared", "Partagé"));

        // A scanner may send spaces or a line end with the code; the lookup strips them before it
        // compares.
        const auto padded = repo.findByBarcodeOrVariant(" 4006381333931\n");
        QVERIFY(padded);
        QCOMPARE(padded->product.id, std::optional<qint64>(milk));
        QVERIFY(!padded->isVariant && !padded->variant && padded->product.variants.isEmpty());

        // Letter case is ignored as well as the line end. The product comes back with its three
        // extra barcodes (water-6, WATER-24, SHARED) in the order they were added, and variant
        // points to the one that was scanned.
        const auto variant = repo.findByBarcodeOrVariant("water-24\r\n");
        QVERIFY(variant && variant->isVariant);
        QCOMPARE(variant->product.id, std::optional<qint64>(water));
        QCOMPARE(variant->variant->id, std::optional<qint64>(carton));
        QCOMPARE(variant->variant->quantity, 24.0);
        QCOMPARE(variant->product.variants.size(), 3);
        QCOMPARE(variant->product.variants.first().id, std::optional<qint64>(pack));

        const auto mainWins = repo.findByBarcodeOrVariant("SHARED");
        QVERIFY(mainWins && !mainWins->isVariant);
        QCOMPARE(mainWins->product.id, std::optional<qint64>(shared));

        QVERIFY(!repo.findByBarcodeOrVariant("NOTHING"));
        // An extra barcode whose product row is gone gives none, not a failure.
        db.adapter().remove("products", "id = ?", {water});
        QVERIFY(!repo.findByBarcodeOrVariant("WATER-6"));
        QVERIFY(!repo.findByBarcode("WATER"));
    }

    void conflicts_data() { test::addEngineRows(); }
    void conflicts() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        const qint64 milk = repo.create(product("MILK", "Lait"));
        const qint64 water = repo.create(product("WATER", "Eau"));

        // The code is trimmed and put in capitals before the check, so " milk\n" meets MILK. The
        // message shows the code in that form and names the product that holds it.
        QCOMPARE(ruleMessage([&] { repo.create(product(" milk\n", "Autre")); }),
                 QString::fromUtf8("Le code-barres \"MILK\" est déjà utilisé par le produit \"Lait\" (ID: %1).").arg(milk));
        Product w = *repo.findByBarcode("WATER");
        w.title = "Eau minérale";
        repo.update(w);  // keeps its own code
        QCOMPARE(repo.findByBarcode("WATER")->title, QString::fromUtf8("Eau minérale"));
        w.barcode = "milk";
        QCOMPARE(ruleMessage([&] { repo.update(w); }),
                 QString::fromUtf8("Le code-barres \"MILK\" est déjà utilisé par le produit \"Lait\" (ID: %1).").arg(milk));

        const qint64 six = repo.addBarcode(extra(water, "ab12"));
        QCOMPARE(repo.getBarcodesForProduct(water).first().barcode, QStringLiteral("AB12"));
        repo.addBarcode(extra(water, "CD34"));
        const QString inUse = QString::fromUtf8("Le code-barres \"%1\" est déjà utilisé.");
        // An extra barcode may repeat neither another extra barcode nor a main one, not even the
        // main code of its own product, as the next line shows. The opposite case, a new main code
        // equal to an existing extra one, is accepted in lookup().
        QCOMPARE(ruleMessage([&] { repo.addBarcode(extra(milk, "ab12 ")); }), inUse.arg("AB12"));
        QCOMPARE(ruleMessage([&] { repo.addBarcode(extra(milk, "milk")); }), inUse.arg("MILK"));
        ProductBarcode b = repo.getBarcodesForProduct(water).first();
        b.label = "Pack de 6";
        repo.updateBarcode(b);  // keeps its own code
        QCOMPARE(repo.getBarcodesForProduct(water).first().label, std::optional<QString>("Pack de 6"));
        // CD34 belongs to the same product, and that is still a conflict: only the row being
        // edited is left out of the check.
        b.barcode = "cd34";
        QCOMPARE(ruleMessage([&] { repo.updateBarcode(b); }), inUse.arg("CD34"));
        b.barcode = "MILK";
        QCOMPARE(ruleMessage([&] { repo.updateBarcode(b); }), inUse.arg("MILK"));
        QVERIFY(repo.barcodeExists("ab12"));
        // The second argument is the id of an extra barcode to ignore, as needed while that
        // barcode is edited. It does not hide main codes, so MILK is still reported on the next
        // line.
        QVERIFY(!repo.barcodeExists("ab12", six));
        QVERIFY(repo.barcodeExists("milk", six));
    }

    // An extra barcode sells its units at its price: both stay within what a shop can mean,
    // added, edited or brought in with a new product, and a refusal leaves nothing stored.
    void extraBarcodeValuesAreBounded_data() {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QVariant>("price");  // null: no price of its own
        QTest::addColumn<QString>("message");  // empty: stored
        const QString quantityTooLarge = QString::fromUtf8("Quantité hors limites (1 000 000 000 au plus)");
        const QString priceTooLarge = QString::fromUtf8("Prix hors limites (1 000 000 000 au plus)");
        // The bound itself is allowed, for the quantity and for the price; a cent more is refused
        // in "just above the largest price".
        QTest::newRow("largest values") << 1e9 << QVariant(1e9) << "";
        QTest::newRow("a scanned code as quantity") << 6140000099995.0 << QVariant() << quantityTooLarge;
        QTest::newRow("a scanned code times a price") << 6.0 << QVariant(420712806851657.4) << priceTooLarge;
        QTest::newRow("just above the largest price") << 6.0 << QVariant(1e9 + 0.01) << priceTooLarge;
        QTest::newRow("no units") << 0.0 << QVariant() << QString::fromUtf8("Quantité invalide");
        // Infinity is above the bound too, yet the expected message is the one for an invalid
        // quantity, so the test for a finite number has to come before the test of the limit.
        QTest::newRow("infinite units") << qInf() << QVariant() << QString::fromUtf8("Quantité invalide");
        QTest::newRow("negative price") << 6.0 << QVariant(-1.0) << QString::fromUtf8("Le prix ne peut pas être négatif");
        QTest::newRow("price not a number") << 6.0 << QVariant(qQNaN()) << QString::fromUtf8("Prix invalide");
    }
    void extraBarcodeValuesAreBounded() {
        QFETCH(double, quantity);
        QFETCH(QVariant, price);
        QFETCH(QString, message);
        // No engine column here: each set of values runs once, on the TestDatabase's default
        // engine.
        TestDatabase db;
        ProductRepository repo;
        const qint64 water = repo.create(product("WATER", "Eau"));
        ProductBarcode carton = extra(water, "CARTON", quantity);
        // A null price leaves priceOverride unset, which means no price of its own; it is not the
        // same as a price of 0.
        if (!price.isNull()) carton.priceOverride = price.toDouble();
        const QString added = ruleMessage([&] { repo.addBarcode(carton); });
        QCOMPARE(added, message.isEmpty() ? QStringLiteral("<no rule violation>") : message);
        QCOMPARE(repo.barcodeExists("CARTON"), message.isEmpty());

        // The edit starts from a barcode stored with valid values. PACK is added after CARTON, so
        // last() finds it whether or not CARTON was accepted, and the id check below confirms it.
        const qint64 pack = repo.addBarcode(extra(water, "PACK"));
        ProductBarcode edited = repo.getBarcodesForProduct(water).last();
        QCOMPARE(edited.id, std::optional<qint64>(pack));
        edited.quantity = quantity;
        edited.priceOverride = carton.priceOverride;
        const QString updated = ruleMessage([&] { repo.updateBarcode(edited); });
        QCOMPARE(updated, message.isEmpty() ? QStringLiteral("<no rule violation>") : message);
        // After a refused edit the stored row must still have the 6 units given by extra().
        if (!message.isEmpty()) QCOMPARE(repo.getBarcodesForProduct(water).last().quantity, 6.0);

        // J6 is valid and comes before the carton, so a refusal of the carton must also undo the
        // product and J6. When the values are valid, CARTON is already stored for the water, and
        // the creation is refused for that reason instead.
        const QString created = ruleMessage([&] { repo.create(product("JUICE", "Jus"), {extra(-1, "J6"), carton.copyWith({.productId = -1})}); });
        QCOMPARE(created, message.isEmpty() ? QString::fromUtf8("Le code-barres \"CARTON\" est déjà utilisé.") : message);
        if (!message.isEmpty()) QVERIFY(!repo.findByBarcode("JUICE") && !repo.barcodeExists("J6"));
    }

    void createWithExtraBarcodesIsAtomic_data() { test::addEngineRows(); }
    void createWithExtraBarcodesIsAtomic() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        const qint64 milk = repo.create(product("MILK", "Lait"));
        repo.addBarcode(extra(milk, "TAKEN"));

        // "J6" is free and only "taken" clashes, with a code stored in capitals. The product and
        // its first barcode must disappear with the failure; left behind, they would make the
        // second attempt below fail on its own codes.
        QVERIFY_THROWS_EXCEPTION(RuleViolation, repo.create(product("JUICE", "Jus"), {extra(-1, "J6"), extra(-1, "taken")}));
        QVERIFY(!repo.findByBarcode("JUICE"));
        QVERIFY(!repo.barcodeExists("J6"));

        const qint64 juice = repo.create(product("JUICE", "Jus"), {extra(-1, "j6"), extra(-1, "J12", 12)});
        const auto barcodes = repo.getBarcodesForProduct(juice);
        QCOMPARE(barcodes.size(), 2);
        QCOMPARE(barcodes.at(0).barcode, QStringLiteral("J6"));
        // The barcode was passed with productId -1; the stored row carries the id of the product
        // just created.
        QCOMPARE(barcodes.at(1).productId, juice);
        QVERIFY(!barcodes.at(1).createdAt.isEmpty());
    }

    void deleteTakesExtraBarcodes_data() { test::addEngineRows(); }
    void deleteTakesExtraBarcodes() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        const qint64 milk = repo.create(product("MILK", "Lait"), {extra(-1, "MILK-6")});
        const qint64 water = repo.create(product("WATER", "Eau"), {extra(-1, "WATER-6")});
        repo.remove(milk);
        QVERIFY(!repo.findByBarcode("MILK"));
        QVERIFY(!repo.barcodeExists("MILK-6"));
        // The deletion takes only the extra barcodes of the product removed; the water keeps its
        // own.
        QCOMPARE(repo.getBarcodesForProduct(water).size(), 1);
        repo.remove(9999);  // nothing to delete is no failure
    }

    // A product named on a sale line or a return line stays, refused in French on both engines
    // (the server's own refusal is a foreign-key error in English).
    void soldProductIsNotDeleted_data() { test::addEngineRows(); }
    // The sale and the return are written as plain rows, without the checkout. One product is
    // named only on a sale line and the other only on a return line, so remove() has to look at
    // both tables.
    void soldProductIsNotDeleted() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        DatabaseAdapter& a = db.adapter();
        const qint64 sold = repo.create(product("SOLD", "Vendu"), {extra(-1, "SOLD-6")});
        const qint64 returned = repo.create(product("BACK", "Rendu"));
        const qint64 sale = a.insert("sales", {{"date_time", "2024-05-01T10:00:00.000"}, {"total_amount", 100.0},
                                               {"tax_amount", 0.0}, {"payment_mode", "cash"}});
        a.insert("sale_items", {{"sale_id", sale}, {"product_id", sold}, {"quantity", 1.0}, {"unit_price", 100.0}});
        // A return line naming a product that its sale line no longer names.
        const qint64 line = a.insert("sale_items", {{"sale_id", sale}, {"product_id", QVariant()}, {"quantity", 1.0},
                                                    {"unit_price", 100.0}});
        const qint64 ret = a.insert("sale_returns", {{"sale_id", sale}, {"return_date", "2024-05-01T11:00:00.000"},
                                                     {"return_type", "partial"}, {"total_refund", 100.0},
                                                     {"created_at", "2024-05-01T11:00:00.000"}});
        a.insert("sale_return_items", {{"return_id", ret}, {"sale_item_id", line}, {"product_id", returned},
                                       {"quantity_returned", 1.0}, {"unit_price", 100.0}, {"refund_amount", 100.0}});
        for (qint64 id : {sold, returned}) {
            QCOMPARE(ruleMessage([&] { repo.remove(id); }), QString("Produit présent dans des ventes"));
        }
        // The extra barcode is checked too: a refusal that came after the extra codes were deleted
        // would leave the product without them.
        QVERIFY(repo.findByBarcode("SOLD"));
        QVERIFY(repo.barcodeExists("SOLD-6"));
        QVERIFY(repo.findByBarcode("BACK"));
    }

    // Sales move the stock while a form is open: saving the form never writes its copy of the
    // stock back, and a stock change is its own relative movement with a reason, journaled offline.
    void stockMovesOnlyByAdjustment_data() { test::addEngineRows(); }
    void stockMovesOnlyByAdjustment() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        repo.create(product("MILK", "Lait", 10));
        // The form's copy is read here with a stock of 10, before the sale below takes 3.
        Product form = *repo.findByBarcode("MILK");
        const qint64 id = *form.id;
        // This sale goes in without a journal entry, so it does not disturb the count of entries
        // made further down.
        db.unjournaled().rawUpdate("UPDATE products SET stock_qty = stock_qty - 3 WHERE id = ?", {id});

        form.title = "Lait entier";
        // The form asks for 25, but update() leaves the stock alone: the row keeps 10 - 3 = 7 and
        // takes only the new title.
        form.stockQty = 25;
        repo.update(form);
        Product stored = *repo.findByBarcode("MILK");
        QCOMPARE(stored.stockQty, 7.0);
        QCOMPARE(stored.title, QStringLiteral("Lait entier"));

        const auto journal = [&] { return SyncQueue::pendingCount(*db.service().sqliteAdapter()); };
        // The creation and the update above may have left entries already, so the test counts the
        // difference from here.
        const int journaled = journal();
        // The stock goes from 7 to 19, then the sale makes it 18 and the loss 15.5. Writing an
        // absolute figure from an earlier reading would lose the sale made in between.
        repo.adjustStock(id, 12, "Réception marchandise");
        db.unjournaled().rawUpdate("UPDATE products SET stock_qty = stock_qty - 1 WHERE id = ?", {id});
        repo.adjustStock(id, -2.5, "Perte / Casse");
        stored = *repo.findByBarcode("MILK");
        QCOMPARE(stored.stockQty, 15.5);
        QVERIFY(stored.updatedAt >= stored.createdAt);
        // On the local file each of the two adjustments adds one entry to be sent later, and the
        // unjournaled sale adds none. On the server the adjustments are written directly, so
        // nothing waits.
        QCOMPARE(journal() - journaled, engine == "sqlite" ? 2 : 0);
    }

    // A stock change that cannot be made says so, as a movement or as a count; nothing moves.
    void refusedAdjustmentsChangeNothing_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("knownProduct");
        QTest::addColumn<double>("delta");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        // The engines are listed here and not by addEngineRows(), because each one is crossed with
        // five cases. On CI the PostgreSQL rows are added even when hasPostgres() says no.
        for (const QString& engine : test::hasPostgres() || qEnvironmentVariable("CI") == "true"
                                         ? QStringList{"sqlite", "postgres"}
                                         : QStringList{"sqlite"}) {
            // Starts a row with the engine already filled in; the caller streams the four other
            // columns in the order they were declared. The engine in the row's name keeps the
            // names distinct.
            const auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(engine + ": " + name)) << engine; };
            row("not a number") << true << qQNaN() << "Inventaire physique" << "Quantité d'ajustement invalide.";
            row("infinite") << true << qInf() << "Inventaire physique" << "Quantité d'ajustement invalide.";
            row("past the bound") << true << 1e9 + 1 << "Inventaire physique"
                                  << "Quantité hors limites (1 000 000 000 au plus)";
            // A reason made of spaces counts as missing, though the quantity is valid.
            row("no reason") << true << 3.0 << "  " << "Indiquez le motif de l'ajustement de stock.";
            row("unknown product") << false << 3.0 << "Inventaire physique"
                                   << "Produit introuvable : le stock n'a pas été ajusté.";
        }
    }
    void refusedAdjustmentsChangeNothing() {
        QFETCH(QString, engine);
        QFETCH(bool, knownProduct);
        QFETCH(double, delta);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        TestDatabase db(engine);
        ProductRepository repo;
        const qint64 id = repo.create(product("MILK", "Lait", 10));
        // Only one product exists, so its id plus 100 belongs to none.
        const qint64 target = knownProduct ? id : id + 100;
        QCOMPARE(ruleMessage([&] { repo.adjustStock(target, delta, reason); }), message);
        // The same number is now given as the counted stock instead of a change; both ways must
        // refuse it with the same words.
        QCOMPARE(ruleMessage([&] { repo.setStock(target, delta, reason); }), message);
        QCOMPARE(repo.findByBarcode("MILK")->stockQty, 10.0);
    }

    void paging_data() { test::addEngineRows(); }
    void paging() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        db.adapter().transaction([](DatabaseAdapter& tx) {
            // Titles repeat, so only the id keeps the pages apart.
            for (int i = 0; i < 160; ++i) {
                QVariantMap row = product(QStringLiteral("P%1").arg(i), QStringLiteral("T%1").arg(i / 2, 3, 10, QLatin1Char('0'))).toMap();
                row.insert("created_at", "c");
                row.insert("updated_at", "u");
                tx.insert("products", row);
            }
        });
        // Four pages bring 50, 50, 50 and 10 rows. The length of the list shows that no row is
        // missing, the size of the set that none comes twice.
        QList<qint64> seen;
        for (int page = 0; page < 4; ++page)
            for (const Product& p : repo.getAll(50, page)) seen << *p.id;
        QCOMPARE(seen.size(), 160);
        QCOMPARE(QSet<qint64>(seen.begin(), seen.end()).size(), 160);
        const auto third = repo.getAll(50, 2);
        QCOMPARE(third.size(), 50);
        // The third page starts at row 100, so its titles run from 100 / 2 = T050 to 149 / 2 =
        // T074.
        QCOMPARE(third.first().title, QStringLiteral("T050"));
        QCOMPARE(third.last().title, QStringLiteral("T074"));
    }

    void search_data() { test::addEngineRows(); }
    void search() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        const qint64 cola = repo.create(product("COLA", "Cola"), {extra(-1, "COLA-6"), extra(-1, "COLA-24")});
        repo.create(product("X1", "Eau 100%"));
        repo.create(product("X2", "Eau 1000"));
        repo.create(product("X3", "C:\\Tmp"));
        repo.create(product("X4", "L'orange"));
        // Sixty matching titles, ten more than a search returns, so the limit of 50 is reached.
        for (int i = 0; i < 60; ++i) repo.create(product(QStringLiteral("BULK%1").arg(i), QStringLiteral("Biscuit %1").arg(i)));

        const auto colas = repo.searchByNameOrBarcode("COLA-");
        QCOMPARE(colas.size(), 1);  // two extra barcodes match, the product comes once
        QCOMPARE(colas.first().id, std::optional<qint64>(cola));
        QCOMPARE(repo.searchByNameOrBarcode("Biscuit").size(), 50);
        // The typed "%" and "_" keep their wildcard meaning; other characters are themselves.
        QCOMPARE(repo.searchByNameOrBarcode("Eau 10%").size(), 2);
        // "_" stands for exactly one character: both "Eau 100%" and "Eau 1000" have a 0 in that
        // place.
        QCOMPARE(repo.searchByNameOrBarcode("Eau 1_0").size(), 2);
        QCOMPARE(repo.searchByNameOrBarcode("C:\\T").size(), 1);
        QCOMPARE(repo.searchByNameOrBarcode("L'or").size(), 1);
        QCOMPARE(repo.searchByNameOrBarcode("nothing at all").size(), 0);
        const auto ordered = repo.searchByNameOrBarcode("Eau");
        // The two titles are equal up to "Eau 100", so the order rests on the last character,
        // where "%" sorts before "0".
        QCOMPARE(ordered.first().title, QStringLiteral("Eau 100%"));
    }

    // Every way of searching answers exactly what the defining statement answers, in its order.
    void searchAnswersAsThePlainStatement_data() { test::addEngineRows(); }
    void searchAnswersAsThePlainStatement() {
        QFETCH(QString, engine);
        // The texts differ in length and in how many titles or codes hold them, as the choice
        // between walking the titles and reading the index depends on this. "__" matches any title
        // of two characters or more and so reaches the limit.
        const QStringList texts{
            "Biscuit",       // more candidates than the index lists: the titles are walked
            "biscuit atlas", // case of ASCII letters
            "Sahara 1 kg",   // a few hundred candidates
            "citron", "e de c", // late in title order: walked in part, then read from the index
            "#1234",         // one title among thousands holding its letters
            "Café", "café", "CAFÉ", "afé",  // accents: the local file folds ASCII letters only
            "613000001",     // digits of main barcodes
            "6140000000",    // digits of extra barcodes
            "613",           // every main barcode
            "00002",         // digits of both kinds
            "a", "ab", "é",  // one and two characters
            "x6", "zc", "q", "-q", "13", "61", "4",  // the same, held by many titles, few or many codes
            "zzqx", "ñandú", // nothing
            "%", "_", "10%", "1_0", "Eau 1_0", "E%u", "Bis%t A", "__",  // the wildcards
            "C:\\T", "\\", "L'or", "\"Le", "Dit \"Le Bon\"", " ", "x6 #16"};
        TestDatabase db(engine);
        // The catalogue is loaded without journal entries, since these thousands of rows are only
        // test material and not work to be sent to a server.
        searchCatalogue(db.unjournaled());
        ProductRepository repo;
        for (const QString& text : texts) {
            const QList<qint64> expected = plainSearch(db.adapter(), text);
            QCOMPARE_LE(expected.size(), 50);
            // The lists are compared with their order, so a right set of products in the wrong
            // order fails too. The searched text is printed to show which one differs.
            QVERIFY2(idsOf(repo.searchByNameOrBarcode(text)) == expected, qPrintable(text));
        }
        // The index follows the writes: a renamed product is found by its new title only, a
        // deleted one no more, a new extra barcode at once.
        Product renamed = repo.findByBarcode("613000000007").value();
        renamed.title = QStringLiteral("Gaufrette Ifri");
        repo.update(renamed);
        // "aufrette" starts inside the word, so the index must also find pieces that are not the
        // beginning of a title.
        QCOMPARE(idsOf(repo.searchByNameOrBarcode("aufrette")), QList<qint64>{*renamed.id});
        QVERIFY(!idsOf(repo.searchByNameOrBarcode("Biscuit Amor x6 #7")).contains(*renamed.id));
        repo.addBarcode(extra(*renamed.id, "CARTON-GAUF"));
        QCOMPARE(idsOf(repo.searchByNameOrBarcode("ON-GAU")), QList<qint64>{*renamed.id});
        // One removal has to clear the index of the title and of the extra barcode; the two
        // searches below check one each.
        repo.remove(*renamed.id);
        QVERIFY(repo.searchByNameOrBarcode("aufrette").isEmpty());
        QVERIFY(repo.searchByNameOrBarcode("ON-GAU").isEmpty());
    }

    // Page after page by the last row's key: every product once, in the order of the offset pages,
    // also where many products share one title.
    void pagingByKey_data() { test::addEngineRows(); }
    void pagingByKey() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        searchCatalogue(db.unjournaled());
        ProductRepository repo;
        QList<qint64> byOffset, byKey;
        // A page shorter than 100 is the last one. The 3281 products give 32 full pages and one of
        // 81; had the count been a multiple of 100, an empty page would end the loop.
        for (int page = 0;; ++page) {
            const QList<Product> rows = repo.getAll(100, page);
            byOffset << idsOf(rows);
            if (rows.size() < 100) break;
        }
        // Without a key the first page is read.
        std::optional<ProductRepository::PageKey> after;
        for (;;) {
            const QList<Product> rows = repo.getPageAfter(100, after);
            byKey << idsOf(rows);
            if (rows.size() < 100) break;
            // The key is taken from a full page, so last() has a row. The next page begins just
            // after that row, without counting over the rows before it as an offset does.
            after = ProductRepository::PageKey::of(rows.last());
        }
        // The count comes from the table itself, so a product left out by both ways of paging
        // would still be noticed.
        QCOMPARE(byKey.size(), count(db, "products"));
        QCOMPARE(QSet<qint64>(byKey.begin(), byKey.end()).size(), byKey.size());
        QCOMPARE(byKey, byOffset);
    }

    // The figures the local file keeps stay those of a pass over the catalogue through every
    // kind of write.
    void stockSummaryFollowsTheWrites_data() { test::addEngineRows(); }
    void stockSummaryFollowsTheWrites() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        // Compares the figures the repository gives with a fresh pass over the products. A failed
        // QCOMPARE only leaves compareSummaries(), so the test goes on; the warning tells after
        // which step the figures parted.
        const auto check = [&](const char* after) {
            compareSummaries(repo.getStockSummary(), ProductRepository::scanStockSummary(db.adapter()));
            if (QTest::currentTestFailed()) qWarning() << "after" << after;
        };
        check("nothing");
        Product oil = product("OIL", "Huile", 2500.3);
        oil.unit = "L";
        oil.packQuantity = 1000;
        const qint64 oilId = repo.create(oil);
        Product cans = product("CANS", "Canettes", 24);
        cans.cartonEnabled = true;
        cans.cartonQuantity = 12;
        const qint64 cansId = repo.create(cans);
        // The stocks run from -1 to 2.9 in steps of 0.1, so they include negative amounts, zero
        // and fractions that binary reals do not hold exactly.
        for (int i = 0; i < 40; ++i) repo.create(product(QStringLiteral("P%1").arg(i), QStringLiteral("Pièce %1").arg(i), i * 0.1 - 1));
        check("inserts");
        repo.adjustStock(oilId, -0.7, "Vente");
        // 24 - 30 takes the cans below zero, where their share of the value changes its rule: a
        // negative stock adds no value (see stockFigures).
        repo.adjustStock(cansId, -30, "Casse");
        for (int i = 0; i < 40; i += 3) repo.adjustStock(repo.findByBarcode(QStringLiteral("P%1").arg(i))->id.value(), 0.1, "Livraison");
        // A sale's lines lower the stock by the checkout's statement.
        db.adapter().transaction([&](DatabaseAdapter& tx) {
            // This statement bypasses adjustStock(), so the kept figures must follow writes to the
            // table made by other code as well.
            tx.rawUpdate(RawWrites::kLowerStock, {3.5, "t", cansId});
            tx.rawUpdate(RawWrites::kLowerStock, {0.25, "t", oilId});
        });
        check("stock movements and a sale");
        Product changed = repo.findByBarcode("CANS").value();
        // One save changes the carton price, the unit and the minimum. The unit "kg" makes the
        // cans a portion product, and a minimum of -100 takes them off the low stock count
        // although their stock is negative.
        changed.cartonPrice = 999.5;
        changed.unit = "kg";
        changed.minStock = -100;
        repo.update(changed);
        Product oilNow = repo.findByBarcode("OIL").value();
        oilNow.purchasePrice = 12.345;
        oilNow.retailPrice = 0.1;
        repo.update(oilNow);
        check("updates");
        repo.remove(oilId);
        repo.remove(repo.findByBarcode("P7")->id.value());
        check("deletes");
        const ProductRepository::StockSummary final = repo.getStockSummary();
        // 42 products were created (oil, cans and 40 pieces), and OIL and P7 are gone. The only
        // portion product left is CANS, now in kg.
        QCOMPARE(final.productCount, 40);
        QCOMPARE(final.portionProductsCount, 1);
    }

    void stockFigures_data() { test::addEngineRows(); }
    void stockFigures() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        // With no products the sums must come out as zero, although SQL's SUM over no rows gives
        // null.
        const ProductRepository::StockSummary none = repo.getStockSummary();
        QCOMPARE(none.stockUnits, 0);
        QCOMPARE(none.stockValue, 0.0);
        QCOMPARE(none.productCount, 0);
        QCOMPARE(none.lowStockCount, 0);

        // 2500 / 1000 makes 2.5 doses, worth 750 at retail and 500 at cost.
        Product oil = product("OIL", "Huile", 2500);  // litres sold by doses of 1000
        oil.unit = "L";
        oil.packQuantity = 1000;
        oil.retailPrice = 300;
        oil.purchasePrice = 200;
        repo.create(oil);
        // 24 / 12 makes 2 cartons at 1000. The expected sums count these 2000 in both figures, so
        // for a carton product the cost figure uses the carton price too.
        Product cans = product("CANS", "Canettes", 24);
        cans.cartonEnabled = true;
        cans.cartonQuantity = 12;
        cans.cartonPrice = 1000;
        repo.create(cans);
        repo.create(product("EMPTY", "Vide", 0));
        // A stock below zero adds nothing to either value, but its -4 does count in the units.
        repo.create(product("OWED", "Dû", -4));
        Product grams = product("G", "Épices", 1.5);
        grams.unit = "g";
        // The missing dose size affects only the value, 1.5 times the price. The unit "g" still
        // makes it a portion product, which with OIL gives the count of 2.
        grams.packQuantity = 0;  // no dose size: counted as pieces
        repo.create(grams);
        Product upper = product("KG", "Riz", 2.7);
        upper.unit = "KG";  // not a portion unit: case as written
        repo.create(upper);

        const ProductRepository::StockSummary summary = repo.getStockSummary();
        QCOMPARE(summary.stockValueAtRetail, 750.0 + 2000.0 + 1.5 * 100 + 2.7 * 100);
        QCOMPARE(summary.stockValue, 500.0 + 2000.0 + 1.5 * 80 + 2.7 * 80);
        QCOMPARE(summary.stockUnits, 2524);  // 2500 + 24 + 0 - 4 + 1.5 + 2.7 = 2524.2, fraction dropped
        QCOMPARE(summary.productCount, 6);
        QCOMPARE(repo.getTotalProductCount(), 6);
        QCOMPARE(summary.portionProductsCount, 2);
        // The low ones are those under the minimum of 5: OWED, G, KG and EMPTY, with -4, 1.5, 2.7
        // and 0. The list below comes with the smallest stock first, hence OWED at the start and
        // KG at the end.
        QCOMPARE(summary.lowStockCount, 4);
        const auto low = repo.getLowStockProducts();
        QCOMPARE(low.size(), 4);
        QCOMPARE(low.first().barcode, QStringLiteral("OWED"));
        QCOMPARE(low.last().barcode, QStringLiteral("KG"));
    }

    // Prices and stocks at their bounds give figures past what the kept row holds in 64 bits:
    // the cards still show the catalogue's value, never a negative or clipped amount.
    void stockFiguresOfAnExpensiveCatalogue_data() { test::addEngineRows(); }
    void stockFiguresOfAnExpensiveCatalogue() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ProductRepository repo;
        for (const char* code : {"BIG1", "BIG2", "BIG3"}) {
            // Each of the three is worth 1e9 times 1e9 = 1e18, both at cost and at retail.
            Product p = product(code, "Lingot", 1e9);
            p.purchasePrice = 1e9;
            p.retailPrice = 1e9;
            repo.create(p);
        }
        repo.create(product("SMALL", "Pain", 10));
        const ProductRepository::StockSummary summary = repo.getStockSummary();
        QCOMPARE(summary.productCount, 4);
        // 3000000010 units no longer fit in 32 bits, so the count has to be 64 bits wide all the
        // way.
        QCOMPARE(summary.stockUnits, qint64(3e9 + 10));
        // Near 3e18 neighbouring doubles lie 512 apart, so the 800 of the small product cannot be
        // checked exactly. The error is measured relative to the total instead.
        QVERIFY2(qAbs(summary.stockValue - (3e18 + 800)) / 3e18 < 1e-12, qPrintable(QString::number(summary.stockValue, 'g', 17)));
        QVERIFY2(qAbs(summary.stockValueAtRetail - (3e18 + 1000)) / 3e18 < 1e-12,
                 qPrintable(QString::number(summary.stockValueAtRetail, 'g', 17)));
        // Back under the bound, the kept row is read again; its passage through reals may leave
        // it some hundred-thousandths of a dinar off, never a cent.
        for (const char* code : {"BIG1", "BIG2", "BIG3"}) repo.remove(repo.findByBarcode(code)->id.value());
        const ProductRepository::StockSummary back = repo.getStockSummary();
        QCOMPARE(back.stockUnits, qint64(10));
        // Only the ten breads remain, 10 times 80 and 10 times 100. The sums are small again, so
        // an absolute tolerance is used: a relative one would hide what the large amounts may have
        // left behind.
        QVERIFY2(qAbs(back.stockValue - 800) < 0.001, qPrintable(QString::number(back.stockValue, 'g', 17)));
        QVERIFY2(qAbs(back.stockValueAtRetail - 1000) < 0.001, qPrintable(QString::number(back.stockValueAtRetail, 'g', 17)));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output must be included after it; without
// that include the test's meta-object code would be missing at link time.
KESTROVA_TEST(ProductRepositoryTest)
#include "product_repository_test.moc"
