#pragma once
// The system's pickers for an export folder, a CSV file to import and a backup to restore.
#include <QString>
#include <optional>

class QWidget;

namespace kestrova {

class FilePickerService {
public:
    explicit FilePickerService(QWidget* parent = nullptr) : parent_(parent) {}
    // None when the user cancels.
    std::optional<QString> pickExportFolder();
    std::optional<QString> pickCsvFile();
    // A database file to restore (.db, .backup, .sqlite, .sqlite3).
    std::optional<QString> pickBackupFile();

private:
    QWidget* parent_;
};

} // namespace kestrova
