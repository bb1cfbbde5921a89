#include "core/repositories/product_repository.h"

#include "core/database/sync/raw_writes.h"
#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <cmath>

namespace kestrova {

namespace {

constexpr const char* kRepo = "ProductRepository";
const QString kProducts = QStringLiteral("products");
const QString kBarcodes = QStringLiteral("product_barcodes");

// The portion units as an SQL list of bound marks and their values.
const QString kPortionMarks = QStringLiteral("(?, ?, ?, ?, ?, ?)");
QVariantList portionArgs() {
    QVariantList args;
    for (const QString& unit : Product::portionUnits()) args << unit;
    return args;
}

std::optional<Product> productWhere(DatabaseAdapter& db, const QString& where, const QVariantList& args) {
    const Rows rows = db.query(kProducts, firstWhere(where, args));
    if (rows.isEmpty()) return std::nullopt;
    return Product::fromMap(rows.first());
}

bool extraBarcodeExists(DatabaseAdapter& db, const QString& normalised, std::optional<qint64> excludeId) {
    DatabaseAdapter::Query q = excludeId ? firstWhere(QStringLiteral("barcode = ? AND id != ?"), {normalised, *excludeId})
                                         : firstWhere(QStringLiteral("barcode = ?"), {normalised});
    q.columns = {QStringLiteral("id")};
    return !db.query(kBarcodes, q).isEmpty();
}

bool codeInUse(DatabaseAdapter& db, const QString& normalised, std::optional<qint64> excludeId) {
    return productWhere(db, QStringLiteral("barcode = ?"), {normalised}).has_value() ||
           extraBarcodeExists(db, normalised, excludeId);
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

[[noreturn]] void failProductCodeInUse(const QString& code, const Product& holder) {
    throw RuleViolation(QStringLiteral("Le code-barres %1 est déjà utilisé par le produit %2 (ID: %3).")
                            .arg(quoted(code), quoted(holder.title), QString::number(holder.id.value_or(0))));
}

[[noreturn]] void failExtraCodeInUse(const QString& code) {
    throw RuleViolation(QStringLiteral("Le code-barres %1 est déjà utilisé.").arg(quoted(code)));
}

qint64 insertExtraBarcode(DatabaseAdapter& db, const ProductBarcode& barcode) {
    const QString code = ProductRepository::normalizeBarcode(barcode.barcode);
    if (codeInUse(db, code, std::nullopt)) failExtraCodeInUse(code);
    QVariantMap row = barcode.toMap();
    row.insert(QStringLiteral("barcode"), code);
    row.insert(QStringLiteral("created_at"), nowIso());
    return db.insert(kBarcodes, row);
}

qint64 countOf(DatabaseAdapter& db, const QString& sql, const QVariantList& args = {}) {
    const Rows rows = db.rawQuery(sql, args);
    if (rows.isEmpty()) return 0;
    const QVariant v = rows.first().value(QStringLiteral("c"));
    return v.isNull() ? 0 : v.toLongLong();
}

// One term per product with stock, in the first matching case: a portion unit counts doses of
// pack_quantity, a carton product counts cartons of carton_quantity (at the carton price when set),
// any other product counts pieces.
QString stockValueTerm(const QString& price) {
    return QStringLiteral(
               "CASE"
               " WHEN unit IN %1 AND pack_quantity > 0 THEN (stock_qty * 1.0 / pack_quantity) * %2"
               " WHEN carton_enabled = 1 AND carton_quantity > 0"
               " THEN (stock_qty * 1.0 / carton_quantity) * COALESCE(carton_price, %2)"
               " ELSE stock_qty * %2 END")
        .arg(kPortionMarks, price);
}

qint64 integerOf(const Row& row, const QString& column) {
    const QVariant v = row.value(column);
    return v.isNull() ? 0 : v.toLongLong();
}

double realOf(const Row& row, const QString& column) {
    const QVariant v = row.value(column);
    return v.isNull() ? 0 : v.toDouble();
}

} // namespace

QString ProductRepository::normalizeBarcode(const QString& code) {
    QString s = code.trimmed();
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s.toUpper();
}

QList<Product> ProductRepository::getAll(int limit, int page) {
    return loggedCall(kRepo, "getAll", [&] {
        return recordsOf<Product>(adapter().query(kProducts, pageQuery(QStringLiteral("title ASC, id ASC"), limit, page)));
    });
}

QList<Product> ProductRepository::searchByNameOrBarcode(const QString& text) {
    return loggedCall(kRepo, "searchByNameOrBarcode", [&] {
        // A common word matches thousands of products: only their titles and ids are sorted (the
        // title index holds both), and the 50 first products alone are read whole. The barcodes
        // are matched on their own indexes, then given their titles.
        const QString pattern = containsPattern(text);
        return recordsOf<Product>(adapter().rawQuery(
            QStringLiteral("SELECT p.* FROM products p JOIN ("
                           "SELECT title, id FROM products WHERE title LIKE ? ESCAPE '\\'"
                           " UNION SELECT m.title, m.id FROM products m WHERE m.id IN ("
                           "SELECT id FROM products WHERE barcode LIKE ? ESCAPE '\\'"
                           " UNION SELECT product_id FROM product_barcodes WHERE barcode LIKE ? ESCAPE '\\')"
                           " ORDER BY 1, 2 LIMIT 50) k ON p.id = k.id"
                           " ORDER BY k.title ASC, k.id ASC"),
            {pattern, pattern, pattern}));
    });
}

std::optional<Product> ProductRepository::findByBarcode(const QString& code) {
    return loggedCall(kRepo, "findByBarcode", [&] {
        return productWhere(adapter(), QStringLiteral("barcode = ?"), {normalizeBarcode(code)});
    });
}

std::optional<ProductWithVariant> ProductRepository::findByBarcodeOrVariant(const QString& code) {
    return loggedCall(kRepo, "findByBarcodeOrVariant", [&]() -> std::optional<ProductWithVariant> {
        DatabaseAdapter& db = adapter();
        const QString normalised = normalizeBarcode(code);
        if (auto product = productWhere(db, QStringLiteral("barcode = ?"), {normalised}))
            return ProductWithVariant{std::move(*product), std::nullopt, false};

        const Rows rows = db.query(kBarcodes, firstWhere(QStringLiteral("barcode = ?"), {normalised}));
        if (rows.isEmpty()) return std::nullopt;
        const ProductBarcode variant = ProductBarcode::fromMap(rows.first());
        auto product = productWhere(db, QStringLiteral("id = ?"), {variant.productId});
        if (!product) return std::nullopt;
        product->variants = getBarcodesForProduct(variant.productId);
        return ProductWithVariant{std::move(*product), variant, true};
    });
}

QList<ProductBarcode> ProductRepository::getBarcodesForProduct(qint64 productId) {
    return loggedCall(kRepo, "getBarcodesForProduct", [&] {
        DatabaseAdapter::Query q;
        q.where = QStringLiteral("product_id = ?");
        q.whereArgs = {productId};
        q.orderBy = QStringLiteral("id ASC");
        return recordsOf<ProductBarcode>(adapter().query(kBarcodes, q));
    });
}

bool ProductRepository::barcodeExists(const QString& code, std::optional<qint64> excludeId) {
    return loggedCall(kRepo, "barcodeExists",
                      [&] { return codeInUse(adapter(), normalizeBarcode(code), excludeId); });
}

qint64 ProductRepository::create(const Product& product, const QList<ProductBarcode>& extraBarcodes) {
    return loggedCall(kRepo, "create", [&] {
        const QString code = normalizeBarcode(product.barcode);
        Log::info("Product", QStringLiteral("Creating barcode: %1 → %2").arg(quoted(product.barcode), quoted(code)));
        qint64 id = 0;
        adapter().transaction([&](DatabaseAdapter& tx) {
            Log::info("Product", QStringLiteral("Total products in DB: %1")
                                     .arg(countOf(tx, QStringLiteral("SELECT COUNT(*) AS c FROM products"))));
            // Only main barcodes are compared: an extra barcode equal to this code stays, and the
            // lookup finds the main barcode first.
            if (const auto holder = productWhere(tx, QStringLiteral("barcode = ?"), {code})) {
                Log::info("Product", QStringLiteral("Conflict: %1 (ID: %2)")
                                         .arg(quoted(holder->title), QString::number(holder->id.value_or(0))));
                failProductCodeInUse(code, *holder);
            }
            QVariantMap row = product.toMap();
            const QString now = nowIso();
            row.insert(QStringLiteral("barcode"), code);
            row.insert(QStringLiteral("created_at"), now);
            row.insert(QStringLiteral("updated_at"), now);
            id = tx.insert(kProducts, row);
            for (const ProductBarcode& extra : extraBarcodes) insertExtraBarcode(tx, extra.copyWith({.productId = id}));
        });
        return id;
    });
}

void ProductRepository::update(const Product& product) {
    loggedCall(kRepo, "update", [&] {
        DatabaseAdapter& db = adapter();
        const QString code = normalizeBarcode(product.barcode);
        const qint64 id = product.id.value_or(0);
        if (const auto holder = productWhere(db, QStringLiteral("barcode = ? AND id != ?"), {code, id}))
            failProductCodeInUse(code, *holder);
        QVariantMap row = product.toMap();
        row.remove(QStringLiteral("id"));
        row.remove(QStringLiteral("stock_qty"));
        row.insert(QStringLiteral("barcode"), code);
        row.insert(QStringLiteral("updated_at"), nowIso());
        db.update(kProducts, row, QStringLiteral("id = ?"), {id});
    });
}

void ProductRepository::adjustStock(qint64 productId, double delta, const QString& reason) {
    loggedCall(kRepo, "adjustStock", [&] {
        if (!std::isfinite(delta)) throw RuleViolation(QStringLiteral("Quantité d'ajustement invalide."));
        if (reason.trimmed().isEmpty()) throw RuleViolation(QStringLiteral("Indiquez le motif de l'ajustement de stock."));
        // The statement a return uses too: relative, so the journal replays it as a movement.
        const int changed = adapter().rawUpdate(RawWrites::kRaiseStock, {delta, nowIso(), productId});
        if (changed == 0) throw RuleViolation(QStringLiteral("Produit introuvable : le stock n'a pas été ajusté."));
        Log::info("Product", QStringLiteral("Stock adjusted: product=%1 delta=%2 reason=%3")
                                 .arg(QString::number(productId), QString::number(delta), reason));
    });
}

void ProductRepository::remove(qint64 id) {
    loggedCall(kRepo, "delete", [&] {
        // The local file does not apply the schema's cascade, so the extra barcodes go explicitly.
        adapter().transaction([&](DatabaseAdapter& tx) {
            // Sold products stay: their sales name them, and the server refuses to lose them.
            for (const QString& lines : {QStringLiteral("sale_items"), QStringLiteral("sale_return_items")})
                if (!tx.query(lines, firstWhere(QStringLiteral("product_id = ?"), {id})).isEmpty())
                    throw RuleViolation(QStringLiteral("Produit présent dans des ventes"));
            tx.remove(kBarcodes, QStringLiteral("product_id = ?"), {id});
            tx.remove(kProducts, QStringLiteral("id = ?"), {id});
        });
    });
}

qint64 ProductRepository::addBarcode(const ProductBarcode& barcode) {
    return loggedCall(kRepo, "addBarcode", [&] { return insertExtraBarcode(adapter(), barcode); });
}

void ProductRepository::updateBarcode(const ProductBarcode& barcode) {
    loggedCall(kRepo, "updateBarcode", [&] {
        DatabaseAdapter& db = adapter();
        const QString code = normalizeBarcode(barcode.barcode);
        if (codeInUse(db, code, barcode.id)) failExtraCodeInUse(code);
        QVariantMap row = barcode.toMap();
        row.remove(QStringLiteral("id"));
        row.insert(QStringLiteral("barcode"), code);
        db.update(kBarcodes, row, QStringLiteral("id = ?"), {barcode.id.value_or(0)});
    });
}

void ProductRepository::deleteBarcode(qint64 id) {
    loggedCall(kRepo, "deleteBarcode", [&] { adapter().remove(kBarcodes, QStringLiteral("id = ?"), {id}); });
}

ProductRepository::StockSummary ProductRepository::getStockSummary() {
    return loggedCall(kRepo, "getStockSummary", [&] {
        // Six figures of one table: one pass over it rather than six.
        const QString sql = QStringLiteral(
                                "SELECT COUNT(*) AS c, SUM(stock_qty) AS s,"
                                " SUM(CASE WHEN stock_qty > 0 THEN %1 END) AS v,"
                                " SUM(CASE WHEN stock_qty > 0 THEN %2 END) AS r,"
                                " SUM(CASE WHEN unit IN %3 THEN 1 ELSE 0 END) AS portions,"
                                " SUM(CASE WHEN stock_qty <= min_stock THEN 1 ELSE 0 END) AS low"
                                " FROM products")
                                .arg(stockValueTerm(QStringLiteral("purchase_price")),
                                     stockValueTerm(QStringLiteral("retail_price")), kPortionMarks);
        const Rows rows = adapter().rawQuery(sql, portionArgs() + portionArgs() + portionArgs());
        StockSummary summary;
        if (rows.isEmpty()) return summary;
        const Row& row = rows.first();
        summary.productCount = integerOf(row, QStringLiteral("c"));
        summary.stockUnits = qint64(std::trunc(realOf(row, QStringLiteral("s"))));
        summary.stockValue = realOf(row, QStringLiteral("v"));
        summary.stockValueAtRetail = realOf(row, QStringLiteral("r"));
        summary.portionProductsCount = integerOf(row, QStringLiteral("portions"));
        summary.lowStockCount = integerOf(row, QStringLiteral("low"));
        return summary;
    });
}

QList<Product> ProductRepository::getLowStockProducts() {
    return loggedCall(kRepo, "getLowStockProducts", [&] {
        DatabaseAdapter::Query q;
        q.where = QStringLiteral("stock_qty <= min_stock");
        q.orderBy = QStringLiteral("stock_qty ASC, id ASC");
        return recordsOf<Product>(adapter().query(kProducts, q));
    });
}

qint64 ProductRepository::getTotalProductCount() {
    return loggedCall(kRepo, "getTotalProductCount",
                      [&] { return countOf(adapter(), QStringLiteral("SELECT COUNT(*) AS c FROM products")); });
}

} // namespace kestrova
