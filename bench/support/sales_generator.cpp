#include "support/sales_generator.h"

#include "core/database/sqlite_adapter.h"
#include "core/utils/clock.h"

#include <QList>
#include <random>

namespace kestrova::bench {

namespace {

struct CatalogueItem {
    qint64 id;
    double price;
    QString barcode;
    int packQuantity;
};

void writePlainCatalogue(SqliteConnection& db, int count) {
    const QString now = nowIso();
    for (int i = 1; i <= count; ++i) {
        db.run(QStringLiteral("INSERT INTO products (barcode, title, purchase_price, retail_price, tax_rate, stock_qty,"
                              " min_stock, created_at, updated_at, pack_enabled, pack_quantity) VALUES"
                              " (?, ?, ?, ?, 0.19, 1000, 5, ?, ?, ?, ?)"),
               {QStringLiteral("BENCH%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("Article %1").arg(i),
                double(i % 400 + 10), double(i % 400 + 10) * 1.3, now, now, qint64(i % 5 == 0 ? 1 : 0),
                qint64(i % 5 == 0 ? 6 : 1)});
    }
}

void writePlainCustomers(SqliteConnection& db, int count) {
    const QString now = nowIso();
    for (int i = 1; i <= count; ++i)
        db.run(QStringLiteral("INSERT INTO customers (name, phone, created_at, updated_at) VALUES (?, ?, ?, ?)"),
               {QStringLiteral("Client %1").arg(i), QStringLiteral("0555%1").arg(i, 6, 10, QLatin1Char('0')), now, now});
}

} // namespace

SalesGeneratorResult generateSales(SqliteConnection& db, const SalesGeneratorOptions& o) {
    SalesGeneratorResult result;
    db.exec(QStringLiteral("BEGIN"));
    try {
        if (db.select(QStringLiteral("SELECT COUNT(*) AS n FROM products")).value(0).value("n").toLongLong() == 0)
            writePlainCatalogue(db, 2000);
        QList<CatalogueItem> catalogue;
        for (const Row& r : db.select(QStringLiteral(
                 "SELECT id, retail_price, barcode, COALESCE(pack_quantity, 1) AS pq FROM products ORDER BY id")))
            catalogue.append({r.value("id").toLongLong(), r.value("retail_price").toDouble(),
                              r.value("barcode").toString(), int(qMax<qint64>(1, r.value("pq").toLongLong()))});
        if (db.select(QStringLiteral("SELECT COUNT(*) AS n FROM customers")).value(0).value("n").toLongLong() == 0)
            writePlainCustomers(db, 300);
        QList<qint64> customers;
        for (const Row& r : db.select(QStringLiteral("SELECT id FROM customers ORDER BY id")))
            customers << r.value("id").toLongLong();

        std::mt19937 rng(o.seed);
        const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // Popular products sell more: a skewed pick over the catalogue.
        std::geometric_distribution<int> popularity(8.0 / double(qMax<qsizetype>(1, catalogue.size())));

        const QString saleSql = QStringLiteral(
            "INSERT INTO sales (date_time, total_amount, tax_amount, discount_amount, payment_mode, cash_given,"
            " change_given, notes, is_cancelled, cancelled_at, cancellation_reason) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?)");
        const QString lineSql = QStringLiteral(
            "INSERT INTO sale_items (sale_id, product_id, quantity, unit_price, tax_rate, discount, catalog_price,"
            " sale_unit, unit_multiplier, title, barcode, is_free_item) VALUES (?, ?, ?, ?, 0.19, 0, ?, ?, ?, ?, ?, ?)");
        const QString loyaltySql = QStringLiteral(
            "INSERT INTO loyalty_transactions (customer_id, sale_id, points, reason, created_at) VALUES (?, ?, ?, 'sale', ?)");
        const QStringList modes{QStringLiteral("cash"), QStringLiteral("cash"), QStringLiteral("cash"),
                                QStringLiteral("card"), QStringLiteral("card"), QStringLiteral("check")};

        for (int d = 0; d < o.days; ++d) {
            const QDate day = o.firstDay.addDays(d);
            const int count = o.meanSalesPerDay + uniform(-40, 40);
            QList<int> seconds;
            for (int i = 0; i < count; ++i) seconds << uniform(8 * 3600, 20 * 3600 - 1) * 1000 + uniform(0, 999);
            std::sort(seconds.begin(), seconds.end());
            for (int ms : seconds) {
                const QString when = toIso(QDateTime(day, QTime::fromMSecsSinceStartOfDay(ms)));
                struct Line { qint64 product; double qty, price, multiplier; QString unit, title, barcode; bool free; };
                QList<Line> lines;
                double total = 0;
                const int n = uniform(1, o.maxLinesPerSale);
                for (int l = 0; l < n; ++l) {
                    if (uniform(0, 99) == 0) {  // a hand-typed free item
                        lines.append({0, 1, double(uniform(1, 20)) * 10, 1, QStringLiteral("piece"),
                                      QStringLiteral("Divers"), QString(), true});
                    } else {
                        const auto& p = catalogue[qMin<qsizetype>(popularity(rng), catalogue.size() - 1)];
                        const bool pack = p.packQuantity > 1 && uniform(0, 3) == 0;
                        const double qty = uniform(1, 4);
                        const double price = pack ? p.price * p.packQuantity * 0.95 : p.price;
                        lines.append({p.id, qty, price, pack ? double(p.packQuantity) : 1.0,
                                      pack ? QStringLiteral("pack") : QStringLiteral("piece"), QString(), QString(), false});
                        total += qty * price;
                    }
                }
                const double discount = uniform(0, 9) == 0 ? std::round(total * 0.05 * 100) / 100 : 0.0;
                total = std::round((total - discount) * 100) / 100;
                const QString mode = modes[uniform(0, int(modes.size()) - 1)];
                const bool cancelled = uniform(0, 49) == 0;
                const double given = mode == QLatin1String("cash") ? std::ceil(total / 500) * 500 : 0;
                db.run(saleSql, {when, total, std::round(total * 0.19 / 1.19 * 100) / 100, discount, mode,
                                 mode == QLatin1String("cash") ? QVariant(given) : QVariant(),
                                 mode == QLatin1String("cash") ? QVariant(given - total) : QVariant(),
                                 qint64(cancelled ? 1 : 0), cancelled ? QVariant(when) : QVariant(),
                                 cancelled ? QVariant(QStringLiteral("Retour complet")) : QVariant()});
                const qint64 saleId = db.lastInsertId();
                for (const Line& l : lines) {
                    db.run(lineSql, {saleId, l.product ? QVariant(l.product) : QVariant(), l.qty, l.price, l.price, l.unit,
                                     l.multiplier, l.title.isEmpty() ? QVariant() : QVariant(l.title),
                                     l.barcode.isEmpty() ? QVariant() : QVariant(l.barcode), qint64(l.free ? 1 : 0)});
                }
                if (!customers.isEmpty() && uniform(0, 4) == 0)
                    db.run(loyaltySql, {customers[uniform(0, int(customers.size()) - 1)], saleId,
                                        qint64(std::floor(total)), when});
                ++result.sales;
                result.lines += lines.size();
            }
        }
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        db.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    return result;
}

} // namespace kestrova::bench
