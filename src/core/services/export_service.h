#pragma once
// The back office's exports and imports of shop data as files: customers and inventory as CSV,
// and products read back from the inventory's own layout.
#include "core/models/customer.h"
#include "core/models/product.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/product_repository.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrova {

// What an import did: every data record is either imported or skipped; `errors` holds one text
// per refused record, in file order, and at most one read failure at the end.
struct ImportResult {
    int imported = 0;
    int skipped = 0;
    QStringList errors;
};

class ExportService {
public:
    static ExportService& instance();

    // "clients_<date tag>.csv" in the documents folder; returns its full path.
    QString exportCustomersToCsv();
    // "inventaire_<date tag>.csv" in `folder`; returns its full path.
    QString exportInventoryToCsv(const QString& folder);
    // Never fails: every failure ends in the result's errors; products stored before a failure stay.
    ImportResult importProductsFromCsv(const QString& path);

    // Every product, read page by page in title order.
    QList<Product> fetchAllProducts();

    // The files' bytes, apart from reading and writing, so a worker can build a large one.
    static QByteArray customersCsv(const QList<Customer>& customers);
    static QByteArray inventoryCsv(const QList<Product>& products);

    // Today's local date as yyyyMMdd, the tag of every export's file and job name.
    static QString dateTag();

private:
    ExportService() = default;

    ProductRepository products_;
    CustomerRepository customers_;
};

} // namespace kestrova
