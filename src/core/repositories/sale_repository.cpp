#include "core/repositories/sale_repository.h"

#include "core/database/db_config.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/mirror_copy.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/server_knowledge.h"
#include "core/models/row_reader.h"
#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

#include <QRegularExpression>
#include <algorithm>
#include <QTimeZone>

namespace kestrova {

namespace {

template <typename F>
auto logged(const char* operation, F&& body) -> decltype(body()) {
    return loggedCall("SaleRepository", operation, std::forward<F>(body));
}

// The stored form of a sale time: "yyyy-MM-ddTHH:mm:ss.zzz" in local time. Other spellings of a valid
// time (a space for "T", no seconds or milliseconds, more fraction digits, a zone suffix) are
// rewritten; anything else is refused, since day figures compare these texts.
QString houseTime(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(text.trimmed());
    const auto refuse = [&]() -> QString {
        throw RuleViolation(QStringLiteral("Date de vente invalide : \"%1\"").arg(text));
    };
    if (!m.hasMatch()) return refuse();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid()) return refuse();
    QDateTime t;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        t = QDateTime(date, time);
    } else {
        int offset = 0;
        if (zone != QLatin1String("Z")) {
            const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
            offset = (digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60) * (zone[0] == '-' ? -1 : 1);
        }
        t = QDateTime(date, time, QTimeZone(offset));
    }
    if (!t.isValid()) return refuse();
    return toIso(t);
}

} // namespace

// --- Storing and reading ---------------------------------------------------------------------

qint64 SaleRepository::createSaleWithItems(const Sale& sale, const QList<SaleItem>& items) {
    return logged("createSaleWithItems", [&] {
        qint64 saleId = 0;
        adapter().transaction([&](DatabaseAdapter& tx) { saleId = createSaleWithItems(tx, sale, items); });
        return saleId;
    });
}

qint64 SaleRepository::createSaleWithItems(DatabaseAdapter& tx, const Sale& sale, const QList<SaleItem>& items) {
    const qint64 saleId = insertSaleAndLines(tx, sale, items);
    lowerStock(tx, items);
    return saleId;
}

qint64 SaleRepository::insertSaleAndLines(DatabaseAdapter& tx, const Sale& sale, const QList<SaleItem>& items) {
    Sale stored = sale;
    stored.dateTime = houseTime(sale.dateTime);
    const qint64 saleId = tx.insert(QStringLiteral("sales"), stored.toMap());
    if (saleId <= 0) throw DatabaseError(QStringLiteral("the sale row was not stored"));
    for (const SaleItem& item : items) {
        QVariantMap line = item.toMap();
        line.insert(QStringLiteral("sale_id"), saleId);
        tx.insert(QStringLiteral("sale_items"), line);
    }
    return saleId;
}

void SaleRepository::lowerStock(DatabaseAdapter& tx, const QList<SaleItem>& items) {
    QList<const SaleItem*> moves;
    for (const SaleItem& item : items)
        if (item.productId) moves.append(&item);
    // Stable: two lines of one product keep their order.
    std::stable_sort(moves.begin(), moves.end(),
                     [](const SaleItem* a, const SaleItem* b) { return *a->productId < *b->productId; });
    const QString now = nowIso();
    for (const SaleItem* item : moves)
        tx.rawUpdate(RawWrites::kLowerStock, {item->quantity * item->unitMultiplier, now, *item->productId});
}

void SaleRepository::keepLocalCopy(const QList<qint64>& saleIds, std::optional<qint64> customerId) {
    if (!db_ || !db_->isOnline() || !db_->sqliteAdapter() || saleIds.isEmpty()) return;
    try {
        DatabaseAdapter& db = adapter();
        QList<QPair<QString, Rows>> copy;
        const auto add = [&](const QString& table, const QString& column, const QVariantList& values) {
            copy.append({table, rowsWhereIn(db, table, column, values)});
        };
        QVariantList sales;
        for (const qint64 id : saleIds) sales << id;
        const Rows lines = rowsWhereIn(db, QStringLiteral("sale_items"), QStringLiteral("sale_id"), sales);
        QVariantList products;
        for (const Row& line : lines)
            if (!line.value("product_id").isNull() && !products.contains(line.value("product_id"))) products << line.value("product_id");
        // Referenced rows first: the products and the customer, then the sales and what names them.
        if (!products.isEmpty()) add(QStringLiteral("products"), QStringLiteral("id"), products);
        if (customerId) add(QStringLiteral("customers"), QStringLiteral("id"), {*customerId});
        add(QStringLiteral("sales"), QStringLiteral("id"), sales);
        copy.append({QStringLiteral("sale_items"), lines});
        copy.append({QStringLiteral("loyalty_transactions"),
                     rowsWhereIn(db, QStringLiteral("loyalty_transactions"), QStringLiteral("sale_id"), sales)});
        MirrorCopy::upsert(*db_->sqliteAdapter(), copy, saleIds);
    } catch (const std::exception& e) {
        // The sales stand on the server; the next copy brings them.
        Log::info("SaleRepository", "local copy error: " + errorText(e));
    }
    db_->noteSalesOnServer(int(saleIds.size()));
}

std::optional<Sale> SaleRepository::getSaleById(qint64 id) {
    return logged("getSaleById", [&]() -> std::optional<Sale> {
        return findSale(adapter(), id);
    });
}

QList<Sale> SaleRepository::getSalesWithFilters(const SaleFilter& filter, int limit, int page) {
    return logged("getSalesWithFilters", [&] {
        const SaleFilter::Condition c = filter.condition();
        // The id breaks ties between sales of one millisecond, so pages never overlap.
        DatabaseAdapter::Query q = pageQuery(QStringLiteral("date_time DESC, id DESC"), limit, page);
        q.where = c.sql;
        q.whereArgs = c.args;
        return recordsOf<Sale>(adapter().query(QStringLiteral("sales"), q));
    });
}

qint64 SaleRepository::countSalesWithFilters(const SaleFilter& filter) {
    return logged("countSalesWithFilters", [&] {
        const SaleFilter::Condition c = filter.condition();
        DatabaseAdapter::Query q;
        q.columns = {QStringLiteral("COUNT(*) as cnt")};
        q.where = c.sql;
        q.whereArgs = c.args;
        const Rows rows = adapter().query(QStringLiteral("sales"), q);
        return rows.isEmpty() ? qint64(0) : integerOf(rows.first(), "cnt");
    });
}

QList<Sale> SaleRepository::getSalesByDateRange(const QDateTime& start, const QDateTime& end) {
    return logged("getSalesByDateRange", [&] {
        DatabaseAdapter::Query q;
        q.where = QStringLiteral("date_time >= ? AND date_time <= ?");
        q.whereArgs = {toIso(start), toIso(end)};
        q.orderBy = QStringLiteral("date_time DESC, id DESC");
        return recordsOf<Sale>(adapter().query(QStringLiteral("sales"), q));
    });
}

namespace {
// The lines of one sale under the record's keys: its own columns, and the title and code shown.
const QString& saleLinesStatement() {
    static const QString statement = [] {
        QStringList columns;
        for (const QString& c : SaleLine::lineColumns()) columns << QStringLiteral("si.%1 AS %1").arg(c);
        return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
               QStringLiteral(", COALESCE(si.title, p.title, ?) AS product_title,"
                              " COALESCE(si.barcode, p.barcode) AS product_barcode"
                              " FROM sale_items si LEFT JOIN products p ON si.product_id = p.id"
                              " WHERE si.sale_id = ? ORDER BY si.id ASC");
    }();
    return statement;
}
} // namespace

Rows SaleRepository::getSaleItemsWithProducts(qint64 saleId) {
    return logged("getSaleItemsWithProducts", [&] {
        return adapter().rawQuery(saleLinesStatement(), {QStringLiteral("Produit supprimé"), saleId});
    });
}

QList<SaleLine> SaleRepository::getSaleLines(qint64 saleId) {
    return logged("getSaleLines", [&] {
        return recordsOf<SaleLine>(adapter().rawQuery(saleLinesStatement(), {QStringLiteral("Produit supprimé"), saleId}));
    });
}

QMap<qint64, double> SaleRepository::getLineDiscountTotals(const QList<qint64>& saleIds) {
    if (saleIds.isEmpty()) return {};
    return logged("getLineDiscountTotals", [&] {
        QVariantList args;
        for (qint64 id : saleIds) args << id;
        const Rows rows = adapter().rawQuery(
            QStringLiteral("SELECT sale_id AS sale_id, SUM(ABS(COALESCE(discount, 0.0))) AS total"
                           " FROM sale_items WHERE sale_id IN (%1) GROUP BY sale_id")
                .arg(placeholders(saleIds.size())),
            args);
        QMap<qint64, double> totals;
        for (const Row& r : rows) totals.insert(integerOf(r, "sale_id"), numberOf(r, "total"));
        return totals;
    });
}

// --- Deletion --------------------------------------------------------------------

void SaleRepository::deleteSale(qint64 id) {
    logged("deleteSale", [&] {
        adapter().transaction([&](DatabaseAdapter& tx) {
            const Sale sale = lockSale(tx, id);
            if (!sale.isCancelled) throw RuleViolation(QStringLiteral("Annuler la vente avant de la supprimer"));
            // Offline, the file may lack returns of a server's sale made at another till: what the
            // deletion would take from their days is not known here. So too for a sale of this
            // till whose insert may have reached the server under a lost answer.
            if (db_ && DatabaseService::storeOf(tx) == DbMode::sqliteOffline &&
                ((db_->cameFromServer(QStringLiteral("sales"), id) && !ServerKnowledge::returnsKnown(tx, id)) ||
                 (DbConfig::hasServerConfig() && ServerKnowledge::insertInDoubt(tx, QStringLiteral("sales"), id))))
                throw RuleViolation(kReturnsUnknown);
            refuseCashOfOtherDays(tx, sale);
            // Everything that points at the sale or its lines goes first: the server refuses orphans.
            // By the sale's id, so a replay removes on the server the returns made there too.
            tx.rawDelete(RawWrites::kDeleteReturnLinesOfSale, {id, id});
            tx.remove(QStringLiteral("sale_returns"), QStringLiteral("sale_id = ?"), {id});
            // The movements stay in the customer's history, and the balance with them: the returns
            // took back what the sale earned. Only the link to the sale goes.
            tx.rawUpdate(RawWrites::kDetachLoyaltyFromSale, {id});
            tx.remove(QStringLiteral("sale_items"), QStringLiteral("sale_id = ?"), {id});
            tx.remove(QStringLiteral("sales"), QStringLiteral("id = ?"), {id});
        });
    });
}

void SaleRepository::refuseCashOfOtherDays(DatabaseAdapter& tx, const Sale& sale) {
    // A day's cash counts what its cash sales took in and what the returns of cash sales paid out
    // that day; the sale and its returns leave together, so only on one day do they cancel out.
    if (sale.paymentMode != QLatin1String("cash")) return;
    DatabaseAdapter::Query q;
    q.columns = {QStringLiteral("id"), QStringLiteral("return_date")};
    q.where = QStringLiteral("sale_id = ?");
    q.whereArgs = {sale.id.value_or(0)};
    q.orderBy = QStringLiteral("id");
    // Held with the sale: what is read here is what the deletion removes.
    const QString saleDay = sale.dateTime.left(10);
    for (const Row& r : tx.queryForUpdate(QStringLiteral("sale_returns"), q))
        if (r.value(QStringLiteral("return_date")).toString().left(10) != saleDay) throw RuleViolation(kReturnedOnOtherDay);
}

std::optional<Sale> SaleRepository::findSale(DatabaseAdapter& db, qint64 id) {
    const Rows rows = db.query(QStringLiteral("sales"), firstWhere(QStringLiteral("id = ?"), {id}));
    if (rows.isEmpty()) return std::nullopt;
    return Sale::fromMap(rows.first());
}

Sale SaleRepository::requireSale(DatabaseAdapter& db, qint64 id) {
    std::optional<Sale> sale = findSale(db, id);
    if (!sale) throw RuleViolation(QStringLiteral("Vente %1 introuvable").arg(id));
    return *sale;
}

Sale SaleRepository::lockSale(DatabaseAdapter& tx, qint64 id) {
    const Rows rows = tx.queryForUpdate(QStringLiteral("sales"), firstWhere(QStringLiteral("id = ?"), {id}));
    if (rows.isEmpty()) throw RuleViolation(QStringLiteral("Vente %1 introuvable").arg(id));
    return Sale::fromMap(rows.first());
}

} // namespace kestrova
