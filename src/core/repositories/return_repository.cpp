#include "core/repositories/return_repository.h"

#include "core/database/db_config.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/mirror_copy.h"
#include "core/database/sync/server_knowledge.h"
#include "core/database/sync/raw_writes.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/loyalty_repository.h"
#include "core/repositories/repository_support.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/money.h"

#include <QHash>
#include <QPair>
#include <algorithm>

namespace kestrova {

namespace {

// Quantities are compared with this slack so that 2 + 0.5e-9 of a line of 2 can still be returned.
constexpr double kQuantityTolerance = 1e-9;

template <typename F>
auto logged(const char* operation, F&& body) -> decltype(body()) {
    return loggedCall("ReturnRepository", operation, std::forward<F>(body));
}

QMap<qint64, double> returnedQuantities(DatabaseAdapter& db, qint64 saleId) {
    const Rows rows = db.rawQuery(
        QStringLiteral("SELECT sri.sale_item_id AS sale_item_id, SUM(sri.quantity_returned) AS qty"
                       " FROM sale_return_items sri JOIN sale_returns sr ON sri.return_id = sr.id"
                       " WHERE sr.sale_id = ? GROUP BY sri.sale_item_id"),
        {saleId});
    QMap<qint64, double> result;
    for (const Row& r : rows) result.insert(integerOf(r, "sale_item_id"), numberOf(r, "qty"));
    return result;
}

double refundedTotal(DatabaseAdapter& db, qint64 saleId) {
    const Rows rows = db.rawQuery(
        QStringLiteral("SELECT COALESCE(SUM(total_refund), 0) AS refunded FROM sale_returns WHERE sale_id = ?"),
        {saleId});
    return rows.isEmpty() ? 0.0 : numberOf(rows.first(), "refunded");
}

double linesTotal(const Rows& lines) {
    double sum = 0;
    for (const Row& l : lines) sum += numberOf(l, "unit_price") * numberOf(l, "quantity");
    return sum;
}

// A return settles with the sale's customer: it gives back the points the returned share of the
// sale spent, then takes back the points that share earned, as one correction each, the take-back
// never taking the balance below 0 (points already spent stay spent) — given back first, so that
// floor never eats them — and takes the refund out of the total spent. Inside the return's
// transaction, after its restocks, so products then the customer are held in the order a checkout
// holds them.
void settleWithCustomer(DatabaseAdapter& tx, qint64 saleId, qint64 customerId, qint64 pointsGiven, qint64 pointsTaken,
                        double refund, const QString& now) {
    const std::optional<CustomerRepository::Counters> counters = CustomerRepository::lockCounters(tx, customerId);
    if (!counters) return;
    const auto correct = [&](qint64 points) {
        LoyaltyTransaction movement;
        movement.customerId = customerId;
        movement.saleId = saleId;
        movement.points = points;
        movement.reason = LoyaltyReason::manualAdjust;
        movement.createdAt = now;
        LoyaltyRepository::addMovement(tx, movement);
    };
    if (pointsGiven > 0) correct(pointsGiven);
    const qint64 balance = counters->loyaltyPoints + std::max<qint64>(0, pointsGiven);
    const qint64 taken = std::min(pointsTaken, std::max<qint64>(0, balance));
    if (taken > 0) correct(-taken);
    const double spent = std::min(roundCents(refund), std::max(0.0, roundCents(counters->totalSpent)));
    if (spent > 0) CustomerRepository::updateTotalSpent(tx, customerId, -spent);
}

} // namespace

void ReturnRepository::processReturn(const QList<ReturnRequestItem>& items, const QString& reason, qint64 saleId) {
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

    qint64 returnId = 0;
    QList<qint64> restocked;
    std::optional<qint64> customer;
    logged("processReturn", [&] {
        adapter().transaction([&](DatabaseAdapter& tx) {
            restocked.clear();
            customer.reset();
            // Held until the commit: a return of the same sale at another till waits here, then
            // reads the quantities this one returned.
            const Sale sale = SaleRepository::lockSale(tx, saleId);
            if (sale.isCancelled)
                throw RuleViolation(QStringLiteral("Cette vente a déjà été intégralement retournée"));
            // Offline on the copy of a server, the file judges only a return that no other till
            // can have made: of a sale this till stored while the server was away, not yet
            // replayed. Any other sale another till may have returned a moment ago, whatever the
            // last copy held, and its return waits for the server. A file that never received a
            // copy, or whose shop has no server, is the one store and judges every return.
            if (db_ && DatabaseService::storeOf(tx) == DbMode::sqliteOffline && DbConfig::hasServerConfig() &&
                !ServerKnowledge::judgesReturnsOf(tx, saleId))
                throw RuleViolation(QStringLiteral("Les retours de cette vente ne sont pas encore connus de la caisse : "
                                                   "retour possible une fois le serveur de nouveau joignable"));

            DatabaseAdapter::Query lineQuery;
            lineQuery.where = QStringLiteral("sale_id = ?");
            lineQuery.whereArgs = {saleId};
            const Rows lineRows = tx.query(QStringLiteral("sale_items"), lineQuery);
            QHash<qint64, Row> lines;
            for (const Row& l : lineRows) lines.insert(integerOf(l, "id"), l);
            const QMap<qint64, double> already = returnedQuantities(tx, saleId);

            QList<ReturnedLine> priced;
            QHash<qint64, double> requested;
            double valueBefore = 0;  // unit_price × quantity of what earlier returns took back
            for (auto it = already.cbegin(); it != already.cend(); ++it)
                if (const auto line = lines.constFind(it.key()); line != lines.cend())
                    valueBefore += it.value() * numberOf(*line, "unit_price");
            double valueNow = 0;
            for (const Entry& e : entries) {
                const auto line = lines.constFind(e.lineId);
                if (line == lines.cend())
                    throw RuleViolation(QStringLiteral("Article %1 introuvable sur cette vente").arg(e.lineId));
                const double sold = numberOf(*line, "quantity");
                if (sold < 0)
                    throw RuleViolation(QStringLiteral("L'article %1 a été vendu en quantité négative : il ne peut "
                                                       "pas être retourné")
                                            .arg(e.lineId));
                if (e.quantity > sold - already.value(e.lineId) + kQuantityTolerance)
                    throw RuleViolation(QStringLiteral("Quantité à retourner invalide pour l'article %1").arg(e.lineId));
                priced.append({numberOf(*line, "unit_price"), e.quantity});
                requested.insert(e.lineId, e.quantity);
                valueNow += numberOf(*line, "unit_price") * e.quantity;
            }

            // Lines sold with a negative quantity cannot come back, so they do not keep a sale open.
            bool full = true;
            for (auto it = lines.cbegin(); it != lines.cend() && full; ++it) {
                const double sold = numberOf(*it, "quantity");
                if (sold <= 0) continue;
                full = sold - already.value(it.key()) - requested.value(it.key()) <= kQuantityTolerance;
            }

            const RefundQuote refund =
                RefundPricing::quote({sale.totalAmount, linesTotal(lineRows), refundedTotal(tx, saleId)}, priced, full);
            const QString now = nowIso();
            returnId = tx.insert(
                QStringLiteral("sale_returns"),
                {{QStringLiteral("sale_id"), saleId},
                 {QStringLiteral("return_date"), now},
                 {QStringLiteral("return_type"), full ? QStringLiteral("full") : QStringLiteral("partial")},
                 {QStringLiteral("reason"), reason},
                 {QStringLiteral("total_refund"), refund.total},
                 {QStringLiteral("processed_by"), QStringLiteral("manager")},
                 {QStringLiteral("created_at"), now}});

            // The restocks go after the return's lines, in ascending product id whatever the
            // order of the request, as a sale's stock does: tills never wait on each other in a circle.
            QList<QPair<qint64, double>> restocks;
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
                           {QStringLiteral("unit_price"), numberOf(line, "unit_price")},
                           {QStringLiteral("refund_amount"), refund.lines.at(i)}});
                if (productId.isValid() && !productId.isNull()) {
                    const QVariant multiplier = line.value(QStringLiteral("unit_multiplier"));
                    const double pieces = multiplier.isNull() || !multiplier.isValid() ? 1.0 : multiplier.toDouble();
                    restocks.append({productId.toLongLong(), e.quantity * pieces});
                }
            }
            std::stable_sort(restocks.begin(), restocks.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [product, pieces] : restocks) {
                tx.rawUpdate(RawWrites::kRaiseStock, {pieces, now, product});
                restocked << product;
            }

            if (const std::optional<LoyaltyRepository::SalePoints> points = LoyaltyRepository::pointsOfSale(tx, saleId)) {
                customer = points->customerId;
                const double sold = linesTotal(lineRows);
                settleWithCustomer(tx, saleId, points->customerId,
                                   RefundPricing::pointsOfReturn(points->spent, sold, valueBefore, valueNow, full),
                                   RefundPricing::pointsOfReturn(points->earned, sold, valueBefore, valueNow, full),
                                   refund.total, now);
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
    keepLocalCopy(saleId, restocked, customer);
}

void ReturnRepository::keepLocalCopy(qint64 saleId, const QList<qint64>& products, std::optional<qint64> customer) {
    if (!db_ || !db_->isOnline() || !db_->sqliteAdapter()) return;
    try {
        DatabaseAdapter& db = adapter();
        QList<QPair<QString, Rows>> copy;
        const auto add = [&](const QString& table, const QString& column, const QVariantList& values) {
            copy.append({table, rowsWhereIn(db, table, column, values)});
        };
        QVariantList ids;
        for (qint64 id : products) ids << id;
        if (!ids.isEmpty()) add(QStringLiteral("products"), QStringLiteral("id"), ids);
        if (customer) add(QStringLiteral("customers"), QStringLiteral("id"), {*customer});
        add(QStringLiteral("sales"), QStringLiteral("id"), {saleId});
        add(QStringLiteral("sale_items"), QStringLiteral("sale_id"), {saleId});
        // The points the return took back name the sale, as those it earned.
        if (customer) add(QStringLiteral("loyalty_transactions"), QStringLiteral("sale_id"), {saleId});
        // Every return of the sale, read after this one committed (it held the sale's row): the
        // file then knows them all, and an offline return counts them.
        const Rows returns = rowsWhereIn(db, QStringLiteral("sale_returns"), QStringLiteral("sale_id"), {saleId});
        copy.append({QStringLiteral("sale_returns"), returns});
        QVariantList returnIds;
        for (const Row& r : returns) returnIds << r.value(QStringLiteral("id"));
        if (!returnIds.isEmpty()) add(QStringLiteral("sale_return_items"), QStringLiteral("return_id"), returnIds);
        MirrorCopy::upsert(*db_->sqliteAdapter(), copy, {saleId});
    } catch (const std::exception& e) {
        // The return stands on the server; the next copy brings it.
        Log::info("ReturnRepository", "local copy error: " + errorText(e));
    }
}

Rows ReturnRepository::getReturnsBySale(qint64 saleId) {
    return logged("getReturnsBySale", [&] {
        DatabaseAdapter& db = adapter();
        DatabaseAdapter::Query q;
        q.where = QStringLiteral("sale_id = ?");
        q.whereArgs = {saleId};
        q.orderBy = QStringLiteral("created_at DESC, id DESC");
        Rows returns = db.query(QStringLiteral("sale_returns"), q);
        if (returns.isEmpty()) return returns;

        QVariantList args{QStringLiteral("Produit supprimé")};
        for (const Row& r : returns) args << integerOf(r, "id");
        const Rows lines = db.rawQuery(
            QStringLiteral("SELECT sri.*, COALESCE(si.title, p.title, ?) AS product_title"
                           " FROM sale_return_items sri"
                           " LEFT JOIN sale_items si ON sri.sale_item_id = si.id"
                           " LEFT JOIN products p ON sri.product_id = p.id"
                           " WHERE sri.return_id IN (%1) ORDER BY sri.id ASC")
                .arg(placeholders(returns.size())),
            args);
        for (Row& r : returns) {
            const qint64 id = integerOf(r, "id");
            QVariantList own;
            for (const Row& l : lines)
                if (integerOf(l, "return_id") == id) own << l;
            r.insert(QStringLiteral("items"), own);
        }
        return returns;
    });
}

QMap<qint64, double> ReturnRepository::getReturnedQuantitiesBySale(qint64 saleId) {
    return logged("getReturnedQuantitiesBySale", [&] { return returnedQuantities(adapter(), saleId); });
}

QSet<qint64> ReturnRepository::getSalesWithPartialReturns(const QList<qint64>& saleIds) {
    if (saleIds.isEmpty()) return {};
    return logged("getSalesWithPartialReturns", [&] {
        QVariantList args{QStringLiteral("partial")};
        for (qint64 id : saleIds) args << id;
        const Rows rows = adapter().rawQuery(
            QStringLiteral("SELECT DISTINCT sale_id AS sale_id FROM sale_returns"
                           " WHERE return_type = ? AND sale_id IN (%1)")
                .arg(placeholders(saleIds.size())),
            args);
        QSet<qint64> partial;
        for (const Row& r : rows) partial.insert(integerOf(r, "sale_id"));
        return partial;
    });
}

RefundBasis ReturnRepository::getRefundBasis(qint64 saleId) {
    return logged("getRefundBasis", [&] {
        DatabaseAdapter& db = adapter();
        const std::optional<Sale> sale = SaleRepository::findSale(db, saleId);
        if (!sale) return RefundBasis{};
        DatabaseAdapter::Query q;
        q.columns = {QStringLiteral("unit_price"), QStringLiteral("quantity")};
        q.where = QStringLiteral("sale_id = ?");
        q.whereArgs = {saleId};
        return RefundBasis{sale->totalAmount, linesTotal(db.query(QStringLiteral("sale_items"), q)),
                           refundedTotal(db, saleId)};
    });
}

} // namespace kestrova
