// Start-up: the splash opens the local database and shows the till; a failure stays on the splash.
#include "app.h"
#include "core/database/database_service.h"
#include "splash_app.h"
#include "test_registry.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { DatabaseService::instance().close(); }

    void startOpensTheTill() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        SplashApp splash;
        splash.show();
        splash.init();
        QVERIFY(splash.ready());
        QVERIFY(splash.app());
        QCOMPARE(splash.app()->currentRoute(), App::kTill);
        QVERIFY(QFile::exists(home.filePath("Documents/kestrova_local.db")));
        delete splash.app();
    }

    void routes() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        DatabaseService::instance().initDatabase();
        App app;
        app.go(App::kManagerLogin);
        QCOMPARE(app.depth(), 2);
        app.resetTo(App::kManagerDashboard);
        QCOMPARE(app.depth(), 1);
        QCOMPARE(app.currentRoute(), App::kManagerDashboard);
        app.resetTo(App::kTill);
        app.back();  // the till alone stays
        QCOMPARE(app.currentRoute(), App::kTill);
        QCOMPARE(app.windowTitle(), QString("QOR - Kestrova"));
    }

    void unwritableDocumentsFolderStaysOnTheSplash() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        QFile blocker(home.filePath("Documents"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
        blocker.close();
        SplashApp splash;
        splash.init();
        QVERIFY(!splash.ready());
        QVERIFY(!splash.app());
        QVERIFY(splash.errorMessage().contains("base de données locale"));
        QCOMPARE(QFileInfo(home.filePath("Documents")).isFile(), true);
    }
};

KESTROVA_TEST(StartupTest)
#include "startup_test.moc"
