// The day's cash figures and the closings, on the local file and on the server.
#include "core/database/database_service.h"
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/config_repository.h"
#include "core/services/cashier_close_service.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "test_database.h"
#include "test_registry.h"

#include <QElapsedTimer>
#include <QTest>
#include <cmath>
#include <atomic>
#include <ctime>
#include <thread>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

// The tests also spell this day out as "2026-03-14" and "14/03/2026" in stamps and expected
// messages, so a change here has to be carried through to those texts.
const QDate kDay(2026, 3, 14);

// Length chooses the format: "18:30" has five characters and reads as HH:mm, while anything longer
// must carry seconds and milliseconds, as in "19:42:10.500". The result is in the process's local
// time zone.
QDateTime at(const QDate& day, const QString& time) {
    return QDateTime(day, QTime::fromString(time, time.size() > 5 ? "HH:mm:ss.zzz" : "HH:mm"));
}

// Inserts straight through the adapter, so a test can store amounts such as zero or a negative
// total, and any moment it likes, whatever the clock says.
void sell(DatabaseAdapter& db, const QString& when, double total, const QString& mode, bool cancelled = false) {
    db.insert("sales", {{"date_time", when}, {"total_amount", total}, {"tax_amount", 0.0}, {"payment_mode", mode},
                        {"is_cancelled", cancelled ? 1 : 0}});
}

void spend(DatabaseAdapter& db, const QString& day, double amount, const QString& mode) {
    db.insert("expenses", {{"date", day}, {"category", "autre"}, {"label", "Achat"}, {"amount", amount},
                           {"payment_mode", mode}, {"created_at", day + "T08:00:00.000"}});
}

// A null counted stands for a closing whose drawer was not counted. Columns not listed, such as
// difference and notes, are left unset, so a test that needs them writes them itself.
qint64 storeClosing(DatabaseAdapter& db, const QString& day, const QVariant& counted, double expected = 5000) {
    return db.insert("cashier_closings", {{"date", day}, {"expected_cash", expected}, {"counted_cash", counted},
                                          {"closed_at", day + "T20:00:00.000"}});
}

// A null value deletes the key, which keeps "no setting" apart from "setting with empty text"; the
// openingSetting rows test both.
void setOpeningDefault(TestDatabase& db, const QVariant& value) {
    if (value.isNull()) db.adapter().remove("config", "key = ?", {"opening_cash_default"});
    else ConfigRepository().setValue("opening_cash_default", value.toString());
}

// Sales, expenses and an earlier closing given as short texts: "cash 1200.50", "cash 500 cancelled",
// "card 300 @23:59:59.999" (another time of the day), "cash 80 -1" (the day before), "card 40 +1".
void seed(DatabaseAdapter& db, const QStringList& sales, const QStringList& expenses) {
    // The first two words are mode and amount; the others may come in either order. "cash 80 -1
    // @23:59:59.999" becomes 80 in cash on 13 March, one millisecond before midnight. Without
    // extras a sale falls on kDay at 10:00. A word that is neither "cancelled" nor a time is read
    // as a number of days, and toInt gives 0 for text it cannot read.
    for (const QString& s : sales) {
        const QStringList p = s.split(' ');
        QDate day = kDay;
        QString time = "10:00:00.000";
        bool cancelled = false;
        for (const QString& extra : p.mid(2)) {
            if (extra == "cancelled") cancelled = true;
            else if (extra.startsWith('@')) time = extra.mid(1);
            else day = kDay.addDays(extra.toInt());
        }
        sell(db, dayText(day) + "T" + time, p.at(1).toDouble(), p.at(0), cancelled);
    }
    // An expense has a date but no time of sale, so its only extra is a day offset in third place:
    // "cash 30 -1" is spent on 13 March.
    for (const QString& e : expenses) {
        const QStringList p = e.split(' ');
        spend(db, dayText(p.size() > 2 ? kDay.addDays(p.at(2).toInt()) : kDay), p.at(1).toDouble(), p.at(0));
    }
}

// Sets the process's local time zone for one test and puts the previous one back.
class LocalZone {
public:
    // The old value is saved in the initialisers, before the body overwrites it. tzset makes the C
    // library read TZ again; setting the variable alone need not change the zone it already holds.
    explicit LocalZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), previous_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // Runs on an early return from a failed check too, so the zone does not leak into later tests.
    ~LocalZone() {
        if (had_) qputenv("TZ", previous_);
        else qunsetenv("TZ");
        tzset();
    }

private:
    // Tells a TZ that was unset from one set to empty text, since previous_ is empty in both
    // cases.
    bool had_;
    QByteArray previous_;
};

// A wrong number of closings is only logged here. With none the caller gets an empty Row, so its
// checks on the values fail; with several it gets the first, so a test that depends on the count
// must check it separately.
Row onlyClosing(DatabaseAdapter& db) {
    const Rows rows = db.query("cashier_closings");
    if (rows.size() != 1) qWarning() << "closings:" << rows.size();
    return rows.value(0);
}

// Another till on its own connection: it opens a transaction, writes its closing of the day and
// holds it uncommitted until `release` says the till under test has started its own closing (on
// the server: until that till's statement waits behind this transaction), then commits.
class OtherTill {
public:
    // The connections are opened inside the thread that uses them. The lambda holds this and a
    // reference to db, so both must outlive the thread, which the join in the destructor ensures
    // as long as db is declared before the OtherTill.
    OtherTill(TestDatabase& db, const QString& day) {
        thread_ = std::thread([this, &db, day] {
            try {
                std::shared_ptr<PgConnection> pg;
                std::unique_ptr<PgConnection> watcher;
                std::unique_ptr<DatabaseAdapter> store;
                if (db.engine() == "postgres") {
                    pg = db.serverSchema()->connect();
                    // The watcher is a session of its own, outside the open transaction: within a
                    // transaction PostgreSQL keeps showing the activity list as it was first read,
                    // so a new waiter might not appear.
                    watcher = db.serverSchema()->connect();
                    store = std::make_unique<PostgresAdapter>(pg);
                } else {
                    // A second connection to the same local file, so the two tills meet at
                    // SQLite's own file locking rather than inside one connection.
                    store = std::make_unique<SqliteAdapter>(std::make_shared<SqliteConnection>(db.localPath()));
                }
                // The server process behind the connection that will hold the row, which is the
                // number pg_blocking_pids reports for a session waiting on it. It stays null on
                // SQLite, where nothing uses it.
                const QVariant pid = pg ? pg->exec("SELECT pg_backend_pid() AS pid").rows.first().value("pid") : QVariant();
                store->transaction([&](DatabaseAdapter& tx) {
                    tx.insert("cashier_closings", {{"date", day}, {"expected_cash", 5000.0}, {"counted_cash", 5100.0},
                                                   {"difference", 100.0}, {"notes", "Autre caisse"},
                                                   {"closed_at", day + "T19:00:00.000"}});
                    // Raised only after the insert, so a test that has seen it knows that the row
                    // is written and still uncommitted.
                    held_ = true;
                    while (!release_) std::this_thread::yield();
                    // The server's lock wait shows once the other till's insert reaches our row
                    // (bounded: a till that never gets there must not hang the test).
                    QElapsedTimer waited;
                    waited.start();
                    // A count of 0 means that no session is waiting for ours yet, so the
                    // transaction stays open. On SQLite watcher is null and the loop ends at once,
                    // which leaves release_ as the only signal there.
                    while (watcher && waited.elapsed() < 10000 && watcher->exec("SELECT count(*) AS n FROM pg_stat_activity WHERE $1 = ANY(pg_blocking_pids(pid))",
                                                    {pid}).rows.first().value("n").toInt() == 0) {
                        std::this_thread::yield();
                    }
                });
            } catch (const std::exception& e) {
                // The text is stored before the flag is raised, so a thread that sees the flag
                // also sees the error.
                error_ = errorText(e);
                // Without this a failure before the insert would leave waitHeld waiting out its
                // full 10 seconds, instead of returning false with the error at hand.
                held_ = true;
            }
            // Reached after a commit and after an error alike, so waitDone looks at error_ to tell
            // them apart.
            done_ = true;
        });
    }
    ~OtherTill() {
        // Must come before the join: if a failed check leaves the test early, the thread is still
        // looping on release_ and the join would never return. The join itself is required,
        // because destroying a std::thread that is still joinable ends the program.
        release_ = true;
        thread_.join();
    }
    // The flag is tested first, so error_ is not read here while the thread may still be writing
    // it. False means either a 10 second timeout with an empty error, or a failure described by
    // error().
    bool waitHeld() { return QTest::qWaitFor([this] { return held_.load(); }, 10000) && error_.isEmpty(); }
    void release() { release_ = true; }
    bool waitDone() { return QTest::qWaitFor([this] { return done_.load(); }, 10000) && error_.isEmpty(); }
    QString error() const { return error_; }

private:
    std::atomic<bool> held_{false}, release_{false}, done_{false};
    QString error_;
    std::thread thread_;
};

} // namespace

// Each test creates its own TestDatabase and then calls the one shared CashierCloseService, which
// is not handed the database. Tests write their starting rows directly through the adapter, so the
// service is judged on rows it did not produce. Time comes from two places: the moment passed to a
// method selects the day, while Clock supplies "now" for isClosedToday and for the stored
// closed_at.
class CashierCloseServiceTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, even a failed one, so a clock
    // fixed by one test does not stay fixed for the next.
    void cleanup() { Clock::reset(); }

    // Qt Test pairs this with dayStats by name and runs that function once for each row added
    // here.
    void dayStats_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("sales");
        QTest::addColumn<QStringList>("expenses");
        QTest::addColumn<QVariant>("earlierCounted");  // the closing of two weeks back; null: none
        QTest::addColumn<QList<double>>("sums");       // cash, card, check, cash expenses, opening, expected
        QTest::addColumn<qint64>("count");
        struct Case {
            const char* name;
            QStringList sales, expenses;
            QVariant earlier;
            QList<double> sums;
            qint64 count;
        };
        // Expected cash is opening plus cash sales minus cash expenses; card and check sales stay
        // out of it. In "earlier closing opens" that is 7200 + 1000 - 200 = 8000, with the 500 by
        // card left aside. With no earlier closing the opening is 5000, so "expenses above the
        // drawer" gives 5000 + 100 - 6000 = -900, which is not raised to zero.
        const QList<Case> cases{
            {"empty day", {}, {}, {}, {0, 0, 0, 0, 5000, 5000}, 0},
            {"three modes", {"cash 1200.50", "cash 99.50", "card 2300", "check 1450.25"}, {}, {},
             {1300, 2300, 1450.25, 0, 5000, 6300}, 4},
            {"cancelled still counted", {"cash 500 cancelled", "card 100"}, {}, {}, {500, 100, 0, 0, 5000, 5500}, 2},
            {"zero and negative left out", {"cash 0", "cash -120", "card -5", "cash 10"}, {}, {},
             {10, 0, 0, 0, 5000, 5010}, 1},
            {"another mode counted only", {"transfer 700", "cash 20"}, {}, {}, {20, 0, 0, 0, 5000, 5020}, 2},
            {"only the calendar day", {"cash 80 -1 @23:59:59.999", "cash 1 @00:00:00.000", "cash 2 @23:59:59.999", "cash 40 +1 @00:00:00.000"},
             {}, {}, {3, 0, 0, 0, 5000, 5003}, 2},
            {"cash expenses only", {"cash 1000"}, {"cash 250.75", "card 400", "transfer 90", "cash 30 -1"}, {},
             {1000, 0, 0, 250.75, 5000, 5749.25}, 1},
            {"expenses above the drawer", {"cash 100"}, {"cash 6000"}, {}, {100, 0, 0, 6000, 5000, -900}, 1},
            {"earlier closing opens", {"cash 1000", "card 500"}, {"cash 200"}, 7200.0, {1000, 500, 0, 200, 7200, 8000}, 2},
            {"cents add up", {"cash 0.01", "cash 16.26", "cash 0.73"}, {}, {}, {17, 0, 0, 0, 5000, 5017}, 3},
        };
        for (const QString& engine : QStringList{"sqlite", "postgres"}) {
            // On a developer's machine without a server the postgres rows are left out. Under CI
            // they are added all the same, so that KESTROVA_REQUIRE_PG in the test deals with the
            // missing server instead of the rows vanishing unnoticed.
            if (engine == "postgres" && !test::hasPostgres() && qEnvironmentVariable("CI") != "true") continue;
            for (const Case& c : cases)
                QTest::newRow(qPrintable(engine + ": " + c.name))
                    << engine << c.sales << c.expenses << c.earlier << c.sums << c.count;
        }
    }
    void dayStats() {
        QFETCH(QString, engine);
        QFETCH(QStringList, sales);
        QFETCH(QStringList, expenses);
        QFETCH(QVariant, earlierCounted);
        QFETCH(QList<double>, sums);
        QFETCH(qint64, count);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        TestDatabase db(engine);
        seed(db.adapter(), sales, expenses);
        // An invalid variant means that the row wants no earlier closing. The closing is placed 14
        // days back because the opening comes from the latest earlier one, not necessarily from
        // the day before.
        if (earlierCounted.isValid()) storeClosing(db.adapter(), dayText(kDay.addDays(-14)), earlierCounted);

        // The hour only helps to name the day: a sale at 23:59:59.999 is expected in these figures
        // although they are asked for at 18:30.
        const DayStats s = CashierCloseService::instance().computeDayStats(at(kDay, "18:30"));
        const QList<double> got{s.totalCashSales, s.totalCardSales, s.totalCheckSales, s.totalCashExpenses,
                                s.openingCash, s.expectedCash};
        QCOMPARE(got, sums);
        QCOMPARE(s.saleCount, count);
        // The total covers the three named modes only. With "transfer 700" and "cash 20" it is 20,
        // although both sales are in saleCount.
        QCOMPARE(s.totalSales(), sums[0] + sums[1] + sums[2]);
    }

    void openingSetting_data() {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<double>("opening");
        QTest::newRow("missing") << QVariant() << 5000.0;
        QTest::newRow("empty") << QVariant("") << 5000.0;
        QTest::newRow("not a number") << QVariant("abc") << 5000.0;
        // A general number parser would read this as 3000; the setting accepts plain decimal
        // notation only and otherwise falls back to 5000.
        QTest::newRow("exponent") << QVariant("3e3") << 5000.0;
        QTest::newRow("decimal") << QVariant("3000.5") << 3000.5;
    }
    void openingSetting() {
        QFETCH(QVariant, setting);
        QFETCH(double, opening);
        TestDatabase db;
        setOpeningDefault(db, setting);
        const DayStats s = CashierCloseService::instance().computeDayStats(at(kDay, "12:00"));
        QCOMPARE(s.openingCash, opening);
        // With no sales and no expenses the expected cash is the opening itself, so the setting
        // must reach both figures.
        QCOMPARE(s.expectedCash, opening);
    }

    // Only the latest strictly earlier closing opens the day; an empty count there falls back to
    // the setting, however old a counted closing lies behind it.
    void openingFromClosings() {
        TestDatabase db;
        auto& service = CashierCloseService::instance();
        setOpeningDefault(db, "4000");
        storeClosing(db.adapter(), dayText(kDay.addDays(-20)), 6100.0);
        storeClosing(db.adapter(), dayText(kDay.addDays(-14)), 7200.0);
        storeClosing(db.adapter(), dayText(kDay.addDays(3)), 9999.0);  // later: ignored
        QCOMPARE(service.computeDayStats(at(kDay, "09:00")).openingCash, 7200.0);
        QCOMPARE(service.computeDayStats(at(kDay.addDays(-14), "09:00")).openingCash, 6100.0);  // not its own

        storeClosing(db.adapter(), dayText(kDay.addDays(-1)), QVariant());
        // The uncounted closing of 13 March is now the latest before kDay, so the opening drops
        // from the 7200 of 28 February to the 4000 of the setting. The search does not go on to an
        // older closing that has a count.
        QCOMPARE(service.computeDayStats(at(kDay, "09:00")).openingCash, 4000.0);
    }

    void closeDay_data() { test::addEngineRows(); }
    void closeDay() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        auto& service = CashierCloseService::instance();
        seed(db.adapter(), {"cash 1200", "card 800", "check 300"}, {"cash 150"});
        // Milliseconds are given so that closed_at can be compared as exact text further down.
        Clock::setFixed(at(kDay, "19:42:10.500"));
        QVERIFY(!service.isClosedToday());

        // Expected cash is 5000 + 1200 - 150 = 6050. The difference is counted minus expected,
        // 6000 - 6050 = -50, so a negative value means money short in the drawer.
        service.closeDay(Clock::now(), QString("Fond recompté"), 6000);
        const Row row = onlyClosing(db.adapter());
        QCOMPARE(row.value("date").toString(), QString("2026-03-14"));
        QCOMPARE(row.value("opening_cash").toDouble(), 5000.0);
        QCOMPARE(row.value("total_cash_sales").toDouble(), 1200.0);
        QCOMPARE(row.value("total_card_sales").toDouble(), 800.0);
        QCOMPARE(row.value("total_check_sales").toDouble(), 300.0);
        QCOMPARE(row.value("total_expenses").toDouble(), 150.0);
        QCOMPARE(row.value("expected_cash").toDouble(), 6050.0);
        QCOMPARE(row.value("counted_cash").toDouble(), 6000.0);
        QCOMPARE(row.value("difference").toDouble(), -50.0);
        QCOMPARE(row.value("notes").toString(), QString("Fond recompté"));
        QCOMPARE(row.value("closed_at").toString(), QString("2026-03-14T19:42:10.500"));
        QVERIFY(service.isClosedToday());
        QCOMPARE(service.getTodayClosing()->value("id"), row.value("id"));
        QCOMPARE(service.getClosingById(row.value("id").toLongLong())->value("date"), row.value("date"));

        // The count of a closing's sales stops at the closing: a sale made after it is not one of them.
        sell(db.adapter(), "2026-03-14T19:50:00.000", 75, "cash");
        sell(db.adapter(), "2026-03-14T19:42:10.500", 0, "cash");  // free: never counted
        // The three seeded sales at 10:00 precede closed_at, while the 75 at 19:50 follows it. The
        // day's own figures have no such limit and reach 4 with that sale.
        QCOMPARE(service.saleCountOf(row), qint64(3));
        QCOMPARE(service.computeDayStats(at(kDay, "20:00")).saleCount, qint64(4));

        // The next day opens with what was counted.
        QCOMPARE(service.computeDayStats(at(kDay.addDays(1), "08:00")).openingCash, 6000.0);
    }

    // A counted 0 and no notes store 0, the whole expected amount as the gap, and no notes; a
    // negative expected amount is stored as it is.
    void closeDayEdges() {
        TestDatabase db;
        auto& service = CashierCloseService::instance();
        seed(db.adapter(), {"cash 100"}, {"cash 6000"});
        // The drawer is expected to hold 5000 + 100 - 6000 = -900, and a count of 0 lies 900 above
        // it. The 0 must be stored as a real count, since a null would send the next day's opening
        // back to the setting.
        service.closeDay(at(kDay, "21:00"), std::nullopt, 0);
        Row row = onlyClosing(db.adapter());
        QCOMPARE(row.value("expected_cash").toDouble(), -900.0);
        QCOMPARE(row.value("counted_cash").toDouble(), 0.0);
        QCOMPARE(row.value("difference").toDouble(), 900.0);
        QVERIFY(row.value("notes").isNull());

        // The closing journalled for the server like any write of the offline till.
        const Rows journal = db.service().sqliteAdapter()->query(
            "sync_queue", {.where = "table_name = ?", .whereArgs = {"cashier_closings"}});
        // The query is limited to this table, so entries for other tables cannot affect the count;
        // one closing must give exactly one entry.
        QCOMPARE(journal.size(), 1);
    }

    // Past midnight the closing is the new day's, with that day's own figures.
    void closeAfterMidnight() {
        TestDatabase db;
        auto& service = CashierCloseService::instance();
        seed(db.adapter(), {"cash 900 @23:50:00.000", "card 60 +1 @00:10:00.000"}, {});
        Clock::setFixed(at(kDay.addDays(1), "00:30"));
        // 14 March was never closed, yet its 900 in cash must not slip into the closing of the
        // 15th, which holds only the 60 by card.
        service.closeDay(Clock::now(), std::nullopt, 5000);
        const Row row = onlyClosing(db.adapter());
        QCOMPARE(row.value("date").toString(), QString("2026-03-15"));
        QCOMPARE(row.value("total_cash_sales").toDouble(), 0.0);
        QCOMPARE(row.value("total_card_sales").toDouble(), 60.0);
        QVERIFY(service.isClosedToday());
    }

    // A day is the calendar day of the shop's clock, 23 hours long when the clocks go forward and
    // 25 when they go back: the sales of its last hour are in, those just past midnight are not.
    void daylightSavingDay_data() {
        QTest::addColumn<QDate>("day");
        QTest::newRow("clocks forward") << QDate(2026, 3, 29);
        QTest::newRow("clocks back") << QDate(2026, 10, 25);
    }
    void daylightSavingDay() {
        QFETCH(QDate, day);
        // Set before the first date is converted, and declared before the database so that it is
        // undone after it.
        const LocalZone paris("Europe/Paris");
        // Confirms that the zone took effect and that its offset really changes between 00:30 and
        // 12:00. Without that change the test would run on an ordinary day and prove nothing.
        QVERIFY(QDateTime(day, QTime(0, 30)).offsetFromUtc() != QDateTime(day, QTime(12, 0)).offsetFromUtc());
        TestDatabase db;
        auto& service = CashierCloseService::instance();
        // The stamps are wall-clock text without an offset, so a sale belongs to the date it
        // shows, however long that day lasted.
        auto stamp = [](const QDate& d, const char* time) { return dayText(d) + "T" + time; };
        sell(db.adapter(), stamp(day.addDays(-1), "23:59:59.999"), 1, "cash");
        sell(db.adapter(), stamp(day, "00:00:00.000"), 10, "cash");
        sell(db.adapter(), stamp(day, "01:30:00.000"), 20, "card");  // before the clocks change
        sell(db.adapter(), stamp(day, "23:30:00.000"), 40, "cash");  // in the day's last hour
        sell(db.adapter(), stamp(day.addDays(1), "00:30:00.000"), 80, "cash");

        const DayStats s = service.computeDayStats(QDateTime(day, QTime(12, 0)));
        // 10 + 40 in cash and 20 by card make three sales. The 1 from the evening before and the
        // 80 from after midnight show up as a wrong sum if either edge of the day shifts by an
        // hour.
        QCOMPARE(s.totalCashSales, 50.0);
        QCOMPARE(s.totalCardSales, 20.0);
        QCOMPARE(s.saleCount, qint64(3));

        // An instant given in UTC belongs to the local day it falls in.
        const QDateTime lastHour = QDateTime(day, QTime(23, 45)).toUTC();
        // 23:45 in Paris is 21:45 UTC on the spring date and 22:45 UTC on the autumn one.
        QCOMPARE(CashierCloseService::dayKey(lastHour), dayText(day));
        service.closeDay(lastHour, std::nullopt, 5050);
        const Row row = onlyClosing(db.adapter());
        QCOMPARE(row.value("date").toString(), dayText(day));
        QCOMPARE(row.value("total_cash_sales").toDouble(), 50.0);

        // This is 00:15 of the next day in Paris, while UTC still shows the old date: 22:15 on 29
        // March, 23:15 on 25 October. A key taken from the UTC date would therefore give the wrong
        // day here.
        const QDateTime pastMidnight = lastHour.addSecs(30 * 60);
        QCOMPARE(CashierCloseService::dayKey(pastMidnight), dayText(day.addDays(1)));
        const DayStats next = service.computeDayStats(pastMidnight);
        QCOMPARE(next.totalCashSales, 80.0);
        // The count of 5050 just stored for the previous day opens this one, so closing and
        // reading agree on where the day ends.
        QCOMPARE(next.openingCash, 5050.0);
    }

    // A day already closed keeps its first closing, on both engines, and the caller is told.
    void secondClosingRefused_data() { test::addEngineRows(); }
    void secondClosingRefused() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        auto& service = CashierCloseService::instance();
        service.closeDay(at(kDay, "19:00"), QString("Premier"), 5000);
        const Row first = onlyClosing(db.adapter());
        // Only RuleViolation is caught, so a raw database error about the duplicate day is not
        // mistaken for the refusal, and the message is checked as the user would read it.
        try {
            service.closeDay(at(kDay, "19:05"), QString("Second"), 4000);
            QFAIL("a second closing of the day was stored");
        } catch (const RuleViolation& e) {
            QCOMPARE(e.message(), QString("La journée du 14/03/2026 est déjà clôturée"));
        }
        // Compares the whole row, so the second attempt may not alter the notes, the count or the
        // closing time of the first.
        QCOMPARE(onlyClosing(db.adapter()), first);
    }

    // Two tills close the same day at once: the one that commits first keeps its closing, the other
    // is told in French that the day is closed and stores nothing (no journal entry either).
    void racingClosings_data() { test::addEngineRows(); }
    void racingClosings() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        auto& service = CashierCloseService::instance();
        seed(db.adapter(), {"cash 1200"}, {});
        Clock::setFixed(at(kDay, "19:00"));
        // Taken before the other till writes. Its figures stay correct throughout, as a closing
        // changes neither sales nor expenses, so the expected refusal concerns the closed day and
        // not outdated figures.
        const DayStats shown = service.computeDayStats(Clock::now());
        QString refusal;
        {
            // The inner block makes the destructor join the other thread before the stored rows
            // are examined.
            OtherTill other(db, "2026-03-14");
            QVERIFY2(other.waitHeld(), qPrintable(other.error()));
            // Must precede closeDay, which may block this thread until the other transaction ends.
            // Released afterwards, the two tills would wait for each other. On the server the
            // other till still holds its row until it sees someone waiting for it.
            other.release();
            try {
                service.closeDay(Clock::now(), QString("Cette caisse"), 6200, shown);
            } catch (const RuleViolation& e) {
                refusal = e.message();
            }
            // Confirms that the other till committed without error; otherwise the missing closing
            // of this till could not be put down to the race.
            QVERIFY2(other.waitDone(), qPrintable(other.error()));
        }
        QCOMPARE(refusal, QString("La journée du 14/03/2026 est déjà clôturée"));
        const Row kept = onlyClosing(db.adapter());
        QCOMPARE(kept.value("notes").toString(), QString("Autre caisse"));
        QCOMPARE(kept.value("counted_cash").toDouble(), 5100.0);
        QVERIFY(service.isClosedToday());
        // The journal belongs to the local file, so it is checked on that engine only. No closing
        // entry at all is expected there, which also covers the one the other till inserted
        // through its bare adapter.
        if (engine == "sqlite")
            QVERIFY(db.service().sqliteAdapter()->query("sync_queue", {.where = "table_name = ?", .whereArgs = {"cashier_closings"}}).isEmpty());
    }

    // A closing checks the figures it was shown: a sale or an expense stored since refuses it with
    // the new figures, and nothing is stored until it is asked again with them. The day closed is
    // the one shown, even once the clock has passed midnight.
    void shownFiguresChecked_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("change");
        QTest::addColumn<double>("expected");  // the fresh expected cash
        for (const QString& engine : QStringList{"sqlite", "postgres"}) {
            if (engine == "postgres" && !test::hasPostgres() && qEnvironmentVariable("CI") != "true") continue;
            // The figures shown expect 5000 + 1000 = 6000. A cash sale of 1150 makes it 7150 and a
            // cash expense of 100 makes it 5900. The card sale of 40 leaves 6000 unchanged but
            // must still be refused, which shows that all the figures are compared and not just
            // the expected cash.
            QTest::newRow(qPrintable(engine + ": cash sale")) << engine << "sale" << 7150.0;
            QTest::newRow(qPrintable(engine + ": cash expense")) << engine << "expense" << 5900.0;
            QTest::newRow(qPrintable(engine + ": card sale")) << engine << "card" << 6000.0;
        }
    }
    void shownFiguresChecked() {
        QFETCH(QString, engine);
        QFETCH(QString, change);
        QFETCH(double, expected);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        TestDatabase db(engine);
        auto& service = CashierCloseService::instance();
        seed(db.adapter(), {"cash 1000"}, {});
        // The figures are displayed one minute before midnight and the clock is later moved to 17
        // seconds past it, so the day shown and the current day differ when the closing is asked
        // for.
        const QDateTime opened = at(kDay, "23:59:00.000");
        const DayStats shown = service.computeDayStats(opened);
        QCOMPARE(shown.expectedCash, 6000.0);
        if (change == "sale") sell(db.adapter(), "2026-03-14T23:59:30.000", 1150, "cash");
        if (change == "expense") spend(db.adapter(), "2026-03-14", 100, "cash");
        if (change == "card") sell(db.adapter(), "2026-03-14T23:59:30.000", 40, "card");
        Clock::setFixed(at(kDay.addDays(1), "00:00:17.000"));
        sell(db.adapter(), "2026-03-15T00:00:05.000", 300, "cash");  // the new day's: not in the closed day

        DayStats fresh;
        try {
            service.closeDay(opened, std::nullopt, 6000, shown);
            QFAIL("a closing with outdated figures was stored");
        } catch (const DayFiguresChanged& e) {
            QCOMPARE(e.message(), QString("Les chiffres du 14/03/2026 ont changé depuis leur affichage : vérifiez-les puis "
                                          "validez à nouveau"));
            fresh = e.stats();
        }
        QCOMPARE(fresh.expectedCash, expected);
        // The refusal must carry complete figures, still for 14 March, so that the caller can show
        // them and send them back without another read.
        QCOMPARE(fresh, service.computeDayStats(opened));
        QVERIFY(db.adapter().query("cashier_closings").isEmpty());

        // Hands back the figures from the refusal. Nothing was stored in between, so they match
        // and the same closing now goes through.
        service.closeDay(opened, std::nullopt, 6000, fresh);
        const Row row = onlyClosing(db.adapter());
        QCOMPARE(row.value("date").toString(), QString("2026-03-14"));
        QCOMPARE(row.value("expected_cash").toDouble(), expected);
        // By row this gives 6000 - 7150 = -1150 for the sale, 6000 - 5900 = 100 for the expense
        // and 0 for the card sale.
        QCOMPARE(row.value("difference").toDouble(), 6000 - expected);
        // The date comes from the moment passed in, the closing time from the clock, so the two
        // can lie on different days.
        QCOMPARE(row.value("closed_at").toString(), QString("2026-03-15T00:00:17.000"));
        QVERIFY(!service.isClosedToday());  // the new day is still open
        QCOMPARE(service.computeDayStats(Clock::now()).openingCash, 6000.0);
    }

    void updateClosing_data() { test::addEngineRows(); }
    void updateClosing() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        auto& service = CashierCloseService::instance();
        const qint64 id = storeClosing(db.adapter(), "2026-03-10", 5100.0, 5000);
        // 777 matches no figures of this closing. Were the old difference kept or adjusted, the
        // later check for 4800 - 5000 = -200 would fail.
        db.adapter().update("cashier_closings", {{"difference", 777.0}, {"notes", "avant"}}, "id = ?", {id});
        const Row before = *service.getClosingById(id);

        // Passing no notes clears "avant" instead of keeping it: an update replaces the notes as
        // well as the count.
        service.updateClosing(id, std::nullopt, 4800);
        Row after = *service.getClosingById(id);
        QCOMPARE(after.value("counted_cash").toDouble(), 4800.0);
        QCOMPARE(after.value("difference").toDouble(), -200.0);
        QVERIFY(after.value("notes").isNull());
        // A correction leaves the day, its expected and opening cash and the original closing time
        // as they were.
        for (const char* kept : {"date", "expected_cash", "opening_cash", "closed_at"}) QCOMPARE(after.value(kept), before.value(kept));

        try {
            service.updateClosing(id + 100, QString("x"), 1);
            QFAIL("a missing closing was updated");
        } catch (const RuleViolation& e) {
            QCOMPARE(e.message(), QString("Clôture introuvable (id=%1)").arg(id + 100));
        }
        // The failed update must not have touched the one closing that does exist.
        QCOMPARE(*service.getClosingById(id), after);
    }

    // A count past 1 000 000 000, or not a number, is refused by closing and by correcting, on
    // both engines: nothing is stored or changed. The bound itself is kept.
    void countedBeyondBound_data() { test::addEngineRows(); }
    void countedBeyondBound() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        auto& service = CashierCloseService::instance();
        const qint64 id = storeClosing(db.adapter(), "2026-03-10", 5100.0, 5000);
        const Row before = *service.getClosingById(id);
        // One cent above the bound, a far larger number, not-a-number and infinity. NaN needs its
        // own case because every ordering comparison with it is false, so a bare "greater than the
        // maximum" test would let it pass.
        for (double counted : {1e9 + 0.01, 6129999995024.0, std::nan(""), HUGE_VAL}) {
            const QString what = QString::number(counted, 'f', 2);
            try {
                service.closeDay(at(kDay, "19:00"), QString("Scan"), counted);
                QFAIL(qPrintable("closed with " + what));
            } catch (const RuleViolation& e) {
                QCOMPARE(e.message(), QString("Montant hors limites (1 000 000 000 au plus)"));
            }
            try {
                service.updateClosing(id, QString("Scan"), counted);
                QFAIL(qPrintable("corrected to " + what));
            } catch (const RuleViolation& e) {
                QCOMPARE(e.message(), QString("Montant hors limites (1 000 000 000 au plus)"));
            }
        }
        QCOMPARE(db.adapter().query("cashier_closings").size(), 1);
        // After eight refusals the table still holds its single closing, unchanged in every
        // column.
        QCOMPARE(*service.getClosingById(id), before);

        service.updateClosing(id, std::nullopt, 1e9);
        QCOMPARE(service.getClosingById(id)->value("counted_cash").toDouble(), 1e9);
        // Also shows that the refused attempts left kDay open; otherwise this closing would be
        // turned away as a second one.
        service.closeDay(at(kDay, "19:00"), std::nullopt, 1e9);
        QCOMPARE(db.adapter().query("cashier_closings").size(), 2);
    }

    void deleteAndHistory() {
        TestDatabase db;
        auto& service = CashierCloseService::instance();
        Clock::setFixed(at(kDay, "20:00"));
        // Stores 31 closings, from 12 February to 14 March. The history returns 30 with the newest
        // first, so its last entry is 13 February and the oldest closing drops out.
        for (int i = 30; i >= 0; --i) storeClosing(db.adapter(), dayText(kDay.addDays(-i)), 5000.0);
        const Rows history = service.getClosingHistory();
        QCOMPARE(history.size(), 30);
        QCOMPARE(history.first().value("date").toString(), QString("2026-03-14"));
        QCOMPARE(history.last().value("date").toString(), dayText(kDay.addDays(-29)));

        service.deleteClosing(99999);  // nothing there: no failure
        QCOMPARE(db.adapter().query("cashier_closings").size(), 31);
        // The first entry of the history is today's closing, so isClosedToday must turn false once
        // it is deleted.
        service.deleteClosing(history.first().value("id").toLongLong());
        QVERIFY(!service.isClosedToday());
        QVERIFY(!service.getTodayClosing());
        service.closeDay(Clock::now(), std::nullopt, 5000);  // the day can be closed again
        QVERIFY(service.isClosedToday());
    }

    // Without a store the reads answer empty and the writes fail.
    void noStore() {
        auto& service = CashierCloseService::instance();
        TestDatabase db;
        // The TestDatabase itself stays alive; only the store that the service works with is
        // closed.
        db.service().close();
        QVERIFY(!service.isClosedToday());
        QVERIFY(!service.getTodayClosing());
        QVERIFY(!service.getClosingById(1));
        QVERIFY(service.getClosingHistory().isEmpty());
        QVERIFY_THROWS_EXCEPTION(std::exception, service.computeDayStats(at(kDay, "10:00")));
        QVERIFY_THROWS_EXCEPTION(std::exception, service.closeDay(at(kDay, "10:00"), std::nullopt, 1));
        // The count of 1 is within the allowed bound, so the amount is not what gets refused. This
        // call must end in a RuleViolation, while the other writes may fail with whatever
        // std::exception the closed store raises.
        QVERIFY_THROWS_EXCEPTION(RuleViolation, service.updateClosing(1, std::nullopt, 1));
        QVERIFY_THROWS_EXCEPTION(std::exception, service.deleteClosing(1));
    }
};

KESTROVA_TEST(CashierCloseServiceTest)
#include "cashier_close_service_test.moc"
