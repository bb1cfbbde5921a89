// Times the till's engine on a large shop: a scanned code up to the updated cart totals, and a
// 30-line checkout with a customer's points, a promo code and the counters, with the local file
// written at synchronous=FULL. Prints percentiles of many runs.
//   till_bench [database file]   (generated when missing; default: a temporary folder)
#include "core/database/database_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/utils/clock.h"
#include "features/pos/pos_provider.h"
#include "support/bench_start.h"
#include "support/sales_generator.h"
#include "support/shop_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>

using namespace kestrova;

namespace {

// Sorts its own copy of the times, which must not be empty. A percentile is the element at q * n,
// rounded down and capped at the last: with 200 runs p99 is index 198, the second worst. Missing
// the target only marks the line; the exit code stays the same.
void report(const char* what, QList<double> ms, double targetP99) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[qMin(qsizetype(q * double(ms.size())), ms.size() - 1)]; };
    std::printf("%-52s n=%-5lld p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms  target p99 < %g ms%s\n", what,
                qint64(ms.size()), at(0.5), at(0.99), ms.last(), targetP99, at(0.99) < targetP99 ? "" : "   ** OVER **");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStart start;
    // Output sent to a file or pipe would otherwise be held back in a full buffer; this way each
    // line appears when printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;  // the generated shop is not left in the folder the bench runs from
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());
    // Checked before anything opens the path, since opening could create the file.
    const bool fresh = !QFileInfo::exists(path);
    DatabaseService& service = DatabaseService::instance();
    // createShop already makes the new file the service's database, so only the other branch has
    // to open one.
    if (fresh) {
        QElapsedTimer t;
        t.start();
        bench::ShopGenerator shop = bench::ShopGenerator::createShop(path);  // the large catalogue and its customers
        const auto r = bench::generateSales(shop);
        std::printf("generated the shop with %lld sales and %lld lines in %.1f s\n", r.sales, r.lines, t.elapsed() / 1000.0);
    } else {
        service.initDatabaseAt(path);
    }
    SqliteConnection& connection = service.sqliteAdapter()->connection();
    // SQLite keeps this setting per connection, not in the file, so it is set after every opening.
    // The value printed below is read back from the connection.
    connection.exec(QStringLiteral("PRAGMA synchronous = FULL"));
    DatabaseAdapter& db = service.adapter();
    const Row counts = db.rawQuery(QStringLiteral("SELECT (SELECT COUNT(*) FROM products) AS p, (SELECT COUNT(*) FROM product_barcodes) AS b,"
                                                  " (SELECT COUNT(*) FROM sales) AS s, (SELECT COUNT(*) FROM sale_items) AS l"))
                           .value(0);
    std::printf("database %s: %lld products, %lld extra barcodes, %lld sales, %lld lines; synchronous=%lld\n", qPrintable(path),
                counts.value("p").toLongLong(), counts.value("b").toLongLong(), counts.value("s").toLongLong(),
                counts.value("l").toLongLong(), connection.select(QStringLiteral("PRAGMA synchronous")).value(0).first().toLongLong());

    // Products without pack or carton, because the checkout loop adds codes without confirming a
    // variant.
    QStringList plainCodes;
    for (const Row& r : db.rawQuery(QStringLiteral("SELECT barcode FROM products WHERE pack_enabled = 0 AND carton_enabled = 0")))
        plainCodes << r.value("barcode").toString();
    QStringList extraCodes;
    for (const Row& r : db.rawQuery(QStringLiteral("SELECT barcode FROM product_barcodes"))) extraCodes << r.value("barcode").toString();

    // A customer with points and a promo code for every checkout.
    db.execute(QStringLiteral("UPDATE customers SET loyalty_points = 1000000000 WHERE id = 1"));
    // A file used by an earlier run already holds the code; removing it first keeps one row with
    // known values.
    db.execute(QStringLiteral("DELETE FROM promo_codes WHERE code = 'BENCH5'"));
    db.insert(QStringLiteral("promo_codes"),
              Row{{"code", "BENCH5"}, {"business_id", qint64(1)}, {"discount_type", "percent"}, {"discount_value", 5.0},
                  {"points_per_use", 0.0}, {"customer_points_per_use", 0.0}, {"uses_count", qint64(0)},
                  {"valid_from", dayText(Clock::today().addDays(-1))}, {"is_active", qint64(1)}, {"created_at", nowIso()}});
    // Read after the update, so the object handed to the till carries the raised points.
    const Customer customer = Customer::fromMap(db.rawQuery(QStringLiteral("SELECT * FROM customers WHERE id = 1")).value(0));

    // A fixed seed picks the same sequence of codes on each run over the same data.
    std::mt19937 random(7);
    auto pick = [&](const QStringList& codes) { return codes[int(random() % unsigned(codes.size()))]; };
    PosProvider pos;
    pos.loadMaxDiscount();

    // A code up to the totals the till shows: the lookup, the line and every total the screen reads.
    QList<double> scans;
    // Adding up the totals and testing the sum at the end keeps the compiler from dropping the
    // reads being timed.
    double sink = 0;
    for (int i = 0; i < 3000; ++i) {
        // Emptying the cart and choosing the code stay outside the timer.
        if (pos.cartItems().size() >= 30) pos.clearCart();
        // About one scan in five uses an extra barcode.
        const QString code = random() % 5 == 0 ? pick(extraCodes) : pick(plainCodes);
        QElapsedTimer t;
        t.start();
        pos.addProductByBarcode(code);
        // A code may leave a variant waiting for confirmation; accepting the proposed one counts
        // as part of the scan.
        if (pos.pendingVariant()) pos.confirmVariantSelection(pos.pendingVariant()->variant);
        sink += pos.totalTTC() + pos.subtotalHT() + pos.totalTax() + pos.discountAmount() + pos.finalTotal() + pos.itemCount();
        scans << double(t.nsecsElapsed()) / 1e6;
    }
    pos.clearCart();
    report("scan to updated totals (cart of 0..30 lines)", scans, 2);

    QList<double> checkouts;
    for (int run = 0; run < 200; ++run) {
        // Counts cart lines rather than scans, as a code may fail or not add a line. The limit
        // ends the bench with the till's message instead of looping forever.
        for (int tries = 0; pos.cartItems().size() < 30; ++tries) {
            if (tries > 1000) {
                std::printf("cannot fill a cart: %s\n", qPrintable(pos.errorMessage()));
                return 1;
            }
            pos.addProductByBarcode(pick(plainCodes));
        }
        // Customer, points and promo code are set before the timer starts, so the figure covers
        // validateSale alone.
        pos.selectCustomer(customer);
        pos.toggleUsePoints();
        pos.applyPromoCode(QStringLiteral("BENCH5"));
        QElapsedTimer t;
        t.start();
        const SaleResult result = pos.validateSale(QStringLiteral("cash"), 1e9);
        checkouts << double(t.nsecsElapsed()) / 1e6;
        // A negative id means no sale was made; stopping keeps failed checkouts out of the
        // percentiles.
        if (result.saleId() < 0) {
            std::printf("checkout failed: %s\n", qPrintable(pos.errorMessage()));
            return 1;
        }
    }
    report("30-line checkout with points, promo and counters", checkouts, 50);
    if (sink < 0) std::printf("%f\n", sink);
    // Closes the database before the temporary folder is deleted at the end of main.
    service.close();
    return 0;
}
