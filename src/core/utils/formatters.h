#pragma once
// How money, dates and quantities are written on screens, receipts and documents.
#include <QDateTime>
#include <QString>

namespace kestrova::formatters {

// "#,##0.00" with French separators: U+202F between digit groups, a decimal comma, then one
// ordinary space and the symbol as given: 1234.5, "DA" -> "1 234,50 DA" (narrow space in the number).
QString formatCurrency(double amount, const QString& symbol);
// "dd/MM/yyyy HH:mm" and "dd/MM/yyyy" of the time as it is held (local time); empty for an invalid
// time. The text overloads take a stored ISO-8601 time.
QString formatDate(const QDateTime& time);
QString formatDate(const QString& isoTime);
QString formatDateShort(const QDateTime& time);
QString formatDateShort(const QString& isoTime);
// A whole quantity without decimals ("3 kg"), any other with two decimals and a point ("2.50 L").
QString formatQuantity(double quantity, const QString& unit);

} // namespace kestrova::formatters
