#pragma once
// One line of the till's cart: a product in a selling unit, with its quantity, its rebate per unit and,
// when an extra barcode made it, that barcode's label, price and contained quantity. A line is a value:
// a change makes a copy that takes the old line's place.
#include "core/models/product.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace kestrova {

class JsonWriter;

class CartItem {
public:
    Product product;  // as read when the line was made; without an id for unreferenced and free lines
    double quantity = 1;        // selling units; fractions allowed
    double lineDiscountDa = 0;  // rebate in money per selling unit
    QString selectedUnit = QStringLiteral("piece");  // "piece", "pack" or "carton"
    std::optional<QString> variantLabel;
    std::optional<double> variantPriceOverride;
    std::optional<double> variantQuantity;  // catalogue units per scan of the extra barcode
    std::optional<qint64> unknownProductRecordId;
    // Which store holds that record: ids of the local file and of the server are unrelated, so a
    // record is only ever written in its own store.
    bool unknownProductRecordOnServer = false;
    bool isFreeItem = false;

    CartItem copyWith(std::optional<double> quantity, std::optional<double> lineDiscountDa = {}) const;

    bool isUnreferenced() const { return !product.id && !isFreeItem; }

    // Catalogue price of one selling unit, before the rebate.
    double catalogPrice() const;
    // Catalogue units (pieces of stock) per selling unit.
    double unitMultiplier() const;
    double effectiveUnitPrice() const;  // max(0, catalog price − rebate)
    double lineTotal() const;           // tax included
    double lineTaxAmount() const;
    // The catalogue stock does not cover the line (never for a free line; always for an
    // unreferenced one, whose stock is 0). Compared to the cent, as amounts are.
    bool lacksStock() const;

    // Whether a new unit of this article joins the line: same catalogue product in the same unit, with
    // the same variant label, contained quantity and own price (so stock moves and prices stay apart).
    bool isSameArticle(qint64 productId, const QString& unit, const std::optional<QString>& label,
                       const std::optional<double>& priceOverride, const std::optional<double>& quantity) const;

    // A product made in memory for an unreferenced or free line: no id, tax 0, stock 0, sold by piece.
    static Product inMemoryProduct(const QString& barcode, const QString& title, double unitPrice,
                                   double taxRate = 0);

    // Writes the held-cart line object, keys in their fixed order.
    void toJson(JsonWriter& out) const;
    // Readers of a held-cart line; they throw std::runtime_error on a value of the wrong kind or a
    // missing required key. `product` is the catalogue product as read again now.
    static CartItem fromJson(const QJsonObject& map, const Product& product);
    static CartItem fromUnknownJson(const QJsonObject& map);
    static CartItem fromFreeJson(const QJsonObject& map);
    // A catalogue line whose product can no longer be read, from the fields the line saved: its
    // product made in memory without an id (so a checkout takes its code as an unreferenced one),
    // its unit and variant fields kept, no record id.
    static CartItem fromSavedJson(const QJsonObject& map);
};

} // namespace kestrova
