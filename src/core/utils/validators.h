#pragma once
// Checks of form fields: each gives none when the text is valid, else the French message the field
// shows. A null or blank text counts as missing.
#include <QString>
#include <optional>

namespace kestrova::validators {

using Message = std::optional<QString>;

Message validateRequired(const QString& text);
// A product title: required, and at most kMaxTitleLength characters once trimmed, so that it fits a
// spreadsheet cell, a phone's catalogue line and a label.
inline constexpr int kMaxTitleLength = 200;
Message validateTitle(const QString& text);
// What a shop can mean: beyond these a value is refused where it is entered, so that every stored
// value comes back from the shop's own export (and two stocks of 1e308 never make an infinity).
inline constexpr double kMaxPrice = 1e9;     // a purchase or retail price, in DA
inline constexpr double kMaxQuantity = 1e9;  // a stock or a low-stock threshold, either sign
// The refusals of a value beyond them, the same in every form and in the repositories.
QString priceTooLarge();
QString quantityTooLarge();
// Trimmed, every "," read as ".", then the decimal grammar of parseDecimal: "12,5" is 12.5 and
// "1,000.5" is not a number; at most kMaxPrice, or kMaxQuantity.
Message validatePrice(const QString& text);
Message validateStockQty(const QString& text);
Message validateBarcode(const QString& text);

// Trimmed; exactly 13 ASCII digits must carry a right EAN-13 check digit; any other code must have
// 1 to 48 characters, all printable ASCII (space to tilde).
bool isValidBarcode(const QString& code);

} // namespace kestrova::validators
