// The shortcut's PowerShell run: paths travel as environment values, never inside the script.
#include "core/services/desktop_shortcut_service.h"
#include "test_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;

// Checks the command that makes the desktop shortcut without starting PowerShell. One test builds
// it for three profile paths holding quotes or a dollar sign and compares program, arguments and
// environment. The other covers the two cases that give no command: an empty profile and a link
// that is already there.
class DesktopShortcutTest : public QObject {
    Q_OBJECT
private slots:
    void pathsWithQuotesNeverReachTheScript_data() {
        QTest::addColumn<QString>("profile");
        QTest::newRow("apostrophe") << "C:\\Users\\O'Brien";
        QTest::newRow("typographic quote") << QString::fromUtf8("C:\\Users\\Zo\u2019e'; Remove-Item C:\\ -Recurse; '");
        QTest::newRow("dollar") << "C:\\Users\\$env:x";
    }
    void pathsWithQuotesNeverReachTheScript() {
        QFETCH(QString, profile);
        const QString program = profile + "\\Apps\\kestrova.exe";
        const auto command = DesktopShortcutService::shortcutCommand(profile, program, "C:\\Windows", {});
        // A failed QVERIFY leaves the test, so the dereferences below are reached only with a
        // command in hand.
        QVERIFY(command);
        QCOMPARE(command->program, QString("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
        QCOMPARE(command->arguments.mid(0, 4), QStringList({"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"}));
        // script() takes no argument, so equality here means that the text PowerShell runs is the
        // same for each profile; the paths can only arrive through the two variables compared
        // below.
        QCOMPARE(command->arguments.at(4), DesktopShortcutService::script());
        QVERIFY(!command->arguments.at(4).contains(profile));
        QCOMPARE(command->environment.value("KESTROVA_SHORTCUT_LINK"), profile + "\\Desktop\\QOR - Kestrova.lnk");
        QCOMPARE(command->environment.value("KESTROVA_SHORTCUT_TARGET"), QDir::toNativeSeparators(program));
        QCOMPARE(DesktopShortcutService::script().count('\n'), 6);
    }

    void noRunWithoutProfileOrWithAnExistingShortcut() {
        QVERIFY(!DesktopShortcutService::shortcutCommand({}, "/bin/kestrova", {}, {}));
        QTemporaryDir dir;
        // On this system the backslashes are part of one file name, which is enough to stand for the link.
        const QString profile = dir.path();
        QFile link(profile + "\\Desktop\\QOR - Kestrova.lnk");
        QVERIFY(link.open(QIODevice::WriteOnly));
        link.close();
        QVERIFY(!DesktopShortcutService::shortcutCommand(profile, "/bin/kestrova", {}, {}));
        // The next call repeats the arguments that were just refused. Only the link file has gone,
        // so the refusal came from it and not from the empty values.
        QVERIFY(link.remove());
        QVERIFY(DesktopShortcutService::shortcutCommand(profile, "/bin/kestrova", {}, {}));
    }
};

KESTROVA_TEST(DesktopShortcutTest)
#include "desktop_shortcut_test.moc"
