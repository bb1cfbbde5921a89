// Start-up: the splash opens the local database and shows the till; a failure stays on the splash.
#include "app.h"
#include "core/repositories/config_repository.h"
#include "core/database/database_service.h"
#include "core/phone_link/barcode_tcp_service.h"
#include "features/pos/pos_provider.h"
#include "features/pos/pos_screen.h"
#include "shared/widgets/snack_bar.h"
#include "splash_app.h"
#include "log_capture.h"
#include "test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace kestrova;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { DatabaseService::instance().close(); }

    // First of the class: the phone link's singleton is still stopped here (the splash starts it).
    void busyPhonePortWarnsOnTheTill() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::AnyIPv4));
        BarcodeTcpService& phone = BarcodeTcpService::instance();
        QVERIFY(!phone.isRunning());
        QVERIFY(!phone.start(other.serverPort()));
        QCOMPARE(phone.startError(), QString("Téléphone (Pikora) indisponible : le port %1 est déjà utilisé par un autre programme.")
                                         .arg(other.serverPort()));

        DatabaseService::instance().initDatabase();
        App app;
        app.resize(1366, 768);
        app.show();
        QTRY_VERIFY(SnackBar::current(&app));
        QCOMPARE(SnackBar::current(&app)->text(), phone.startError());
        QCOMPARE(SnackBar::current(&app)->kind(), SnackBar::Kind::Warning);
    }

    // The start-up runs as soon as the splash is on the screen, and also when the system never
    // draws it (a window minimised at start).
    void startRunsOnceTheSplashIsDrawn_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("splash drawn") << true;
        QTest::newRow("splash never drawn") << false;
    }
    void startRunsOnceTheSplashIsDrawn() {
        QFETCH(bool, shown);
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        SplashApp splash;
        if (shown) splash.show();
        splash.initAfterFirstFrame();
        QVERIFY(!splash.ready());  // nothing runs before the event loop has drawn the splash
        QTRY_VERIFY(splash.ready());
        QCOMPARE(splash.app()->currentRoute(), App::kTill);
        delete splash.app();
    }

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

    void secondCopyOnTheSameFileStops() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        auto first = std::make_unique<SplashApp>();
        first->init();
        QVERIFY(first->ready());
        delete first->app();

        SplashApp second;
        second.init();
        QVERIFY(!second.ready());
        QVERIFY(!second.app());
        QCOMPARE(second.errorMessage(), SplashApp::alreadyOpenText());

        // Once the first copy has ended, the program starts again.
        first.reset();
        DatabaseService::instance().close();
        SplashApp third;
        third.init();
        QVERIFY(third.ready());
        delete third.app();
    }

    void lockOfACrashedCopyIsTakenOver() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        // A lock naming a process that has ended, as a copy that crashed leaves it.
        QProcess gone;
        gone.start("true");
        QVERIFY(gone.waitForStarted());
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QVERIFY(QDir().mkpath(home.filePath("Documents")));
        QFile lock(home.filePath("Documents/kestrova_local.db.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(deadPid) + "\nkestrova\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        SplashApp splash;
        splash.init();
        QVERIFY2(splash.ready(), qPrintable(splash.errorMessage()));
        delete splash.app();
    }

    // A program that set no organisation name (a tool, a benchmark) reads no preferences, and that
    // is no reason to refuse the database.
    void missingPreferencesAreNoError() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        const QString organisation = QCoreApplication::organizationName();
        const auto restore = qScopeGuard([&] { QCoreApplication::setOrganizationName(organisation); });
        QCoreApplication::setOrganizationName(QString());
        bool opened = true;
        try {
            DatabaseService::instance().initDatabaseAt(home.filePath("unnamed.db"));
        } catch (const std::exception&) {
            opened = false;
        }
        QVERIFY(opened);
    }

    // Screens go before the state holders they refer to, even with a field focused.
    void appDestroysItsScreensBeforeItsStateHolders() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        DatabaseService::instance().initDatabase();
        auto* app = new App;
        app->resize(1366, 768);
        app->show();
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app));
        QStringList order;
        PosScreen* till = app->findChild<PosScreen*>();
        QVERIFY(till);
        connect(till, &QObject::destroyed, [&] { order << "screen"; });
        connect(&app->pos(), &QObject::destroyed, [&] { order << "pos"; });
        if (auto* field = app->findChild<QLineEdit*>()) field->setFocus();
        delete app;
        QCOMPARE(order, QStringList({"screen", "pos"}));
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

    // Back from the back office, the cashier finds the very till that was left: its cart, its
    // payment mode, its typed cash.
    void theTillUnderTheBackOfficeIsKept() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        DatabaseService::instance().initDatabase();
        App app;
        QPointer<PosScreen> till = app.findChild<PosScreen*>();
        QVERIFY(till);
        app.go(App::kManagerLogin);
        app.replace(App::kManagerDashboard);
        QCOMPARE(app.depth(), 2);
        app.back();  // logs out
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(app.currentRoute(), App::kTill);
        QCOMPARE(app.depth(), 1);
        QVERIFY(till);
        QCOMPARE(app.findChild<PosScreen*>(), till.data());
        QVERIFY(till->isVisibleTo(&app));
    }

    // What the settings changed reaches the till on the way back, its state kept: the maximum
    // discount, and the shop's name and currency symbol, for which the till is drawn anew.
    void settingsChangedInTheBackOfficeReachTheTill() {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        DatabaseService::instance().initDatabase();
        App app;
        app.pos().setPaymentMode("card");
        app.go(App::kManagerLogin);
        app.replace(App::kManagerDashboard);
        ConfigRepository config;
        config.setValue("store_name", "Épicerie du Port");
        config.setValue("currency_symbol", "€");
        config.setMaxDiscountPercent(30);
        app.back();  // logs out
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(app.depth(), 1);
        QCOMPARE(app.findChildren<PosScreen*>().size(), 1);
        auto* till = app.findChild<PosScreen*>();
        QCOMPARE(till->storeName(), QString("Épicerie du Port"));
        QCOMPARE(till->currency(), QString("€"));
        QCOMPARE(app.pos().maxDiscountPercent(), 30.0);
        QCOMPARE(app.pos().paymentMode(), QString("card"));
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

    // A documents folder the program may not write to: it stops at its lock file, and says why on
    // the splash and in the log.
    void readOnlyDocumentsFolderIsLogged() {
#ifdef Q_OS_UNIX
        if (geteuid() == 0) QSKIP("the superuser writes into a read-only folder all the same");
#endif
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        const QString documents = home.filePath("Documents");
        QVERIFY(QDir().mkpath(documents));
        QVERIFY(QFile::setPermissions(documents, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const auto writable = qScopeGuard([&] {
            QFile::setPermissions(documents, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        test::LogCapture log;
        SplashApp splash;
        splash.init();
        QVERIFY(!splash.ready());
        QVERIFY(splash.errorMessage().contains("verrou"));
        const QStringList lines = log.linesWith("kestrova_local.db.lock");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("[App] Cannot create the lock file") && lines.first().contains("permission denied"),
                 qPrintable(lines.first()));
        QVERIFY(QDir(documents).entryList(QDir::Files).isEmpty());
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
