#include "core/utils/json_writer.h"
#include "test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <limits>

using namespace kestrova;

class JsonWriterTest : public QObject {
    Q_OBJECT
private slots:
    void reals_data() {
        QTest::addColumn<double>("number");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole") << 150.0 << QByteArray("150.0");
        QTest::newRow("zero") << 0.0 << QByteArray("0.0");
        QTest::newRow("negative whole") << -3.0 << QByteArray("-3.0");
        QTest::newRow("fraction") << 0.19 << QByteArray("0.19");
        QTest::newRow("sum that is not 0.3") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
        QTest::newRow("large, no exponent") << 1200000.0 << QByteArray("1200000.0");
        QTest::newRow("small, no exponent") << 0.0000001 << QByteArray("0.0000001");
        QTest::newRow("cents") << 1234.56 << QByteArray("1234.56");
    }
    void reals() {
        QFETCH(double, number);
        QFETCH(QByteArray, text);
        QCOMPARE(JsonWriter::realText(number), text);
        QCOMPARE(JsonWriter().value(number).bytes(), text);
    }

    void nonFiniteRealsAreNull() {
        JsonWriter w;
        w.beginArray().value(std::numeric_limits<double>::quiet_NaN()).value(std::numeric_limits<double>::infinity()).endArray();
        QCOMPARE(w.bytes(), QByteArray("[null,null]"));
    }

    void strings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("plain") << "abc" << QByteArray(R"("abc")");
        // (moc misreads raw strings holding backslashes, hence the escapes)
        QTest::newRow("quote and backslash") << "a\"b\\c" << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("controls") << QString("\n\r\t\b\f") + QChar(0x01) << QByteArray("\"\\n\\r\\t\\b\\f\\u0001\"");
        QTest::newRow("non-ASCII raw") << QString::fromUtf8("Café — 📱") << QString::fromUtf8("\"Café — 📱\"").toUtf8();
        QTest::newRow("slash untouched") << "a/b" << QByteArray(R"("a/b")");
    }
    void strings() {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        QCOMPARE(JsonWriter().value(text).bytes(), json);
        // What we write reads back as the same text.
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson("[" + json + "]", &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc.array().at(0).toString(), text);
    }

    void objectsKeepKeyOrderAndNest() {
        JsonWriter w;
        w.beginObject()
            .key(u"zeta").value(1)
            .key(u"alpha").beginArray().endArray()
            .key(u"mid").beginArray().beginObject().key(u"b").value(true).key(u"a").null().endObject().value(false).endArray()
            .key(u"empty").beginObject().endObject()
            .key(u"last").value("x")
            .key(u"utf16").value(u"é")
            .endObject();
        QCOMPARE(w.bytes(), QByteArray(R"({"zeta":1,"alpha":[],"mid":[{"b":true,"a":null},false],"empty":{},"last":"x","utf16":"é"})"));
    }

    void variantsByKind() {
        JsonWriter w;
        w.beginArray()
            .value(QVariant(qint64(7))).value(QVariant(2.0)).value(QVariant(QString("t")))
            .value(QVariant()).value(QVariant(QMetaType(QMetaType::QString))).value(QVariant(true))
            .endArray();
        QCOMPARE(w.bytes(), QByteArray(R"([7,2.0,"t",null,null,true])"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, JsonWriter().value(QVariant(QVariantMap{{"a", 1}})));
    }
};

KESTROVA_TEST(JsonWriterTest)
#include "json_writer_test.moc"
