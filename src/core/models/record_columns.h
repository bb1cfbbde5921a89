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

// The record of a row, each value read strictly by the kind of its member (see RowReader); flags
// are stored as the integers 1 and 0.
template <class Record>
Record readRecord(const QVariantMap& map, const char* recordName, const RecordColumns<Record>& columns) {
    const RowReader r(map, recordName);
    Record record;
    using Kind = typename RecordColumn<Record>::Kind;
    for (const RecordColumn<Record>& c : columns) {
        const bool required = c.kind == Kind::Required;
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(record.*member)>;
                T& field = record.*member;
                if constexpr (std::is_same_v<T, QString>) field = required ? r.text(c.name) : r.textOr(c.name, field);
                else if constexpr (std::is_same_v<T, double>) field = required ? r.number(c.name) : r.numberOr(c.name, field);
                else if constexpr (std::is_same_v<T, qint64>) field = required ? r.integer(c.name) : r.integerOr(c.name, field);
                else if constexpr (std::is_same_v<T, bool>) field = r.flagOr(c.name, field);
                else if constexpr (std::is_same_v<T, std::optional<qint64>>) field = r.optionalInteger(c.name);
                else if constexpr (std::is_same_v<T, std::optional<QString>>) field = r.optionalText(c.name);
                else field = r.optionalNumber(c.name);
            },
            c.member);
    }
    return record;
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
