// The stored forms of the manager password: the salted digest against an implementation written
// from the definition, and the texts a changed or damaged setting can hold.
#include "core/utils/password_digest.h"
#include "pbkdf2_reference.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;

namespace {
// "secret" under the salt "c2VsZGVtZXI=" at 1000 iterations.
QString storedSecret(int iterations = 1000) {
    return saltedPasswordDigest(QStringLiteral("secret"), iterations, QByteArrayLiteral("c2VsZGVtZXI="));
}
const QString kKeyOfSecret = QStringLiteral("pbkdf2_sha256$1000$c2VsZGVtZXI=$");
} // namespace

class PasswordDigestTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setPasswordIterationsForTesting(0); }

    // RFC 7914's vectors, for the program's derivation and for the reference both.
    void derivationGivesThePublishedKeys_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("one iteration") << QByteArray("passwd") << QByteArray("salt") << 1
                                       << QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                                              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        QTest::newRow("80000 iterations") << QByteArray("Password") << QByteArray("NaCl") << 80000
                                          << QByteArray::fromHex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                                                 "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    }
    void derivationGivesThePublishedKeys() {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, key);
        QCOMPARE(pbkdf2Sha256(password, salt, iterations, 64), key);
        QCOMPARE(test::referencePbkdf2Sha256(password, salt, iterations, 64), key);
    }

    // The whole stored text for a known salt, as Python's hashlib writes it.
    void theStoredTextOfAKnownSalt() {
        QCOMPARE(storedSecret(), QString("pbkdf2_sha256$1000$c2VsZGVtZXI=$DFs4bcbTnfpy6ZFslnEojYv90M/+Cc3V40MteiPmVb4="));
    }

    // A new digest: the prefix, the count, 16 random bytes of salt as base64 text, a 32-byte key
    // of the UTF-8 bytes under that text; each digest its own salt.
    void aNewDigestIsSaltedAndSlow() {
        setPasswordIterationsForTesting(2000);
        const QString password = QStringLiteral("Mot de passe é 1");
        const QString first = saltedPasswordDigest(password);
        const QString second = saltedPasswordDigest(password);
        for (const QString& stored : {first, second}) {
            const QStringList parts = stored.split('$');
            QCOMPARE(parts.size(), 4);
            QCOMPARE(parts[0], QString("pbkdf2_sha256"));
            QCOMPARE(parts[1], QString("2000"));
            const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            QVERIFY(salt);
            QCOMPARE(salt.decoded.size(), 16);
            QCOMPARE(test::referenceCheckSalted(stored, password), QString());
            QVERIFY(passwordMatches(password, stored));
            QVERIFY(!passwordMatches(password + ' ', stored));
        }
        QVERIFY(first.section('$', 2, 2) != second.section('$', 2, 2));
        QVERIFY(first.section('$', 3, 3) != second.section('$', 3, 3));
        setPasswordIterationsForTesting(0);
        QCOMPARE(passwordIterations(), 600000);
        QVERIFY(kPasswordIterations >= 600000);
    }

    // What the check accepts and what it refuses without deriving anything.
    void storedForms_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("matches");
        const QString key = storedSecret().section('$', 3, 3);
        const int salted = int(PasswordForm::Salted), sha = int(PasswordForm::Sha256), unknown = int(PasswordForm::Unknown);
        QTest::newRow("salted") << storedSecret() << salted << true;
        QTest::newRow("one iteration") << storedSecret(1) << salted << true;
        QTest::newRow("sha-256") << passwordDigest("secret") << sha << true;
        QTest::newRow("sha-256 in capitals") << passwordDigest("secret").toUpper() << sha << true;
        QTest::newRow("sha-256 of another") << passwordDigest("secrets") << sha << false;
        QTest::newRow("another key") << kKeyOfSecret + QByteArray(32, 'k').toBase64() << salted << false;
        QTest::newRow("another salt") << QString(storedSecret()).replace("c2VsZGVtZXI=", "c2VsZGVtZXJ=") << salted << false;
        QTest::newRow("another count") << QString(storedSecret()).replace("$1000$", "$1001$") << salted << false;
        // The highest count is accepted as a form (its derivation would take seconds).
        QTest::newRow("ten million") << QString(storedSecret()).replace("$1000$", "$10000000$") << salted << false;
        QTest::newRow("above ten million") << QString(storedSecret()).replace("$1000$", "$10000001$") << unknown << false;
        QTest::newRow("far above") << QString(storedSecret()).replace("$1000$", "$999999999$") << unknown << false;
        QTest::newRow("past an int") << QString(storedSecret()).replace("$1000$", "$4294968296$") << unknown << false;
        QTest::newRow("zero") << QString(storedSecret()).replace("$1000$", "$0$") << unknown << false;
        QTest::newRow("negative") << QString(storedSecret()).replace("$1000$", "$-1000$") << unknown << false;
        QTest::newRow("plus sign") << QString(storedSecret()).replace("$1000$", "$+1000$") << unknown << false;
        QTest::newRow("space") << QString(storedSecret()).replace("$1000$", "$1000 $") << unknown << false;
        QTest::newRow("line feed after the count") << QString(storedSecret()).replace("$1000$", "$1000\n$") << unknown << false;
        QTest::newRow("no count") << QString(storedSecret()).replace("$1000$", "$$") << unknown << false;
        QTest::newRow("empty salt") << QString("pbkdf2_sha256$1000$$") + key << unknown << false;
        QTest::newRow("short key") << kKeyOfSecret + QByteArray(31, 'k').toBase64() << unknown << false;
        QTest::newRow("long key") << kKeyOfSecret + QByteArray(33, 'k').toBase64() << unknown << false;
        QTest::newRow("not base64") << kKeyOfSecret + "@@@@" << unknown << false;
        QTest::newRow("another algorithm") << QString(storedSecret()).replace("pbkdf2_sha256", "pbkdf2_sha1") << unknown << false;
        QTest::newRow("five parts") << storedSecret() + "$x" << unknown << false;
        QTest::newRow("three parts") << QString("pbkdf2_sha256$1000$") + key << unknown << false;
        QTest::newRow("63 digits") << passwordDigest("secret").left(63) << unknown << false;
        QTest::newRow("65 digits") << passwordDigest("secret") + "0" << unknown << false;
        QTest::newRow("sha-256 and a line feed") << passwordDigest("secret") + "\n" << unknown << false;
        QTest::newRow("not hexadecimal") << QString(passwordDigest("secret")).replace(0, 1, "g") << unknown << false;
        QTest::newRow("the password itself") << "secret" << unknown << false;
        QTest::newRow("empty") << "" << unknown << false;
    }
    void storedForms() {
        QFETCH(QString, stored);
        QFETCH(int, form);
        QFETCH(bool, matches);
        QCOMPARE(int(passwordForm(stored)), form);
        QCOMPARE(passwordMatches("secret", stored), matches);
    }

    // The older form is the bare SHA-256, as before.
    void theOlderFormIsSha256Hex() {
        QCOMPARE(passwordDigest(""), QString("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        QCOMPARE(passwordDigest("é"), QString("4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"));
    }
};

KESTROVA_TEST(PasswordDigestTest)
#include "password_digest_test.moc"
