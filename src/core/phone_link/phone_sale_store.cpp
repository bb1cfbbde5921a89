#include "core/phone_link/phone_sale_store.h"

#include "core/repositories/sale_repository.h"
#include "core/utils/errors.h"

#include <QStringList>

namespace kestrova {

qint64 PhoneSaleStore::storeIn(DatabaseAdapter& tx, const phone::PhoneSale& sale, QList<qint64>& products) {
    for (const SaleItem& item : sale.items)
        if (item.productId && !products.contains(*item.productId)) products.append(*item.productId);
    return SaleRepository::createSaleWithItems(tx, sale.sale, sale.items);
}

void PhoneSaleStore::checkStocks(DatabaseAdapter& tx, const QList<qint64>& products) {
    if (products.isEmpty()) return;
    QStringList marks;
    QVariantList args;
    for (qint64 id : products) {
        marks << QStringLiteral("?");
        args << id;
    }
    args << phone::kMaxStock << -phone::kMaxStock;
    const Rows beyond = tx.rawQuery(QStringLiteral("SELECT id, stock_qty FROM products WHERE id IN (%1)"
                                                   " AND (stock_qty > ? OR stock_qty < ?) ORDER BY id")
                                        .arg(marks.join(QLatin1Char(','))),
                                    args);
    if (beyond.isEmpty()) return;
    throw RuleViolation(QStringLiteral("Vente refusée : le stock du produit %1 passerait à %2, au-delà de ±%3")
                            .arg(beyond.first().value(QStringLiteral("id")).toLongLong())
                            .arg(QString::number(beyond.first().value(QStringLiteral("stock_qty")).toDouble(), 'g', 12))
                            .arg(QString::number(phone::kMaxStock, 'g', 12)));
}

qint64 PhoneSaleStore::store(const phone::PhoneSale& sale) {
    qint64 id = 0;
    db_.adapter().transaction([&](DatabaseAdapter& tx) {
        QList<qint64> products;
        id = storeIn(tx, sale, products);
        checkStocks(tx, products);
    });
    return id;
}

PhoneSaleStore::Outcome PhoneSaleStore::storeAlone(const phone::PhoneSale& sale) {
    try {
        return Outcome{store(sale), {}};
    } catch (const std::exception& e) {
        return Outcome{0, errorText(e)};
    }
}

bool PhoneSaleStore::storeSlice(const QList<phone::PhoneSale>& sales, qsizetype first, qsizetype count,
                                QList<Outcome>& outcomes) {
    QList<Outcome> slice;
    slice.reserve(count);
    try {
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            slice.clear();  // an adapter that runs the action again starts from nothing
            QList<qint64> products;
            for (qsizetype i = first; i < first + count; ++i) slice.append(Outcome{storeIn(tx, sales[i], products), {}});
            checkStocks(tx, products);
        });
    } catch (const std::exception&) {
        return false;
    }
    outcomes += slice;
    return true;
}

} // namespace kestrova
