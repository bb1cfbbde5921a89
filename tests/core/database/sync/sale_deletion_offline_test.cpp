// Deleting a returned sale at a till whose server is away, against a PostgreSQL cluster of this
// test's own: the file judges whether the deletion moves a day's cash only on returns it is known
// to hold, and what it deletes reaches the server.
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/server_knowledge.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "own_cluster.h"
#include "tcp_relay.h"
#include "till_on_server.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QDateTime kToday(QDate(2024, 5, 1), QTime(12, 0));

// The clock set by a test goes back to the real one when the test ends, however it ends.
struct FixedClock {
    ~FixedClock() { Clock::reset(); }
};

// A cash sale of one line of 218,12 stored at `soldAt` and returned whole at `returnedAt`.
qint64 sellAndReturn(const QDateTime& soldAt, const QDateTime& returnedAt) {
    Clock::setFixed(soldAt);
    Sale sale;
    sale.dateTime = toIso(soldAt);
    sale.totalAmount = 218.12;
    sale.paymentMode = "cash";
    SaleItem line;
    line.quantity = 1;
    line.unitPrice = 218.12;
    line.title = "Article";
    const qint64 id = SaleRepository().createSaleWithItems(sale, {line});
    Clock::setFixed(returnedAt);
    const qint64 lineId = SaleRepository().getSaleItemsWithProducts(id).first().value("id").toLongLong();
    ReturnRepository().processReturn({{lineId, std::nullopt, 1.0}}, "Retour client", id);
    return id;
}

QString refusalOfDeleting(qint64 saleId) {
    try {
        SaleRepository().deleteSale(saleId);
    } catch (const RuleViolation& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class SaleDeletionOfflineTest : public OwnServerTest {
    Q_OBJECT
private slots:
    // Sold yesterday and returned today, both online: offline too the deletion is refused and
    // nothing waits for the server. Sold and returned today: once the file has forgotten which
    // sales' returns it holds (as at a restore), the deletion waits for the server; copied again,
    // it goes offline and the server loses the sale with its return, the other sale staying.
    void offlineDeletionJudgesOnlyKnownReturns() {
        const FixedClock fixed;
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        const qint64 twoDays = sellAndReturn(kToday.addDays(-1), kToday);
        const qint64 oneDay = sellAndReturn(kToday.addSecs(-3600), kToday);
        mirror(service);
        goAway(service);

        QCOMPARE(refusalOfDeleting(twoDays), SaleRepository::kReturnedOnOtherDay);
        QCOMPARE(service.pendingCount(), 0);
        service.sqliteAdapter()->execute(ServerKnowledge::forgetStatement());
        QCOMPARE(refusalOfDeleting(oneDay), SaleRepository::kReturnsUnknown);
        QCOMPARE(service.pendingCount(), 0);

        comeBack(service, cluster_->port());
        goAway(service);
        QCOMPARE(refusalOfDeleting(oneDay), QString());
        QVERIFY(service.pendingCount() > 0);
        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        auto other = cluster_->connect();
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sales WHERE id = $1", {oneDay}), 0);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sales WHERE id = $1", {twoDays}), 1);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sale_returns WHERE sale_id = $1", {twoDays}), 1);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sale_returns"), 1);
    }

    // Sold and returned offline, then replayed with the answer to the replay's commit lost: the
    // sale and its return stand on the server while their entries still wait here, and another
    // till may have returned what this one did not. The deletion waits for the server; once a
    // replay has settled the entries (the server had them) and the returns are copied, it goes
    // offline as any other, and the server loses the sale.
    void aSaleWhoseReplayAnswerWasLostIsNotDeletedOffline() {
        const FixedClock fixed;
        TcpRelay relay(cluster_->port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        mirror(service);
        goAway(service);
        const qint64 sale = sellAndReturn(kToday.addSecs(-3600), kToday);

        relay.cutOnAnswer("COMMIT");
        pointAt(relay.port());
        QVERIFY(!recheck(service));
        QVERIFY(relay.didCut());
        pointAt(freePort());
        auto other = cluster_->connect();
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sale_returns WHERE sale_id = $1", {sale}), 1);
        QVERIFY(service.pendingCount() > 0);
        QCOMPARE(refusalOfDeleting(sale), SaleRepository::kReturnsUnknown);

        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        goAway(service);
        QCOMPARE(refusalOfDeleting(sale), QString());
        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sales WHERE id = $1", {sale}), 0);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sale_returns"), 0);
    }
};

KESTROVA_TEST(SaleDeletionOfflineTest)
#include "sale_deletion_offline_test.moc"
