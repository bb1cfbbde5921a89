// The database service as the one owner of the store: the count of journal entries waiting for the
// server, announced as it changes, and connections of their own for workers.
#include "core/database/database_service.h"
#include "test_database.h"
#include "test_registry.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <stdexcept>

using namespace kestrova;
using namespace kestrova::test;

namespace {

Row product(const QString& barcode) {
    return {{"barcode", barcode}, {"title", "Lait " + barcode}, {"retail_price", 120.0},
            {"created_at", "2026-03-02T10:00:00.000"}, {"updated_at", "2026-03-02T10:00:00.000"}};
}

} // namespace

class DatabaseServiceTest : public QObject {
    Q_OBJECT
private slots:
    // Offline, each committed write adds to the waiting count and says so; a write that fails
    // adds nothing and stays silent.
    void offlineWritesAnnounceTheWaitingCount() {
        TestDatabase tdb("sqlite");
        DatabaseService& service = tdb.service();
        QCOMPARE(service.pendingCount(), 0);
        QSignalSpy counts(&service, &DatabaseService::pendingCountChanged);

        service.adapter().insert("products", product("A1"));
        QCOMPARE(service.pendingCount(), 1);
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.last().first().toInt(), 1);

        service.adapter().transaction([](DatabaseAdapter& tx) {
            tx.insert("products", product("A2"));
            tx.insert("products", product("A3"));
        });
        QCOMPARE(service.pendingCount(), 3);
        QCOMPARE(counts.last().first().toInt(), 3);

        const qsizetype before = counts.size();
        QVERIFY_THROWS_EXCEPTION(std::exception, service.adapter().transaction([](DatabaseAdapter& tx) {
            tx.insert("products", product("A4"));
            tx.insert("products", product("A1"));  // the code is taken
        }));
        QCOMPARE(service.pendingCount(), 3);
        QCOMPARE(counts.size(), before);
    }

    // A worker gets a connection of its own to the live store: it sees what the till wrote, and
    // it runs on the worker's thread, not on the till's.
    void aWorkerOpensItsOwnConnection() {
        TestDatabase tdb("sqlite");
        DatabaseService& service = tdb.service();
        service.adapter().insert("products", product("W1"));
        const DatabaseService::WorkerStore open = service.workerStore();
        QVERIFY(open);
        QThread* const till = QThread::currentThread();
        const auto [count, elsewhere] = QtConcurrent::run([open, till] {
            const std::shared_ptr<DatabaseAdapter> store = open();
            const qint64 c = store->rawQuery("SELECT COUNT(*) AS c FROM products WHERE barcode = 'W1'").first().value("c").toLongLong();
            return std::pair<qint64, bool>(c, QThread::currentThread() != till);
        }).result();
        QCOMPARE(count, qint64(1));
        QVERIFY(elsewhere);
    }
};

KESTROVA_TEST(DatabaseServiceTest)
#include "database_service_test.moc"
