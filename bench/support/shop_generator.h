#pragma once
// Fills a local shop database with a large, reproducible catalogue and customer base for the
// benchmarks. Rows go through the plain SQLite adapter (no offline journal) in big transactions,
// so tens of thousands of rows take seconds. Other data (sales, expenses, ...) is added the same
// way: write a method that uses transaction() and the ids and codes kept here.
#include "core/database/database_adapter.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <functional>

namespace kestrova::bench {

struct ShopSize {
    int products = 50000;
    int extraBarcodes = 10000;
    int customers = 5000;
};

class ShopGenerator {
public:
    // Works on the adapter it is given, normally DatabaseService::instance().sqliteAdapter().
    explicit ShopGenerator(DatabaseAdapter& adapter, quint32 seed = 20240601);

    // Opens a fresh schema-11 file at `path` (any file there is replaced), makes it the service's
    // local database and fills it. The service's adapter then serves the repositories.
    static ShopGenerator createShop(const QString& path, const ShopSize& size = {});
    // Opens a shop made earlier by createShop and reads back what it wrote (ids, codes, titles),
    // so that a benchmark run again on the same file skips the generation.
    static ShopGenerator openShop(const QString& path);
    // The shop at `path`: opened when the file exists, else created there with `size`.
    static ShopGenerator openOrCreateShop(const QString& path, const ShopSize& size = {});

    void addProducts(int count);
    // Extra barcodes of random products (packs of 6 and cartons of 24, some with their own price).
    void addExtraBarcodes(int count);
    void addCustomers(int count);

    // Runs `row(tx, i)` for i in [0, count) in transactions of `batch` rows each.
    void inBatches(int count, const std::function<void(DatabaseAdapter&, int)>& row, int batch = 20000);

    // What has been written, for lookups and for extensions that refer to it.
    const QList<qint64>& productIds() const { return productIds_; }
    const QStringList& productBarcodes() const { return productBarcodes_; }
    const QStringList& productTitles() const { return productTitles_; }
    const QStringList& extraBarcodes() const { return extraBarcodes_; }
    const QList<qint64>& customerIds() const { return customerIds_; }
    QRandomGenerator& random() { return random_; }
    DatabaseAdapter& adapter() { return adapter_; }

    // A valid EAN-13 code whose first twelve digits are the prefix (3 digits) and the number.
    static QString ean13(int prefix, qint64 number);

private:
    DatabaseAdapter& adapter_;
    QRandomGenerator random_;
    QList<qint64> productIds_;
    QStringList productBarcodes_;
    QStringList productTitles_;
    QStringList extraBarcodes_;
    QList<qint64> customerIds_;
};

} // namespace kestrova::bench
