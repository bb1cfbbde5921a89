#pragma once
// The digest every manager-password check compares: SHA-256 of the UTF-8 bytes of the text, as 64
// lower-case hexadecimal digits.
#include <QString>

namespace kestrova {

QString passwordDigest(const QString& text);

} // namespace kestrova
