#pragma once
// A back-office read run on a worker with a connection of its own, its answer handed back on the
// thread of the state holder that asked for it, so the window keeps drawing while it reads.
#include "core/database/database_service.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <optional>

namespace kestrova {

// `finish` gets the result, or none and the failure's text. An answer that `current` no longer
// wants (a newer load of the same data has been asked for) is dropped and `finish` not called.
// Without a store a worker can open by itself (a test's own adapter), the read runs here at once.
template <typename Result>
void loadOnWorker(QObject* owner, DatabaseService& db, std::function<Result(DatabaseAdapter&)> work,
                  std::function<void(const Result*, const QString& error)> finish, std::function<bool()> current) {
    DatabaseService::WorkerStore store;
    try {
        store = db.workerStore();
        if (!store) {
            const Result result = work(db.adapter());
            finish(&result, {});
            return;
        }
    } catch (const std::exception& e) {
        finish(nullptr, errorText(e));
        return;
    }
    struct Outcome {
        std::optional<Result> result;
        QString error;
    };
    auto* watcher = new QFutureWatcher<Outcome>(owner);
    QObject::connect(watcher, &QFutureWatcher<Outcome>::finished, owner, [watcher, current, finish] {
        watcher->deleteLater();
        if (current && !current()) return;
        const Outcome outcome = watcher->result();
        try {
            finish(outcome.result ? &*outcome.result : nullptr, outcome.error);
        } catch (const std::exception& e) {
            qWarning().noquote() << "[ManagerProvider] background load error: " + errorText(e);
        }
    });
    watcher->setFuture(QtConcurrent::run([store, work]() {
        Outcome outcome;
        try {
            const std::shared_ptr<DatabaseAdapter> adapter = store();
            outcome.result = work(*adapter);
        } catch (const std::exception& e) {
            outcome.error = errorText(e);
        }
        return outcome;
    }));
}

} // namespace kestrova
