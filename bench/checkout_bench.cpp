// Times one till checkout of 30 lines with a customer who spends points and a promo code, stored by
// the checkout service in one transaction on the local store (offline journal included), against
// the bare SQLite commit of the same rows on the same file, in the same run; also against the
// sale's rows alone, without the journal rows an offline checkout commits with them.
//   checkout_bench [database file]   (generated when missing; default: a temporary folder)
#include "core/checkout/checkout_service.h"
#include "core/database/database_service.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/utils/clock.h"
#include "support/bench_start.h"
#include "support/shop_generator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>

using namespace kestrova;

namespace {

// The cart query uses this as its LIMIT, so a database with fewer products gives a shorter cart;
// the report prints the number of lines really stored.
constexpr int kLines = 30;
// An unset, non-numeric, zero or negative variable falls back to 60, so the median always has at
// least one value to pick.
const int kRuns = qEnvironmentVariableIntValue("KESTROVA_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("KESTROVA_BENCH_RUNS") : 60;

// Sorts its own copy, so the caller's list keeps its order. With an even count it takes the upper
// of the two middle values: for 60 runs, index 30, the 31st smallest. The list must not be empty.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The same rows written straight through the sqlite3 C API, prepared once, in one transaction.
class BareWriter {
public:
    // Opens without SQLITE_OPEN_CREATE, so a wrong path throws instead of producing an empty
    // database. The shop must therefore exist before a writer is constructed.
    explicit BareWriter(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the bench database");
        // The service holds its own connection to the same file, so a lock met here is waited for
        // up to 5 seconds before the statement fails as busy.
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA journal_mode=WAL");
    }
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    ~BareWriter() {
        for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // Runs a statement with its values bound by kind.
    qint64 run(const QString& sql, const QVariantList& args) {
        // The reference points into the hash, so a statement prepared below is stored in its slot
        // at once. A new SQL text starts with a null pointer, and each text is compiled a single
        // time however often it runs.
        sqlite3_stmt*& stmt = cache_[sql];
        if (!stmt) {
            if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db_));
            statements_ << stmt;
        }
        // A statement that has been stepped must be reset before it accepts new values. Clearing
        // the bindings as well keeps a value of the previous call from lingering in a parameter
        // that gets none now.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (int i = 0; i < args.size(); ++i) {
            const QVariant& v = args[i];
            // Null is tested before the type, because a typed null would otherwise be stored as 0
            // or as empty text. Parameters count from 1, hence i + 1.
            if (v.isNull()) sqlite3_bind_null(stmt, i + 1);
            else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
            else if (v.typeId() == QMetaType::Double) sqlite3_bind_double(stmt, i + 1, v.toDouble());
            else {
                // The bytes die at the end of this block, before the step below, so
                // SQLITE_TRANSIENT makes SQLite take its own copy.
                const QByteArray text = v.toString().toUtf8();
                sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        // Accepts only statements that finish without returning a row; a SELECT that finds
        // something would throw here.
        if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        // Meaningful after an INSERT only. After an UPDATE it is still the id of the last row
        // inserted on this connection.
        return sqlite3_last_insert_rowid(db_);
    }
    // Takes the row by value and drops its id, so one sampled row can be inserted at every run
    // under a fresh key without changing the caller's copy.
    qint64 insert(const QString& table, Row row) {
        row.remove(QStringLiteral("id"));
        QStringList marks;
        for (qsizetype i = 0; i < row.size(); ++i) marks << QStringLiteral("?");
        // keys() and values() follow the same order, so the nth placeholder receives the nth
        // column's value. Rows with the same columns give the same text and so share one cached
        // statement.
        return run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, row.keys().join(','), marks.join(',')),
                   row.values());
    }

private:
    sqlite3* db_ = nullptr;
    QHash<QString, sqlite3_stmt*> cache_;
    // Owns the prepared statements for the destructor; the cache only looks them up.
    QList<sqlite3_stmt*> statements_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchStart start;
    // Declared before the writer, so the writer's connection is closed before the temporary folder
    // is removed.
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());
    DatabaseService& service = DatabaseService::instance();
    if (QFileInfo::exists(path)) {
        service.initDatabaseAt(path);
    } else {
        QElapsedTimer t;
        t.start();
        bench::ShopGenerator::createShop(path);
        std::printf("generated a shop in %.1f s\n", t.elapsed() / 1000.0);
        service.initDatabaseAt(path);
    }
    DatabaseAdapter& db = service.adapter();

    // The cart: 30 catalogue products, a customer with a large balance, a 5 % promo code.
    CheckoutRequest request;
    ProductRepository products;
    for (const Row& r : db.rawQuery(QStringLiteral("SELECT barcode FROM products ORDER BY id LIMIT ?"), {kLines})) {
        CartItem line;
        line.product = *products.findByBarcode(r.value(QStringLiteral("barcode")).toString());
        line.quantity = 2;
        request.lines << line;
    }
    const QString now = nowIso();
    // The balance has to outlast the runs: 200 points at each of 61 service checkouts, the sample
    // and the 60 default runs, come to 12,200. The customer is new, which also isolates the
    // loyalty rows read further down.
    const qint64 customerId = db.insert(QStringLiteral("customers"), {{"name", "Client du banc"},
                                                                      {"loyalty_points", qint64(1000000000)},
                                                                      {"total_spent", 0.0},
                                                                      {"discount_rate", 0.0},
                                                                      {"created_at", now},
                                                                      {"updated_at", now}});
    request.customer = CustomerRepository().findById(customerId);
    PromoCode code;
    // A code of its own at every run, so the bench can run again on the database it generated.
    code.code = QStringLiteral("BANC%1").arg(QDateTime::currentMSecsSinceEpoch());
    code.businessId = customerId;
    code.discountValue = 5;
    code.validFrom = now.left(10);
    // The new id is kept in the code before it is copied into the request; the bare writer needs
    // it too, to count a use.
    code.id = PromoCodeRepository().create(code);
    request.promo = code;
    request.paymentMode = QStringLiteral("cash");
    request.cashGiven = 1e7;
    request.pointsToUse = 200;
    request.pointsDiscount = 100;
    request.promoDiscount = 20;

    CheckoutService checkout;
    BareWriter bare(path);
    // The rows of one stored checkout, written again by the bare writer.
    const qint64 journalBefore =
        db.rawQuery(QStringLiteral("SELECT COALESCE(MAX(id), 0) AS m FROM sync_queue")).value(0).value("m").toLongLong();
    // Has to stand between reading the highest journal id and selecting the rows above it, so the
    // selection holds what was journaled from this checkout on. An empty journal gives 0, and then
    // every row qualifies.
    const SaleResult sample = checkout.checkout(request);
    // The journal rows the same checkout committed offline, written again by the bare writer too.
    const Rows journalRows = db.rawQuery(
        QStringLiteral("SELECT operation, table_name, row_data, created_at, synced FROM sync_queue WHERE id > ? ORDER BY id"),
        {journalBefore});
    const Row saleRow = db.rawQuery(QStringLiteral("SELECT * FROM sales WHERE id = ?"), {sample.saleId()}).value(0);
    const Rows lineRows = db.rawQuery(QStringLiteral("SELECT * FROM sale_items WHERE sale_id = ?"), {sample.saleId()});
    // Filtering by customer is enough because the customer was created in this run and has made
    // one checkout so far. The timed loop would add more movements, so the sample is read before
    // it.
    const Rows movementRows = db.rawQuery(QStringLiteral("SELECT * FROM loyalty_transactions WHERE customer_id = ?"), {customerId});
    // Replays the sampled rows as one transaction. The sale goes first because its new id is
    // written into the lines and movements; the journal rows are optional, which gives the two
    // bare figures.
    auto bareCheckout = [&](bool withJournal) {
        // IMMEDIATE takes the write lock at the start, so any wait for the other connection
        // happens here and not halfway through the rows.
        bare.exec("BEGIN IMMEDIATE");
        if (withJournal)
            for (const Row& entry : journalRows) bare.insert(QStringLiteral("sync_queue"), entry);
        const qint64 saleId = bare.insert(QStringLiteral("sales"), saleRow);
        const QString at = nowIso();
        for (Row line : lineRows) {
            line.insert(QStringLiteral("sale_id"), saleId);
            bare.insert(QStringLiteral("sale_items"), line);
            // Stock falls in base units: a quantity of 2 with a multiplier of 6 would take 12.
            bare.run(QStringLiteral("UPDATE products SET stock_qty = stock_qty - ?, updated_at = ? WHERE id = ?"),
                     {line.value("quantity").toDouble() * line.value("unit_multiplier").toDouble(), at, line.value("product_id")});
        }
        for (Row movement : movementRows) {
            // Points are added with their sign, so a movement of -200 lowers the balance by 200.
            bare.run(QStringLiteral("UPDATE customers SET loyalty_points = loyalty_points + ?, updated_at = ? WHERE id = ?"),
                     {movement.value("points"), at, customerId});
            // Only a movement already tied to a sale is moved to the new one; a null link stays
            // null, as in the sample.
            if (!movement.value(QStringLiteral("sale_id")).isNull()) movement.insert(QStringLiteral("sale_id"), saleId);
            bare.insert(QStringLiteral("loyalty_transactions"), movement);
        }
        bare.run(QStringLiteral("UPDATE customers SET total_spent = total_spent + ?, updated_at = ? WHERE id = ?"),
                 {saleRow.value("total_amount"), at, customerId});
        bare.run(QStringLiteral("UPDATE promo_codes SET uses_count = uses_count + 1 WHERE id = ?"), {*code.id});
        bare.exec("COMMIT");
    };
    std::printf("one checkout: %lld lines, %lld points movements, customer, promo code, %lld journal rows\n",
                qint64(lineRows.size()), qint64(movementRows.size()), qint64(journalRows.size()));

    QList<double> service_ms, bare_ms, bareSale_ms;
    for (int i = 0; i < kRuns; ++i) {  // interleaved, so all three see the same disk and the same load
        QElapsedTimer t;
        t.start();
        checkout.checkout(request);
        service_ms << double(t.nsecsElapsed()) / 1e6;
        t.restart();
        bareCheckout(true);
        bare_ms << double(t.nsecsElapsed()) / 1e6;
        t.restart();
        bareCheckout(false);
        bareSale_ms << double(t.nsecsElapsed()) / 1e6;
    }
    const double s = median(service_ms);
    const double b = median(bare_ms);
    const double bs = median(bareSale_ms);
    std::printf("%-64s median %7.2f ms\n", "checkout service (one transaction, journal included)", s);
    std::printf("%-64s median %7.2f ms\n", "bare SQLite, the same rows (journal included) in one transaction", b);
    std::printf("%-64s median %7.2f ms\n", "bare SQLite, the sale's rows alone (no journal)", bs);
    // The verdict is printed only: 6 ms against 4 ms gives 1.50 and still passes, 1.51 is marked,
    // and the exit code stays 0 in both cases.
    std::printf("ratio %.2f x  target <= 1.5 x%s\n", s / b, s / b <= 1.5 ? "" : "  ** OVER **");
    std::printf("ratio to the sale's rows alone %.2f x\n", s / bs);
    return 0;
}
