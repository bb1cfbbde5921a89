/*
 * Checks how the CSV helpers write and read text, mostly through tables of input and expected
 * output. On the writing side come the quoting of one field, the apostrophe that stops a
 * spreadsheet from running a formula, the joining of records into bytes, and the text of real
 * numbers. On the reading side, bytes become records again, or a ReadError with a message for the
 * user. Several tests pair the two directions, so a change to one side that the other does not
 * follow shows up as a failed round trip.
 */
#include "core/utils/csv.h"
#include "test_registry.h"

#include <QTest>
#include <limits>

using namespace kestrova;

using Records = QList<csv::Record>;
// Lets a list of records be a column of test data, which has to be a type known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(Records)

class CsvTest : public QObject {
    Q_OBJECT
private slots:
    // Quotes are added only for a comma, a quote, a line feed or a carriage return.
    void fields_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Lait demi-écrémé" << "Lait demi-écrémé";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "Benali, Amine" << "\"Benali, Amine\"";
        QTest::newRow("quote doubled") << "Le \"petit\" café" << "\"Le \"\"petit\"\" café\"";
        QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
        // Blanks alone cause no quoting and are not trimmed.
        QTest::newRow("spaces stay bare") << "  x  " << "  x  ";
    }
    void fields() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(csv::field(text), written);
    }

    // A text that a spreadsheet would run as a formula is written with an apostrophe in front,
    // and read back as it was.
    void formulaGuard_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("command") << "=cmd|' /C calc'!A0" << "'=cmd|' /C calc'!A0";
        QTest::newRow("at sign") << "@SUM(1+1)" << "'@SUM(1+1)";
        QTest::newRow("plus") << "+Frais" << "'+Frais";
        QTest::newRow("minus word") << "-Promo" << "'-Promo";
        QTest::newRow("tab") << "\tx" << "'\tx";
        QTest::newRow("carriage return") << "\r=1" << "'\r=1";
        // A sign with nothing after it is not a number, so it is guarded.
        QTest::newRow("lone sign") << "-" << "'-";
        // Begins with a sign like a formula, but numbers are exempt so that they stay numbers in
        // the spreadsheet.
        QTest::newRow("negative number stays") << "-5" << "-5";
        QTest::newRow("number with exponent stays") << "+1e3" << "+1e3";
        // Reads as a signed number, so the same exemption covers it.
        QTest::newRow("phone number stays") << "+213555123456" << "+213555123456";
        QTest::newRow("plain") << "Café" << "Café";
        QTest::newRow("formula inside stays") << "a=b" << "a=b";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("own apostrophe") << "'abc" << "'abc";
        QTest::newRow("lone apostrophe") << "'" << "'";
        // The text's own apostrophe needs a second one in front. Written bare, '=x would lose its
        // apostrophe on reading and come back as =x.
        QTest::newRow("apostrophe before a formula") << "'=x" << "''=x";
        // No second apostrophe is needed: -5 is never guarded, so the reader knows that this one
        // belongs to the text.
        QTest::newRow("apostrophe before a number") << "'-5" << "'-5";
    }
    void formulaGuard() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(csv::guarded(text), written);
        QCOMPARE(csv::unguarded(written), text);
    }

    void documentEndsRecordsWithCrlfButNotTheLast() {
        // The bytes are UTF-8 without a byte-order mark, and the comma inside the name forces
        // quotes.
        const QByteArray bytes = csv::document({{"nom", "points"}, {"Café, Amine", "12"}});
        QCOMPARE(bytes, QByteArray("nom,points\r\n\"Caf\xc3\xa9, Amine\",12"));
        QVERIFY(!bytes.startsWith("\xef\xbb\xbf"));
    }

    void reals_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole price") << 120.0 << "120.0";
        QTest::newRow("rate") << 0.19 << "0.19";
        QTest::newRow("zero") << 0.0 << "0.0";
        // The number comparison in reals() takes -0.0 and 0.0 as equal, so only the text
        // comparison guards the sign.
        QTest::newRow("negative zero keeps its sign") << -0.0 << "-0.0";
        QTest::newRow("negative") << -2.5 << "-2.5";
        // The sum is not the double nearest to 0.3, so all 17 digits are needed to read the same
        // value back.
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004";
        // Fixed notation runs from here up to, but not including, 1e21. Whole values in that range
        // end in ".0".
        QTest::newRow("one millionth stays fixed") << 0.000001 << "0.000001";
        QTest::newRow("below a millionth") << 0.0000001 << "1e-7";
        QTest::newRow("below a millionth, digits") << 0.00000015 << "1.5e-7";
        // Only the shortest digits that identify the double are kept, 12345678901234568, and a
        // zero fills the remaining place.
        QTest::newRow("large but below 1e21") << 123456789012345678.0 << "123456789012345680.0";
        QTest::newRow("1e21") << 1e21 << "1e+21";
    }
    void reals() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(csv::realText(value), text);
        QCOMPARE(text.toDouble(), value);
    }

    void nonFiniteRealsAreRefused() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, csv::realText(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, csv::realText(std::numeric_limits<double>::infinity()));
    }

    void reading_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Records>("records");
        // No bytes means no records, not one record with an empty field.
        QTest::newRow("empty file") << QByteArray() << Records{};
        // A line end closes a record and opens no new one, so the last one adds nothing.
        QTest::newRow("line feeds, final end dropped")
            << QByteArray("a,b\nc,d\n") << Records{{"a", "b"}, {"c", "d"}};
        QTest::newRow("crlf") << QByteArray("a,b\r\nc,d") << Records{{"a", "b"}, {"c", "d"}};
        QTest::newRow("bare carriage returns") << QByteArray("a,b\rc,d\r") << Records{{"a", "b"}, {"c", "d"}};
        QTest::newRow("empty line in the middle is one empty field")
            << QByteArray("a\n\nb") << Records{{"a"}, {""}, {"b"}};
        QTest::newRow("quoted comma, line end and quote")
            << QByteArray("\"1,5\",\"x\r\ny\",\"a\"\"b\"") << Records{{"1,5", "x\r\ny", "a\"b"}};
        // Fields stay text, so a barcode keeps its zeros, and a comma at the very end yields one
        // more, empty field.
        QTest::newRow("leading zeros and blanks kept")
            << QByteArray("0012345678905, Lait ,") << Records{{"0012345678905", " Lait ", ""}};
        // The literal is split after the mark because the b and a of "barcode" are hexadecimal
        // digits and would be taken into the escape.
        QTest::newRow("byte-order mark ignored")
            << QByteArray("\xef\xbb\xbf" "barcode,title") << Records{{"barcode", "title"}};
    }
    void reading() {
        QFETCH(QByteArray, bytes);
        QFETCH(Records, records);
        QCOMPARE(csv::read(bytes), records);
    }

    void writtenDocumentReadsBack() {
        const Records records{{"nom", "telephone"}, {"Le \"petit\", café", ""}, {"multi\r\nligne", "0555"}};
        QCOMPARE(csv::read(csv::document(records)), records);
    }

    void unreadableFilesSayWhere_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("unclosed quote")
            << QByteArray("a,b\nc,\"open\nstill open") << "Guillemet non fermé à la ligne 2";
        QTest::newRow("invalid UTF-8") << QByteArray("a,\xff\xfe,b") << "Le fichier n'est pas un texte UTF-8 valide";
        // The byte c3 starts a two-byte character, so the decoder must also be checked at the end
        // of the input, not only on bad bytes along the way.
        QTest::newRow("truncated last character") << QByteArray("a,\xc3") << "Le fichier n'est pas un texte UTF-8 valide";
    }
    void unreadableFilesSayWhere() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        try {
            csv::read(bytes);
            QFAIL("the file was read");
        } catch (const csv::ReadError& e) {
            QCOMPARE(e.message(), message);
        }
    }
};

KESTROVA_TEST(CsvTest)
#include "csv_test.moc"
