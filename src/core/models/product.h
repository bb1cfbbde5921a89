#pragma once
// One `products` row: a catalogue product, sold by piece and optionally by pack and carton.
#include "core/models/product_barcode.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kestrova {

class Product {
public:
    std::optional<qint64> id;
    QString barcode;  // main barcode, stored normalised
    QString title;
    double purchasePrice = 0;
    double retailPrice = 0;  // one piece
    double taxRate = 0;      // a fraction: 0.19 for 19 %
    double stockQty = 0;
    double minStock = 0;
    std::optional<QString> category;
    QString unit = QStringLiteral("pcs");
    QString createdAt;
    QString updatedAt;
    QString unitType = QStringLiteral("piece");
    bool packEnabled = false;
    QString packName = QStringLiteral("Pack");
    qint64 packQuantity = 1;  // pieces per pack; for a portion unit the size of one dose
    std::optional<double> packPrice;
    bool cartonEnabled = false;
    QString cartonName = QStringLiteral("Carton");
    qint64 cartonQuantity = 1;  // packs per carton
    std::optional<double> cartonPrice;
    // Not a column: the extra barcodes, filled only by the code lookup.
    QList<ProductBarcode> variants;

    // Throws InvalidRecord on a value of the wrong kind or a missing required key.
    static Product fromMap(const QVariantMap& map);
    // The products of rows given as values under the column names `names`, each read as fromMap
    // reads its map.
    static QList<Product> fromColumns(const QStringList& names, const QList<QVariantList>& rows);
    // Every column (id only when set); never the variants.
    QVariantMap toMap() const;
    // The column names in table order.
    static const QStringList& columns();

    struct Changes {
        std::optional<qint64> id;
        std::optional<QString> barcode;
        std::optional<QList<ProductBarcode>> variants;
    };
    Product copyWith(const Changes& changes) const;

    // The units that mark a product sold by portion ("mL", "L", "ml", "l", "kg", "g"; case as written).
    static const QStringList& portionUnits();

    QString toString() const;
};

} // namespace kestrova
