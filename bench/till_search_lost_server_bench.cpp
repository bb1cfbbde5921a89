// The till's quick search in server mode when the server goes away, on a cluster of its own and the
// generated shop (50,000 products) as the local file: the time from the last key typed to the list
// drawn from the local file, and the longest the till's thread was held meanwhile, for a server
// that refuses (stopped under a kept connection, or nothing listening) and one that is silent
// (under a kept connection, or while connecting). The time includes the typing pause. Run from
// the source folder (uses scripts/pg.sh).
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "features/pos/widgets/product_search_widget.h"
#include "support/bench_start.h"
#include "support/pg_cluster.h"
#include "support/shop_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace kestrova;

namespace {

constexpr int kRuns = 5;

// A TCP relay in front of the cluster, on a thread of its own, that can stop passing anything on:
// a server gone silent under a connection already open.
class Relay {
public:
    explicit Relay(int target) : target_(target) {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(&context_, [this] {
            listener_ = new QTcpServer;
            listener_->listen(QHostAddress::LocalHost);
            port_ = listener_->serverPort();
            QObject::connect(listener_, &QTcpServer::newConnection, &context_, [this] {
                while (QTcpSocket* client = listener_->nextPendingConnection()) link(client);
            });
        }, Qt::BlockingQueuedConnection);
    }
    ~Relay() {
        QMetaObject::invokeMethod(&context_, [this] {
            for (auto* s : sockets_) s->disconnect();
            qDeleteAll(sockets_);
            sockets_.clear();
            delete listener_;
        }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    int port() const { return port_; }
    void hold() { held_ = true; }

private:
    void link(QTcpSocket* client) {
        sockets_ << client;
        if (held_) return;
        auto* upstream = new QTcpSocket;
        sockets_ << upstream;
        upstream->connectToHost(QHostAddress::LocalHost, quint16(target_));
        QObject::connect(client, &QTcpSocket::readyRead, &context_, [this, client, upstream] {
            if (!held_) upstream->write(client->readAll());
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, &context_, [this, client, upstream] {
            if (!held_) client->write(upstream->readAll());
        });
        QObject::connect(client, &QTcpSocket::disconnected, &context_, [upstream] { upstream->disconnectFromHost(); });
        QObject::connect(upstream, &QTcpSocket::disconnected, &context_, [client] { client->disconnectFromHost(); });
    }

    int target_;
    int port_ = 0;
    QThread thread_;
    QObject context_;
    QTcpServer* listener_ = nullptr;
    QList<QTcpSocket*> sockets_;
    std::atomic<bool> held_{false};
};

void pointAt(int port) { qputenv("KESTROVA_PG_PORT", QByteArray::number(port)); }

void waitUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Server mode again after a loss: the server is tested, found, and made the live store.
bool backOnline(DatabaseService& service, int port) {
    pointAt(port);
    bool finished = false;
    service.recheckConnection([&](bool) { finished = true; }, DatabaseService::Trigger::User);
    waitUntil([&] { return finished && !service.isBusy(); });
    return service.isOnline();
}

void report(const char* what, QList<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-58s n=%d  median %7.0f ms  worst %7.0f ms\n", what, int(ms.size()), ms[ms.size() / 2], ms.last());
}

// The field of the till with its quick search; each key goes through the field as typed.
struct TillSearch {
    QWidget window;
    ProductSearchWidget* search = nullptr;
    int answers = 0;

    TillSearch() {
        auto* layout = new QVBoxLayout(&window);
        search = new ProductSearchWidget(QStringLiteral("DA"), {}, &window);
        layout->addWidget(search);
        layout->addStretch(1);
        QObject::connect(search, &ProductSearchWidget::searchFinished, [this] { ++answers; });
        window.resize(1366, 768);
        window.show();
        search->field()->setFocus();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    void type(const QString& text) {
        search->field()->selectAll();
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(search->field(), &key);
        }
    }
    // Types the text and waits for its answer: the time from the last key to the list drawn, and
    // the longest the till's thread went without running its 1-ms timer meanwhile.
    std::pair<double, double> timedAsk(const QString& text) {
        const int before = answers;
        QElapsedTimer clock;
        type(text);
        clock.start();
        qint64 last = 0, longest = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.nsecsElapsed() - last);
            last = clock.nsecsElapsed();
        });
        ticker.start();
        waitUntil([&] { return answers > before; });
        if (QListView* list = search->dropdown()) list->viewport()->repaint();
        const qint64 total = clock.nsecsElapsed();
        return {double(total) / 1e6, double(std::max(longest, total - last)) / 1e6};
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchStart start;
    if (!QFile::exists(bench::pgHelper())) {
        std::printf("till_search_lost_server_bench: scripts/pg.sh not found, skipped\n");
        return 0;
    }
    QTemporaryDir work;
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString cluster = work.path() + "/cluster";
    const int port = bench::runPgHelper("start", cluster).toInt();
    if (port <= 0) {
        std::printf("till_search_lost_server_bench: the cluster did not start, skipped\n");
        return 0;
    }
    const QString shop = work.path() + "/shop.db";
    const QStringList titles = bench::ShopGenerator::createShop(shop).productTitles();
    DatabaseService& service = DatabaseService::instance();
    service.close();
    DbConfig::savePassword("pos_test");
    DbConfig::saveServerIp("127.0.0.1");
    pointAt(port);
    service.initDatabaseAt(shop);
    waitUntil([&] { return !service.isBusy(); });
    if (!service.isOnline()) {
        std::printf("till_search_lost_server_bench: the cluster did not answer, skipped\n");
        return 0;
    }

    enum class Loss { Stopped, Refused, Silent, SilentConnecting };
    struct Case {
        Loss loss;
        bool kept;  // a first search answered by the server keeps the search's connection
        const char* name;
    };
    const Case cases[] = {
        {Loss::Stopped, true, "refusing: server stopped under a kept connection"},
        {Loss::Refused, false, "refusing: nothing listens, no connection yet"},
        {Loss::Silent, true, "silent: server mute under a kept connection"},
        {Loss::SilentConnecting, false, "silent: server mute while connecting"},
    };
    int text = 0;
    int unanswered = 0;
    for (const Case& c : cases) {
        QList<double> waits, holds;
        for (int run = 0; run < kRuns; ++run) {
            if (!service.isOnline() && !backOnline(service, port)) {
                std::printf("till_search_lost_server_bench: the server did not come back\n");
                return 1;
            }
            TillSearch till;
            Relay relay(port);
            QTcpServer silent;
            if (c.loss == Loss::Silent) pointAt(relay.port());
            if (c.loss == Loss::Refused) {
                QTcpServer closed;  // a port that nothing listens on once it is closed
                closed.listen(QHostAddress::LocalHost);
                pointAt(closed.serverPort());
            }
            if (c.loss == Loss::SilentConnecting) {
                silent.listen(QHostAddress::LocalHost);
                pointAt(silent.serverPort());
            }
            if (c.kept) till.timedAsk(QStringLiteral("zzz"));
            if (c.loss == Loss::Stopped) bench::runPgHelper("stop", cluster);
            if (c.loss == Loss::Silent) relay.hold();

            const auto [wait, held] = till.timedAsk(titles[(text++ * 37) % titles.size()].left(4));
            if (service.isOnline() || till.search->results().isEmpty()) ++unanswered;
            waits << wait;
            holds << held;
            if (c.loss == Loss::Stopped) bench::runPgHelper("start", cluster);
        }
        report(c.name, waits);
        report("  longest the till's thread was held meanwhile", holds);
    }
    if (unanswered > 0) std::printf("  ** %d searches were not answered from the local file **\n", unanswered);
    service.close();
    bench::runPgHelper("stop", cluster);
    return unanswered == 0 ? 0 : 1;
}
