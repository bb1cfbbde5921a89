// Start-up of the program itself on the big shop (50,000 products, three years of sales): the
// program is started as the shop starts it, on its local database, and the time from its start
// to the till's first frame is read from its log, with the time of each step. Beside it, the bare
// open of the same file through the sqlite3 C API with the reads its opening checks make.
//   startup_bench [database file]   (the big shop is generated there when the file is missing;
//                                    default: a temporary folder)
#include "core/database/database_service.h"
#include "support/bench_start.h"
#include "support/sales_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace kestrova;

namespace {

constexpr int runs = 7;
constexpr double targetMs = 300;

// The file opened and its schema read, as the opening checks read it, with nothing else.
double bareOpenMs(const QString& path) {
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare open: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA user_version", "SELECT type, name FROM sqlite_master"}) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return double(t.nsecsElapsed()) / 1e6;
}

struct Start {
    double shownMs = -1;  // as the program logs it, from its first line of code
    double wallMs = 0;    // from the process's creation, as seen from here
    QString steps;
};

// One start of the program, stopped once its till is shown.
Start startOnce(const QString& program) {
    static const QRegularExpression shown(QStringLiteral("Till shown (\\d+) ms after start \\((.*)\\)"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer wall;
    wall.start();
    process.start(program, {});
    Start start;
    QByteArray output;
    while (process.waitForReadyRead(30000)) {
        output += process.readAll();
        const QRegularExpressionMatch m = shown.match(QString::fromUtf8(output));
        if (!m.hasMatch()) continue;
        start.wallMs = double(wall.nsecsElapsed()) / 1e6;
        start.shownMs = m.captured(1).toDouble();
        start.steps = m.captured(2);
        break;
    }
    process.kill();
    process.waitForFinished(10000);
    if (start.shownMs < 0) std::fprintf(stderr, "the till was not shown; the program said:\n%s\n", output.constData());
    return start;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::BenchStart start;  // the program started below finds its files in this home
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("big-shop.db"));
    bench::openSalesShop(path);
    DatabaseService::instance().close();

    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/kestrova");
    if (!QFile::exists(program)) {
        std::fprintf(stderr, "%s is missing: build the program first\n", qPrintable(program));
        return 1;
    }
    const QString live = DatabaseService::defaultLocalPath();
    QDir().mkpath(QFileInfo(live).absolutePath());
    QFile::remove(live);
    if (!QFile::copy(path, live)) return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");

    startOnce(program);  // the first start also finishes what a new file's opening builds
    std::vector<double> shown, wall, bare;
    for (int i = 0; i < runs; ++i) {
        const Start s = startOnce(program);
        if (s.shownMs < 0) return 1;
        shown.push_back(s.shownMs);
        wall.push_back(s.wallMs);
        bare.push_back(bareOpenMs(live));
        std::printf("start %d: till shown %6.0f ms after start (%6.0f ms from the process's creation): %s\n", i + 1, s.shownMs,
                    s.wallMs, qPrintable(s.steps));
    }
    const double worst = *std::max_element(shown.begin(), shown.end());
    std::printf("start-up to the till shown: median %.0f ms, worst %.0f ms (target <= %g ms)%s\n", median(shown), worst, targetMs,
                worst <= targetMs ? "" : "   ** OVER **");
    std::printf("bare open of the same file: median %.1f ms; start-up is %.1f x it\n", median(bare), median(shown) / median(bare));
    return 0;
}
