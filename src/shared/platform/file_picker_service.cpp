/*
 * Runs Qt's ready-made file dialogs over parent_, each blocking its caller until the user answers.
 * Qt reports a cancel as an empty string, turned here into nullopt, so a returned path is never
 * empty.
 */
#include "shared/platform/file_picker_service.h"

#include <QFileDialog>

namespace kestrova {

std::optional<QString> FilePickerService::pickExportFolder() {
    const QString folder = QFileDialog::getExistingDirectory(parent_, QStringLiteral("Choisir le dossier d'export"));
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

std::optional<QString> FilePickerService::pickCsvFile() {
    // Patterns are case-sensitive on Linux.
    const QString file = QFileDialog::getOpenFileName(parent_, QStringLiteral("Sélectionner un fichier CSV"), QString(),
                                                      QStringLiteral("CSV (*.csv *.CSV)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
}

std::optional<QString> FilePickerService::pickBackupFile() {
    // The patterns match names only; the chosen file is not opened here, so its content is still
    // unchecked when the path is returned.
    const QString file = QFileDialog::getOpenFileName(
        parent_, QStringLiteral("Sélectionner un fichier de sauvegarde QOR"), QString(),
        QStringLiteral("Sauvegardes (*.db *.backup *.sqlite *.sqlite3 *.DB *.BACKUP *.SQLITE *.SQLITE3)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
}

} // namespace kestrova
