// Code lookup and quick search over a generated shop of 50,000 products, 10,000 extra barcodes
// and 5,000 customers, on the local database file, then the back office's products page: a page
// load (next page and stock figures) against the bare page statement, its first page with the
// stock cards, drawn, the next page, and a search typed in it; last, the quick search on a shop of
// 500,000 products. Prints p50 and p99 of each kind of call, each search and page beside the bare
// SQLite statement of the same run and the ratio.
#include "core/database/database_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/product_repository.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/products_tab.h"
#include "shared/theme/theme.h"
#include "support/bench_start.h"
#include "support/shop_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sqlite3.h>
#include <vector>

using namespace kestrova;
using kestrova::bench::ShopGenerator;

namespace {

// Wall-clock time, and the CPU time of this thread: on a busy machine the wall clock also counts
// the waits for a core, which the CPU time leaves out.
struct Figures {
    double p50Ms, p99Ms, cpuP50Ms, cpuP99Ms;
};

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double percentile(std::vector<qint64>& ns, double q) {
    std::sort(ns.begin(), ns.end());
    return ns[std::min(ns.size() - 1, size_t(q * double(ns.size())))] / 1e6;
}

// `runs` calls, or fewer when they pass `budgetMs` (a slow bare statement on a large shop), at
// least ten.
Figures measure(int runs, const std::function<void(int)>& call, double budgetMs = 0) {
    std::vector<qint64> wall, cpu;
    wall.reserve(runs);
    cpu.reserve(runs);
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < runs; ++i) {
        if (budgetMs > 0 && i >= 10 && total.nsecsElapsed() / 1e6 > budgetMs) break;
        QElapsedTimer t;
        const qint64 cpuStart = threadCpuNs();
        t.start();
        call(i);
        wall.push_back(t.nsecsElapsed());
        cpu.push_back(threadCpuNs() - cpuStart);
    }
    return {percentile(wall, 0.50), percentile(wall, 0.99), percentile(cpu, 0.50), percentile(cpu, 0.99)};
}

void report(const char* name, const Figures& f, double targetMs) {
    std::printf("%-40s wall p50 %8.3f p99 %8.3f ms | cpu p50 %8.3f p99 %8.3f ms | target p99 < %g ms%s\n", name,
                f.p50Ms, f.p99Ms, f.cpuP50Ms, f.cpuP99Ms, targetMs, f.p99Ms < targetMs ? "" : " (wall over target)");
}

// One prepared statement through the sqlite3 C API on the same file, its rows stepped through and
// every value read: the floor of a read, with nothing of the program around it.
struct Bare {
    sqlite3_stmt* stmt = nullptr;
    Bare(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Bare() { sqlite3_finalize(stmt); }
    void text(int index, const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    int run() {
        int rows = 0;
        const int columns = sqlite3_column_count(stmt);
        qint64 bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER: bytes += sqlite3_column_int64(stmt, i) & 1; break;
                case SQLITE_FLOAT: bytes += sqlite3_column_double(stmt, i) > 0; break;
                case SQLITE_NULL: break;
                default: bytes += sqlite3_column_bytes(stmt, i) + (sqlite3_column_text(stmt, i) != nullptr);
                }
            }
        }
        sqlite3_reset(stmt);
        sink += bytes;
        return rows;
    }
    qint64 sink = 0;  // what was read, so that the reads are not left out
};

// The search's defining statement, bare: what "searchByNameOrBarcode" did before it had an index.
const char* const kBareSearch =
    "SELECT DISTINCT p.* FROM products p LEFT JOIN product_barcodes pb ON pb.product_id = p.id"
    " WHERE p.title LIKE ?1 OR p.barcode LIKE ?1 OR pb.barcode LIKE ?1 ORDER BY p.title ASC LIMIT 50";

void reportAgainst(const char* name, const Figures& f, const Figures& bare, double targetMs) {
    report(name, f, targetMs);
    std::printf("%-40s wall p50 %8.3f p99 %8.3f ms | ratio of p99 %.2f\n", "  bare statement", bare.p50Ms, bare.p99Ms,
                bare.p99Ms > 0 ? f.p99Ms / bare.p99Ms : 0.0);
}

// A page load against its bare statement, the target a ratio of the chosen percentile.
void reportRatio(const char* name, const Figures& f, const Figures& bare, bool atP99, double targetRatio) {
    const double ours = atP99 ? f.p99Ms : f.p50Ms;
    const double floor = atP99 ? bare.p99Ms : bare.p50Ms;
    const double ratio = floor > 0 ? ours / floor : 0.0;
    std::printf("%-40s wall p50 %8.3f p99 %8.3f ms | cpu p50 %8.3f p99 %8.3f ms\n", name, f.p50Ms, f.p99Ms, f.cpuP50Ms,
                f.cpuP99Ms);
    std::printf("%-40s wall p50 %8.3f p99 %8.3f ms | ratio of %s %.2f (target <= %g)%s\n", "  bare statement", bare.p50Ms,
                bare.p99Ms, atP99 ? "p99" : "p50", ratio, targetRatio, ratio <= targetRatio ? "" : " (over target)");
}

// The four kinds of quick search against the bare statement on the shop open in the service.
void searchFigures(ShopGenerator& shop, double targetMs, int runs) {
    ProductRepository products;
    QRandomGenerator& r = shop.random();
    const QStringList& mains = shop.productBarcodes();
    sqlite3* handle = DatabaseService::instance().sqliteAdapter()->connection().handle();
    const QStringList common{"Lait", "Chocolat", "Atlas", "Savon"};
    struct Kind {
        const char* name;
        std::function<QString(int)> text;
    };
    const QList<Kind> kinds{
        {"search: common word", [&](int i) { return common.at(i % common.size()); }},
        {"search: one title", [&](int) { return shop.productTitles().at(r.bounded(int(mains.size()))); }},
        {"search: barcode digits", [&](int) { return mains.at(r.bounded(int(mains.size()))).mid(3, 7); }},
        {"search: no match", [&](int i) { return QStringLiteral("zzqx%1").arg(i); }},
    };
    Bare bare(handle, kBareSearch);
    for (const Kind& kind : kinds) {
        QStringList texts;
        for (int i = 0; i < runs; ++i) texts << kind.text(i);
        products.searchByNameOrBarcode(texts.first());  // warm
        const Figures ours = measure(runs, [&](int i) { products.searchByNameOrBarcode(texts.at(i)); });
        // The bare statement reads every product: on the large shop a few seconds of it are enough.
        const Figures floor = measure(std::min(runs, 100), [&](int i) {
            bare.text(1, QLatin1Char('%') + texts.at(i) + QLatin1Char('%'));
            bare.run();
        }, 20000);
        reportAgainst(kind.name, ours, floor, targetMs);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
    QApplication app(argc, argv);
    bench::BenchStart start;
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));  // the repositories log every create
    // An optional folder keeps the two generated shops there, and a later run reuses them.
    QTemporaryDir dir;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.path();
    const QString smallPath = folder + QStringLiteral("/shop-50k.db");
    const QString bigPath = folder + QStringLiteral("/shop-500k.db");

    QElapsedTimer generation;
    generation.start();
    ShopGenerator shop = ShopGenerator::openOrCreateShop(smallPath);
    std::printf("shop of %lld products, %lld extra barcodes, %lld customers ready in %.2f s\n",
                qlonglong(shop.productIds().size()), qlonglong(shop.extraBarcodes().size()),
                qlonglong(shop.customerIds().size()), generation.nsecsElapsed() / 1e9);

    ProductRepository products;
    QRandomGenerator& r = shop.random();
    const QStringList& mains = shop.productBarcodes();
    const QStringList& extras = shop.extraBarcodes();
    const int runs = 5000;

    report("findByBarcodeOrVariant main barcode", measure(runs, [&](int) {
               products.findByBarcodeOrVariant(mains.at(r.bounded(int(mains.size()))));
           }), 1);
    report("findByBarcodeOrVariant extra barcode", measure(runs, [&](int) {
               products.findByBarcodeOrVariant(QLatin1Char(' ') + extras.at(r.bounded(int(extras.size()))) + QLatin1Char('\n'));
           }), 1);
    report("findByBarcodeOrVariant unknown code", measure(runs, [&](int i) {
               products.findByBarcodeOrVariant(QStringLiteral("UNKNOWN-%1").arg(i));
           }), 1);

    std::printf("-- quick search, 50,000 products\n");
    searchFigures(shop, 2, 500);
    const QStringList common{"Lait", "Chocolat", "Atlas", "Savon"};

    // What a page load asks of the store: a page by its key and the six stock figures, against
    // the bare page statement alone.
    sqlite3* handle = DatabaseService::instance().sqliteAdapter()->connection().handle();
    Bare barePage(handle, "SELECT * FROM products WHERE title >= ?1 AND (title > ?1 OR id > ?2) ORDER BY title, id LIMIT 50");
    Bare bareFirst(handle, "SELECT * FROM products ORDER BY title, id LIMIT 50");
    QList<ProductRepository::PageKey> keys;
    for (int i = 0; i < 40; ++i) {
        const QList<Product> page = products.getAll(50, i * 7);
        keys << ProductRepository::PageKey::of(page.last());
    }
    const Figures bare = measure(400, [&](int i) {
        barePage.text(1, keys.at(i % keys.size()).title);
        sqlite3_bind_int64(barePage.stmt, 2, keys.at(i % keys.size()).id);
        barePage.run();
    });
    const Figures load = measure(400, [&](int i) {
        products.getPageAfter(50, keys.at(i % keys.size()));
        products.getStockSummary();
    });
    reportRatio("products page: next page + stock figures", load, bare, false, 2.5);
    const Figures bareFirstPage = measure(400, [&](int) { bareFirst.run(); });
    const Figures firstLoad = measure(400, [&](int) {
        products.getPageAfter(50, std::nullopt);
        products.getStockSummary();
    });
    reportRatio("products page: first page + stock figures", firstLoad, bareFirstPage, true, 2.5);

    // The products page of the back office, as the manager opens it: the first page of 50 with
    // the stock cards, until it is drawn; then the next page as the list is scrolled, and a search.
    theme::apply(1.0);
    ManagerProvider manager;
    ProductsTab tab(manager);
    tab.resize(1366, 700);
    tab.show();
    QApplication::processEvents();
    const auto drawn = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tab.grab();
    };
    report("products page: first page, drawn", measure(50, [&](int) {
               manager.loadProducts(true);
               drawn();
           }), 100);
    report("products page: next page, drawn", measure(50, [&](int i) {
               if (i % 10 == 0) manager.loadProducts(true);
               manager.loadProducts();
               drawn();
           }), 100);
    report("products page: search, drawn", measure(40, [&](int i) {
               manager.searchProducts(common.at(i % common.size()));
               drawn();
           }), 100);
    tab.hide();

    // The search on a shop ten times larger.
    generation.restart();
    ShopGenerator big = ShopGenerator::openOrCreateShop(bigPath, {.products = 500000, .extraBarcodes = 100000, .customers = 10});
    std::printf("-- quick search, 500,000 products (ready in %.1f s)\n", generation.nsecsElapsed() / 1e9);
    searchFigures(big, 10, 300);
    DatabaseService::instance().close();
    return 0;
}
