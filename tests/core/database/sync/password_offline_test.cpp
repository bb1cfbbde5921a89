// The manager password at a till whose server is away, against a PostgreSQL cluster of this test's
// own: the server alone takes a change, and no journal entry carries one to it, so a till cut off
// from the server cannot undo what the manager set there meanwhile.
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/sync_journal.h"
#include "core/services/auth_service.h"
#include "core/utils/clock.h"
#include "core/utils/password_digest.h"
#include "log_capture.h"
#include "own_cluster.h"
#include "pbkdf2_reference.h"
#include "tcp_relay.h"
#include "till_on_server.h"
#include "test_registry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QString kKey = AuthService::kHashKey;

// Derivations of a test's own length: every change and check below derives a key.
struct FewIterations {
    FewIterations() {
        setPasswordIterationsForTesting(1000);
        AuthService::instance().resetForTesting();
    }
    ~FewIterations() { setPasswordIterationsForTesting(0); }
};

// The installation's default manager password, as the server's seeding and a new file take it.
struct InstallationDefault {
    explicit InstallationDefault(const QString& password) {
        QSettings().setValue("default_admin_password_sha256", passwordDigest(password));
    }
    ~InstallationDefault() { QSettings().remove("default_admin_password_sha256"); }
};

// What the manager does at another till: the password set on the server.
void setOnServer(PgConnection& other, const QString& password) {
    other.exec("INSERT INTO config (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
               {kKey, saltedPasswordDigest(password)});
}

QString onServer(PgConnection& other) {
    const Rows rows = other.exec("SELECT value FROM config WHERE key = $1", {kKey}).rows;
    return rows.isEmpty() ? QString() : rows.first().value("value").toString();
}

QString inFile(DatabaseService& service) {
    const Rows rows = service.sqliteAdapter()->rawQuery("SELECT value FROM config WHERE key = ?", {kKey});
    return rows.isEmpty() ? QString() : rows.first().value("value").toString();
}

// Empty when the digest is the password's, else why not.
QString holds(const QString& digest, const QString& password) {
    if (passwordForm(digest) == PasswordForm::Sha256) return digest == passwordDigest(password) ? QString() : "another SHA-256";
    return referenceCheckSalted(digest, password);
}

// This till, on the server whose password another till has set.
struct TillOnServer {
    FewIterations few;
    QTemporaryDir dir;
    DatabaseService& service;
    std::unique_ptr<PgConnection> other;
    TillOnServer(const OwnCluster& cluster, const QString& password) : service(openService(dir)), other(cluster.connect()) {
        setOnServer(*other, password);
    }
};

qint64 journalSize(DatabaseService& service) { return scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM sync_queue"); }

} // namespace

class PasswordOfflineTest : public OwnServerTest {
    Q_OBJECT

private slots:
    // Another till changes "ancien" to "nouveau" on the server; this till, cut off from it (away,
    // or lost under the change itself), knows only "ancien". Its change is refused with the
    // reason, nothing is written or journaled, and the server keeps what it held.
    void aChangeCutOffFromTheServerIsRefused_data() {
        QTest::addColumn<QByteArray>("loss");
        QTest::newRow("server away") << QByteArray();
        QTest::newRow("server lost under the change") << QByteArray("UPDATE 1");
    }
    void aChangeCutOffFromTheServerIsRefused() {
        QFETCH(QByteArray, loss);
        TcpRelay relay(cluster_->port());
        if (!loss.isEmpty()) pointAt(relay.port());
        TillOnServer till(*cluster_, "ancien");
        DatabaseService& service = till.service;
        PgConnection& other = *till.other;
        QVERIFY(service.isOnline());
        mirror(service);
        QCOMPARE(holds(inFile(service), "ancien"), QString());
        if (loss.isEmpty()) {
            setOnServer(other, "nouveau");
            goAway(service);
        } else {
            relay.cutOnAnswer(loss);
        }

        const AuthService::PasswordChange change = AuthService::instance().changePassword("ancien", "pirate");
        QVERIFY(!change);
        QCOMPARE(change.refusal, AuthService::kServerAway);
        QCOMPARE(relay.didCut(), !loss.isEmpty());
        QVERIFY(!service.isOnline());
        QCOMPARE(journalSize(service), 0);
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(holds(inFile(service), "ancien"), QString());

        comeBack(service, cluster_->port());
        const QString held = loss.isEmpty() ? "nouveau" : "ancien";
        QCOMPARE(holds(onServer(other), held), QString());
        QVERIFY(!AuthService::instance().login("pirate"));
        QVERIFY(AuthService::instance().login(held));
    }

    // Online the server takes it, and the till's copy at once: should the server go next, the
    // former password no longer opens the back office here.
    void aChangeOnlineIsTheServersAndTheCopys() {
        TillOnServer till(*cluster_, "ancien");
        DatabaseService& service = till.service;
        PgConnection& other = *till.other;
        QCOMPARE(AuthService::instance().changePassword("wrong", "nouveau").refusal, AuthService::kWrongCurrent);
        QVERIFY(AuthService::instance().changePassword("ancien", "nouveau"));
        QVERIFY(service.isOnline());
        QCOMPARE(holds(onServer(other), "nouveau"), QString());
        QCOMPARE(inFile(service), onServer(other));
        QCOMPARE(journalSize(service), 0);

        goAway(service);
        QVERIFY(!AuthService::instance().checkPassword("ancien"));
        QVERIFY(AuthService::instance().checkPassword("nouveau"));
    }

    // A shop without a server changes it in its file, journaled as every write of the file is.
    // Once it takes a server, the replay sets that entry aside, and the file takes the server's
    // password with the first copy: the server's seeded default, not the file's.
    void aShopWithoutAServerKeepsItUntilItTakesOne() {
        const FewIterations few;
        const InstallationDefault seeded("kestrova");
        DbConfig::clearServerIp();
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(!service.isOnline());
        QVERIFY(AuthService::instance().changePassword("kestrova", "maison"));
        QCOMPARE(holds(inFile(service), "maison"), QString());
        QVERIFY(AuthService::instance().login("maison"));
        QCOMPARE(journalSize(service), 1);

        const LogCapture log;
        DbConfig::saveServerIp("127.0.0.1");
        comeBack(service, cluster_->port());
        QVERIFY(service.isOnline());
        auto other = cluster_->connect();
        QCOMPARE(holds(onServer(*other), "kestrova"), QString());
        const QList<SyncJournal::Problem> problems = service.journalProblems();
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.first().refused);
        QCOMPARE(problems.first().table, QString("config"));
        QCOMPARE(log.linesWith("[SyncQueue] replay refused for entry").size(), 1);
        QCOMPARE(holds(inFile(service), "kestrova"), QString());
        QVERIFY(!AuthService::instance().login("maison"));
        QVERIFY(AuthService::instance().login("kestrova"));
    }

    // Entries an older version journaled offline, or a restored file brought back, in each form
    // that reaches the password's row: each set aside with its log line, the password on the
    // server untouched, and the other settings of the same journal replayed.
    void aJournaledPasswordIsSetAsideAtTheReplay() {
        TillOnServer till(*cluster_, "nouveau");
        DatabaseService& service = till.service;
        PgConnection& other = *till.other;
        goAway(service);
        SqliteAdapter& file = *service.sqliteAdapter();
        const QString pirate = saltedPasswordDigest("pirate");
        const QString when = nowIso();
        const QJsonArray onKey{kKey};
        SyncJournal::enqueue(file, "INSERT", "config", {{"key", kKey}, {"value", pirate}}, when);
        SyncJournal::enqueue(file, "INSERT", "config", {{"key", "store_name"}, {"value", "Épicerie Atlas"}}, when);
        SyncJournal::enqueue(file, "UPDATE", "config", {{"values", QJsonObject{{"value", pirate}}}, {"where", "key = ?"},
                                                        {"whereArgs", onKey}}, when);
        SyncJournal::enqueue(file, "UPDATE", "config", {{"values", QJsonObject{{"value", pirate}}}, {"where", QJsonValue()},
                                                        {"whereArgs", QJsonValue()}}, when);
        SyncJournal::enqueue(file, "DELETE", "config", {{"where", "\"key\" = ?"}, {"whereArgs", onKey}}, when);
        SyncJournal::enqueue(file, "UPDATE", "config", {{"values", QJsonObject{{"value", "Alger"}}}, {"where", "key = ?"},
                                                        {"whereArgs", QJsonArray{"store_address"}}}, when);

        const LogCapture log;
        comeBack(service, cluster_->port());
        QCOMPARE(holds(onServer(other), "nouveau"), QString());
        QVERIFY(AuthService::instance().login("nouveau"));
        QVERIFY(!AuthService::instance().login("pirate"));
        QCOMPARE(other.exec("SELECT value FROM config WHERE key = 'store_name'").rows.first().value("value").toString(),
                 QString("Épicerie Atlas"));
        QCOMPARE(other.exec("SELECT value FROM config WHERE key = 'store_address'").rows.first().value("value").toString(),
                 QString("Alger"));
        const QList<SyncJournal::Problem> problems = service.journalProblems();
        QCOMPARE(problems.size(), 4);
        for (const SyncJournal::Problem& p : problems) QVERIFY(p.refused);
        QCOMPARE(log.linesWith("[SyncQueue] replay refused for entry").size(), 4);
        QCOMPARE(scalar(file, "SELECT COUNT(*) FROM sync_queue WHERE synced = ?", {SyncJournal::kWaiting}), 0);
    }
};

KESTROVA_TEST(PasswordOfflineTest)
#include "password_offline_test.moc"
