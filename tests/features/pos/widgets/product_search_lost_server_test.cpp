// The till's quick search in server mode when the server goes away under it, against a cluster of
// this test's own that it stops, restarts and cuts off: the answer comes from the local file and
// the till goes offline; a kept connection that the server closed is replaced and the server still
// answers; a statement the server refuses is no lost server.
#include "features/pos/widgets/product_search_widget.h"

#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/postgres_adapter.h"
#include "core/database/sqlite_adapter.h"
#include "own_cluster.h"
#include "tcp_relay.h"
#include "test_database.h"
#include "test_registry.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <memory>
#include <optional>

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QString kWhen = QStringLiteral("2024-05-01T10:00:00.000");

using Relay = TcpRelay;

Row productRow(const QString& title, const QString& code) {
    return {{"barcode", code}, {"title", title}, {"stock_qty", 5.0}, {"retail_price", 350.0},
            {"created_at", kWhen}, {"updated_at", kWhen}};
}

// The longest the till's thread went without running its 5-ms timer.
struct HoldMeter {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ticker;
    HoldMeter() {
        clock.start();
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            longest = qMax(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        ticker.start();
    }
};

// The service in server mode over a new local file, and a till window with the quick search. The
// server and the local file each hold a product the other does not, so an answer tells which of
// them gave it.
struct Till {
    QTemporaryDir dir;
    DatabaseService& service = DatabaseService::instance();
    QWidget window;
    ProductSearchWidget* search = nullptr;
    int answers = 0;

    explicit Till(OwnCluster& cluster) {
        service.initDatabaseAt(dir.filePath("local.db"));
        QVERIFY(QTest::qWaitFor([&] { return !service.isBusy(); }, 30000));
        QVERIFY(service.isOnline());
        PostgresAdapter server(std::shared_ptr<PgConnection>(cluster.connect()));
        server.insert("products", productRow("Café moulu", "3017620422003"));
        server.insert("products", productRow("Café du serveur", "SRV1"));
        service.sqliteAdapter()->insert("products", productRow("Café moulu", "3017620422003"));
        service.sqliteAdapter()->insert("products", productRow("Café de la caisse", "LOC1"));

        auto* layout = new QVBoxLayout(&window);
        search = new ProductSearchWidget("DA", {}, &window);
        layout->addWidget(search);
        layout->addStretch(1);
        QObject::connect(search, &ProductSearchWidget::searchFinished, [this] { ++answers; });
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        search->field()->setFocus();
    }
    ~Till() { service.close(); }

    // Types the text over the field's and waits for the search to end, answered or failed.
    bool ask(const QString& text) {
        const int before = answers;
        search->field()->selectAll();
        QTest::keyClicks(search->field(), text);
        return QTest::qWaitFor([&] { return answers > before; }, 15000);
    }
    QStringList titles() const {
        QStringList out;
        for (const Product& p : search->results()) out << p.title;
        return out;
    }
};

const QStringList kFromServer{QStringLiteral("Café du serveur"), QStringLiteral("Café moulu")};
const QStringList kFromLocalFile{QStringLiteral("Café de la caisse"), QStringLiteral("Café moulu")};

} // namespace

class ProductSearchLostServerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<OwnCluster> cluster_;
    QByteArray sharedPort_;

private slots:
    void initTestCase() {
        KESTROVA_REQUIRE_PG();
        if (qEnvironmentVariableIsEmpty("KESTROVA_PG_HELPER")) QSKIP("no cluster helper (run scripts/test.sh)");
        sharedPort_ = qgetenv("KESTROVA_PG_PORT");
        cluster_ = std::make_unique<OwnCluster>();
        QVERIFY(cluster_->port() > 0);
        DbConfig::savePassword("pos_test");
    }

    void cleanupTestCase() { qputenv("KESTROVA_PG_PORT", sharedPort_); }

    void init() {
        // Every test starts from an empty server database.
        pointAt(cluster_->port());
        auto c = cluster_->connect();
        c->exec("DROP SCHEMA public CASCADE");
        c->exec("CREATE SCHEMA public");
        DbConfig::saveServerIp("127.0.0.1");
    }

    void cleanup() {
        DatabaseService::instance().close();
        DbConfig::clearServerIp();
    }

    // The server goes away, refusing or silent, with the search's connection kept from a first
    // search or not opened yet: the search answers from the local file, the till goes offline at
    // once, and the till's thread runs on while the search waits.
    void aLostServerIsAnsweredByTheLocalFile_data() {
        QTest::addColumn<QString>("loss");
        QTest::addColumn<bool>("kept");
        QTest::newRow("server stopped, connection kept") << "stopped" << true;
        QTest::newRow("connection refused") << "refused" << false;
        QTest::newRow("server silent, connection kept") << "silent" << true;
        QTest::newRow("server silent while connecting") << "silent on connecting" << false;
    }
    void aLostServerIsAnsweredByTheLocalFile() {
        QFETCH(QString, loss);
        QFETCH(bool, kept);
        Till t(*cluster_);
        const auto restart = qScopeGuard([&] {
            if (loss == QLatin1String("stopped")) cluster_->start();
        });
        Relay relay(cluster_->port());  // the search's way to the server when it goes silent
        QTcpServer silent;
        if (loss == QLatin1String("silent")) pointAt(relay.port());
        if (kept) {
            QVERIFY(t.ask("serveur"));
            QCOMPARE(t.titles(), QStringList{"Café du serveur"});
        }
        if (loss == QLatin1String("stopped")) {
            cluster_->stop();
        } else if (loss == QLatin1String("refused")) {
            pointAt(freePort());
        } else if (loss == QLatin1String("silent")) {
            relay.hold();
        } else {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            pointAt(silent.serverPort());
        }
        QVERIFY(t.service.isOnline());

        HoldMeter meter;
        QVERIFY(t.ask("Caf"));
        QCOMPARE(t.search->searchState(), ProductSearchWidget::SearchState::Idle);
        QCOMPARE(t.titles(), kFromLocalFile);
        QVERIFY(t.search->isDropdownOpen());
        QVERIFY(!t.service.isOnline());
        QVERIFY2(meter.longest < 250, qPrintable(QString::number(meter.longest)));
    }

    // The cashier types on while the search waits for a silent server: once that server is found
    // lost, the newer text is answered from the local file with no further attempt on the server.
    void aTextTypedMeanwhileIsNotAskedOfTheLostServer() {
        Till t(*cluster_);
        QTcpServer silent;
        int attempts = 0;
        connect(&silent, &QTcpServer::newConnection, [&] {
            while (silent.nextPendingConnection()) ++attempts;
        });
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        pointAt(silent.serverPort());
        QTest::keyClicks(t.search->field(), "Ca");
        QTRY_COMPARE(attempts, 1);  // "Ca" is asked, and waits for the server
        QTest::keyClicks(t.search->field(), "f");
        QVERIFY(QTest::qWaitFor([&] { return t.answers > 0; }, 15000));
        QCOMPARE(t.answers, 1);  // the answer to "Ca" came after "Caf" was asked: dropped
        QCOMPARE(t.titles(), kFromLocalFile);
        QVERIFY(!t.service.isOnline());
        QCOMPARE(attempts, 1);
    }

    // The server back and the till online again (same opening, mode and address as when the
    // search lost it): the next search asks the server, and the till stays online.
    void theServerBackIsAskedAgain() {
        Till t(*cluster_);
        bool stopped = false;
        const auto restart = qScopeGuard([&] {
            if (stopped) cluster_->start();
        });
        QVERIFY(t.ask("serveur"));
        cluster_->stop();
        stopped = true;
        QVERIFY(t.ask("Caf"));
        QCOMPARE(t.titles(), kFromLocalFile);
        QVERIFY(!t.service.isOnline());

        cluster_->start();
        stopped = false;
        std::optional<bool> changed;
        t.service.recheckConnection([&](bool c) { changed = c; }, DatabaseService::Trigger::User);
        QVERIFY(QTest::qWaitFor([&] { return changed.has_value(); }, 30000));
        QVERIFY(*changed);
        QVERIFY(QTest::qWaitFor([&] { return !t.service.isBusy(); }, 30000));
        QVERIFY(t.service.isOnline());
        // The copy gave the local file the server's products; a row of its own tells its answer apart.
        t.service.sqliteAdapter()->insert("products", productRow("Café de la caisse", "LOC2"));
        QVERIFY(t.ask("Caf"));
        QCOMPARE(t.titles(), kFromServer);
        QVERIFY(t.service.isOnline());
    }

    // The server closed the search's kept connection since the last search: a new one is opened
    // and the server answers, the till still online.
    void aKeptConnectionTheServerClosedIsReplaced_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("server restarted") << "restart";
        QTest::newRow("connection ended by the server") << "terminate";
        QTest::newRow("link cut on the way") << "cut";
    }
    void aKeptConnectionTheServerClosedIsReplaced() {
        QFETCH(QString, end);
        Till t(*cluster_);
        Relay relay(cluster_->port());
        if (end == QLatin1String("cut")) pointAt(relay.port());
        QVERIFY(t.ask("serveur"));
        QCOMPARE(t.titles(), QStringList{"Café du serveur"});
        if (end == QLatin1String("restart")) {
            cluster_->restart();
        } else if (end == QLatin1String("terminate")) {
            auto admin = cluster_->connect();
            // The till's connection and the search's, each ended once its process has gone.
            QVERIFY(admin->exec("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity"
                                " WHERE usename = 'pos_user' AND pid <> pg_backend_pid()").rows.size() >= 2);
        } else {
            relay.cut();
        }
        QVERIFY(t.ask("Caf"));
        QCOMPARE(t.search->searchState(), ProductSearchWidget::SearchState::Idle);
        QCOMPARE(t.titles(), kFromServer);
        QVERIFY(t.service.isOnline());
        if (end == QLatin1String("cut")) QCOMPARE(relay.links(), 2);
    }

    // The server is there and refuses the statement: the search fails, the list of the older text
    // closes, and the till stays online.
    void aStatementTheServerRefusesLosesNoServer() {
        Till t(*cluster_);
        QVERIFY(t.ask("serveur"));
        QVERIFY(t.search->isDropdownOpen());
        cluster_->connect()->exec("DROP TABLE product_barcodes");
        QVERIFY(t.ask("Caf"));
        QCOMPARE(t.search->searchState(), ProductSearchWidget::SearchState::Failed);
        QVERIFY(!t.search->isDropdownOpen());
        QVERIFY(t.search->results().isEmpty());
        QVERIFY(t.service.isOnline());
    }
};

KESTROVA_TEST(ProductSearchLostServerTest)
#include "product_search_lost_server_test.moc"
