#pragma once
// The system's pickers for an export folder and a CSV file to import.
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

private:
    QWidget* parent_;
};

} // namespace kestrova
