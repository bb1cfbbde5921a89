#pragma once
// One fixture hands a test an adapter: a fresh SQLite file in a temporary folder, or (when the test
// script started one) a fresh schema on the PostgreSQL server. The service's active adapter is the
// fixture's, so repositories made with the default service use it.
#include "core/database/database_adapter.h"
#include "core/database/database_service.h"

#include <QString>
#include <QTemporaryDir>

namespace kestrova::test {

// True when KESTROVA_TEST_PG names a server; under CI=true its absence is a failure of the caller.
bool hasPostgres();
// Adds the "engine" column and one row per available engine to a _data() table.
void addEngineRows();

class TestDatabase {
public:
    explicit TestDatabase(const QString& engine = QStringLiteral("sqlite"));
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    DatabaseAdapter& adapter() { return DatabaseService::instance().adapter(); }
    DatabaseService& service() { return DatabaseService::instance(); }
    QString engine() const { return engine_; }
    QString folder() const { return dir_.path(); }
    QString localPath() const { return dir_.filePath(DatabaseService::localFileName()); }

private:
    QString engine_;
    QTemporaryDir dir_;
};

} // namespace kestrova::test
