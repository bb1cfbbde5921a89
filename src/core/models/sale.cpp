/*
 * Maps the header of a sale to and from its row map. fromMap reads through RowReader, so a bad
 * value throws before a Sale is returned; toMap writes the same keys back. The keys are spelled
 * out separately in fromMap, toMap and columns, so a new column has to be added to all three.
 */
#include "core/models/sale.h"

#include "core/models/row_reader.h"

namespace kestrova {

Sale Sale::fromMap(const QVariantMap& map) {
    const RowReader r(map, "Sale");
    Sale s;
    s.id = r.optionalInteger("id");
    s.dateTime = r.text("date_time");
    // A whole number such as 12 is accepted here and read as 12.0; only a missing or non-numeric
    // total throws.
    s.totalAmount = r.number("total_amount");
    s.taxAmount = r.number("tax_amount");
    s.discountAmount = r.numberOr("discount_amount", 0);
    // Only the kind is checked: any text passes as a payment mode.
    s.paymentMode = r.text("payment_mode");
    s.cashGiven = r.optionalNumber("cash_given");
    s.changeGiven = r.optionalNumber("change_given");
    s.notes = r.optionalText("notes");
    // Read more loosely than a flagOr flag: any number but 0 marks the sale as cancelled, and
    // absent or null means it is not. A stored 2 is written back by toMap as 1.
    s.isCancelled = r.nonZeroOr("is_cancelled", false);
    s.cancelledAt = r.optionalText("cancelled_at");
    s.cancellationReason = r.optionalText("cancellation_reason");
    return s;
}

QVariantMap Sale::toMap() const {
    QVariantMap m;
    // Without an id the key is left out altogether, not written as null.
    if (id) m.insert(QStringLiteral("id"), *id);
    m.insert(QStringLiteral("date_time"), dateTime);
    m.insert(QStringLiteral("total_amount"), totalAmount);
    m.insert(QStringLiteral("tax_amount"), taxAmount);
    m.insert(QStringLiteral("discount_amount"), discountAmount);
    m.insert(QStringLiteral("payment_mode"), paymentMode);
    m.insert(QStringLiteral("cash_given"), nullable(cashGiven));
    m.insert(QStringLiteral("change_given"), nullable(changeGiven));
    m.insert(QStringLiteral("notes"), nullable(notes));
    m.insert(QStringLiteral("is_cancelled"), qint64(isCancelled ? 1 : 0));
    m.insert(QStringLiteral("cancelled_at"), nullable(cancelledAt));
    m.insert(QStringLiteral("cancellation_reason"), nullable(cancellationReason));
    return m;
}

const QStringList& Sale::columns() {
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const QStringList c{QStringLiteral("id"),           QStringLiteral("date_time"),
                               QStringLiteral("total_amount"), QStringLiteral("tax_amount"),
                               QStringLiteral("discount_amount"), QStringLiteral("payment_mode"),
                               QStringLiteral("cash_given"),   QStringLiteral("change_given"),
                               QStringLiteral("notes"),        QStringLiteral("is_cancelled"),
                               QStringLiteral("cancelled_at"), QStringLiteral("cancellation_reason")};
    return c;
}

QString Sale::toString() const {
    return QStringLiteral("Sale(id: %1, dateTime: %2, total: %3, mode: %4)")
        .arg(id ? QString::number(*id) : QStringLiteral("null"), dateTime, QString::number(totalAmount),
             paymentMode);
}

} // namespace kestrova
