/*
 * Writes and reads CSV text. Writing goes from `document` through `record` to `field`, which
 * quotes where needed; reading decodes the bytes strictly, then walks the characters once with a
 * small state machine. Separately, `guarded` and `unguarded` add and remove the apostrophe that
 * keeps a spreadsheet from running a text; the reader and writer do not call them, so callers
 * must.
 */
#include "core/utils/csv.h"

#include "core/utils/decimal.h"
#include "core/utils/json_writer.h"

#include <QStringDecoder>
#include <charconv>
#include <cmath>

namespace kestrova::csv {

QString field(const QString& text) {
    const bool needsQuotes = text.contains(u',') || text.contains(u'"') || text.contains(u'\r')
                             || text.contains(u'\n');
    if (!needsQuotes) return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or the outer ones would be doubled
    // too: a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString record(const Record& fields) {
    QStringList written;
    written.reserve(fields.size());
    for (const QString& f : fields) written.append(field(f));
    return written.join(u',');
}

QByteArray document(const QList<Record>& records) {
    QStringList lines;
    lines.reserve(records.size());
    for (const Record& r : records) lines.append(record(r));
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

QString realText(double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("CSV: a non-finite number cannot be written");
    // Zero is handled first because it lies below 1e-6 and would otherwise be written with an
    // exponent.
    if (value == 0.0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    const double magnitude = std::fabs(value);
    char buffer[64];
    if (magnitude < 1e-6 || magnitude >= 1e21) {
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        if (ec != std::errc()) throw std::invalid_argument("CSV: number not writable");
        // to_chars gives "1e-07" or "1.5e+21": the files write the exponent without leading zeros.
        QString text = QString::fromLatin1(buffer, int(end - buffer));
        const qsizetype e = text.indexOf(u'e');
        // Skips the "e" and its sign: in "1e-07" the "e" is at 1, the exponent is "07", and the
        // result is "1e-" plus "7".
        QString exponent = text.mid(e + 2);
        while (exponent.size() > 1 && exponent.startsWith(u'0')) exponent.remove(0, 1);
        return text.left(e + 2) + exponent;
    }
    return QString::fromLatin1(JsonWriter::realText(value));
}

namespace {

// Looks past leading apostrophes to the first other character. "=x" and "'=x" need a guard; "-5"
// does not, being a number; a text of apostrophes alone does not either.
bool needsGuard(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\'') continue;  // an apostrophe in front of a guarded text is guarded too
        const bool trigger = c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
        return trigger && !parseNumber(text.mid(i).toString());
    }
    return false;
}

} // namespace

QString guarded(const QString& text) { return needsGuard(text) ? QString(u'\'' + text) : text; }

QString unguarded(const QString& text) {
    // The apostrophe goes only if the rest would have needed one: "'=x" gives "=x", while "'abc"
    // stays as it is.
    if (text.startsWith(u'\'') && needsGuard(QStringView(text).mid(1))) return text.mid(1);
    return text;
}

namespace {

QString decodeStrictly(const QByteArray& bytes) {
    // Stateless, as the whole file is decoded in one call and no later bytes can complete a cut
    // character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw ReadError("Le fichier n'est pas un texte UTF-8 valide");
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

} // namespace

QList<Record> read(const QByteArray& bytes) {
    const QString text = decodeStrictly(bytes);
    QList<Record> records;
    Record current;
    QString fieldText;
    // Tells the end of the file from a last record that lacks a line end.
    bool inRecord = false;  // something of the current record has been seen
    bool quoted = false;
    int line = 1;
    int quoteLine = 0;

    const auto endRecord = [&] {
        current.append(fieldText);
        records.append(current);
        current.clear();
        fieldText.clear();
        inRecord = false;
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // Two quotes inside a quoted field stand for one; the second is skipped so that it
                // does not close the field.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    fieldText += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // CRLF inside quotes counts as one line, at its line feed; a lone CR counts by
                // itself.
                if (c == u'\n' || (c == u'\r' && !(i + 1 < text.size() && text.at(i + 1) == u'\n'))) ++line;
                fieldText += c;
            }
            continue;
        }
        // A quote opens a quoted part even in the middle of a field: ab"c,d" reads as the single
        // field abc,d.
        if (c == u'"') {
            quoted = true;
            // Kept for the error message, which names the line where the quote opened rather than
            // the end of the file.
            quoteLine = line;
            inRecord = true;
        } else if (c == u',') {
            current.append(fieldText);
            fieldText.clear();
            inRecord = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
            endRecord();
            ++line;
        } else {
            fieldText += c;
            inRecord = true;
        }
    }
    if (quoted)
        throw ReadError(QStringLiteral("Guillemet non fermé à la ligne %1").arg(quoteLine).toStdString());
    // Closes a last record without a line end; after a final line end nothing is pending and no
    // empty record is added.
    if (inRecord) endRecord();
    return records;
}

} // namespace kestrova::csv
