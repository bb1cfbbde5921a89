#pragma once
// A line of a stored sale as the back office shows it (detail, return, reprint): the line's own
// columns and the title and code it is shown under, the line's own or else its product's.
#include "core/models/sale_item.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kestrova {

struct SaleLine {
    std::optional<qint64> id;
    std::optional<qint64> saleId;
    std::optional<qint64> productId;  // none for a hand-typed free item
    double quantity = 0;              // as sold, in the line's selling unit
    double unitPrice = 0;             // the effective price paid per unit
    double taxRate = 0;
    double discount = 0;              // the line's whole rebate in money
    double catalogPrice = 0;
    bool isFreeItem = false;
    std::optional<QString> productTitle;
    std::optional<QString> productBarcode;

    // Reads a row strictly by kind (quantity and unit price required); throws InvalidRecord.
    static SaleLine fromMap(const QVariantMap& map);
    // The line's columns of `sale_items` that a row carries under their own names.
    static const QStringList& lineColumns();

    // The line as a receipt copy prints it: the stored quantity and price stand as pieces,
    // whatever unit the line was sold in.
    SaleItem asPieces() const;
};

} // namespace kestrova
