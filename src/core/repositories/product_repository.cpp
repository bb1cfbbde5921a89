#include "core/repositories/product_repository.h"

#include "core/database/local_schema.h"
#include "core/database/sync/raw_writes.h"
#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/validators.h"

#include <QDebug>
#include <QRegularExpression>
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

// The units one scan takes off the stock and the price it sells at, within what a shop can mean:
// the till multiplies both by what it sells.
void checkExtraBarcode(const ProductBarcode& barcode) {
    if (!std::isfinite(barcode.quantity) || barcode.quantity <= 0) throw RuleViolation(QStringLiteral("Quantité invalide"));
    if (barcode.quantity > validators::kMaxQuantity) throw RuleViolation(validators::quantityTooLarge());
    if (!barcode.priceOverride) return;
    const double price = *barcode.priceOverride;
    if (!std::isfinite(price)) throw RuleViolation(QStringLiteral("Prix invalide"));
    if (price < 0) throw RuleViolation(QStringLiteral("Le prix ne peut pas être négatif"));
    if (price > validators::kMaxPrice) throw RuleViolation(validators::priceTooLarge());
}

qint64 insertExtraBarcode(DatabaseAdapter& db, const ProductBarcode& barcode) {
    checkExtraBarcode(barcode);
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

// The kept figures are whole numbers of hundred-millionths: a catalogue worth more than about
// 9 * 10^10 DA (prices and stocks near their bounds) runs past 64 bits, where SQLite's sum turns
// into a real and the figure would read as a wrong or negative amount. Such a row is set aside
// for the pass over the catalogue, which sums in reals.
bool keptFiguresExact(const Row& row) {
    constexpr qint64 kHeadroom = qint64(1) << 62;
    for (const char* column : {"stock_units", "stock_value", "stock_value_retail"}) {
        const QVariant v = row.value(QLatin1String(column));
        if (v.typeId() != QMetaType::LongLong || qAbs(v.toLongLong()) >= kHeadroom) return false;
    }
    return true;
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

// The longest run of the text between its wildcards, when it has at least three characters: the
// trigram index can tell which rows hold it, a superset of the rows the pattern matches (the
// index folds the case of every letter, LIKE only that of ASCII letters).
QString longestLiteralRun(const QString& text) {
    QString best;
    qsizetype bestLength = 0;
    for (const QString& run : text.split(QRegularExpression(QStringLiteral("[%_]")))) {
        const qsizetype length = run.toUcs4().size();
        if (length > bestLength) {
            best = run;
            bestLength = length;
        }
    }
    return bestLength >= 3 ? best : QString();
}

QString ftsPhrase(QString run) { return QLatin1Char('"') + run.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

// The trigram index answers a text's candidates; each costs a lookup of its row, some forty times
// what one entry of the title index costs to walk. A text with many candidates is cheaper walked
// in title order until 50 match, as long as it matches densely enough; a text with few is read
// from the index. The walk is bounded to the cost the candidates would have had, then the
// candidates after the walked part finish it: never more than twice the cheaper of the two.
constexpr qint64 kWalkEntriesPerCandidate = 32;
constexpr qint64 kFewCandidates = 64;
// Counting candidates stops here: beyond it a text is common, and walking it is short.
constexpr qint64 kCountedCandidates = 2000;
// Matches of a main barcode or an extra barcode are walked (a row lookup each) only above this.
constexpr qint64 kDenseCodeCandidates = 3000;
constexpr int kSearchLimit = 50;

struct TitleKey {
    QString title;
    qint64 id = 0;
};

QList<qint64> idsOfRows(const Rows& rows, QList<qint64> ids = {}) {
    for (const Row& row : rows) ids << row.value(QStringLiteral("id")).toLongLong();
    return ids;
}

// The first 50 products whose title matches, in title order. `products` is the highest id, a
// bound of the count of products.
QList<qint64> titleMatches(DatabaseAdapter& db, const QString& pattern, const QString& phrase, qint64 candidates,
                           qint64 products) {
    static const QString walk = QStringLiteral(
        "SELECT id FROM products WHERE title LIKE ? ESCAPE '\\' ORDER BY title, id LIMIT 50");
    static const QString fromIndex = QStringLiteral(
        "SELECT title, id FROM products WHERE id IN (SELECT rowid FROM products_search WHERE products_search MATCH ?)"
        " AND title LIKE ? ESCAPE '\\' ORDER BY title, id LIMIT 50");
    const qint64 bound = candidates * kWalkEntriesPerCandidate;
    if (phrase.isEmpty() || candidates > kCountedCandidates || bound >= products)
        return idsOfRows(db.rawQuery(walk, {pattern}));
    if (candidates == 0) return {};
    if (candidates <= kFewCandidates) return idsOfRows(db.rawQuery(fromIndex, {phrase, pattern}));
    // The title the walk stops at, then the walk up to it, then the candidates after it.
    const Rows last = db.rawQuery(QStringLiteral("SELECT title, id FROM products ORDER BY title, id LIMIT 1 OFFSET ?"),
                                  {bound - 1});
    if (last.isEmpty()) return idsOfRows(db.rawQuery(walk, {pattern}));
    const QVariant title = last.first().value(QStringLiteral("title"));
    const QVariant id = last.first().value(QStringLiteral("id"));
    QList<qint64> ids = idsOfRows(db.rawQuery(
        QStringLiteral("SELECT id FROM products WHERE title <= ? AND (title < ? OR id <= ?) AND title LIKE ? ESCAPE '\\'"
                       " ORDER BY title, id LIMIT 50"),
        {title, title, id, pattern}));
    if (ids.size() == kSearchLimit) return ids;
    return idsOfRows(db.rawQuery(
                         QStringLiteral("SELECT title, id FROM products WHERE id IN (SELECT rowid FROM products_search "
                                        "WHERE products_search MATCH ?) AND title LIKE ? ESCAPE '\\'"
                                        " AND title >= ? AND (title > ? OR id > ?) ORDER BY title, id LIMIT ?"),
                         {phrase, pattern, title, title, id, kSearchLimit - ids.size()}),
                     ids);
}

// The first 50 products whose main barcode, or one of whose extra barcodes, matches. The counts of
// candidates come from the trigram index, or for a shorter text from the codes themselves: few are
// read as a set and sorted, many are walked in title order, where 50 turn up soon.
QList<qint64> codeMatches(DatabaseAdapter& db, const QString& pattern, const QString& phrase, qint64 mainCandidates,
                          qint64 extraCandidates) {
    QList<qint64> ids;
    if (mainCandidates > kDenseCodeCandidates)
        ids = idsOfRows(db.rawQuery(
            QStringLiteral("SELECT id FROM products WHERE barcode LIKE ? ESCAPE '\\' ORDER BY title, id LIMIT 50"), {pattern}));
    else if (mainCandidates > 0 && phrase.isEmpty())
        ids = idsOfRows(db.rawQuery(
            QStringLiteral("SELECT title, id FROM products WHERE id IN (SELECT id FROM products WHERE barcode LIKE ? "
                           "ESCAPE '\\') ORDER BY title, id LIMIT 50"),
            {pattern}));
    else if (mainCandidates > 0)
        ids = idsOfRows(db.rawQuery(
            QStringLiteral("SELECT title, id FROM products WHERE id IN (SELECT rowid FROM products_search WHERE "
                           "products_search MATCH ?) AND barcode LIKE ? ESCAPE '\\' ORDER BY title, id LIMIT 50"),
            {QStringLiteral("barcode : ") + phrase, pattern}));
    if (extraCandidates > kDenseCodeCandidates)
        ids = idsOfRows(db.rawQuery(
                            QStringLiteral("SELECT id FROM products p WHERE EXISTS (SELECT 1 FROM product_barcodes pb WHERE "
                                           "pb.product_id = p.id AND pb.barcode LIKE ? ESCAPE '\\') ORDER BY title, id LIMIT 50"),
                            {pattern}),
                        ids);
    else if (extraCandidates > 0 && phrase.isEmpty())
        ids = idsOfRows(db.rawQuery(
                            QStringLiteral("SELECT title, id FROM products WHERE id IN (SELECT product_id FROM product_barcodes "
                                           "WHERE barcode LIKE ? ESCAPE '\\') ORDER BY title, id LIMIT 50"),
                            {pattern}),
                        ids);
    else if (extraCandidates > 0)
        ids = idsOfRows(db.rawQuery(
                            QStringLiteral("SELECT title, id FROM products WHERE id IN (SELECT product_id FROM product_barcodes "
                                           "WHERE id IN (SELECT rowid FROM product_barcodes_search WHERE "
                                           "product_barcodes_search MATCH ?) AND barcode LIKE ? ESCAPE '\\')"
                                           " ORDER BY title, id LIMIT 50"),
                            {phrase, pattern}),
                        ids);
    return ids;
}

// The local search: each way of matching (title, main barcode, extra barcode) gives its first 50
// in title order, from the trigram index or by walking the titles, whichever reads less; the
// first 50 of them together are the answer of the one statement the search is defined by.
// Throws DatabaseError when the file has no search index.
Rows searchLocal(DatabaseAdapter& db, const QString& text, const QString& pattern) {
    const QString run = longestLiteralRun(text);
    const QString phrase = run.isEmpty() ? QString() : ftsPhrase(run);
    qint64 title = 0, code = 0, extra = 0, products = 0;
    if (phrase.isEmpty()) {
        // Too short for the trigram index: the codes are counted on their own indexes instead
        // (a pass over the codes alone, a few milliseconds), so a text that few codes hold is
        // read from those few rather than by walking every title to look at its codes.
        const Row counts = db.rawQuery(
            QStringLiteral("SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM products WHERE barcode LIKE ? ESCAPE '\\' LIMIT ?)) AS c,"
                           " (SELECT COUNT(*) FROM (SELECT 1 FROM product_barcodes WHERE barcode LIKE ? ESCAPE '\\' LIMIT ?)) AS e"),
            {pattern, kDenseCodeCandidates + 1, pattern, kDenseCodeCandidates + 1}).value(0);
        code = counts.value(QStringLiteral("c")).toLongLong();
        extra = counts.value(QStringLiteral("e")).toLongLong();
    } else {
        const Row counts = db.rawQuery(
            QStringLiteral("SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM products_search WHERE products_search MATCH ? LIMIT ?)) AS t,"
                           " (SELECT COUNT(*) FROM (SELECT 1 FROM products_search WHERE products_search MATCH ? LIMIT ?)) AS c,"
                           " (SELECT COUNT(*) FROM (SELECT 1 FROM product_barcodes_search WHERE product_barcodes_search MATCH ?"
                           " LIMIT ?)) AS e, (SELECT MAX(id) FROM products) AS n"),
            {QStringLiteral("title : ") + phrase, kCountedCandidates + 1, QStringLiteral("barcode : ") + phrase,
             kDenseCodeCandidates + 1, phrase, kDenseCodeCandidates + 1}).value(0);
        title = counts.value(QStringLiteral("t")).toLongLong();
        code = counts.value(QStringLiteral("c")).toLongLong();
        extra = counts.value(QStringLiteral("e")).toLongLong();
        products = counts.value(QStringLiteral("n")).toLongLong();
    }
    const QList<qint64> ids = titleMatches(db, pattern, phrase.isEmpty() ? phrase : QStringLiteral("title : ") + phrase, title, products) +
                              codeMatches(db, pattern, phrase, code, extra);
    if (ids.isEmpty()) return {};
    // One statement for any count of ids (at most 50 from each way), the unused marks null: a
    // statement text per count would fill the statement cache.
    constexpr int kMarks = 3 * kSearchLimit;
    static const QString marks = [] {
        QStringList list;
        for (int i = 0; i < kMarks; ++i) list << QStringLiteral("?");
        return list.join(QLatin1Char(','));
    }();
    QVariantList args;
    for (qint64 id : ids) args << id;
    while (args.size() < kMarks) args << QVariant();
    return db.rawQuery(QStringLiteral("SELECT * FROM products WHERE id IN (%1) ORDER BY title ASC, id ASC LIMIT 50").arg(marks), args);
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
        DatabaseAdapter& db = adapter();
        const QString pattern = containsPattern(text);
        if (DatabaseService::storeOf(db) == DbMode::sqliteOffline) {
            try {
                return recordsOf<Product>(searchLocal(db, text, pattern));
            } catch (const DatabaseError& e) {
                // A file without the search index (a test's own schema): the same answer, by a
                // scan. Any other failure is the search's own.
                if (!e.message().contains(QLatin1String("_search"))) throw;
            }
        }
        // The server's trigram indexes answer these conditions; without them, this scans.
        return recordsOf<Product>(db.rawQuery(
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
        qint64 id = 0;
        adapter().transaction([&](DatabaseAdapter& tx) { id = create(tx, product, extraBarcodes); });
        return id;
    });
}

qint64 ProductRepository::create(DatabaseAdapter& tx, const Product& product, const QList<ProductBarcode>& extraBarcodes) {
    const QString code = normalizeBarcode(product.barcode);
    Log::info("Product", QStringLiteral("Creating barcode: %1 → %2").arg(quoted(product.barcode), quoted(code)));
    Log::info("Product", QStringLiteral("Total products in DB: %1")
                             .arg(countOf(tx, QStringLiteral("SELECT COUNT(*) AS c FROM products"))));
    // Only main barcodes are compared: an extra barcode equal to this code stays, and the
    // lookup finds the main barcode first.
    if (const auto holder = productWhere(tx, QStringLiteral("barcode = ?"), {code})) {
        Log::info("Product", QStringLiteral("Conflict: %1 (ID: %2)")
                                 .arg(quoted(holder->title), QString::number(holder->id.value_or(0))));
        failProductCodeInUse(code, *holder);
    }
    const qint64 id = insertRow(tx, product, nowIso());
    for (const ProductBarcode& extra : extraBarcodes) insertExtraBarcode(tx, extra.copyWith({.productId = id}));
    return id;
}

qint64 ProductRepository::insertRow(DatabaseAdapter& tx, const Product& product, const QString& now) {
    QVariantMap row = product.toMap();
    row.insert(QStringLiteral("barcode"), normalizeBarcode(product.barcode));
    row.insert(QStringLiteral("created_at"), now);
    row.insert(QStringLiteral("updated_at"), now);
    return tx.insert(kProducts, row);
}

void ProductRepository::update(const Product& product) {
    loggedCall(kRepo, "update", [&] { update(adapter(), product); });
}

void ProductRepository::update(DatabaseAdapter& tx, const Product& product) {
    const QString code = normalizeBarcode(product.barcode);
    const qint64 id = product.id.value_or(0);
    if (const auto holder = productWhere(tx, QStringLiteral("barcode = ? AND id != ?"), {code, id}))
        failProductCodeInUse(code, *holder);
    QVariantMap row = product.toMap();
    row.remove(QStringLiteral("id"));
    row.remove(QStringLiteral("stock_qty"));
    row.insert(QStringLiteral("barcode"), code);
    row.insert(QStringLiteral("updated_at"), nowIso());
    tx.update(kProducts, row, QStringLiteral("id = ?"), {id});
}

namespace {

void checkStockMovement(double quantity, const QString& reason) {
    if (!std::isfinite(quantity)) throw RuleViolation(QStringLiteral("Quantité d'ajustement invalide."));
    if (std::abs(quantity) > validators::kMaxQuantity)
        throw RuleViolation(QStringLiteral("Quantité hors limites (1 000 000 000 au plus)"));
    if (reason.trimmed().isEmpty()) throw RuleViolation(QStringLiteral("Indiquez le motif de l'ajustement de stock."));
}

[[noreturn]] void failNoSuchProduct() {
    throw RuleViolation(QStringLiteral("Produit introuvable : le stock n'a pas été ajusté."));
}

} // namespace

void ProductRepository::adjustStock(qint64 productId, double delta, const QString& reason) {
    loggedCall(kRepo, "adjustStock", [&] { adjustStock(adapter(), productId, delta, reason); });
}

void ProductRepository::adjustStock(DatabaseAdapter& tx, qint64 productId, double delta, const QString& reason) {
    checkStockMovement(delta, reason);
    // The statement a return uses too: relative, so the journal replays it as a movement.
    if (tx.rawUpdate(RawWrites::kRaiseStock, {delta, nowIso(), productId}) == 0) failNoSuchProduct();
    Log::info("Product", QStringLiteral("Stock adjusted: product=%1 delta=%2 reason=%3")
                             .arg(QString::number(productId), QString::number(delta), reason));
}

void ProductRepository::setStock(qint64 productId, double quantity, const QString& reason) {
    loggedCall(kRepo, "setStock", [&] { setStock(adapter(), productId, quantity, reason); });
}

void ProductRepository::setStock(DatabaseAdapter& tx, qint64 productId, double quantity, const QString& reason) {
    checkStockMovement(quantity, reason);
    const Row values{{QStringLiteral("stock_qty"), quantity}, {QStringLiteral("updated_at"), nowIso()}};
    if (tx.update(kProducts, values, QStringLiteral("id = ?"), {productId}) == 0) failNoSuchProduct();
    Log::info("Product", QStringLiteral("Stock set: product=%1 qty=%2 reason=%3")
                             .arg(QString::number(productId), QString::number(quantity), reason));
}

void ProductRepository::remove(qint64 id) {
    loggedCall(kRepo, "delete", [&] {
        adapter().transaction([&](DatabaseAdapter& tx) { remove(tx, id); });
    });
}

void ProductRepository::remove(DatabaseAdapter& tx, qint64 id) {
    // Sold products stay: their sales name them, and the server refuses to lose them.
    for (const QString& lines : {QStringLiteral("sale_items"), QStringLiteral("sale_return_items")})
        if (!tx.query(lines, firstWhere(QStringLiteral("product_id = ?"), {id})).isEmpty())
            throw RuleViolation(QStringLiteral("Produit présent dans des ventes"));
    // The local file does not apply the schema's cascade, so the extra barcodes go explicitly.
    tx.remove(kBarcodes, QStringLiteral("product_id = ?"), {id});
    tx.remove(kProducts, QStringLiteral("id = ?"), {id});
}

qint64 ProductRepository::addBarcode(const ProductBarcode& barcode) {
    return loggedCall(kRepo, "addBarcode", [&] { return insertExtraBarcode(adapter(), barcode); });
}

qint64 ProductRepository::addBarcode(DatabaseAdapter& tx, const ProductBarcode& barcode) {
    return insertExtraBarcode(tx, barcode);
}

void ProductRepository::updateBarcode(const ProductBarcode& barcode) {
    loggedCall(kRepo, "updateBarcode", [&] {
        checkExtraBarcode(barcode);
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
        DatabaseAdapter& db = adapter();
        if (DatabaseService::storeOf(db) == DbMode::sqliteOffline) {
            // The local file keeps the six figures up to date in one row (see the local schema).
            try {
                const Rows rows = db.rawQuery(QStringLiteral("SELECT * FROM product_stock_summary WHERE id = 1"));
                if (!rows.isEmpty() && keptFiguresExact(rows.first())) {
                    const Row& row = rows.first();
                    StockSummary summary;
                    summary.productCount = integerOf(row, QStringLiteral("product_count"));
                    summary.stockUnits = integerOf(row, QStringLiteral("stock_units")) / qint64(local_schema::kUnitsScale);
                    summary.stockValue = double(integerOf(row, QStringLiteral("stock_value"))) / local_schema::kValueScale;
                    summary.stockValueAtRetail =
                        double(integerOf(row, QStringLiteral("stock_value_retail"))) / local_schema::kValueScale;
                    summary.portionProductsCount = integerOf(row, QStringLiteral("portion_count"));
                    summary.lowStockCount = integerOf(row, QStringLiteral("low_stock_count"));
                    return summary;
                }
            } catch (const DatabaseError& e) {
                // A file without the kept figures: they are read by a pass over the catalogue.
                if (!e.message().contains(QLatin1String("product_stock_summary"))) throw;
            }
        }
        return scanStockSummary(db);
    });
}

ProductRepository::StockSummary ProductRepository::scanStockSummary(DatabaseAdapter& db) {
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
    const Rows rows = db.rawQuery(sql, portionArgs() + portionArgs() + portionArgs());
    StockSummary summary;
    if (rows.isEmpty()) return summary;
    const Row& row = rows.first();
    summary.productCount = integerOf(row, QStringLiteral("c"));
    // Rounded to millionths before the fraction is dropped, as the local file keeps it: a sum of
    // fractions that should be 4 and adds up to 3.9999999999 counts 4.
    summary.stockUnits = qint64(std::trunc(std::round(realOf(row, QStringLiteral("s")) * 1e6) / 1e6));
    summary.stockValue = realOf(row, QStringLiteral("v"));
    summary.stockValueAtRetail = realOf(row, QStringLiteral("r"));
    summary.portionProductsCount = integerOf(row, QStringLiteral("portions"));
    summary.lowStockCount = integerOf(row, QStringLiteral("low"));
    return summary;
}

QList<Product> ProductRepository::getPageAfter(int limit, const std::optional<PageKey>& after) {
    return loggedCall(kRepo, "getPageAfter", [&] {
        DatabaseAdapter::Query q;
        q.orderBy = QStringLiteral("title ASC, id ASC");
        q.limit = limit;
        if (after) {
            // Spelt out rather than as a row value, so that both engines read it from the title index.
            q.where = QStringLiteral("title >= ? AND (title > ? OR id > ?)");
            q.whereArgs = {after->title, after->title, after->id};
        }
        // A page is read often and whole: as a table, without a map per row.
        const ColumnRows table = adapter().queryColumns(kProducts, q);
        return Product::fromColumns(table.names, table.rows);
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
