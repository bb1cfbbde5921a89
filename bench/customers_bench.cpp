// Times the back office's customer search on a shop of 5,000 customers: from the search the tab's
// timer starts to the table redrawn with the answer, for a name, a phone fragment, a text that
// matches nothing and the emptied field (the first page again).
//   customers_bench [database file]   (generated when missing; default: a temporary folder)
#include "core/database/database_service.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/customers_tab.h"
#include "support/bench_start.h"
#include "support/shop_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace kestrova;

namespace {

constexpr int kRuns = 40;

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures timed(ManagerProvider& manager, const QString& query) {
    QList<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        manager.searchCustomers(query);  // the tab redraws on the change signal, in this call
        QApplication::processEvents();
        ms << t.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.last()};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchStart start;
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());
    DatabaseService& service = DatabaseService::instance();
    if (!QFileInfo::exists(path)) {
        QElapsedTimer t;
        t.start();
        bench::ShopGenerator::createShop(path, bench::ShopSize{1000, 0, 5000});
        std::printf("generated a shop of 5000 customers in %.1f s\n", t.elapsed() / 1000.0);
    }
    service.initDatabaseAt(path);

    ManagerProvider manager;
    CustomersTab tab(manager);
    tab.resize(1366, 700);
    tab.show();
    manager.loadCustomers();
    QApplication::processEvents();

    std::printf("customer search on 5000 customers, %d runs each (target: under 50 ms)\n", kRuns);
    for (const QString& query : {QStringLiteral("Amina"), QStringLiteral("0500004"), QStringLiteral("zzzz"), QString()}) {
        const Figures f = timed(manager, query);
        std::printf("  %-12s median %6.2f ms   worst %6.2f ms   rows %lld\n",
                    query.isEmpty() ? "(emptied)" : qPrintable('"' + query + '"'), f.median, f.worst,
                    qint64(tab.shown().size()));
    }
    return 0;
}
