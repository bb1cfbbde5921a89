#include "features/pos/widgets/product_search_runner.h"

#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/repositories/product_repository.h"
#include "core/utils/errors.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QThreadPool>
#include <exception>
#include <optional>
#include <utility>

namespace kestrova {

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
    QWaitCondition idle;                 // running went false
    DatabaseService::WorkerStore store;  // opens the connection
    bool storeChanged = false;           // the connection held is of an older store
    bool local = false;                  // the store is the local file

    std::shared_ptr<DatabaseAdapter> connection;

    static void work(const std::shared_ptr<Shared>& self);
};

void ProductSearchRunner::Shared::work(const std::shared_ptr<Shared>& self) {
    for (;;) {
        Request request;
        DatabaseService::WorkerStore store;
        {
            QMutexLocker lock(&self->mutex);
            if (!self->pending || !self->receiver) {
                if (std::exchange(self->storeChanged, false)) self->connection.reset();
                self->running = false;
                self->idle.wakeAll();
                return;
            }
            request = *std::exchange(self->pending, std::nullopt);
            if (std::exchange(self->storeChanged, false)) self->connection.reset();
            store = self->store;
        }
        QList<Product> products;
        QString error;
        bool ok = true;
        try {
            if (!self->connection) self->connection = store();
            products = self->search(*self->connection, request.text);
        } catch (const std::exception& e) {
            ok = false;
            error = errorText(e);
            self->connection.reset();  // opened again for the next search: the server may be back
        }
        QMutexLocker lock(&self->mutex);
        // Posted under the lock, so the runner cannot go meanwhile; Qt drops the call if it goes
        // before the call is run.
        if (ProductSearchRunner* receiver = self->receiver)
            QMetaObject::invokeMethod(
                receiver, [receiver, request, products, error, ok] { receiver->deliver(request.id, request.text, products, error, ok); },
                Qt::QueuedConnection);
    }
}

namespace {

// The longest a closing waits for a local search to end.
constexpr int kLocalReleaseMs = 2000;

// What the worker's connection was opened for: another opening of the store, the other mode or
// another server needs a new one.
QString storeKey(const DatabaseService& db) {
    return QStringLiteral("%1/%2/%3").arg(db.opening()).arg(int(db.mode())).arg(DbConfig::serverIp().value_or(QString()));
}

} // namespace

ProductSearchRunner::ProductSearchRunner(Search search, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->search = search ? std::move(search) : [](DatabaseAdapter& db, const QString& text) {
        return ProductRepository(db).searchByNameOrBarcode(text);
    };
    shared_->receiver = this;
    connect(&DatabaseService::instance(), &DatabaseService::closing, this, &ProductSearchRunner::release);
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
        const QString key = storeKey(db);
        QMutexLocker lock(&shared_->mutex);
        if (key != storeKey_ || !shared_->store) {
            shared_->store = db.workerStore();
            shared_->storeChanged = true;
            shared_->local = !db.isOnline();
            storeKey_ = key;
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
        deliver(id, text, {}, errorText(e), false);
        return;
    }
    if (onWorker) return;
    // No store a worker could open (a test's own adapter): the search runs here.
    try {
        deliver(id, text, shared_->search(db.adapter(), text), {}, true);
    } catch (const std::exception& e) {
        deliver(id, text, {}, errorText(e), false);
    }
}

// The store closes (a restore is about to replace the file, the program ends): the connection to
// it goes now, after the local search that may be running, which takes milliseconds. A server's
// connection that a running search holds goes when that search ends. A search waiting for its
// answer has failed.
void ProductSearchRunner::release() {
    const bool wasWaiting = waiting_;
    ++lastId_;  // the answer of a search running now is not wanted either
    waiting_ = false;
    {
        QMutexLocker lock(&shared_->mutex);
        shared_->pending.reset();
        shared_->storeChanged = true;
        storeKey_.clear();
        if (shared_->local) {
            QDeadlineTimer deadline(kLocalReleaseMs);
            while (shared_->running && shared_->idle.wait(&shared_->mutex, deadline)) {}
        }
        if (!shared_->running) {
            shared_->connection.reset();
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

void ProductSearchRunner::deliver(quint64 id, const QString& text, const QList<Product>& products, const QString& error,
                                  bool ok) {
    if (id != lastId_) return;  // a newer text was asked: this answer is no longer wanted
    waiting_ = false;
    if (ok) emit found(text, products);
    else emit failed(text, error);
}

} // namespace kestrova
