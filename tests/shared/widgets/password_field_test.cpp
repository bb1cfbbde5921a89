/*
 * Checks that a password field starts hidden, that its eye action switches between hidden and
 * plain text without changing what was typed, and that this state belongs to one field alone.
 */
#include "shared/widgets/password_field.h"
#include "test_registry.h"

#include <QAction>
#include <QTest>

namespace kestrova {

class PasswordFieldTest : public QObject {
    Q_OBJECT
private slots:
    void theEyeShowsAndHidesTheTextTakenAsTyped() {
        PasswordField field(QStringLiteral("Mot de passe manager *"));
        QVERIFY(field.isObscured());
        QCOMPARE(field.echoMode(), QLineEdit::Password);
        QTest::keyClicks(&field, "secret ");
        QAction* eye = field.findChild<QAction*>("togglePassword");
        QVERIFY(eye);
        // The tooltip names what the next trigger will do, so it says "Afficher" while the text is
        // hidden.
        QCOMPARE(eye->toolTip(), QString("Afficher le mot de passe"));
        eye->trigger();
        QCOMPARE(field.echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->toolTip(), QString("Masquer le mot de passe"));
        eye->trigger();
        QVERIFY(field.isObscured());
        QCOMPARE(field.text(), QString("secret "));  // the trailing space is kept
    }

    void twoFieldsTurnOverOnTheirOwn() {
        PasswordField first, second;
        // A state shared between fields would reveal the second one here.
        first.revealAction()->trigger();
        QVERIFY(!first.isObscured());
        QVERIFY(second.isObscured());
    }
};

} // namespace kestrova

using kestrova::PasswordFieldTest;
KESTROVA_TEST(PasswordFieldTest)
#include "password_field_test.moc"
