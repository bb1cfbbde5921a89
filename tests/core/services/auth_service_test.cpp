// The manager login's lock-out, on a fake monotonic clock, and the shared password check: the
// salted form on both stores, the older form replaced where the store judges, the seeded default.
#include "core/database/db_config.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/server_knowledge.h"
#include "core/repositories/config_repository.h"
#include "core/services/auth_service.h"
#include "core/utils/password_digest.h"
#include "pbkdf2_reference.h"
#include "test_database.h"
#include "test_registry.h"

#include <QSettings>
#include <QTest>
#include <memory>

using namespace kestrova;

class AuthServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db_;
    qint64 now_ = 1'000'000;
    AuthService& auth() { return AuthService::instance(); }
    void advance(qint64 ms) { now_ += ms; }
    void failTimes(int n) {
        for (int i = 0; i < n; ++i) QVERIFY(!auth().login("wrong"));
    }

    QString stored() { return ConfigRepository().getValue(AuthService::kHashKey).value_or("(none)"); }
    qint64 journalEntries() {
        return db_->unjournaled().rawQuery("SELECT COUNT(*) AS n FROM sync_queue").value(0).value("n").toLongLong();
    }
    // The fixture over the given store, the password stored in the given form.
    void openWith(const QString& engine, const QString& form) {
        db_.reset();
        db_ = std::make_unique<test::TestDatabase>(engine);
        ConfigRepository::setValue(db_->unjournaled(), AuthService::kHashKey,
                                   form == "sha-256" ? passwordDigest("secret") : saltedPasswordDigest("secret"));
    }

private slots:
    void init() {
        // Fewer iterations than the program's own: every check below derives a key.
        setPasswordIterationsForTesting(1000);
        qunsetenv("KESTROVA_DEFAULT_ADMIN_PASSWORD");
        db_ = std::make_unique<test::TestDatabase>();
        ConfigRepository().setValue(AuthService::kHashKey, saltedPasswordDigest("secret"));
        auth().resetForTesting();
        auth().setClockForTesting([this] { return now_; });
    }
    void cleanup() {
        auth().setClockForTesting({});
        auth().resetForTesting();
        db_.reset();
        DbConfig::setServerIp(std::nullopt);
        QSettings().remove("default_admin_password_sha256");
        qunsetenv("KESTROVA_DEFAULT_ADMIN_PASSWORD");
        setPasswordIterationsForTesting(0);
    }

    void fourWrongThenRightStartsAgain() {
        failTimes(4);
        QCOMPARE(auth().failedAttempts(), 4);
        QVERIFY(!auth().isLockedOut());
        QVERIFY(auth().login("secret"));
        QCOMPARE(auth().failedAttempts(), 0);
        failTimes(4);
        QVERIFY(!auth().isLockedOut());
        QCOMPARE(auth().failedAttempts(), 4);
    }

    void fifthWrongLocksForThirtySeconds() {
        failTimes(5);
        QVERIFY(auth().isLockedOut());
        QCOMPARE(auth().failedAttempts(), 5);
        QCOMPARE(auth().lockoutRemaining()->count(), 30000);

        advance(29'999);
        QVERIFY(!auth().login("secret"));  // refused without a comparison
        QVERIFY(!auth().login("wrong"));
        QCOMPARE(auth().failedAttempts(), 5);
        QCOMPARE(auth().lockoutRemaining()->count(), 1);

        advance(1);
        QCOMPARE(auth().lockoutRemaining()->count(), 0);
        advance(1);
        // Past the end, none, even before anything has cleared the lock.
        QVERIFY(!auth().lockoutRemaining());
        QCOMPARE(auth().failedAttempts(), 5);
        QVERIFY(auth().login("secret"));
        QCOMPARE(auth().failedAttempts(), 0);
    }

    void aWrongPasswordAfterTheLockStartsANewSeries() {
        failTimes(5);
        advance(30'000);
        QVERIFY(!auth().login("wrong"));
        QCOMPARE(auth().failedAttempts(), 1);
        QVERIFY(!auth().isLockedOut());
    }

    void passwordIsComparedAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << "secret" << true;
        QTest::newRow("trailing space") << "secret " << false;
        QTest::newRow("leading space") << " secret" << false;
        QTest::newRow("capital") << "Secret" << false;
        QTest::newRow("prefix") << "secre" << false;
        QTest::newRow("empty") << "" << false;
    }
    void passwordIsComparedAsTyped() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QCOMPARE(auth().login(typed), accepted);
        QCOMPARE(auth().checkPassword(typed), accepted);
    }

    void withoutAStoredDigestNothingEntersAndNothingLocks() {
        db_->adapter().remove("config", "key = ?", {AuthService::kHashKey});
        for (int i = 0; i < 8; ++i) QVERIFY(!auth().login(i % 2 ? "secret" : "wrong"));
        QVERIFY(!auth().isLockedOut());
        QCOMPARE(auth().failedAttempts(), 0);
        QVERIFY(!auth().checkPassword("secret"));
        QVERIFY(!auth().changePassword("secret", "other"));
        QVERIFY(!ConfigRepository().getValue(AuthService::kHashKey));
    }

    void anUnreadableStoreCountsNothing() {
        failTimes(2);
        db_->adapter().execute("DROP TABLE config");
        QVERIFY(!auth().login("secret"));
        QCOMPARE(auth().failedAttempts(), 2);
        QVERIFY(!auth().checkPassword("secret"));
        QVERIFY(!auth().changePassword("secret", "other"));
    }

    void changePassword() {
        failTimes(2);
        const QString before = *ConfigRepository().getValue(AuthService::kHashKey);
        QCOMPARE(auth().changePassword("wrong", "nouveau").refusal, AuthService::kWrongCurrent);
        QCOMPARE(*ConfigRepository().getValue(AuthService::kHashKey), before);
        QCOMPARE(auth().failedAttempts(), 2);

        QVERIFY(auth().changePassword("secret", "nouveau"));
        QCOMPARE(test::referenceCheckSalted(stored(), "nouveau"), QString());
        QVERIFY(!auth().login("secret"));
        QVERIFY(auth().login("nouveau"));
    }

    // Every road of the password (the login, the guarded actions' check, the change) on both
    // stores and from both stored forms: a wrong password is refused and writes nothing; the right
    // one is accepted, and an older form is replaced by the salted one there.
    void everyCheckOnBothStores_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("road");
        const QStringList engines = test::hasPostgres() || qEnvironmentVariable("CI") == "true"
                                        ? QStringList{"sqlite", "postgres"} : QStringList{"sqlite"};
        for (const QString& engine : engines)
            for (const char* form : {"salted", "sha-256"})
                for (const char* road : {"login", "check"})
                    QTest::addRow("%s %s %s", qPrintable(engine), form, road) << engine << QString(form) << QString(road);
    }
    void everyCheckOnBothStores() {
        QFETCH(QString, engine);
        QFETCH(QString, form);
        QFETCH(QString, road);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        openWith(engine, form);
        const auto ask = [&](const QString& password) {
            return road == "login" ? auth().login(password) : auth().checkPassword(password);
        };
        const QString before = stored();
        QVERIFY(!ask("wrong"));
        QVERIFY(!ask("secret "));
        QVERIFY(!auth().changePassword("wrong", "nouveau"));
        QCOMPARE(stored(), before);
        QCOMPARE(auth().failedAttempts(), road == "login" ? 2 : 0);

        QVERIFY(ask("secret"));
        QCOMPARE(test::referenceCheckSalted(stored(), "secret"), QString());
        QCOMPARE(stored().section('$', 1, 1), QString("1000"));
        if (form == "salted") QCOMPARE(stored(), before);
        QVERIFY(ask("secret"));
        QVERIFY(!ask("wrong"));

        QVERIFY(auth().changePassword("secret", "nouveau"));
        QCOMPARE(test::referenceCheckSalted(stored(), "nouveau"), QString());
        QVERIFY(!ask("secret"));
        QVERIFY(ask("nouveau"));
    }

    // The lock-out counts the older form's wrong passwords as before, and they leave it stored.
    void theOlderFormLocksAsBefore() {
        openWith("sqlite", "sha-256");
        failTimes(5);
        QVERIFY(auth().isLockedOut());
        QVERIFY(!auth().login("secret"));
        QCOMPARE(stored(), passwordDigest("secret"));
        advance(30'000);
        QVERIFY(auth().login("secret"));
        QCOMPARE(passwordForm(stored()), PasswordForm::Salted);
    }

    // Offline, on the copy of a server, the older form still lets the manager in but stays as it
    // is: the rewrite would wait in the journal and could undo, at its replay, a password changed
    // meanwhile at another till. The file of a shop without a server is its one store: there the
    // rewrite is made.
    void theOlderFormIsReplacedOnlyWhereTheStoreJudges() {
        openWith("sqlite", "sha-256");
        DbConfig::setServerIp(QString("127.0.0.1"));
        ServerKnowledge::begin(*db_->service().sqliteAdapter());
        QVERIFY(!db_->adapter().judgesRules());
        const qint64 entries = journalEntries();
        QVERIFY(auth().login("secret"));
        QVERIFY(auth().checkPassword("secret"));
        QCOMPARE(stored(), passwordDigest("secret"));
        QCOMPARE(journalEntries(), entries);

        DbConfig::setServerIp(std::nullopt);
        QVERIFY(db_->adapter().judgesRules());
        QVERIFY(auth().checkPassword("secret"));
        QCOMPARE(test::referenceCheckSalted(stored(), "secret"), QString());
    }

    // The file of a till with a server address is a copy: the change, journaled, would lay at its
    // replay over what the server decided since. Refused whatever the current password, nothing
    // written or journaled; the same file without an address is the shop's one store and takes it.
    void aChangeIsRefusedInTheCopyOfAServer() {
        DbConfig::setServerIp(QString("127.0.0.1"));
        const QString before = stored();
        const qint64 entries = journalEntries();
        for (const char* current : {"secret", "wrong"}) {
            const AuthService::PasswordChange change = auth().changePassword(current, "nouveau");
            QVERIFY(!change);
            QCOMPARE(change.refusal, AuthService::kServerAway);
        }
        QCOMPARE(stored(), before);
        QCOMPARE(journalEntries(), entries);

        DbConfig::setServerIp(std::nullopt);
        QVERIFY(auth().changePassword("secret", "nouveau"));
        QVERIFY(auth().checkPassword("nouveau"));
        QCOMPARE(journalEntries(), entries + 1);
    }

    // The installation's default: a SHA-256 given as a preference is seeded as it is and replaced
    // at the first right login; a password given in the environment is seeded salted, each new
    // file with its own salt, and the server's seeding derives it once for the run, not at each
    // connection.
    void theSeededDefault_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgres") << "postgres";
    }
    void theSeededDefault() {
        QFETCH(QString, engine);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        db_.reset();
        QSettings().setValue("default_admin_password_sha256", passwordDigest("kestrova"));
        db_ = std::make_unique<test::TestDatabase>(engine);
        QCOMPARE(stored(), passwordDigest("kestrova"));
        QVERIFY(!auth().login("secret"));
        QCOMPARE(stored(), passwordDigest("kestrova"));
        QVERIFY(auth().login("kestrova"));
        QCOMPARE(test::referenceCheckSalted(stored(), "kestrova"), QString());

        db_.reset();
        QSettings().remove("default_admin_password_sha256");
        qputenv("KESTROVA_DEFAULT_ADMIN_PASSWORD", "Été 2026");
        QStringList seeded, local;
        for (int i = 0; i < 2; ++i) {
            db_.reset();
            db_ = std::make_unique<test::TestDatabase>(engine);
            seeded << stored();
            local << ConfigRepository(*db_->service().sqliteAdapter()).getValue(AuthService::kHashKey).value_or("");
            QCOMPARE(test::referenceCheckSalted(seeded.last(), "Été 2026"), QString());
            QCOMPARE(test::referenceCheckSalted(local.last(), "Été 2026"), QString());
            QVERIFY(auth().login("Été 2026"));
        }
        QVERIFY(local[0].section('$', 2, 2) != local[1].section('$', 2, 2));
        if (engine == "postgres") QCOMPARE(seeded[0], seeded[1]);
    }

    void theGuardedActionsCheckCountsNothingAndIgnoresTheLock() {
        for (int i = 0; i < 7; ++i) QVERIFY(!auth().checkPassword("wrong"));
        QCOMPARE(auth().failedAttempts(), 0);
        QVERIFY(!auth().isLockedOut());
        failTimes(5);
        QVERIFY(auth().isLockedOut());
        QVERIFY(auth().checkPassword("secret"));
        QCOMPARE(auth().failedAttempts(), 5);
        // Changing the password neither looks at the lock nor clears it.
        QVERIFY(auth().changePassword("secret", "nouveau"));
        QVERIFY(auth().isLockedOut());
    }
};

KESTROVA_TEST(AuthServiceTest)
#include "auth_service_test.moc"
