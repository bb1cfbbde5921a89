#include "core/phone_link/barcode_tcp_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/phone_link/phone_protocol.h"
#include "core/phone_link/phone_sale_store.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/clock.h"
#include "test_database.h"
#include "test_registry.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

// A phone: a real client socket on 127.0.0.1. The server runs on this same event loop, so every
// wait spins it rather than blocking.
class Phone {
public:
    explicit Phone(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }

    void send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // The bytes received once at least `size` have arrived (or the time-out passed).
    QByteArray receive(qsizetype size, int timeoutMs = 10000) {
        if (!QTest::qWaitFor([&] { return received().size() >= size; }, timeoutMs))
            QTest::qFail("fewer bytes than awaited", __FILE__, __LINE__);
        return received_;
    }
    // One reply line (line feed included), empty after the time-out.
    QByteArray replyLine(int timeoutMs = 10000) {
        if (!QTest::qWaitFor([&] { return received().contains('\n'); }, timeoutMs))
            QTest::qFail("no reply line", __FILE__, __LINE__);
        const qsizetype lf = received_.indexOf('\n');
        if (lf < 0) return {};
        const QByteArray line = received_.left(lf + 1);
        received_.remove(0, lf + 1);
        return line;
    }
    // Everything received before the reply to a status request sent now: the server handles the
    // lines of a phone in order, so this is exactly what the earlier lines produced.
    QByteArray repliesBeforeStatus() {
        send("CMD:STATUS\n");
        const auto statusStart = [&] { return received().indexOf("RESP:STATUS:"); };
        if (!QTest::qWaitFor([&] { const auto at = statusStart(); return at >= 0 && received_.indexOf('\n', at) >= 0; }, 10000))
            QTest::qFail("no status reply", __FILE__, __LINE__);
        const qsizetype at = statusStart();
        if (at < 0) return "(no status reply) " + received_;
        const QByteArray before = received_.left(at);
        received_.remove(0, received_.indexOf('\n', at) + 1);
        return before;
    }
    bool waitClosed(int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    QTcpSocket socket;

private:
    const QByteArray& received() {
        received_ += socket.readAll();
        return received_;
    }
    QByteArray received_;
};

qint64 count(const QString& sql, const QVariantList& args = {}) {
    return DatabaseService::instance().adapter().rawQuery(sql, args).first().first().toLongLong();
}

TestDatabase* fixture = nullptr;

// Rows seeded straight into the live store, as another till's earlier work (not journaled).
DatabaseAdapter& seedStore() { return fixture->unjournaled(); }

qint64 addProduct(const QString& barcode, const QString& title, double stock) {
    seedStore().rawInsert(
        "INSERT INTO products (barcode, title, purchase_price, retail_price, tax_rate, stock_qty, min_stock, "
        "created_at, updated_at) VALUES (?, ?, 100, 150, 0.19, ?, 5, '2025-03-01T08:00:00.000', '2025-03-01T08:00:00.000')",
        {barcode, title, stock});
    return count("SELECT id FROM products WHERE barcode = ?", {barcode});
}

double stockOf(qint64 productId) {
    return DatabaseService::instance().adapter().rawQuery("SELECT stock_qty FROM products WHERE id = ?", {productId})
        .first().value("stock_qty").toDouble();
}

void addManyProducts(int n) {
    seedStore().transaction([n](DatabaseAdapter& tx) {
        for (int i = 0; i < n; ++i)
            tx.rawInsert("INSERT INTO products (barcode, title, created_at, updated_at) VALUES (?, ?, '', '')",
                         {QString::number(i), QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0'))});
    });
}

QByteArray saleJson(const QString& dateTime, double total, const QString& items = {}, const QString& extra = {}) {
    return QStringLiteral(R"({"sale":{%1"date_time":"%2","total_amount":%3,"tax_amount":0.0,"payment_mode":"cash"},"items":[%4]})")
        .arg(extra, dateTime).arg(total).arg(items).toUtf8();
}

} // namespace

class BarcodeTcpServiceTest : public QObject {
    Q_OBJECT

    BarcodeTcpService& service = BarcodeTcpService::instance();
    std::unique_ptr<TestDatabase> db;
    quint16 port = 0;

    // A phone that the server has taken as its current connection.
    std::unique_ptr<Phone> connectPhone() {
        auto phone = std::make_unique<Phone>(port);
        if (!phone->socket.waitForConnected(5000)) return phone;
        // Served once its first command is answered.
        phone->repliesBeforeStatus();
        return phone;
    }

private slots:
    void initTestCase() {
        QVERIFY(service.start(0));
        port = service.serverPort();
        QVERIFY(port != 0);
        QVERIFY(service.start(0));  // a second start keeps the one listening socket
        QCOMPARE(service.serverPort(), port);
    }

    // A test with engine rows runs on the live store of its row (the local file, or the server).
    void useEngine(const QString& engine) {
        fixture = nullptr;
        db.reset();
        db = std::make_unique<TestDatabase>(engine);
        fixture = db.get();
        ConfigRepository().setMobilePosEnabled(true);
    }

    void init() {
        db = std::make_unique<TestDatabase>();
        fixture = db.get();
        ConfigRepository().setMobilePosEnabled(true);
        Clock::setFixed(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3, 250)));
    }

    void cleanup() {
        // Every test closes its phones; the server must notice and wait for the next one.
        QTRY_VERIFY(!service.isPhoneConnected());
        Clock::reset();
        fixture = nullptr;
        db.reset();
    }

    void framing_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("one line") << QList<QByteArray>{"6130000000017\n"} << QStringList{"6130000000017"};
        QTest::newRow("line split across writes") << QList<QByteArray>{"6130", "0000", "00017\n"} << QStringList{"6130000000017"};
        QTest::newRow("two lines in one segment") << QList<QByteArray>{"A1\nB2\n"} << QStringList{"A1", "B2"};
        QTest::newRow("line end in the next write") << QList<QByteArray>{"A", "B\nC", "D\n"} << QStringList{"AB", "CD"};
        QTest::newRow("CRLF") << QList<QByteArray>{"ABC\r\n"} << QStringList{"ABC"};
        QTest::newRow("blank lines and spaces") << QList<QByteArray>{"\n   \n\r\n\t X 1 \n"} << QStringList{"X 1"};
        QTest::newRow("character split across writes") << QList<QByteArray>{"caf\xC3", "\xA9\n"} << QStringList{"café"};
        QTest::newRow("four-byte character split") << QList<QByteArray>{"\xF0\x9F", "\x93\xB1\n"} << QStringList{"📱"};
        QTest::newRow("bad byte kept as replacement") << QList<QByteArray>{"A\xFF" "B\n"} << QStringList{"A\uFFFDB"};
        QTest::newRow("lower-case prefix is a code") << QList<QByteArray>{"cmd:PING\n"} << QStringList{"cmd:PING"};
    }
    void framing() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, codes);
        auto phone = connectPhone();
        QSignalSpy spy(&service, &BarcodeTcpService::barcodeStream);
        for (const QByteArray& chunk : chunks) {
            phone->send(chunk);
            QTest::qWait(20);  // separate TCP segments
        }
        QCOMPARE(phone->repliesBeforeStatus(), QByteArray());
        QTRY_COMPARE(spy.count(), codes.size());
        QStringList got;
        for (const auto& args : spy) got << args.first().toString();
        QCOMPARE(got, codes);
    }

    // Listeners run after the socket handler returned: a code sent just before a sale, in the same
    // segment, reaches its listener once that sale is stored.
    void codesArriveAfterTheHandlerReturns() {
        auto phone = connectPhone();
        QList<qint64> salesSeen;
        connect(&service, &BarcodeTcpService::barcodeStream, this,
                [&](const QString&) { salesSeen << count("SELECT COUNT(*) FROM sales"); });
        phone->send("X1\nCMD:SALE:" + saleJson("2025-03-07T09:00:00", 1) + "\n");
        QTRY_COMPARE(salesSeen, QList<qint64>{1});
        service.disconnect(this);
    }

    void partialLineLostOnDisconnect() {
        QSignalSpy spy(&service, &BarcodeTcpService::barcodeStream);
        {
            auto first = connectPhone();
            first->send("LOST");
            QTest::qWait(50);
            first->socket.disconnectFromHost();
            QTRY_VERIFY(!service.isPhoneConnected());
        }
        auto second = connectPhone();
        second->send("KEPT\n");
        QCOMPARE(second->repliesBeforeStatus(), QByteArray());
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), QString("KEPT"));
    }

    // A client that sends its command and closes its side at once (printf ... | nc) gets its reply.
    void replyReachesAPhoneThatClosedItsSide() {
#ifdef Q_OS_UNIX
        auto phone = connectPhone();
        phone->send("CMD:PING\n");
        QCOMPARE(::shutdown(int(phone->socket.socketDescriptor()), SHUT_WR), 0);
        QCOMPARE(phone->replyLine(), QByteArray("RESP:PONG:\n"));
        QVERIFY(phone->waitClosed());
        QTRY_VERIFY(!service.isPhoneConnected());
#else
        QSKIP("half-close needs the POSIX shutdown call");
#endif
    }

    void commands_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("reply");  // empty: no reply
        QTest::newRow("ping") << QByteArray("CMD:PING\n") << QByteArray("RESP:PONG:\n");
        QTest::newRow("ping with colon") << QByteArray("CMD:PING:\n") << QByteArray("RESP:PONG:\n");
        QTest::newRow("ping, payload with colons") << QByteArray("CMD:PING:a:b:c\n") << QByteArray("RESP:PONG:\n");
        QTest::newRow("leading spaces, CRLF") << QByteArray("   CMD:PING\r\n") << QByteArray("RESP:PONG:\n");
        QTest::newRow("no type") << QByteArray("CMD:\n") << QByteArray();
        QTest::newRow("no type, payload") << QByteArray("CMD::PING\n") << QByteArray();
        QTest::newRow("types are exact") << QByteArray("CMD:ping\n") << QByteArray();
        QTest::newRow("unknown type") << QByteArray("CMD:REBOOT:now\n") << QByteArray();
    }
    void commands() {
        QFETCH(QByteArray, line);
        auto phone = connectPhone();
        QSignalSpy spy(&service, &BarcodeTcpService::barcodeStream);
        phone->send(line);
        QTEST(phone->repliesBeforeStatus(), "reply");
        QTest::qWait(20);
        QCOMPARE(spy.count(), 0);  // a command is never a scanned code
    }

    void status() {
        addProduct("A", "Alpha", 1);
        addProduct("B", "Beta", 1);
        auto phone = connectPhone();
        phone->send("CMD:STATUS\n");
        QCOMPARE(phone->replyLine(), QByteArray(R"(RESP:STATUS:{"app":"QOR Kestrova","version":"0.1","db_ok":true,)"
                                                R"("products_count":2,"timestamp":"2025-03-07T09:05:03.250"})" "\n"));
        DatabaseService::instance().close();
        phone->send("CMD:STATUS:\n");
        QCOMPARE(phone->replyLine(), QByteArray(R"(RESP:STATUS:{"app":"QOR Kestrova","version":"0.1","db_ok":false,)"
                                                R"("products_count":0,"timestamp":"2025-03-07T09:05:03.250"})" "\n"));
    }

    void catalogue() {
        const qint64 tea = addProduct("6130000000017", QString::fromUtf8("Thé à la menthe"), 12.5);
        const qint64 apple = addProduct("6130000000024", "Apple", 3);
        seedStore().rawUpdate(
            "UPDATE products SET category = 'Fruits', pack_enabled = 1, pack_quantity = 6, pack_price = 8.5 WHERE id = ?", {apple});
        auto phone = connectPhone();
        int statusCalls = 0;
        service.setOnStatusChanged([&] { ++statusCalls; });
        phone->send("CMD:SYNC_REQUEST:ignored\n");
        const auto product = [](qint64 id, const char* barcode, const QString& title, const char* stock, const char* category,
                                const char* pack) {
            return QStringLiteral(R"({"id":%1,"barcode":"%2","title":"%3","purchase_price":100.0,"retail_price":150.0,)"
                                  R"("tax_rate":0.19,"stock_qty":%4,"min_stock":5.0,"category":%5,"unit":"pcs",)"
                                  R"("created_at":"2025-03-01T08:00:00.000","updated_at":"2025-03-01T08:00:00.000",)"
                                  R"("unit_type":"piece",%6,"carton_enabled":0,"carton_name":"Carton","carton_quantity":1,"carton_price":null})")
                .arg(id).arg(barcode, title, stock, category, pack);
        };
        const QString expected =
            "RESP:CATALOG:{\"products\":[" +
            product(apple, "6130000000024", "Apple", "3.0", "\"Fruits\"", R"("pack_enabled":1,"pack_name":"Pack","pack_quantity":6,"pack_price":8.5)") + "," +
            product(tea, "6130000000017", QString::fromUtf8("Thé à la menthe"), "12.5", "null", R"("pack_enabled":0,"pack_name":"Pack","pack_quantity":1,"pack_price":null)") +
            "],\"timestamp\":\"2025-03-07T09:05:03.250\",\"count\":2}\n";
        QCOMPARE(QString::fromUtf8(phone->replyLine()), expected);
        QCOMPARE(service.lastCatalogSyncAt(), Clock::now());
        QCOMPARE(statusCalls, 1);
        service.setOnStatusChanged({});

        // A manager's forced send reaches the phone unasked.
        service.forceSyncCatalog();
        QCOMPARE(QString::fromUtf8(phone->replyLine()), expected);
    }

    void catalogueOfAnEmptyShopAndOfAFailingDatabase() {
        auto phone = connectPhone();
        phone->send("CMD:SYNC_REQUEST\n");
        const QByteArray empty(R"(RESP:CATALOG:{"products":[],"timestamp":"2025-03-07T09:05:03.250","count":0})" "\n");
        QCOMPARE(phone->replyLine(), empty);
        DatabaseService::instance().close();
        phone->send("CMD:SYNC_REQUEST\n");
        QCOMPARE(phone->replyLine(), empty);
    }

    void catalogueSendsTheFirst9999ByTitle() {
        addManyProducts(10000);
        auto phone = connectPhone();
        phone->send("CMD:SYNC_REQUEST\n");
        const QByteArray reply = phone->replyLine(60000);  // ten thousand rows on a loaded machine
        QVERIFY(reply.endsWith(",\"count\":9999}\n"));
        QVERIFY(reply.contains("\"title\":\"P09998\""));
        QVERIFY(!reply.contains("\"title\":\"P09999\""));
        QCOMPARE(reply.count("\"id\":"), 9999);
    }

    void saleRefusedWhileMobileSalesAreOff() {
        ConfigRepository().setMobilePosEnabled(false);
        auto phone = connectPhone();
        phone->send("CMD:SALE:" + saleJson("2025-03-07T09:00:00", 10) + "\n");
        phone->send("CMD:SALE:not even json\n");
        const QByteArray refusal = QString::fromUtf8("RESP:SALE_ERR:{\"error\":\"Caisse mobile désactivée sur ce PC\"}\n").toUtf8();
        QCOMPARE(phone->repliesBeforeStatus(), refusal + refusal);
        phone->send("CMD:SYNC_SALES:{\"sales\":[" + saleJson("2025-03-07T09:00:00", 10) + "]}\n");
        QCOMPARE(phone->replyLine(), QString::fromUtf8("RESP:SYNC_RESULT:{\"processed\":0,\"errors\":0,"
                                                       "\"error\":\"Caisse mobile désactivée sur ce PC\"}\n").toUtf8());
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 0);
    }

    void badSales_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("reply");  // empty: any SALE_ERR
        QTest::newRow("empty payload") << QByteArray()
                                       << QByteArray(R"(RESP:SALE_ERR:{"error":"JSON invalide (position 0) : valeur attendue"})" "\n");
        QTest::newRow("bad JSON") << QByteArray("{\"sale\":") << QByteArray();
        QTest::newRow("not an object") << QByteArray("[1,2]") << QByteArray();
        QTest::newRow("items missing") << QByteArray(R"({"sale":{"date_time":"2025-03-07T09:00:00","total_amount":1,"tax_amount":0,"payment_mode":"cash"}})") << QByteArray();
        QTest::newRow("item not an object") << saleJson("2025-03-07T09:00:00", 1, "1") << QByteArray();
        QTest::newRow("date_time missing") << QByteArray(R"({"sale":{"total_amount":1,"tax_amount":0,"payment_mode":"cash"},"items":[]})") << QByteArray();
        QTest::newRow("date_time not a time")
            << saleJson("07/03/2025", 1)
            << QByteArray("RESP:SALE_ERR:{\"error\":\"Vente invalide : date_time \\\"07/03/2025\\\" n'est pas une date valide\"}\n");
        QTest::newRow("amount as text") << QByteArray(R"({"sale":{"date_time":"2025-03-07T09:00:00","total_amount":"1","tax_amount":0,"payment_mode":"cash"},"items":[]})") << QByteArray();
        QTest::newRow("amount too large for a double") << saleJson("2025-03-07T09:00:00", 1, {}, R"("cash_given":1e999,)") << QByteArray();
        // Qt's own reader takes these; the standard grammar does not.
        QTest::newRow("number with a leading point") << saleJson("2025-03-07T09:00:00", 1, R"({"quantity":.5,"unit_price":2})") << QByteArray();
        QTest::newRow("number with a trailing point") << saleJson("2025-03-07T09:00:00", 1, R"({"quantity":5.,"unit_price":2})") << QByteArray();
        QTest::newRow("invalid escape") << saleJson("2025-03-07T09:00:00", 1, {}, R"("notes":"a\x41b",)") << QByteArray();
        QTest::newRow("raw control character") << saleJson("2025-03-07T09:00:00", 1, {}, "\"notes\":\"a\x01b\",") << QByteArray();
        QTest::newRow("quantity 1e308") << saleJson("2025-03-07T09:00:00", 1, R"({"product_id":1,"quantity":1e308,"unit_price":2})") << QByteArray();
        QTest::newRow("largest id") << saleJson("2025-03-07T09:00:00", 1, {}, R"("id":9223372036854775807,)")
                                    << QByteArray(R"(RESP:SALE_ERR:{"error":"Vente refusée : « id » vaut 9223372036854775807, hors de 1 à 1000000000"})" "\n");
        QTest::newRow("line quantity missing") << saleJson("2025-03-07T09:00:00", 1, R"({"unit_price":2})") << QByteArray();
        QTest::newRow("line title over 200 characters")
            << saleJson("2025-03-07T09:00:00", 1, QStringLiteral(R"({"quantity":1,"unit_price":2,"title":"%1"})").arg(QString(201, u'é')))
            << QString::fromUtf8(R"(RESP:SALE_ERR:{"error":"Ligne refusée : La désignation ne peut pas dépasser 200 caractères"})" "\n").toUtf8();
        QTest::newRow("free-item flag as boolean") << saleJson("2025-03-07T09:00:00", 1, R"({"quantity":1,"unit_price":2,"is_free_item":true})") << QByteArray();
    }
    void badSales() {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, reply);
        auto phone = connectPhone();
        QSignalSpy sales(&service, &BarcodeTcpService::mobileSaleStream);
        phone->send("CMD:SALE:" + payload + "\n");
        const QByteArray got = phone->replyLine();
        if (reply.isEmpty()) QVERIFY2(got.startsWith("RESP:SALE_ERR:{\"error\":\"") && got.endsWith("\"}\n"), got.constData());
        else QCOMPARE(got, reply);
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM sale_items"), 0);
        QTest::qWait(20);
        QCOMPARE(sales.count(), 0);
    }

    void saleStoredLowersStockByUnits_data() { kestrova::test::addEngineRows(); }
    void saleStoredLowersStockByUnits() {
        QFETCH(QString, engine);
        useEngine(engine);
        const qint64 product = addProduct("P1", "Eau", 100);
        auto phone = connectPhone();
        QSignalSpy events(&service, &BarcodeTcpService::mobileSaleStream);
        const int before = service.mobileSalesToday();
        const QString items = QStringLiteral(R"({"product_id":%1,"quantity":2,"unit_price":90,"sale_unit":"pack","unit_multiplier":12},)"
                                             R"({"quantity":1,"unit_price":30.5,"title":"Divers","is_free_item":0})").arg(product);
        phone->send("CMD:SALE:" + saleJson("2025-03-07 08:59:58.123456", 210.5, items) + "\n");
        const QByteArray reply = phone->replyLine();
        const Row sale = DatabaseService::instance().adapter().rawQuery("SELECT id, date_time, total_amount FROM sales").value(0);
        QCOMPARE(reply, QByteArray("RESP:SALE_OK:{\"sale_id\":" + QByteArray::number(sale.value("id").toLongLong()) + "}\n"));
        QCOMPARE(sale.value("date_time").toString(), QString("2025-03-07T08:59:58.123"));
        QCOMPARE(stockOf(product), 76.0);  // 2 packs of 12
        QCOMPARE(count("SELECT COUNT(*) FROM sale_items WHERE sale_id = ?", {sale.value("id")}), 2);
        QTRY_COMPARE(events.count(), 1);
        QCOMPARE(events.first().first().value<MobileSaleEvent>().total, 210.5);
        QCOMPARE(service.mobileSalesToday(), before + 1);

        // The counter starts again the next day.
        Clock::setFixed(QDateTime(QDate(2025, 3, 8), QTime(0, 0, 1)));
        QCOMPARE(service.mobileSalesToday(), 0);
    }

    // A sale or a line under an id the store already holds is refused in one line of French, not
    // with the engine's constraint text, and nothing of it is kept.
    void saleUnderAnExistingIdStoresNothing_data() { kestrova::test::addEngineRows(); }
    void saleUnderAnExistingIdStoresNothing() {
        QFETCH(QString, engine);
        useEngine(engine);
        const qint64 product = addProduct("P1", "Eau", 10);
        auto phone = connectPhone();
        const QString line = QStringLiteral(R"({"product_id":%1,"quantity":1,"unit_price":5})").arg(product);
        const QString numberedLine = QStringLiteral(R"({"id":700,"product_id":%1,"quantity":1,"unit_price":5})").arg(product);
        phone->send("CMD:SALE:" + saleJson("2025-03-07T09:00:00", 5, numberedLine, R"("id":500,)") + "\n");
        QCOMPARE(phone->replyLine(), QByteArray("RESP:SALE_OK:{\"sale_id\":500}\n"));
        phone->send("CMD:SALE:" + saleJson("2025-03-07T09:01:00", 7, line, R"("id":500,)") + "\n");
        QCOMPARE(phone->replyLine(), QByteArray(R"(RESP:SALE_ERR:{"error":"Vente refusée : la vente n° 500 existe déjà"})" "\n"));
        phone->send("CMD:SALE:" + saleJson("2025-03-07T09:02:00", 5, numberedLine) + "\n");
        QCOMPARE(phone->replyLine(), QByteArray(R"(RESP:SALE_ERR:{"error":"Vente refusée : la ligne n° 700 existe déjà"})" "\n"));
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM sale_items"), 1);
        QCOMPARE(stockOf(product), 9.0);
    }

    // Whatever else the database refuses reaches the phone as one line of French; the engine's
    // own text goes to the log only.
    void databaseFailureIsOneLineOfFrench_data() { kestrova::test::addEngineRows(); }
    void databaseFailureIsOneLineOfFrench() {
        QFETCH(QString, engine);
        useEngine(engine);
        const qint64 product = addProduct("P1", "Eau", 10);
        seedStore().execute(engine == "postgres" ? "ALTER TABLE sale_items ADD CONSTRAINT no_lines CHECK (quantity < 0)"
                                                 : "CREATE TRIGGER no_lines BEFORE INSERT ON sale_items BEGIN "
                                                   "SELECT RAISE(ABORT, 'lines refused\nsecond line'); END");
        auto phone = connectPhone();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("sale not stored"));
        phone->send("CMD:SALE:" + saleJson("2025-03-07T09:00:00", 5, QStringLiteral(R"({"product_id":%1,"quantity":1,"unit_price":5})").arg(product)) + "\n");
        QCOMPARE(phone->replyLine(),
                 QByteArray(R"(RESP:SALE_ERR:{"error":"Vente non enregistrée : erreur de la base de données de la caisse"})" "\n"));
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(stockOf(product), 10.0);
    }

    void batches_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("storedInOrder");  // date_time of the new sales, by id
        QTest::newRow("empty batch") << QByteArray(R"({"sales":[]})") << QByteArray(R"(RESP:SYNC_RESULT:{"processed":0,"errors":0})" "\n")
                                     << QStringList{};
        // The zone one is somewhere on 4 or 5 March in local time, whatever the machine's zone.
        QTest::newRow("stored in date order")
            << QByteArray("{\"sales\":[" + saleJson("2025-03-07T11:00:00", 3) + "," + saleJson("2025-03-05T12:00:00Z", 2, {}, R"("id":null,)") +
                          "," + saleJson("2025-03-06 18:30:00.5", 1) + "]}")
            << QByteArray(R"(RESP:SYNC_RESULT:{"processed":3,"errors":0})" "\n")
            << QStringList{QDateTime::fromString("2025-03-05T12:00:00Z", Qt::ISODate).toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz"),
                           "2025-03-06T18:30:00.500", "2025-03-07T11:00:00.000"};
        QTest::newRow("second in date order is a duplicate")
            << QByteArray("{\"sales\":[" + saleJson("2025-03-07T12:00:00", 3) + "," + saleJson("2025-03-07T10:00:00", 2, {}, R"("id":1,)") + "," +
                          saleJson("2025-03-07T08:00:00", 1) + "]}")
            << QByteArray(R"(RESP:SYNC_RESULT:{"processed":2,"errors":1})" "\n")
            << QStringList{"2025-03-07T08:00:00.000", "2025-03-07T12:00:00.000"};
        // A phone sends its batch again until it is taken: one sale it cannot be told apart from
        // garbage must not keep the others out for ever.
        QTest::newRow("an unreadable element is refused alone")
            << QByteArray("{\"sales\":[" + saleJson("2025-03-07T08:00:00", 1) + R"(,{"sale":{"total_amount":1,"tax_amount":0,"payment_mode":"cash"},"items":[]},)" +
                          saleJson("2025-03-07T07:00:00", 2, R"({"quantity":1e308,"unit_price":2})") + "]}")
            << QByteArray(R"(RESP:SYNC_RESULT:{"processed":1,"errors":2})" "\n") << QStringList{"2025-03-07T08:00:00.000"};
        QTest::newRow("times without seconds or with seven fraction digits")
            << QByteArray("{\"sales\":[" + saleJson("2025-03-07T08:05", 1) + "," + saleJson("2025-03-07T08:04:59.9999999", 2) + "]}")
            << QByteArray(R"(RESP:SYNC_RESULT:{"processed":2,"errors":0})" "\n") << QStringList{"2025-03-07T08:04:59.999", "2025-03-07T08:05:00.000"};
        QTest::newRow("not JSON by the grammar") << QByteArray("{\"sales\":[" + saleJson("2025-03-07T08:00:00", 1) + R"(,{"q":5.}]})")
                                                 << QByteArray(R"(RESP:SYNC_RESULT:{"processed":0,"errors":0})" "\n") << QStringList{};
        QTest::newRow("bad JSON") << QByteArray(R"({"sales":[)") << QByteArray(R"(RESP:SYNC_RESULT:{"processed":0,"errors":0})" "\n")
                                  << QStringList{};
        QTest::newRow("sales not a list") << QByteArray(R"({"sales":{}})") << QByteArray(R"(RESP:SYNC_RESULT:{"processed":0,"errors":0})" "\n")
                                          << QStringList{};
    }
    void batches() {
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, storedInOrder);
        // Sale 1 exists before the batch.
        seedStore().rawInsert(
            "INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode) VALUES (1, '2025-03-01T08:00:00.000', 9, 0, 'cash')");
        auto phone = connectPhone();
        QSignalSpy events(&service, &BarcodeTcpService::mobileSaleStream);
        phone->send("CMD:SYNC_SALES:" + payload + "\n");
        QTEST(phone->replyLine(), "reply");
        QStringList stored;
        for (const Row& row : DatabaseService::instance().adapter().rawQuery("SELECT date_time FROM sales WHERE id > 1 ORDER BY id"))
            stored << row.value("date_time").toString();
        QCOMPARE(stored, storedInOrder);
        QTRY_COMPARE(events.count(), storedInOrder.size());
    }

    // A day's upload is stored a sale at a time between the till's other events: a ping sent
    // after it is answered while the batch is still being stored.
    void batchDoesNotHoldUpOtherCommands() {
        QByteArray sales;
        for (int i = 0; i < 20; ++i)
            sales += (i ? "," : "") + saleJson(QStringLiteral("2025-03-07T08:%1:00").arg(i, 2, 10, QLatin1Char('0')), 1);
        auto phone = connectPhone();
        phone->send("CMD:SYNC_SALES:{\"sales\":[" + sales + "]}\nCMD:PING\n");
        QCOMPARE(phone->replyLine(), QByteArray("RESP:PONG:\n"));
        QCOMPARE(phone->replyLine(), QByteArray(R"(RESP:SYNC_RESULT:{"processed":20,"errors":0})" "\n"));
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 20);
    }

    // A stock that would leave the bounds refuses the sale that moves it, alone; the phone is told why.
    void saleThatWouldPushAStockOutOfBoundsIsRefused_data() { kestrova::test::addEngineRows(); }
    void saleThatWouldPushAStockOutOfBoundsIsRefused() {
        QFETCH(QString, engine);
        useEngine(engine);
        const qint64 product = addProduct("P1", "Eau", -phone::kMaxStock + 50);
        const qint64 other = addProduct("P2", "Pain", 10);
        auto phone = connectPhone();
        const auto line = [](qint64 id, double quantity) {
            return QStringLiteral(R"({"product_id":%1,"quantity":%2,"unit_price":1})").arg(id).arg(quantity);
        };
        phone->send("CMD:SALE:" + saleJson("2025-03-07T09:00:00", 1, line(other, 1) + "," + line(product, 51)) + "\n");
        QCOMPARE(phone->replyLine(), QByteArray("RESP:SALE_ERR:{\"error\":\"Vente refusée : le stock du produit " +
                                                QByteArray::number(product) + " passerait à -1000000001, au-delà de ±1000000000\"}\n"));
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(stockOf(other), 10.0);
        QCOMPARE(stockOf(product), -phone::kMaxStock + 50);
        phone->send("CMD:SALE:" + saleJson("2025-03-07T09:00:00", 1, line(product, 50)) + "\n");
        QVERIFY(phone->replyLine().startsWith("RESP:SALE_OK:"));
        QCOMPARE(stockOf(product), -phone::kMaxStock);
    }

    // Ids the phone gives stay below the program's own room: after the largest one accepted, the
    // till's own sales still get ids.
    void phoneIdsLeaveRoomForTheTillsOwn_data() { kestrova::test::addEngineRows(); }
    void phoneIdsLeaveRoomForTheTillsOwn() {
        QFETCH(QString, engine);
        useEngine(engine);
        auto phone = connectPhone();
        phone->send("CMD:SALE:" + saleJson("2025-03-07T09:00:00", 1, R"({"id":9223372036854775807,"quantity":1,"unit_price":1})") + "\n");
        QVERIFY(phone->replyLine().startsWith("RESP:SALE_ERR:"));
        phone->send("CMD:SALE:" + saleJson("2025-03-07T09:00:00", 1, R"({"id":1000000000,"quantity":1,"unit_price":1})",
                                           R"("id":1000000000,)") + "\n");
        QCOMPARE(phone->replyLine(), QByteArray("RESP:SALE_OK:{\"sale_id\":1000000000}\n"));
        Sale sale;
        sale.dateTime = "2025-03-07T09:10:00.000";
        sale.totalAmount = 2;
        sale.paymentMode = "cash";
        SaleItem item;
        item.quantity = 1;
        item.unitPrice = 2;
        QCOMPARE(SaleRepository().createSaleWithItems(sale, {item}), qint64(1000000001));
        QCOMPARE(count("SELECT MAX(id) FROM sale_items"), qint64(1000000001));
    }

    // A day's upload is stored in slices of one transaction each; a slice with a refused sale is
    // stored again a sale at a time, so that sale alone is refused, and the order stays by time.
    void largeBatchInSlicesRefusesOnlyTheBadSales() {
        const qint64 product = addProduct("P1", "Eau", 1000);
        const qint64 nearTheBound = addProduct("P2", "Sel", -phone::kMaxStock);  // one more sold is too many
        seedStore().rawInsert(
            "INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode) VALUES (7, '2025-03-01T08:00:00.000', 9, 0, 'cash')");
        const int sales = 2 * int(PhoneSaleStore::kSliceSize) + 50;
        QByteArray batch;
        for (int i = sales - 1; i >= 0; --i) {  // sent newest first
            const QString time = QStringLiteral("2025-03-07T08:%1:%2").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
            const QString line = QStringLiteral(R"({"product_id":%1,"quantity":1,"unit_price":3})").arg(i == 120 ? nearTheBound : product);
            batch += (batch.isEmpty() ? "" : ",") + saleJson(time, 3, line, i == 30 ? R"("id":7,)" : "");
        }
        // The batch's commits skip the wait for the disk; the till's own commits must not.
        SqliteConnection& local = DatabaseService::instance().sqliteAdapter()->connection();
        const auto diskWaits = [&] { return local.select("PRAGMA synchronous").first().value("synchronous").toInt(); };
        local.exec("PRAGMA synchronous = EXTRA");
        auto phone = connectPhone();
        QSignalSpy events(&service, &BarcodeTcpService::mobileSaleStream);
        phone->send("CMD:SYNC_SALES:{\"sales\":[" + batch + "]}\n");
        QCOMPARE(phone->replyLine(30000), QByteArray(R"(RESP:SYNC_RESULT:{"processed":)" + QByteArray::number(sales - 2) +
                                                     R"(,"errors":2})" "\n"));
        QCOMPARE(count("SELECT COUNT(*) FROM sales WHERE id <> 7"), qint64(sales - 2));
        QCOMPARE(count("SELECT COUNT(*) FROM sale_items"), qint64(sales - 2));
        QCOMPARE(stockOf(product), 1000.0 - (sales - 2));
        QCOMPARE(stockOf(nearTheBound), -phone::kMaxStock);
        // Stored in time order: ids rise with the time.
        QCOMPARE(count("SELECT COUNT(*) FROM sales a JOIN sales b ON a.id < b.id WHERE a.id <> 7 AND a.date_time > b.date_time"), qint64(0));
        QTRY_COMPARE(events.count(), sales - 2);
        QCOMPARE(diskWaits(), 3);  // EXTRA, as the till had it
    }

    void secondPhoneReplacesTheFirst() {
        addManyProducts(9999);  // a catalogue that takes a while to build on the worker
        auto first = connectPhone();
        const QDateTime lastSync = service.lastCatalogSyncAt();
        Clock::advance(1000);
        int statusCalls = 0;
        service.setOnStatusChanged([&] { ++statusCalls; });
        // The code before the request is published once the request has been handed to the worker:
        // the second phone connects right then, while the first phone's catalogue is being built.
        std::unique_ptr<Phone> second;
        connect(&service, &BarcodeTcpService::barcodeStream, this, [&] {
            second = std::make_unique<Phone>(port);
            second->socket.waitForConnected(5000);
        });
        first->send("MARK\nCMD:SYNC_REQUEST\n");
        QTRY_VERIFY(second);
        service.disconnect(this);
        QVERIFY(first->waitClosed());
        QVERIFY(service.isPhoneConnected());
        QCOMPARE(statusCalls, 2);  // the first phone's end, then the second's arrival
        // Nothing meant for the first phone reaches the second, and the first's late end does not
        // make the service forget the second.
        QTest::qWait(300);
        QCOMPARE(second->repliesBeforeStatus(), QByteArray());
        QVERIFY(service.isPhoneConnected());
        QCOMPARE(service.lastCatalogSyncAt(), lastSync);  // nothing was sent
        service.setOnStatusChanged({});
    }

    void oversizedLineClosesTheConnection_data() {
        QTest::addColumn<bool>("withLineFeed");
        QTest::newRow("still growing") << false;
        QTest::newRow("whole line") << true;
    }
    void oversizedLineClosesTheConnection() {
        QFETCH(bool, withLineFeed);
        auto phone = connectPhone();
        QSignalSpy spy(&service, &BarcodeTcpService::barcodeStream);
        QByteArray line(BarcodeTcpService::maxLineBytes + 1, 'A');
        if (withLineFeed) line += '\n';
        phone->send(line);
        QVERIFY(phone->waitClosed(20000));
        QTRY_VERIFY(!service.isPhoneConnected());
        QCOMPARE(spy.count(), 0);
        // The next phone is served.
        auto next = connectPhone();
        next->send("CMD:PING\n");
        QCOMPARE(next->replyLine(), QByteArray("RESP:PONG:\n"));
    }

    // A phone that asks for catalogues and does not read them is let go before its unread replies
    // fill the PC's memory; the next phone is served.
    void phoneThatDoesNotReadIsClosed() {
        addManyProducts(2000);
        seedStore().rawUpdate("UPDATE products SET title = title || ?", {QString(2000, 'x')});  // replies of 4.6 MiB
        auto phone = connectPhone();
        phone->socket.setReadBufferSize(4096);  // it stops reading
        QByteArray requests;
        for (int i = 0; i < 300; ++i) requests += "CMD:SYNC_REQUEST\n";
        phone->send(requests);
        QTRY_VERIFY_WITH_TIMEOUT(!service.isPhoneConnected(), 30000);
        auto next = connectPhone();
        next->send("CMD:PING\n");
        QCOMPARE(next->replyLine(), QByteArray("RESP:PONG:\n"));
    }

    // A catalogue larger than what a phone may leave unread goes out whole to a phone that reads
    // it slowly, at the phone's pace; the link stays open and answers the next command.
    void hugeCatalogueReachesAPhoneThatReadsSlowly() {
        const int products = 34;
        const QString title(2 * 1024 * 1024, QLatin1Char('t'));  // 68 MiB of titles in all
        seedStore().transaction([&](DatabaseAdapter& tx) {
            for (int i = 0; i < products; ++i)
                tx.rawInsert("INSERT INTO products (barcode, title, created_at, updated_at) VALUES (?, ?, '', '')",
                             {QString::number(i), title});
        });
        auto phone = connectPhone();
        phone->socket.setReadBufferSize(256 * 1024);  // takes a quarter of a megabyte at each turn
        phone->send("CMD:SYNC_REQUEST\n");
        const QByteArray reply = phone->replyLine(120000);
        QVERIFY2(reply.size() > BarcodeTcpService::maxUnsentBytes, qPrintable(QString::number(reply.size())));
        QVERIFY(reply.startsWith("RESP:CATALOG:"));
        QVERIFY(reply.endsWith(QStringLiteral(",\"count\":%1}\n").arg(products).toUtf8()));
        QVERIFY(service.isPhoneConnected());
        phone->send("CMD:PING\n");
        QCOMPARE(phone->replyLine(), QByteArray("RESP:PONG:\n"));
    }

    void peersOutsideTheLocalNetworksAreRefused_data() {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("served");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("other loopback") << "127.8.9.10" << true;
        QTest::newRow("same /24") << "192.168.1.77" << true;
        QTest::newRow("mapped IPv6 of the same /24") << "::ffff:192.168.1.77" << true;
        QTest::newRow("next /24") << "192.168.2.77" << false;
        QTest::newRow("internet") << "8.8.8.8" << false;
        QTest::newRow("inside the /16 of the other interface") << "10.20.200.1" << true;
        QTest::newRow("IPv6") << "2001:db8::1" << false;
    }
    void peersOutsideTheLocalNetworksAreRefused() {
        QFETCH(QString, peer);
        const auto entry = [](const char* ip, int prefix) {
            QNetworkAddressEntry e;
            e.setIp(QHostAddress(QString::fromLatin1(ip)));
            e.setPrefixLength(prefix);
            return e;
        };
        QNetworkAddressEntry unknownPrefix;
        unknownPrefix.setIp(QHostAddress("8.8.4.4"));  // prefix -1: must not admit anyone
        const QList<QNetworkAddressEntry> entries{entry("127.0.0.1", 8), entry("192.168.1.10", 24), entry("10.20.0.5", 16),
                                                  entry("fe80::1", 64), unknownPrefix};
        QTEST(BarcodeTcpService::isOnLocalNetworks(QHostAddress(peer), entries), "served");
    }
};

KESTROVA_TEST(BarcodeTcpServiceTest)
#include "barcode_tcp_service_test.moc"
