#pragma once
// A record's columns named once: each column's name and the member that holds it, so that reading a
// row, writing it and listing the columns go through the same list.
#include "core/models/row_reader.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <variant>
#include <vector>

namespace kestrova {

template <class Record>
struct RecordColumn {
    enum class Kind {
        Required,     // a missing value fails the reading
        OrDefault,    // a missing value keeps the record's default
        KeyWhenSet,   // an optional id, written only when set
    };
    using Member = std::variant<std::optional<qint64> Record::*, QString Record::*, double Record::*,
                                qint64 Record::*, bool Record::*, std::optional<QString> Record::*,
                                std::optional<double> Record::*>;
    const char* name;
    Member member;
    Kind kind = Kind::OrDefault;
};

template <class Record>
using RecordColumns = std::vector<RecordColumn<Record>>;

// The record of one row, each value read strictly by the kind of its member (see RowReader); flags
// are stored as the integers 1 and 0. `valueAt(i)` gives the value of column i of the list.
template <class Record, class ValueAt>
Record readRecordWith(const ValueAt& valueAt, const char* recordName, const RecordColumns<Record>& columns) {
    Record record;
    using Kind = typename RecordColumn<Record>::Kind;
    for (size_t i = 0; i < columns.size(); ++i) {
        const RecordColumn<Record>& c = columns[i];
        const bool required = c.kind == Kind::Required;
        const QVariant& v = valueAt(i);
        const auto present = [&](const auto& value, const char* expected) {
            if (!value) RowReader::failOf(v, recordName, c.name, expected);
            return *value;
        };
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(record.*member)>;
                T& field = record.*member;
                if constexpr (std::is_same_v<T, QString>) {
                    const auto text = RowReader::optionalTextOf(v, recordName, c.name);
                    field = required ? present(text, "text") : text.value_or(field);
                } else if constexpr (std::is_same_v<T, double>) {
                    const auto number = RowReader::optionalNumberOf(v, recordName, c.name);
                    field = required ? present(number, "a number") : number.value_or(field);
                } else if constexpr (std::is_same_v<T, qint64>) {
                    const auto integer = RowReader::optionalIntegerOf(v, recordName, c.name);
                    field = required ? present(integer, "an integer") : integer.value_or(field);
                } else if constexpr (std::is_same_v<T, bool>) {
                    const auto flag = RowReader::optionalIntegerOf(v, recordName, c.name);
                    field = flag ? *flag == 1 : field;
                } else if constexpr (std::is_same_v<T, std::optional<qint64>>) {
                    field = RowReader::optionalIntegerOf(v, recordName, c.name);
                } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
                    field = RowReader::optionalTextOf(v, recordName, c.name);
                } else {
                    field = RowReader::optionalNumberOf(v, recordName, c.name);
                }
            },
            c.member);
    }
    return record;
}

template <class Record>
Record readRecord(const QVariantMap& map, const char* recordName, const RecordColumns<Record>& columns) {
    QVariant value;
    return readRecordWith<Record>(
        [&](size_t i) -> const QVariant& { return value = map.value(QLatin1String(columns[i].name)); }, recordName,
        columns);
}

// The records of rows given as values under the column names `names`: each column found by its
// name once, then read by its position. A name given twice is read from its last place, as a row
// map keeps it.
template <class Record>
QList<Record> readRecords(const QStringList& names, const QList<QVariantList>& rows, const char* recordName,
                          const RecordColumns<Record>& columns) {
    std::vector<qsizetype> at(columns.size(), -1);
    for (size_t i = 0; i < columns.size(); ++i) at[i] = names.lastIndexOf(QLatin1String(columns[i].name));
    static const QVariant absent;
    QList<Record> out;
    out.reserve(rows.size());
    for (const QVariantList& row : rows) {
        out.append(readRecordWith<Record>(
            [&](size_t i) -> const QVariant& { return at[i] >= 0 && at[i] < row.size() ? row.at(at[i]) : absent; },
            recordName, columns));
    }
    return out;
}

// The row map of a record: every column, but an unset id of kind KeyWhenSet; an unset optional
// value as null.
template <class Record>
QVariantMap writeRecord(const Record& record, const RecordColumns<Record>& columns) {
    QVariantMap m;
    using Kind = typename RecordColumn<Record>::Kind;
    for (const RecordColumn<Record>& c : columns) {
        const QString name = QString::fromLatin1(c.name);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(record.*member)>;
                const T& field = record.*member;
                if constexpr (std::is_same_v<T, bool>) {
                    m.insert(name, qint64(field ? 1 : 0));
                } else if constexpr (std::is_same_v<T, std::optional<qint64>> || std::is_same_v<T, std::optional<QString>> ||
                                     std::is_same_v<T, std::optional<double>>) {
                    if (c.kind == Kind::KeyWhenSet && !field) return;
                    m.insert(name, nullable(field));
                } else {
                    m.insert(name, field);
                }
            },
            c.member);
    }
    return m;
}

template <class Record>
QStringList columnNames(const RecordColumns<Record>& columns) {
    QStringList names;
    names.reserve(qsizetype(columns.size()));
    for (const RecordColumn<Record>& c : columns) names << QString::fromLatin1(c.name);
    return names;
}

} // namespace kestrova
