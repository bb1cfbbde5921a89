#include "core/utils/files.h"

#include <QFile>
#include <filesystem>
#include <stdexcept>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kestrova {

void renameOver(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), error);
    if (error) throw std::runtime_error("cannot replace " + to.toStdString() + ": " + error.message());
}

void syncToDisk(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) throw std::runtime_error(("cannot open " + path).toStdString());
#ifdef Q_OS_WIN
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced) throw std::runtime_error(("cannot write " + path + " to the disk").toStdString());
}

} // namespace kestrova
