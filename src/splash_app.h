#pragma once
// The start-up sequence behind the splash screen: open the database, make the desktop shortcut,
// start the phone link, start the database service's periodic server checks, then show the
// application root.
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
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

signals:
    void readyChanged();

private:
    void showFailure(const QString& message);

    bool ready_ = false;
    QPointer<App> app_;
    QLabel* error_;
    QPushButton* quit_;
    QProgressBar* progress_;
};

} // namespace kestrova
