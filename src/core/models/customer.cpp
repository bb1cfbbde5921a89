/*
 * Converts a customer between its row map, its members and its log text. The two enums pass
 * through their stored texts on the way in and out, and unknown texts fall back to a default
 * instead of failing. Changes are made on a copy, which keeps the id, the points, the total spent
 * and the creation time of the original.
 */
#include "core/models/customer.h"

#include "core/models/row_reader.h"

namespace kestrova {

QString dbValue(ClientType type) {
    return type == ClientType::business ? QStringLiteral("business") : QStringLiteral("individual");
}

QString dbValue(DiscountType type) {
    switch (type) {
    case DiscountType::percent: return QStringLiteral("percent");
    case DiscountType::fixedDa: return QStringLiteral("fixed_da");
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enumerators.
    case DiscountType::none: break;
    }
    return QStringLiteral("none");
}

ClientType clientTypeFromString(const QString& text) {
    // The match is exact and case-sensitive, so "Business" gives individual.
    return text == QLatin1String("business") ? ClientType::business : ClientType::individual;
}

DiscountType discountTypeFromString(const QString& text) {
    if (text == QLatin1String("percent")) return DiscountType::percent;
    if (text == QLatin1String("fixed_da")) return DiscountType::fixedDa;
    return DiscountType::none;
}

QString logText(ClientType type) { return QStringLiteral("ClientType.") + dbValue(type); }

// The stored text serves as the log name except for fixedDa, whose stored form "fixed_da" differs
// from the enumerator.
QString logText(DiscountType type) {
    return QStringLiteral("DiscountType.") +
           (type == DiscountType::fixedDa ? QStringLiteral("fixedDa") : dbValue(type));
}

Customer Customer::fromMap(const QVariantMap& map) {
    const RowReader r(map, "Customer");
    Customer c;
    c.id = r.optionalInteger("id");
    c.name = r.text("name");
    c.phone = r.optionalText("phone");
    c.email = r.optionalText("email");
    c.loyaltyPoints = r.integerOr("loyalty_points", 0);
    c.totalSpent = r.numberOr("total_spent", 0);
    c.discountRate = r.numberOr("discount_rate", 0);
    c.notes = r.optionalText("notes");
    c.createdAt = r.text("created_at");
    c.updatedAt = r.text("updated_at");
    // A row without a client type gives an empty text here, which the conversion turns into
    // individual; the discount type below falls back to none the same way.
    c.clientType = clientTypeFromString(r.textOr("client_type", {}));
    c.companyName = r.optionalText("company_name");
    c.taxId = r.optionalText("tax_id");
    c.defaultDiscountType = discountTypeFromString(r.textOr("default_discount_type", {}));
    c.defaultDiscountValue = r.numberOr("default_discount_value", 0);
    return c;
}

QVariantMap Customer::toMap() const {
    QVariantMap m;
    // A customer without an id gets no "id" key at all, whereas the unset optional texts below
    // keep their keys.
    if (id) m.insert(QStringLiteral("id"), *id);
    m.insert(QStringLiteral("name"), name);
    m.insert(QStringLiteral("phone"), nullable(phone));
    m.insert(QStringLiteral("email"), nullable(email));
    m.insert(QStringLiteral("loyalty_points"), loyaltyPoints);
    m.insert(QStringLiteral("total_spent"), totalSpent);
    m.insert(QStringLiteral("discount_rate"), discountRate);
    m.insert(QStringLiteral("notes"), nullable(notes));
    m.insert(QStringLiteral("created_at"), createdAt);
    m.insert(QStringLiteral("updated_at"), updatedAt);
    m.insert(QStringLiteral("client_type"), dbValue(clientType));
    m.insert(QStringLiteral("company_name"), nullable(companyName));
    m.insert(QStringLiteral("tax_id"), nullable(taxId));
    m.insert(QStringLiteral("default_discount_type"), dbValue(defaultDiscountType));
    m.insert(QStringLiteral("default_discount_value"), defaultDiscountValue);
    return m;
}

// Names the same keys as toMap; a new column has to be added to fromMap, toMap and this list
// together.
const QStringList& Customer::columns() {
    static const QStringList names{"id",         "name",          "phone",      "email",
                                   "loyalty_points", "total_spent", "discount_rate", "notes",
                                   "created_at", "updated_at",    "client_type", "company_name",
                                   "tax_id",     "default_discount_type", "default_discount_value"};
    return names;
}

Customer Customer::copyWith(const Changes& ch) const {
    Customer c = *this;
    if (ch.name) c.name = *ch.name;
    // The optional is assigned whole, but just when it holds a value: a change can replace the
    // phone, even with an empty text, but cannot set it back to none. The same goes for email,
    // notes, company name and tax id.
    if (ch.phone) c.phone = ch.phone;
    if (ch.email) c.email = ch.email;
    if (ch.notes) c.notes = ch.notes;
    if (ch.discountRate) c.discountRate = *ch.discountRate;
    if (ch.clientType) c.clientType = *ch.clientType;
    if (ch.companyName) c.companyName = ch.companyName;
    if (ch.taxId) c.taxId = ch.taxId;
    if (ch.defaultDiscountType) c.defaultDiscountType = *ch.defaultDiscountType;
    if (ch.defaultDiscountValue) c.defaultDiscountValue = *ch.defaultDiscountValue;
    if (ch.updatedAt) c.updatedAt = *ch.updatedAt;
    return c;
}

QString Customer::toString() const {
    // The texts go to one arg call, which fills the places in a single pass, so a name containing
    // "%3" is not itself replaced. That form takes strings, hence the numbers converted first.
    return QStringLiteral("Customer(id: %1, name: %2, phone: %3, type: %4, points: %5)")
        .arg(id ? QString::number(*id) : QStringLiteral("null"), name, phone.value_or(QStringLiteral("null")),
             dbValue(clientType), QString::number(loyaltyPoints));
}

} // namespace kestrova
