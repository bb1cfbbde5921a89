// The closing record over the real table of each engine: every column read and written back, the
// empty values of an old or partial row, and values of the wrong kind.
#include "core/models/cashier_closing.h"
#include "core/models/row_reader.h"
#include "core/services/cashier_close_service.h"
#include "core/utils/clock.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

class CashierClosingRecordTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Clock::reset(); }

    // A row as the engine gives it back reads into the record and out again unchanged: the one
    // column list is the table's, and the engine's value kinds are the record's.
    void tableRowRoundTrip_data() { test::addEngineRows(); }
    void tableRowRoundTrip() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        Clock::setFixed(QDateTime(QDate(2026, 3, 14), QTime(19, 30)));
        db.adapter().insert("sales", {{"date_time", "2026-03-14T10:00:00.000"}, {"total_amount", 1234.5},
                                      {"tax_amount", 0.0}, {"payment_mode", "cash"}});
        CashierCloseService::instance().closeDay(Clock::now(), QString("Fond recompté"), 6200);
        db.adapter().insert("cashier_closings", {{"date", "2026-03-13"}, {"closed_at", "2026-03-13T20:00:00.000"}});

        const Rows rows = db.adapter().query("cashier_closings", {.orderBy = "date DESC"});
        QCOMPARE(rows.size(), 2);
        QStringList stored = rows[0].keys();
        QStringList listed = CashierClosing::columns();
        stored.sort();
        listed.sort();
        QCOMPARE(listed, stored);
        for (const Row& row : rows) QCOMPARE(CashierClosing::fromMap(row).toMap(), row);

        const CashierClosing closed = CashierClosing::fromMap(rows[0]);
        QCOMPARE(closed.date, QString("2026-03-14"));
        QCOMPARE(closed.totalCashSales, 1234.5);
        QCOMPARE(closed.expectedCash, 6234.5);
        QCOMPARE(closed.countedCash.value_or(-1), 6200.0);
        QCOMPARE(closed.difference.value_or(0), -34.5);
        QCOMPARE(closed.notes.value_or(QString()), QString("Fond recompté"));
        QCOMPARE(closed.closedAt, QString("2026-03-14T19:30:00.000"));

        // A row stored without its figures: amounts 0, no count, no gap, no notes.
        const CashierClosing bare = CashierClosing::fromMap(rows[1]);
        QCOMPARE(bare.expectedCash, 0.0);
        QVERIFY(!bare.countedCash && !bare.difference && !bare.notes);
        QCOMPARE(bare.countedOrZero(), 0.0);
    }

    // Keys a caller left out read as empty; a value of another kind is refused.
    void partialAndWrongRows() {
        const CashierClosing empty = CashierClosing::fromMap({{"id", qint64(4)}});
        QCOMPARE(empty.id.value_or(0), qint64(4));
        QCOMPARE(empty.date, QString());
        QCOMPARE(empty.totalExpenses, 0.0);
        QVERIFY(!empty.countedCash);
        QVERIFY(!CashierClosing().toMap().contains("id"));
        QVERIFY(CashierClosing().toMap().value("counted_cash").isNull());
        QVERIFY_THROWS_EXCEPTION(InvalidRecord, CashierClosing::fromMap({{"expected_cash", "5000"}}));
        QVERIFY_THROWS_EXCEPTION(InvalidRecord, CashierClosing::fromMap({{"date", qint64(20260314)}}));
    }
};

KESTROVA_TEST(CashierClosingRecordTest)
#include "cashier_closing_test.moc"
