/*
 * Gives tests a database per engine by driving the single DatabaseService instance, with server
 * settings parsed from KESTROVA_TEST_PG. TestDatabase first points the service at a local file in
 * its own folder, then for "postgres" creates a TestServerSchema and hands the service a
 * connection to it. The service is shared, so a second TestDatabase closes it under the first.
 */
#include "test_database.h"

#include "core/database/connection_manager.h"
#include "core/database/sqlite_adapter.h"
#include "core/utils/errors.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <libpq-fe.h>

namespace kestrova::test {

bool hasPostgres() { return !qEnvironmentVariableIsEmpty("KESTROVA_TEST_PG"); }

void addEngineRows() {
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    if (hasPostgres() || qEnvironmentVariable("CI") == QLatin1String("true"))
        QTest::newRow("postgres") << QStringLiteral("postgres");
}

PgConnection::Params testServerParams() {
    const QByteArray conninfo = qgetenv("KESTROVA_TEST_PG");
    if (conninfo.isEmpty()) throw DatabaseError(QStringLiteral("KESTROVA_TEST_PG is not set"));
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &error);
    if (!options) {
        const QString message = error ? QString::fromUtf8(error) : QStringLiteral("bad KESTROVA_TEST_PG");
        PQfreemem(error);
        throw DatabaseError(message);
    }
    PgConnection::Params p;
    p.port = 5432;
    // The array ends at a null keyword, and an option the string does not give has a null value;
    // without a port in the string, 5432 therefore stays.
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) continue;
        const QByteArray key(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == "host" || key == "hostaddr") p.host = value;
        else if (key == "port") p.port = value.toInt();
        else if (key == "dbname") p.dbname = value;
        else if (key == "user") p.user = value;
        else if (key == "password") p.password = value;
    }
    PQconninfoFree(options);
    return p;
}

TestServerSchema::TestServerSchema() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel processes apart and the counter the schemas within one:
    // process 4242 makes kt_4242_1, then kt_4242_2.
    name_ = QStringLiteral("kt_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    auto admin = PgConnection::connect(testServerParams());
    // Process ids are reused, so a run that ended without its destructor may have left this name
    // behind.
    admin->exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(name_));
    admin->exec(QStringLiteral("CREATE SCHEMA %1").arg(name_));
}

TestServerSchema::~TestServerSchema() {
    // An exception leaving a destructor would end the program, so a failed drop is only logged.
    try {
        auto admin = PgConnection::connect(testServerParams());
        admin->exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(name_));
    } catch (const std::exception& e) {
        qWarning().noquote() << "[Test] cannot drop schema " + name_ + ": " + errorText(e);
    }
}

std::unique_ptr<PgConnection> TestServerSchema::connect() const {
    PgConnection::Params p = testServerParams();
    p.searchPath = name_;
    return PgConnection::connect(p);
}

TestDatabase::TestDatabase(const QString& engine) : engine_(engine) {
    DatabaseService::instance().close();
    DatabaseService::instance().initDatabaseAt(localPath());
    if (engine == QLatin1String("postgres")) {
        schema_ = std::make_unique<TestServerSchema>();
        DatabaseService::instance().useServerConnectionForTesting(schema_->connect());
    }
}

DatabaseAdapter& TestDatabase::unjournaled() {
    if (engine_ == QLatin1String("postgres")) return adapter();
    return *DatabaseService::instance().sqliteAdapter();
}

TestDatabase::~TestDatabase() {
    // Closing comes before the members go: schema_ is dropped next and dir_ removed last, so both
    // still exist while the service closes.
    DatabaseService::instance().close();
}

} // namespace kestrova::test
