#pragma once
// File steps shared by the exports and the backups.
#include <QString>

namespace kestrova {

// Moves `from` over `to` in one step, replacing any file there (a reader sees the old file or the
// new one, never half of one). Throws std::runtime_error with the system's reason.
void renameOver(const QString& from, const QString& to);

// Puts the file's written bytes on the disk (whichever handle wrote them). Throws
// std::runtime_error when the file cannot be opened or the system refuses.
void syncToDisk(const QString& path);

} // namespace kestrova
