#pragma once
// The stored forms of the manager password. The salted form is what the program writes:
//   pbkdf2_sha256$<iterations>$<salt>$<key>
// PBKDF2-HMAC-SHA256 of the UTF-8 bytes of the password, the salt being 16 random bytes written as
// base64 text (whose bytes are the salt the derivation uses), the key 32 bytes in standard base64.
// The older form, the bare SHA-256 as 64 hexadecimal digits, is still recognised so that older
// files, restored backups and servers set up by older tills let the manager in.
#include <QByteArray>
#include <QString>

namespace kestrova {

// The older form: SHA-256 of the UTF-8 bytes of the text, as 64 lower-case hexadecimal digits.
QString passwordDigest(const QString& text);

// The iterations a new salted digest gets (OWASP's figure for PBKDF2-HMAC-SHA256).
constexpr int kPasswordIterations = 600'000;
// A stored count outside this range fails the check: a changed setting must not freeze the screen
// for minutes, nor a count of 0 accept anything.
constexpr int kPasswordMinIterations = 1;
constexpr int kPasswordMaxIterations = 10'000'000;
constexpr int kPasswordSaltBytes = 16;
constexpr int kPasswordKeyBytes = 32;

// A new salted digest of the password, with a fresh salt from the system's secure generator.
// Throws std::runtime_error when the generator or the derivation fails.
QString saltedPasswordDigest(const QString& password);
// The same with the given count and salt text (benchmarks, tests, reading stored forms).
QString saltedPasswordDigest(const QString& password, int iterations, const QByteArray& salt);

// Which form a stored text has. Anything else is no password at all and matches nothing.
enum class PasswordForm { Salted, Sha256, Unknown };
PasswordForm passwordForm(const QString& stored);

// Whether the password (as typed) is the one the stored text was made from, compared in constant
// time. A salted form whose count lies outside the accepted range, whose key is not 32 bytes of
// base64 or that is otherwise malformed gives no without any derivation.
bool passwordMatches(const QString& password, const QString& stored);

// PBKDF2-HMAC-SHA256; `length` bytes of key. Throws std::runtime_error on failure.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length);

// The count new salted digests get: kPasswordIterations unless a test lowered it. Nothing in the
// program sets it; the test support does, so that a suite of many logins stays fast.
int passwordIterations();
// 0 or less restores kPasswordIterations.
void setPasswordIterationsForTesting(int iterations);

} // namespace kestrova
