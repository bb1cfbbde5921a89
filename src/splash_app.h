#pragma once
// The start-up sequence behind the splash screen: open the database, make the desktop shortcut,
// start the phone link, start the database service's periodic server checks, then show the
// application root.
#include <QElapsedTimer>
#include <QPointer>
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
    explicit SplashApp(QWidget* parent = nullptr);
    ~SplashApp() override;

    // Runs the start-up steps; on success the application root replaces the splash.
    void init();
    bool ready() const { return ready_; }
    App* app() const;
    QString errorMessage() const;
    // What a second copy started on the same local database says before it stops.
    static QString alreadyOpenText();
    // Started by main() first thing: the start-up's steps are logged against it, up to the till's
    // first frame.
    static QElapsedTimer& sinceStart();
    // Runs init() once the splash has been drawn, rather than after a guessed delay.
    void initAfterFirstFrame();

signals:
    void readyChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFailure(const QString& message);
    // Takes the lock beside the local database; false (and the splash says why) when it is taken.
    bool lockLocalDatabase(const QString& databasePath);

    bool ready_ = false;
    bool initPending_ = false;
    QString steps_;  // the start-up's steps and their times, logged with the till's first frame
    QPointer<App> app_;
    // Held for the whole run: a second copy on the same file would sell the same held cart twice.
    std::unique_ptr<QLockFile> lock_;
    QLabel* error_;
    QPushButton* quit_;
    QProgressBar* progress_;
};

} // namespace kestrova
