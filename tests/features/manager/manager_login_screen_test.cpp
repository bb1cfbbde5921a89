// The manager login as the manager meets it: attempts left, the locked countdown, the way back to the
// till.
#include "core/repositories/config_repository.h"
#include "core/services/auth_service.h"
#include "features/manager/manager_login_screen.h"
#include "test_database.h"
#include "test_registry.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace kestrova;

class ManagerLoginScreenTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db_;
    qint64 now_ = 5'000'000;
    int entered_ = 0;
    int left_ = 0;

    std::unique_ptr<ManagerLoginScreen> makeScreen() {
        auto screen = std::make_unique<ManagerLoginScreen>(
            AuthService::instance(), [this] { ++entered_; }, [this] { ++left_; });
        screen->resize(1366, 768);
        screen->show();
        return screen;
    }
    static void type(ManagerLoginScreen& s, const QString& text) {
        s.passwordField()->setText(text);
        QTest::keyClick(s.passwordField(), Qt::Key_Return);
    }

private slots:
    void init() {
        db_ = std::make_unique<test::TestDatabase>();
        ConfigRepository().setValue(AuthService::kHashKey, DatabaseService::hashPassword("1234"));
        AuthService::instance().resetForTesting();
        // A few milliseconds pass between the fifth failure and the countdown, as on the counter.
        AuthService::instance().setClockForTesting([this] { return now_ += 3; });
        entered_ = left_ = 0;
    }
    void cleanup() {
        AuthService::instance().setClockForTesting({});
        AuthService::instance().resetForTesting();
        db_.reset();
    }

    void anEmptyFieldCannotLogIn() {
        auto s = makeScreen();
        QVERIFY(!s->loginButton()->isEnabled());
        QTest::keyClick(s->passwordField(), Qt::Key_Return);
        QCOMPARE(AuthService::instance().failedAttempts(), 0);
        QVERIFY(s->errorBoxText().isEmpty());
        // Spaces are a password as typed.
        s->passwordField()->setText("  ");
        QVERIFY(s->loginButton()->isEnabled());
    }

    void wrongPasswordsShowTheAttemptsLeft() {
        auto s = makeScreen();
        type(*s, "0000");
        QCOMPARE(s->errorBoxText(), QString("Mot de passe incorrect — 4 tentative(s) restante(s)"));
        QCOMPARE(s->passwordField()->text(), QString("0000"));
        for (int i = 0; i < 3; ++i) QTest::keyClick(s->passwordField(), Qt::Key_Return);
        QCOMPARE(s->errorBoxText(), QString("Mot de passe incorrect — 1 tentative(s) restante(s)"));
        QCOMPARE(entered_, 0);
    }

    void theFifthLocksWithACountdown() {
        auto s = makeScreen();
        for (int i = 0; i < 5; ++i) type(*s, "0000");
        QCOMPARE(s->lockSeconds(), 29);
        QCOMPARE(s->errorBoxText(), QString("Compte bloqué — réessayez dans 29s"));
        QCOMPARE(s->loginButton()->text(), QString("Bloqué (29s)"));
        QVERIFY(!s->passwordField()->isEnabled());
        QVERIFY(!s->loginButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(s->loginButton()->text(), QString("Bloqué (28s)"), 1500);
        QCOMPARE(s->errorBoxText(), QString("Compte bloqué — réessayez dans 28s"));
    }

    void theCountdownEndsAndTheScreenIsReady() {
        auto s = makeScreen();
        for (int i = 0; i < 5; ++i) type(*s, "0000");
        for (int i = 0; i < 28; ++i) s->countdownTick();
        QCOMPARE(s->loginButton()->text(), QString("Bloqué (1s)"));
        s->countdownTick();
        QCOMPARE(s->lockSeconds(), 0);
        QVERIFY(s->errorBoxText().isEmpty());
        QCOMPARE(s->loginButton()->text(), QString("Connexion"));
        QVERIFY(s->passwordField()->isEnabled());
        // The countdown ends up to a second before the lock: a press then does nothing, shows nothing.
        now_ += 29'000;
        QVERIFY(AuthService::instance().isLockedOut());
        type(*s, "1234");
        QCOMPARE(entered_, 0);
        QVERIFY(s->errorBoxText().isEmpty());
        now_ += 1'000;
        type(*s, "1234");
        QCOMPARE(entered_, 1);
    }

    void rightPasswordOpensTheBackOffice() {
        auto s = makeScreen();
        type(*s, "0000");
        type(*s, "1234");
        QCOMPARE(entered_, 1);
        QVERIFY(s->passwordField()->text().isEmpty());
        QCOMPARE(AuthService::instance().failedAttempts(), 0);
    }

    // After a refusal the field keeps its text, selected: the right password typed next, key by
    // key where the keyboard is, replaces the wrong one and logs in.
    void aCorrectedPasswordLogsIn_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Enter in the field") << false;
        QTest::newRow("a click on Connexion") << true;
    }
    void aCorrectedPasswordLogsIn() {
        QFETCH(bool, byButton);
        auto s = makeScreen();
        s->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.get()));
        QTRY_COMPARE(QApplication::focusWidget(), s->passwordField());
        const auto attempt = [&](const QString& password) {
            QTest::keyClicks(QApplication::focusWidget(), password);
            if (byButton) QTest::mouseClick(s->loginButton(), Qt::LeftButton);
            else QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        };
        attempt("0000");
        QCOMPARE(s->errorBoxText(), QString("Mot de passe incorrect — 4 tentative(s) restante(s)"));
        QCOMPARE(s->passwordField()->text(), QString("0000"));
        QCOMPARE(s->passwordField()->selectedText(), QString("0000"));
        attempt("1234");
        QCOMPARE(entered_, 1);
        QCOMPARE(AuthService::instance().failedAttempts(), 0);
    }

    void revealFlipsTheHiddenText() {
        auto s = makeScreen();
        QCOMPARE(s->passwordField()->echoMode(), QLineEdit::Password);
        s->revealAction()->trigger();
        QCOMPARE(s->passwordField()->echoMode(), QLineEdit::Normal);
        s->revealAction()->trigger();
        QCOMPARE(s->passwordField()->echoMode(), QLineEdit::Password);
    }

    void escapeAndTheButtonLeaveForTheTill() {
        auto s = makeScreen();
        QTest::keyClick(s->passwordField(), Qt::Key_Escape);
        QCOMPARE(left_, 1);
        s->backButton()->click();
        QCOMPARE(left_, 2);
        // Also while locked, when the field cannot take the keyboard.
        for (int i = 0; i < 5; ++i) type(*s, "0000");
        QTest::keyClick(s.get(), Qt::Key_Escape);
        QCOMPARE(left_, 3);
    }

    // Tab goes from the field to "Connexion" and on to "Retour à la caisse"; Enter presses the
    // button it reached.
    void theKeyboardReachesBothButtons() {
        auto s = makeScreen();
        s->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.get()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s->passwordField()));
        QTest::keyClicks(s->passwordField(), "1234");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s->loginButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s->backButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(left_, 1);
        QCOMPARE(entered_, 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s->loginButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QCOMPARE(entered_, 1);
    }

    // Driven from the keyboard alone, with a clock that does not move between the fifth failure and
    // the countdown: the lock reads 29 s, keys typed during it reach neither the till nor the
    // password, and once it is over the password typed in the field logs in.
    void aLockKeepsTheKeyboardOffTheTill() {
        AuthService::instance().setClockForTesting([this] { return now_; });
        auto s = makeScreen();
        s->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.get()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s->passwordField()));
        QTest::keyClicks(QApplication::focusWidget(), "0000");
        for (int i = 0; i < 5; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(s->errorBoxText(), QString("Compte bloqué — réessayez dans 29s"));
        QCOMPARE(s->loginButton()->text(), QString("Bloqué (29s)"));

        QWidget* holder = QApplication::focusWidget();
        QVERIFY(holder && s->isAncestorOf(holder));
        QVERIFY(holder != s->backButton());
        QTest::keyClicks(holder, "1234");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QCOMPARE(left_, 0);
        QCOMPARE(entered_, 0);
        QCOMPARE(s->passwordField()->text(), QString("0000"));

        for (int i = 0; i < 29; ++i) s->countdownTick();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s->passwordField()));
        // The countdown ends a moment before the lock: Enter then does nothing and shows nothing.
        now_ += 29'500;
        QTest::keyClicks(s->passwordField(), "1234");  // replaces the selected old text
        QCOMPARE(s->passwordField()->text(), QString("1234"));
        QTest::keyClick(s->passwordField(), Qt::Key_Return);
        QCOMPARE(entered_, 0);
        QVERIFY(s->errorBoxText().isEmpty());
        now_ += 500;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(entered_, 1);
        QCOMPARE(left_, 0);
    }

    // The fifth failure by a click on "Connexion": the button goes disabled under the keyboard, which
    // must not move on to "Retour à la caisse".
    void aLockFromTheButtonDoesNotHandTheKeyboardToTheWayBack() {
        auto s = makeScreen();
        s->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.get()));
        s->passwordField()->setText("0000");
        s->loginButton()->setFocus();
        for (int i = 0; i < 5; ++i) QTest::keyClick(s->loginButton(), Qt::Key_Space);
        QVERIFY(s->lockSeconds() > 0);
        QVERIFY(QApplication::focusWidget() != s->backButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(left_, 0);
    }

    void aScreenOpenedAgainDuringTheLockShowsNothingAndDoesNothing() {
        {
            auto s = makeScreen();
            for (int i = 0; i < 5; ++i) type(*s, "0000");
        }
        auto s = makeScreen();
        QCOMPARE(s->lockSeconds(), 0);
        QCOMPARE(s->loginButton()->text(), QString("Connexion"));
        s->passwordField()->setText("1234");
        QVERIFY(s->loginButton()->isEnabled());
        s->loginButton()->click();
        QCOMPARE(entered_, 0);
        QVERIFY(s->errorBoxText().isEmpty());
        now_ += 30'000;
        s->loginButton()->click();
        QCOMPARE(entered_, 1);
    }
};

KESTROVA_TEST(ManagerLoginScreenTest)
#include "manager_login_screen_test.moc"
