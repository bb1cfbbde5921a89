#pragma once
// One `promo_codes` row: a discount code issued to a business customer, with its validity rules.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kestrova {

class PromoCode {
public:
    std::optional<qint64> id;
    QString code;  // unique; looked up without regard to case
    qint64 businessId = 0;
    QString businessName;  // filled by the repository's join; never written
    // The server's code (read there, or from the local file's copy of the server's codes), whose
    // uses are counted on the server; else a code of the local file's own. Never written.
    bool fromServer = false;
    QString discountType = QStringLiteral("percent");  // "percent"; any other text is a fixed amount
    double discountValue = 0;
    double pointsPerUse = 0;
    double customerPointsPerUse = 0;
    std::optional<qint64> maxUses;  // none: no limit
    qint64 usesCount = 0;
    QString validFrom;                  // a day, "yyyy-MM-dd"
    std::optional<QString> validUntil;  // a day, or none for no end
    bool isActive = true;
    QString createdAt;

    // Throws InvalidRecord on a value of the wrong kind or a missing required key.
    static PromoCode fromMap(const QVariantMap& map);
    // Every column but business_name (id only when set).
    QVariantMap toMap() const;
    static const QStringList& columns();

    // Yes when the time is after the start of the valid_until day (a code valid until today is
    // expired all day). An unreadable end counts as expired, so a damaged row grants nothing.
    bool isExpired(const QDateTime& now) const;
    bool isExpired() const;
    // Active, not expired, and uses left. valid_from is not tested.
    bool isUsable(const QDateTime& now) const;
    bool isUsable() const;
    // Why the code cannot be used now, in the till's words; none when it can.
    std::optional<QString> refusal(const QDateTime& now) const;
    // What the till says of a code that is not (or no longer) stored.
    static inline const QString kUnknownMessage = QStringLiteral("Code promo invalide");
    // What a till with a server it cannot reach says of a code its file does not hold: the code
    // may stand on the server (made there since the last copy, or forgotten at a restore).
    static inline const QString kUnknownOfflineMessage =
        QStringLiteral("Code promo inconnu hors ligne : réessayez quand le serveur sera revenu");
    // The discount on an amount, 0 to the amount; 0 when the code is not usable.
    double computeDiscount(double amount, const QDateTime& now) const;
    double computeDiscount(double amount) const;

    QString toString() const;
};

} // namespace kestrova
