// Times a scan on the till screen, from the keys of a keyboard-wedge scanner to the cart drawn
// again, on the large shop database: each code is typed as a burst of key events ended by Enter,
// then the screen's layout and the painting of what changed run. Prints the median, the 99th percentile and the worst.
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
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace kestrova;

namespace {

constexpr double kTargetMs = 16.0;  // one frame at 60 Hz
constexpr int kScans = 600;
constexpr int kLinesBeforeCheckout = 40;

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

double percentile(QList<double> ms, double p) {
    std::sort(ms.begin(), ms.end());
    return ms[qMin(int(ms.size()) - 1, int(p * ms.size()))];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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

    QList<double> scans, repeats, scansCpu, repeatsCpu;
    int n = 0;
    for (int i = 0; i < kScans; ++i) {
        const bool repeat = i % 5 == 4;  // every fifth scan raises a line already in the cart
        const QString code = repeat ? pieceCodes[(n - 1) % pieceCodes.size()] : pieceCodes[n++ % pieceCodes.size()];
        // The code's characters arrive within the scanner's rhythm; the timing starts with them.
        QElapsedTimer t;
        const double cpu0 = cpuMs();
        t.start();
        for (const QChar c : code) key(c.unicode(), QString(c));
        key(Qt::Key_Return, QStringLiteral("\r"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The frame: Qt paints the parts that changed, as it does on screen.
        QCoreApplication::sendPostedEvents(&screen, QEvent::UpdateRequest);
        (repeat ? repeats : scans) << double(t.nsecsElapsed()) / 1e6;
        (repeat ? repeatsCpu : scansCpu) << cpuMs() - cpu0;
        QApplication::processEvents();  // timers, animations and prompts between two scans
        if (pos.cartItems().size() >= kLinesBeforeCheckout) pos.clearCart();
    }
    if (pos.errorMessage().contains(QStringLiteral("Erreur"))) std::printf("error: %s\n", qPrintable(pos.errorMessage()));
    const std::pair<const char*, QList<double>> figures[] = {
        {"scan of a new product, to the cart drawn (wall)", scans},
        {"scan of a new product, to the cart drawn (cpu)", scansCpu},
        {"scan of a product in the cart, to the cart drawn (wall)", repeats},
        {"scan of a product in the cart, to the cart drawn (cpu)", repeatsCpu}};
    for (const auto& [what, ms] : figures) {
        const double p99 = percentile(ms, 0.99);
        std::printf("%-58s median %6.2f ms   p99 %6.2f ms   worst %6.2f ms   target p99 < %g ms%s\n", what,
                    percentile(ms, 0.5), p99, percentile(ms, 1.0), kTargetMs, p99 < kTargetMs ? "" : "   ** OVER **");
    }
    return 0;
}
