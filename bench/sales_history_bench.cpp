// Times the back office's sales history on three years of a busy shop: a page as the tab shows it
// (the page, its count, its rebates and partial returns, the rows laid out), the first page, a
// page deep in the history, a page narrowed by the filter bar, and a customer's sales. Prints the
// median and worst of several runs.
//   sales_history_bench [database file]   (generated when missing; default: a temporary folder)
#include "core/database/database_service.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/sales_history_model.h"
#include "features/manager/tabs/sales_history_tab.h"
#include "support/bench_start.h"
#include "support/measure.h"
#include "support/sales_generator.h"

#include <QApplication>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kestrova;

using bench::measure;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchStart start;
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(DatabaseService::localFileName());
    bench::openSalesShop(path);
    DatabaseService& service = DatabaseService::instance();
    const Row counts = service.adapter()
                           .rawQuery(QStringLiteral("SELECT (SELECT COUNT(*) FROM sales) AS s,"
                                                    " (SELECT COUNT(*) FROM sale_items) AS l,"
                                                    " (SELECT COUNT(*) FROM sale_returns) AS r"))
                           .value(0);
    std::printf("database: %lld sales, %lld lines, %lld returns\n", counts.value("s").toLongLong(),
                counts.value("l").toLongLong(), counts.value("r").toLongLong());
    const QString someone = service.adapter()
                                .rawQuery(QStringLiteral("SELECT c.name AS name FROM customers c JOIN loyalty_transactions t"
                                                         " ON t.customer_id = c.id ORDER BY c.id LIMIT 1"))
                                .value(0)
                                .value("name")
                                .toString();

    ManagerProvider manager;
    SalesHistoryTab tab(manager);
    tab.resize(1366, 700);
    tab.show();
    QCoreApplication::processEvents();

    // Each load notifies, and the tab reads the page's rebates and returns and lays the rows out.
    const auto shown = [&] {
        tab.table()->viewport()->repaint();
        if (tab.model()->rowCount() == 0) std::printf("  (empty page)\n");
    };
    measure("first history page as the tab shows it", 100, 30, [&] {
        manager.loadSalesHistory(true);
        shown();
    });
    manager.loadSalesHistory(true);
    const int deep = std::min(200, manager.salesHistoryPageCount() - 1);
    for (int i = 0; i < deep; ++i) manager.nextSalesPage();
    measure("a page 200 pages back as the tab shows it", 100, 30, [&] {
        manager.loadSalesHistory(false);
        shown();
    });
    // The filter bar's usual narrowing: a month, card sales, from 1 000 DA.
    const QDateTime newest = QDateTime::fromString(
        service.adapter().rawQuery(QStringLiteral("SELECT MAX(date_time) AS d FROM sales")).value(0).value("d").toString(),
        Qt::ISODateWithMs);
    manager.setSalesFilter(ManagerProvider::kFrom, newest.addDays(-30));
    manager.setSalesFilter(ManagerProvider::kTo, newest);
    manager.setSalesFilter(ManagerProvider::kPaymentMode, QStringLiteral("card"));
    manager.setSalesFilter(ManagerProvider::kMinAmount, 1000.0);
    QCoreApplication::processEvents();
    measure("a filtered page (a month, card, from 1 000 DA)", 100, 30, [&] {
        manager.loadSalesHistory(true);
        shown();
    });
    manager.clearSalesFilters();
    QCoreApplication::processEvents();
    if (!someone.isEmpty()) {
        manager.setSalesFilter(ManagerProvider::kCustomerName, someone);
        QCoreApplication::processEvents();
        measure("a customer's sales as the tab shows them", 100, 30, [&] {
            manager.loadSalesHistory(true);
            shown();
        });
    }
    return 0;
}
