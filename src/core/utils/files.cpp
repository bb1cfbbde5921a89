#include "core/utils/files.h"

#include <QFile>
#include <filesystem>
#include <stdexcept>

namespace kestrova {

void renameOver(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), error);
    if (error) throw std::runtime_error("cannot replace " + to.toStdString() + ": " + error.message());
}

} // namespace kestrova
