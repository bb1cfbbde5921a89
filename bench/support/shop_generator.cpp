/*
 * Builds a shop database or reopens an existing one through the shared DatabaseService, and keeps
 * the ids, codes and titles of its rows in memory for lookups. Creation opens the file, then adds
 * products, extra barcodes and customers; the barcodes must follow the products because they
 * attach to the product ids kept so far. Each new row is numbered from the size of the kept list,
 * so codes, titles and every-nth-row choices carry on where the previous call, or the reopened
 * file, stopped. Words, prices and stock come from one seeded generator, and rows are written in
 * large transactions.
 */
#include "support/shop_generator.h"

#include "core/database/database_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/utils/clock.h"

#include <QFile>
#include <array>

namespace kestrova::bench {

namespace {

// The array length is deduced from the words. Adding or removing one changes the bound of every
// draw from the list, and so the data a given seed yields.
constexpr std::array kNouns{"Lait", "Eau", "Jus", "Café", "Thé", "Sucre", "Farine", "Huile", "Riz", "Pâtes",
                            "Biscuit", "Chocolat", "Yaourt", "Fromage", "Savon", "Shampooing", "Lessive",
                            "Tomate", "Semoule", "Confiture", "Beurre", "Miel", "Sardines", "Thon"};
constexpr std::array kBrands{"Atlas", "Sahara", "Tassili", "Djurdjura", "Hoggar", "Ifri", "Soummam", "Cevital",
                             "Amor", "Lalla", "Bimo", "Safia"};
constexpr std::array kSizes{"250 g", "500 g", "1 kg", "33 cl", "1 L", "1,5 L", "2 L", "x6", "x12", "200 ml"};
constexpr std::array kFirstNames{"Amina", "Yacine", "Sofiane", "Lina", "Karim", "Nadia", "Rayan", "Meriem",
                                 "Walid", "Imane", "Samir", "Yasmine"};
constexpr std::array kLastNames{"Benali", "Haddad", "Bouzid", "Mansouri", "Cherif", "Saadi", "Khelifi", "Brahimi",
                                "Zerrouki", "Meziane"};

// Takes one uniform draw, from 0 to size - 1, and advances the shared generator. The words hold
// accented letters, so their bytes are read as UTF-8.
template <class Array>
QString pick(QRandomGenerator& r, const Array& words) {
    return QString::fromUtf8(words[r.bounded(int(words.size()))]);
}

} // namespace

// Keeps a reference, so the adapter must outlive the generator. The lists start empty even if the
// database has rows; openShop fills them, otherwise numbering would restart at 0 and repeat codes.
ShopGenerator::ShopGenerator(DatabaseAdapter& adapter, quint32 seed) : adapter_(adapter), random_(seed) {}

ShopGenerator ShopGenerator::createShop(const QString& path, const ShopSize& size) {
    // SQLite keeps its write-ahead log and shared memory beside the database under these suffixes.
    // A log left from an old file must not be found next to the new one.
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) QFile::remove(file);
    DatabaseService& db = DatabaseService::instance();
    db.close();
    db.initDatabaseAt(path);
    // The adapter is fetched only after initDatabaseAt, so that it belongs to the file just
    // opened.
    ShopGenerator generator(*db.sqliteAdapter());
    generator.addProducts(size.products);
    generator.addExtraBarcodes(size.extraBarcodes);
    generator.addCustomers(size.customers);
    return generator;
}

// Only the lists are restored. The random generator starts again from its default seed, not from
// where the creating run left it.
ShopGenerator ShopGenerator::openShop(const QString& path) {
    DatabaseService& db = DatabaseService::instance();
    db.close();
    db.initDatabaseAt(path);
    ShopGenerator generator(*db.sqliteAdapter());
    // One row feeds all three lists, so the same index means the same product in each. Ordering by
    // id gives a repeatable order.
    for (const Row& row : generator.adapter_.rawQuery(QStringLiteral("SELECT id, barcode, title FROM products ORDER BY id"))) {
        generator.productIds_.append(row.value(QStringLiteral("id")).toLongLong());
        generator.productBarcodes_.append(row.value(QStringLiteral("barcode")).toString());
        generator.productTitles_.append(row.value(QStringLiteral("title")).toString());
    }
    for (const Row& row : generator.adapter_.rawQuery(QStringLiteral("SELECT barcode FROM product_barcodes ORDER BY id")))
        generator.extraBarcodes_.append(row.value(QStringLiteral("barcode")).toString());
    for (const Row& row : generator.adapter_.rawQuery(QStringLiteral("SELECT id FROM customers ORDER BY id")))
        generator.customerIds_.append(row.value(QStringLiteral("id")).toLongLong());
    return generator;
}

// For an existing file `size` is ignored, even if the shop in it is larger or smaller.
ShopGenerator ShopGenerator::openOrCreateShop(const QString& path, const ShopSize& size) {
    return QFile::exists(path) ? openShop(path) : createShop(path, size);
}

// Digits at even indexes weigh 1, at odd indexes 3. For 613 and 1 the twelve digits are
// 613000000001, the sum is 6 + 3 + 3 + 3 = 15 and the check digit 5. The outer % 10 turns 10 into
// 0 when the sum is a multiple of ten. The widths only pad, so the number must lie within 0 to
// 999999999 to keep thirteen digits.
QString ShopGenerator::ean13(int prefix, qint64 number) {
    const QString twelve = QStringLiteral("%1%2").arg(prefix, 3, 10, QLatin1Char('0')).arg(number, 9, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (twelve[i].unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    return twelve + QString::number((10 - sum % 10) % 10);
}

// The index runs on across batches: 50,000 rows make transactions of 20,000, 20,000 and 10,000. A
// count of 0 runs nothing; `batch` must be positive or the loop would not advance.
void ShopGenerator::inBatches(int count, const std::function<void(DatabaseAdapter&, int)>& row, int batch) {
    for (int start = 0; start < count; start += batch) {
        const int end = std::min(count, start + batch);
        adapter_.transaction([&](DatabaseAdapter& tx) {
            for (int i = start; i < end; ++i) row(tx, i);
        });
    }
}

void ShopGenerator::addProducts(int count) {
    const QString now = nowIso();
    // Read before the loop, because the row function appends to this list while it runs.
    const qint64 first = productIds_.size();
    inBatches(count, [&](DatabaseAdapter& tx, int i) {
        const qint64 n = first + i;
        // Products use prefix 613 and extra barcodes 614, so the two sets of codes cannot collide.
        const QString barcode = ean13(613, n);
        const QString title = QStringLiteral("%1 %2 %3 #%4")
                                  .arg(pick(random_, kNouns), pick(random_, kBrands), pick(random_, kSizes))
                                  .arg(n);
        // From 20.0 to 519.9 in steps of 0.1.
        const double price = 20 + random_.bounded(5000) / 10.0;
        // The two choices overlap at multiples of 350, including product 0. A portion product gets
        // its unit and pack quantity here, but its pack is enabled only if it is also a carton
        // product.
        const bool portion = n % 50 == 0;
        const bool carton = n % 7 == 0;
        // At a price of 100, a carton product sells its pack at 580 and its carton at 2200; the
        // others store null for both. Stock starts between -10 and 189, so negative stock occurs
        // too.
        const qint64 id = tx.insert(QStringLiteral("products"),
                                    {{"barcode", barcode},
                                     {"title", title},
                                     {"purchase_price", price * 0.7},
                                     {"retail_price", price},
                                     {"tax_rate", n % 3 == 0 ? 0.09 : 0.19},
                                     {"stock_qty", double(random_.bounded(200)) - 10},
                                     {"min_stock", 5.0},
                                     {"category", pick(random_, kNouns)},
                                     {"unit", portion ? QStringLiteral("L") : QStringLiteral("pcs")},
                                     {"created_at", now},
                                     {"updated_at", now},
                                     {"unit_type", "piece"},
                                     {"pack_enabled", qint64(carton ? 1 : 0)},
                                     {"pack_name", "Pack"},
                                     {"pack_quantity", qint64(portion ? 1000 : 6)},
                                     {"pack_price", carton ? QVariant(price * 5.8) : QVariant()},
                                     {"carton_enabled", qint64(carton ? 1 : 0)},
                                     {"carton_name", "Carton"},
                                     {"carton_quantity", qint64(4)},
                                     {"carton_price", carton ? QVariant(price * 22) : QVariant()}});
        productIds_.append(id);
        productBarcodes_.append(barcode);
        productTitles_.append(title);
    });
}

void ShopGenerator::addExtraBarcodes(int count) {
    // Without products there is nothing to attach to, and the modulo below would divide by zero.
    if (productIds_.isEmpty()) return;
    const QString now = nowIso();
    const qint64 first = extraBarcodes_.size();
    inBatches(count, [&](DatabaseAdapter& tx, int i) {
        // Nothing is drawn at random here; the multiplication spreads the pairs. With 50,000
        // products, codes 2 and 3 go to index 7919, and codes 14 and 15 to 55433 % 50000 = 5433.
        const qint64 n = first + i;
        const bool carton = n % 2 == 1;
        // Two codes per product: consecutive pairs go to one product, as a pack and a carton.
        const qint64 productId = productIds_.at(int((n / 2 * 7919) % productIds_.size()));
        const QString code = ean13(614, n);
        // Every third code has its own price. As packs and cartons alternate, both kinds get some:
        // 0 is a pack, 3 a carton.
        tx.insert(QStringLiteral("product_barcodes"), {{"product_id", productId},
                                                        {"barcode", code},
                                                        {"label", carton ? "Carton" : "Pack"},
                                                        {"quantity", carton ? 24.0 : 6.0},
                                                        {"price_override", n % 3 == 0 ? QVariant(500.0) : QVariant()},
                                                        {"notes", QVariant()},
                                                        {"created_at", now}});
        extraBarcodes_.append(code);
    });
}

void ShopGenerator::addCustomers(int count) {
    const QString now = nowIso();
    const qint64 first = customerIds_.size();
    inBatches(count, [&](DatabaseAdapter& tx, int i) {
        const qint64 n = first + i;
        // Every tenth customer, starting with number 0, is a business and has a company name.
        const bool business = n % 10 == 0;
        // The number is padded to eight digits, so customer 42 gets 0500000042 and phones stay
        // distinct within a shop.
        const qint64 id = tx.insert(
            QStringLiteral("customers"),
            {{"name", QStringLiteral("%1 %2 %3").arg(pick(random_, kFirstNames), pick(random_, kLastNames)).arg(n)},
             {"phone", QStringLiteral("05%1").arg(n, 8, 10, QLatin1Char('0'))},
             {"email", QVariant()},
             {"loyalty_points", qint64(random_.bounded(2000))},
             {"total_spent", double(random_.bounded(500000)) / 10.0},
             {"discount_rate", 0.0},
             {"notes", QVariant()},
             {"created_at", now},
             {"updated_at", now},
             {"client_type", business ? "business" : "individual"},
             {"company_name", business ? QVariant(QStringLiteral("SARL %1").arg(n)) : QVariant()},
             {"tax_id", QVariant()},
             {"default_discount_type", "none"},
             {"default_discount_value", 0.0}});
        customerIds_.append(id);
    });
}

} // namespace kestrova::bench
