#pragma once
// Text upper-cased as the server's UPPER does it in a UTF-8 database: each character on its own,
// beyond ASCII too (SQLite's UPPER folds ASCII alone), and never into several characters as
// QString::toUpper does ("ß" stays "ß"), so the number of characters is kept. Two texts that are
// equal this way are equal to the server without regard to case.
#include <QString>
#include <string>

namespace kestrova {

inline QString serverUpper(const QString& text) {
    std::u32string upper;
    upper.reserve(std::size_t(text.size()));
    for (const uint c : text.toUcs4()) upper.push_back(QChar::toUpper(char32_t(c)));
    return QString::fromStdU32String(upper);
}

inline bool sameWithoutCase(const QString& a, const QString& b) { return serverUpper(a) == serverUpper(b); }

} // namespace kestrova
