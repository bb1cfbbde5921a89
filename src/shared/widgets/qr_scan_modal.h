#pragma once
// Reading a code from a photo, or typing it: the camera dialog (start the system camera app, pick
// the picture, read its code on a worker thread) and the manual entry dialog it can switch to.
// Whatever way the code comes, the caller's action runs once, with a non-empty code, after the
// dialog that produced it has closed.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrova {

using CodeAction = std::function<void(const QString& code)>;

class CameraScanDialog : public QDialog {
    Q_OBJECT
public:
    // Shows the open-file dialog for one picture and calls `done` with its path, or with an empty
    // text when nothing was picked. Tests put their own in place.
    using FilePicker = std::function<void(QWidget* parent, const QString& startFolder,
                                          std::function<void(const QString& path)> done)>;
    // `over` is the window the dialog stands on: its snack bars show the notices, and the manual
    // entry opens over it.
    explicit CameraScanDialog(CodeAction onCode, QWidget* over = nullptr);

    void setFilePicker(FilePicker picker) { picker_ = std::move(picker); }

    bool isBusy() const { return busy_; }
    QString errorText() const { return error_; }

    void openCameraApp();
    void pickAndScan();
    // Closes this dialog and opens the manual entry with the same action.
    void switchToManual();

    // "$USERPROFILE\Pictures\Camera Roll" when that folder exists, else empty (the system's choice).
    static QString cameraRollFolder();

    QPushButton* cameraButton() const { return camera_; }
    QPushButton* pickButton() const { return pick_; }
    QPushButton* manualButton() const { return manual_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    // A picked picture has been read (with or without a code) or failed; the dialog may be closed.
    void scanEnded();

private:
    void setBusy(bool busy);
    void setError(const QString& text);
    void scanPicture(const QString& path);

    CodeAction onCode_;
    QPointer<QWidget> over_;
    FilePicker picker_;
    bool busy_ = false;
    QString error_;
    QPushButton* camera_ = nullptr;
    QPushButton* pick_ = nullptr;
    QPushButton* manual_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QFrame* errorBox_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};

class ManualCodeDialog : public QDialog {
    Q_OBJECT
public:
    explicit ManualCodeDialog(CodeAction onCode, QWidget* parent = nullptr);
    // Opens the manual entry over the window of `over`; a tap outside closes it.
    static ManualCodeDialog* showOver(QWidget* over, CodeAction onCode);

    QLineEdit* field() const { return field_; }
    QPushButton* validateButton() const { return validate_; }
    QPushButton* cancelButton() const { return cancel_; }

    // The text without any white space: a code never holds one, and a scanner's stray tab or
    // line break must not end up in it.
    static QString withoutWhiteSpace(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();

    CodeAction onCode_;
    QLineEdit* field_ = nullptr;
    QPushButton* validate_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Opens the camera dialog over the window of `over` (a tap outside closes it; it never blocks in a
// nested event loop); `onClosed` runs when it closes, in any way, also when it closes to switch to
// manual entry, and before the action runs with a code. The dialog deletes itself once closed.
CameraScanDialog* showQrScanModal(QWidget* over, CodeAction onCode, std::function<void()> onClosed = {});

} // namespace kestrova
