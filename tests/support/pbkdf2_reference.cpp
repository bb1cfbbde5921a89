/*
 * Derives PBKDF2 keys from a hand-written HMAC, and uses them to check stored password strings.
 * The check first takes the string apart strictly, then derives the key again with the stored salt
 * and iteration count and compares the bytes.
 */
#include "pbkdf2_reference.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QtEndian>

namespace kestrova::test {

namespace {

// The two padded keys are prepared once and reused by each mac() call, which matters because the
// derivation makes one call per iteration.
class HmacSha256 {
public:
    explicit HmacSha256(QByteArray key) {
        // SHA-256 works on 64-byte blocks: a longer key is replaced by its 32-byte hash, and then
        // any key is filled up with zeros to 64.
        if (key.size() > 64) key = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
        key = key.leftJustified(64, '\0');
        inner_ = key;
        outer_ = key;
        for (int i = 0; i < 64; ++i) {
            inner_[i] = char(inner_[i] ^ 0x36);
            outer_[i] = char(outer_[i] ^ 0x5c);
        }
    }
    QByteArray mac(const QByteArray& message) {
        hash_.reset();
        hash_.addData(inner_);
        hash_.addData(message);
        const QByteArray inner = hash_.result();
        hash_.reset();
        hash_.addData(outer_);
        hash_.addData(inner);
        return hash_.result();
    }

private:
    QByteArray inner_, outer_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

} // namespace

QByteArray referencePbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length) {
    HmacSha256 hmac(password);
    QByteArray out;
    // Blocks count from 1 and give 32 bytes each. For a length of 40 two blocks make 64 bytes, and
    // the last 24 are cut off.
    for (quint32 block = 1; out.size() < length; ++block) {
        QByteArray index(4, '\0');
        qToBigEndian(block, index.data());
        QByteArray u = hmac.mac(salt + index);
        QByteArray t = u;
        // Starts at 1 because the first iteration is already in `u` and `t`.
        for (int i = 1; i < iterations; ++i) {
            u = hmac.mac(u);
            for (int j = 0; j < t.size(); ++j) t[j] = char(t[j] ^ u[j]);
        }
        out += t;
    }
    return out.left(length);
}

QString referenceCheckSalted(const QString& stored, const QString& password) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    // A salt containing '$' would give more parts and is refused here.
    if (parts.size() != 4) return QStringLiteral("not four parts: ") + stored;
    if (parts[0] != QLatin1String("pbkdf2_sha256")) return QStringLiteral("prefix ") + parts[0];
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1) return QStringLiteral("iterations ") + parts[1];
    const auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again must give the same text, so another spelling of the same key does
    // not pass.
    if (!key || key.decoded.size() != 32 || key.decoded.toBase64() != parts[3].toLatin1())
        return QStringLiteral("key is not 32 bytes in standard base64: ") + parts[3];
    // The salt goes in as the characters stored, not decoded first.
    if (referencePbkdf2Sha256(password.toUtf8(), parts[2].toUtf8(), iterations, 32) != key.decoded)
        return QStringLiteral("the key is not the password's");
    return {};
}

} // namespace kestrova::test
