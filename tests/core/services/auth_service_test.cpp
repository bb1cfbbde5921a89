// The manager login's lock-out, on a fake monotonic clock, and the shared password check.
#include "core/repositories/config_repository.h"
#include "core/services/auth_service.h"
#include "test_database.h"
#include "test_registry.h"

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

private slots:
    void init() {
        db_ = std::make_unique<test::TestDatabase>();
        ConfigRepository().setValue(AuthService::kHashKey, DatabaseService::hashPassword("secret"));
        auth().resetForTesting();
        auth().setClockForTesting([this] { return now_; });
    }
    void cleanup() {
        auth().setClockForTesting({});
        auth().resetForTesting();
        db_.reset();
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
        QVERIFY(!auth().changePassword("wrong", "nouveau"));
        QCOMPARE(*ConfigRepository().getValue(AuthService::kHashKey), before);
        QCOMPARE(auth().failedAttempts(), 2);

        QVERIFY(auth().changePassword("secret", "nouveau"));
        QCOMPARE(*ConfigRepository().getValue(AuthService::kHashKey), DatabaseService::hashPassword("nouveau"));
        QVERIFY(!auth().login("secret"));
        QVERIFY(auth().login("nouveau"));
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
