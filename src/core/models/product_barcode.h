#pragma once
// An extra barcode of a product (one `product_barcodes` row): one scan of it sells `quantity`
// pieces, at `priceOverride` when set, else at the product's retail price.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kestrova {

class ProductBarcode {
public:
    std::optional<qint64> id;
    qint64 productId = 0;  // the product form marks a barcode of a product not yet stored with -1
    QString barcode;
    std::optional<QString> label;
    double quantity = 1;
    std::optional<double> priceOverride;
    std::optional<QString> notes;
    QString createdAt;

    // Throws InvalidRecord on a value of the wrong kind or a missing required key.
    static ProductBarcode fromMap(const QVariantMap& map);
    QVariantMap toMap() const;
    // The column names in table order.
    static const QStringList& columns();

    struct Changes {
        std::optional<qint64> productId;
        std::optional<QString> barcode;
        std::optional<QString> label;
        std::optional<double> quantity;
        std::optional<double> priceOverride;
    };
    // Fields not given keep their value; id, notes and created_at are always copied.
    ProductBarcode copyWith(const Changes& changes) const;

    QString toString() const;
};

} // namespace kestrova
