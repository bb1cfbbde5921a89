#pragma once
// The application root: the window, its routes and the four state holders every screen shares.
#include <QMainWindow>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QStackedWidget;

namespace kestrova {

class FontSizeProvider;
class ManagerProvider;
class PosProvider;
class AppSettingsProvider;

class App : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString kTill = QStringLiteral("/");
    static inline const QString kManagerLogin = QStringLiteral("/manager/login");
    static inline const QString kManagerDashboard = QStringLiteral("/manager/dashboard");

    explicit App(QWidget* parent = nullptr);
    ~App() override;

    // Shows the route's screen above the current one.
    void go(const QString& route);
    // Removes every screen and shows the route's screen alone.
    void resetTo(const QString& route);
    // Puts the route's screen in place of the top one (the login gives way to the back office).
    void replace(const QString& route);
    // The system back action: the back office and its login are left for the till alone; other
    // screens give way to the one below. The till never goes away.
    void back();
    // Leaves the back office: the till becomes the only screen; its cart is in PosProvider.
    void leaveBackOffice();

    QString currentRoute() const;
    int depth() const;

    FontSizeProvider& fontSize() { return *fontSize_; }
    AppSettingsProvider& appSettings() { return *appSettings_; }
    PosProvider& pos() { return *pos_; }
    ManagerProvider& manager() { return *manager_; }

private:
    QWidget* makeScreen(const QString& route);

    std::unique_ptr<FontSizeProvider> fontSize_;
    std::unique_ptr<AppSettingsProvider> appSettings_;
    std::unique_ptr<PosProvider> pos_;
    std::unique_ptr<ManagerProvider> manager_;
    QStackedWidget* stack_;
    std::vector<QString> routes_;
};

} // namespace kestrova
