// The server's password goes only to a server that proves who it is, once the shop has installed
// its server's certificate authority on the till; without it the link is plain, as before. False
// servers on loopback record whether a password ever reaches them.
#include "core/database/connection_manager.h"
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "false_server.h"
#include "log_capture.h"
#include "own_cluster.h"
#include "test_authority.h"
#include "test_database.h"
#include "test_registry.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QString kPassword = QStringLiteral("mot-de-passe-du-serveur");

PgConnection::Params paramsFor(quint16 port, const QString& password = kPassword) {
    return {.host = "127.0.0.1", .port = port, .dbname = "kestrova", .user = "pos_user", .password = password};
}

QString refusedTls(const QString& host) {
    return "Le serveur " + host + " n'a pas prouvé son identité (il refuse la connexion chiffrée) : aucune connexion, le mot "
                                  "de passe ne lui a pas été envoyé.";
}

QString refusedCertificate(const QString& host) {
    return "Le serveur " + host + " n'a pas prouvé son identité (certificat refusé) : aucune connexion, le mot de passe ne "
                                  "lui a pas été envoyé.";
}

} // namespace

class ServerTlsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestAuthority> shop_, other_;
    TestAuthority::Issued shopServer_, otherAuthorityServer_, otherAddressServer_;

    // The attempt the program makes, with its log line: libpq's text, never the password.
    ConnectionManager::Attempt attempt(const PgConnection::Params& params) {
        LogCapture log;
        ConnectionManager::Attempt a = ConnectionManager::attempt(params);
        if (!a.connection) {
            const QStringList lines = log.linesWith("[CM] PostgreSQL unreachable → SQLite fallback: ");
            [&] {
                QCOMPARE(lines.size(), 1);
                QVERIFY(lines.first().endsWith(a.error));
                QVERIFY(!a.error.isEmpty());
                QVERIFY(!lines.first().contains(params.password));
            }();
        }
        return a;
    }

private slots:
    void initTestCase() {
        shop_ = std::make_unique<TestAuthority>("Autorite de la boutique");
        other_ = std::make_unique<TestAuthority>("Autre autorite");
        QVERIFY2(shop_->isValid() && other_->isValid(), qPrintable(shop_->error() + other_->error()));
        shopServer_ = shop_->issue("serveur", {"127.0.0.1"});
        otherAuthorityServer_ = other_->issue("serveur", {"127.0.0.1"});
        otherAddressServer_ = shop_->issue("autre serveur", {"10.20.30.40"});
        QVERIFY2(shop_->isValid() && other_->isValid(), qPrintable(shop_->error() + other_->error()));
    }

    // The Parts' link: plain TCP. A program on the server's address that asks for the password in
    // clear gets it; this is what the settings card warns of, and shows the false server hears.
    void withoutTheAuthorityTheLinkIsPlain() {
        TillHome home;
        QVERIFY(!PgConnection::checksServer());
        FalseServer server(FalseServer::Answer::RefuseTls);
        QVERIFY2(server.trouble().isEmpty(), qPrintable(server.trouble()));
        const ConnectionManager::Attempt a = attempt(paramsFor(server.port()));
        QVERIFY(!a.connection);
        QVERIFY(server.waitUntilClientLeft());
        QVERIFY(!server.askedForTls());
        QCOMPARE(server.password(), kPassword.toUtf8());
    }

    // With the shop's authority installed, a server that answers "no TLS" (or hangs up) is told
    // nothing: no startup message, no password; the reason is one a manager can read.
    void aServerThatRefusesTlsGetsNoPassword() {
        TillHome home(shop_->certificateFile());
        QVERIFY(PgConnection::checksServer());
        FalseServer server(FalseServer::Answer::RefuseTls);
        const ConnectionManager::Attempt a = attempt(paramsFor(server.port()));
        QVERIFY(!a.connection);
        QVERIFY(server.waitUntilClientLeft());
        QVERIFY(!server.passwordArrived());
        QVERIFY(!server.sawStartup());
        QVERIFY(server.askedForTls());
        QCOMPARE(a.reason, refusedTls("127.0.0.1"));
    }

    // A server whose certificate another authority signed, or that the shop's authority signed for
    // another address, cannot prove itself: the handshake fails before anything is sent. With its
    // own certificate the same false server is believed, which shows the others were refused for
    // their certificate alone.
    void aServerThatCannotProveItselfGetsNoPassword_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("proves");
        QTest::newRow("another authority") << 1 << false;
        QTest::newRow("another address") << 2 << false;
        QTest::newRow("the shop's certificate") << 0 << true;
    }
    void aServerThatCannotProveItselfGetsNoPassword() {
        QFETCH(int, which);
        QFETCH(bool, proves);
        const TestAuthority::Issued issued[] = {shopServer_, otherAuthorityServer_, otherAddressServer_};
        TillHome home(shop_->certificateFile());
        FalseServer server(FalseServer::Answer::OfferTls, issued[which].certificateFile, issued[which].keyFile);
        QVERIFY2(server.trouble().isEmpty(), qPrintable(server.trouble()));
        const ConnectionManager::Attempt a = attempt(paramsFor(server.port()));
        QVERIFY(!a.connection);  // a false server never lets anyone in
        QVERIFY(server.waitUntilClientLeft());
        QCOMPARE(server.passwordArrived(), proves);
        QVERIFY(server.askedForTls());
        if (proves) {
            QCOMPARE(server.password(), kPassword.toUtf8());  // inside TLS, to a server the shop vouched for
            QVERIFY(server.tlsEstablished());
        } else {
            QVERIFY(!server.sawStartup());
            QCOMPARE(a.reason, refusedCertificate("127.0.0.1"));
        }
    }

    // The handshake is inside the attempt's 3-second deadline: a server that starts TLS and then says
    // nothing does not hold the till.
    void aStalledHandshakeEndsAtTheDeadline() {
        TillHome home(shop_->certificateFile());
        FalseServer server(FalseServer::Answer::StallTls);
        QElapsedTimer clock;
        clock.start();
        const ConnectionManager::Attempt a = attempt(paramsFor(server.port()));
        const qint64 took = clock.elapsed();
        QVERIFY(!a.connection);
        QVERIFY(server.waitUntilClientLeft());
        QVERIFY(!server.passwordArrived());
        QVERIFY2(took >= PgConnection::kConnectTimeoutMs - 100 && took < PgConnection::kConnectTimeoutMs + 1500,
                 qPrintable(QString::number(took)));
        QCOMPARE(a.reason, QString("Impossible de joindre 127.0.0.1 (port %1)").arg(server.port()));
    }

    // The shop meant the server to prove itself: an authority file that holds no certificate makes
    // no attempt at all, rather than falling back to the plain link.
    void anUnreadableAuthorityFileReachesNoServer_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a certificate") << QByteArray("192.168.1.10\n");
    }
    void anUnreadableAuthorityFileReachesNoServer() {
        QFETCH(QByteArray, bytes);
        TillHome home = TillHome::withAuthorityBytes(bytes);
        QVERIFY(PgConnection::checksServer());
        FalseServer server(FalseServer::Answer::RefuseTls);
        const ConnectionManager::Attempt a = attempt(paramsFor(server.port()));
        QVERIFY(!a.connection);
        // Nobody came: an attempt that had connected would have been counted before it returned
        // (the false server asks for the password at once and hangs up once it has it).
        QCOMPARE(server.clients(), 0);
        QCOMPARE(a.reason, "Le certificat d'autorité du serveur (" + home.path() +
                               "/.postgresql/root.crt) est illisible : aucune connexion, le mot de passe n'a pas été envoyé.");
    }

    // The shop's real server, TLS only (plain connections refused): reached over TLS with the
    // authority installed, not at all without it (it refuses the plain link), and not at all once it
    // serves a certificate of another authority. The service works offline then, as with a server
    // away, and online over TLS for every connection it opens.
    void theShopsServerIsReachedOverTlsOnly() {
        if (qEnvironmentVariableIsEmpty("KESTROVA_PG_HELPER")) {
            if (qEnvironmentVariable("CI") == QLatin1String("true")) QFAIL("KESTROVA_PG_HELPER is not set under CI");
            QSKIP("no cluster helper (run scripts/test.sh)");
        }
        OwnCluster cluster(OwnCluster::Tls{shopServer_.certificateFile, shopServer_.keyFile});
        QVERIFY(cluster.port() > 0);
        const PgConnection::Params params = paramsFor(quint16(cluster.port()), "pos_test");
        {
            TillHome home(shop_->certificateFile());
            ConnectionManager::Attempt a = attempt(params);
            QVERIFY2(a.connection, qPrintable(a.error));
            const Row row = a.connection->exec("SELECT s.ssl, current_user AS who FROM pg_stat_ssl s"
                                               " WHERE s.pid = pg_backend_pid()").rows.value(0);
            QCOMPARE(row.value("ssl"), QVariant::fromValue<qint64>(1));
            QCOMPARE(row.value("who").toString(), QString("pos_user"));
        }
        {
            TillHome home;
            const ConnectionManager::Attempt a = attempt(params);
            QVERIFY(!a.connection);  // the server's own rule: no plain connection
            QCOMPARE(a.reason, QString("Impossible de joindre 127.0.0.1 (port %1)").arg(cluster.port()));
        }

        const QByteArray sharedPort = qgetenv("KESTROVA_PG_PORT");
        const auto putBack = qScopeGuard([sharedPort] {
            DatabaseService::instance().close();
            DbConfig::clearServerIp();
            qputenv("KESTROVA_PG_PORT", sharedPort);
        });
        qputenv("KESTROVA_PG_PORT", QByteArray::number(cluster.port()));
        DbConfig::savePassword("pos_test");
        DbConfig::saveServerIp("127.0.0.1");
        const auto startTill = [](const QString& folder) {
            DatabaseService& service = DatabaseService::instance();
            service.close();
            service.initDatabaseAt(folder + "/local.db");
            return QTest::qWaitFor([&] { return !service.isBusy(); }, 30000);
        };
        {
            TillHome home(shop_->certificateFile());
            QVERIFY(startTill(home.path()));
            QVERIFY(DatabaseService::instance().isOnline());
            // The UI's connection, the copy's and any other the service opened: all over TLS.
            ConnectionManager::Attempt a = attempt(params);
            QVERIFY(a.connection);
            const Row row = a.connection->exec("SELECT COUNT(*) AS n, COUNT(*) FILTER (WHERE s.ssl) AS tls FROM pg_stat_activity a"
                                               " JOIN pg_stat_ssl s USING (pid) WHERE a.usename = 'pos_user'").rows.value(0);
            QVERIFY(row.value("n").toLongLong() >= 2);
            QCOMPARE(row.value("tls"), row.value("n"));
            DatabaseService::instance().close();
        }

        cluster.serveCertificate(otherAuthorityServer_.certificateFile, otherAuthorityServer_.keyFile);
        {
            TillHome home(shop_->certificateFile());
            const ConnectionManager::Attempt a = attempt(params);
            QVERIFY(!a.connection);
            QCOMPARE(a.reason, refusedCertificate("127.0.0.1"));
            QVERIFY(startTill(home.path()));
            QCOMPARE(DatabaseService::instance().mode(), DbMode::sqliteOffline);
        }
    }
};

KESTROVA_TEST(ServerTlsTest)
#include "server_tls_test.moc"
