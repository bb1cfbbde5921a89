/*
 * Appends JSON text to one byte buffer as the calls come in, with no tree in between. beforeValue
 * runs ahead of every key, value and opening bracket and places the commas, using a stack with one
 * flag per open level and a mark left by key. The caller keeps the structure valid: each end call
 * must match its begin call, and a key must be followed by its value.
 */
#include "core/utils/json_writer.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace kestrova {

JsonWriter& JsonWriter::beginObject() {
    // Must come before the push: the comma belongs to the enclosing level, while the new flag
    // describes the inside of this object.
    beforeValue();
    out_ += '{';
    hasElement_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    hasElement_.pop_back();
    out_ += '}';
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    out_ += '[';
    hasElement_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    hasElement_.pop_back();
    out_ += ']';
    return *this;
}

JsonWriter& JsonWriter::key(QStringView name) {
    beforeValue();
    writeString(name);
    out_ += ':';
    // The comma was written ahead of the key, so the value that follows must not add one.
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(const QString& text) { return value(QStringView(text)); }

JsonWriter& JsonWriter::value(QStringView text) {
    beforeValue();
    writeString(text);
    return *this;
}

JsonWriter& JsonWriter::value(qint64 number) {
    beforeValue();
    out_ += QByteArray::number(number);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    if (!std::isfinite(number)) return null();
    beforeValue();
    out_ += realText(number);
    return *this;
}

JsonWriter& JsonWriter::writeBool(bool flag) {
    beforeValue();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    beforeValue();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::value(const QVariant& v) {
    // Tested before the type, since a null QVariant can still carry one such as QString.
    if (v.isNull()) return null();
    switch (v.typeId()) {
    case QMetaType::Bool: return writeBool(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short: return value(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return value(v.toDouble());
    case QMetaType::QString: return value(v.toString());
    default: throw std::invalid_argument(std::string("JSON: value of type ") + v.typeName() + " not writable");
    }
}

QByteArray JsonWriter::realText(double number) {
    // Fixed notation, shortest digits that read back the same value; 1e300 needs ~310 characters.
    char buffer[400];
    // Even the smallest double, 5e-324, takes 326 characters in this notation and fits the buffer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    if (ec != std::errc()) throw std::invalid_argument("JSON: real not writable");
    QByteArray text(buffer, int(end - buffer));
    // Fixed notation writes 150 without a point, which would read as an integer.
    if (!text.contains('.')) text += ".0";
    return text;
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At the top level there is no flag, and nothing is put between values.
    if (hasElement_.isEmpty()) return;
    // In [1,2] the flag is false at the 1, which sets it, and true at the 2, which gets the comma.
    if (hasElement_.last()) out_ += ',';
    hasElement_.last() = true;
}

void JsonWriter::writeString(QStringView text) {
    static const char hex[] = "0123456789abcdef";
    out_ += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // char may be signed; without the cast, the bytes of a non-ASCII character could be
        // negative and pass for control characters below.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
            if (u < 0x20) {
                out_ += "\\u00";
                out_ += hex[u >> 4];
                out_ += hex[u & 0xF];
            } else {
                out_ += c;
            }
        }
    }
    out_ += '"';
}

} // namespace kestrova
