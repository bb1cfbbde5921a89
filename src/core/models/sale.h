#pragma once
// One row of `sales`: the header of a stored sale. The same map travels over the phone link.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kestrova {

struct Sale {
    std::optional<qint64> id;
    QString dateTime;  // ISO-8601 local time
    double totalAmount = 0;
    double taxAmount = 0;
    double discountAmount = 0;  // global discount plus promo discount
    QString paymentMode;        // "cash", "card" or "check"
    std::optional<double> cashGiven;
    std::optional<double> changeGiven;
    std::optional<QString> notes;
    bool isCancelled = false;
    std::optional<QString> cancelledAt;
    std::optional<QString> cancellationReason;

    // Reads a row or a decoded JSON object strictly by kind; throws InvalidRecord.
    static Sale fromMap(const QVariantMap& map);
    // The row map: `id` only when set, every other column always (null for none, flags as 1 or 0).
    QVariantMap toMap() const;
    // The column names in table order (QVariantMap itself sorts its keys).
    static const QStringList& columns();
    QString toString() const;
};

} // namespace kestrova
