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
    // A server that speaks TLS only: ssl = on with this certificate, plain connections refused
    // (hostnossl ... reject), passwords checked over TLS.
    struct Tls {
        QString certificateFile;
        QString keyFile;
    };

    OwnCluster();
    explicit OwnCluster(const Tls& tls);
    ~OwnCluster();
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;

    void stop() { run("stop"); }
    void start() { run("start"); }
    void restart() { run("restart"); }
    // Stops and starts the server while the caller's event loop goes on.
    void restartInBackground(QProcess& p);
    int port() const { return port_; }
    // A pos_user connection, made as the program makes its own (over TLS when the test's home
    // holds an authority).
    std::unique_ptr<PgConnection> connect() const;
    // A TLS cluster serves this certificate from now on (the server is restarted).
    void serveCertificate(const QString& certificateFile, const QString& keyFile);
    QString dataFolder() const { return dir_.path() + "/cluster/data"; }

private:
    QByteArray run(const QString& command);
    void writeOwned(const QString& path, const QByteArray& bytes);

    QTemporaryDir dir_;
    int port_ = 0;
};

} // namespace kestrova::test
