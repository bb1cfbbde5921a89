#pragma once
// One fixture hands a test an adapter: a fresh SQLite file in a temporary folder, or (when the test
// script started one) a fresh schema on the PostgreSQL server. The service's active adapter is the
// fixture's, so repositories made with the default service use it.
#include "core/database/database_adapter.h"
#include "core/database/database_service.h"
#include "core/database/pg_connection.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kestrova::test {

// True when KESTROVA_TEST_PG names a server; under CI=true its absence is a failure of the caller.
bool hasPostgres();
// Adds the "engine" column and one row per available engine to a _data() table (under CI=true the
// postgres row is always there, so a missing server fails instead of skipping).
void addEngineRows();
// The test server's connection settings, read from KESTROVA_TEST_PG.
PgConnection::Params testServerParams();
// A fresh schema of its own on the test server, dropped with the object: parallel test processes
// never see each other's tables.
class TestServerSchema {
public:
    TestServerSchema();
    ~TestServerSchema();
    QString name() const { return name_; }
    // A connection whose tables are this schema's.
    std::unique_ptr<PgConnection> connect() const;

private:
    QString name_;
};

class TestDatabase {
public:
    // "sqlite": the service in offline mode over a new local file; "postgres": the same local file,
    // and a new server schema as the live store.
    explicit TestDatabase(const QString& engine = QStringLiteral("sqlite"));
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    DatabaseAdapter& adapter() { return DatabaseService::instance().adapter(); }
    DatabaseService& service() { return DatabaseService::instance(); }
    // The live store without the offline journal (the local file itself, or the server), for a
    // test that plays another till or breaks the store on purpose.
    DatabaseAdapter& unjournaled();
    QString engine() const { return engine_; }
    QString folder() const { return dir_.path(); }
    QString localPath() const { return dir_.filePath(DatabaseService::localFileName()); }
    // The server schema of a "postgres" fixture, none for "sqlite".
    const TestServerSchema* serverSchema() const { return schema_.get(); }

private:
    QString engine_;
    QTemporaryDir dir_;
    std::unique_ptr<TestServerSchema> schema_;
};

} // namespace kestrova::test

// In a test that needs the server: skips without one, fails under CI=true.
#define KESTROVA_REQUIRE_PG()                                                                  \
    do {                                                                                       \
        if (!::kestrova::test::hasPostgres()) {                                                \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                           \
                QFAIL("KESTROVA_TEST_PG is not set under CI");                                 \
            QSKIP("no test server (run scripts/test.sh)");                                     \
        }                                                                                      \
    } while (false)
