// The numbers of a till's offline sales against a PostgreSQL cluster of this test's own: a sale
// keeps the number its receipt shows through a replay tried again or cut halfway, through a
// restore, and a block of numbers belongs to the server it was drawn from.
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/local_schema.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/offline_sync_adapter.h"
#include "core/database/sync/journal_identity.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/sale_id_block.h"
#include "core/database/sync/sync_queue.h"
#include "core/phone_link/phone_protocol.h"
#include "core/phone_link/phone_sale_store.h"
#include "core/services/backup_service.h"
#include "core/utils/errors.h"
#include "log_capture.h"
#include "own_cluster.h"
#include "tcp_relay.h"
#include "till_on_server.h"
#include "test_database.h"
#include "test_registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

using Receipts = QMap<qint64, QString>;  // number printed -> what was sold

// Every receipt names its own sale on the server, and no sale there is unnamed.
QString receiptsOnServer(PgConnection& server, const Receipts& receipts) {
    QStringList wrong;
    for (auto it = receipts.cbegin(); it != receipts.cend(); ++it) {
        const QString title = server.exec("SELECT title FROM sale_items WHERE sale_id = $1", {it.key()}).rows.value(0).value("title").toString();
        if (title != it.value()) wrong << QStringLiteral("%1 is « %2 », not « %3 »").arg(it.key()).arg(title, it.value());
    }
    return wrong.join(QStringLiteral("; "));
}

// The service on the server at a new file in the folder, a product sold at 2 DA (its id in
// `product`) copied into the file with a whole block of numbers.
DatabaseService& copiedWithItsBlock(const QTemporaryDir& dir, qint64& product) {
    DatabaseService& service = openService(dir.filePath("local.db"));
    if (service.mode() != DbMode::postgres) throw DatabaseError("the till is not on its server");
    product = productAtTwo(service.adapter(), "P1");
    mirror(service);
    if (SaleIdBlock::remaining(*service.sqliteAdapter()) != SaleIdBlock::kSize) throw DatabaseError("no whole block of numbers");
    return service;
}

} // namespace

class SaleNumbersTest : public OwnServerTest {
    Q_OBJECT

private slots:
    // The till's block ran out offline: its 101st sale is numbered by its file, above every number
    // the server had handed out. A replay that moved the server's sequence past it and did not
    // commit (one entry of the batch waits and the rest goes again; the link cut halfway and the
    // next replay starts over) handed that number to nobody: the sale keeps it.
    void fileNumberedSaleKeepsItsNumberThroughAReplayTriedAgain_data() {
        QTest::addColumn<bool>("cut");
        QTest::newRow("one entry of the batch waits") << false;
        QTest::newRow("the link cut inside the replay") << true;
    }
    void fileNumberedSaleKeepsItsNumberThroughAReplayTriedAgain() {
        QFETCH(bool, cut);
        TcpRelay relay(cluster_->port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir.filePath("local.db"));
        QCOMPARE(service.mode(), DbMode::postgres);
        const qint64 product = productAtTwo(service.adapter(), "P1");
        mirror(service);
        QCOMPARE(SaleIdBlock::remaining(*service.sqliteAdapter()), SaleIdBlock::kSize);

        goAway(service);
        if (!cut) {
            // A customer created here offline, whose phone another till takes meanwhile.
            service.adapter().insert("customers", {{"name", "Ali"}, {"phone", "0600000000"}, {"created_at", kWhen}, {"updated_at", kWhen}});
            cluster_->connect()->exec("INSERT INTO customers (name, phone, created_at, updated_at) VALUES ('Other', '0600000000', $1, $1)",
                                      {kWhen});
        }
        Receipts receipts;
        for (int i = 1; i <= SaleIdBlock::kSize + 1; ++i) {
            const QString title = QStringLiteral("sale %1").arg(i);
            const qint64 id = sellOne(service.adapter(), product, title);
            QVERIFY2(!receipts.contains(id), "a number given twice");
            receipts.insert(id, title);
        }
        QCOMPARE(SaleIdBlock::remaining(*service.sqliteAdapter()), 0);

        if (cut) {
            // The server back, the link lost inside the replay: the sequence moved, nothing committed.
            relay.cutOnAnswer("INSERT 0 1");
            pointAt(relay.port());
            QVERIFY(!recheck(service));
            QVERIFY(relay.didCut());
            QCOMPARE(scalar(*cluster_->connect(), "SELECT COUNT(*) FROM sales"), 0);
        }
        LogCapture log;
        comeBack(service, cluster_->port());
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), receipts.size());
        QCOMPARE(receiptsOnServer(*server, receipts), QString());
        QCOMPARE(scalar(*server, "SELECT stock_qty FROM products WHERE id = $1", {product}), 1000 - receipts.size());
        QCOMPARE(log.linesWith(QStringLiteral("is ")).filter(QStringLiteral(": sales ")).size(), 0);
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM sales"), receipts.size());
        QCOMPARE(service.pendingCount(), cut ? 0 : 1);  // the customer waits for a decision
    }

    // The same 101st sale, numbered by the file, when the answer to the replay's raise of the
    // server's sale sequence is lost (the raise made with its witness, the link gone with its
    // answer, the batch never sent): the next replay knows the numbers it stepped over were
    // handed out to nobody, and the sale keeps its number. Sales without lines, so that the
    // sequence of the sales is the one raise of the replay.
    void fileNumberedSaleKeepsItsNumberWhenTheRaiseAnswerIsLost() {
        TcpRelay relay(cluster_->port());
        QTemporaryDir dir;
        DatabaseService& service = openService(dir.filePath("local.db"));
        QCOMPARE(service.mode(), DbMode::postgres);
        mirror(service);
        QCOMPARE(SaleIdBlock::remaining(*service.sqliteAdapter()), SaleIdBlock::kSize);

        goAway(service);
        QMap<qint64, QString> receipts;
        for (int i = 1; i <= SaleIdBlock::kSize + 1; ++i) {
            const QString note = QStringLiteral("receipt %1").arg(i);
            const qint64 id = service.adapter().insert(
                "sales", {{"date_time", kWhen}, {"total_amount", 2.0}, {"tax_amount", 0.0}, {"payment_mode", "cash"}, {"notes", note}});
            QVERIFY2(!receipts.contains(id), "a number given twice");
            receipts.insert(id, note);
        }
        QCOMPARE(SaleIdBlock::remaining(*service.sqliteAdapter()), 0);

        relay.cutOnAnswer("DO");
        pointAt(relay.port());
        QVERIFY(!recheck(service));
        QVERIFY(relay.didCut());
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), 0);
        // The raise stands, and its witness with it.
        QVERIFY(scalar(*server, "SELECT last_value FROM sales_id_seq") >= receipts.lastKey());
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sale_number_raises"), 1);

        comeBack(service, cluster_->port());
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), receipts.size());
        QStringList wrong;
        for (auto it = receipts.cbegin(); it != receipts.cend(); ++it) {
            const QString note = server->exec("SELECT notes FROM sales WHERE id = $1", {it.key()}).rows.value(0).value("notes").toString();
            if (note != it.value()) wrong << QStringLiteral("%1 is « %2 », not « %3 »").arg(it.key()).arg(note, it.value());
        }
        QCOMPARE(wrong.join(QStringLiteral("; ")), QString());
        QCOMPARE(service.pendingCount(), 0);
    }

    // The replay recorded the stretch it was about to step over, and the till was killed (or the
    // link went) before its raise stood, or after it stood with its answer lost. Meanwhile other
    // tills drew blocks past the stretch. The record is settled by whether the raise stands on the
    // server, never by where the sequence has gone since: a raise not made leaves the numbers to
    // the other till's block, and the file-numbered sale takes a new one; a raise made keeps them
    // this till's, and the other till's block comes after.
    void steppedOverRecordIsSettledByTheServer_data() {
        QTest::addColumn<bool>("made");
        QTest::newRow("the raise never made") << false;
        QTest::newRow("the raise made, its answer lost") << true;
    }
    void steppedOverRecordIsSettledByTheServer() {
        QFETCH(bool, made);
        QTemporaryDir dir;
        DatabaseService& service = openService(dir.filePath("local.db"));
        QCOMPARE(service.mode(), DbMode::postgres);
        mirror(service);
        goAway(service);
        QMap<qint64, QString> receipts;
        for (int i = 1; i <= SaleIdBlock::kSize + 1; ++i) {
            const QString note = QStringLiteral("receipt %1").arg(i);
            receipts.insert(service.adapter().insert("sales", {{"date_time", kWhen}, {"total_amount", 2.0}, {"tax_amount", 0.0},
                                                               {"payment_mode", "cash"}, {"notes", note}}),
                            note);
        }
        QCOMPARE(receipts.size(), SaleIdBlock::kSize + 1);
        const qint64 last = receipts.lastKey();
        auto server = cluster_->connect();
        const qint64 before = scalar(*server, "SELECT last_value FROM sales_id_seq");
        QVERIFY(before < last);

        const QString witness = SaleIdBlock::intendStepOver(*service.sqliteAdapter(), before, last);
        if (made) {
            PostgresAdapter replay(std::shared_ptr<PgConnection>(cluster_->connect()));
            replay.transaction([&](DatabaseAdapter& tx) {
                tx.execute(QStringLiteral("ALTER SEQUENCE sales_id_seq RESTART WITH %1").arg(last + 1));
                SaleIdBlock::witnessRaise(tx, witness, before, last);
            });
        }
        // Another till draws its block: 200 numbers of its own from where the sequence stands.
        const Row block = server->exec("SELECT MIN(n) AS lo, MAX(n) AS hi FROM "
                                       "(SELECT nextval('sales_id_seq') AS n FROM generate_series(1, 200)) AS s").rows.first();
        const qint64 otherFirst = block.value("lo").toLongLong();
        QCOMPARE(otherFirst, (made ? last : before) + 1);

        comeBack(service, cluster_->port());
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), receipts.size());
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales WHERE id BETWEEN $1 AND $2",
                        {otherFirst, block.value("hi").toLongLong()}), 0);  // none of the other till's numbers taken
        for (auto it = receipts.cbegin(); it != receipts.cend(); ++it)
            if (it.key() < otherFirst)
                QCOMPARE(server->exec("SELECT notes FROM sales WHERE id = $1", {it.key()}).rows.value(0).value("notes").toString(),
                         it.value());
        QCOMPARE(service.pendingCount(), 0);
    }

    // A restore keeps the till's own offline numbers, never the backup's: its own backup, whose
    // block held a number spent and replayed since, or another till's backup, whose block that
    // till still spends. Restored while the server is away, the till's next sale takes a number
    // no sale holds, and keeps it at the replay.
    void restoredFileGivesNoNumberTheServerHolds_data() {
        QTest::addColumn<bool>("anotherTills");
        QTest::newRow("its own backup") << false;
        QTest::newRow("another till's backup") << true;
    }
    void restoredFileGivesNoNumberTheServerHolds() {
        QFETCH(bool, anotherTills);
        QTemporaryDir dir;
        DatabaseService& service = openService(dir.filePath("local.db"));
        QCOMPARE(service.mode(), DbMode::postgres);
        const qint64 product = productAtTwo(service.adapter(), "P1");
        mirror(service);

        // The other till: a file of its own, copied from the server, with its own block.
        const QString secondPath = dir.filePath("second.db");
        auto second = std::make_shared<SqliteAdapter>(std::make_shared<SqliteConnection>(secondPath));
        local_schema::open(second->connection());
        {
            PostgresAdapter server(std::shared_ptr<PgConnection>(cluster_->connect()));
            SyncQueue::pullFromPostgres(server, *second);
            SaleIdBlock::claim(*second, "127.0.0.1");
            QCOMPARE(SaleIdBlock::topUp(server, *second, "127.0.0.1"), SaleIdBlock::kSize);
        }
        second->connection().checkpoint();
        const QString backup = anotherTills ? secondPath : BackupService::instance().createBackup();

        Receipts receipts;
        goAway(service);
        receipts.insert(sellOne(service.adapter(), product, "before the restore"), "before the restore");
        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);

        pointAt(freePort());
        BackupService::instance().restoreFromPath(backup, false);
        waitIdle(service);
        QCOMPARE(service.mode(), DbMode::sqliteOffline);
        OfflineSyncAdapter secondTill(second, {JournalIdentity::newOrigin(), {}, {}});
        for (int i = 0; i < 3; ++i) {
            const QString mine = QStringLiteral("restored %1").arg(i);
            const qint64 id = sellOne(service.adapter(), product, mine);
            QVERIFY2(!receipts.contains(id), qPrintable(QStringLiteral("number %1 given again").arg(id)));
            receipts.insert(id, mine);
            if (!anotherTills) continue;
            const QString theirs = QStringLiteral("second %1").arg(i);
            const qint64 other = sellOne(secondTill, product, theirs);
            QVERIFY2(!receipts.contains(other), qPrintable(QStringLiteral("the tills gave the same number %1").arg(other)));
            receipts.insert(other, theirs);
        }
        if (anotherTills) {
            PostgresAdapter server(std::shared_ptr<PgConnection>(cluster_->connect()));
            SyncQueue::processPending(*second, server);
        }
        comeBack(service, cluster_->port());
        auto server = cluster_->connect();
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), receipts.size());
        QCOMPARE(receiptsOnServer(*server, receipts), QString());
    }

    // A block belongs to the server it was drawn from: once the address names another, the till
    // gives none of its numbers offline, and draws a block of the new server as soon as it answers.
    // Sales online that leave the block low draw it up again at once: a busy till does not wait
    // for the next copy of the server to have numbers for its next stop.
    void onlineSalesTopTheBlockUpWhenLow() {
        SaleIdBlock::resetPace();
        QTemporaryDir dir;
        DatabaseService& service = openService(dir.filePath("local.db"));
        QVERIFY(service.isOnline());
        SqliteAdapter& local = *service.sqliteAdapter();
        QVERIFY(SaleIdBlock::remaining(local) >= SaleIdBlock::kSize);
        local.rawDelete("DELETE FROM reserved_sale_ids WHERE id > (SELECT MIN(id) + 9 FROM reserved_sale_ids)");
        QCOMPARE(SaleIdBlock::remaining(local), 10);

        const qint64 product = productAtTwo(service.adapter(), "P1");
        QVERIFY(PhoneSaleStore().store(phoneSaleOfOne(product, QStringLiteral("Eau"))) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(SaleIdBlock::remaining(local) >= SaleIdBlock::kSize / 2, 15000);
        waitIdle(service);
    }

    // A till whose block is half spent (56 of 100 left) comes back to its server: the block is
    // topped up at once, not only once half of it is gone, so its next outage of 70 sales stays
    // inside it while another till sells online under the numbers that follow: every receipt of
    // the day names its own sale on the server, none is renumbered.
    void halfSpentBlockIsToppedUpWhenTheServerAnswers() {
        SaleIdBlock::resetPace();
        QTemporaryDir dir;
        qint64 product = 0;
        DatabaseService& service = copiedWithItsBlock(dir, product);
        SqliteAdapter& local = *service.sqliteAdapter();
        auto server = cluster_->connect();

        Receipts receipts;
        const auto sellOffline = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const QString title = QStringLiteral("sale %1").arg(receipts.size() + 1);
                const qint64 id = sellOne(service.adapter(), product, title);
                QVERIFY2(!receipts.contains(id), "a number given twice");
                receipts.insert(id, title);
            }
        };
        goAway(service);
        sellOffline(44);
        QCOMPARE(SaleIdBlock::remaining(local), 56);
        // Those sales were long ago: the block's size is back to the smallest.
        SaleIdBlock::resetPace();
        LogCapture log;
        comeBack(service, cluster_->port());
        QCOMPARE(SaleIdBlock::remaining(local), SaleIdBlock::kSize);

        goAway(service);
        for (int i = 0; i < 20; ++i) {
            const qint64 id = scalar(*server, "INSERT INTO sales (date_time, total_amount, tax_amount, payment_mode) "
                                              "VALUES ($1, 2, 0, 'cash') RETURNING id", {kWhen});
            server->exec("INSERT INTO sale_items (sale_id, product_id, quantity, unit_price, title) VALUES ($1, $2, 1, 2, 'other till')",
                         {id, product});
        }
        sellOffline(70);
        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(scalar(*server, "SELECT COUNT(*) FROM sales"), receipts.size() + 20);
        QCOMPARE(receiptsOnServer(*server, receipts), QString());
        QCOMPARE(log.linesWith(QStringLiteral("is ")).filter(QStringLiteral(": sales ")).size(), 0);
    }

    void blockOfAnotherAddressIsNotGiven() {
        QTemporaryDir dir;
        qint64 product = 0;
        DatabaseService& service = copiedWithItsBlock(dir, product);
        SqliteAdapter& local = *service.sqliteAdapter();
        const qint64 highest = scalar(local, "SELECT MAX(id) FROM reserved_sale_ids");

        goAway(service);
        DbConfig::saveServerIp("localhost");
        sellOne(service.adapter(), product, "elsewhere");
        QCOMPARE(SaleIdBlock::remaining(local), 0);

        comeBack(service, cluster_->port());
        QCOMPARE(SaleIdBlock::remaining(local), SaleIdBlock::kSize);
        const qint64 fresh = scalar(local, "SELECT MIN(id) FROM reserved_sale_ids");
        QVERIFY(fresh > highest);
        goAway(service);
        QCOMPARE(sellOne(service.adapter(), product, "back"), fresh);
    }
};

KESTROVA_TEST(SaleNumbersTest)
#include "sale_numbers_test.moc"
