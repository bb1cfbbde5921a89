#pragma once
// The JSON grammar of RFC 8259, checked before the phone's text is decoded: Qt's reader lets
// through ".5", "5.", unknown escapes ("\x41" read as "x41") and raw control characters in
// strings, which a phone must not get a SALE_OK for.
#include <QString>
#include <QStringView>
#include <optional>

namespace kestrova::phone {

// Deeper nesting than this is refused: no sale or batch needs more than four levels.
inline constexpr int kMaxJsonDepth = 64;

// The French reason the text is not one JSON value (surrounded by optional white space), with
// the position of the fault; none when it is valid. A number too large for a double is refused.
std::optional<QString> jsonGrammarError(QStringView text);

} // namespace kestrova::phone
