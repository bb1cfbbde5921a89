#pragma once
// File steps shared by the exports and the backups, and the modes of the shop's own files.
#include <QString>

namespace kestrova {

// Moves `from` over `to` in one step, replacing any file there (a reader sees the old file or the
// new one, never half of one). Throws std::runtime_error with the system's reason.
void renameOver(const QString& from, const QString& to);

// Puts the file's written bytes on the disk (whichever handle wrote them). Throws
// std::runtime_error when the file cannot be opened or the system refuses.
void syncToDisk(const QString& path);

// The shop's files hold its customers and the manager's digest: they are made for their user
// alone (files 0600, folders 0700 on POSIX; Windows keeps the profile's own access rules).

// Creates an empty file readable and writable by its owner only, when none is there. SQLite then
// treats it as a new database, and gives its -wal, -shm and -journal the same mode. Throws
// std::runtime_error when the file cannot be made.
void createOwnerOnly(const QString& path);
// Copies `from` into a new file `to`, made owner-only before its first byte is written (whatever
// the source's own mode). Throws std::runtime_error, leaving no `to`.
void copyOwnerOnly(const QString& from, const QString& to);
// Creates the folder (and its missing parents) and makes the folder itself owner-only when it is
// new. Throws std::runtime_error when it cannot be made.
void makeOwnerOnlyFolder(const QString& path);
// Takes the group's and others' access away from a file or folder found wider (an older version
// made them so); the owner's own bits stay. An absent path, or a link, is left alone.
enum class OwnerOnly { Already, Made, Failed };
OwnerOnly restrictToOwner(const QString& path);

} // namespace kestrova
