#pragma once
// The text protocol of the phone scanner link: splitting command lines, reading the sales the phone
// sends, and writing every reply line. No sockets and no database here, so each rule can be checked
// on its own.
#include "core/models/product.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace kestrova::phone {

// A line that starts with this (exactly, upper case) is a command; any other line is a scanned code.
inline constexpr QStringView commandPrefix = u"CMD:";
// The phone is refused sales with this text while mobile sales are off.
inline constexpr QStringView mobileDisabledText = u"Caisse mobile désactivée sur ce PC";

struct Command {
    QString type;     // before the first ":" after the prefix
    QString payload;  // after that ":" (may hold colons), empty when there is none
};
// Given the text after "CMD:".
Command splitCommand(QStringView text);

// A sale as the phone sends it: {"sale": {...}, "items": [{...}, ...]}, read and checked.
struct PhoneSale {
    Sale sale;
    QList<SaleItem> items;
};

// What a shop can mean. Each value of 1e308 passes a finiteness check, but two such sales take a
// stock to -inf, after which no catalogue can be sent; a sale beyond these bounds is refused.
inline constexpr double kMaxAmount = 1e9;       // any amount or price, in DA, either sign
inline constexpr double kMaxQuantity = 1e6;     // a line's quantity, its unit multiplier, their product
inline constexpr double kMaxStock = 1e9;        // a product's stock once the sale is stored, either sign
// Ids the phone gives (sales and lines) lie in [1, kMaxPhoneId]: the server's ids are 32-bit
// (up to 2 147 483 647), and the program numbers its own rows after the largest id stored, so an
// id near the top would leave no room for any later sale ("database or disk is full").
inline constexpr qint64 kMaxPhoneId = 1'000'000'000;
// A line's product_id must be an id the server can hold.
inline constexpr qint64 kMaxServerId = 2'147'483'647;

// Thrown for a payload that cannot be stored; what() is the text of the error reply.
class BadPhoneSale : public std::runtime_error {
public:
    explicit BadPhoneSale(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The payload of SALE, read by the JSON grammar. Throws BadPhoneSale (JSON, shape, non-finite or
// out-of-bounds number, id out of range, bad date_time) or InvalidRecord (a key of the wrong kind).
PhoneSale parseSale(const QString& payload);

// The payload of SYNC_SALES, {"sales": [...]}. A text that is not JSON, or has no "sales" list,
// throws as parseSale; an element that cannot be read is refused alone, the others are kept.
struct SaleBatch {
    QList<PhoneSale> sales;  // the readable elements, in the phone's order
    QStringList errors;      // why each other element was refused, in the phone's order
};
SaleBatch parseSaleBatch(const QString& payload);
// Sorts a batch by date_time (the house form sorts by time), keeping the phone's order on ties.
void sortByDateTime(QList<PhoneSale>& sales);

// A phone time: date, "T" or a space, hh:mm with optional seconds and any number of fraction
// digits (after a point or a comma), an optional zone ("Z", "+01:00", "+0100", "+01") converted to
// local time. Gives the house ISO form (milliseconds, further digits dropped); none when invalid.
std::optional<QString> phoneTimeToIso(const QString& text);

// Reply lines, each ended by a line feed.
QByteArray pongReply();
QByteArray statusReply(bool dbOk, qint64 productsCount, const QString& timestamp);
QByteArray catalogReply(const QList<Product>& products, const QString& timestamp);
QByteArray saleOkReply(qint64 saleId);
QByteArray saleErrReply(const QString& error);
QByteArray syncResultReply(int processed, int errors, const std::optional<QString>& error = std::nullopt);

} // namespace kestrova::phone
