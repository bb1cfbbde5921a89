// The test script's PostgreSQL server answers on loopback as pos_user.
#include "test_database.h"
#include "test_registry.h"

#include <QTest>
#include <libpq-fe.h>

// Connects with libpq directly, without the program's own database classes, and checks the
// session's user and database, so that trouble with the test server shows up apart from trouble in
// the adapter.
class PostgresHarnessTest : public QObject {
    Q_OBJECT
private slots:
    void serverAnswers() {
        if (!kestrova::test::hasPostgres()) {
            // A skipped test is easily overlooked, so under CI a missing server counts as a
            // failure.
            if (qEnvironmentVariable("CI") == "true") QFAIL("KESTROVA_TEST_PG is not set under CI");
            QSKIP("no test server (run scripts/test.sh)");
        }
        PGconn* conn = PQconnectdb(qgetenv("KESTROVA_TEST_PG").constData());
        QCOMPARE(PQstatus(conn), CONNECTION_OK);
        PGresult* res = PQexec(conn, "SELECT current_user, current_database()");
        QCOMPARE(PQresultStatus(res), PGRES_TUPLES_OK);
        QCOMPARE(QString(PQgetvalue(res, 0, 0)), QString("pos_user"));
        QCOMPARE(QString(PQgetvalue(res, 0, 1)), QString("kestrova"));
        PQclear(res);
        PQfinish(conn);
    }
};

KESTROVA_TEST(PostgresHarnessTest)
#include "postgres_harness_test.moc"
