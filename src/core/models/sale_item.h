#pragma once
// One row of `sale_items`: a line of a stored sale. The same map travels over the phone link.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kestrova {

struct SaleItem {
    std::optional<qint64> id;
    std::optional<qint64> saleId;     // set when the line is stored
    std::optional<qint64> productId;  // none for a hand-typed free item
    double quantity = 0;              // in units of saleUnit
    double unitPrice = 0;             // charged per unit of saleUnit, after the per-unit rebate
    double taxRate = 0;               // fraction
    double discount = 0;              // the line's whole rebate in money, for information
    double catalogPrice = 0;          // catalogue price of one unit of saleUnit
    QString saleUnit = QStringLiteral("piece");  // "piece", "pack" or "carton"
    double unitMultiplier = 1;        // pieces of stock per unit of saleUnit
    std::optional<QString> title;
    std::optional<QString> barcode;
    bool isFreeItem = false;

    // Reads a row or a decoded JSON object strictly by kind; throws InvalidRecord.
    static SaleItem fromMap(const QVariantMap& map);
    // The row map: `id` and `sale_id` only when set, every other column always.
    QVariantMap toMap() const;
    static const QStringList& columns();
    QString toString() const;
};

} // namespace kestrova
