/*
 * Fills a generated shop with random but repeatable sales, and opens such a shop for the
 * benchmarks. openSalesShop builds the database only when its file is missing, then opens it
 * through the shared DatabaseService and reads back its counts and date range. generateSales loads
 * the catalogue once, then walks the days in order, building each sale's lines in memory so that
 * the total is known before the sale row is written. The lines and loyalty points follow, tied to
 * it by the new sale's id.
 */
#include "support/sales_generator.h"

#include "core/database/database_service.h"
#include "core/utils/clock.h"
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

#include <QHash>
#include <algorithm>
#include <cmath>
#include <random>

namespace kestrova::bench {

namespace {

struct CatalogueItem {
    qint64 id;
    double price;
    int packQuantity;  // 1: not sold by pack
};

// One sale line held until its sale has an id. A catalogue line has a product and null title and
// barcode; a free item has the reverse.
struct Line {
    QVariant product;
    double quantity;
    double price;
    double multiplier;
    QString unit;
    QVariant title;
    QVariant barcode;
    bool free;
};

const QString kSaleSql = QStringLiteral(
    "INSERT INTO sales (date_time, total_amount, tax_amount, discount_amount, payment_mode, cash_given,"
    " change_given, notes, is_cancelled, cancelled_at, cancellation_reason) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?)");
// The placeholders are filled by position, so the column order here and the value lists in
// generateSales must change together. The tax rate is fixed at 0.19 and the line discount at 0.
const QString kLineSql = QStringLiteral(
    "INSERT INTO sale_items (sale_id, product_id, quantity, unit_price, tax_rate, discount, catalog_price,"
    " sale_unit, unit_multiplier, title, barcode, is_free_item) VALUES (?, ?, ?, ?, 0.19, 0, ?, ?, ?, ?, ?, ?)");
const QString kLoyaltySql = QStringLiteral(
    "INSERT INTO loyalty_transactions (customer_id, sale_id, points, reason, created_at) VALUES (?, ?, ?, 'sale', ?)");

// Rounds to two decimals, for example 2.346 to 2.35.
double cents(double v) { return std::round(v * 100.0) / 100.0; }

} // namespace

SalesGeneratorResult generateSales(ShopGenerator& shop, const SalesGeneratorOptions& o) {
    QList<CatalogueItem> catalogue;
    for (const Row& r : shop.adapter().rawQuery(QStringLiteral(
             "SELECT id, retail_price, pack_enabled, pack_quantity FROM products ORDER BY id"))) {
        // A pack of 1 counts as no pack, so packQuantity > 1 is the only test needed later.
        const bool pack = r.value("pack_enabled").toLongLong() == 1 && r.value("pack_quantity").toLongLong() > 1;
        catalogue.append({r.value("id").toLongLong(), r.value("retail_price").toDouble(),
                          pack ? int(r.value("pack_quantity").toLongLong()) : 1});
    }
    if (catalogue.isEmpty()) return {};
    const QList<qint64>& customers = shop.customerIds();

    // All draws share this one generator, so adding or removing a draw changes every sale
    // generated after it, even with the same seed.
    std::mt19937 rng(o.seed);
    // Both bounds are included: uniform(0, 99) == 0 is true once in a hundred.
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A few products sell most: a skewed pick over the catalogue.
    std::geometric_distribution<int> popularity(std::min(0.5, 40.0 / double(catalogue.size())));
    // Repeated entries are weights: cash is drawn 3 times in 6, card 2 and check 1.
    const QStringList modes{QStringLiteral("cash"), QStringLiteral("cash"), QStringLiteral("cash"),
                            QStringLiteral("card"), QStringLiteral("card"), QStringLiteral("check")};

    SalesGeneratorResult result;
    constexpr int kDaysPerTransaction = 30;
    // Sales are committed in batches of 30 days, which avoids a commit for each row; 70 days make
    // batches of 30, 30 and 10.
    for (int first = 0; first < o.days; first += kDaysPerTransaction) {
        shop.adapter().transaction([&](DatabaseAdapter& tx) {
            for (int d = first; d < std::min(o.days, first + kDaysPerTransaction); ++d) {
                const QDate day = o.firstDay.addDays(d);
                QList<int> times;
                // The day's count varies by up to 40 either way; a count of zero or less simply
                // gives a day without sales. Times run from 08:00:00.000 to 19:59:59.999.
                for (int i = o.meanSalesPerDay + uniform(-40, 40); i > 0; --i)
                    times << uniform(8 * 3600, 20 * 3600 - 1) * 1000 + uniform(0, 999);
                // Sorted so that sales are inserted in the order of their times.
                std::sort(times.begin(), times.end());
                for (int ms : times) {
                    const QString when = toIso(QDateTime(day, QTime::fromMSecsSinceStartOfDay(ms)));
                    QList<Line> lines;
                    double total = 0;
                    for (int n = uniform(1, o.maxLinesPerSale); n > 0; --n) {
                        if (uniform(0, 99) == 0) {  // a hand-typed free item
                            const double price = double(uniform(1, 20)) * 10;
                            lines.append({QVariant(), 1, price, 1, QStringLiteral("piece"), QStringLiteral("Divers"),
                                          QStringLiteral("FREE-%1").arg(uniform(1, 99999)), true});
                            total += price;
                            continue;
                        }
                        // The geometric draw favours low indexes, that is, the lowest product ids.
                        // With 50,000 products the probability is 40 / 50,000 = 0.0008, a mean
                        // index near 1,249. The draw has no upper bound, hence the clamp to the
                        // last product.
                        const CatalogueItem& p = catalogue[std::min<qsizetype>(popularity(rng), catalogue.size() - 1)];
                        const bool pack = p.packQuantity > 1 && uniform(0, 3) == 0;
                        const double quantity = uniform(1, 4);
                        // A pack costs 5% less than its pieces: 6 pieces at 100 give 570. The
                        // quantity then counts packs, and the multiplier holds the pieces in each.
                        const double price = pack ? cents(p.price * p.packQuantity * 0.95) : p.price;
                        lines.append({p.id, quantity, price, pack ? double(p.packQuantity) : 1.0,
                                      pack ? QStringLiteral("pack") : QStringLiteral("piece"), QVariant(), QVariant(), false});
                        total += quantity * price;
                    }
                    const double discount = uniform(0, 9) == 0 ? cents(total * 0.05) : 0.0;
                    // The discount comes off before the tax, cash and points are worked out. A
                    // total of 1000 with the 5% discount becomes 950.
                    total = cents(total - discount);
                    const QString mode = modes[uniform(0, int(modes.size()) - 1)];
                    const bool cash = mode == QLatin1String("cash");
                    const bool cancelled = uniform(0, 49) == 0;
                    // Cash is handed over in multiples of 500: for 950 the customer gives 1000 and
                    // gets 50 back. Other payment modes store null for both amounts.
                    const double given = std::ceil(total / 500.0) * 500.0;
                    // Prices include tax, so the tax is taken out of the total: 950 * 0.19 / 1.19
                    // = 151.68.
                    const qint64 saleId = tx.rawInsert(
                        kSaleSql, {when, total, cents(total * 0.19 / 1.19), discount, mode,
                                   cash ? QVariant(given) : QVariant(), cash ? QVariant(cents(given - total)) : QVariant(),
                                   qint64(cancelled ? 1 : 0), cancelled ? QVariant(when) : QVariant(),
                                   cancelled ? QVariant(QStringLiteral("Retour complet")) : QVariant()});
                    for (const Line& l : lines)
                        tx.rawInsert(kLineSql, {saleId, l.product, l.quantity, l.price, l.price, l.unit, l.multiplier,
                                                l.title, l.barcode, qint64(l.free ? 1 : 0)});
                    // About one sale in five earns points, one for each whole unit of the total.
                    // The empty check comes first because there would be no customer to pick.
                    if (!customers.isEmpty() && uniform(0, 4) == 0)
                        tx.rawInsert(kLoyaltySql, {customers[uniform(0, int(customers.size()) - 1)], saleId,
                                                   qint64(std::floor(total)), when});
                    ++result.sales;
                    result.lines += lines.size();
                }
            }
        });
    }
    return result;
}

// An existing file is used as it stands, whatever options it was generated with. The service is
// left open on the database, so a caller that needs the file to itself must close it.
SalesShop openSalesShop(const QString& path) {
    DatabaseService& service = DatabaseService::instance();
    if (!QFileInfo::exists(path)) {
        QElapsedTimer t;
        t.start();
        ShopGenerator shop = ShopGenerator::createShop(path);
        const SalesGeneratorResult r = generateSales(shop);
        std::printf("generated a shop with %lld sales and %lld lines in %.1f s\n", r.sales, r.lines, t.elapsed() / 1000.0);
        // Closed here so that a new shop and an existing one both go through the same opening
        // below.
        service.close();
    }
    service.initDatabaseAt(path);
    const Row counts =
        service.adapter()
            .rawQuery(QStringLiteral("SELECT (SELECT COUNT(*) FROM sales) AS s, (SELECT COUNT(*) FROM sale_items) AS l,"
                                     " MIN(date_time) AS first, MAX(date_time) AS last FROM sales"))
            .value(0);
    SalesShop shop{counts.value("s").toLongLong(), counts.value("l").toLongLong(),
                   parseIso(counts.value("first").toString()), parseIso(counts.value("last").toString())};
    std::printf("database %s: %lld sales, %lld lines, %s .. %s\n", qPrintable(path), shop.sales, shop.lines,
                qPrintable(counts.value("first").toString().left(10)), qPrintable(counts.value("last").toString().left(10)));
    return shop;
}

} // namespace kestrova::bench
