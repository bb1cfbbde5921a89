#pragma once
// A compact JSON writer that keeps keys in the order they are written, writes a whole real as
// "150.0" and leaves non-ASCII characters as they are. QJsonDocument sorts keys and writes 150.0 as
// "150", which the phone app does not accept.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVector>
#include <concepts>

namespace kestrova {

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The key of the next value inside an object.
    JsonWriter& key(QStringView name);

    JsonWriter& value(const QString& text);
    JsonWriter& value(QStringView text);
    JsonWriter& value(const char* text) { return value(QString::fromUtf8(text)); }
    JsonWriter& value(const char16_t* text) { return value(QStringView(text)); }
    JsonWriter& value(qint64 number);
    JsonWriter& value(int number) { return value(qint64(number)); }
    // Always with a fraction (150.0); a value that JSON cannot hold (NaN, infinity) becomes null.
    JsonWriter& value(double number);
    // Only a real bool: a pointer must never turn into true silently.
    template <class T>
        requires std::same_as<T, bool>
    JsonWriter& value(T flag) { return writeBool(flag); }
    JsonWriter& null();
    // A row value: integers as integers, doubles as reals, text as strings, a null QVariant as null.
    // Maps and lists have no order of their own and are refused (std::invalid_argument).
    JsonWriter& value(const QVariant& v);

    // The UTF-8 text written so far.
    const QByteArray& bytes() const { return out_; }
    QByteArray take() { return std::move(out_); }

    // One real as the writer puts it: shortest text that reads back the same, with a fraction.
    static QByteArray realText(double number);

private:
    JsonWriter& writeBool(bool flag);
    void beforeValue();
    void writeString(QStringView text);

    QByteArray out_;
    // One flag per open object or array: true once it holds an element (so the next needs a comma).
    QVector<bool> hasElement_;
    bool afterKey_ = false;
};

} // namespace kestrova
