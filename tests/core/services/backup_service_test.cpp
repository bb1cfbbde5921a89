// Backups of the live file taken while it is written, and restores that refuse what is not a
// sound backup of this program without touching the live file.
#include "core/database/database_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/services/backup_service.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/repositories/sale_repository_fixtures.h"
#include "test_database.h"
#include "test_registry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

QByteArray digestOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Runs SQL on a file of its own, outside the program's connections.
QString onFile(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    QString result;
    sqlite3_exec(
        db, sql.toUtf8().constData(),
        [](void* out, int, char** values, char**) {
            *static_cast<QString*>(out) = QString::fromUtf8(values[0] ? values[0] : "");
            return 0;
        },
        &result, nullptr);
    sqlite3_close(db);
    return result;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

qint64 productCount() {
    return DatabaseService::instance().adapter().rawQuery("SELECT COUNT(*) AS n FROM products").value(0).value("n").toLongLong();
}

} // namespace

class BackupServiceTest : public QObject {
    Q_OBJECT
private slots:
    void sizeLabels_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty") << qint64(0) << "0 Ko";
        QTest::newRow("half a kilobyte rounds up") << qint64(512) << "1 Ko";
        QTest::newRow("just below a megabyte") << qint64(1048575) << "1024 Ko";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.0 Mo";
        QTest::newRow("five and a half") << qint64(5767168) << "5.5 Mo";
    }
    void sizeLabels() {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(BackupFile::sizeLabelOf(bytes), label);
    }

    void backupTakenDuringWritesIsConsistent() {
        TestDatabase db;
        for (int i = 0; i < 200; ++i) kestrova::test::addProduct(db.adapter(), QString("P%1").arg(i), 1);
        QString path, error;
        bool done = false;
        BackupService::instance().createBackupAsync(this, [&](const QString& p, const QString& e) {
            path = p;
            error = e;
            done = true;
        });
        // The till goes on selling while the copy runs on its worker.
        for (int i = 0; i < 300 && !done; ++i) {
            kestrova::test::addProduct(db.adapter(), QString("W%1").arg(i), 1);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(done);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(QFileInfo(path).fileName().startsWith("kestrova_"));
        QCOMPARE(onFile(path, "PRAGMA integrity_check"), QString("ok"));
        QVERIFY(onFile(path, "SELECT COUNT(*) FROM products").toInt() >= 200);
        QVERIFY(!QFile::exists(path + ".part"));
        QCOMPARE(BackupService::instance().listBackups().value(0).path(), path);
    }

    void refusedRestoresLeaveTheLiveFileAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("onWorkers");
        const QList<std::pair<const char*, std::pair<QString, QString>>> cases{
            {"missing", {"missing", "Fichier introuvable : %1 "}},
            {"99 bytes", {"short", "Le fichier semble invalide ou vide."}},
            {"text named .db", {"text", "Ce fichier n'est pas une base SQLite valide."}},
            {"corrupt pages", {"corrupt", "Ce fichier est endommagé (contrôle d'intégrité en échec)."}},
            {"newer version", {"newer", "Cette sauvegarde vient d'une version plus récente du programme."}},
            {"another program's", {"foreign", "Ce fichier n'est pas une sauvegarde de Kestrova valide."}},
            // The program's table names, each with one column of no use: refused before the swap,
            // by the check of the file itself, or (older) by the opening of the prepared copy.
            {"tables without columns", {"hollow 11", "Ce fichier n'est pas une sauvegarde de Kestrova valide."}},
            {"older tables without columns", {"hollow 5", "Ce fichier n'est pas une sauvegarde de Kestrova valide."}},
            {"the live file", {"live", "Ce fichier est la base de données en cours d'utilisation."}},
        };
        for (const bool onWorkers : {false, true})
            for (const auto& [name, c] : cases)
                QTest::addRow("%s%s", name, onWorkers ? ", on workers" : "") << c.first << c.second << onWorkers;
    }
    void refusedRestoresLeaveTheLiveFileAlone() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, onWorkers);
        TestDatabase db;
        kestrova::test::addProduct(db.adapter(), "KEEP", 1);
        DatabaseService::instance().sqliteAdapter()->connection().checkpoint();
        const QString live = db.localPath();
        const QByteArray before = digestOf(live);
        const qsizetype backups = BackupService::instance().listBackups().size();

        QString chosen = db.folder() + "/chosen.db";
        if (kind == "missing") {
            message = message.arg(chosen);
            chosen += " ";
        } else if (kind == "short") {
            writeBytes(chosen, QByteArray("SQLite format 3").leftJustified(99, '\0'));
        } else if (kind == "text") {
            writeBytes(chosen, QByteArray("not a database at all ").repeated(10));
        } else if (kind == "corrupt") {
            QVERIFY(QFile::copy(live, chosen));
            QFile f(chosen);
            f.open(QIODevice::ReadWrite);
            // Every page after the header page overwritten.
            const qint64 size = f.size();
            f.seek(4096);
            f.write(QByteArray(size - 4096, '\x5a'));
        } else if (kind == "newer") {
            QVERIFY(QFile::copy(live, chosen));
            onFile(chosen, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 99");
        } else if (kind.startsWith("hollow")) {
            QString sql;
            for (const Row& t : db.unjournaled().rawQuery("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"))
                sql += QString("CREATE TABLE %1(unused);").arg(t.value("name").toString());
            onFile(chosen, sql + "PRAGMA user_version = " + kind.section(' ', 1));
        } else if (kind == "foreign") {
            onFile(chosen, "CREATE TABLE recipes(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO recipes(name) VALUES('soupe')");
        } else {
            chosen = live;
        }
        std::exception_ptr failure;
        if (onWorkers) {
            bool done = false;
            QObject context;
            BackupService::instance().restoreFromPathAsync(&context, chosen, true, [&](std::exception_ptr f) {
                failure = f;
                done = true;
            });
            QTRY_VERIFY(done);
        } else {
            try {
                BackupService::instance().restoreFromPath(chosen, true);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        QVERIFY2(failure, "the restore was accepted");
        try {
            std::rethrow_exception(failure);
        } catch (const RuleViolation& e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(digestOf(live), before);
        QCOMPARE(productCount(), qint64(1));  // still open and readable
        QCOMPARE(BackupService::instance().listBackups().size(), backups);  // no safety copy either
        QVERIFY(!QFile::exists(DatabaseService::restoreCopyOf(live)));
    }

#ifdef Q_OS_UNIX
    // A restore killed (SIGKILL, nothing of it cleans up) at each of its steps, in a child process
    // of its own: the live file is the old one before the swap, the new one from it, whole each
    // time, and the next opening is sound and leaves nothing of the restore beside the file.
    // Either file holds what is the till's own: its unused sale numbers, the numbers it gave, the
    // server they are of, and the take of a cart the backup still holds.
    void killedRestoreLeavesTheOldOrTheNewFileWhole_data() {
        using Step = BackupService::RestoreStep;
        QTest::addColumn<int>("step");
        QTest::addColumn<qint64>("products");
        QTest::newRow("copy made") << int(Step::IncomingCopied) << qint64(2);
        QTest::newRow("copy opened and ready") << int(Step::IncomingReady) << qint64(2);
        QTest::newRow("store closed") << int(Step::StoreClosed) << qint64(2);
        QTest::newRow("safety copy written") << int(Step::SafetyWritten) << qint64(2);
        QTest::newRow("safety copy kept") << int(Step::SafetyKept) << qint64(2);
        QTest::newRow("swapped") << int(Step::Swapped) << qint64(1);
        QTest::newRow("reopened") << int(Step::Reopened) << qint64(1);
        QTest::newRow("not killed") << -1 << qint64(1);
    }
    void killedRestoreLeavesTheOldOrTheNewFileWhole() {
        QFETCH(int, step);
        QFETCH(qint64, products);
        TestDatabase db;
        kestrova::test::addProduct(db.adapter(), "OLD", 1);
        db.adapter().rawInsert("INSERT INTO held_orders (uid, label, cart_json, created_at) "
                               "VALUES ('cart-1', 'Attente 1', '[]', '2026-01-01T00:00:00.000')");
        const QString backup = BackupService::instance().createBackup();
        kestrova::test::addProduct(db.adapter(), "NEW", 1);
        const QString live = db.localPath();
        DatabaseService::instance().close();
        onFile(live, "DELETE FROM held_orders;"
                     "INSERT INTO held_orders_taken (uid, taken_at) VALUES ('cart-1', '2026-01-02T00:00:00.000');"
                     "INSERT INTO reserved_sale_ids (id) VALUES (5001), (5002);"
                     "INSERT OR REPLACE INTO server_knowledge (key, value) VALUES ('identity', 'srv-1'), ('address', '10.0.0.9');"
                     "DELETE FROM sqlite_sequence WHERE name = 'sales'; INSERT INTO sqlite_sequence (name, seq) VALUES ('sales', 900)");
        const QString tillsOwn = "SELECT (SELECT COUNT(*) FROM held_orders) || ' ' || ifnull((SELECT group_concat(uid) FROM held_orders_taken), '-')"
                                 " || ' ' || ifnull((SELECT group_concat(id) FROM (SELECT id FROM reserved_sale_ids ORDER BY id)), '-')"
                                 " || ' ' || ifnull((SELECT value FROM server_knowledge WHERE key = 'identity'), '-')"
                                 " || ' ' || ifnull((SELECT seq FROM sqlite_sequence WHERE name = 'sales'), '-')";
        const QString owned("0 cart-1 5001,5002 srv-1 900");
        QCOMPARE(onFile(live, tillsOwn), owned);

        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            BackupService::setStepHookForTesting([step](BackupService::RestoreStep reached) {
                if (int(reached) == step) raise(SIGKILL);
            });
            try {
                DatabaseService::instance().initDatabaseAt(live);
                BackupService::instance().restoreFromPath(backup, true);
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        if (step < 0)
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the restore failed");
        else
            QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the restore did not reach its step");

        QVERIFY(QFile::exists(live));
        QCOMPARE(onFile(live, "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(onFile(live, tillsOwn), owned);
        DatabaseService::instance().initDatabaseAt(live);
        QCOMPARE(productCount(), products);
        QVERIFY(!QFile::exists(DatabaseService::restoreCopyOf(live)));
        // Every safety copy listed is whole: the old file.
        for (const BackupFile& f : BackupService::instance().listBackups()) {
            if (!f.name().startsWith("before_restore_")) continue;
            QCOMPARE(onFile(f.path(), "PRAGMA integrity_check"), QString("ok"));
            QCOMPARE(onFile(f.path(), "SELECT COUNT(*) FROM products"), QString("2"));
        }
    }
#endif


    void restoreBringsTheCopyBackAndKeepsASafetyCopy_data() {
        QTest::addColumn<bool>("onWorkers");
        QTest::newRow("in one call") << false;
        QTest::newRow("on workers") << true;
    }
    void restoreBringsTheCopyBackAndKeepsASafetyCopy() {
        QFETCH(bool, onWorkers);
        TestDatabase db;
        kestrova::test::addProduct(db.adapter(), "OLD", 1);
        const QString backup = BackupService::instance().createBackup();
        kestrova::test::addProduct(db.adapter(), "NEW", 1);
        QCOMPARE(productCount(), qint64(2));
        // A write journaled for the server inside the copy, which the manager declines to send.
        const qint64 waiting = BackupService::instance().checkRestoreFile(backup).waitingEntries;
        onFile(backup, "INSERT INTO sync_queue(operation, table_name, row_data, created_at) "
                       "VALUES('insert', 'products', '{}', '2026-01-01T00:00:00.000')");
        QCOMPARE(BackupService::instance().checkRestoreFile(backup + " ").waitingEntries, waiting + 1);

        if (onWorkers) {
            bool done = false;
            std::exception_ptr failure;
            QObject context;
            BackupService::instance().restoreFromPathAsync(&context, backup, false, [&](std::exception_ptr f) {
                failure = f;
                done = true;
            });
            // One lock for backups and restores: nothing else starts while the file is swapped.
            QVERIFY_THROWS_EXCEPTION(RuleViolation, BackupService::instance().createBackup());
            QTRY_VERIFY(done);
            QVERIFY(!failure);
        } else {
            BackupService::instance().restoreFromPath(backup, false);
        }
        QCOMPARE(productCount(), qint64(1));
        QVERIFY(DatabaseService::instance().adapter().rawQuery("SELECT id FROM products WHERE barcode = 'NEW'").isEmpty());
        QCOMPARE(DatabaseService::instance().adapter().rawQuery("SELECT COUNT(*) AS n FROM sync_queue").value(0).value("n").toLongLong(), qint64(0));
        bool safety = false;
        for (const BackupFile& f : BackupService::instance().listBackups())
            safety = safety || f.name().startsWith("before_restore_");
        QVERIFY(safety);
    }

    void listingTakesOnlyDbFilesAndDeletingTwiceIsFine() {
        TestDatabase db;
        const QString dir = BackupService::instance().backupDirPath();
        writeBytes(dir + "/upper.DB", "x");
        writeBytes(dir + "/notes.txt", "x");
        QDir().mkpath(dir + "/folder.db");
        for (const BackupFile& f : BackupService::instance().listBackups()) {
            QVERIFY(f.name().endsWith(".db"));
            QVERIFY(QFileInfo(f.path()).isFile());
        }
        writeBytes(dir + "/gone.db", "x");
        BackupService::instance().deleteBackup(dir + "/gone.db");
        BackupService::instance().deleteBackup(dir + "/gone.db");
        QVERIFY(!QFile::exists(dir + "/gone.db"));
    }
};

KESTROVA_TEST(BackupServiceTest)
#include "backup_service_test.moc"
