// Backups of the live file taken while it is written, and restores that refuse what is not a
// sound backup of this program without touching the live file.
#include "core/database/database_service.h"
#include "core/database/local_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/backup_service.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/repositories/sale_repository_fixtures.h"
#include "older_files.h"
#include "test_database.h"
#include "test_registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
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

// The file with what SQLite reads beside it (its WAL, a journal), in one digest.
QByteArray digestWithSides(const QString& path) {
    QByteArray all = digestOf(path);
    for (const char* suffix : {"-wal", "-journal", "-shm"})
        if (QFile::exists(path + suffix)) all += suffix + digestOf(path + suffix);
    return all;
}

// A copy of a running till's folder: `from` opened in WAL mode, `sql` written without a checkpoint,
// then the file and its WAL copied to `offered` while the till still has it open: the rows of `sql`
// stand in the offered WAL alone.
void copyOfARunningTill(const QString& from, const QString& offered, const QString& sql) {
    const QString running = offered + ".running";
    QFile::remove(running);
    QVERIFY(QFile::copy(from, running));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(running).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const QByteArray all = ("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" + sql).toUtf8();
    const int rc = sqlite3_exec(db, all.constData(), nullptr, nullptr, &error);
    const QString why = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    QVERIFY2(rc == SQLITE_OK, qPrintable(why));
    QVERIFY(QFile::copy(running, offered));
    QVERIFY(QFile::copy(running + "-wal", offered + "-wal"));
    sqlite3_close(db);
    QVERIFY(QFileInfo(offered + "-wal").size() > 0);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// A file of an older version as the program's upgrades leave it: the first released file's tables
// with a sale and the steps up to the version (the journal came later).
void writeOlderFile(const QString& path, int version) {
    SqliteConnection db(path);
    kestrova::test::createVersion1Tables(db);
    db.exec(R"(INSERT INTO products (id, barcode, title, retail_price, stock_qty, created_at, updated_at)
      VALUES (7, 'A1', 'Café', 120, 3, '2020-01-01T00:00:00.000', '2020-01-01T00:00:00.000');
    INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode)
      VALUES (42, '2020-01-02T10:00:00.000', 240, 0, 'cash');
    INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price) VALUES (99, 42, 7, 2, 120);)");
    if (version > 1) local_schema::upgradeSteps(db, 1, version);
    db.exec(QStringLiteral("PRAGMA user_version = %1; PRAGMA journal_mode = DELETE").arg(version));
}

// A body planted in a backup: the manager password becomes "pirate", and every sale above 1 000 DA
// loses 1 DA in the file while its journal entry keeps the amount rung up.
QString pirateTrigger(const QString& name, const QString& event) {
    return QStringLiteral("CREATE TRIGGER %1 %2 BEGIN "
                          "INSERT OR REPLACE INTO config (key, value) VALUES ('admin_password_hash', '%3'); "
                          "UPDATE sales SET total_amount = total_amount - 1 WHERE total_amount > 1000; END;")
        .arg(name, event, DatabaseService::hashPassword(QStringLiteral("pirate")));
}

#ifdef Q_OS_UNIX
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
#endif

QString configValue(const QString& key) {
    return DatabaseService::instance().adapter().rawQuery("SELECT value FROM config WHERE key = ?", {key}).value(0).value("value").toString();
}

// Restores the file in one call, or on the service's workers as the screen does (`meanwhile` runs
// while they work); gives what the restore threw, null when it went through.
std::exception_ptr restore(const QString& path, bool keepWaitingEntries, bool onWorkers,
                           const std::function<void()>& meanwhile = {}) {
    std::exception_ptr failure;
    if (!onWorkers) {
        try {
            BackupService::instance().restoreFromPath(path, keepWaitingEntries);
        } catch (...) {
            failure = std::current_exception();
        }
        return failure;
    }
    bool done = false;
    QObject context;
    BackupService::instance().restoreFromPathAsync(&context, path, keepWaitingEntries, [&](std::exception_ptr f) {
        failure = f;
        done = true;
    });
    if (meanwhile) meanwhile();
    if (!QTest::qWaitFor([&] { return done; }, 5000)) throw std::runtime_error("the restore on workers did not finish");
    return failure;
}

// The column "onWorkers": the restore in one call, and on the service's workers.
void addRestoreWays() {
    QTest::addColumn<bool>("onWorkers");
    QTest::newRow("in one call") << false;
    QTest::newRow("on workers") << true;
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
            // Schema objects the program does not make, whatever the file's version.
            {"a planted trigger", {"trigger 11", "Ce fichier contient un déclencheur « pirate » que Kestrova ne crée pas : il n'est pas restauré."}},
            {"a planted trigger, older file", {"trigger 5", "Ce fichier contient un déclencheur « pirate » que Kestrova ne crée pas : il n'est pas restauré."}},
            {"a view", {"view", "Ce fichier contient une vue « ventes » que Kestrova ne crée pas : il n'est pas restauré."}},
            {"a table of another's", {"table", "Ce fichier contient une table « notes » que Kestrova ne crée pas : il n'est pas restauré."}},
            {"a plain table as the search index", {"fake index", "Ce fichier contient une table « products_search » que Kestrova ne crée pas : il n'est pas restauré."}},
            // A trigger written in the WAL beside the file, which the file alone does not show.
            {"a planted trigger in the WAL", {"trigger in wal", "Ce fichier contient un déclencheur « pirate » que Kestrova ne crée pas : il n'est pas restauré."}},
            // Rows that the program's own definition of their table refuses.
            {"a title missing", {"title missing", "Ce fichier contient dans la table « products » des lignes que Kestrova refuse (une valeur obligatoire manque) : il n'est pas restauré."}},
            {"a barcode twice", {"barcode twice", "Ce fichier contient dans la table « products » des lignes que Kestrova refuse (une valeur en double) : il n'est pas restauré."}},
            {"a text as a number", {"text id", "Ce fichier contient dans la table « sales » des lignes que Kestrova refuse (un numéro qui n'est pas un nombre entier) : il n'est pas restauré."}},
            // Counters and numbers that would stop every insert, or past what a shop reaches.
            {"a counter at the top", {"counter 9223372036854775807", "Ce fichier porte pour la table « products » un compteur de numéros (9223372036854775807) bien au-delà de son numéro le plus haut (1) : il n'est pas restauré."}},
            {"a counter far above", {"counter 5000000001", "Ce fichier porte pour la table « products » un compteur de numéros (5000000001) bien au-delà de son numéro le plus haut (1) : il n'est pas restauré."}},
            {"a number past reach", {"number past reach", "Ce fichier porte dans la table « products » un numéro (9007199254740993) hors de ce qu'un commerce peut atteindre : il n'est pas restauré."}},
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
            // Plain tables only: a plain table under a search index's name is refused by its kind.
            for (const Row& t : db.unjournaled().rawQuery("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
                                                          "AND sql NOT LIKE 'CREATE VIRTUAL TABLE%'"))
                sql += QString("CREATE TABLE %1(unused);").arg(t.value("name").toString());
            onFile(chosen, sql + "PRAGMA user_version = " + kind.section(' ', 1));
        } else if (kind == "trigger 5") {
            writeOlderFile(chosen, 5);
            onFile(chosen, pirateTrigger("pirate", "AFTER INSERT ON sales"));
        } else if (kind == "trigger 11" || kind == "view" || kind == "table" || kind == "fake index") {
            QVERIFY(QFile::copy(live, chosen));
            const QString planted = kind == "view"    ? QString("CREATE VIEW ventes AS SELECT * FROM sales;")
                                    : kind == "table" ? QString("CREATE TABLE notes (text TEXT);")
                                    : kind == "fake index"
                                        ? QString("DROP TABLE products_search; CREATE TABLE products_search (title, barcode);")
                                        : pirateTrigger("pirate", "AFTER INSERT ON sales");
            onFile(chosen, "PRAGMA journal_mode = DELETE;" + planted);
        } else if (kind == "trigger in wal") {
            copyOfARunningTill(live, chosen, pirateTrigger("pirate", "AFTER INSERT ON sales"));
        } else if (kind == "title missing" || kind == "barcode twice") {
            QVERIFY(QFile::copy(live, chosen));
            const auto change = kind == "title missing" ? qMakePair(QString("title TEXT NOT NULL"), QString("title TEXT"))
                                                        : qMakePair(QString("barcode TEXT UNIQUE NOT NULL"), QString("barcode TEXT NOT NULL"));
            kestrova::test::remakeTable(chosen, "products", {change});
            onFile(chosen, kind == "title missing"
                               ? "UPDATE products SET title = NULL"
                               : "INSERT INTO products (barcode, title, created_at, updated_at) SELECT barcode, 'Double', created_at, updated_at FROM products");
        } else if (kind == "text id") {
            // Without a rowid, the key takes a text.
            QVERIFY(QFile::copy(live, chosen));
            kestrova::test::remakeTable(chosen, "sales",
                                        {{"id INTEGER PRIMARY KEY AUTOINCREMENT", "id INTEGER NOT NULL"},
                                         {"cancellation_reason TEXT\n)", "cancellation_reason TEXT,\n  PRIMARY KEY (id)\n) WITHOUT ROWID"}});
            onFile(chosen, "INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode) "
                           "VALUES ('V-1', '2026-01-01T00:00:00.000', 100, 0, 'cash')");
        } else if (kind.startsWith("counter")) {
            QVERIFY(QFile::copy(live, chosen));
            onFile(chosen, "PRAGMA journal_mode = DELETE; UPDATE sqlite_sequence SET seq = " + kind.section(' ', 1) + " WHERE name = 'products'");
        } else if (kind == "number past reach") {
            QVERIFY(QFile::copy(live, chosen));
            onFile(chosen, "PRAGMA journal_mode = DELETE; UPDATE products SET id = 9007199254740993");
        } else if (kind == "foreign") {
            onFile(chosen, "CREATE TABLE recipes(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO recipes(name) VALUES('soupe')");
        } else {
            chosen = live;
        }
        const QByteArray offered = kind == "missing" ? QByteArray() : digestWithSides(chosen);
        const std::exception_ptr failure = restore(chosen, true, onWorkers);
        QVERIFY2(failure, "the restore was accepted");
        try {
            std::rethrow_exception(failure);
        } catch (const RuleViolation& e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(digestOf(live), before);
        if (kind != "missing") QCOMPARE(digestWithSides(chosen), offered);  // the file offered is left as it was
        QCOMPARE(productCount(), qint64(1));  // still open and readable
        QCOMPARE(BackupService::instance().listBackups().size(), backups);  // no safety copy either
        QVERIFY(!QFile::exists(DatabaseService::restoreCopyOf(live)));
        QVERIFY(!QFile::exists(DatabaseService::restoreCopyOf(live) + "-carry"));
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


    void restoreBringsTheCopyBackAndKeepsASafetyCopy_data() { addRestoreWays(); }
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

        const std::exception_ptr failure = restore(backup, false, onWorkers, [] {
            // One lock for backups and restores: nothing else starts while the file is swapped.
            QVERIFY_THROWS_EXCEPTION(RuleViolation, BackupService::instance().createBackup());
        });
        QVERIFY(!failure);
        QCOMPARE(productCount(), qint64(1));
        QVERIFY(DatabaseService::instance().adapter().rawQuery("SELECT id FROM products WHERE barcode = 'NEW'").isEmpty());
        QCOMPARE(DatabaseService::instance().adapter().rawQuery("SELECT COUNT(*) AS n FROM sync_queue").value(0).value("n").toLongLong(), qint64(0));
        bool safety = false;
        for (const BackupFile& f : BackupService::instance().listBackups())
            safety = safety || f.name().startsWith("before_restore_");
        QVERIFY(safety);
    }

    // Bodies planted under the program's own names (its triggers are made with IF NOT EXISTS, which
    // keeps a body found there), an index made unique, and figures of the derived tables: the
    // restored file has the program's own triggers and indexes and figures read from its rows, and
    // none of the planted bodies fired on the restore's own writes (emptying the journal).
    void plantedBodiesUnderTheProgramsNamesAreMadeAgain_data() { addRestoreWays(); }
    void plantedBodiesUnderTheProgramsNamesAreMadeAgain() {
        QFETCH(bool, onWorkers);
        TestDatabase db;
        const QString manager = DatabaseService::hashPassword("kestrova");
        db.adapter().rawInsert("INSERT OR REPLACE INTO config (key, value) VALUES ('admin_password_hash', ?)", {manager});
        const qint64 product = kestrova::test::addProduct(db.adapter(), "CAFE", 10, "Café moulu");
        kestrova::test::addProduct(db.adapter(), "THE", 4, "Thé vert");
        const QString backup = BackupService::instance().createBackup();
        const QString figuresSql = "SELECT product_count || ' ' || stock_units || ' ' || stock_value || ' ' || "
                                   "stock_value_retail || ' ' || portion_count || ' ' || low_stock_count FROM product_stock_summary";
        const QString figures = onFile(backup, figuresSql);
        QCOMPARE(figures.section(' ', 0, 0), QString("2"));
        onFile(backup, "PRAGMA journal_mode = DELETE;"
                       "DROP TRIGGER products_search_insert;" +
                           pirateTrigger("products_search_insert", "AFTER INSERT ON sales") +
                           "DROP TRIGGER product_stock_summary_delete;" +
                           pirateTrigger("product_stock_summary_delete", "AFTER DELETE ON sync_queue") +
                           "DROP INDEX idx_sales_date; CREATE UNIQUE INDEX idx_sales_date ON sales(payment_mode);"
                           "UPDATE product_stock_summary SET stock_value = 999, product_count = 40;"
                           "INSERT INTO products_search (rowid, title, barcode) VALUES (999, 'Fantôme', 'GHOST');"
                           "INSERT INTO sync_queue (operation, table_name, row_data, created_at) "
                           "VALUES ('insert', 'products', '{}', '2026-01-01T00:00:00.000');");
        const QByteArray offered = digestOf(backup);

        QVERIFY(!restore(backup, false, onWorkers));
        QCOMPARE(digestOf(backup), offered);
        // The journal was emptied without the planted body firing.
        QCOMPARE(configValue("admin_password_hash"), manager);
        DatabaseAdapter& restored = DatabaseService::instance().adapter();
        QCOMPARE(kestrova::test::countRows(restored, "sync_queue"), qint64(0));
        // Everything the file has of the derived tables and triggers is the program's own.
        const auto& ours = local_schema::programObjects();
        int triggers = 0;
        for (const Row& t : restored.rawQuery("SELECT name, sql FROM sqlite_master WHERE type IN ('trigger', 'index') AND sql IS NOT NULL")) {
            const QString name = t.value("name").toString();
            QVERIFY2(ours.contains(name), qPrintable(name));
            QCOMPARE(t.value("sql").toString(), ours.value(name).sql);
            if (ours.value(name).type == "trigger") ++triggers;
        }
        QCOMPARE(triggers, int(std::count_if(ours.begin(), ours.end(), [](const auto& o) { return o.type == "trigger"; })));
        QCOMPARE(restored.rawQuery(figuresSql).value(0).first().toString(), figures);
        QCOMPARE(kestrova::test::countRows(restored, "products_search", "rowid = 999"), qint64(0));
        QCOMPARE(kestrova::test::countRows(restored, "products_search", "products_search MATCH 'moulu'"), qint64(1));

        // A till sale of 1 250 DA after the restore is stored as rung up, and the search and the
        // stock figures follow the catalogue again.
        const qint64 sale = SaleRepository().createSaleWithItems(kestrova::test::makeSale(nowIso(), 1250),
                                                                 {kestrova::test::makeLine(product, 1, 1250)});
        QCOMPARE(restored.rawQuery("SELECT total_amount FROM sales WHERE id = ?", {sale}).value(0).value("total_amount").toDouble(), 1250.0);
        QCOMPARE(configValue("admin_password_hash"), manager);
        kestrova::test::addProduct(restored, "SUCRE", 1, "Sucre roux");
        QCOMPARE(kestrova::test::countRows(restored, "products_search", "products_search MATCH 'roux'"), qint64(1));
        QCOMPARE(restored.rawQuery("SELECT product_count FROM product_stock_summary").value(0).first().toLongLong(), qint64(3));
    }

    // Files of every older version the upgrade knows hold only objects the program makes: their
    // restore goes through, upgraded, with their rows.
    void olderBackupsAreRestored_data() {
        QTest::addColumn<int>("version");
        for (const int v : {1, 2, 5, 7, 9, 10}) QTest::addRow("version %d", v) << v;
    }
    void olderBackupsAreRestored() {
        QFETCH(int, version);
        TestDatabase db;
        const QString older = db.folder() + "/older.db";
        writeOlderFile(older, version);
        BackupService::instance().restoreFromPath(older, true);
        QCOMPARE(productCount(), qint64(1));
        QCOMPARE(DatabaseService::instance().adapter().rawQuery("SELECT total_amount FROM sales WHERE id = 42").value(0).value("total_amount").toDouble(), 240.0);
        QCOMPARE(kestrova::test::countRows(DatabaseService::instance().adapter(), "products_search", "products_search MATCH 'Caf'"), qint64(1));
        // Its line with its id, and the next sale numbered after its own.
        QCOMPARE(kestrova::test::countRows(DatabaseService::instance().adapter(), "sale_items", "id = 99 AND sale_id = 42"), qint64(1));
        const qint64 next = SaleRepository().createSaleWithItems(kestrova::test::makeSale(nowIso(), 1250),
                                                                 {kestrova::test::makeLine(7, 1, 1250)});
        QVERIFY(next > 42);
    }

    // Tables another hand made again under the program's names, each with a change of its own that
    // would stop sales, lock the password or store amounts as text: the restore carries the rows
    // into the program's own tables, and the restored file sells and changes its password as any
    // file of the program's. The file offered is left byte for byte.
    void remadeTablesComeBackAsTheProgramsOwn_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("changes");  // from, to, ...
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("onWorkers");
        struct Case {
            const char* name;
            const char* table;
            QStringList changes;
            const char* extra;
        };
        const QList<Case> cases{
            {"sales under a ceiling on the amount", "sales",
             {"cancellation_reason TEXT\n)", "cancellation_reason TEXT,\n  CHECK (total_amount <= 1000)\n)"}, ""},
            {"sales without rowid", "sales",
             {"id INTEGER PRIMARY KEY AUTOINCREMENT", "id INTEGER NOT NULL", "cancellation_reason TEXT\n)",
              "cancellation_reason TEXT,\n  PRIMARY KEY (id)\n) WITHOUT ROWID"}, ""},
            {"sales with a NOT NULL column of its own", "sales",
             {"cancellation_reason TEXT\n)", "cancellation_reason TEXT,\n  stamp TEXT NOT NULL\n)"}, "'x'"},
            {"amounts declared as text", "sales", {"total_amount REAL NOT NULL", "total_amount TEXT NOT NULL"}, ""},
            {"settings pinning the password", "config",
             {"value TEXT NOT NULL)", "value TEXT NOT NULL, CHECK (key <> 'admin_password_hash' OR value = '%pinned%'))"}, ""},
            {"sale lines replacing on their key", "sale_items",
             {"id INTEGER PRIMARY KEY AUTOINCREMENT", "id INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT"}, ""},
        };
        for (const bool onWorkers : {false, true})
            for (const Case& k : cases)
                QTest::addRow("%s%s", k.name, onWorkers ? ", on workers" : "")
                    << k.table << k.changes << k.extra << onWorkers;
    }
    void remadeTablesComeBackAsTheProgramsOwn() {
        QFETCH(QString, table);
        QFETCH(QStringList, changes);
        QFETCH(QString, extra);
        QFETCH(bool, onWorkers);
        TestDatabase db;
        // Stored digests, made once: the slow derivation is not what is tested.
        static const QString pinned = DatabaseService::hashPassword("ancien");
        static const QString changed = DatabaseService::hashPassword("nouveau");
        ConfigRepository().setValue(QString("admin_password_hash"), pinned);
        const qint64 product = kestrova::test::addProduct(db.adapter(), "CAFE", 10, "Café moulu");
        const qint64 sold = SaleRepository().createSaleWithItems(kestrova::test::makeSale(nowIso(), 240),
                                                                 {kestrova::test::makeLine(product, 2, 120)});
        const QString backup = BackupService::instance().createBackup();
        QList<QPair<QString, QString>> pairs;
        for (int i = 0; i + 1 < changes.size(); i += 2) pairs.append({changes[i], QString(changes[i + 1]).replace("%pinned%", pinned)});
        kestrova::test::remakeTable(backup, table, pairs, extra);
        QVERIFY(onFile(backup, "SELECT sql FROM sqlite_master WHERE name = '" + table + "'") != local_schema::programObjects().value(table).sql);
        const QByteArray offered = digestWithSides(backup);

        const std::exception_ptr failure = restore(backup, false, onWorkers);
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                QFAIL(e.what());
            }
        }
        QCOMPARE(digestWithSides(backup), offered);
        DatabaseAdapter& restored = DatabaseService::instance().adapter();
        // Every table stands as the program makes it, and no other.
        const auto& ours = local_schema::programObjects();
        for (const Row& t : restored.rawQuery("SELECT name, sql FROM sqlite_master WHERE type = 'table'")) {
            const QString name = t.value("name").toString();
            QVERIFY2(ours.contains(name), qPrintable(name));
            QCOMPARE(t.value("sql").toString(), ours.value(name).sql);
        }
        // The backup's rows, under the program's types.
        const auto amountOf = [&](qint64 id) {
            return restored.rawQuery("SELECT typeof(total_amount) || ' ' || total_amount AS a FROM sales WHERE id = ?", {id})
                .value(0).value("a").toString();
        };
        QCOMPARE(amountOf(sold), QString("real 240.0"));
        QCOMPARE(kestrova::test::countRows(restored, "sale_items", "sale_id = ?", {sold}), qint64(1));
        // The next sale of 1 250 DA is stored as rung up, under a number of its own, and a line
        // under a number already used is refused, not put in the place of the other.
        const qint64 next = SaleRepository().createSaleWithItems(kestrova::test::makeSale(nowIso(), 1250),
                                                                 {kestrova::test::makeLine(product, 1, 1250)});
        QVERIFY(next > sold);
        QCOMPARE(amountOf(next), QString("real 1250.0"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, restored.rawInsert("INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price) "
                                                                   "SELECT id, sale_id, product_id, 9, 9 FROM sale_items LIMIT 1"));
        QCOMPARE(kestrova::test::countRows(restored, "sale_items", "quantity = 9"), qint64(0));
        // The password can be changed.
        QCOMPARE(configValue(QString("admin_password_hash")), pinned);
        ConfigRepository().setValue(QString("admin_password_hash"), changed);
        QCOMPARE(configValue(QString("admin_password_hash")), changed);
    }

    // A table's counter at or a little above its highest row (rows deleted since) is the file's own:
    // no deleted row's number is given again.
    void aCounterALittleAboveTheRowsIsKept() {
        TestDatabase db;
        for (int i = 0; i < 3; ++i) kestrova::test::addProduct(db.adapter(), QString("P%1").arg(i), 1);
        const QString backup = BackupService::instance().createBackup();
        onFile(backup, "PRAGMA journal_mode = DELETE; DELETE FROM products WHERE id = 3;"
                       "UPDATE sqlite_sequence SET seq = 40 WHERE name = 'products'");
        BackupService::instance().restoreFromPath(backup, false);
        QCOMPARE(kestrova::test::addProduct(DatabaseService::instance().adapter(), "NEXT", 1), qint64(41));
    }

    // A copy of a running till's folder: the rows and the journal entries that wait in the WAL beside
    // the file come back with it, read in a copy of the restore's own; nothing is written beside the
    // file offered.
    void rowsWaitingInAWalBesideTheFileAreRestored_data() { addRestoreWays(); }
    void rowsWaitingInAWalBesideTheFileAreRestored() {
        QFETCH(bool, onWorkers);
        TestDatabase db;
        kestrova::test::addProduct(db.adapter(), "OLD", 1);
        const QString backup = BackupService::instance().createBackup();
        QVERIFY(QDir().mkpath(db.folder() + "/till"));
        const QString offered = db.folder() + "/till/kestrova_local.db";
        copyOfARunningTill(backup, offered,
                           "INSERT INTO products (barcode, title, created_at, updated_at) "
                           "VALUES ('WAL', 'Vendu en dernier', '2026-01-01T00:00:00.000', '2026-01-01T00:00:00.000');"
                           "INSERT INTO sync_queue (operation, table_name, row_data, created_at) "
                           "VALUES ('insert', 'products', '{}', '2026-01-01T00:00:00.000');");
        const QByteArray before = digestWithSides(offered);
        const qint64 waiting = BackupService::instance().checkRestoreFile(backup).waitingEntries;
        QCOMPARE(BackupService::instance().checkRestoreFile(offered).waitingEntries, waiting + 1);

        QVERIFY(!restore(offered, true, onWorkers));
        DatabaseAdapter& restored = DatabaseService::instance().adapter();
        QCOMPARE(productCount(), qint64(2));
        QCOMPARE(kestrova::test::countRows(restored, "products", "barcode = 'WAL'"), qint64(1));
        QCOMPARE(kestrova::test::countRows(restored, "products_search", "products_search MATCH 'dernier'"), qint64(1));
        QCOMPARE(kestrova::test::countRows(restored, "sync_queue"), waiting + 1);
        QCOMPARE(digestWithSides(offered), before);
        QVERIFY(!QFile::exists(offered + "-shm"));
        QCOMPARE(QDir(db.folder() + "/till").entryList(QDir::Files | QDir::Hidden).size(), 3);  // the file, its WAL, the running till's
    }

#ifdef Q_OS_UNIX
    // The local file, its WAL and SHM, the backups with their folder, a safety copy, the restore's
    // copy and the restored file are made for their user alone. Tests run as root: the mode bits
    // are read, not access().
    void shopFilesAreMadeForTheirUserAlone() {
        QDir(BackupService::instance().backupDirPath()).removeRecursively();
        TestDatabase db;
        kestrova::test::addProduct(db.adapter(), "OLD", 1);
        const QString live = db.localPath();
        QCOMPARE(modeOf(live), 0600);
        QCOMPARE(modeOf(live + "-wal"), 0600);
        QCOMPARE(modeOf(live + "-shm"), 0600);
        const QString backup = BackupService::instance().createBackup();
        QCOMPARE(modeOf(BackupService::instance().backupDirPath()), 0700);
        QCOMPARE(modeOf(backup), 0600);

        // The file offered is readable by everyone (a shared folder): what is made of it is not.
        const QString offered = db.folder() + "/offered.db";
        QVERIFY(QFile::copy(backup, offered));
        QVERIFY(QFile::setPermissions(offered, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QMap<int, int> modes;
        const QString dir = BackupService::instance().backupDirPath();
        BackupService::setStepHookForTesting([&](BackupService::RestoreStep step) {
            if (step == BackupService::RestoreStep::IncomingCopied)
                modes[int(step)] = modeOf(DatabaseService::restoreCopyOf(live));
            if (step == BackupService::RestoreStep::SafetyWritten)
                for (const QFileInfo& part : QDir(dir).entryInfoList({"before_restore_*.db.part"}, QDir::Files))
                    modes[int(step)] = modeOf(part.absoluteFilePath());
        });
        BackupService::instance().restoreFromPath(offered, true);
        BackupService::setStepHookForTesting({});
        QCOMPARE(modes.value(int(BackupService::RestoreStep::IncomingCopied), -1), 0600);
        QCOMPARE(modes.value(int(BackupService::RestoreStep::SafetyWritten), -1), 0600);
        QCOMPARE(modeOf(live), 0600);
        kestrova::test::addProduct(DatabaseService::instance().adapter(), "NEW", 1);
        QCOMPARE(modeOf(live + "-wal"), 0600);
        int safety = 0;
        for (const BackupFile& f : BackupService::instance().listBackups()) {
            QCOMPARE(modeOf(f.path()), 0600);
            safety += f.name().startsWith("before_restore_");
        }
        QCOMPARE(safety, 1);
    }

    // Files an older version made readable by every account are made their user's at start-up.
    void startUpTightensFilesFoundWider() {
        TestDatabase db;
        kestrova::test::addProduct(db.adapter(), "OLD", 1);
        const QString live = db.localPath();
        const QString backup = BackupService::instance().createBackup();
        const QString dir = BackupService::instance().backupDirPath();
        const QString safety = dir + "/before_restore_1700000000000.db";
        QVERIFY(QFile::copy(backup, safety));
        const auto wide = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        for (const QString& f : {live, live + "-wal", live + "-shm", backup, safety}) QVERIFY(QFile::setPermissions(f, wide));
        QVERIFY(QFile::setPermissions(dir, wide | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        QCOMPARE(modeOf(live), 0644);
        QCOMPARE(modeOf(dir), 0755);

        BackupService::tightenShopFiles(live);
        for (const QString& f : {live, live + "-wal", live + "-shm", backup, safety}) QCOMPARE(modeOf(f), 0600);
        QCOMPARE(modeOf(dir), 0700);
        QCOMPARE(productCount(), qint64(1));  // the open store goes on
    }
#endif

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
