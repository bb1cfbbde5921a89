#include "core/utils/password_digest.h"

#include <QCryptographicHash>

namespace kestrova {

QString passwordDigest(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace kestrova
