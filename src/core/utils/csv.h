#pragma once
// CSV as the shop's files use it, written and read by one pair of rules: UTF-8, comma separators,
// double quotes only where a field needs them, records ended by CRLF when written and by CR, LF or
// CRLF when read, every field read back as the exact text written (a barcode keeps its zeros).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace kestrova::csv {

using Record = QStringList;

// A field as written: bare, or in double quotes (inner quotes doubled) when it holds a comma, a
// double quote, a carriage return or a line feed.
QString field(const QString& text);
// Fields joined with commas, each written by `field`.
QString record(const Record& fields);
// The records as UTF-8 without a byte-order mark, CRLF between records, none after the last.
QByteArray document(const QList<Record>& records);

// A real as the files write it: the shortest decimal text that reads back to the same number,
// with a point and at least one digit after it (120 is "120.0"); an exponent only below one
// millionth or from 1e21 on ("1e-7", "1e+21"). A non-finite value cannot be written.
QString realText(double value);

// A text field as the exports write it, safe to open in a spreadsheet: a text that begins with
// "=", "+", "-", "@", a tab or a carriage return and is not a plain number would run there as a
// formula, so it gets a leading apostrophe. So does a text whose apostrophe `unguarded` would
// otherwise take off ("'=x" is written "''=x"), so that unguarded(guarded(t)) == t for every t.
QString guarded(const QString& text);
// The text `guarded` was given: one leading apostrophe that `guarded` added is taken off.
QString unguarded(const QString& text);

// A file that cannot be read as CSV: invalid UTF-8, or a quoted field still open at the end. The
// message is French and names where it went wrong.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

// Splits UTF-8 bytes into records. A leading byte-order mark is ignored. A record without any
// field (an empty file, the end after a final line end) is dropped; an empty line elsewhere is a
// record of one empty field. Throws ReadError.
QList<Record> read(const QByteArray& bytes);

} // namespace kestrova::csv
