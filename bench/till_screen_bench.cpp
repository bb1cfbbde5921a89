// Times a scan on the till screen, from the keys of a keyboard-wedge scanner to the cart drawn
// again, on the large shop database (50,000 products) with a cart of 40 lines: each code is typed as
// a burst of key events ended by Enter, then the screen's layout and the painting of what changed
// run. A new product's line is taken off again (untimed) before the next scan, so every timed scan
// meets 40 lines. Prints the median, the 99th percentile and the worst, and each as a ratio to the
// bare SQLite lookup of one code on the same file in the same run. The frames drawn between scans (the
// glide that brings the new line into sight, the flashes fading) are timed as well.
//   till_screen_bench [database file]   (generated in a temporary folder when none is given)
#include "core/database/database_service.h"
#include "core/repositories/product_repository.h"
#include "features/pos/pos_provider.h"
#include "features/pos/pos_screen.h"
#include "shared/theme/theme.h"
#include "support/bench_start.h"
#include "support/shop_generator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <sqlite3.h>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace kestrova;

namespace {

constexpr double kTargetMs = 4.0;
constexpr int kScans = 600;
constexpr int kCartLines = 40;
constexpr int kSettleMs = 40;  // between two scans

// One key as the scanner types it: a press and a release sent to the widget with the keyboard.
void key(int code, const QString& text = {}) {
    QWidget* target = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The UI thread's own processor time: on a loaded machine the wall time also counts the waits for a core.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Times each frame the screen draws while `frames` is set: between scans, the glide of a new line
// and the fading flashes run on timers.
class FrameTimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    QObject* screen = nullptr;
    QList<double>* frames = nullptr;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!frames || receiver != screen || event->type() != QEvent::UpdateRequest) return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const bool done = QApplication::notify(receiver, event);
        *frames << double(t.nsecsElapsed()) / 1e6;
        return done;
    }
};

double percentile(QList<double> ms, double p) {
    std::sort(ms.begin(), ms.end());
    return ms[qMin(int(ms.size()) - 1, int(p * ms.size()))];
}

// The same lookup with nothing around it: one prepared statement on the file through the sqlite3
// C API, median of many codes, in milliseconds.
double bareLookupMs(const QString& path, const QStringList& codes) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 0;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM products WHERE barcode = ?", -1, &stmt, nullptr);
    QList<double> ms;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray code = codes[i % codes.size()].toUtf8();
        QElapsedTimer t;
        t.start();
        sqlite3_bind_text(stmt, 1, code.constData(), int(code.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {}
        sqlite3_reset(stmt);
        ms << double(t.nsecsElapsed()) / 1e6;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return percentile(ms, 0.5);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    FrameTimingApplication app(argc, argv);
    bench::BenchStart start;
    const QDir home(start.home());
    if (argc > 1) {
        DatabaseService::instance().initDatabaseAt(QString::fromLocal8Bit(argv[1]));
    } else {
        std::printf("generating the shop database...\n");
        bench::ShopGenerator::createShop(home.filePath("till_screen_bench.db"));
    }
    // Products sold by the piece, so that each scan adds or raises a line at once.
    ProductRepository products;
    QStringList pieceCodes;
    for (const Product& p : products.getAll(5000))
        if (!p.packEnabled && !p.cartonEnabled) pieceCodes << p.barcode;

    theme::apply(1.0);
    PosProvider pos;
    PosScreen screen(pos);
    screen.setReceiptPrinter([](QWidget*, const Sale&, const QList<SaleItem>&, const QList<Product>&) {});
    screen.resize(1366, 768);
    screen.show();
    screen.activateWindow();
    QElapsedTimer wait;
    wait.start();
    while (!screen.isActiveWindow() && wait.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    screen.setFocus();
    QApplication::processEvents();
    app.screen = &screen;

    // Where a scan's time goes, for the new products' scans: the keys before Enter, Enter (the
    // lookup and every panel's refresh), the layout, the painting.
    QList<double> keysMs, enterMs, layoutMs, paintMs;
    bool splitting = false;
    // One timed scan: the code's characters arrive within the scanner's rhythm, the timing starts
    // with them and ends once the frame is painted.
    const auto timedScan = [&](const QString& code, QList<double>& wall, QList<double>& cpu) {
        QElapsedTimer t;
        const double cpu0 = cpuMs();
        t.start();
        for (const QChar c : code) key(c.unicode(), QString(c));
        const qint64 keys = t.nsecsElapsed();
        key(Qt::Key_Return, QStringLiteral("\r"));
        const qint64 enter = t.nsecsElapsed();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const qint64 layout = t.nsecsElapsed();
        QCoreApplication::sendPostedEvents(&screen, QEvent::UpdateRequest);
        const qint64 paint = t.nsecsElapsed();
        wall << double(paint) / 1e6;
        cpu << cpuMs() - cpu0;
        if (!splitting) return;
        keysMs << double(keys) / 1e6;
        enterMs << double(enter - keys) / 1e6;
        layoutMs << double(layout - enter) / 1e6;
        paintMs << double(paint - layout) / 1e6;
    };
    const auto settle = [] {
        // Timers, animations and prompts between two scans, as the cashier turns to the next article.
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < kSettleMs) QApplication::processEvents(QEventLoop::AllEvents, 10);
    };

    // The cart of 40 lines the scans meet.
    QList<double> unused, unusedCpu;
    for (int i = 0; i < kCartLines; ++i) {
        timedScan(pieceCodes[i], unused, unusedCpu);
        settle();
    }
    if (pos.cartItems().size() != kCartLines) std::printf("error: the cart holds %d lines\n", int(pos.cartItems().size()));

    QList<double> scans, repeats, scansCpu, repeatsCpu, between;
    for (int i = 0; i < kScans; ++i) {
        const bool repeat = i % 5 == 4;  // every fifth scan raises a line already in the cart
        if (repeat) {
            timedScan(pieceCodes[i % kCartLines], repeats, repeatsCpu);
        } else {
            splitting = true;
            timedScan(pieceCodes[kCartLines + i % (pieceCodes.size() - kCartLines)], scans, scansCpu);
            splitting = false;
            pos.removeItem(kCartLines);  // back to 40 lines, untimed
        }
        app.frames = &between;
        settle();
        app.frames = nullptr;
    }
    if (pos.errorMessage().contains(QStringLiteral("Erreur"))) std::printf("error: %s\n", qPrintable(pos.errorMessage()));
    const double bare = bareLookupMs(DatabaseService::instance().localPath(), pieceCodes);
    std::printf("bare SQLite lookup of one code: median %.4f ms\n", bare);
    const std::pair<const char*, QList<double>> figures[] = {
        {"scan of a new product, to the cart drawn (wall)", scans},
        {"scan of a new product, to the cart drawn (cpu)", scansCpu},
        {"scan of a product in the cart, to the cart drawn (wall)", repeats},
        {"scan of a product in the cart, to the cart drawn (cpu)", repeatsCpu}};
    for (const auto& [what, ms] : figures) {
        const double p99 = percentile(ms, 0.99);
        std::printf("%-58s median %6.2f ms   p99 %6.2f ms (%6.0f x bare)   worst %6.2f ms   target p99 < %g ms%s\n", what,
                    percentile(ms, 0.5), p99, bare > 0 ? p99 / bare : 0.0, percentile(ms, 1.0), kTargetMs,
                    p99 < kTargetMs ? "" : "   ** OVER **");
    }
    const std::pair<const char*, QList<double>> splits[] = {
        {"keys before Enter", keysMs}, {"Enter: lookup and refresh", enterMs}, {"layout", layoutMs}, {"painting", paintMs}};
    if (!between.isEmpty())
        std::printf("frames drawn between scans (%5d), the glide and the flashes  median %6.2f ms   p99 %6.2f ms   worst %6.2f ms   "
                    "a frame at 60 Hz: 16 ms\n",
                    int(between.size()), percentile(between, 0.5), percentile(between, 0.99), percentile(between, 1.0));
    for (const auto& [what, ms] : splits)
        std::printf("  new product's scan, %-30s median %6.2f ms   p99 %6.2f ms   worst %6.2f ms\n", what, percentile(ms, 0.5),
                    percentile(ms, 0.99), percentile(ms, 1.0));
    return 0;
}
