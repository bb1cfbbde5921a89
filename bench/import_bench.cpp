// A product import of 50,000 new rows into the generated 50,000-product shop, offline (every
// product journaled), run as the products tab runs it: on a worker with its own connection,
// behind the progress dialog, while a timer on the window's thread measures its longest stall
// and the size of the -wal file. Beside it, the bare batched insert of the same product and
// journal rows through the sqlite3 C API into a copy of the same shop, in transactions of the
// same size. Three runs, each on a fresh shop.
#include "core/database/database_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/models/product.h"
#include "core/services/export_service.h"
#include "core/utils/clock.h"
#include "core/utils/csv.h"
#include "features/manager/widgets/background_export.h"
#include "support/bench_start.h"
#include "support/shop_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace kestrova;
using kestrova::bench::ShopGenerator;

namespace {

constexpr int kRows = 50000;

// Depends on i alone, so the CSV file and the bare insert carry the same products. For i = 401 the
// purchase price is 10 + 1 * 0.25 = 10.25, the retail price 13.325, the tax rate 0.19 (401 % 3 is
// 2) and the stock 41.
Product importedProduct(int i) {
    Product p;
    p.barcode = ShopGenerator::ean13(627, i);
    p.title = QStringLiteral("Produit importé %1 — lot %2").arg(i).arg(i % 97);
    p.purchasePrice = 10 + (i % 400) * 0.25;
    p.retailPrice = p.purchasePrice * 1.3;
    p.taxRate = i % 3 == 0 ? 0.09 : 0.19;
    p.stockQty = i % 120;
    p.minStock = 5;
    p.category = QStringLiteral("Import");
    p.unit = QStringLiteral("pcs");
    return p;
}

// Builds the file with the program's own inventory export, so the import reads the layout that
// export writes.
QByteArray importFile() {
    QList<Product> products;
    products.reserve(kRows);
    for (int i = 0; i < kRows; ++i) products.append(importedProduct(i));
    return ExportService::inventoryCsv(products);
}

// The same product rows and journal rows with nothing around them: two prepared statements, in
// transactions of the import's size.
double bareInsertMs(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // Relies on id being the first column. SQLite then assigns the key, which the journal row
    // needs below.
    const QStringList columns = Product::columns().mid(1);  // without id
    QString sql = QStringLiteral("INSERT INTO products (") + columns.join(u',') + QStringLiteral(") VALUES (");
    // The first mark goes without a comma, so three columns give "?,?,?".
    for (int c = 0; c < columns.size(); ++c) sql += c ? QStringLiteral(",?") : QStringLiteral("?");
    sql += u')';
    sqlite3_stmt* product = nullptr;
    sqlite3_stmt* entry = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &product, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO sync_queue (operation, table_name, row_data, created_at, synced) "
                           "VALUES ('INSERT', 'products', ?, ?, 0)", -1, &entry, nullptr);
    // The rows are prepared before the timer starts, so the figure covers binding, the journal's
    // JSON and the writes, but not making the products.
    QList<QVariantMap> rows;
    for (int i = 0; i < kRows; ++i) {
        Product p = importedProduct(i);
        p.createdAt = p.updatedAt = nowIso();
        rows.append(p.toMap());
    }
    QElapsedTimer timer;
    timer.start();
    // One transaction per batch, the last one cut short by std::min. With a batch of 20,000 the
    // ranges would start at 0, 20,000 and 40,000, and the last would hold 10,000 rows.
    for (int start = 0; start < kRows; start += product_import::kBatchSize) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = start; i < std::min(kRows, start + product_import::kBatchSize); ++i) {
            const QVariantMap& row = rows.at(i);
            for (int c = 0; c < columns.size(); ++c) {
                const QVariant v = row.value(columns.at(c));
                // A column missing from the map yields an invalid QVariant, which also counts as
                // null and is stored as NULL.
                if (v.isNull()) sqlite3_bind_null(product, c + 1);
                else if (v.metaType().id() == QMetaType::Double) sqlite3_bind_double(product, c + 1, v.toDouble());
                else if (v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Bool || v.metaType().id() == QMetaType::Int)
                    sqlite3_bind_int64(product, c + 1, v.toLongLong());
                else {
                    const QByteArray text = v.toString().toUtf8();
                    sqlite3_bind_text(product, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                }
            }
            sqlite3_step(product);
            // Without the reset the next row's bindings would be refused.
            sqlite3_reset(product);
            QJsonObject data = QJsonObject::fromVariantMap(row);
            // Must be read before the journal row is inserted, since that insert replaces the
            // connection's last row id with its own.
            data.insert(QStringLiteral("id"), sqlite3_last_insert_rowid(db));
            const QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
            const QByteArray now = row.value(QStringLiteral("created_at")).toString().toUtf8();
            sqlite3_bind_text(entry, 1, json.constData(), int(json.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(entry, 2, now.constData(), int(now.size()), SQLITE_TRANSIENT);
            sqlite3_step(entry);
            sqlite3_reset(entry);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Taken after the last commit, so finalizing and closing stay out of the figure.
    const double ms = timer.nsecsElapsed() / 1e6;
    sqlite3_finalize(product);
    sqlite3_finalize(entry);
    sqlite3_close(db);
    return ms;
}

// Figures of one run. The stall and the log size are maxima and grow from 0.
struct Run {
    double importMs = 0;
    double bareMs = 0;
    qint64 largestWal = 0;
    double largestStallMs = 0;
    ImportResult result;
    // Frames in the log and frames copied back by the final checkpoint; equal numbers mean the
    // whole log reached the database file. -1 means that no count was obtained.
    int walLog = -1, walCheckpointed = -1;
};

// Measures the bare insert and then the import, each on its own file, so neither meets the rows of
// the other. The folder must be new for each run, and the service is closed again before
// returning.
Run oneRun(const QString& folder, const QString& csvPath) {
    Run run;
    const QString shopPath = folder + QStringLiteral("/kestrova_local.db");
    const QString barePath = folder + QStringLiteral("/bare.db");
    ShopGenerator::createShop(shopPath);
    DatabaseService& service = DatabaseService::instance();
    // The generator wrote on the window's connection, which never checkpoints by itself.
    service.sqliteAdapter()->connection().checkpoint();
    // QFile::copy does not overwrite, so an old copy has to go first.
    QFile::remove(barePath);
    // Copies the main file alone, without its -wal. The checkpoint above must come first, or rows
    // still in the log would be missing from the copy.
    QFile::copy(shopPath, barePath);
    run.bareMs = bareInsertMs(barePath);

    QWidget window;
    window.resize(800, 600);
    window.show();
    bool finished = false;
    QElapsedTimer since;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &window, [&] {
        // The timer's own 5 ms are subtracted: 12 ms between two ticks count as a stall of 7 ms.
        // An early tick gives a negative gap, which the maximum ignores.
        const double gap = since.nsecsElapsed() / 1e6 - 5.0;
        run.largestStallMs = std::max(run.largestStallMs, gap);
        since.restart();
        // Sampled at each tick; a log file that does not exist counts as 0 bytes.
        run.largestWal = std::max(run.largestWal, QFileInfo(shopPath + QStringLiteral("-wal")).size());
    });
    // Shared with the worker's task, so the object it writes to lives as long as either side holds
    // it.
    auto result = std::make_shared<ImportResult>();
    QElapsedTimer timer;
    timer.start();
    // Started before the tick timer, because the first tick already reads it.
    since.start();
    tick.start();
    BackgroundExport::run(
        &window, QStringLiteral("Import des produits…"),
        [csvPath, result](DatabaseAdapter& db, const ExportProgress& progress) {
            *result = ExportService::importProductsFromCsv(db, csvPath, [progress](int done, int total) {
                // The cast keeps the fraction: 25,000 of 50,000 gives 0.5, where integer division
                // would stay at 0 until the last row.
                progress(double(done) / total, QStringLiteral("Import des produits… %1 / %2").arg(done).arg(total));
            });
            return QString();
        },
        [&](const QString&) { finished = true; }, [&](const QString& error) {
            // Failure has to end the wait as well, or the event loop below would never stop. The
            // run is then still reported, with whatever figures it reached.
            std::printf("import failed: %s\n", qPrintable(error));
            finished = true;
        });
    while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    run.importMs = timer.nsecsElapsed() / 1e6;
    tick.stop();
    // Read only once a callback has set finished, not while the import is still filling it in.
    run.result = *result;
    // No connection keeps a read open: a checkpoint from the window's connection copies the
    // whole log back into the file.
    sqlite3_wal_checkpoint_v2(service.sqliteAdapter()->connection().handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                              &run.walLog, &run.walCheckpointed);
    // Releases the file before the caller's temporary folder is removed and the next run generates
    // its shop elsewhere.
    service.close();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::BenchStart start;
    // Silences info and debug messages, so writing them out does not weigh on the timings.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("import.csv"));
    {
        // The inner scope closes the file, which flushes it to disk before the first run opens it
        // by path.
        QFile f(csvPath);
        f.open(QIODevice::WriteOnly);
        f.write(importFile());
    }
    std::printf("import of %d rows into a 50,000-product shop, offline, batches of %d\n", kRows,
                product_import::kBatchSize);
    // Each run gets its own folder, deleted at the end of the iteration; only the CSV file is
    // shared.
    for (int i = 1; i <= 3; ++i) {
        QTemporaryDir runDir;
        const Run r = oneRun(runDir.path(), csvPath);
        // At 25,000 ms the speed would read 2,000 rows/s. The targets are printed beside the
        // figures for the reader and do not affect the exit code.
        std::printf("run %d: import %8.0f ms (%6.0f rows/s) | bare batched insert %7.0f ms | ratio %.2f (target < 3) | "
                    "largest -wal %6.1f MB (target < 64) | largest UI stall %5.1f ms (target < 50) | imported %d "
                    "skipped %d errors %d | final checkpoint %d of %d frames\n",
                    i, r.importMs, kRows / (r.importMs / 1000.0), r.bareMs, r.importMs / r.bareMs,
                    r.largestWal / 1048576.0, r.largestStallMs, r.result.imported, r.result.skipped,
                    int(r.result.errors.size()), r.walCheckpointed, r.walLog);
    }
    return 0;
}
