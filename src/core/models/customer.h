#pragma once
// One `customers` row: a customer with a points balance, a total spent and an own discount.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kestrova {

enum class ClientType { individual, business };
enum class DiscountType { none, percent, fixedDa };

// Stored texts: "individual" / "business"; "none" / "percent" / "fixed_da".
QString dbValue(ClientType type);
QString dbValue(DiscountType type);
// Any other text reads as individual, respectively none.
ClientType clientTypeFromString(const QString& text);
DiscountType discountTypeFromString(const QString& text);
// Log texts: "ClientType.business", "DiscountType.fixedDa".
QString logText(ClientType type);
QString logText(DiscountType type);

class Customer {
public:
    std::optional<qint64> id;
    QString name;
    std::optional<QString> phone;  // unique in the table
    std::optional<QString> email;
    qint64 loyaltyPoints = 0;
    double totalSpent = 0;
    double discountRate = 0;  // a fraction: 0.05 for 5 %
    std::optional<QString> notes;
    QString createdAt;
    QString updatedAt;
    ClientType clientType = ClientType::individual;
    std::optional<QString> companyName;
    std::optional<QString> taxId;
    DiscountType defaultDiscountType = DiscountType::none;
    double defaultDiscountValue = 0;  // percent or amount, as the type says

    // Throws InvalidRecord on a value of the wrong kind or a missing required key.
    static Customer fromMap(const QVariantMap& map);
    QVariantMap toMap() const;
    static const QStringList& columns();

    struct Changes {
        std::optional<QString> name;
        std::optional<QString> phone;
        std::optional<QString> email;
        std::optional<QString> notes;
        std::optional<double> discountRate;
        std::optional<ClientType> clientType;
        std::optional<QString> companyName;
        std::optional<QString> taxId;
        std::optional<DiscountType> defaultDiscountType;
        std::optional<double> defaultDiscountValue;
        std::optional<QString> updatedAt;
    };
    // Fields not given keep their value; id, the two counters and created_at are always copied,
    // since the counters move only by the repository's relative updates.
    Customer copyWith(const Changes& changes) const;

    QString toString() const;
};

} // namespace kestrova
