/*
 * Pins down what the phone link reads and what it sends, mostly by exact text. On the way in, the
 * tests cover the split of a message into type and payload, the phone's time forms, the JSON
 * grammar, the bounds on a sale, and batches where one bad sale must not lose the others. On the
 * way out, replies are compared byte for byte, so a change of key order, spacing or number format
 * fails here. A slot ending in _data fills rows, and Qt Test then runs the slot of the same name
 * once per row. The slots share no state and need no order.
 */
#include "core/phone_link/json_grammar.h"
#include "core/phone_link/phone_protocol.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

class PhoneProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void splitCommand_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("payload");
        QTest::newRow("type alone") << "PING" << "PING" << "";
        QTest::newRow("type and colon") << "PING:" << "PING" << "";
        // An empty text is not an error at this level: it gives an empty type and an empty
        // payload, and so does the type half of ":x" below. Whoever acts on the command has to
        // cope with a type that is empty.
        QTest::newRow("no type") << "" << "" << "";
        QTest::newRow("colon only") << ":x" << "" << "x";
        // The cut is at the first colon only. JSON is full of colons, so cutting at the last one,
        // or at each, would break the payload.
        QTest::newRow("payload with colons") << R"(SALE:{"notes":"a:b","t":"09:05"})" << "SALE" << R"({"notes":"a:b","t":"09:05"})";
    }
    void splitCommand() {
        QFETCH(QString, text);
        const phone::Command command = phone::splitCommand(text);
        QTEST(command.type, "type");
        QTEST(command.payload, "payload");
    }

    void phoneTime_data() {
        QTest::addColumn<QString>("text");
        // Accepted forms come out in one shape, with a "T" and exactly three decimals, so that
        // stored times compare correctly as text.
        QTest::addColumn<QString>("iso");  // empty: refused
        QTest::newRow("microseconds") << "2025-03-07T09:05:03.250417" << "2025-03-07T09:05:03.250";
        // Digits past the third are cut, not rounded. Rounding here would carry through seconds,
        // minutes and hours to 2025-03-08T00:00:00.000 and move the sale to the next day.
        QTest::newRow("microseconds not rounded up") << "2025-03-07T23:59:59.999999" << "2025-03-07T23:59:59.999";
        QTest::newRow("milliseconds") << "2025-03-07T09:05:03.250" << "2025-03-07T09:05:03.250";
        // The digits are a decimal fraction, not a count of milliseconds: ".5" is 500 ms, not 5.
        QTest::newRow("one digit") << "2025-03-07T09:05:03.5" << "2025-03-07T09:05:03.500";
        QTest::newRow("no fraction") << "2025-03-07T09:05:03" << "2025-03-07T09:05:03.000";
        QTest::newRow("space separator") << "2025-03-07 09:05:03.250" << "2025-03-07T09:05:03.250";
        QTest::newRow("leap day") << "2024-02-29T12:00:00" << "2024-02-29T12:00:00.000";
        QTest::newRow("seven digits") << "2025-03-07T09:05:03.2504171" << "2025-03-07T09:05:03.250";
        QTest::newRow("twelve digits") << "2025-03-07T09:05:03.999999999999" << "2025-03-07T09:05:03.999";
        QTest::newRow("comma") << "2025-03-07T09:05:03,25" << "2025-03-07T09:05:03.250";
        QTest::newRow("no seconds") << "2025-03-07T09:05" << "2025-03-07T09:05:00.000";
        QTest::newRow("no seconds, space") << "2025-03-07 09:05" << "2025-03-07T09:05:00.000";
        QTest::newRow("point without digits") << "2025-03-07T09:05:03." << "";
        // A fraction is accepted after seconds only. "09:05.5" could mean half a minute or five
        // seconds, so it is refused rather than guessed.
        QTest::newRow("fraction without seconds") << "2025-03-07T09:05.5" << "";
        QTest::newRow("minute 60") << "2025-03-07T09:60" << "";
        QTest::newRow("date only") << "2025-03-07" << "";
        // 2025 is not a leap year, so the date is refused instead of sliding to 1 March; the 2024
        // row above shows the same day accepted when it exists.
        QTest::newRow("no such day") << "2025-02-29T12:00:00" << "";
        // Hour 24, sometimes written for the end of a day, is refused rather than turned into
        // midnight of the next date.
        QTest::newRow("hour 24") << "2025-03-07T24:00:00" << "";
        QTest::newRow("French form") << "07/03/2025 09:05:03" << "";
        QTest::newRow("trailing text") << "2025-03-07T09:05:03 x" << "";
        QTest::newRow("zone out of range") << "2025-03-07T09:05:03+25:00" << "";
        QTest::newRow("empty") << "" << "";
    }
    void phoneTime() {
        QFETCH(QString, text);
        QFETCH(QString, iso);
        const auto result = phone::phoneTimeToIso(text);
        if (iso.isEmpty()) {
            QVERIFY2(!result, qPrintable(*result));
        } else {
            // QVERIFY leaves the slot when the result is empty, so the dereference below it is
            // reached only with a value.
            QVERIFY(result);
            QCOMPARE(*result, iso);
        }
    }

    // A zone suffix names another clock: the stored time is the same instant in local time, as
    // Qt's own ISO reader computes it.
    void phoneTimeWithZone_data() {
        QTest::addColumn<QString>("text");
        // The same instant, spelt in a form Qt's reader takes. Where the phone's spelling is
        // looser, as "-0230" or ".7-03", this column writes it out in full as "-02:30" or
        // ".700-03:00".
        QTest::addColumn<QString>("qtIso");
        QTest::newRow("UTC") << "2025-07-01T22:30:00.125Z" << "2025-07-01T22:30:00.125Z";
        QTest::newRow("offset with colon") << "2025-01-15T09:05:03+05:30" << "2025-01-15T09:05:03+05:30";
        QTest::newRow("offset without colon") << "2025-01-15T09:05:03-0230" << "2025-01-15T09:05:03-02:30";
        QTest::newRow("hours only") << "2025-01-15 09:05:03.7-03" << "2025-01-15T09:05:03.700-03:00";
    }
    void phoneTimeWithZone() {
        QFETCH(QString, text);
        QFETCH(QString, qtIso);
        // The expected text is computed because it depends on the zone of the machine running the
        // test. At UTC+2, 22:30:00.125Z becomes 00:30:00.125 of the following day; a fixed text
        // would pass in one zone and fail in another.
        const QDateTime expected = QDateTime::fromString(qtIso, Qt::ISODateWithMs);
        // Separates a badly written row from a parser fault: without this check an unreadable
        // qtIso would show up as a wrong conversion.
        QVERIFY(expected.isValid());
        // A refusal is turned into the word "refused", so it appears as a plain mismatch instead
        // of reading an empty result.
        QCOMPARE(phone::phoneTimeToIso(text).value_or("refused"),
                 expected.toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz"));
    }

    // The replies are built while the rows are made, and the slot only compares bytes. They share
    // one frame: "RESP:", a name, a colon, the JSON if there is some, and a line feed. PONG has no
    // JSON but keeps its second colon.
    void replies_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("pong") << phone::pongReply() << QByteArray("RESP:PONG:\n");
        // The line feed is a separate literal because a raw string would keep the backslash and
        // the "n" as two characters. The compiler joins the two pieces.
        QTest::newRow("status") << phone::statusReply(true, 42, "2025-03-07T09:05:03.250")
                                << QByteArray(R"(RESP:STATUS:{"app":"QOR Kestrova","version":"0.1","db_ok":true,"products_count":42,"timestamp":"2025-03-07T09:05:03.250"})" "\n");
        // With the database down, the count passed in is ignored: 42 goes in and 0 is sent.
        QTest::newRow("status, database down") << phone::statusReply(false, 42, "2025-03-07T09:05:03.250")
                                << QByteArray(R"(RESP:STATUS:{"app":"QOR Kestrova","version":"0.1","db_ok":false,"products_count":0,"timestamp":"2025-03-07T09:05:03.250"})" "\n");
        QTest::newRow("sale ok") << phone::saleOkReply(17) << QByteArray("RESP:SALE_OK:{\"sale_id\":17}\n");
        QTest::newRow("sale error") << phone::saleErrReply(QString::fromUtf8("Caisse mobile désactivée sur ce PC"))
                                    << QString::fromUtf8("RESP:SALE_ERR:{\"error\":\"Caisse mobile désactivée sur ce PC\"}\n").toUtf8();
        // Quotes inside the message must be escaped, or the JSON string would end at the first
        // one.
        QTest::newRow("sale error, quoted") << phone::saleErrReply("Sale: \"date_time\" must be text")
                                            << QByteArray("RESP:SALE_ERR:{\"error\":\"Sale: \\\"date_time\\\" must be text\"}\n");
        QTest::newRow("batch result") << phone::syncResultReply(2, 1) << QByteArray("RESP:SYNC_RESULT:{\"processed\":2,\"errors\":1}\n");
        // The "error" key appears only when a reason is passed; the row above, called with two
        // arguments, has none.
        QTest::newRow("batch refused") << phone::syncResultReply(0, 0, QStringLiteral("non"))
                                       << QByteArray("RESP:SYNC_RESULT:{\"processed\":0,\"errors\":0,\"error\":\"non\"}\n");
        QTest::newRow("empty catalogue") << phone::catalogReply({}, "2025-03-07T09:05:03.250")
                                         << QByteArray(R"(RESP:CATALOG:{"products":[],"timestamp":"2025-03-07T09:05:03.250","count":0})" "\n");
    }
    void replies() {
        QFETCH(QByteArray, reply);
        QTEST(reply, "bytes");
    }

    // Fixes how values are written as well as the order of keys. Amounts and stock keep a decimal
    // even when whole (100 gives 100.0), pack and carton quantities are plain integers, flags are
    // 1 or 0, and a missing category or price is null rather than left out.
    void catalogueProductsInColumnOrder() {
        Product p;
        p.id = 7;
        p.barcode = "6130000000017";
        p.title = QString::fromUtf8("Thé vert « menthe »");
        p.purchasePrice = 100;
        p.retailPrice = 150;
        p.taxRate = 0.19;
        p.stockQty = 12.5;
        p.minStock = 5;
        p.createdAt = "2025-03-07T09:00:00.000";
        p.updatedAt = "2025-03-07T09:05:00.000";
        p.packEnabled = true;
        p.packQuantity = 6;
        p.packPrice = 850;
        // The second product is a copy with the optional fields swapped, so both the null and the
        // filled form of category, pack_price and carton_price are covered. The pack quantity of 6
        // is still sent although the pack is switched off.
        Product q = p;
        q.id = 8;
        q.category = "Boissons";
        q.packEnabled = false;
        q.packPrice.reset();
        q.cartonEnabled = true;
        q.cartonPrice = 1600.5;
        const QByteArray expected = QString::fromUtf8(
            R"(RESP:CATALOG:{"products":[)"
            R"({"id":7,"barcode":"6130000000017","title":"Thé vert « menthe »","purchase_price":100.0,"retail_price":150.0,)"
            R"("tax_rate":0.19,"stock_qty":12.5,"min_stock":5.0,"category":null,"unit":"pcs","created_at":"2025-03-07T09:00:00.000",)"
            R"("updated_at":"2025-03-07T09:05:00.000","unit_type":"piece","pack_enabled":1,"pack_name":"Pack","pack_quantity":6,)"
            R"("pack_price":850.0,"carton_enabled":0,"carton_name":"Carton","carton_quantity":1,"carton_price":null},)"
            R"({"id":8,"barcode":"6130000000017","title":"Thé vert « menthe »","purchase_price":100.0,"retail_price":150.0,)"
            R"("tax_rate":0.19,"stock_qty":12.5,"min_stock":5.0,"category":"Boissons","unit":"pcs","created_at":"2025-03-07T09:00:00.000",)"
            R"("updated_at":"2025-03-07T09:05:00.000","unit_type":"piece","pack_enabled":0,"pack_name":"Pack","pack_quantity":6,)"
            R"("pack_price":null,"carton_enabled":1,"carton_name":"Carton","carton_quantity":1,"carton_price":1600.5})"
            R"(],"timestamp":"2025-03-07T09:05:03.250","count":2})" "\n").toUtf8();
        QCOMPARE(phone::catalogReply({p, q}, "2025-03-07T09:05:03.250"), expected);
    }

    void batchSortsByTimeKeepingTiesInOrder() {
        // The total serves as a label: after sorting, it tells which sale stands where.
        auto sale = [](const char* time, double total) {
            return QStringLiteral(R"({"sale":{"date_time":"%1","total_amount":%2,"tax_amount":0,"payment_mode":"cash"},"items":[]})")
                .arg(QLatin1String(time)).arg(total);
        };
        QList<phone::PhoneSale> batch = phone::parseSaleBatch(QStringLiteral(R"({"sales":[%1,%2,%3,%4]})")
            .arg(sale("2025-03-07 11:00:00", 1), sale("2025-03-07T09:00:00.5", 2), sale("2025-03-07T11:00:00", 3),
                 sale("2025-03-06T23:00:00", 4))).sales;
        // Compared as raw text, a space sorts before "T", so sale 1 at 11:00 would land ahead of
        // sale 2 at 09:00 and give 4, 1, 2, 3. Parsing brings the times to one form first, and a
        // stable sort then keeps 1 before 3.
        phone::sortByDateTime(batch);
        QList<double> totals;
        for (const auto& s : batch) totals << s.sale.totalAmount;
        // The space form is read as the same time as the "T" form, so 11:00 keeps the phone's order.
        QCOMPARE(totals, (QList<double>{4, 2, 1, 3}));
    }

    // The standard grammar, where Qt's own reader is lenient or the phone's text is hostile.
    void jsonGrammar_data() {
        QTest::addColumn<QString>("text");
        // Positions count from 0. In {"q":.5} the point is the sixth character, hence position 5.
        QTest::addColumn<QString>("fault");  // "position N : why"; empty: valid
        QTest::newRow("object") << " {\"a\":[1,-0.5e+3,true,false,null,{}],\"b\":\"\\u00e9\\n\\\"\\/\"} " << "";
        // A number too small for a double is accepted, while one too large is refused further
        // down, since it would have no finite value.
        QTest::newRow("tiny number") << "1e-400" << "";
        QTest::newRow("leading point") << R"({"q":.5})" << "position 5 : valeur attendue";
        QTest::newRow("trailing point") << R"({"q":5.})" << "position 7 : chiffre attendu après le point";
        // The "0" is already a complete number, so the fault is the "1" after it, where a comma or
        // a bracket should stand.
        QTest::newRow("leading zero") << "[01]" << "position 2 : « , » ou « ] » attendu";
        QTest::newRow("plus sign") << "[+1]" << "position 1 : valeur attendue";
        QTest::newRow("bare minus") << "[-]" << "position 2 : nombre mal formé";
        QTest::newRow("empty exponent") << "[1e]" << "position 3 : exposant mal formé";
        // A number that is too large, like a misspelt word, is reported where it starts; a
        // malformed one is reported at the character that breaks it.
        QTest::newRow("too large") << "[1e999]" << "position 1 : nombre trop grand";
        QTest::newRow("unknown escape") << R"(["a\x41b"])" << "position 4 : échappement inconnu";
        QTest::newRow("short unicode escape") << R"(["\u12"])" << "position 3 : échappement \\u sans quatre chiffres hexadécimaux";
        QTest::newRow("raw tab in a string") << "[\"a\tb\"]" << "position 3 : caractère de contrôle dans une chaîne";
        QTest::newRow("raw line feed in a string") << "[\"a\nb\"]" << "position 3 : caractère de contrôle dans une chaîne";
        // The position equals the length of the text: the fault is found at its end.
        QTest::newRow("unterminated string") << "[\"abc" << "position 5 : chaîne non terminée";
        QTest::newRow("trailing comma") << "[1,]" << "position 3 : valeur attendue";
        QTest::newRow("trailing comma in an object") << R"({"a":1,})" << "position 7 : nom de clé entre guillemets attendu";
        QTest::newRow("single quotes") << "{'a':1}" << "position 1 : nom de clé entre guillemets attendu";
        QTest::newRow("missing colon") << R"({"a" 1})" << "position 5 : « : » attendu";
        QTest::newRow("misspelt word") << "[tru]" << "position 1 : valeur inconnue";
        QTest::newRow("two values") << "{} {}" << "position 3 : texte après la valeur";
        QTest::newRow("empty") << "" << "position 0 : valeur attendue";
        // The brackets sit at positions 0 to kMaxJsonDepth, so the first one too many is at
        // kMaxJsonDepth itself. The last row shows that exactly kMaxJsonDepth levels still pass.
        QTest::newRow("too deep") << QString(phone::kMaxJsonDepth + 1, u'[') + QString(phone::kMaxJsonDepth + 1, u']')
                                  << QStringLiteral("position %1 : imbrication trop profonde").arg(phone::kMaxJsonDepth);
        QTest::newRow("as deep as allowed") << QString(phone::kMaxJsonDepth, u'[') + QString(phone::kMaxJsonDepth, u']') << "";
    }
    void jsonGrammar() {
        QFETCH(QString, text);
        QFETCH(QString, fault);
        const auto error = phone::jsonGrammarError(text);
        if (fault.isEmpty()) QVERIFY2(!error, qPrintable(error.value_or(QString())));
        else QCOMPARE(error.value_or("valid"), "JSON invalide (" + QString(fault).replace(fault.indexOf(" : "), 0, ")"));
    }

    // Values a shop can mean pass; beyond the bounds, and ids that leave the program no room, the
    // sale is refused whole with the reason.
    void saleBounds_data() {
        QTest::addColumn<QString>("sale");  // extra keys of "sale"
        QTest::addColumn<QString>("line");  // keys of the one line
        QTest::addColumn<QString>("refusal");  // empty: read
        // The bounds are inclusive, and a negative price is allowed as long as its size stays
        // within them.
        QTest::newRow("at the bounds") << R"("id":1000000000,"total_amount":1000000000,)"
                                       << R"("id":1000000000,"product_id":2147483647,"quantity":1000000,"unit_price":-1e9)" << "";
        QTest::newRow("quantity 1e308") << "" << R"("quantity":1e308,"unit_price":1)"
                                        << "Ligne refusée : « quantity » vaut 1e+308, au-delà de ±1000000";
        QTest::newRow("multiplier 1.797e308") << "" << R"("quantity":1,"unit_price":1,"unit_multiplier":1.797e308)"
                                              << "Ligne refusée : « unit_multiplier » vaut 1.797e+308, au-delà de ±1000000";
        // Each factor is within its own bound, but 10000 × 1000 = 10000000 is not. The product is
        // what moves the stock, so it is checked as well.
        QTest::newRow("stock movement") << "" << R"("quantity":10000,"unit_price":1,"unit_multiplier":1000)"
                                        << "Ligne refusée : « quantity × unit_multiplier » vaut 10000000, au-delà de ±1000000";
        QTest::newRow("unit price") << "" << R"("quantity":1,"unit_price":1e12)"
                                    << "Ligne refusée : « unit_price » vaut 1e+12, au-delà de ±1000000000";
        // The message shows the value as read, not the phone's spelling: -2e9 is reported as
        // -2000000000.
        QTest::newRow("total") << R"("total_amount":-2e9,)" << R"("quantity":1,"unit_price":1)"
                               << "Vente refusée : « total_amount » vaut -2000000000, au-delà de ±1000000000";
        QTest::newRow("cash given") << R"("cash_given":1e300,)" << R"("quantity":1,"unit_price":1)"
                                    << "Vente refusée : « cash_given » vaut 1e+300, au-delà de ±1000000000";
        // The message repeats the id digit for digit. Read through a double, it would come back as
        // 9223372036854775808.
        QTest::newRow("largest sale id") << R"("id":9223372036854775807,)" << R"("quantity":1,"unit_price":1)"
                                         << "Vente refusée : « id » vaut 9223372036854775807, hors de 1 à 1000000000";
        QTest::newRow("sale id past the room") << R"("id":1000000001,)" << R"("quantity":1,"unit_price":1)"
                                               << "Vente refusée : « id » vaut 1000000001, hors de 1 à 1000000000";
        QTest::newRow("sale id 0") << R"("id":0,)" << R"("quantity":1,"unit_price":1)"
                                   << "Vente refusée : « id » vaut 0, hors de 1 à 1000000000";
        QTest::newRow("negative line id") << "" << R"("id":-5,"quantity":1,"unit_price":1)"
                                          << "Ligne refusée : « id » vaut -5, hors de 1 à 1000000000";
        // One more than a signed 32-bit integer holds. Product ids may go up to that limit, while
        // sale and line ids stop at 1000000000.
        QTest::newRow("product id beyond 32 bits") << "" << R"("product_id":2147483648,"quantity":1,"unit_price":1)"
                                                   << "Ligne refusée : « product_id » vaut 2147483648, hors de 1 à 2147483647";
    }
    void saleBounds() {
        QFETCH(QString, sale);
        QFETCH(QString, line);
        QFETCH(QString, refusal);
        // Added only when the row does not set its own total, so the key is not written twice.
        // Text in this column must end with a comma, because "date_time" follows it directly.
        if (!sale.contains("total_amount")) sale += R"("total_amount":1,)";
        const QString payload = QStringLiteral(R"({"sale":{%1"date_time":"2025-03-07T09:00:00","tax_amount":0,"payment_mode":"cash"},"items":[{%2}]})")
                                    .arg(sale, line);
        // Both ways of failing are covered: a sale read despite an expected refusal fails inside
        // the try, and an unexpected refusal fails in the catch, where its message is compared
        // with an empty text.
        try {
            phone::parseSale(payload);
            QVERIFY2(refusal.isEmpty(), "read, but should have been refused");
        } catch (const phone::BadPhoneSale& e) {
            QCOMPARE(QString::fromUtf8(e.what()), refusal);
        }
    }

    // One element that cannot be read is refused alone, with its reason; a text that is not JSON
    // refuses the whole batch.
    void batchKeepsTheReadableSales() {
        const QString ok = R"({"sale":{"date_time":"2025-03-07T09:00","total_amount":1,"tax_amount":0,"payment_mode":"cash"},"items":[]})";
        const QString noTime = R"({"sale":{"total_amount":2,"tax_amount":0,"payment_mode":"cash"},"items":[]})";
        const QString badTime = R"({"sale":{"date_time":"07/03/2025","total_amount":3,"tax_amount":0,"payment_mode":"cash"},"items":[]})";
        // %1 stands twice, so the batch holds five elements: readable, no time, a bare number, a
        // bad time, readable. Two sales and three errors follow, and the good sale at the end
        // shows that reading goes on after a failure.
        const phone::SaleBatch batch = phone::parseSaleBatch(QStringLiteral(R"({"sales":[%1,%2,7,%3,%1]})").arg(ok, noTime, badTime));
        QCOMPARE(batch.sales.size(), 2);
        QCOMPARE(batch.sales.first().sale.dateTime, QString("2025-03-07T09:00:00.000"));
        QCOMPARE(batch.errors.size(), 3);
        // Errors keep the order of the batch, so the second one belongs to the bare 7.
        QCOMPARE(batch.errors[1], QString("Vente invalide : un objet est attendu"));
        QVERIFY(batch.errors[2].contains("07/03/2025"));
        // ".5" breaks the JSON grammar itself, so the readable sale before it is not kept either:
        // the call throws instead of returning a partial batch.
        QVERIFY_THROWS_EXCEPTION(phone::BadPhoneSale, phone::parseSaleBatch(QStringLiteral(R"({"sales":[%1,{"q":.5}]})").arg(ok)));
    }
};

// The include below must stay after the class: it brings in the code moc generates for Q_OBJECT,
// which needs the full definition in this same source.
KESTROVA_TEST(PhoneProtocolTest)
#include "phone_protocol_test.moc"
