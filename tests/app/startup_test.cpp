// Start-up: the splash opens the local database and shows the till; a failure stays on the splash.
#include "app.h"
#include "core/database/database_service.h"
#include "splash_app.h"
#include "test_registry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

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

    // Another program's database where the till keeps its own: the splash says why, in French,
    // and the file stays as it was, with no -wal beside it.
    void foreignFileStaysOnTheSplash() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        QVERIFY(QDir().mkpath(home.filePath("Documents")));
        const QString path = home.filePath("Documents/kestrova_local.db");
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('x');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        SplashApp splash;
        splash.init();
        QVERIFY(!splash.ready());
        QVERIFY(splash.errorMessage().contains("d'un autre programme"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == before);
        QVERIFY(!QFile::exists(path + "-wal"));
    }
};

KESTROVA_TEST(StartupTest)
#include "startup_test.moc"
