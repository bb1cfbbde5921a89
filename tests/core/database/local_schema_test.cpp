// The local file: creation at version 11, upgrades from older files, a failed upgrade changing nothing.
#include "core/database/database_service.h"
#include "core/database/local_schema.h"
#include "core/database/sale_indexes.h"
#include "core/database/sqlite_adapter.h"
#include "core/models/product.h"
#include "core/utils/errors.h"
#include "older_files.h"
#include "pbkdf2_reference.h"
#include "test_registry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace kestrova;

namespace {

// The first released file with a row in each table the upgrades must keep.
void createVersion1(SqliteConnection& db) {
    kestrova::test::createVersion1Tables(db);
    db.exec(R"(INSERT INTO products (id, barcode, title, retail_price, created_at, updated_at)
      VALUES (7, 'A1', 'Café', 120, '2020-01-01T00:00:00.000', '2020-01-01T00:00:00.000');
    INSERT INTO sales (id, date_time, total_amount, tax_amount, payment_mode)
      VALUES (42, '2020-01-02T10:00:00.000', 240, 0, 'cash');
    INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price) VALUES (99, 42, 7, 2, 120);
    INSERT INTO customers (id, name, phone, created_at) VALUES (5, 'Amel', '0555', '2020-01-01T00:00:00.000');
    INSERT INTO config (key, value) VALUES ('store_name', 'Épicerie Zed');
    PRAGMA user_version = 1;)");
}

// A file at the given older version, made from the first file and the steps up to it.
void createVersion(const QString& path, int version) {
    SqliteConnection db(path);
    createVersion1(db);
    if (version > 1) {
        local_schema::upgradeSteps(db, 1, version);
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    }
}

QStringList tables(SqliteConnection& db) {
    QStringList names;
    for (const Row& r : db.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"))
        names << r.value("name").toString();
    return names;
}

qint64 scalar(SqliteConnection& db, const QString& sql) { return db.select(sql).value(0).first().toLongLong(); }

// Writes a file with the engine alone, as another program would (its own journal mode, no WAL
// switched on by us).
void writeWithEngine(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// A file of this program at version 11, closed as the program closes it.
void writeOwnFile(const QString& path) {
    DatabaseService::instance().initDatabaseAt(path);
    DatabaseService::instance().close();
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// The tables of the shop, and those the file derives from them (search indexes with the tables
// of their engine, the stock figures).
const QStringList kTables{"business_points_wallet", "cashier_closings", "config", "customer_points_wallet", "customers",
                          "expenses", "held_orders", "held_orders_taken", "loyalty_transactions", "product_barcodes",
                          "product_barcodes_search", "product_barcodes_search_config", "product_barcodes_search_content",
                          "product_barcodes_search_data", "product_barcodes_search_docsize", "product_barcodes_search_idx",
                          "product_stock_summary", "products", "products_search", "products_search_config",
                          "products_search_content", "products_search_data", "products_search_docsize",
                          "products_search_idx", "promo_code_uses", "promo_codes", "reserved_sale_ids", "sale_id_state",
                          "sale_items", "sale_return_items", "sale_returns", "sale_returns_copied", "sales", "server_knowledge", "server_promo_codes",
                          "sync_queue", "unknown_products"};

} // namespace

class LocalSchemaTest : public QObject {
    Q_OBJECT
private slots:
    void init() { qunsetenv("KESTROVA_DEFAULT_ADMIN_PASSWORD"); }

    void newFileHoldsTheWholeSchema() {
        qputenv("KESTROVA_DEFAULT_ADMIN_PASSWORD", "secret");
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova_local.db");
        DatabaseService::instance().initDatabaseAt(path);
        DatabaseService::instance().close();

        SqliteConnection db(path);
        QCOMPARE(scalar(db, "PRAGMA user_version"), 11);
        QCOMPARE(tables(db), kTables);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 14 + int(saleIndexStatements().size()));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM config"), 39);
        // The installation's password in the salted form, at the program's own count.
        const QString digest = db.select("SELECT value FROM config WHERE key = 'admin_password_hash'").value(0).value("value").toString();
        QCOMPARE(digest.section('$', 0, 1), QString("pbkdf2_sha256$600000"));
        QCOMPARE(test::referenceCheckSalted(digest, "secret"), QString());
        QCOMPARE(db.select("SELECT value FROM config WHERE key = 'receipt_footer'").value(0).value("value").toString(),
                 QString("Merci de votre visite !"));
    }

    void withoutAnInstalledPasswordNoDigestIsSeeded() {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova_local.db");
        // The installation is told why the manager login will refuse every password.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^\\[DB\\] No default manager password"));
        DatabaseService::instance().initDatabaseAt(path);
        DatabaseService::instance().close();
        SqliteConnection db(path);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM config"), 38);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM config WHERE key = 'admin_password_hash'"), 0);
    }

    void olderFilesUpgradeKeepingRowsAndIds_data() {
        QTest::addColumn<int>("version");
        for (int v : {1, 4, 9, 10}) QTest::newRow(qPrintable(QString("v%1").arg(v))) << v;
    }
    void olderFilesUpgradeKeepingRowsAndIds() {
        QFETCH(int, version);
        qputenv("KESTROVA_DEFAULT_ADMIN_PASSWORD", "secret");
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova_local.db");
        createVersion(path, version);

        {
            SqliteConnection db(path);
            local_schema::open(db);
            QCOMPARE(scalar(db, "PRAGMA user_version"), 11);
            QCOMPARE(tables(db), kTables);
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 14 + int(saleIndexStatements().size()));
            const Row item = db.select("SELECT * FROM sale_items").value(0);
            QCOMPARE(item.value("id").toLongLong(), 99);
            QCOMPARE(item.value("sale_id").toLongLong(), 42);
            QCOMPARE(item.value("product_id").toLongLong(), 7);
            QCOMPARE(item.value("is_free_item").toLongLong(), 0);
            QCOMPARE(item.value("unit_multiplier").toDouble(), 1.0);
            QCOMPARE(db.select("SELECT title FROM products WHERE id = 7").value(0).value("title").toString(), QString("Café"));
            // The kept catalogue is in the search index and the stock figures.
            QCOMPARE(scalar(db, "SELECT rowid FROM products_search WHERE products_search MATCH 'title : \"afé\"'"), 7);
            QCOMPARE(scalar(db, "SELECT product_count FROM product_stock_summary"), 1);
            QCOMPARE(db.select("SELECT loyalty_points FROM customers WHERE id = 5").value(0).value("loyalty_points").toLongLong(), 0);
            QCOMPARE(db.select("SELECT value FROM config WHERE key = 'store_name'").value(0).value("value").toString(),
                     QString("Épicerie Zed"));
            // A free item can now be stored without a product.
            db.run("INSERT INTO sale_items (sale_id, product_id, quantity, unit_price) VALUES (42, NULL, 1, 5)");
            // Ids are never reused: the next product follows the kept one.
            db.run("INSERT INTO products (barcode, title, created_at, updated_at) VALUES ('B2', 'Thé', 'x', 'x')");
            QCOMPARE(db.lastInsertId(), 8);
        }
        if (version < 5) {
            SqliteConnection db(path);
            QVERIFY(scalar(db, "SELECT COUNT(*) FROM config WHERE key = 'admin_password_hash'") == 1);
            QVERIFY(scalar(db, "SELECT COUNT(*) FROM config") >= 38);
        }
    }

    // A file of the current version made before the search index and the stock figures existed
    // (or restored from such a backup) gets them at its next opening, filled from its catalogue.
    void derivedTablesAreBuiltWhenMissing() {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova_local.db");
        writeOwnFile(path);
        QString drop;
        for (const auto& table : local_schema::derivedTables()) {
            drop += QStringLiteral("DROP TABLE %1;").arg(table.name);
            for (const char* write : {"insert", "update", "delete"})
                drop += QStringLiteral("DROP TRIGGER %1_%2;").arg(table.name, write);
        }
        writeWithEngine(path, drop + "INSERT INTO products (id, barcode, title, stock_qty, min_stock, purchase_price, retail_price,"
                               " created_at, updated_at) VALUES (3, '6130001', 'Thé vert', 2.5, 5, 10, 20, 'x', 'x');"
                               "INSERT INTO product_barcodes (product_id, barcode, quantity, created_at)"
                               " VALUES (3, '6149999', 6, 'x');");
        SqliteConnection db(path);
        local_schema::open(db);
        QCOMPARE(tables(db), kTables);
        QCOMPARE(local_schema::portionUnits(), Product::portionUnits());
        QCOMPARE(scalar(db, "SELECT rowid FROM products_search WHERE products_search MATCH '\"hé v\"'"), 3);
        QCOMPARE(scalar(db, "SELECT product_id FROM product_barcodes_search WHERE product_barcodes_search MATCH '\"499\"'"), 3);
        const Row figures = db.select("SELECT * FROM product_stock_summary").value(0);
        QCOMPARE(figures.value("product_count").toLongLong(), 1);
        QCOMPARE(figures.value("stock_units").toLongLong(), qint64(2.5 * local_schema::kUnitsScale));
        QCOMPARE(figures.value("stock_value").toLongLong(), qint64(25 * local_schema::kValueScale));
        QCOMPARE(figures.value("low_stock_count").toLongLong(), 1);
        // The triggers are back: a new product is indexed and counted.
        db.run("INSERT INTO products (barcode, title, created_at, updated_at) VALUES ('B2', 'Menthe', 'x', 'x')");
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM products_search WHERE products_search MATCH '\"enth\"'"), 1);
        QCOMPARE(scalar(db, "SELECT product_count FROM product_stock_summary"), 2);
    }

    void nullableProductIdIsNotRebuiltTwice() {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova_local.db");
        createVersion(path, 10);
        SqliteConnection db(path);
        const QString before = db.select("SELECT sql FROM sqlite_master WHERE name = 'sale_items'").value(0).value("sql").toString();
        local_schema::upgradeSteps(db, 9, 10);
        QCOMPARE(db.select("SELECT sql FROM sqlite_master WHERE name = 'sale_items'").value(0).value("sql").toString(), before);
    }

    // A current file that lacks a table or a column the program creates (no statement of the
    // opening names it) is refused by the opening, and left as it was.
    void missingTableOrColumnIsRefused_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("a column") << "products" << "carton_price";
        QTest::newRow("a table") << "customer_points_wallet" << "";
    }
    void missingTableOrColumnIsRefused() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova_local.db");
        qint64 schemaVersion = 0;
        {
            SqliteConnection db(path);
            local_schema::open(db);
            // Another program's file lacking a column has none of the triggers that read it.
            for (const auto& derived : local_schema::derivedTables())
                for (const char* write : {"insert", "update", "delete"})
                    db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1_%2").arg(derived.name, write));
            db.exec(column.isEmpty() ? "DROP TABLE " + table : QString("ALTER TABLE %1 DROP COLUMN %2").arg(table, column));
            schemaVersion = scalar(db, "PRAGMA schema_version");
        }
        QString refusal;
        {
            SqliteConnection db(path);
            try {
                local_schema::open(db);
            } catch (const DatabaseError& e) {
                refusal = e.message();
            }
            // Nothing of the opening stayed.
            QCOMPARE(scalar(db, "PRAGMA schema_version"), schemaVersion);
        }
        QVERIFY2(refusal.contains(column.isEmpty() ? table : table + "." + column), qPrintable(refusal));
    }

    void failingPlainStepLeavesTheFileAsItWas() {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova_local.db");
        {
            SqliteConnection db(path);
            createVersion1(db);
            // The first plain statement of the upgrade adds this column: make it fail.
            db.exec("ALTER TABLE customers ADD COLUMN loyalty_points INTEGER");
        }
        QFile file(path);
        {
            SqliteConnection db(path);
            QVERIFY_THROWS_EXCEPTION(std::exception, local_schema::open(db));
        }
        SqliteConnection db(path);
        QCOMPARE(scalar(db, "PRAGMA user_version"), 1);
        QVERIFY(!tables(db).contains("loyalty_transactions"));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM config"), 1);
    }

    void corruptFileIsRefusedAndKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova_local.db");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray junk(8192, 'x');
        file.write(junk);
        file.close();
        QVERIFY_THROWS_EXCEPTION(std::exception, DatabaseService::instance().initDatabaseAt(path));
        QVERIFY(!DatabaseService::instance().hasAdapter());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), junk);
    }

    // Before any write the file is only read: another program's database, a newer version of this
    // one and a read-only file are refused with a French reason, and nothing at all is written (no
    // journal mode, no tables, no -wal or -shm beside the file).
    void foreignFilesAreRefusedUntouched_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("other program, version 0") << "v0" << "d'un autre programme";
        QTest::newRow("other program, version 3") << "v3" << "d'un autre programme";
        QTest::newRow("other program in WAL mode") << "wal" << "d'un autre programme";
        QTest::newRow("two of our table names, version 11") << "lookalike" << "d'un autre programme";
        QTest::newRow("newer version of this program") << "v99" << "version plus récente";
        QTest::newRow("read-only file of this program") << "readonly" << "lecture seule";
        QTest::newRow("not a database") << "text" << "n'est pas une base de données SQLite";
    }
    void foreignFilesAreRefusedUntouched() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova_local.db");
        const QString notes = "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
                              "CREATE TABLE tags (note_id INTEGER, name TEXT);"
                              "INSERT INTO notes (body) VALUES ('liste de courses');";
        if (kind == "v0") writeWithEngine(path, notes);
        if (kind == "v3") writeWithEngine(path, notes + "PRAGMA user_version = 3;");
        if (kind == "wal") writeWithEngine(path, "PRAGMA journal_mode = WAL;" + notes);
        if (kind == "lookalike")
            writeWithEngine(path, "CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT);"
                                  "CREATE TABLE config (key TEXT, value TEXT); PRAGMA user_version = 11;");
        if (kind == "v99" || kind == "readonly") writeOwnFile(path);
        if (kind == "v99") writeWithEngine(path, "PRAGMA user_version = 99;");
        if (kind == "readonly") {
            // Refused by its permissions, also for the superuser, who could write it all the same.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        if (kind == "text") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("id;nom\n1;Café\n").repeated(200));
        }
        const QByteArray before = bytesOf(path);
        QVERIFY(!before.isEmpty());
        QCOMPARE(filesIn(dir.path()), QStringList{"kestrova_local.db"});

        QString message;
        try {
            DatabaseService::instance().initDatabaseAt(path);
        } catch (const DatabaseError& e) {
            message = e.message();
        }
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY(message.contains(QDir::toNativeSeparators(path)));
        QVERIFY(!DatabaseService::instance().hasAdapter());
        QVERIFY(bytesOf(path) == before);
        QCOMPARE(filesIn(dir.path()), QStringList{"kestrova_local.db"});
    }

    // What the check lets through: an empty file becomes a new database, and a file of ours left
    // with writes in its -wal by an abrupt end opens with those writes.
    void emptyFileAndAbruptEndOpen() {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova_local.db");
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        writeOwnFile(path);
        {
            SqliteConnection db(path);
            QCOMPARE(scalar(db, "PRAGMA user_version"), 11);
        }

        const QString crashed = dir.filePath("crashed/kestrova_local.db");
        QVERIFY(QDir().mkpath(dir.filePath("crashed")));
        {
            SqliteConnection db(path);
            sqlite3_wal_autocheckpoint(db.handle(), 0);
            db.run("INSERT INTO products (barcode, title, created_at, updated_at) VALUES ('A1', 'Café', 'x', 'x')");
            // Copied while the connection is open: the sale of the last moment is in the -wal only.
            QVERIFY(QFile::copy(path, crashed));
            QVERIFY(QFile::copy(path + "-wal", crashed + "-wal"));
        }
        DatabaseService::instance().initDatabaseAt(crashed);
        QCOMPARE(DatabaseService::instance().adapter().rawQuery("SELECT title FROM products").value(0).value("title").toString(),
                 QString("Café"));
        DatabaseService::instance().close();
    }

    void unwritableFolderIsRefused() {
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 DatabaseService::instance().initDatabaseAt("/proc/kestrova-no-such/kestrova_local.db"));
    }

    void hashPasswordGivesSha256Hex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << "" << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("utf8") << "é" << "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c";
        QTest::newRow("ascii") << "admin" << "8c6976e5b5410415bde908bd4dee15dfb167a9c873fc4bb8a81f6f2ab448a918";
    }
    void hashPasswordGivesSha256Hex() {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(DatabaseService::hashPassword(text), digest);
    }
};

KESTROVA_TEST(LocalSchemaTest)
#include "local_schema_test.moc"
