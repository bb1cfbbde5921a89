/*
 * Turns the phone's JSON payloads into checked sales, and the program's answers into reply lines.
 * A payload passes readJson, which applies the strict grammar before Qt parses it. Then readSale
 * checks the shape, fills Sale and SaleItem from maps, rewrites the time and checks the bounds
 * last. parseSale lets the first refusal out as an exception, while parseSaleBatch catches it for
 * each element and goes on. Replies with a body are written with JsonWriter and framed by line.
 */
#include "core/phone_link/phone_protocol.h"

#include "core/phone_link/json_grammar.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/json_writer.h"
#include "core/utils/validators.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace kestrova::phone {

// Without a colon the whole text is the type, so "SALE" and "SALE:" both give the type "SALE" and
// an empty payload.
Command splitCommand(QStringView text) {
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) return {text.toString(), {}};
    return {text.left(colon).toString(), text.mid(colon + 1).toString()};
}

namespace {

QJsonDocument readJson(const QString& payload) {
    if (const auto fault = jsonGrammarError(payload)) throw BadPhoneSale(*fault);
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    // The grammar has passed, but Qt's parser has limits of its own; its refusal leaves as the
    // same exception type.
    if (error.error != QJsonParseError::NoError) throw BadPhoneSale(error.errorString());
    return doc;
}

// A NaN or infinity never reaches the money columns, whatever reader produced the map.
QVariantMap finiteMap(const QJsonObject& object, QStringView what) {
    QVariantMap map = object.toVariantMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Only doubles are tested: a whole number may arrive as an integer type, which cannot be
        // infinite.
        if (it.value().typeId() == QMetaType::Double && !std::isfinite(it.value().toDouble()))
            throw BadPhoneSale(QStringLiteral("%1 : « %2 » n'est pas un nombre fini").arg(what, it.key()));
    }
    return map;
}

// Twelve significant digits keep the bounds readable: 1e9 is written 1000000000, not 1e+09.
QString numberText(double v) { return QString::number(v, 'g', 12); }

void checkBound(QStringView what, QStringView key, double value, double bound) {
    // The bound itself is accepted, on either side of zero. A NaN would pass this comparison, so
    // finiteMap must have run on the values first.
    if (std::fabs(value) > bound)
        throw BadPhoneSale(QStringLiteral("%1 refusée : « %2 » vaut %3, au-delà de ±%4")
                               .arg(what, key, numberText(value), numberText(bound)));
}

void checkId(QStringView what, QStringView key, const std::optional<qint64>& id, qint64 largest) {
    // An absent id passes, since the phone need not give one; 0 and negative ids are refused.
    if (id && (*id < 1 || *id > largest))
        throw BadPhoneSale(QStringLiteral("%1 refusée : « %2 » vaut %3, hors de 1 à %4").arg(what, key).arg(*id).arg(largest));
}

void checkBounds(const PhoneSale& s) {
    const Sale& sale = s.sale;
    checkId(u"Vente", u"id", sale.id, kMaxPhoneId);
    checkBound(u"Vente", u"total_amount", sale.totalAmount, kMaxAmount);
    checkBound(u"Vente", u"tax_amount", sale.taxAmount, kMaxAmount);
    checkBound(u"Vente", u"discount_amount", sale.discountAmount, kMaxAmount);
    if (sale.cashGiven) checkBound(u"Vente", u"cash_given", *sale.cashGiven, kMaxAmount);
    if (sale.changeGiven) checkBound(u"Vente", u"change_given", *sale.changeGiven, kMaxAmount);
    for (const SaleItem& item : s.items) {
        checkId(u"Ligne", u"id", item.id, kMaxPhoneId);
        checkId(u"Ligne", u"product_id", item.productId, kMaxServerId);
        checkBound(u"Ligne", u"quantity", item.quantity, kMaxQuantity);
        checkBound(u"Ligne", u"unit_multiplier", item.unitMultiplier, kMaxQuantity);
        // Each factor can be within its bound and the product beyond it: 2000 × 1000 gives 2 000
        // 000, over the limit of 1e6. The factors are checked first, so the product stays finite.
        checkBound(u"Ligne", u"quantity × unit_multiplier", item.quantity * item.unitMultiplier, kMaxQuantity);
        checkBound(u"Ligne", u"unit_price", item.unitPrice, kMaxAmount);
        checkBound(u"Ligne", u"discount", item.discount, kMaxAmount);
        checkBound(u"Ligne", u"catalog_price", item.catalogPrice, kMaxAmount);
        // A line's title goes to the sale's records and from there to every report and
        // spreadsheet: bounded as a product's title is (a line may come without one).
        if (item.title && !item.title->trimmed().isEmpty())
            if (const validators::Message fault = validators::validateTitle(*item.title))
                throw BadPhoneSale(QStringLiteral("Ligne refusée : %1").arg(*fault));
    }
}

// Shared by the single sale and the batch. It throws on the first fault, so a sale is either
// returned whole or not at all.
PhoneSale readSale(const QJsonValue& value) {
    if (!value.isObject()) throw BadPhoneSale(QStringLiteral("Vente invalide : un objet est attendu"));
    const QJsonObject object = value.toObject();
    // A missing key gives an undefined value, which is no object either, so absence and a wrong
    // kind get the same message.
    if (!object.value(u"sale").isObject())
        throw BadPhoneSale(QStringLiteral("Vente invalide : « sale » doit être un objet"));
    if (!object.value(u"items").isArray())
        throw BadPhoneSale(QStringLiteral("Vente invalide : « items » doit être un tableau"));

    PhoneSale result;
    result.sale = Sale::fromMap(finiteMap(object.value(u"sale").toObject(), u"Vente"));
    const auto iso = phoneTimeToIso(result.sale.dateTime);
    if (!iso) throw BadPhoneSale(QStringLiteral("Vente invalide : date_time \"%1\" n'est pas une date valide").arg(result.sale.dateTime));
    // The phone's spelling is replaced here, before anything compares times: sortByDateTime orders
    // these strings as they stand.
    result.sale.dateTime = *iso;

    for (const QJsonValue& item : object.value(u"items").toArray()) {
        if (!item.isObject())
            throw BadPhoneSale(QStringLiteral("Vente invalide : chaque ligne de « items » doit être un objet"));
        result.items.append(SaleItem::fromMap(finiteMap(item.toObject(), u"Ligne")));
    }
    // Runs once every line is read, so a malformed line is reported before a value out of bounds.
    checkBounds(result);
    return result;
}

} // namespace

// A payload that is valid JSON but a list gives an empty object here, and readSale then refuses it
// for its missing "sale".
PhoneSale parseSale(const QString& payload) { return readSale(readJson(payload).object()); }

SaleBatch parseSaleBatch(const QString& payload) {
    const QJsonDocument doc = readJson(payload);
    // Outside the try below: without the list there is no element to keep, so the whole batch is
    // refused.
    if (!doc.object().value(u"sales").isArray())
        throw BadPhoneSale(QStringLiteral("Lot invalide : « sales » doit être un tableau"));
    SaleBatch batch;
    for (const QJsonValue& element : doc.object().value(u"sales").toArray()) {
        try {
            batch.sales.append(readSale(element));
        } catch (const std::exception& e) {
            // Catching std::exception takes in both BadPhoneSale and the errors thrown while a map
            // is turned into a record, so neither stops the elements that follow.
            batch.errors.append(errorText(e));
        }
    }
    return batch;
}

// Compares text, not times, which is right only because readSale has put each date_time in the one
// house form. The sort is stable, which keeps ties in the phone's order.
void sortByDateTime(QList<PhoneSale>& sales) {
    std::stable_sort(sales.begin(), sales.end(),
                     [](const PhoneSale& a, const PhoneSale& b) { return a.sale.dateTime < b.sale.dateTime; });
}

// The pattern only cuts the text into fields; the ranges are checked afterwards by QDate, QTime
// and the zone tests.
std::optional<QString> phoneTimeToIso(const QString& text) {
    // One per thread: batches are read on workers.
    static thread_local const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Milliseconds are what a stored time keeps; further digits are dropped, not rounded up a second.
    const int ms = m.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
    // Absent seconds are an empty capture, which reads as 0. A fraction "5" has become 500 ms, and
    // "1239" 123 ms.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // Refuses what has the right form but does not exist, such as 2024-02-30 or 25:00.
    if (!date.isValid() || !time.isValid()) return std::nullopt;

    const QString zone = m.captured(8);
    QDateTime t;
    if (zone.isEmpty()) {
        t = QDateTime(date, time);  // local time already
    } else if (zone == u"Z") {
        t = QDateTime(date, time, QTimeZone::utc());
    } else {
        const int hours = zone.mid(1, 2).toInt();
        // The last two characters are the minutes with or without a colon ("+01:30", "+0130"); a
        // zone of three characters, "+01", has none.
        const int minutes = zone.size() > 3 ? zone.right(2).toInt() : 0;
        if (hours > 18 || minutes > 59) return std::nullopt;
        const int sign = zone.startsWith(u'-') ? -1 : 1;
        // The sign applies to hours and minutes together: "-03:30" gives -(10800 + 1800) = -12600
        // seconds.
        t = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
    }
    if (!t.isValid()) return std::nullopt;
    return toIso(t);
}

namespace {
// Frames one reply. The JSON must hold no raw line feed, which would end the line early.
QByteArray line(QByteArrayView type, const QByteArray& json) {
    QByteArray out;
    // The 7 is "RESP:" (5), the second colon and the line feed: type "SALE_OK" with "{}" makes 7 +
    // 2 + 7 = 16 bytes.
    out.reserve(type.size() + json.size() + 7);
    out += "RESP:";
    out += type;
    out += ':';
    out += json;
    out += '\n';
    return out;
}
} // namespace

// The colon after the type stays although there is no body, so this line splits like the others.
QByteArray pongReply() { return QByteArrayLiteral("RESP:PONG:\n"); }

// When dbOk is false, products_count is written as 0 whatever the caller passed.
QByteArray statusReply(bool dbOk, qint64 productsCount, const QString& timestamp) {
    JsonWriter w;
    w.beginObject()
        .key(u"app").value(u"QOR Kestrova")
        .key(u"version").value(u"0.1")
        .key(u"db_ok").value(dbOk)
        .key(u"products_count").value(dbOk ? productsCount : 0)
        .key(u"timestamp").value(timestamp)
        .endObject();
    return line("STATUS", w.bytes());
}

QByteArray catalogReply(const QList<Product>& products, const QString& timestamp) {
    JsonWriter w;
    w.beginObject().key(u"products").beginArray();
    const QStringList& columns = Product::columns();
    for (const Product& product : products) {
        const QVariantMap row = product.toMap();
        w.beginObject();
        // Going through the column list gives the keys its order; the map alone would give them
        // sorted by name. A column absent from the row is left out, not written as null.
        for (const QString& column : columns) {
            const auto it = row.constFind(column);
            if (it != row.cend()) w.key(column).value(*it);
        }
        w.endObject();
    }
    w.endArray().key(u"timestamp").value(timestamp).key(u"count").value(qint64(products.size())).endObject();
    return line("CATALOG", w.bytes());
}

QByteArray saleOkReply(qint64 saleId) {
    JsonWriter w;
    w.beginObject().key(u"sale_id").value(saleId).endObject();
    return line("SALE_OK", w.bytes());
}

QByteArray saleErrReply(const QString& error) {
    JsonWriter w;
    w.beginObject().key(u"error").value(error).endObject();
    return line("SALE_ERR", w.bytes());
}

QByteArray syncResultReply(int processed, int errors, const std::optional<QString>& error) {
    JsonWriter w;
    w.beginObject().key(u"processed").value(processed).key(u"errors").value(errors);
    // The key appears only when a text is given, so a reader must not count on it.
    if (error) w.key(u"error").value(*error);
    w.endObject();
    return line("SYNC_RESULT", w.bytes());
}

} // namespace kestrova::phone
