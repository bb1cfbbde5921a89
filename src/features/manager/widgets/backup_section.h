#pragma once
// The settings card "Sauvegarde & Restauration": where backups go, a backup made on demand, the
// list of backups with their restore and delete actions, and a restore from any file the manager
// picks. A listed restore returns to the manager login on the restored file; a picked one ends the
// program once the manager has read the outcome.
#include "core/services/backup_service.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kestrova {

class TapOutsideBarrier;

class BackupSection : public QWidget {
    Q_OBJECT
public:
    // `resetTo` replaces the route stack (the listed restore's way back to the login).
    explicit BackupSection(std::function<void(const QString& route)> resetTo = {}, QWidget* parent = nullptr);
    // A notice still up goes with the panel (the restore itself ends on its own).
    ~BackupSection() override;

    // For tests: the file picker and the end of the program.
    void setFilePicker(std::function<std::optional<QString>()> pick) { pick_ = std::move(pick); }
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }
    static constexpr int kBackToLoginMs = 2000;

    QString folderText() const;
    QString statusText() const;  // empty without a status
    bool statusOk() const { return statusOk_; }
    QList<BackupFile> backups() const { return backups_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* browseButton() const { return browse_; }
    // The notice shown while a restore runs, or null.
    QDialog* progressDialog() const;
    QList<QPushButton*> restoreButtons() const;
    QList<QPushButton*> deleteButtons() const;
    // The text a row shows under the file name: "16/12/2026  09:05  ·  2.4 Mo".
    static QString rowDetail(const BackupFile& file);
    // The failure's text as the panel shows it: a refusal of the service's own carries "Exception: ".
    static QString failureText(const std::exception& e);

    void refresh();
    void createBackup();
    void deleteBackup(const BackupFile& file);
    void restoreListed(const BackupFile& file);
    void browseAndRestore();

private:
    void setStatus(const QString& message, bool ok = true);
    void setBusy(bool busy);
    void redrawList();
    // Asks whether a restored file's waiting writes may reach the server; `go` gets the answer.
    void askAboutWaitingEntries(const QString& path, std::function<void(bool keep)> go);
    // "Confirmer la restauration" for a picked file; `go` runs on yes.
    void confirmPicked(const QString& path, std::function<void()> go);
    void restorePicked(const QString& path, bool keepWaiting);
    // Runs the restore on workers behind the progress notice; `then` gets the failure, or none.
    void runRestore(const QString& path, bool keepWaiting, std::function<void(std::exception_ptr)> then);
    void showProgress();
    void hideProgress();
    void showOutcome(const QString& title, const QString& text, const QString& button, bool success);

    std::function<void(const QString&)> resetTo_;
    std::function<std::optional<QString>()> pick_;
    std::function<void()> quit_;
    QList<BackupFile> backups_;
    QString folder_;
    bool busy_ = false;
    bool statusOk_ = true;
    QLabel* folderLabel_;
    QPushButton* create_;
    QLabel* status_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QPushButton* browse_;
    QPointer<TapOutsideBarrier> progress_;
};

} // namespace kestrova
