#pragma once
// A till over a fresh local file, with helpers that put catalogue rows in place.
#include "core/models/customer.h"
#include "core/models/product.h"
#include "core/models/product_barcode.h"
#include "features/pos/pos_provider.h"
#include "test_database.h"

#include <functional>
#include <memory>

namespace kestrova::test {

class Shop {
public:
    Shop();

    TestDatabase db;
    std::unique_ptr<PosProvider> pos;

    // A product row; `adjust` changes the record before it is stored.
    Product addProduct(const QString& barcode, double retailPrice, const std::function<void(Product&)>& adjust = {});
    void addExtraBarcode(qint64 productId, const QString& code, std::optional<QString> label, double quantity,
                         std::optional<double> priceOverride);
    Customer addCustomer(const QString& name, qint64 points, const std::function<void(Customer&)>& adjust = {});
    // A code owned by a business customer, valid from yesterday without end.
    qint64 addPromoCode(const QString& code, const QString& type, double value);
    // Makes every statement of that kind on that table fail, as a broken disk or server would.
    void breakTable(const QString& table, const QString& operation);
    void repairTable(const QString& table, const QString& operation);
    qint64 count(const QString& sql);
};

} // namespace kestrova::test
