#pragma once
// Runs the till's quick search on a worker, over a connection of its own kept from one search to
// the next, so a large catalogue or a slow server never holds the till. Only the answer to the
// latest text asked is handed back: a text asked while another runs waits for it, and is itself
// skipped when a newer one comes first. In server mode a search that loses the server is answered
// from the local file, as any read is, and the database service is told, so the till goes offline;
// the loss is forgotten at the service's next switch of mode, so a server back is asked again.
#include "core/database/database_adapter.h"
#include "core/models/product.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace kestrova {

class ProductSearchRunner : public QObject {
    Q_OBJECT
public:
    // Runs on the worker, over its connection; throws on failure. Defaults to the product
    // repository's search.
    using Search = std::function<QList<Product>(DatabaseAdapter& db, const QString& text)>;

    explicit ProductSearchRunner(Search search = {}, QObject* parent = nullptr);
    ~ProductSearchRunner() override;

    // Asks for the products of `text`; the answer to any text asked before is no longer wanted.
    void search(const QString& text);
    // The answer of the search asked last is no longer wanted either (the field was cleared).
    void cancel();
    // A search was asked and its answer has not arrived.
    bool isRunning() const { return waiting_; }

signals:
    // The answer to the latest text, on the thread the runner lives on.
    void found(const QString& text, const QList<Product>& products);
    void failed(const QString& text, const QString& error);

private:
    struct Shared;
    struct Answer;
    void release();
    void deliver(quint64 id, const QString& text, const Answer& answer, const QString& key = {});

    std::shared_ptr<Shared> shared_;
    quint64 lastId_ = 0;
    bool waiting_ = false;
    quint64 modeSwitches_ = 0;  // the database service's switches of mode seen so far
};

} // namespace kestrova
