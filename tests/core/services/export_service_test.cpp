// Customers and inventory written as CSV files, and products read back from the inventory layout.
#include "core/database/sqlite_adapter.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/product_repository.h"
#include "core/services/export_service.h"
#include "core/utils/clock.h"
#include "pdf_text.h"
#include "receipt_fixture.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/repositories/sale_repository_fixtures.h"
#include "test_database.h"
#include "test_registry.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

// Drives the CSV exports, the CSV product import and the sales report as workbook and PDF, from
// records stored in a test database to the bytes of the finished file. Round-trip tests export
// from one TestDatabase, keep only the bytes, and import them into a second, empty one. Workbooks
// and PDFs are read back through unzip and pdftotext, which have to be installed. The clock is
// fixed around each test because file names and registration dates come from it. This helper gives
// products whose purchase price is 80 % of the retail price, so 1250 is written beside 1000.0.
Product product(const QString& barcode, const QString& title, double retail) {
    Product p;
    p.barcode = barcode;
    p.title = title;
    p.purchasePrice = retail * 0.8;
    p.retailPrice = retail;
    p.taxRate = 0.19;
    p.stockQty = 12.5;
    p.minStock = 3;
    p.category = QStringLiteral("Épicerie, sec");
    p.unit = QStringLiteral("kg");
    return p;
}

// A file that cannot be opened reads as empty, so a caller's check for expected content fails
// instead of the helper.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The name is the same on each call, so a second call in one folder replaces the earlier file. The
// QFile is closed when the function returns, which puts the bytes on disk before the caller's
// import opens the path. The folder must outlive that import, since QTemporaryDir deletes it.
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("import.csv"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// One part of an .xlsx file (a zip) as text, read by unzip.
QString zipPart(const QString& path, const QString& part) {
    QProcess unzip;
    unzip.start("unzip", {"-p", path, part});
    // Without the wait the output could be read before unzip has written it. If unzip cannot run,
    // the result is an empty string and the checks for expected text fail.
    unzip.waitForFinished();
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

// The top of each word of the first page, in points, as pdftotext -bbox places it.
QHash<QString, double> wordTops(const QByteArray& pdf) {
    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(pdf);
    // Closing flushes the buffered bytes; pdftotext is another process and would otherwise find a
    // file cut short.
    f.close();
    QProcess tool;
    tool.start("pdftotext", {"-bbox", "-f", "1", "-l", "1", path, "-"});
    tool.waitForFinished();
    QHash<QString, double> tops;
    // Group 1 is yMin and group 2 the word: an element with yMin="120.5" around Huile is stored as
    // Huile, 120.5. The value grows down the page, so a larger number means a lower word.
    static const QRegularExpression word(R"re(<word xMin="[\d.]+" yMin="([\d.]+)"[^>]*>([^<]*)</word>)re");
    for (auto it = word.globalMatch(QString::fromUtf8(tool.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        // The first place of a word wins, so a later repetition on the page does not move it.
        if (!tops.contains(m.captured(2))) tops.insert(m.captured(2), m.captured(1).toDouble());
    }
    return tops;
}

} // namespace

class ExportServiceTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The fixed day is where the
    // 20260305 in the expected file names comes from, and the time is the 09:30:00 of the
    // customers file.
    void init() { Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 30))); }
    // Runs after a failed test too, so the fixed time does not leak into the test classes that
    // follow.
    void cleanup() { Clock::reset(); }

    void inventoryRoundTrip_data() { kestrova::test::addEngineRows(); }
    void inventoryRoundTrip() {
        QFETCH(QString, engine);
        QTemporaryDir folder;
        QByteArray file;
        {
            // The block closes this database before the import opens another; only the file's
            // bytes cross over, so whatever the import finds must have come from them.
            TestDatabase db(engine);
            ProductRepository repo;
            repo.create(product("0012345678905", "Café moulu \"Arabica\" 1 kg", 1250));
            repo.create(product("ABC-12", "Thé", 120));
            const QString path = ExportService::instance().exportInventoryToCsv(folder.path());
            QCOMPARE(path, folder.path() + "/inventaire_20260305.csv");
            file = readAll(path);
        }
        QVERIFY(file.startsWith("barcode,title,purchase_price,retail_price,tax_rate,stock_qty,min_stock,category,unit\r\n"));
        // The category holds a comma and is therefore quoted, while plain fields are not. Whole
        // numbers keep one decimal: 120 × 0.8 is written 96.0.
        QVERIFY(file.contains("\r\nABC-12,Thé,96.0,120.0,0.19,12.5,3.0,\"Épicerie, sec\",kg"));
        // Quotes inside a title are doubled and the whole field is quoted. The barcode keeps its
        // two leading zeros because it is handled as text, not as a number.
        QVERIFY(file.contains("0012345678905,\"Café moulu \"\"Arabica\"\" 1 kg\",1000.0,1250.0,"));
        // CRLF separates the records and does not follow the last one.
        QVERIFY(!file.endsWith("\r\n"));

        TestDatabase empty(engine);
        const QString path = writeFile(folder, file);
        const ImportResult first = ExportService::instance().importProductsFromCsv(path);
        QCOMPARE(first.imported, 2);
        QCOMPARE(first.skipped, 0);
        QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.join('\n')));
        const auto coffee = ProductRepository().findByBarcode("0012345678905");
        QVERIFY(coffee);
        QCOMPARE(coffee->title, QString("Café moulu \"Arabica\" 1 kg"));
        QCOMPARE(coffee->retailPrice, 1250.0);
        QCOMPARE(coffee->purchasePrice, 1000.0);
        QCOMPARE(coffee->taxRate, 0.19);
        QCOMPARE(coffee->stockQty, 12.5);
        QCOMPARE(coffee->minStock, 3.0);
        QCOMPARE(coffee->category, std::optional<QString>("Épicerie, sec"));
        QCOMPARE(coffee->unit, QString("kg"));

        // Importing the same file again stores nothing: known barcodes count as skipped, without
        // an error, so a repeated import is harmless to the products already there.
        const ImportResult again = ExportService::instance().importProductsFromCsv(path);
        QCOMPARE(again.imported, 0);
        QCOMPARE(again.skipped, 2);
        QVERIFY(again.errors.isEmpty());
    }

    // Each row gives the bytes of a file, the two expected counts and the exact messages. Rows
    // show which problems cost a single record and which stop the whole import, the latter leaving
    // both counts at 0.
    void malformedImports_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("imported");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QStringList>("errors");
        const QByteArray header = "barcode,title,purchase_price,retail_price\n";
        QTest::newRow("short row") << header + "ABC,Thé,1" << 0 << 1
                                   << QStringList{"Ligne ignorée (colonnes insuffisantes) : ABC,Thé,1"};
        QTest::newRow("missing title") << header + "ABC,  ,1,2" << 0 << 1
                                       << QStringList{"Ligne ignorée (barcode ou titre manquant) : ABC,  ,1,2"};
        // A lone record is taken as a product even when it reads like a header, so the word
        // purchase_price is what fails as a price.
        QTest::newRow("header only is data") << QByteArray("barcode,title,purchase_price,retail_price") << 0 << 1
                                             << QStringList{"Prix achat invalide pour barcode"};
        // The quotes make 12,5 a single field, and a decimal comma is then refused instead of
        // being read as 12.5.
        QTest::newRow("decimal comma") << header + "ABC,Thé,\"12,5\",20" << 0 << 1
                                       << QStringList{"Prix achat invalide pour ABC"};
        // Qt's number parser accepts the text nan, so a successful parse alone is not enough to
        // take a price.
        QTest::newRow("nan price") << header + "ABC,Thé,1,nan" << 0 << 1 << QStringList{"Prix vente invalide pour ABC"};
        QTest::newRow("negative price") << header + "ABC,Thé,-1,2" << 0 << 1
                                        << QStringList{"Prix achat invalide pour ABC"};
        QTest::newRow("four fields take the defaults") << header + "abc,Thé,1,2" << 1 << 0 << QStringList{};
        // A carriage return alone ends a record, and the one at the end of the file adds no empty
        // record: two products, nothing skipped.
        QTest::newRow("bare carriage returns")
            << QByteArray("barcode,title,purchase_price,retail_price\rA1,Thé,1,2\rA2,Café,1,2\r") << 2 << 0 << QStringList{};
        // Unlike the end of a file, an empty line between records counts as a record with too few
        // columns, so its message ends with nothing after the colon.
        QTest::newRow("empty line in the middle") << header + "A1,Thé,1,2\n\nA2,Café,1,2" << 2 << 1
                                                  << QStringList{"Ligne ignorée (colonnes insuffisantes) : "};
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf") + header + "A1,Thé,1,2" << 1 << 0 << QStringList{};
        // Codes are compared in upper case, so a1 meets the A1 stored just before it and is
        // skipped in silence; the first title stays.
        QTest::newRow("same code twice imports once") << header + "A1,Thé,1,2\na1,Thé vert,1,2" << 1 << 1 << QStringList{};
        // With weights 1 and 3 in turn, the first twelve digits 001234567890 add up to 85, so the
        // check digit has to be 5 and not 1. The round trip above uses the valid form,
        // 0012345678905.
        QTest::newRow("wrong EAN-13 check digit") << header + "0012345678901,Thé,1,2" << 0 << 1
                                                  << QStringList{"Code-barres invalide : 0012345678901"};
        QTest::newRow("unclosed quote stops the import")
            << header + "A1,Thé,1,2\nA2,\"Café,1,2\nA3,Lait,1,2" << 0 << 0
            << QStringList{"Erreur lecture fichier : Guillemet non fermé à la ligne 3"};
        // In UTF-8 the byte E9 announces two more bytes, and a comma cannot be one of them. The
        // whole file is refused, as its other texts could be misread as well.
        QTest::newRow("Latin-1 byte stops the import") << header + "A1,Th\xe9,1,2" << 0 << 0
                                                       << QStringList{"Erreur lecture fichier : Le fichier n'est pas un texte UTF-8 valide"};
        QTest::newRow("empty file") << QByteArray() << 0 << 0 << QStringList{"Fichier CSV vide"};
        // Both spellings of the exponent are read: 1e3 is 1000 and 2.5E-3 is 0.0025.
        QTest::newRow("prices with an exponent") << header + "A1,Thé,1e3,2.5E-3" << 1 << 0 << QStringList{};
        // 1e+308 still fits a double but exceeds the limit of 1e9. Taking the default would store
        // a stock of 0 that the file never stated.
        QTest::newRow("stock beyond the bounds is refused, not 0")
            << header + "A1,Thé,1,2,0,1e+308" << 0 << 1
            << QStringList{"Stock hors limites pour A1 : 1e+308 (1 000 000 000 au plus, en plus ou en moins)"};
        // -1e400 does not even fit a double, yet it is reported as out of bounds; treated as an
        // unreadable word it would silently become the default threshold of 5.
        QTest::newRow("threshold beyond the bounds is refused, not 5")
            << header + "A1,Thé,1,2,0,3,-1e400" << 0 << 1
            << QStringList{"Stock minimum hors limites pour A1 : -1e400 (1 000 000 000 au plus, en plus ou en moins)"};
        // The rate is a fraction, 0.19 for 19 %. A file that writes 19 is refused instead of being
        // divided by 100.
        QTest::newRow("tax rate as a percentage") << header + "A1,Thé,1,2,19" << 0 << 1
                                                  << QStringList{"TVA hors limites pour A1 : 19 (un taux entre 0 et 1)"};
        QTest::newRow("purchase price beyond the bounds") << header + "A1,Thé,1e10,2" << 0 << 1
                                                         << QStringList{"Prix achat hors limites pour A1 (1 000 000 000 au plus)"};
        // A price too large for a double gets the message about bounds, not the one for text that
        // is no number, as nan does.
        QTest::newRow("retail price too large for a number") << header + "A1,Thé,1,1e400" << 0 << 1
                                                            << QStringList{"Prix vente hors limites pour A1 (1 000 000 000 au plus)"};
        // In the optional columns a word or an empty field means the default, and the product is
        // still stored. Only a number outside its bounds refuses the record, as in the rows above.
        QTest::newRow("optional word keeps its default") << header + "A1,Thé,1,2,abc,,x" << 1 << 0 << QStringList{};
        // 200 characters are accepted and 201 refused, and the refusal of A1 does not keep A2 from
        // being stored.
        QTest::newRow("title of 201 characters, refused alone")
            << header + "A1," + QByteArray(201, 'x') + ",1,2\nA2," + QByteArray(200, 'y') + ",1,2" << 1 << 1
            << QStringList{"Désignation refusée pour A1 : La désignation ne peut pas dépasser 200 caractères"};
    }
    // Each row starts with a new database, otherwise an A1 stored by one row would be a duplicate
    // in the next. The messages are compared first, because they tell more about a failure than
    // the counts.
    void malformedImports() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, imported);
        QFETCH(int, skipped);
        QFETCH(QStringList, errors);
        TestDatabase db;
        QTemporaryDir dir;
        const ImportResult result = ExportService::instance().importProductsFromCsv(writeFile(dir, bytes));
        QCOMPARE(result.errors, errors);
        QCOMPARE(result.imported, imported);
        QCOMPARE(result.skipped, skipped);
    }

    void importedProductTakesDefaultsAndUpperCase() {
        TestDatabase db;
        QTemporaryDir dir;
        // The file is one record without a header and stops after the four required columns, so
        // the values checked below are the defaults.
        ExportService::instance().importProductsFromCsv(writeFile(dir, "abc-1,Thé,1,2"));
        const auto p = ProductRepository().findByBarcode("ABC-1");
        QVERIFY(p);
        QCOMPARE(p->taxRate, 0.0);
        QCOMPARE(p->stockQty, 0.0);
        QCOMPARE(p->minStock, 5.0);
        QCOMPARE(p->category, std::nullopt);
        QCOMPARE(p->unit, QString("pcs"));
    }

    // PACK6 is an extra barcode of another product, not a main one. An import that meets a known
    // main barcode skips it in silence; this clash is reported, with the code as the file spells
    // it, because the record names a different article.
    void codeOfAnExtraBarcodeIsRefused() {
        TestDatabase db;
        ProductRepository repo;
        ProductBarcode pack;
        pack.barcode = "PACK6";
        pack.quantity = 6;
        repo.create(product("WATER", "Eau 1,5 L", 40), {pack});
        QTemporaryDir dir;
        const ImportResult result = ExportService::instance().importProductsFromCsv(writeFile(dir, "pack6,Autre,1,2"));
        QCOMPARE(result.imported, 0);
        QCOMPARE(result.skipped, 1);
        QCOMPARE(result.errors, QStringList{"Code-barres déjà utilisé par une variante : pack6"});
    }

    // Texts that a spreadsheet would run as formulas are written with an apostrophe in front, and
    // the import takes it off again: the same texts come back.
    void formulaTextsRoundTrip() {
        // The list mixes leading =, @, - and + with two titles that already begin with an
        // apostrophe, one before a formula sign and one before a plain word. Both must come back
        // with their own apostrophe.
        const QStringList titles{"=cmd|' /C calc'!A0", "@SUM(1+1)", "-Promo été", "'=déjà gardé", "+33 %", "'Quote"};
        QTemporaryDir folder;
        QByteArray inventory, customers;
        {
            TestDatabase db;
            ProductRepository repo;
            for (int i = 0; i < titles.size(); ++i) {
                Product p = product(QString("F-%1").arg(i), titles[i], 10 + i);
                p.category = i == 0 ? QString("=1+1") : QString("Épicerie");
                repo.create(p);
            }
            inventory = readAll(ExportService::instance().exportInventoryToCsv(folder.path()));
            Customer c;
            c.name = "=HYPERLINK(\"http://x\")";
            c.email = "@exemple";
            c.phone = "+213555123456";
            CustomerRepository().create(c);
            customers = readAll(ExportService::instance().exportCustomersToCsv());
        }
        QVERIFY2(inventory.contains("\r\nF-0,'=cmd|' /C calc'!A0,8.0,10.0,0.19,12.5,3.0,'=1+1,kg"), inventory.constData());
        QVERIFY(inventory.contains("\r\nF-1,'@SUM(1+1)"));
        // The title's own apostrophe is followed by a formula sign, so a second one is put in
        // front. The import removes exactly one, which gives the title back unchanged.
        QVERIFY(inventory.contains("\r\nF-3,''=déjà gardé"));
        QVERIFY(inventory.contains("\r\nF-5,'Quote,"));  // no formula: as it is
        // The apostrophe goes inside the quotes of the name, whose own quotes are doubled. The
        // phone number begins with + but is only digits after it and is written as it is, while
        // the e-mail address gets an apostrophe.
        QVERIFY2(customers.contains("\r\n\"'=HYPERLINK(\"\"http://x\"\")\",+213555123456,'@exemple,"), customers.constData());

        TestDatabase empty;
        const ImportResult result = ExportService::instance().importProductsFromCsv(writeFile(folder, inventory));
        QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join('\n')));
        QCOMPARE(result.imported, titles.size());
        // The comparison covers the titles with - and + too, whose written form is not checked
        // above.
        for (int i = 0; i < titles.size(); ++i) {
            const auto p = ProductRepository().findByBarcode(QString("F-%1").arg(i));
            QVERIFY(p);
            QCOMPARE(p->title, titles[i]);
        }
        QCOMPARE(ProductRepository().findByBarcode("F-0")->category, std::optional<QString>("=1+1"));
    }

    // Every value the program keeps comes back from its own file, those written with an exponent
    // included; one beyond the program's bounds is refused with its reason.
    void numbersRoundTrip() {
        QTemporaryDir folder;
        QByteArray file;
        {
            TestDatabase db;
            Product tiny = product("N-1", "Minuscule", 1);
            tiny.purchasePrice = 1e-7;
            // The retail price and the threshold sit exactly on the limits, 1e9 and -1e9, which
            // still belong to the accepted range.
            tiny.retailPrice = 1e9;
            tiny.taxRate = 1.5e-7;
            tiny.stockQty = -2.5e-8;
            tiny.minStock = -1e9;
            Product odd = product("N-2", "Arrondi", 1);
            // In a double this sum is 0.30000000000000004 and not 0.3, a value that needs 17
            // digits to be written in full.
            odd.purchasePrice = 0.1 + 0.2;
            odd.stockQty = 123456789.123;
            odd.minStock = 1e-300;
            Product huge = product("N-3", "Démesuré", 1);
            // The repository stores this value and the export writes it; only the import applies
            // the limit.
            huge.stockQty = 1e21;
            ProductRepository repo;
            repo.create(tiny);
            repo.create(odd);
            repo.create(huge);
            file = readAll(ExportService::instance().exportInventoryToCsv(folder.path()));
        }
        // Large values inside the bounds are written out with one decimal, small ones with an
        // exponent that has no padding zero: 1e-7, not 1e-07.
        QVERIFY2(file.contains("N-1,Minuscule,1e-7,1000000000.0,1.5e-7,-2.5e-8,-1000000000.0,"), file.constData());
        QVERIFY(file.contains(",1e+21,"));

        TestDatabase empty;
        const ImportResult result = ExportService::instance().importProductsFromCsv(writeFile(folder, file));
        QCOMPARE(result.errors, QStringList{"Stock hors limites pour N-3 : 1e+21 (1 000 000 000 au plus, en plus ou en moins)"});
        QCOMPARE(result.imported, 2);
        const auto tiny = ProductRepository().findByBarcode("N-1");
        QVERIFY(tiny);
        QCOMPARE(tiny->purchasePrice, 1e-7);
        QCOMPARE(tiny->retailPrice, 1e9);
        QCOMPARE(tiny->taxRate, 1.5e-7);
        QCOMPARE(tiny->stockQty, -2.5e-8);
        QCOMPARE(tiny->minStock, -1e9);
        const auto odd = ProductRepository().findByBarcode("N-2");
        QVERIFY(odd);
        QCOMPARE(odd->purchasePrice, 0.1 + 0.2);
        QCOMPARE(odd->stockQty, 123456789.123);
        // QCOMPARE allows doubles a relative difference, not an absolute one, so 1e-300 read back
        // as 0 would fail here.
        QCOMPARE(odd->minStock, 1e-300);
        QVERIFY(!ProductRepository().findByBarcode("N-3"));
    }

    // Records are stored in transactions of a few hundred: one the store refuses is refused
    // alone, every other record of its transaction is stored, and the progress follows them.
    void aRefusedInsertIsRefusedAlone_data() { kestrova::test::addEngineRows(); }
    void aRefusedInsertIsRefusedAlone() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        // The record for B-300 is well formed and passes the import's own checks; it fails only
        // when the database is asked to insert it, which is the path this test needs.
        kestrova::test::injectInsertFailure(db.unjournaled(), engine, "products", "NEW.barcode = 'B-300'");
        QByteArray bytes = "barcode,title,purchase_price,retail_price";
        // The number is padded to three digits, giving B-000 to B-599. Each record brings its
        // newline in front, since the header above ends without one.
        for (int i = 0; i < 600; ++i) bytes += QString("\nB-%1,Produit %1,1,2").arg(i, 3, 10, QChar('0')).toUtf8();
        QTemporaryDir dir;
        QStringList steps;
        const ImportResult result = ExportService::importProductsFromCsv(
            db.adapter(), writeFile(dir, bytes), [&](int done, int total) { steps.append(QString("%1/%2").arg(done).arg(total)); });
        QCOMPARE(result.imported, 599);
        QCOMPARE(result.skipped, 1);
        QCOMPARE(result.errors.size(), 1);
        // The text after the prefix comes from the database and differs between engines, so only
        // the beginning is compared.
        QVERIFY2(result.errors.first().startsWith("Erreur insertion B-300 : "), qPrintable(result.errors.first()));
        QCOMPARE(kestrova::test::countRows(db.unjournaled(), "products"), qint64(599));
        // The two neighbours of the refused record belong to the same group of 250, B-250 to
        // B-499. They would be missing if the failure had undone the whole transaction.
        QVERIFY(ProductRepository().findByBarcode("B-299"));
        QVERIFY(ProductRepository().findByBarcode("B-301"));
        // The progress is told after each group of 250 and at the end, and counts the records
        // dealt with, not those stored: it reaches 600 although 599 products exist.
        QCOMPARE(steps, (QStringList{"250/600", "500/600", "600/600"}));
        if (engine == "sqlite")  // offline: one journal entry per stored product, none for the refused one
            QCOMPARE(kestrova::test::countRows(db.unjournaled(), "sync_queue", "table_name = 'products'"), qint64(599));
    }

    // Offline, a worker's import over a connection of its own journals every product it stores,
    // the till's count of waiting entries follows, and no connection keeps the log from being
    // copied back into the file.
    void workerImportIsJournaledAndLeavesTheLogFree() {
        TestDatabase db;
        QByteArray bytes = "barcode,title,purchase_price,retail_price";
        for (int i = 0; i < 300; ++i) bytes += QString("\nW-%1,Produit %1,1,2").arg(i).toUtf8();
        QTemporaryDir dir;
        const QString path = writeFile(dir, bytes);
        // The expected count is measured from here, so entries already waiting do not matter.
        const int before = db.service().pendingCount();
        const DatabaseService::WorkerStore open = db.service().workerStore();
        QVERIFY(open);
        // The store is opened inside the lambda, so the connection is made on the worker thread,
        // and the local pointer lets go of it when the import ends. The call to result() blocks
        // this thread until then.
        const ImportResult result = QtConcurrent::run([open, path] {
            const std::shared_ptr<DatabaseAdapter> store = open();
            return ExportService::importProductsFromCsv(*store, path, {});
        }).result();
        QCOMPARE(result.imported, 300);
        QCOMPARE(kestrova::test::countRows(db.unjournaled(), "sync_queue", "table_name = 'products' AND operation = 'INSERT'"),
                 qint64(300));
        // The count is polled with the event loop running, because this thread was blocked during
        // the import and may learn of the new entries only afterwards.
        QTRY_COMPARE(db.service().pendingCount(), before + 300);
        int log = -1, copied = -1;
        // A passive checkpoint waits for nobody: it copies the frames it can and gives the frames
        // in the log and the frames copied. A connection still reading an older state would hold
        // the second number below the first.
        QCOMPARE(sqlite3_wal_checkpoint_v2(db.service().sqliteAdapter()->connection().handle(), nullptr,
                                           SQLITE_CHECKPOINT_PASSIVE, &log, &copied),
                 SQLITE_OK);
        // Without this check the equality below would also hold for an empty log, or for the -1
        // that SQLite gives when there is no log.
        QVERIFY(log > 0);
        QCOMPARE(copied, log);
    }

    void salesWorkbook_data() { kestrova::test::addEngineRows(); }
    void salesWorkbook() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        const qint64 coffee = kestrova::test::addProduct(db.adapter(), "CAFE", 100, "Café moulu");
        SaleRepository sales;
        // Three at 500 make 1500 on this sale and one at 20 follows on the next, which gives the
        // best-seller sheet its quantity of 4.0 and its amount of 1 520,00.
        Sale paid = kestrova::test::makeSale("2026-03-04T18:05:00.000", 1500, "cash");
        paid.taxAmount = 239.5;
        sales.createSaleWithItems(paid, {kestrova::test::makeLine(coffee, 3, 500)});
        // voucher has no French label, so the sheet shows the word itself, whereas cash becomes
        // Espèces.
        sales.createSaleWithItems(kestrova::test::makeSale("2026-03-04T19:00:00.000", 20, "voucher"),
                                  {kestrova::test::makeLine(coffee, 1, 20)});
        // This sale lies before the range. Were it counted, its nine pieces would turn the 4.0
        // checked at the end into 13.0.
        sales.createSaleWithItems(kestrova::test::makeSale("2026-02-01T10:00:00.000", 99, "card"),
                                  {kestrova::test::makeLine(coffee, 9, 11)});

        const QString path = ExportService::instance().exportSalesReportToExcel(
            QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 5), QTime(23, 59)));
        QCOMPARE(path, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/rapport_ventes_20260305.xlsx");
        // No file with the .part suffix is left beside the finished workbook.
        QVERIFY(!QFile::exists(path + ".part"));

        const QString workbook = zipPart(path, "xl/workbook.xml");
        QCOMPARE(workbook.count("<sheet "), 2);
        QVERIFY(workbook.indexOf("name=\"Ventes\"") < workbook.indexOf("name=\"Top Produits\""));
        const QString ventes = zipPart(path, "xl/worksheets/sheet1.xml");
        const QString top = zipPart(path, "xl/worksheets/sheet2.xml");
        // Every cell is a text: no numeric value element anywhere.
        QVERIFY(!ventes.contains("<v>"));
        QVERIFY(!top.contains("<v>"));
        for (const char* text : {"Mode paiement", "04/03/2026 18:05", "1500.0", "239.5", "0.0", "Espèces", "voucher"})
            QVERIFY2(ventes.contains(QString::fromUtf8(text)), text);
        QVERIFY(!ventes.contains("01/02/2026"));  // outside the range
        QVERIFY(ventes.indexOf("04/03/2026 19:00") < ventes.indexOf("04/03/2026 18:05"));  // newest first
        // The amount is a formatted text with U+202F, the narrow no-break space, between the
        // thousands; an ordinary space would not match.
        for (const char* text : {"Quantité vendue", "Café moulu", "CAFE", "1\u202f520,00 DA"})
            QVERIFY2(top.contains(QString::fromUtf8(text)), text);
        QVERIFY(top.contains(">4.0<"));  // 3 + 1 sold in the range, as plain decimal text
    }

    void salesReportPages() {
        TestDatabase db;
        const qint64 coffee = kestrova::test::addProduct(db.adapter(), "CAFE", 100, "Café moulu");
        SaleRepository sales;
        sales.createSaleWithItems(kestrova::test::makeSale("2026-03-04T18:05:00.000", 1500, "cash"),
                                  {kestrova::test::makeLine(coffee, 3, 500)});
        // The id of this sale is kept because the whole of it is returned below.
        const qint64 returned = sales.createSaleWithItems(kestrova::test::makeSale("2026-03-04T18:10:00.000", 99, "card"),
                                                          {kestrova::test::makeLine(coffee, 9, 11)});
        // A return refers to the line of the sale, not to the sale or the product, so the line's
        // id is looked up first.
        const qint64 line = sales.getSaleItemsWithProducts(returned).value(0).value("id").toLongLong();
        // All nine pieces come back, which is why the report shows this card sale as annulée.
        ReturnRepository().processReturn({{line, std::nullopt, 9.0}}, "Retour client", returned);
        // Enough sales to run over a second page.
        for (int i = 0; i < 60; ++i)
            sales.createSaleWithItems(kestrova::test::makeSale(QString("2026-03-02T10:%1:00.000").arg(i, 2, 10, QChar('0')), 1, "check"),
                                      {kestrova::test::makeLine(coffee, 1, 1)});

        kestrova::test::FakeSystemPrinters printers;
        // An empty value would mean that the callback never ran. It is compared right after the
        // call, so the export has to report its outcome before it returns.
        std::optional<PrintOutcome> outcome;
        ExportService::instance().exportSalesReportToPdf(nullptr, QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                                                         QDateTime(QDate(2026, 3, 5), QTime(23, 59)),
                                                         [&](PrintOutcome o) { outcome = o; });
        QCOMPARE(printers.dialogs, 1);
        QCOMPARE(outcome, std::optional<PrintOutcome>(PrintOutcome::Printed));
        QCOMPARE(printers.jobs.size(), 1);
        QCOMPARE(printers.jobs.first().name, QString("rapport_ventes_20260305"));
        const auto pdf = kestrova::test::readPdf(printers.jobs.first().pdf);
        QVERIFY(pdf.pageSizes.size() >= 2);
        // A4 is 210 × 297 mm, or 595.3 × 841.9 points; the tolerance leaves room for rounding to
        // whole points.
        QVERIFY(qAbs(pdf.pageSizes.first().width() - 595.3) < 0.6 && qAbs(pdf.pageSizes.first().height() - 841.9) < 0.6);
        // pdftotext may give the narrow group space back as a plain one.
        const QString text = QString(pdf.text).replace(QChar(0x202F), u' ');
        // When the variable is set, the PDF is kept under the path it holds, to be looked at by
        // eye. No check depends on it.
        if (qEnvironmentVariableIsSet("KESTROVA_KEEP_PDF")) {
            QFile out(qEnvironmentVariable("KESTROVA_KEEP_PDF"));
            if (out.open(QIODevice::WriteOnly)) out.write(printers.jobs.first().pdf);
        }
        // The 62 sales are the cash sale, the returned one and the sixty small ones that fill the
        // pages.
        for (const char* expected : {"Mon Commerce", "Rapport des ventes", "Période : 01/03/2026 — 05/03/2026", "Résumé",
                                     "Nombre de ventes : 62", "Détail des ventes", "Top 10 produits", "Espèces", "Chèque",
                                     "Carte (annulée)", "04/03/2026 18:05", "Café moulu"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        // The sale returned whole is listed, and counted in the total as in the count: 1 500 + 99 + 60 × 1.
        QVERIFY2(text.contains("Total : 1 659,00 DA"), qPrintable(text.left(600)));
    }

    // A best seller's quantity is the plain decimal text of the number (8.0), and a title of two
    // lines keeps both in its table row: the row grows with its text.
    void bestSellersInThePdf() {
        TestDatabase db;
        const qint64 oil = kestrova::test::addProduct(db.adapter(), "HUILE", 100, "Huile d'olive\nBouteille verre 1 L");
        const qint64 olives = kestrova::test::addProduct(db.adapter(), "VRAC", 100, "Olives vrac");
        // The amounts agree with the lines: 8 × 10 + 2.5 × 4 = 90. Oil leads olives both in
        // quantity and in amount, so its row comes first.
        SaleRepository().createSaleWithItems(kestrova::test::makeSale("2026-03-04T18:05:00.000", 90, "cash"),
                                             {kestrova::test::makeLine(oil, 8, 10), kestrova::test::makeLine(olives, 2.5, 4)});
        kestrova::test::FakeSystemPrinters printers;
        ExportService::instance().exportSalesReportToPdf(nullptr, QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                                                         QDateTime(QDate(2026, 3, 5), QTime(23, 59)));
        // value(0) gives an empty job if nothing was printed, so the checks below fail instead of
        // reading past the end of the list.
        const QByteArray pdf = printers.jobs.value(0).pdf;
        const QString text = kestrova::test::readPdf(pdf).text;
        // The white space required after 8.0 rules out 8.00 and the like. The quantity follows the
        // first line of the title, so it stands level with that line and not with the second.
        QVERIFY2(text.contains(QRegularExpression("Huile d'olive\\s+8\\.0\\s")), qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression("Olives vrac\\s+2\\.5\\s")), qPrintable(text));
        const QHash<QString, double> tops = wordTops(pdf);
        QVERIFY2(tops.contains("Bouteille") && tops.contains("Olives"), qPrintable(text));
        // The second line sits a whole line below the first, and the next row below both.
        QVERIFY(tops["Bouteille"] - tops["Huile"] > 10);
        QVERIFY2(tops["Olives"] - tops["Bouteille"] > 16, qPrintable(QString::number(tops["Olives"] - tops["Bouteille"])));
    }

    // One text longer than a spreadsheet cell no longer fails the whole workbook: it is cut at
    // the cell's limit. A workbook that cannot be written fails in French.
    void workbookCutsATextTooLongForACell() {
        TestDatabase db;
        // 40000 letters are more than the 32767 characters a spreadsheet cell can hold.
        const qint64 id = kestrova::test::addProduct(db.adapter(), "LONG", 100, QString(40000, u'é'));
        SaleRepository().createSaleWithItems(kestrova::test::makeSale("2026-03-04T18:05:00.000", 10, "cash"),
                                             {kestrova::test::makeLine(id, 1, 10)});
        const QString path = ExportService::instance().exportSalesReportToExcel(
            QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 5), QTime(23, 59)));
        const QString top = zipPart(path, "xl/worksheets/sheet2.xml");
        // Together the two checks fix the exact cut: a run of kMaxCellText letters is there, and
        // none that is one letter longer.
        QVERIFY(top.contains(QString(ExportService::kMaxCellText, u'é')));
        QVERIFY(!top.contains(QString(ExportService::kMaxCellText + 1, u'é')));

        SalesReportData data;
        // The report data is filled by hand, so the writer runs without a query and the missing
        // folder is what makes it fail.
        data.sales.append(kestrova::test::makeSale("2026-03-04T18:05:00.000", 10, "cash"));
        try {
            ExportService::writeSalesWorkbook("/nonexistent/folder/rapport.xlsx", data);
            // Reached only if no exception came; it fails the test, which would otherwise pass
            // without having compared a message.
            QFAIL("a workbook was written into a folder that does not exist");
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.startsWith("Impossible d'écrire le classeur"), qPrintable(message));
        }
        QTemporaryDir folder;
        try {
            // The temporary folder exists but its child absent was never made. The export does not
            // create it and throws.
            ExportService::instance().exportInventoryToCsv(folder.filePath("absent"));
            QFAIL("an inventory was written into a folder that does not exist");
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.startsWith("Impossible d'enregistrer"), qPrintable(message));
        }
    }

    // No sale falls into the range, so the summary stays with its zeros while both tables are left
    // out together with their headings.
    void salesReportOfAnEmptyRangeHasNoTables() {
        TestDatabase db;
        kestrova::test::FakeSystemPrinters printers;
        ExportService::instance().exportSalesReportToPdf(nullptr, QDateTime(QDate(2025, 1, 1), QTime(0, 0)),
                                                         QDateTime(QDate(2025, 1, 31), QTime(23, 59)));
        const QString text = kestrova::test::readPdf(printers.jobs.value(0).pdf).text;
        QVERIFY(text.contains("Nombre de ventes : 0"));
        QVERIFY(text.contains("Total : 0,00 DA"));
        QVERIFY(!text.contains(QString::fromUtf8("Détail des ventes")));
        QVERIFY(!text.contains("Top 10 produits"));
    }

    // A path that leads nowhere is reported in the result's error list, not thrown as the exports
    // do, so callers of the import have to look at errors.
    void missingFileIsNamed() {
        const ImportResult result = ExportService::instance().importProductsFromCsv("/nonexistent/x.csv");
        QCOMPARE(result.errors, QStringList{"Fichier introuvable : /nonexistent/x.csv"});
    }

    void customersFileBytes() {
        TestDatabase db;
        Customer c;
        c.name = "Benali, \"Amine\"";
        c.phone = "0555123456";
        c.loyaltyPoints = 40;
        c.totalSpent = 1500;
        c.discountRate = 0.05;
        CustomerRepository().create(c);
        Customer plain;
        plain.name = "Zohra";
        CustomerRepository().create(plain);
        const QString path = ExportService::instance().exportCustomersToCsv();
        // This export takes no folder and writes to the user's Documents location, unlike the
        // inventory export, which is given one.
        QCOMPARE(path, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/clients_20260305.csv");
        const QByteArray bytes = readAll(path);
        // Splitting at the newline leaves the carriage return on each line but the last, hence the
        // \r in the expected header. Three pieces mean a header and two customers, with no line
        // end after the second.
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QByteArray("nom,telephone,email,points,total_depense,remise_perso,inscrit_le\r"));
        // The comparison stops at the seconds, so whatever follows them in the date is left open.
        // The two commas after the phone number enclose the missing e-mail address.
        QVERIFY2(lines.at(1).startsWith("\"Benali, \"\"Amine\"\"\",0555123456,,40,1500.0,0.05,2026-03-05T09:30:00"),
                 lines.at(1).constData());
        // Missing texts are left empty but missing numbers are written: points as the whole number
        // 0, amount and discount as 0.0.
        QVERIFY2(lines.at(2).startsWith("Zohra,,,0,0.0,0.0,"), lines.at(2).constData());
    }
};

KESTROVA_TEST(ExportServiceTest)
#include "export_service_test.moc"
