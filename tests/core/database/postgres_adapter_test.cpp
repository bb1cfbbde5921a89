// The server adapter: the statements it builds, and the same rows and value kinds as SQLite gives.
#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_schema.h"
#include "core/utils/errors.h"
#include "log_capture.h"
#include "test_database.h"
#include "test_registry.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;
using Conflict = DatabaseAdapter::Conflict;

namespace {
// Suits statements that give one row with one column, since it reads only the first value of the
// first row. The text goes to the server as it stands, so arguments are marked $1, $2 and not with
// the adapter's ? marks.
qint64 count(PgConnection& c, const QString& sql, const QVariantList& args = {}) {
    return c.exec(sql, args).rows.value(0).first().toLongLong();
}

// What a database holds in the connection's schema: each column with its type, default and
// nullability, each index, each setting's key; sorted, since columns added later come last.
QStringList shapeOf(PgConnection& c) {
    QStringList shape;
    // Joining text with || gives NULL as soon as one part is NULL, so a column without a default
    // needs the '-' to keep its line. HeldRow's table would give "t.id integer NO -".
    for (const Row& r : c.exec("SELECT table_name || '.' || column_name || ' ' || data_type || ' ' || is_nullable || ' ' || "
                               "COALESCE(column_default, '-') AS x FROM information_schema.columns "
                               "WHERE table_schema = current_schema()").rows)
        shape << r.value("x").toString();
    // Indexes are compared by name alone: one with the same name over other columns would count as
    // equal.
    for (const Row& r : c.exec("SELECT 'index ' || indexname AS x FROM pg_indexes WHERE schemaname = current_schema()").rows)
        shape << r.value("x").toString();
    // Only the keys are taken, so two databases whose settings hold different values still have
    // the same shape.
    for (const Row& r : c.exec("SELECT 'setting ' || key AS x FROM config").rows) shape << r.value("x").toString();
    shape.sort();
    return shape;
}

// Two sessions of one schema over a table of one row, the first holding that row in an open
// transaction.
struct HeldRow {
    // The table and its row are written outside any transaction, so they are committed at once and
    // the second session sees them.
    explicit HeldRow(const TestServerSchema& schema) : holder(schema.connect()), other(schema.connect()) {
        holder->exec("CREATE TABLE t (id INT PRIMARY KEY)");
        holder->exec("INSERT INTO t VALUES (1)");
    }
    // Kept apart from the constructor so that a test can first change the settings of either
    // session, as givenUpStatementLeavesNoSession does.
    void hold() {
        holder->exec("BEGIN");
        // FOR UPDATE locks the row until this transaction ends. An UPDATE of the same row from the
        // other session waits for that, while a plain SELECT does not.
        holder->exec("SELECT id FROM t WHERE id = 1 FOR UPDATE");
    }
    std::unique_ptr<PgConnection> holder, other;
};

// Sets only these five columns and leaves the rest to the schema's defaults, which
// sameRowsOnBothEngines relies on. The title follows from the barcode: "B2" gives "Produit B2".
Row product(const QString& barcode, double price = 10.0) {
    return {{"barcode", barcode}, {"title", "Produit " + barcode}, {"retail_price", price},
            {"created_at", "2024-05-01T10:00:00.000"}, {"updated_at", "2024-05-01T10:00:00.000"}};
}
} // namespace

// The first two tests compare SQL text and open no connection, the rest run statements on a
// database. Those that work on the adapter get it from TestDatabase, and those that need several
// sessions or a session's own settings take PgConnection objects from a TestServerSchema. Qt Test
// runs a slot once for each row that the slot of the same name ending in _data adds, and QFETCH
// finds a value by its column's name.
class PostgresAdapterTest : public QObject {
    Q_OBJECT
private slots:
    void numbersMarks_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "a = ? AND b = ?" << 1 << "a = $1 AND b = $2";
        // Numbering can start above 1, for a condition whose statement already uses $1 to $3.
        QTest::newRow("continued") << "id = ?" << 4 << "id = $4";
        QTest::newRow("quoted text kept") << "note = 'why?' AND id = ?" << 1 << "note = 'why?' AND id = $1";
        // The doubled quote belongs to the literal, so the first ? is still text and the one after
        // the literal becomes $1.
        QTest::newRow("doubled quote") << "t = 'it''s ?' OR x = ?" << 1 << "t = 'it''s ?' OR x = $1";
        QTest::newRow("quoted identifier") << "\"odd?\" = ?" << 1 << "\"odd?\" = $1";
        QTest::newRow("dollar quoted") << "AS $$ SELECT '?' $$ WHERE x = ?" << 1 << "AS $$ SELECT '?' $$ WHERE x = $1";
        // A comment ends at the line break: its ? stays and uses up no number, so the mark on the
        // next line is $2.
        QTest::newRow("comment") << "x = ? -- what?\nAND y = ?" << 1 << "x = $1 -- what?\nAND y = $2";
    }
    void numbersMarks() {
        QFETCH(QString, sql);
        QFETCH(int, first);
        QFETCH(QString, expected);
        QCOMPARE(PostgresAdapter::numberMarks(sql, first), expected);
    }

    // The statements are built here, while the rows are added, and the test slot only compares two
    // strings.
    void buildsStatements_data() {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");
        DatabaseAdapter::Query q;
        q.where = "barcode = ?";
        q.limit = 1;
        QTest::newRow("query") << PostgresAdapter::selectSql("products", q)
                               << "SELECT * FROM \"products\" WHERE barcode = $1 LIMIT 1";
        DatabaseAdapter::Query paged;
        // Columns of a query go into the text as written, which lets an expression with an alias
        // through, whereas the table name is quoted.
        paged.columns = QStringList{"id", "COUNT(*) as cnt"};
        paged.orderBy = "id ASC";
        paged.offset = 20;
        // PostgreSQL takes OFFSET without LIMIT, so no limit has to be made up when only an offset
        // is set.
        QTest::newRow("offset alone") << PostgresAdapter::selectSql("sales", paged)
                                      << "SELECT id, COUNT(*) as cnt FROM \"sales\" ORDER BY id ASC OFFSET 20";
        // The two assigned columns use $1 and $2, so the condition's mark becomes $3. The
        // arguments must follow in that order: new values first, then those of the condition.
        QTest::newRow("update numbering") << PostgresAdapter::updateSql("customers", {"name", "phone"}, "id = ?")
                                          << "UPDATE \"customers\" SET \"name\" = $1, \"phone\" = $2 WHERE id = $3";
        QTest::newRow("delete") << PostgresAdapter::deleteSql("sales", "id = ? AND x = ?")
                                << "DELETE FROM \"sales\" WHERE id = $1 AND x = $2";
        QTest::newRow("insert") << PostgresAdapter::insertSql("sales", {"a", "b"}, Conflict::None)
                                << "INSERT INTO \"sales\" (\"a\", \"b\") VALUES ($1, $2) RETURNING id";
        // RETURNING gives no row when the conflict skips the insert, which is how a skipped row
        // can be told from a written one; insertResults expects -1 for it.
        QTest::newRow("insert ignore") << PostgresAdapter::insertSql("sales", {"id", "b"}, Conflict::Ignore)
                                       << "INSERT INTO \"sales\" (\"id\", \"b\") VALUES ($1, $2) ON CONFLICT DO NOTHING RETURNING id";
        // The id is the conflict target wherever it stands among the columns, and it is left out
        // of the SET list because it is the value that matched.
        QTest::newRow("replace by id")
            << PostgresAdapter::insertSql("sales", {"b", "id", "c"}, Conflict::Replace)
            << "INSERT INTO \"sales\" (\"b\", \"id\", \"c\") VALUES ($1, $2, $3) ON CONFLICT (id) DO UPDATE SET "
               "\"b\" = EXCLUDED.\"b\", \"c\" = EXCLUDED.\"c\" RETURNING id";
        // With the id alone the SET list would be empty, which PostgreSQL rejects, so the
        // statement falls back to DO NOTHING.
        QTest::newRow("replace of id alone") << PostgresAdapter::insertSql("sales", {"id"}, Conflict::Replace)
                                             << "INSERT INTO \"sales\" (\"id\") VALUES ($1) ON CONFLICT DO NOTHING RETURNING id";
        // Rows of config are matched by key, and the statement returns no id, so an insert there
        // reports 0.
        QTest::newRow("replace config by key")
            << PostgresAdapter::insertSql("config", {"key", "value"}, Conflict::Replace)
            << "INSERT INTO \"config\" (\"key\", \"value\") VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET "
               "\"value\" = EXCLUDED.\"value\"";
        // Without an id among the columns there is no target to update on, so the row already
        // stored wins over the new one.
        QTest::newRow("replace without key")
            << PostgresAdapter::insertSql("cashier_closings", {"date", "notes"}, Conflict::Replace)
            << "INSERT INTO \"cashier_closings\" (\"date\", \"notes\") VALUES ($1, $2) ON CONFLICT DO NOTHING RETURNING id";
        // A quote inside a name is doubled so that it cannot end the identifier. The empty
        // condition drops WHERE altogether, and such a delete takes every row of the table.
        QTest::newRow("identifier quotes doubled") << PostgresAdapter::deleteSql("a\"b", {}) << "DELETE FROM \"a\"\"b\"";
    }
    void buildsStatements() {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        QCOMPARE(built, expected);
    }

    // One statement, both engines: the same rows with the same kinds of values.
    void sameRowsOnBothEngines_data() {
        addEngineRows();
    }
    void sameRowsOnBothEngines() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        DatabaseAdapter& a = db.adapter();
        a.insert("products", product("A1", 12.5));
        a.insert("products", product("B2", 7.25));

        const Rows count = a.query("products", {.columns = {"COUNT(*) as cnt"}});
        QCOMPARE(count.size(), 1);
        // The kind is checked apart from the value, because toLongLong() would also turn the text
        // "2" into 2 and hide a difference between the engines.
        QCOMPARE(count.first().value("cnt").metaType().id(), QMetaType::LongLong);
        QCOMPARE(count.first().value("cnt").toLongLong(), 2);

        const Rows sums = a.rawQuery("SELECT SUM(retail_price) AS totalPrice, SUM(stock_qty) AS stock, "
                                     "COUNT(*) AS n, MAX(title) AS top FROM products");
        const Row s = sums.first();
        // The server folds unquoted aliases to lower case, so the program writes them in lower case.
        QVERIFY(s.contains("totalprice") || s.contains("totalPrice"));
        // Takes the spelling this engine returned, so that the checks below hold for both.
        const QString total = s.contains("totalprice") ? "totalprice" : "totalPrice";
        QCOMPARE(s.value(total).metaType().id(), QMetaType::Double);
        // 12.5 + 7.25 = 19.75, and all three have an exact binary form, so no rounding enters the
        // comparison.
        QCOMPARE(s.value(total).toDouble(), 19.75);
        QCOMPARE(s.value("n").metaType().id(), QMetaType::LongLong);
        QCOMPARE(s.value("top").metaType().id(), QMetaType::QString);

        // SUM over no rows is NULL in SQL, not 0, and it has to arrive as a null value.
        const Row none = a.rawQuery("SELECT SUM(retail_price) AS total FROM products WHERE barcode = ?", {"none"}).first();
        QVERIFY(none.value("total").isNull());

        // product() sets neither pack_quantity nor pack_price, so these two show what the schema
        // fills in.
        const Row one = a.query("products", {.where = "barcode = ?", .whereArgs = {"B2"}, .limit = 1}).first();
        QCOMPARE(one.value("id").metaType().id(), QMetaType::LongLong);
        QCOMPARE(one.value("pack_quantity").metaType().id(), QMetaType::LongLong);
        QCOMPARE(one.value("retail_price").metaType().id(), QMetaType::Double);
        QVERIFY(one.value("pack_price").isNull());
        QCOMPARE(one.value("title").toString(), QString("Produit B2"));
    }
    // Pins down what an insert returns: the row's id, -1 when a conflict left the table as it was,
    // and 0 when the statement returns no id.
    void insertResults() {
        KESTROVA_REQUIRE_PG();
        TestDatabase db("postgres");
        DatabaseAdapter& a = db.adapter();
        QCOMPARE(a.insert("config", {{"key", "store_name"}, {"value", "Chez Nous"}}, Conflict::Replace), 0);
        QCOMPARE(a.query("config", {.where = "key = ?", .whereArgs = {"store_name"}}).first().value("value").toString(),
                 QString("Chez Nous"));

        Row sale{{"id", 5}, {"date_time", "2024-05-01T10:00:00.000"}, {"total_amount", 10.0},
                 {"tax_amount", 0.0}, {"payment_mode", "cash"}};
        QCOMPARE(a.insert("sales", sale, Conflict::Ignore), 5);
        sale["total_amount"] = 99.0;
        // The same id 5 with another total is skipped, and the stored 10.0 stays.
        QCOMPARE(a.insert("sales", sale, Conflict::Ignore), -1);
        QCOMPARE(a.query("sales").first().value("total_amount").toDouble(), 10.0);

        // The explicit id moved the sequence past it.
        sale.remove("id");
        // PostgreSQL does not advance a sequence for a row that brings its own id. Left behind, it
        // would sooner or later hand out 5 again and the insert would fail as a duplicate.
        QCOMPARE(a.insert("sales", sale), 6);

        const Row closing{{"date", "2024-05-01"}, {"closed_at", "2024-05-01T20:00:00.000"}, {"notes", "a"}};
        QVERIFY(a.insert("cashier_closings", closing, Conflict::Replace) > 0);
        Row again = closing;
        again["notes"] = "b";
        // Replace without an id acts as DO NOTHING here: the second closing conflicts with the
        // first, gives -1, and its notes "b" are dropped.
        QCOMPARE(a.insert("cashier_closings", again, Conflict::Replace), -1);
        QCOMPARE(a.query("cashier_closings").first().value("notes").toString(), QString("a"));

        // A raw statement is not given a RETURNING clause, so the caller gets an id only by
        // writing one, as the next insert does.
        QCOMPARE(a.rawInsert("INSERT INTO expenses (date, category, label, amount, payment_mode, created_at) "
                             "VALUES (?, ?, ?, ?, ?, ?)",
                             {"2024-05-01", "other", "x", 3.5, "cash", "2024-05-01T10:00:00.000"}),
                 0);
        QVERIFY(a.rawInsert("INSERT INTO expenses (date, category, label, amount, payment_mode, created_at) "
                            "VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
                            {"2024-05-01", "other", "y", 3.5, "cash", "2024-05-01T10:00:00.000"}) > 0);
        // An UPDATE with an empty SET list is a syntax error on the server, so a row without
        // values must come back as 0 changes and not throw.
        QCOMPARE(a.update("products", {}, "id = ?", {1}), 0);
    }

    // Table and column names cannot be sent as $1 parameters and become part of the statement's
    // text, so a name the schema lacks has to end in a DatabaseError.
    void refusesNamesOutsideTheSchema() {
        KESTROVA_REQUIRE_PG();
        TestDatabase db("postgres");
        DatabaseAdapter& a = db.adapter();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, a.insert("products; DROP TABLE sales", product("X")));
        Row bad = product("X");
        // This key carries its own quotes and would read as two assignments if it were put between
        // quotes unchanged.
        bad["title\" = 'x', \"barcode"] = "y";
        QVERIFY_THROWS_EXCEPTION(DatabaseError, a.insert("products", bad));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, a.update("products", {{"nope", 1}}, "id = ?", {1}));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, a.remove("nothing"));
        QCOMPARE(a.query("products").size(), 0);
    }

    void transactions() {
        KESTROVA_REQUIRE_PG();
        TestDatabase db("postgres");
        DatabaseAdapter& a = db.adapter();
        try {
            a.transaction([](DatabaseAdapter& tx) {
                tx.insert("products", product("T1"));
                tx.insert("products", product("T2"));
                // Thrown after both inserts, so the empty table below shows that rows already
                // written are rolled back. The exception must reach the caller with its own type.
                throw RuleViolation("stop");
            });
            QFAIL("the action's failure must pass on");
        } catch (const RuleViolation&) {
        }
        QCOMPARE(a.query("products").size(), 0);

        QString nested;
        try {
            // The inner call fails inside the outer action, so its error also ends the outer
            // transaction.
            a.transaction([&](DatabaseAdapter& tx) { tx.transaction([](DatabaseAdapter&) {}); });
        } catch (const DatabaseError& e) {
            nested = e.message();
        }
        QCOMPARE(nested, QString("Cannot nest PG transactions"));

        // Works only if the two failed transactions before it were closed properly: one left open
        // would make this call count as nested.
        a.transaction([](DatabaseAdapter& tx) { tx.insert("products", product("T3")); });
        QCOMPARE(a.query("products").size(), 1);
    }

    // The rules held on rows rely on each statement seeing what committed before it: a server or
    // role whose default is another level still gets READ COMMITTED transactions.
    void transactionsReadCommittedWhateverTheServerDefault_data() {
        QTest::addColumn<QString>("serverDefault");
        QTest::newRow("repeatable read") << "repeatable read";
        QTest::newRow("serializable") << "serializable";
    }
    void transactionsReadCommittedWhateverTheServerDefault() {
        KESTROVA_REQUIRE_PG();
        QFETCH(QString, serverDefault);
        TestServerSchema schema;
        std::shared_ptr<PgConnection> connection = schema.connect();
        // Set on the session that the adapter then uses, so this default holds for its
        // transactions unless they name a level themselves.
        connection->exec("SET default_transaction_isolation = '" + serverDefault + "'");
        PostgresAdapter a(connection);
        QString level;
        a.transaction([&](DatabaseAdapter& tx) {
            // Read inside the action, since the setting describes the transaction that is running.
            level = tx.rawQuery("SELECT current_setting('transaction_isolation') AS l").value(0).value("l").toString();
        });
        QCOMPARE(level, QString("read committed"));
    }

    // A statement past its deadline is cancelled, fails at once, and the link is reported lost.
    void statementDeadline() {
        KESTROVA_REQUIRE_PG();
        TestServerSchema schema;
        auto connection = schema.connect();
        bool lost = false;
        connection->setOnLost([&] { lost = true; });
        QElapsedTimer timer;
        timer.start();
        // The sleep of 30 s is given 300 ms. The 2 s limit below leaves room for the cancelling
        // and is still far from the sleep's own end.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, connection->exec("SELECT pg_sleep(30)", {}, 300));
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(lost);
        QVERIFY(!connection->isUsable());
        // A lost connection has to refuse further statements by throwing, even one as simple as
        // this.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, connection->exec("SELECT 1"));
    }

    // Every session carries the server's idle time-out and keepalives beside its search path: all
    // in the one options keyword, where a second one would replace the first.
    void sessionSettings() {
        KESTROVA_REQUIRE_PG();
        TestServerSchema schema;
        auto c = schema.connect();
        // The keepalive settings describe a TCP link and read as 0 over a local socket. With these
        // values a silent peer is probed after 5 s, then every 2 s, and given up after 3 missed
        // probes, about 5 + 3 × 2 = 11 s in all.
        const Row r = c->exec("SELECT current_setting('idle_in_transaction_session_timeout') AS idle, "
                              "current_setting('tcp_keepalives_idle') AS ka_idle, current_setting('tcp_keepalives_interval') AS ka_interval, "
                              "current_setting('tcp_keepalives_count') AS ka_count, current_schema() AS s").rows.value(0);
        // The server prints a time in the largest unit that divides it evenly, so 2500 ms is not
        // shown in seconds.
        QCOMPARE(r.value("idle").toString(), QString("2500ms"));
        QCOMPARE(r.value("ka_idle").toString(), QString("5"));
        QCOMPARE(r.value("ka_interval").toString(), QString("2"));
        QCOMPARE(r.value("ka_count").toString(), QString("3"));
        QCOMPARE(r.value("s").toString(), schema.name());
    }

    // A session left idle inside its transaction (a till whose link vanished) is ended by the
    // server, and its row lock with it: another session waiting for the row gets it before its
    // own statement deadline.
    void sessionIdleInItsTransactionIsEnded() {
        KESTROVA_REQUIRE_PG();
        TestServerSchema schema;
        HeldRow row(schema);
        row.hold();
        QElapsedTimer clock;
        clock.start();
        // Blocks on the holder's row lock until the server ends that session after 2.5 s of
        // idling. The id keeps its value, as only getting the lock matters.
        QCOMPARE(row.other->exec("UPDATE t SET id = 1 WHERE id = 1").affected, 1);
        QVERIFY(clock.elapsed() < PgConnection::kStatementTimeoutMs);
        // The holder learns that its session is gone only when it next sends a statement.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, row.holder->exec("SELECT 1"));
    }

    // A statement given up at its deadline closes its connection: the server rolls back what the
    // session did and keeps no session idle in its transaction (here whatever the server's idle
    // time-out, made long for the test).
    void givenUpStatementLeavesNoSession() {
        KESTROVA_REQUIRE_PG();
        TestServerSchema schema;
        HeldRow row(schema);
        // The holder must keep its lock through the 300 ms wait and the polling, until its COMMIT.
        // The usual 2.5 s time-out could end it first.
        row.holder->exec("SET idle_in_transaction_session_timeout = 0");
        row.hold();
        // Longer than the 10 s of polling below, so if the session disappears in that time, the
        // idle time-out is not the cause.
        row.other->exec("SET idle_in_transaction_session_timeout = '60s'");
        // Asked for while the connection still works, since it cannot be queried after the
        // deadline.
        const qint64 pid = count(*row.other, "SELECT pg_backend_pid()");
        QVERIFY(pid > 0);
        row.other->exec("BEGIN");
        row.other->exec("INSERT INTO t VALUES (2)");
        // Waits for the row the holder has locked and so runs into its 300 ms deadline, with the
        // insert of row 2 still uncommitted.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, row.other->exec("UPDATE t SET id = 1 WHERE id = 1", {}, 300));
        QVERIFY(!row.other->isUsable());
        // A third session is needed: the second is closed, and the holder is inside a transaction,
        // where PostgreSQL keeps showing the same picture of the activity view.
        auto observer = schema.connect();
        // The server ends a session some time after the client has closed it, hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(count(*observer, "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = $1", {pid}), 0, 10000);
        row.holder->exec("COMMIT");
        // Only the row from HeldRow is left: 2 would mean that the insert had been committed.
        QCOMPARE(count(*observer, "SELECT COUNT(*) FROM t"), 1);
    }

    // A fresh database gets every table and column of the schema without a warning; one an
    // older program left (columns, indexes, tables and settings missing, a column not yet
    // nullable) comes out the same as the fresh one.
    void freshAndOlderDatabasesAreMadeWhole() {
        KESTROVA_REQUIRE_PG();
        TestServerSchema fresh, older;
        auto f = fresh.connect();
        {
            LogCapture log;
            QVERIFY(ServerSchema::ensure(*f));
            QCOMPARE(log.linesWith("warning").size(), 0);
        }
        const QStringList whole = shapeOf(*f);
        // The name is anchored at the start and followed by a space, so a column whose name merely
        // begins with another's is not counted for it.
        for (const ServerSchema::Table& table : ServerSchema::instance().tables())
            for (const ServerSchema::Column& column : table.columns)
                QVERIFY2(whole.filter(QRegularExpression("^" + table.name + "\\." + column.name + " ")).size() == 1,
                         qPrintable(table.name + "." + column.name));

        auto o = older.connect();
        // The older database is made complete first and then cut back, so it differs from the
        // fresh one only by the statements below.
        QVERIFY(ServerSchema::ensure(*o));
        o->exec("ALTER TABLE sale_items DROP COLUMN title, DROP COLUMN barcode, DROP COLUMN is_free_item, "
                "ALTER COLUMN product_id SET NOT NULL");
        o->exec("ALTER TABLE products DROP COLUMN pack_price, DROP COLUMN carton_name");
        o->exec("ALTER TABLE sales DROP COLUMN cancellation_reason");
        o->exec("ALTER TABLE held_orders DROP COLUMN uid");
        o->exec("DROP INDEX idx_sales_date");
        o->exec("DROP TABLE sync_applied, sale_number_raises, held_orders_taken");
        o->exec("DELETE FROM config WHERE key = 'store_name'");
        // Shows that shapeOf notices the damage. Without this the last comparison could pass even
        // if nothing had been repaired.
        QVERIFY(shapeOf(*o) != whole);
        QVERIFY(ServerSchema::ensure(*o));
        // Columns added back stand last in their tables, which the sorted shape does not show;
        // type, default and nullability must match.
        QCOMPARE(shapeOf(*o), whole);
    }

    void serverErrorKeepsTheLink() {
        KESTROVA_REQUIRE_PG();
        TestServerSchema schema;
        auto connection = schema.connect();
        // A failed statement and a lost link both throw DatabaseError, so isUsable() is what tells
        // them apart.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, connection->exec("SELECT * FROM missing_table"));
        QVERIFY(connection->isUsable());
        // The cast gives the parameter a type, and 41 + 1 = 42 shows that the session still
        // answers.
        QCOMPARE(connection->exec("SELECT $1::int + 1 AS n", {41}).rows.first().value("n").toLongLong(), 42);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so moc's output for it has to be included
// after it.
KESTROVA_TEST(PostgresAdapterTest)
#include "postgres_adapter_test.moc"
