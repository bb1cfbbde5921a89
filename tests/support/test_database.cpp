#include "test_database.h"

#include <QTest>

namespace kestrova::test {

bool hasPostgres() { return !qEnvironmentVariableIsEmpty("KESTROVA_TEST_PG"); }

void addEngineRows() {
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    if (hasPostgres()) QTest::newRow("postgres") << QStringLiteral("postgres");
}

TestDatabase::TestDatabase(const QString& engine) : engine_(engine) {
    DatabaseService::instance().close();
    DatabaseService::instance().initDatabaseAt(localPath());
    // The server engine is wired in with the server adapter.
}

TestDatabase::~TestDatabase() { DatabaseService::instance().close(); }

} // namespace kestrova::test
