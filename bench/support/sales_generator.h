#pragma once
// Adds years of till activity to a generated shop: sales with their lines over the shop's
// products, a few cancelled sales, free items, pack sales, discounts, and loyalty movements of the
// shop's customers. Deterministic for a seed; the stock is left as it was.
#include "support/shop_generator.h"

#include <QDate>
#include <QDateTime>

namespace kestrova::bench {

struct SalesGeneratorOptions {
    QDate firstDay = QDate(2022, 1, 1);
    int days = 3 * 365;
    int meanSalesPerDay = 240;  // spread ±40 over the days
    int maxLinesPerSale = 8;    // 1..max, uniform
    quint32 seed = 42;
};

struct SalesGeneratorResult {
    qint64 sales = 0;
    qint64 lines = 0;
};

SalesGeneratorResult generateSales(ShopGenerator& shop, const SalesGeneratorOptions& options = {});

// What an opened shop holds, as its first line says.
struct SalesShop {
    qint64 sales = 0;
    qint64 lines = 0;
    QDateTime first;  // the first and last sale
    QDateTime last;
};

// Opens the shop at `path` as the program opens it (so the indexes of every opening are there),
// first generating it with three years of sales, and saying how long that took, when the file is
// missing; prints and answers what it holds.
SalesShop openSalesShop(const QString& path);

} // namespace kestrova::bench
