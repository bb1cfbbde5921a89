#include "core/repositories/sale_repository.h"

#include "core/database/sync/raw_writes.h"
#include "core/models/row_reader.h"
#include "core/repositories/repository_support.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/money.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// Quantities are compared with this slack so that 2 + 0.5e-9 of a line of 2 can still be returned.
constexpr double kQuantityTolerance = 1e-9;

template <typename F>
auto logged(const char* operation, F&& body) -> decltype(body()) {
    return loggedCall("SaleRepository", operation, std::forward<F>(body));
}

QString marks(qsizetype count) {
    QStringList m;
    m.reserve(count);
    for (qsizetype i = 0; i < count; ++i) m << QStringLiteral("?");
    return m.join(QLatin1Char(','));
}

double number(const Row& row, const char* key) { return row.value(QLatin1String(key)).toDouble(); }
qint64 integer(const Row& row, const char* key) { return row.value(QLatin1String(key)).toLongLong(); }

// Not-cancelled, written so that a null flag (an old or foreign row) counts as not cancelled.
const QString kActive = QStringLiteral("COALESCE(is_cancelled, 0) = 0");
const QString kActiveS = QStringLiteral("COALESCE(s.is_cancelled, 0) = 0");

struct Condition {
    QString sql;
    QVariantList args;
    QString whereClause() const { return sql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + sql; }
};

Condition filterCondition(const SaleFilter& f) {
    QStringList parts;
    QVariantList args;
    if (f.from) {
        parts << QStringLiteral("date_time >= ?");
        args << toIso(*f.from);
    }
    if (f.to) {
        parts << QStringLiteral("date_time <= ?");
        args << toIso(*f.to);
    }
    if (!f.paymentMode.isEmpty()) {
        parts << QStringLiteral("payment_mode = ?");
        args << f.paymentMode;
    }
    if (f.minAmount) {
        parts << QStringLiteral("total_amount >= ?");
        args << *f.minAmount;
    }
    if (f.maxAmount) {
        parts << QStringLiteral("total_amount <= ?");
        args << *f.maxAmount;
    }
    if (!f.customerIds.isEmpty()) {
        parts << QStringLiteral("id IN (SELECT sale_id FROM loyalty_transactions WHERE customer_id IN (%1)"
                                " AND sale_id IS NOT NULL)")
                     .arg(marks(f.customerIds.size()));
        for (qint64 id : f.customerIds) args << id;
    }
    if (f.excludeCancelled) parts << kActive;
    if (f.discountOnly) parts << QStringLiteral("discount_amount > 0");
    return {parts.join(QStringLiteral(" AND ")), args};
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

QMap<qint64, double> returnedQuantities(DatabaseAdapter& db, qint64 saleId) {
    const Rows rows = db.rawQuery(
        QStringLiteral("SELECT sri.sale_item_id AS sale_item_id, SUM(sri.quantity_returned) AS qty"
                       " FROM sale_return_items sri JOIN sale_returns sr ON sri.return_id = sr.id"
                       " WHERE sr.sale_id = ? GROUP BY sri.sale_item_id"),
        {saleId});
    QMap<qint64, double> result;
    for (const Row& r : rows) result.insert(integer(r, "sale_item_id"), number(r, "qty"));
    return result;
}

double refundedTotal(DatabaseAdapter& db, qint64 saleId) {
    const Rows rows = db.rawQuery(
        QStringLiteral("SELECT COALESCE(SUM(total_refund), 0) AS refunded FROM sale_returns WHERE sale_id = ?"),
        {saleId});
    return rows.isEmpty() ? 0.0 : number(rows.first(), "refunded");
}

double linesTotal(const Rows& lines) {
    double sum = 0;
    for (const Row& l : lines) sum += number(l, "unit_price") * number(l, "quantity");
    return sum;
}

std::optional<Row> findSale(DatabaseAdapter& db, qint64 id) {
    const Rows rows = db.query(QStringLiteral("sales"), firstWhere(QStringLiteral("id = ?"), {id}));
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

RuleViolation saleNotFound(qint64 id) { return RuleViolation(QStringLiteral("Vente %1 introuvable").arg(id)); }

// Figures of the not-cancelled sales in [start, end] or [start, end) as stored texts.
Row periodFigures(DatabaseAdapter& db, const QString& start, const QString& end, bool endIncluded) {
    const Rows rows = db.rawQuery(
        QStringLiteral("SELECT COUNT(*) AS sale_count, COALESCE(SUM(total_amount), 0) AS total_revenue,"
                       " COALESCE(AVG(total_amount), 0) AS average_basket FROM sales"
                       " WHERE date_time >= ? AND date_time %1 ? AND %2")
            .arg(endIncluded ? QStringLiteral("<=") : QStringLiteral("<"), kActive),
        {start, end});
    const Row r = rows.value(0);
    return Row{{QStringLiteral("sale_count"), integer(r, "sale_count")},
               {QStringLiteral("total_revenue"), number(r, "total_revenue")},
               {QStringLiteral("average_basket"), number(r, "average_basket")}};
}

QDate localDay(const QDateTime& t) { return t.toLocalTime().date(); }

} // namespace

// --- Storing and reading ---------------------------------------------------------------------

qint64 SaleRepository::createSaleWithItems(const Sale& sale, const QList<SaleItem>& items) {
    return logged("createSaleWithItems", [&] {
        Sale stored = sale;
        stored.dateTime = houseTime(sale.dateTime);
        qint64 saleId = 0;
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            saleId = tx.insert(QStringLiteral("sales"), stored.toMap());
            if (saleId <= 0) throw DatabaseError(QStringLiteral("the sale row was not stored"));
            const QString now = nowIso();
            for (const SaleItem& item : items) {
                QVariantMap line = item.toMap();
                line.insert(QStringLiteral("sale_id"), saleId);
                tx.insert(QStringLiteral("sale_items"), line);
                if (item.productId) {
                    tx.rawUpdate(RawWrites::kLowerStock,
                                 {item.quantity * item.unitMultiplier, now, *item.productId});
                }
            }
        });
        return saleId;
    });
}

std::optional<Sale> SaleRepository::getSaleById(qint64 id) {
    return logged("getSaleById", [&]() -> std::optional<Sale> {
        const auto row = findSale(db_.adapter(), id);
        if (!row) return std::nullopt;
        return Sale::fromMap(*row);
    });
}

QList<Sale> SaleRepository::getSalesWithFilters(const SaleFilter& filter, int limit, int page) {
    return logged("getSalesWithFilters", [&] {
        const Condition c = filterCondition(filter);
        // The id breaks ties between sales of one millisecond, so pages never overlap.
        DatabaseAdapter::Query q = pageQuery(QStringLiteral("date_time DESC, id DESC"), limit, page);
        q.where = c.sql;
        q.whereArgs = c.args;
        return recordsOf<Sale>(db_.adapter().query(QStringLiteral("sales"), q));
    });
}

qint64 SaleRepository::countSalesWithFilters(const SaleFilter& filter) {
    return logged("countSalesWithFilters", [&] {
        const Condition c = filterCondition(filter);
        DatabaseAdapter::Query q;
        q.columns = {QStringLiteral("COUNT(*) as cnt")};
        q.where = c.sql;
        q.whereArgs = c.args;
        const Rows rows = db_.adapter().query(QStringLiteral("sales"), q);
        return rows.isEmpty() ? qint64(0) : integer(rows.first(), "cnt");
    });
}

QList<Sale> SaleRepository::getSalesByDateRange(const QDateTime& start, const QDateTime& end) {
    return logged("getSalesByDateRange", [&] {
        DatabaseAdapter::Query q;
        q.where = QStringLiteral("date_time >= ? AND date_time <= ?");
        q.whereArgs = {toIso(start), toIso(end)};
        q.orderBy = QStringLiteral("date_time DESC, id DESC");
        return recordsOf<Sale>(db_.adapter().query(QStringLiteral("sales"), q));
    });
}

Rows SaleRepository::getSaleItemsWithProducts(qint64 saleId) {
    return logged("getSaleItemsWithProducts", [&] {
        return db_.adapter().rawQuery(
            QStringLiteral("SELECT si.id AS id, si.sale_id AS sale_id, si.product_id AS product_id,"
                           " si.quantity AS quantity, si.unit_price AS unit_price, si.tax_rate AS tax_rate,"
                           " si.discount AS discount, si.catalog_price AS catalog_price,"
                           " si.is_free_item AS is_free_item,"
                           " COALESCE(si.title, p.title, ?) AS product_title,"
                           " COALESCE(si.barcode, p.barcode) AS product_barcode"
                           " FROM sale_items si LEFT JOIN products p ON si.product_id = p.id"
                           " WHERE si.sale_id = ? ORDER BY si.id ASC"),
            {QStringLiteral("Produit supprimé"), saleId});
    });
}

// --- Returns and deletion --------------------------------------------------------------------

void SaleRepository::processReturn(const QList<ReturnRequestItem>& items, const QString& reason, qint64 saleId) {
    // One entry per line, quantities of a line named twice added up, in the order lines first appear.
    struct Entry {
        qint64 lineId;
        std::optional<qint64> productId;
        double quantity;
    };
    QList<Entry> entries;
    QHash<qint64, qsizetype> indexOf;
    for (const ReturnRequestItem& item : items) {
        if (!item.quantityReturned || !(*item.quantityReturned > 0)) continue;
        const auto found = indexOf.constFind(item.saleItemId);
        if (found == indexOf.cend()) {
            indexOf.insert(item.saleItemId, entries.size());
            entries.append({item.saleItemId, item.productId, *item.quantityReturned});
        } else {
            Entry& e = entries[*found];
            e.quantity += *item.quantityReturned;
            if (!e.productId) e.productId = item.productId;
        }
    }
    if (entries.isEmpty()) throw RuleViolation(QStringLiteral("Aucun article à retourner"));

    logged("processReturn", [&] {
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            const auto saleRow = findSale(tx, saleId);
            if (!saleRow) throw saleNotFound(saleId);
            const Sale sale = Sale::fromMap(*saleRow);
            if (sale.isCancelled)
                throw RuleViolation(QStringLiteral("Cette vente a déjà été intégralement retournée"));

            DatabaseAdapter::Query lineQuery;
            lineQuery.where = QStringLiteral("sale_id = ?");
            lineQuery.whereArgs = {saleId};
            const Rows lineRows = tx.query(QStringLiteral("sale_items"), lineQuery);
            QHash<qint64, Row> lines;
            for (const Row& l : lineRows) lines.insert(integer(l, "id"), l);
            const QMap<qint64, double> already = returnedQuantities(tx, saleId);

            QList<ReturnedLine> priced;
            QHash<qint64, double> requested;
            for (const Entry& e : entries) {
                const auto line = lines.constFind(e.lineId);
                if (line == lines.cend())
                    throw RuleViolation(QStringLiteral("Article %1 introuvable sur cette vente").arg(e.lineId));
                const double sold = number(*line, "quantity");
                if (sold < 0)
                    throw RuleViolation(QStringLiteral("L'article %1 a été vendu en quantité négative : il ne peut "
                                                       "pas être retourné")
                                            .arg(e.lineId));
                if (e.quantity > sold - already.value(e.lineId) + kQuantityTolerance)
                    throw RuleViolation(QStringLiteral("Quantité à retourner invalide pour l'article %1").arg(e.lineId));
                priced.append({number(*line, "unit_price"), e.quantity});
                requested.insert(e.lineId, e.quantity);
            }

            // Lines sold with a negative quantity cannot come back, so they do not keep a sale open.
            bool full = true;
            for (auto it = lines.cbegin(); it != lines.cend() && full; ++it) {
                const double sold = number(*it, "quantity");
                if (sold <= 0) continue;
                full = sold - already.value(it.key()) - requested.value(it.key()) <= kQuantityTolerance;
            }

            const RefundQuote refund =
                quoteRefund({sale.totalAmount, linesTotal(lineRows), refundedTotal(tx, saleId)}, priced, full);
            const QString now = nowIso();
            const qint64 returnId = tx.insert(
                QStringLiteral("sale_returns"),
                {{QStringLiteral("sale_id"), saleId},
                 {QStringLiteral("return_date"), now},
                 {QStringLiteral("return_type"), full ? QStringLiteral("full") : QStringLiteral("partial")},
                 {QStringLiteral("reason"), reason},
                 {QStringLiteral("total_refund"), refund.total},
                 {QStringLiteral("processed_by"), QStringLiteral("manager")},
                 {QStringLiteral("created_at"), now}});

            for (qsizetype i = 0; i < entries.size(); ++i) {
                const Entry& e = entries[i];
                const Row& line = lines[e.lineId];
                const QVariant lineProduct = line.value(QStringLiteral("product_id"));
                const QVariant productId = e.productId ? QVariant(*e.productId) : lineProduct;
                tx.insert(QStringLiteral("sale_return_items"),
                          {{QStringLiteral("return_id"), returnId},
                           {QStringLiteral("sale_item_id"), e.lineId},
                           {QStringLiteral("product_id"), productId.isNull() ? QVariant() : productId},
                           {QStringLiteral("quantity_returned"), e.quantity},
                           {QStringLiteral("unit_price"), number(line, "unit_price")},
                           {QStringLiteral("refund_amount"), refund.lines.at(i)}});
                if (productId.isValid() && !productId.isNull()) {
                    const QVariant multiplier = line.value(QStringLiteral("unit_multiplier"));
                    const double pieces = multiplier.isNull() || !multiplier.isValid() ? 1.0 : multiplier.toDouble();
                    tx.rawUpdate(RawWrites::kRaiseStock,
                                 {e.quantity * pieces, now, productId.toLongLong()});
                }
            }

            if (full) {
                tx.update(QStringLiteral("sales"),
                          {{QStringLiteral("is_cancelled"), qint64(1)},
                           {QStringLiteral("cancelled_at"), now},
                           {QStringLiteral("cancellation_reason"), reason}},
                          QStringLiteral("id = ?"), {saleId});
            }
        });
    });
}

Rows SaleRepository::getReturnsBySale(qint64 saleId) {
    return logged("getReturnsBySale", [&] {
        DatabaseAdapter& db = db_.adapter();
        DatabaseAdapter::Query q;
        q.where = QStringLiteral("sale_id = ?");
        q.whereArgs = {saleId};
        q.orderBy = QStringLiteral("created_at DESC, id DESC");
        Rows returns = db.query(QStringLiteral("sale_returns"), q);
        if (returns.isEmpty()) return returns;

        QVariantList args{QStringLiteral("Produit supprimé")};
        for (const Row& r : returns) args << integer(r, "id");
        const Rows lines = db.rawQuery(
            QStringLiteral("SELECT sri.*, COALESCE(si.title, p.title, ?) AS product_title"
                           " FROM sale_return_items sri"
                           " LEFT JOIN sale_items si ON sri.sale_item_id = si.id"
                           " LEFT JOIN products p ON sri.product_id = p.id"
                           " WHERE sri.return_id IN (%1) ORDER BY sri.id ASC")
                .arg(marks(returns.size())),
            args);
        for (Row& r : returns) {
            const qint64 id = integer(r, "id");
            QVariantList own;
            for (const Row& l : lines)
                if (integer(l, "return_id") == id) own << l;
            r.insert(QStringLiteral("items"), own);
        }
        return returns;
    });
}

QMap<qint64, double> SaleRepository::getReturnedQuantitiesBySale(qint64 saleId) {
    return logged("getReturnedQuantitiesBySale", [&] { return returnedQuantities(db_.adapter(), saleId); });
}

RefundBasis SaleRepository::getRefundBasis(qint64 saleId) {
    return logged("getRefundBasis", [&] {
        DatabaseAdapter& db = db_.adapter();
        const auto sale = findSale(db, saleId);
        if (!sale) return RefundBasis{};
        DatabaseAdapter::Query q;
        q.columns = {QStringLiteral("unit_price"), QStringLiteral("quantity")};
        q.where = QStringLiteral("sale_id = ?");
        q.whereArgs = {saleId};
        return RefundBasis{number(*sale, "total_amount"), linesTotal(db.query(QStringLiteral("sale_items"), q)),
                           refundedTotal(db, saleId)};
    });
}

void SaleRepository::deleteSale(qint64 id) {
    logged("deleteSale", [&] {
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            const auto row = findSale(tx, id);
            if (!row) throw saleNotFound(id);
            if (!Sale::fromMap(*row).isCancelled)
                throw RuleViolation(QStringLiteral("Annuler la vente avant de la supprimer"));
            // Everything that points at the sale or its lines goes first: the server refuses orphans.
            tx.rawDelete(QStringLiteral("DELETE FROM sale_return_items WHERE return_id IN"
                                        " (SELECT id FROM sale_returns WHERE sale_id = ?)"
                                        " OR sale_item_id IN (SELECT id FROM sale_items WHERE sale_id = ?)"),
                         {id, id});
            tx.remove(QStringLiteral("sale_returns"), QStringLiteral("sale_id = ?"), {id});
            // Points earned or spent stay with the customer; only the link to the sale goes.
            tx.rawUpdate(RawWrites::kDetachLoyaltyFromSale, {id});
            tx.remove(QStringLiteral("sale_items"), QStringLiteral("sale_id = ?"), {id});
            tx.remove(QStringLiteral("sales"), QStringLiteral("id = ?"), {id});
        });
    });
}

RefundQuote SaleRepository::quoteRefund(const RefundBasis& basis, const QList<ReturnedLine>& lines,
                                        bool completesSale) {
    RefundQuote quote;
    const double scale = basis.linesTotal > 0 ? basis.saleTotal / basis.linesTotal : 0.0;
    const double left = std::max(0.0, roundCents(basis.saleTotal - basis.alreadyRefunded));
    double sum = 0;
    for (const ReturnedLine& l : lines) {
        const double r = std::max(0.0, roundCents(l.unitPrice * l.quantity * scale));
        quote.lines << r;
        sum += r;
    }
    sum = roundCents(sum);
    double target = std::min(sum, left);
    // Lines rounded one by one may miss the last cent of a sale returned whole.
    if (completesSale && scale > 0 && !quote.lines.isEmpty()) target = left;

    double diff = roundCents(target - sum);
    if (diff > 0) {
        quote.lines.last() = roundCents(quote.lines.last() + diff);
    } else {
        for (qsizetype i = quote.lines.size() - 1; i >= 0 && diff < 0; --i) {
            const double take = std::min(quote.lines[i], -diff);
            quote.lines[i] = roundCents(quote.lines[i] - take);
            diff = roundCents(diff + take);
        }
    }
    quote.total = target;
    return quote;
}

// --- Figures ---------------------------------------------------------------------------------

Row SaleRepository::getDailyStats(const QDateTime& day) {
    return logged("getDailyStats", [&] {
        const QDate d = localDay(day);
        return periodFigures(db_.adapter(), dayStartIso(d), nextDayStartIso(d), false);
    });
}

double SaleRepository::changePct(double current, double previous) {
    if (previous != 0) return (current - previous) / previous * 100.0;
    return current > 0 ? 100.0 : 0.0;
}

Row SaleRepository::compareWithPreviousPeriod(const QDateTime& start, const QDateTime& end) {
    return logged("compareWithPreviousPeriod", [&] {
        DatabaseAdapter& db = db_.adapter();
        const QDateTime previousEnd = start.addMSecs(-1);
        const QDateTime previousStart = previousEnd.addMSecs(-start.msecsTo(end));
        const Row current = periodFigures(db, toIso(start), toIso(end), true);
        const Row previous = periodFigures(db, toIso(previousStart), toIso(previousEnd), true);
        const auto pct = [&](const char* key) { return changePct(number(current, key), number(previous, key)); };
        return Row{{QStringLiteral("current"), current},
                   {QStringLiteral("previous"), previous},
                   {QStringLiteral("revenueChangePct"), pct("total_revenue")},
                   {QStringLiteral("countChangePct"), pct("sale_count")},
                   {QStringLiteral("basketChangePct"), pct("average_basket")}};
    });
}

Row SaleRepository::getHourlyStats(const QDateTime& day) {
    return logged("getHourlyStats", [&] {
        const QDate d = localDay(day);
        const Rows rows = db_.adapter().rawQuery(
            QStringLiteral("SELECT SUBSTR(date_time, 12, 2) AS hh, COUNT(*) AS nb,"
                           " COALESCE(SUM(total_amount), 0) AS ca FROM sales"
                           " WHERE date_time >= ? AND date_time < ? AND %1"
                           " GROUP BY SUBSTR(date_time, 12, 2) ORDER BY hh")
                .arg(kActive),
            {dayStartIso(d), nextDayStartIso(d)});
        Row hours;
        for (const Row& r : rows) {
            hours.insert(r.value(QStringLiteral("hh")).toString(),
                         Row{{QStringLiteral("nb"), integer(r, "nb")}, {QStringLiteral("ca"), number(r, "ca")}});
        }
        return hours;
    });
}

int SaleRepository::getPeakHour(const QDateTime& day) {
    const Row hours = getHourlyStats(day);
    return logged("getPeakHour", [&] {
        QString best = QStringLiteral("00");
        double bestRevenue = -1;
        for (auto it = hours.cbegin(); it != hours.cend(); ++it) {  // keys in increasing hour order
            const double ca = it.value().toMap().value(QStringLiteral("ca")).toDouble();
            if (ca > bestRevenue) {
                bestRevenue = ca;
                best = it.key();
            }
        }
        return best.toInt();
    });
}

Row SaleRepository::getZReportSummary(const QDateTime& day) {
    return logged("getZReportSummary", [&] {
        DatabaseAdapter& db = db_.adapter();
        const QDate d = localDay(day);
        const QVariantList bounds{dayStartIso(d), nextDayStartIso(d)};
        const Row totals = db.rawQuery(
            QStringLiteral("SELECT COUNT(*) AS sale_count, COALESCE(SUM(total_amount), 0) AS total_revenue,"
                           " COALESCE(AVG(total_amount), 0) AS average_basket,"
                           " COALESCE(SUM(CASE WHEN payment_mode = 'cash' THEN total_amount ELSE 0 END), 0) AS cash_total,"
                           " COALESCE(SUM(CASE WHEN payment_mode = 'card' THEN total_amount ELSE 0 END), 0) AS card_total,"
                           " COALESCE(SUM(CASE WHEN payment_mode = 'check' THEN total_amount ELSE 0 END), 0) AS check_total,"
                           " COALESCE(SUM(discount_amount), 0) AS total_discount"
                           " FROM sales WHERE date_time >= ? AND date_time < ? AND %1")
                .arg(kActive),
            bounds).value(0);
        const Row free = db.rawQuery(
            QStringLiteral("SELECT COUNT(*) AS free_items_count FROM sale_items si JOIN sales s ON s.id = si.sale_id"
                           " WHERE s.date_time >= ? AND s.date_time < ? AND %1 AND si.is_free_item = 1")
                .arg(kActiveS),
            bounds).value(0);
        return Row{{QStringLiteral("sale_count"), integer(totals, "sale_count")},
                   {QStringLiteral("total_revenue"), number(totals, "total_revenue")},
                   {QStringLiteral("average_basket"), number(totals, "average_basket")},
                   {QStringLiteral("cash"), number(totals, "cash_total")},
                   {QStringLiteral("card"), number(totals, "card_total")},
                   {QStringLiteral("check"), number(totals, "check_total")},
                   {QStringLiteral("total_discount"), number(totals, "total_discount")},
                   {QStringLiteral("free_items_count"), integer(free, "free_items_count")}};
    });
}

Rows SaleRepository::getTopProducts(int limit, const QDateTime& start, const QDateTime& end) {
    return logged("getTopProducts", [&] {
        // Lines of a product still in the catalogue group by product, the others by their own title.
        // The lines are first summed per (product id, title), which sorts on a cheap key; the
        // catalogue then merges those partial sums. The newest line of a group gives its title
        // and barcode (else the product's).
        const Rows rows = db_.adapter().rawQuery(
            QStringLiteral(
                "SELECT h.pid AS id, COALESCE(l.title, p2.title) AS title, COALESCE(l.barcode, p2.barcode) AS barcode,"
                " h.total_qty AS total_qty, h.total_revenue AS total_revenue FROM ("
                "SELECT p.id AS pid, MAX(g.last_line) AS last_line, SUM(g.qty) AS total_qty, SUM(g.revenue) AS total_revenue"
                " FROM (SELECT si.product_id AS product_id, si.title AS title, MAX(si.id) AS last_line,"
                " SUM(si.quantity) AS qty, SUM(si.quantity * si.unit_price) AS revenue"
                " FROM sale_items si JOIN sales s ON s.id = si.sale_id"
                " WHERE s.date_time >= ? AND s.date_time <= ? AND %1 AND COALESCE(si.is_free_item, 0) = 0"
                " GROUP BY si.product_id, si.title) g"
                " LEFT JOIN products p ON p.id = g.product_id"
                " GROUP BY p.id, CASE WHEN p.id IS NULL THEN g.title END"
                " ORDER BY total_qty DESC, total_revenue DESC, last_line DESC LIMIT ?) h"
                " JOIN sale_items l ON l.id = h.last_line LEFT JOIN products p2 ON p2.id = h.pid"
                " ORDER BY h.total_qty DESC, h.total_revenue DESC, h.last_line DESC")
                .arg(kActiveS),
            {toIso(start), toIso(end), limit});
        Rows result;
        result.reserve(rows.size());
        for (const Row& r : rows) {
            const QVariant id = r.value(QStringLiteral("id"));
            result << Row{{QStringLiteral("id"), id.isNull() ? QVariant() : QVariant(id.toLongLong())},
                          {QStringLiteral("title"), r.value(QStringLiteral("title"))},
                          {QStringLiteral("barcode"), r.value(QStringLiteral("barcode"))},
                          {QStringLiteral("total_qty"), number(r, "total_qty")},
                          {QStringLiteral("total_revenue"), number(r, "total_revenue")}};
        }
        return result;
    });
}

Rows SaleRepository::getFreeItemsSold(const QDateTime& start, const QDateTime& end) {
    return logged("getFreeItemsSold", [&] {
        return db_.adapter().rawQuery(
            QStringLiteral("SELECT si.*, s.date_time AS date_time FROM sale_items si JOIN sales s ON s.id = si.sale_id"
                           " WHERE s.date_time >= ? AND s.date_time <= ? AND %1 AND si.is_free_item = 1"
                           " ORDER BY s.date_time DESC, s.id DESC, si.id ASC")
                .arg(kActiveS),
            {toIso(start), toIso(end)});
    });
}

Row SaleRepository::getFilteredTotals(const SaleFilter& filter) {
    return logged("getFilteredTotals", [&] {
        const Condition c = filterCondition(filter);
        const Row r = db_.adapter().rawQuery(
            QStringLiteral("SELECT COUNT(*) AS sale_count, COALESCE(SUM(total_amount), 0) AS total_revenue,"
                           " COALESCE(AVG(total_amount), 0) AS average_basket,"
                           " COALESCE(SUM(tax_amount), 0) AS total_tax FROM sales") + c.whereClause(),
            c.args).value(0);
        return Row{{QStringLiteral("sale_count"), integer(r, "sale_count")},
                   {QStringLiteral("total_revenue"), number(r, "total_revenue")},
                   {QStringLiteral("average_basket"), number(r, "average_basket")},
                   {QStringLiteral("total_tax"), number(r, "total_tax")}};
    });
}

Rows SaleRepository::getDailyRevenue(const SaleFilter& filter) {
    return logged("getDailyRevenue", [&] {
        const Condition c = filterCondition(filter);
        const Rows rows = db_.adapter().rawQuery(
            QStringLiteral("SELECT SUBSTR(date_time, 1, 10) AS day, COALESCE(SUM(total_amount), 0) AS revenue,"
                           " COUNT(*) AS n FROM sales") + c.whereClause() +
                QStringLiteral(" GROUP BY SUBSTR(date_time, 1, 10) ORDER BY day"),
            c.args);
        Rows result;
        result.reserve(rows.size());
        for (const Row& r : rows) {
            result << Row{{QStringLiteral("day"), r.value(QStringLiteral("day")).toString()},
                          {QStringLiteral("revenue"), number(r, "revenue")},
                          {QStringLiteral("count"), integer(r, "n")}};
        }
        return result;
    });
}

Rows SaleRepository::getPaymentBreakdown(const SaleFilter& filter) {
    return logged("getPaymentBreakdown", [&] {
        const Condition c = filterCondition(filter);
        const Rows rows = db_.adapter().rawQuery(
            QStringLiteral("SELECT payment_mode, COALESCE(SUM(total_amount), 0) AS revenue FROM sales") +
                c.whereClause() +
                QStringLiteral(" GROUP BY payment_mode ORDER BY MAX(date_time) DESC, MAX(id) DESC"),
            c.args);
        Rows result;
        result.reserve(rows.size());
        for (const Row& r : rows) {
            result << Row{{QStringLiteral("payment_mode"), r.value(QStringLiteral("payment_mode")).toString()},
                          {QStringLiteral("revenue"), number(r, "revenue")}};
        }
        return result;
    });
}

} // namespace kestrova
