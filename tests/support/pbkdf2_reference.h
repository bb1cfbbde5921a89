#pragma once
// PBKDF2-HMAC-SHA256 written out from its definition (RFC 8018) over Qt's SHA-256, to check the
// program's digests with an implementation that shares nothing with the one it uses.
#include <QByteArray>
#include <QString>

namespace kestrova::test {

QByteArray referencePbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length);

// Checks a stored "pbkdf2_sha256$<iterations>$<salt>$<key>" against the password with the
// reference derivation; empty when it holds, else what is wrong.
QString referenceCheckSalted(const QString& stored, const QString& password);

} // namespace kestrova::test
