#pragma once
// Reads a record's fields out of a string-keyed map (a database row, or a JSON object of the phone
// link) strictly by kind: an integer key takes only an integer value (a double, even 2.0, is
// refused), a number key an integer or a fraction, a text key only text, a flag only an integer. Absent and null count as none. A value of
// another kind, or a required key that is none, throws InvalidRecord.
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

namespace kestrova {

class InvalidRecord : public std::runtime_error {
public:
    explicit InvalidRecord(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class RowReader {
public:
    // `record` names the record in error messages ("Product").
    RowReader(const QVariantMap& map, const char* record) : map_(map), record_(record) {}

    bool isNone(const char* key) const;

    qint64 integer(const char* key) const;
    std::optional<qint64> optionalInteger(const char* key) const;
    qint64 integerOr(const char* key, qint64 fallback) const;
    // Any number, its fraction dropped (counts of grouped queries).
    qint64 truncatedIntegerOr(const char* key, qint64 fallback) const;

    double number(const char* key) const;
    std::optional<double> optionalNumber(const char* key) const;
    double numberOr(const char* key, double fallback) const;

    QString text(const char* key) const;
    std::optional<QString> optionalText(const char* key) const;
    QString textOr(const char* key, const QString& fallback) const;

    // Stored as an integer: yes only when it is 1.
    bool flagOr(const char* key, bool fallback) const;
    // Read as a number: yes when it is not 0.
    bool nonZeroOr(const char* key, bool fallback) const;

    // The same strict readings of a value already looked up (invalid when the key is absent), for
    // a reader that finds values by column position; `record` and `key` name it in the error.
    static std::optional<qint64> optionalIntegerOf(const QVariant& v, const char* record, const char* key);
    static std::optional<double> optionalNumberOf(const QVariant& v, const char* record, const char* key);
    static std::optional<QString> optionalTextOf(const QVariant& v, const char* record, const char* key);
    [[noreturn]] static void failOf(const QVariant& v, const char* record, const char* key, const char* expected);

private:
    [[noreturn]] void fail(const char* key, const char* expected) const;
    QVariant value(const char* key) const;

    const QVariantMap& map_;
    const char* record_;
};

} // namespace kestrova

namespace kestrova {

// The value of an optional field for a row map: null when none.
template <class T>
QVariant nullable(const std::optional<T>& v) {
    return v ? QVariant::fromValue(*v) : QVariant();
}

} // namespace kestrova
