#pragma once
// One `loyalty_transactions` row: a signed movement of a customer's points.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kestrova {

enum class LoyaltyReason { sale, redemption, manualAdjust };

// "sale", "redemption", "manual_adjust".
QString dbValue(LoyaltyReason reason);
// "sale" and "redemption" give their values, any other text manualAdjust.
LoyaltyReason loyaltyReasonFromString(const QString& text);
QString logText(LoyaltyReason reason);  // "LoyaltyReason.manualAdjust"

class LoyaltyTransaction {
public:
    std::optional<qint64> id;
    qint64 customerId = 0;
    std::optional<qint64> saleId;  // none for a manual correction
    qint64 points = 0;             // positive credit, negative debit
    LoyaltyReason reason = LoyaltyReason::sale;
    QString createdAt;

    // Throws InvalidRecord on a value of the wrong kind or a missing required key.
    static LoyaltyTransaction fromMap(const QVariantMap& map);
    QVariantMap toMap() const;
    static const QStringList& columns();

    QString toString() const;
};

} // namespace kestrova
