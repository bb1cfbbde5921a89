// The server's password where it is kept and where it is sent: the preferences file that holds it
// is its user's alone, and while the shop's authority is installed it goes only to one IP address
// or host name, never to a local socket that a folder in the address would make libpq take.
#include "core/database/connection_manager.h"
#include "core/database/db_config.h"
#include "core/database/server_address.h"
#include "false_server.h"
#include "log_capture.h"
#include "test_authority.h"
#include "test_registry.h"

#include <QFile>
#include <QLocalServer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QString kPassword = QStringLiteral("mot-de-passe-du-serveur");

PgConnection::Params paramsFor(const QString& host, quint16 port) {
    return {.host = host, .port = port, .dbname = "kestrova", .user = "pos_user", .password = kPassword};
}

// What listens where libpq looks for a server's local socket in a folder: <folder>/.s.PGSQL.<port>.
struct SocketTrap {
    QTemporaryDir dir;
    QLocalServer server;
    explicit SocketTrap(quint16 port) { server.listen(dir.filePath(QStringLiteral(".s.PGSQL.%1").arg(port))); }
    bool listening() const { return server.isListening(); }
    // A connection that came is queued before the client's attempt goes on: none pending, none came.
    bool reached() { return server.waitForNewConnection(0) || server.hasPendingConnections(); }
};

#ifndef Q_OS_WIN
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
#endif

} // namespace

class ServerPasswordTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestAuthority> shop_;

private slots:
    void initTestCase() {
        shop_ = std::make_unique<TestAuthority>("Autorite de la boutique");
        QVERIFY2(shop_->isValid(), qPrintable(shop_->error()));
    }

#ifndef Q_OS_WIN
    // A file an older version (or a hand) left readable by every account is made its user's at
    // start-up, with what it holds; one already so is left as it is.
    void thePreferencesFileIsMadeItsUsers() {
        DbConfig::savePassword(kPassword);
        const QString file = QSettings().fileName();
        const auto wide = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(file, wide));
        QCOMPARE(modeOf(file), 0644);
        const LogCapture log;
        DbConfig::keepPreferencesPrivate();
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(log.linesWith("[DB] Preferences file").size(), 1);
        DbConfig::keepPreferencesPrivate();
        QCOMPARE(log.linesWith("[DB] Preferences file").size(), 1);
        DbConfig::load();
        QCOMPARE(DbConfig::params("127.0.0.1").password, kPassword);
        QSettings().remove("pg_password");
    }
#endif

    // With the authority installed, an address that is not one IP address or host name is refused
    // before any connection: no local socket in a folder and no server on the network is reached,
    // and the attempt gives the reason and logs it.
    void anAddressOtherThanOneHostReachesNothing_data() {
        QTest::addColumn<QString>("address");  // "<trap>" stands for the trap's folder
        QTest::addColumn<QString>("reason");
        const QString noAttempt = " Aucune connexion n'est tentée, le mot de passe n'est pas envoyé.";
        const QString folder = "L'adresse du serveur désigne un dossier de cette machine, où la liaison chiffrée ne "
                               "s'applique pas : saisissez l'adresse IP du serveur." + noAttempt;
        const QString list = "L'adresse du serveur est une liste : une seule adresse IP ou un seul nom d'hôte est accepté." +
                             noAttempt;
        const QString other = "L'adresse du serveur n'est ni une adresse IP ni un nom d'hôte." + noAttempt;
        QTest::newRow("a folder") << "<trap>" << folder;
        QTest::newRow("/tmp") << "/tmp" << folder;
        QTest::newRow("an abstract socket") << "@x" << folder;
        QTest::newRow("a list ending in a folder") << "127.0.0.1,<trap>" << list;
        QTest::newRow("a list of names") << "a,b" << list;
        QTest::newRow("options") << "127.0.0.1 sslmode=disable" << other;
        QTest::newRow("a name with a space") << "serveur boutique" << other;
        QTest::newRow("a label ending in -") << "serveur-.boutique" << other;
    }
    void anAddressOtherThanOneHostReachesNothing() {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        TillHome home(shop_->certificateFile());
        FalseServer server(FalseServer::Answer::RefuseTls);
        QVERIFY2(server.trouble().isEmpty(), qPrintable(server.trouble()));
        SocketTrap trap(server.port());
        QVERIFY(trap.listening());
        address.replace("<trap>", trap.dir.path());

        const LogCapture log;
        const ConnectionManager::Attempt a = ConnectionManager::attempt(paramsFor(address, server.port()));
        QVERIFY(!a.connection);
        QCOMPARE(a.error, reason);
        QVERIFY(!trap.reached());
        QCOMPARE(server.clients(), 0);
        QCOMPARE(log.linesWith("[CM] PostgreSQL unreachable → SQLite fallback: " + reason).size(), 1);
        QCOMPARE(serverAddressRefusal(address, true), reason);
    }

    // What is still taken: an IP address or a host name with the authority (tried, and then
    // refused by the false server's lack of TLS, with no password), and anything at all on the
    // plain link, the trap's folder included (which shows the trap does see a connection).
    void oneHostIsTriedAndThePlainLinkTakesAnyAddress_data() {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("address");
        QTest::newRow("an IP address") << true << "127.0.0.1";
        QTest::newRow("a host name") << true << "localhost";
        QTest::newRow("a folder on the plain link") << false << "<trap>";
    }
    void oneHostIsTriedAndThePlainLinkTakesAnyAddress() {
        QFETCH(bool, checked);
        QFETCH(QString, address);
        TillHome home(checked ? shop_->certificateFile() : QString());
        FalseServer server(FalseServer::Answer::RefuseTls);
        SocketTrap trap(server.port());
        QVERIFY(trap.listening());
        const bool folder = address == "<trap>";
        address.replace("<trap>", trap.dir.path());
        QCOMPARE(serverAddressRefusal(address, checked), QString());
        const ConnectionManager::Attempt a = ConnectionManager::attempt(paramsFor(address, server.port()));
        QVERIFY(!a.connection);
        QCOMPARE(trap.reached(), folder);
        if (folder) return;
        QVERIFY(server.waitUntilClientLeft());
        QVERIFY(server.askedForTls());
        QVERIFY(!server.passwordArrived());
    }
};

KESTROVA_TEST(ServerPasswordTest)
#include "server_password_test.moc"
