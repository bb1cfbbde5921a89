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

// Thrown for a payload that cannot be stored; what() is the text of the error reply.
class BadPhoneSale : public std::runtime_error {
public:
    explicit BadPhoneSale(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The payload of SALE. Throws BadPhoneSale (JSON, shape, non-finite number, bad date_time) or
// InvalidRecord (a key of the wrong kind).
PhoneSale parseSale(const QString& payload);
// The payload of SYNC_SALES, {"sales": [...]}: every element read before any is stored, so one bad
// element fails the whole batch. Throws as parseSale.
QList<PhoneSale> parseSaleBatch(const QString& payload);
// Sorts a batch by date_time (the house form sorts by time), keeping the phone's order on ties.
void sortByDateTime(QList<PhoneSale>& sales);

// A phone time: date, "T" or a space, hh:mm:ss, 0 to 6 fraction digits, an optional zone ("Z",
// "+01:00", "+0100", "+01") converted to local time. Gives the house ISO form; none when invalid.
std::optional<QString> phoneTimeToIso(const QString& text);

// Reply lines, each ended by a line feed.
QByteArray pongReply();
QByteArray statusReply(bool dbOk, qint64 productsCount, const QString& timestamp);
QByteArray catalogReply(const QList<Product>& products, const QString& timestamp);
QByteArray saleOkReply(qint64 saleId);
QByteArray saleErrReply(const QString& error);
QByteArray syncResultReply(int processed, int errors, const std::optional<QString>& error = std::nullopt);

} // namespace kestrova::phone
