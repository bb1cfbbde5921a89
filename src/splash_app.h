#pragma once
// The start-up sequence behind the splash screen: open the database, make the desktop shortcut,
// start the phone link, start the periodic server checks, then show the application root.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLockFile;
class QPushButton;
class QProgressBar;

namespace kestrova {

class App;

class SplashApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRecheckMs = 30'000;
    static constexpr int kMirrorMs = 300'000;

    explicit SplashApp(QWidget* parent = nullptr);
    ~SplashApp() override;

    // Runs the start-up steps; on success the application root replaces the splash.
    void init();
    bool ready() const { return ready_; }
    App* app() const;
    QString errorMessage() const;
    // What a second copy started on the same local database says before it stops.
    static QString alreadyOpenText();

signals:
    void readyChanged();

private:
    void showFailure(const QString& message);
    // Takes the lock beside the local database; false (and the splash says why) when it is taken.
    bool lockLocalDatabase(const QString& databasePath);
    void startTimers();

    bool ready_ = false;
    bool rechecking_ = false;
    bool mirroring_ = false;
    QTimer recheckTimer_;
    QTimer mirrorTimer_;
    QPointer<App> app_;
    // Held for the whole run: a second copy on the same file would sell the same held cart twice.
    std::unique_ptr<QLockFile> lock_;
    QLabel* error_;
    QPushButton* quit_;
    QProgressBar* progress_;
};

} // namespace kestrova
