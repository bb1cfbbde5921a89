#include "own_cluster.h"

#include <QDebug>
#include <QFile>

namespace kestrova::test {

OwnCluster::OwnCluster() {
    // The server runs as the postgres user, which must reach the folder.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    port_ = run("start").trimmed().toInt();
}

OwnCluster::~OwnCluster() { run("stop"); }

void OwnCluster::restartInBackground(QProcess& p) {
    p.start(qEnvironmentVariable("KESTROVA_PG_HELPER"), {"restart", dir_.path() + "/cluster"});
}

std::unique_ptr<PgConnection> OwnCluster::connect() const {
    PgConnection::Params p{.host = "127.0.0.1", .port = port_, .dbname = "kestrova", .user = "pos_user", .password = "pos_test"};
    return PgConnection::connect(p);
}

QByteArray OwnCluster::run(const QString& command) {
    QProcess p;
    p.start(qEnvironmentVariable("KESTROVA_PG_HELPER"), {command, dir_.path() + "/cluster"});
    p.waitForFinished(120000);
    if (p.exitCode() != 0) qWarning().noquote() << "[Test] pg.sh " + command + ": " + p.readAllStandardError();
    return p.readAllStandardOutput();
}

} // namespace kestrova::test
