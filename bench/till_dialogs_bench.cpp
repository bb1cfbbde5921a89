// Times the till's quick search on a large shop (50,000 products, 10,000 extra barcodes): from the
// moment the search runs (the end of the typing pause, or Enter) to the floating list drawn with
// its rows, and the longest the till's thread was held meanwhile (the search reads on a worker,
// the list is drawn on the till's thread). Also times the product browser's page load and its
// filter over every loaded page.
//   till_dialogs_bench [database file]   (generated when absent; default: a temporary folder's)
#include "core/database/database_service.h"
#include "core/repositories/product_repository.h"
#include "features/pos/widgets/product_browser_dialog.h"
#include "features/pos/widgets/product_search_widget.h"
#include "support/bench_start.h"
#include "support/shop_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kestrova;

namespace {

// Prints the median, 99th percentile and worst; with a target (above 0), whether the 99th is within it.
void report(const char* what, QList<double> ms, double targetMs = 0) {
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[qMin(int(ms.size()) - 1, int(ms.size() * 0.99))];
    std::printf("%-52s n=%4lld  median %7.2f ms  p99 %7.2f ms  worst %7.2f ms", what, qint64(ms.size()), median, p99,
                ms.last());
    if (targetMs > 0) std::printf("  target < %g ms%s", targetMs, p99 < targetMs ? "" : "   ** OVER **");
    std::printf("\n");
}

double timed(const std::function<void()>& body) {
    QElapsedTimer t;
    t.start();
    body();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchStart start;
    QTemporaryDir temporary;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.filePath(QStringLiteral("shop.db"));
    QStringList titles, codes;
    if (!QFileInfo::exists(path)) {
        QElapsedTimer t;
        t.start();
        const auto shop = bench::ShopGenerator::createShop(path);
        std::printf("generated the shop in %.1f s\n", t.elapsed() / 1000.0);
    } else {
        DatabaseService::instance().initDatabaseAt(path);
    }
    DatabaseAdapter& db = DatabaseService::instance().adapter();
    for (const Row& row : db.rawQuery(QStringLiteral("SELECT title, barcode FROM products ORDER BY id LIMIT 400"))) {
        titles << row.value("title").toString();
        codes << row.value("barcode").toString();
    }
    const qint64 products = db.rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM products")).first().value("c").toLongLong();
    std::printf("%lld products\n", products);

    // What a cashier types: the start of a word of a title, a word from its middle, part of a code.
    QStringList queries;
    for (int i = 0; i < titles.size() && queries.size() < 300; i += 4) {
        const QStringList words = titles[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        queries << titles[i].left(3) << words.value(words.size() / 2).left(4) << codes[i].mid(4, 5);
    }

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    int picks = 0;
    auto* search = new ProductSearchWidget(QStringLiteral("DA"), [&](const QString&) { ++picks; }, &window);
    layout->addWidget(search);
    layout->addStretch(1);
    window.resize(1366, 768);
    window.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    // The till's thread runs a 1 ms timer throughout; the longest gap between its ticks while a
    // search runs is the longest the till could not take a key, a scan or a click.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = qMax(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start();

    QList<double> shown, blocked;
    int opened = 0;
    for (const QString& q : queries) {
        search->field()->setText(q);
        QCoreApplication::processEvents();
        lastTick = clock.nsecsElapsed();
        longestGap = 0;
        shown << timed([&] {
            // Enter runs the search at once, exactly as the end of the pause does; the list is
            // drawn when the answer comes back to the till's thread.
            QEventLoop wait;
            QObject::connect(search, &ProductSearchWidget::searchFinished, &wait, &QEventLoop::quit);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(search->field(), &enter);
            if (search->searchState() == ProductSearchWidget::SearchState::Searching) wait.exec();
            if (QListView* list = search->dropdown()) {
                list->viewport()->repaint();
                ++opened;
            }
        });
        longestGap = qMax(longestGap, clock.nsecsElapsed() - lastTick);
        blocked << double(longestGap) / 1e6;
    }
    ticker.stop();
    report("quick search: search run -> list drawn", shown, 100);
    report("  longest the till's thread was held meanwhile", blocked, 16);
    // The same texts through the repository alone: what the database takes of the figure above.
    QList<double> repository;
    for (const QString& q : queries) repository << timed([&] { ProductRepository().searchByNameOrBarcode(q); });
    report("  of which the repository's search", repository);
    std::printf("  (%d of %lld searches opened the list)\n", opened, qint64(queries.size()));

    // The browser: each page read, then the filter typed over all that was loaded.
    ProductBrowserDialog browser(QStringLiteral("DA"), {}, &window);
    QList<double> pages;
    for (int page = 0; page < 50; ++page) {
        pages << timed([&] {
            if (page > 0) browser.loadNextPage();
            while (browser.isLoading()) QCoreApplication::processEvents();
        });
    }
    report("browser: one page of 100 read and shown", pages);
    QList<double> filters;
    for (int i = 0; i < 40; ++i)
        filters << timed([&] { browser.filterField()->setText(titles[i * 3].left(2 + i % 3).toLower()); });
    browser.filterField()->clear();
    std::printf("  (browser holds %d loaded products)\n", browser.shownCount());
    report("browser: filter over 5,000 loaded products", filters, 16);
    return 0;
}
