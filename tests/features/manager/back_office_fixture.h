#pragma once
// Small builders of a shop for the back-office tests: catalogue products through the repository,
// stored sales with their lines, customers.
#include "core/models/customer.h"
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/sale_repository.h"

#include <QString>

namespace kestrova::test {

inline qint64 addCatalogueProduct(const QString& barcode, const QString& title, double stock = 10, double minStock = 0,
                                  const QString& unit = QStringLiteral("pcs"), double price = 1250) {
    Product p;
    p.barcode = barcode;
    p.title = title;
    p.retailPrice = price;
    p.purchasePrice = price / 2;
    p.stockQty = stock;
    p.minStock = minStock;
    p.unit = unit;
    return ProductRepository().create(p);
}

inline qint64 addStoredSale(const QString& dateTime, double total, const QString& mode = QStringLiteral("cash"),
                            double discount = 0, std::optional<qint64> productId = std::nullopt) {
    Sale s;
    s.dateTime = dateTime;
    s.totalAmount = total;
    s.taxAmount = total * 0.19 / 1.19;
    s.discountAmount = discount;
    s.paymentMode = mode;
    SaleItem line;
    line.productId = productId;
    line.quantity = 1;
    line.unitPrice = total + discount;
    line.catalogPrice = total + discount;
    line.title = QStringLiteral("Article");
    return SaleRepository().createSaleWithItems(s, {line});
}

inline qint64 addCustomer(const QString& name, qint64 points = 0, const QString& phone = {}) {
    Customer c;
    c.name = name;
    c.loyaltyPoints = points;
    if (!phone.isEmpty()) c.phone = phone;
    return CustomerRepository().create(c);
}

} // namespace kestrova::test
