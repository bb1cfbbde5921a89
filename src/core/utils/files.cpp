/*
 * Replaces, flushes, creates and copies files, and keeps them closed to other users. Failures are
 * thrown as std::runtime_error, except in restrictToOwner, which reports through its result. New
 * files get their mode at creation, so no later step has to narrow them; restrictToOwner serves
 * those that already exist with a wider one.
 */
#include "core/utils/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrova {

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The owner needs the execute bit to enter a folder.
constexpr QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;

} // namespace

void renameOver(const QString& from, const QString& to) {
    std::error_code error;
    // On POSIX systems both paths must be on the same file system, or the rename fails.
    std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), error);
    if (error) throw std::runtime_error("cannot replace " + to.toStdString() + ": " + error.message());
}

void syncToDisk(const QString& path) {
    QFile file(path);
    // ReadWrite keeps the content, where WriteOnly alone would empty the file.
    if (!file.open(QIODevice::ReadWrite)) throw std::runtime_error(("cannot open " + path).toStdString());
#ifdef Q_OS_WIN
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced) throw std::runtime_error(("cannot write " + path + " to the disk").toStdString());
}

void createOwnerOnly(const QString& path) {
    // An existing file keeps its mode and content. If another process creates it after this test,
    // NewOnly makes the open fail, and the second exists test accepts that file.
    if (QFileInfo::exists(path)) return;
    QFile file(path);
    // NewOnly: the mode is given by the creation itself, never widened for a moment.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile) && !QFileInfo::exists(path))
        throw std::runtime_error(("cannot create " + path + ": " + file.errorString()).toStdString());
}

void copyOwnerOnly(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + from + ": " + source.errorString()).toStdString());
    // NewOnly refuses an existing file, and reusing one would keep its old mode. The source is
    // already open here, so an unreadable source leaves the old target in place.
    QFile::remove(to);
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile))
        throw std::runtime_error(("cannot create " + to + ": " + target.errorString()).toStdString());
#ifdef Q_OS_LINUX
    // In the kernel, without the bytes passing through the program (a large shop's file is
    // hundreds of megabytes); a system that cannot falls back to the loop below.
    for (;;) {
        // With null offsets each call continues from both files' own positions and moves them on,
        // up to 1 GiB at a time; 0 means the end of the source.
        const ssize_t copied = ::copy_file_range(source.handle(), nullptr, target.handle(), nullptr, 1 << 30, 0);
        if (copied > 0) continue;
        if (copied == 0) return;
        if (::lseek(source.handle(), 0, SEEK_CUR) == 0) break;  // nothing copied yet: the loop below
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        target.close();
        QFile::remove(to);
        throw std::runtime_error(("cannot copy " + from + ": " + why).toStdString());
    }
#endif
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(block.data(), block.size());
        // A short write counts as a failure too. The reason is read before the target is closed
        // and removed, in that order because Windows does not delete an open file.
        if (read < 0 || (read > 0 && target.write(block.constData(), read) != read)) {
            const QString why = read < 0 ? source.errorString() : target.errorString();
            target.close();
            QFile::remove(to);
            throw std::runtime_error(("cannot copy " + from + ": " + why).toStdString());
        }
        if (read == 0) break;
    }
    // QFile buffers writes, so a full disk may show only here.
    if (!target.flush()) {
        target.close();
        QFile::remove(to);
        throw std::runtime_error(("cannot copy " + from + ": " + target.errorString()).toStdString());
    }
}

void makeOwnerOnlyFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return;
    // Missing parents are made with the default mode; only the last folder gets kOwnerFolder.
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent) || !QDir().mkdir(info.absoluteFilePath(), kOwnerFolder)) {
        if (QFileInfo(path).isDir()) return;  // made meanwhile by another call
        throw std::runtime_error(("cannot create " + path).toStdString());
    }
}

OwnerOnly restrictToOwner(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return OwnerOnly::Already;
#else
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // lstat describes a link itself, where stat would follow it.
    if (::lstat(name.constData(), &st) != 0) return errno == ENOENT ? OwnerOnly::Already : OwnerOnly::Failed;
    // A link's own mode means nothing, and what it points to is not the shop's to change.
    if (S_ISLNK(st.st_mode) || (st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return OwnerOnly::Already;
    // Keeps just the owner's bits: 0755 becomes 0700 and 0644 becomes 0600.
    return ::chmod(name.constData(), st.st_mode & S_IRWXU) == 0 ? OwnerOnly::Made : OwnerOnly::Failed;
#endif
}

} // namespace kestrova
