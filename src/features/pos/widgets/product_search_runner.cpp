#include "features/pos/widgets/product_search_runner.h"

#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/product_repository.h"
#include "core/utils/errors.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QThreadPool>
#include <exception>
#include <optional>
#include <utility>

namespace kestrova {

namespace {

// The longest a closing waits for a read of the local file to end.
constexpr int kLocalReleaseMs = 2000;

// What the worker's connection was opened for: another opening of the store, another switch of
// mode or another server needs a new one. The switches count, not the mode alone: a server lost
// and found again is the same opening, mode and address, and must be asked again.
QString storeKey(const DatabaseService& db, quint64 switches) {
    return QStringLiteral("%1/%2/%3/%4")
        .arg(db.opening())
        .arg(switches)
        .arg(int(db.mode()))
        .arg(DbConfig::serverIp().value_or(QString()));
}

// The server's adapter for the search. The search is one short statement: it waits as long as a
// short statement does, not the reports' longer deadline that rawQuery gives, so that a silent
// server hands the answer over to the local file within seconds.
class SearchOnServer : public PostgresAdapter {
public:
    explicit SearchOnServer(std::shared_ptr<PgConnection> connection) : PostgresAdapter(std::move(connection)) {}
    Rows rawQuery(const QString& sql, const QVariantList& args = {}) override {
        return connection().exec(numberMarks(sql), args, PgConnection::kStatementTimeoutMs).rows;
    }
};

std::shared_ptr<DatabaseAdapter> forSearch(std::shared_ptr<DatabaseAdapter> opened) {
    if (const auto* server = dynamic_cast<const PostgresAdapter*>(opened.get()))
        return std::make_shared<SearchOnServer>(server->sharedConnection());
    return opened;
}

// True when the link to the server broke or never opened. Any other failure leaves the link
// usable: the server refused the statement (it is there), or the search failed on its own.
bool linkLost(const std::shared_ptr<DatabaseAdapter>& connection) {
    if (!connection) return true;
    const auto* server = dynamic_cast<const PostgresAdapter*>(connection.get());
    return server && !server->sharedConnection()->isUsable();
}

} // namespace

struct ProductSearchRunner::Answer {
    QList<Product> products;
    QString error;  // why it failed, when not ok
    bool ok = true;
    QString lostServer;  // why the server counts as lost: the answer is the local file's

    static Answer found(QList<Product> products) { return {std::move(products), {}, true, {}}; }
    static Answer failure(QString error) { return {{}, std::move(error), false, {}}; }
};

// What the runner and its worker share. The worker alone touches the connection, and only one
// worker runs for a runner at a time.
struct ProductSearchRunner::Shared {
    struct Request {
        quint64 id = 0;
        QString text;
    };
    Search search;

    QMutex mutex;
    ProductSearchRunner* receiver = nullptr;  // none once the runner is gone
    std::optional<Request> pending;
    bool running = false;
    QWaitCondition idle;                 // running or readingLocal went false
    DatabaseService::WorkerStore store;  // opens the connection
    QString key;                         // the storeKey() the store was taken under
    QString localPath;                   // the local file, for a server search that lost the server
    bool storeChanged = false;           // the connection held is of an older store
    bool local = false;                  // the store is the local file
    bool readingLocal = false;           // a server search reads the local file now

    // The worker's (or, while none runs, the closing's).
    std::shared_ptr<DatabaseAdapter> connection;
    QString lostWhy;  // the store's server was found lost: the local file answers until the store changes

    static void work(const std::shared_ptr<Shared>& self);
    Answer fromStore(const DatabaseService::WorkerStore& store, const QString& text);
    Answer fromServer(const DatabaseService::WorkerStore& store, const QString& text);
    Answer fromLocalFile(const QString& text, const QString& why);
    void forget() {
        connection.reset();
        lostWhy.clear();
    }
};

void ProductSearchRunner::Shared::work(const std::shared_ptr<Shared>& self) {
    for (;;) {
        Request request;
        DatabaseService::WorkerStore store;
        QString key;
        bool local = false;
        {
            QMutexLocker lock(&self->mutex);
            if (std::exchange(self->storeChanged, false)) self->forget();
            if (!self->pending || !self->receiver) {
                self->running = false;
                self->idle.wakeAll();
                return;
            }
            request = *std::exchange(self->pending, std::nullopt);
            store = self->store;
            key = self->key;
            local = self->local;
        }
        const Answer answer = local ? self->fromStore(store, request.text) : self->fromServer(store, request.text);
        QMutexLocker lock(&self->mutex);
        // Posted under the lock, so the runner cannot go meanwhile; Qt drops the call if it goes
        // before the call is run.
        if (ProductSearchRunner* receiver = self->receiver)
            QMetaObject::invokeMethod(
                receiver, [receiver, request, answer, key] { receiver->deliver(request.id, request.text, answer, key); },
                Qt::QueuedConnection);
    }
}

ProductSearchRunner::Answer ProductSearchRunner::Shared::fromStore(const DatabaseService::WorkerStore& store,
                                                                   const QString& text) {
    try {
        if (!connection) connection = store();
        return Answer::found(search(*connection, text));
    } catch (const std::exception& e) {
        connection.reset();  // opened again for the next search
        return Answer::failure(errorText(e));
    }
}

// The server's answer, or the local file's once the server is lost. A kept connection that the
// server closed since the last search (a restart, an idle cut) fails at once: it is replaced and
// the search asked once more. The server is lost when no connection opens, when a new one breaks,
// or when the kept one waits out its statement's deadline: a silent server, for which a new
// connection would wait as long again.
ProductSearchRunner::Answer ProductSearchRunner::Shared::fromServer(const DatabaseService::WorkerStore& store,
                                                                    const QString& text) {
    if (!lostWhy.isEmpty()) return fromLocalFile(text, lostWhy);
    bool replaceable = bool(connection);
    for (;;) {
        QElapsedTimer clock;
        clock.start();
        try {
            if (!connection) connection = forSearch(store());
            return Answer::found(search(*connection, text));
        } catch (const std::exception& e) {
            if (!linkLost(connection)) return Answer::failure(errorText(e));
            connection.reset();
            const bool waitedOut = clock.elapsed() >= PgConnection::kStatementTimeoutMs;
            if (std::exchange(replaceable, false) && !waitedOut) continue;
            lostWhy = errorText(e);
            return fromLocalFile(text, lostWhy);
        }
    }
}

// The search on the local file, over a connection opened for it alone; none once the store has
// closed or changed, as a restore may be replacing the file.
ProductSearchRunner::Answer ProductSearchRunner::Shared::fromLocalFile(const QString& text, const QString& why) {
    QString path;
    {
        QMutexLocker lock(&mutex);
        if (storeChanged || !receiver) {
            Answer answer = Answer::failure(why);
            answer.lostServer = why;
            return answer;
        }
        readingLocal = true;
        path = localPath;
    }
    Answer answer;
    try {
        SqliteAdapter file(std::make_shared<SqliteConnection>(path));
        answer = Answer::found(search(file, text));
    } catch (const std::exception& e) {
        answer = Answer::failure(errorText(e));
    }
    answer.lostServer = why;
    QMutexLocker lock(&mutex);
    readingLocal = false;
    idle.wakeAll();
    return answer;
}

ProductSearchRunner::ProductSearchRunner(Search search, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->search = search ? std::move(search) : [](DatabaseAdapter& db, const QString& text) {
        return ProductRepository(db).searchByNameOrBarcode(text);
    };
    shared_->receiver = this;
    connect(&DatabaseService::instance(), &DatabaseService::closing, this, &ProductSearchRunner::release);
    connect(&DatabaseService::instance(), &DatabaseService::modeChanged, this, [this] { ++modeSwitches_; });
}

ProductSearchRunner::~ProductSearchRunner() {
    // A search still running finishes on its own and its answer goes nowhere; nothing waits here.
    QMutexLocker lock(&shared_->mutex);
    shared_->receiver = nullptr;
    shared_->pending.reset();
}

void ProductSearchRunner::search(const QString& text) {
    const quint64 id = ++lastId_;
    waiting_ = true;
    DatabaseService& db = DatabaseService::instance();
    bool onWorker = false;
    try {
        const QString key = storeKey(db, modeSwitches_);
        QMutexLocker lock(&shared_->mutex);
        if (key != shared_->key || !shared_->store) {
            shared_->store = db.workerStore();
            shared_->storeChanged = true;
            shared_->local = !db.isOnline();
            shared_->localPath = db.localPath();
            shared_->key = key;
        }
        onWorker = bool(shared_->store);
        if (onWorker) {
            shared_->pending = Shared::Request{id, text};
            if (!shared_->running) {
                shared_->running = true;
                QThreadPool::globalInstance()->start([shared = shared_] { Shared::work(shared); });
            }
        }
    } catch (const std::exception& e) {
        deliver(id, text, Answer::failure(errorText(e)));
        return;
    }
    if (onWorker) return;
    // No store a worker could open (a test's own adapter): the search runs here.
    try {
        deliver(id, text, Answer::found(shared_->search(db.adapter(), text)));
    } catch (const std::exception& e) {
        deliver(id, text, Answer::failure(errorText(e)));
    }
}

// The store closes (a restore is about to replace the file, the program ends): the connection to
// it goes now, after the read of the local file that may be running, which takes milliseconds. A
// server's connection that a running search holds goes when that search ends. A search waiting
// for its answer has failed.
void ProductSearchRunner::release() {
    const bool wasWaiting = waiting_;
    ++lastId_;  // the answer of a search running now is not wanted either
    waiting_ = false;
    {
        QMutexLocker lock(&shared_->mutex);
        shared_->pending.reset();
        shared_->storeChanged = true;  // no read of the local file starts after this
        shared_->key.clear();
        const auto readingFile = [this] { return shared_->readingLocal || (shared_->local && shared_->running); };
        QDeadlineTimer deadline(kLocalReleaseMs);
        while (readingFile() && shared_->idle.wait(&shared_->mutex, deadline)) {}
        if (!shared_->running) {
            shared_->forget();
            shared_->storeChanged = false;
        }
    }
    if (wasWaiting) emit failed(QString(), QStringLiteral("Base de données fermée"));
}

void ProductSearchRunner::cancel() {
    ++lastId_;
    waiting_ = false;
    QMutexLocker lock(&shared_->mutex);
    shared_->pending.reset();
}

void ProductSearchRunner::deliver(quint64 id, const QString& text, const Answer& answer, const QString& key) {
    // A lost server is the service's to know, whatever text is wanted now; unless the service has
    // moved on since (another switch of mode, another opening, another server): a loss found
    // before the server came back says nothing of the server now.
    DatabaseService& db = DatabaseService::instance();
    if (!answer.lostServer.isEmpty() && key == storeKey(db, modeSwitches_)) db.reportServerLost(answer.lostServer);
    if (id != lastId_) return;  // a newer text was asked: this answer is no longer wanted
    waiting_ = false;
    if (answer.ok) emit found(text, answer.products);
    else emit failed(text, answer.error);
}

} // namespace kestrova
