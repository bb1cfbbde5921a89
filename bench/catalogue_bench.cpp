// Code lookup and quick search over a generated shop of 50,000 products, 10,000 extra barcodes
// and 5,000 customers, on the local database file, then the back office's products page: its
// first page with the stock cards, drawn, the next page, and a search typed in it. Prints p50 and
// p99 of each kind of call, and the page against the bare SQLite read of its rows.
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

Figures measure(int runs, const std::function<void(int)>& call) {
    std::vector<qint64> wall, cpu;
    wall.reserve(runs);
    cpu.reserve(runs);
    for (int i = 0; i < runs; ++i) {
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

// The rows of one page with nothing around them: one prepared statement through the sqlite3 C
// API on the same file.
Figures barePage(sqlite3* db, int runs) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM products ORDER BY title ASC, id ASC LIMIT 50 OFFSET ?", -1, &stmt, nullptr);
    const Figures f = measure(runs, [&](int i) {
        sqlite3_bind_int(stmt, 1, (i % 20) * 50);
        while (sqlite3_step(stmt) == SQLITE_ROW) {}
        sqlite3_reset(stmt);
    });
    sqlite3_finalize(stmt);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchStart start;
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));  // the repositories log every create
    // An optional argument keeps the generated database at that path, for a look with sqlite3.
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());

    QElapsedTimer generation;
    generation.start();
    ShopGenerator shop = ShopGenerator::createShop(path);
    std::printf("generated %lld products, %lld extra barcodes, %lld customers in %.2f s\n",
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

    const QStringList common{"Lait", "Chocolat", "Atlas", "Savon"};
    report("searchByNameOrBarcode common word", measure(200, [&](int i) {
               products.searchByNameOrBarcode(common.at(i % common.size()));
           }), 50);
    report("searchByNameOrBarcode one title", measure(200, [&](int) {
               products.searchByNameOrBarcode(shop.productTitles().at(r.bounded(int(mains.size()))));
           }), 50);
    report("searchByNameOrBarcode barcode digits", measure(200, [&](int) {
               products.searchByNameOrBarcode(mains.at(r.bounded(int(mains.size()))).mid(3, 7));
           }), 50);
    report("searchByNameOrBarcode no match", measure(200, [&](int i) {
               products.searchByNameOrBarcode(QStringLiteral("zzqx%1").arg(i));
           }), 50);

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
    const Figures bare = barePage(DatabaseService::instance().sqliteAdapter()->connection().handle(), 200);
    const Figures first = measure(50, [&](int) {
        manager.loadProducts(true);
        drawn();
    });
    report("products page: first page, drawn", first, 100);
    report("products page: next page, drawn", measure(50, [&](int i) {
               if (i % 10 == 0) manager.loadProducts(true);
               manager.loadProducts();
               drawn();
           }), 100);
    report("products page: search, drawn", measure(40, [&](int i) {
               manager.searchProducts(common.at(i % common.size()));
               drawn();
           }), 100);
    std::printf("%-40s wall p50 %8.3f p99 %8.3f ms; the first page's p99 is %.0f x the bare p99\n",
                "bare SQLite read of a page of 50", bare.p50Ms, bare.p99Ms, bare.p99Ms > 0 ? first.p99Ms / bare.p99Ms : 0.0);
    DatabaseService::instance().close();
    return 0;
}
