#pragma once
// A PostgreSQL cluster of a test's own, in a temporary folder (scripts/pg.sh gives it pos_user and
// the kestrova database): for a test that stops, restarts or empties the server, which the shared
// test server's other executables must not see.
#include "core/database/pg_connection.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kestrova::test {

class OwnCluster {
public:
    OwnCluster();
    ~OwnCluster();
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;

    void stop() { run("stop"); }
    void start() { run("start"); }
    void restart() { run("restart"); }
    // Stops and starts the server while the caller's event loop goes on.
    void restartInBackground(QProcess& p);
    int port() const { return port_; }
    std::unique_ptr<PgConnection> connect() const;

private:
    QByteArray run(const QString& command);

    QTemporaryDir dir_;
    int port_ = 0;
};

} // namespace kestrova::test
