// The back office on the generated shop of 50,000 products and three years of sales: a product
// save with no screen against the same save with the nine tabs of the dashboard alive, and the
// entry into the back office: the dashboard built and drawn, then the largest stall of the window
// while its figures fill in, and the first showing of each tab (each is built then).
//   back_office_bench [database file]   (generated when missing; default: a temporary folder)
#include "core/database/database_service.h"
#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/repositories/product_repository.h"
#include "features/manager/manager_dashboard_screen.h"
#include "features/manager/manager_provider.h"
#include "shared/theme/theme.h"
#include "support/bench_start.h"
#include "support/sales_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

using namespace kestrova;

namespace {

constexpr int kSaves = 9;

double median(QList<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// One save of the product (a title edited, the stock left alone) with what it makes the screens
// draw, in milliseconds.
double save(ManagerProvider& manager, Product product, int run) {
    product.title = QStringLiteral("Produit édité %1").arg(run);
    QElapsedTimer t;
    t.start();
    if (!manager.updateProduct(product)) std::printf("save failed: %s\n", qPrintable(manager.error().value_or("?")));
    QApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

// The longest time the event loop was away between two turns while `until` holds no.
double largestStall(const std::function<bool()>& until, int timeoutMs) {
    QElapsedTimer sinceTurn, overall;
    sinceTurn.start();
    overall.start();
    double largest = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        largest = std::max(largest, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.restart();
    });
    ticker.start();
    while (!until() && overall.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
    largest = std::max(largest, sinceTurn.nsecsElapsed() / 1e6);
    return largest;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchStart start;
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());
    bench::openSalesShop(path);
    theme::apply(1.0);
    const Product product = ProductRepository().getAll(1, 200).value(0);

    // The same save through a state with no screen and through the dashboard's, with its nine tabs
    // alive, taken in turns so that a change of the machine's load weighs on both alike.
    ManagerProvider bareManager;
    bareManager.loadProducts(true);
    bareManager.loadLowStockProducts();
    AppSettingsProvider settings;
    FontSizeProvider fontSize;
    ManagerProvider manager;
    double built = 0, drawn = 0, stall = 0, filled = 0;
    std::unique_ptr<ManagerDashboardScreen> dashboard;
    {
        // What a login does: the dashboard made and shown, until its first frame is drawn.
        QElapsedTimer t;
        t.start();
        dashboard = std::make_unique<ManagerDashboardScreen>(BackOfficeContext{manager, settings, fontSize, {}},
                                                             [] {}, [] { return false; });
        dashboard->resize(1366, 768);
        built = t.nsecsElapsed() / 1e6;
        dashboard->show();
        dashboard->grab();
        drawn = t.nsecsElapsed() / 1e6;
        stall = largestStall([&] { return dashboard->entryLoadDone(); }, 60000);
        filled = t.nsecsElapsed() / 1e6;
    }
    // Every tab shown once, as a manager going through them does, so that the nine are alive for
    // the saves.
    double slowestTab = 0;
    QString slowestName;
    for (int i = 1; i < dashboard->tabs()->count(); ++i) {
        QElapsedTimer t;
        t.start();
        dashboard->tabs()->setCurrentIndex(i);
        dashboard->grab();
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms > slowestTab) {
            slowestTab = ms;
            slowestName = dashboard->tabs()->tabText(i);
        }
    }
    dashboard->tabs()->setCurrentIndex(0);
    for (DashboardTab tab : kDashboardTabs)
        if (!dashboard->tabPage(tab)) std::printf("tab %s was not built\n", qPrintable(dashboardTabLabel(tab)));
    QApplication::processEvents();
    QList<double> bare, alive;
    for (int i = 0; i <= kSaves; ++i) {
        const double withoutScreen = save(bareManager, product, 2 * i);
        const double withTabs = save(manager, product, 2 * i + 1);
        if (i == 0) continue;  // the first pair warms the caches
        bare << withoutScreen;
        alive << withTabs;
    }

    const double bareMs = median(bare), aliveMs = median(alive);
    std::printf("product save, no screen                    median %8.2f ms  worst %8.2f ms\n", bareMs,
                *std::max_element(bare.begin(), bare.end()));
    std::printf("product save, nine tabs alive              median %8.2f ms  worst %8.2f ms  ratio %.2f (target <= 1.5)%s\n",
                aliveMs, *std::max_element(alive.begin(), alive.end()), aliveMs / bareMs,
                aliveMs / bareMs <= 1.5 ? "" : "  ** OVER **");
    std::printf("login -> dashboard built %.1f ms, drawn %.1f ms (target <= 300)%s\n", built, drawn,
                drawn <= 300 ? "" : "  ** OVER **");
    std::printf("figures filled in at %.1f ms; largest stall meanwhile %.1f ms (target < 50)%s\n", filled, stall,
                stall < 50 ? "" : "  ** OVER **");
    std::printf("first showing of a tab, built and drawn: slowest %.1f ms (%s)\n", slowestTab, qPrintable(slowestName));
    return 0;
}
