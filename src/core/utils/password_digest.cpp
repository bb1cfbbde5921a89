/*
 * Creates password digests and checks passwords against stored ones in two forms: a salted PBKDF2
 * text of four parts joined by "$" (prefix, iterations, salt, key) and a bare SHA-256 in hex.
 * parseSalted and isSha256Hex recognise the form, and both passwordForm and passwordMatches try
 * the salted one first. New salted digests take their iteration count from passwordIterations,
 * while a check uses the count stored in the text.
 */
#include "core/utils/password_digest.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <array>
#include <atomic>
#include <optional>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdexcept>

namespace kestrova {

namespace {

const QString kSaltedPrefix = QStringLiteral("pbkdf2_sha256");
// Zero means no override; atomic because it may be read and set from different threads.
std::atomic<int> testIterations{0};

// The parts of a well-formed salted text; none for anything else.
struct Salted {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

std::optional<Salted> parseSalted(const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kSaltedPrefix) return std::nullopt;
    // Digits only (no sign, no spaces), and few enough that the number cannot overflow.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}")));
    if (!digits.match(parts[1]).hasMatch()) return std::nullopt;
    // Nine digits give at most 999999999, which fits in an int.
    const int iterations = parts[1].toInt();
    // The count sets how long a check takes, so a stored text cannot ask for more than the
    // maximum.
    if (iterations < kPasswordMinIterations || iterations > kPasswordMaxIterations) return std::nullopt;
    if (parts[2].isEmpty()) return std::nullopt;
    // Without the abort option, characters outside the Base64 alphabet would be skipped silently.
    const auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != kPasswordKeyBytes) return std::nullopt;
    // The salt is used as the bytes of its text, not decoded from Base64, just as
    // saltedPasswordDigest passed it to the derivation. Decoding it here would make every stored
    // digest fail.
    return Salted{iterations, parts[2].toUtf8(), key.decoded};
}

bool isSha256Hex(const QString& stored) {
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));
    return hex.match(stored).hasMatch();
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    // CRYPTO_memcmp takes the same time wherever the bytes differ; it needs equal lengths, hence
    // the size test first.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

QString passwordDigest(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length) {
    if (iterations < 1 || length < 1) throw std::runtime_error("PBKDF2: invalid parameters");
    QByteArray key(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), length,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw std::runtime_error("PBKDF2: derivation failed");
    return key;
}

QString saltedPasswordDigest(const QString& password, int iterations, const QByteArray& salt) {
    const QByteArray key = pbkdf2Sha256(password.toUtf8(), salt, iterations, kPasswordKeyBytes);
    // The salt must not contain "$", or parseSalted would find more than four parts.
    return kSaltedPrefix + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$') + QString::fromUtf8(salt) +
           QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

QString saltedPasswordDigest(const QString& password) {
    // The generator fills 32-bit words, so the salt's size in bytes is divided by the word size.
    std::array<quint32, kPasswordSaltBytes / sizeof(quint32)> words;
    // system() draws from the operating system's random source, not from a seeded sequence.
    QRandomGenerator::system()->generate(words.begin(), words.end());
    const QByteArray salt(reinterpret_cast<const char*>(words.data()), kPasswordSaltBytes);
    return saltedPasswordDigest(password, passwordIterations(), salt.toBase64());
}

PasswordForm passwordForm(const QString& stored) {
    if (parseSalted(stored)) return PasswordForm::Salted;
    if (isSha256Hex(stored)) return PasswordForm::Sha256;
    return PasswordForm::Unknown;
}

bool passwordMatches(const QString& password, const QString& stored) {
    if (const auto salted = parseSalted(stored)) {
        try {
            return sameBytes(pbkdf2Sha256(password.toUtf8(), salted->salt, salted->iterations, kPasswordKeyBytes), salted->key);
        } catch (const std::exception&) {
            // A derivation that fails counts as a wrong password and does not reach the caller as
            // an exception.
            return false;
        }
    }
    // passwordDigest gives lower-case hex, so a digest stored in capitals is lowered before the
    // comparison.
    if (isSha256Hex(stored))
        return sameBytes(passwordDigest(password).toLatin1(), stored.toLower().toLatin1());
    return false;
}

int passwordIterations() {
    const int lowered = testIterations.load();
    return lowered > 0 ? lowered : kPasswordIterations;
}

// Zero or less restores kPasswordIterations. A count outside the limits of parseSalted would
// produce digests that it then refuses.
void setPasswordIterationsForTesting(int iterations) { testIterations = iterations > 0 ? iterations : 0; }

} // namespace kestrova
