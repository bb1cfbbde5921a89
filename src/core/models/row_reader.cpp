/*
 * Checks and converts the values of a row map one key at a time. The keyed methods look the value
 * up and pass it to the static optional...Of readers, which hold the rules on kinds; the required
 * and fallback forms only decide what a none becomes. A fallback therefore covers absent and null,
 * while a value of the wrong kind still throws. The reader keeps a reference to the map, which
 * must outlive it.
 */
#include "core/models/row_reader.h"

#include <cmath>

namespace kestrova {

namespace {

// Unsigned 64-bit is left out because it may not fit a qint64 and gets a range check of its own.
// Bool is not listed either, so a true or false is refused as an integer and as a number.
bool isIntegerType(int type) {
    switch (type) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isFractionType(int type) { return type == QMetaType::Double || type == QMetaType::Float; }

} // namespace

// An absent key gives an invalid QVariant, which the readers treat like null.
QVariant RowReader::value(const char* key) const { return map_.value(QLatin1String(key)); }

bool RowReader::isNone(const char* key) const {
    const QVariant v = value(key);
    return !v.isValid() || v.isNull();
}

// Does not return, which is why the readers can end on this call without a return statement.
void RowReader::failOf(const QVariant& v, const char* record, const char* key, const char* expected) {
    const QString got = !v.isValid() || v.isNull() ? QStringLiteral("none") : QString::fromLatin1(v.typeName());
    throw InvalidRecord(QStringLiteral("%1: \"%2\" must be %3, got %4")
                            .arg(QLatin1String(record), QLatin1String(key), QLatin1String(expected), got));
}

void RowReader::fail(const char* key, const char* expected) const { failOf(value(key), record_, key, expected); }

std::optional<qint64> RowReader::optionalIntegerOf(const QVariant& v, const char* record, const char* key) {
    if (!v.isValid() || v.isNull()) return std::nullopt;
    const int type = v.typeId();
    if (isIntegerType(type)) return v.toLongLong();
    if (type == QMetaType::ULongLong) {
        // Tested before the cast: a value above the qint64 maximum would otherwise turn negative.
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max())) failOf(v, record, key, "an integer");
        return qint64(v.toULongLong());
    }
    failOf(v, record, key, "an integer");
}

std::optional<qint64> RowReader::optionalInteger(const char* key) const {
    return optionalIntegerOf(value(key), record_, key);
}

qint64 RowReader::integer(const char* key) const {
    const auto v = optionalInteger(key);
    if (!v) fail(key, "an integer");
    return *v;
}

qint64 RowReader::integerOr(const char* key, qint64 fallback) const {
    return optionalInteger(key).value_or(fallback);
}

qint64 RowReader::truncatedIntegerOr(const char* key, qint64 fallback) const {
    const auto v = optionalNumber(key);
    if (!v) return fallback;
    // The bound lies a little under the qint64 limit of about 9.22e18, so the cast below cannot
    // overflow.
    if (std::fabs(*v) >= 9.0e18) fail(key, "a number");
    // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return qint64(std::trunc(*v));
}

std::optional<double> RowReader::optionalNumberOf(const QVariant& v, const char* record, const char* key) {
    if (!v.isValid() || v.isNull()) return std::nullopt;
    const int type = v.typeId();
    if (isIntegerType(type) || type == QMetaType::ULongLong) return v.toDouble();
    if (isFractionType(type)) {
        const double d = v.toDouble();
        // NaN and the infinities fall through to the failure below, so they do not reach a record.
        if (std::isfinite(d)) return d;
    }
    failOf(v, record, key, "a number");
}

std::optional<double> RowReader::optionalNumber(const char* key) const {
    return optionalNumberOf(value(key), record_, key);
}

double RowReader::number(const char* key) const {
    const auto v = optionalNumber(key);
    if (!v) fail(key, "a number");
    return *v;
}

double RowReader::numberOr(const char* key, double fallback) const {
    return optionalNumber(key).value_or(fallback);
}

std::optional<QString> RowReader::optionalTextOf(const QVariant& v, const char* record, const char* key) {
    if (!v.isValid() || v.isNull()) return std::nullopt;
    if (v.typeId() != QMetaType::QString) failOf(v, record, key, "text");
    // Empty text is still text: it passes as a value and does not trigger a fallback.
    return v.toString();
}

std::optional<QString> RowReader::optionalText(const char* key) const {
    return optionalTextOf(value(key), record_, key);
}

QString RowReader::text(const char* key) const {
    const auto v = optionalText(key);
    if (!v) fail(key, "text");
    return *v;
}

QString RowReader::textOr(const char* key, const QString& fallback) const {
    return optionalText(key).value_or(fallback);
}

bool RowReader::flagOr(const char* key, bool fallback) const {
    const auto v = optionalInteger(key);
    // A stored 2 reads as no here, but as yes in nonZeroOr.
    return v ? *v == 1 : fallback;
}

bool RowReader::nonZeroOr(const char* key, bool fallback) const {
    const auto v = optionalNumber(key);
    return v ? *v != 0 : fallback;
}

} // namespace kestrova
