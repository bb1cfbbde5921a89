/*
 * Writes the phone's sales, each transaction holding the rows of its sales, one lowering of the
 * stock for all their lines, and a check of the stocks that result. store and storeAlone handle
 * one sale through storeOne; storeSlice puts several through storeIn in a single transaction. A
 * refusal is thrown from inside the transaction, so rows and stock are given up together. Batch
 * transactions on the local file leave its name in unsynced_, which the caller must take and sync
 * before it answers the phone.
 */
#include "core/phone_link/phone_sale_store.h"

#include "core/database/sqlite_adapter.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QStringList>

namespace kestrova {

namespace {

// An id the phone gives that a row already holds: said plainly, rather than as the engine's
// constraint text.
void refuseTakenId(DatabaseAdapter& tx, const QString& table, const std::optional<qint64>& id, const QString& what) {
    if (!id) return;
    // Read in the transaction that will insert, so it also sees the earlier sales of the same
    // slice: if two of them carry one id, the second is refused.
    if (!tx.query(table, {.columns = {QStringLiteral("id")}, .where = QStringLiteral("id = ?"), .whereArgs = {*id}, .limit = 1}).isEmpty())
        throw RuleViolation(QStringLiteral("Vente refusée : %1 n° %2 existe déjà").arg(what).arg(*id));
}

} // namespace

// Does only part of the work: the caller must then lower the stock for `lines` and call
// checkStocks with `products`, in the same transaction.
qint64 PhoneSaleStore::storeIn(DatabaseAdapter& tx, const phone::PhoneSale& sale, QList<qint64>& products,
                               QList<SaleItem>& lines) {
    refuseTakenId(tx, QStringLiteral("sales"), sale.sale.id, QStringLiteral("la vente"));
    for (const SaleItem& item : sale.items) refuseTakenId(tx, QStringLiteral("sale_items"), item.id, QStringLiteral("la ligne"));
    // Lines without a product are skipped and each id is kept once, across all the sales that
    // share the list.
    for (const SaleItem& item : sale.items)
        if (item.productId && !products.contains(*item.productId)) products.append(*item.productId);
    lines += sale.items;
    return SaleRepository::insertSaleAndLines(tx, sale.sale, sale.items);
}

// Must run after the stock is lowered and before the commit: it reads the new stocks, and its
// exception is what undoes them.
void PhoneSaleStore::checkStocks(DatabaseAdapter& tx, const QList<qint64>& products) {
    // An empty list would also give "IN ()", which not every SQL engine accepts.
    if (products.isEmpty()) return;
    QStringList marks;
    QVariantList args;
    for (qint64 id : products) {
        marks << QStringLiteral("?");
        args << id;
    }
    // The order follows the placeholders: products 7 and 12 give "IN (?,?)" and the arguments 7,
    // 12, 1e9, -1e9.
    args << phone::kMaxStock << -phone::kMaxStock;
    const Rows beyond = tx.rawQuery(QStringLiteral("SELECT id, stock_qty FROM products WHERE id IN (%1)"
                                                   " AND (stock_qty > ? OR stock_qty < ?) ORDER BY id")
                                        .arg(marks.join(QLatin1Char(','))),
                                    args);
    // Several products may be beyond the bounds; the message names the one with the smallest id.
    if (beyond.isEmpty()) return;
    throw RuleViolation(QStringLiteral("Vente refusée : le stock du produit %1 passerait à %2, au-delà de ±%3")
                            .arg(beyond.first().value(QStringLiteral("id")).toLongLong())
                            .arg(QString::number(beyond.first().value(QStringLiteral("stock_qty")).toDouble(), 'g', 12))
                            .arg(QString::number(phone::kMaxStock, 'g', 12)));
}

qint64 PhoneSaleStore::store(const phone::PhoneSale& sale) { return storeOne(sale, false); }

qint64 PhoneSaleStore::storeOne(const phone::PhoneSale& sale, bool inBatch) {
    qint64 id = 0;
    const auto action = [&](DatabaseAdapter& tx) {
        // Both lists live inside the action, so a second run of it starts with empty ones.
        QList<qint64> products;
        QList<SaleItem> lines;
        id = storeIn(tx, sale, products, lines);
        SaleRepository::lowerStock(tx, lines);
        checkStocks(tx, products);
    };
    try {
        if (inBatch) inBatchTransaction(action);
        else adapter().transaction(action);
    } catch (const RuleViolation&) {
        // These refusals already carry a text meant for the phone, so they go on unchanged.
        throw;
    } catch (const std::exception& e) {
        // The engine's own text (English, several lines) stays in the log; the phone gets one
        // line of French.
        qWarning().noquote() << "[TCP] sale not stored: " + errorText(e);
        throw RuleViolation(QStringLiteral("Vente non enregistrée : erreur de la base de données de la caisse"));
    }
    // Comes after the commit, once the id is final. A store built over one given adapter has no
    // service, hence no local copy to keep.
    if (db_ && !fixed_) SaleRepository(*db_).keepLocalCopy({id});
    return id;
}

void PhoneSaleStore::inBatchTransaction(const std::function<void(DatabaseAdapter&)>& action) {
    DatabaseAdapter& db = adapter();
    SqliteAdapter* local = db_ && DatabaseService::storeOf(db) == DbMode::sqliteOffline ? db_->sqliteAdapter() : nullptr;
    // An ordinary transaction for a given adapter, or when the active store is not the offline
    // SQLite file; unsynced_ is then left as it was.
    if (!local) return db.transaction(action);
    // The commit is written to the file but not waited to the disk; flush() waits once for the
    // batch. A till sale stored meanwhile is waited to the disk as always, the batch with it.
    SqliteConnection& connection = local->connection();
    const QVariant before = connection.select(QStringLiteral("PRAGMA synchronous")).value(0).value(QStringLiteral("synchronous"));
    // Set before the transaction opens, as SQLite does not let this level change inside one. The
    // old level, read just above, is put back afterwards; 2 (FULL) stands in if it could not be
    // read.
    connection.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // In WAL mode a commit is appended to the "-wal" file, so that is the file to sync. The name
    // is set even if the transaction then fails, which costs at most a needless sync.
    unsynced_ = db_->localPath() + QStringLiteral("-wal");
    const auto restore = [&] {
        // Nothing may escape from here: when the transaction has failed, a second exception would
        // hide the first.
        try {
            connection.exec(QStringLiteral("PRAGMA synchronous = ") + QString::number(before.isValid() ? before.toInt() : 2));
        } catch (const std::exception& e) {
            qWarning().noquote() << "[TCP] cannot restore the disk waits of the local file: " + errorText(e);
        }
    };
    try {
        db.transaction(action);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// Slices written to the same file leave a single name, so one call after the last of them is
// enough.
QString PhoneSaleStore::takeUnsyncedFile() { return std::exchange(unsynced_, QString()); }

PhoneSaleStore::Outcome PhoneSaleStore::storeAlone(const phone::PhoneSale& sale) {
    try {
        return Outcome{storeOne(sale, true), {}};
    } catch (const std::exception& e) {
        return Outcome{0, errorText(e)};
    }
}

bool PhoneSaleStore::storeSlice(const QList<phone::PhoneSale>& sales, qsizetype first, qsizetype count,
                                QList<Outcome>& outcomes) {
    // Filled apart and added to `outcomes` only after the commit: a failed slice adds nothing, and
    // the caller can store its sales one by one without double entries.
    QList<Outcome> slice;
    slice.reserve(count);
    try {
        inBatchTransaction([&](DatabaseAdapter& tx) {
            slice.clear();  // an adapter that runs the action again starts from nothing
            QList<qint64> products;
            QList<SaleItem> lines;
            for (qsizetype i = first; i < first + count; ++i) slice.append(Outcome{storeIn(tx, sales[i], products, lines), {}});
            // The stock of the whole slice at once, in ascending product id across its sales.
            SaleRepository::lowerStock(tx, lines);
            // Judges the stock after the whole slice. From -999 999 900, two sales of 60 end at -1
            // 000 000 020 and the slice fails; stored alone, the first passes at -999 999 960 and
            // only the second is refused.
            checkStocks(tx, products);
        });
    } catch (const std::exception&) {
        // The reason is dropped here, because storeAlone finds it again for the sale at fault.
        return false;
    }
    if (db_ && !fixed_) {
        QList<qint64> ids;
        for (const Outcome& o : slice) ids << o.saleId;
        SaleRepository(*db_).keepLocalCopy(ids);
    }
    outcomes += slice;
    return true;
}

} // namespace kestrova
