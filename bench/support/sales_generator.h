#pragma once
// Writes years of till activity into a shop database: sales with their lines over the products
// already in the file, a few cancelled sales, free items, discounts, and loyalty movements for the
// customers already in the file. Deterministic for a seed.
#include <QDate>

namespace kestrova {
class SqliteConnection;
}

namespace kestrova::bench {

struct SalesGeneratorOptions {
    QDate firstDay = QDate(2022, 1, 1);
    int days = 3 * 365;
    int meanSalesPerDay = 240;  // spread ±40 over the days
    int maxLinesPerSale = 8;    // 1..max, uniform
    unsigned seed = 42;
};

struct SalesGeneratorResult {
    qint64 sales = 0;
    qint64 lines = 0;
};

// Uses the products and customers in the file; plain ones (2,000 products, 300 customers) are
// written first when there are none.
// Runs in one transaction on the connection; the stock is left as it was.
SalesGeneratorResult generateSales(SqliteConnection& db, const SalesGeneratorOptions& options = {});

} // namespace kestrova::bench
