#pragma once
// What a checkout hands the receipt: the stored sale with its new id, the stored lines and their
// products in the same order. Nothing stored: no id, both lists empty.
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"

#include <QList>

namespace kestrova {

struct SaleResult {
    QList<SaleItem> items;
    QList<Product> products;
    Sale sale;

    qint64 saleId() const { return sale.id.value_or(-1); }
};

} // namespace kestrova
