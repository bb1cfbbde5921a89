/*
 * Drives a private PostgreSQL server through a helper script, whose path comes from
 * KESTROVA_PG_HELPER and which gets a command and the cluster's folder. Construction starts the
 * server and learns its port; the TLS variant then rewrites the configuration and restarts.
 * Failures are logged as warnings rather than thrown, so a broken setup shows up later, in the
 * test's connections.
 */
#include "own_cluster.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace kestrova::test {

OwnCluster::OwnCluster() {
    // The server runs as the postgres user, which must reach the folder.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // The helper must print the port and nothing else on its standard output; other text gives 0.
    // The port is read only here, so later starts have to come up on the same one.
    port_ = run("start").trimmed().toInt();
}

// The plain constructor runs first, because the data folder must exist before its files can be
// changed. The new settings take effect with the restart at the end of serveCertificate().
OwnCluster::OwnCluster(const Tls& tls) : OwnCluster() {
    // Loopback only; the superuser keeps its trust (the helper script checks the roles with it),
    // over TLS like everyone else.
    writeOwned(dataFolder() + "/pg_hba.conf", "local all all trust\n"
                                              "hostnossl all all all reject\n"
                                              "hostssl all postgres 127.0.0.1/32 trust\n"
                                              "hostssl all all 127.0.0.1/32 scram-sha-256\n");
    // Appended, because the last value of a setting wins; the relative file names are looked up in
    // the data folder.
    QFile conf(dataFolder() + "/postgresql.conf");
    if (!conf.open(QIODevice::Append) ||
        conf.write("\nssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n") < 0)
        qWarning().noquote() << "[Test] cannot turn TLS on in " + conf.fileName();
    conf.close();
    serveCertificate(tls.certificateFile, tls.keyFile);
}

// The body runs before dir_ is destroyed, so the server is down when its folder is removed.
OwnCluster::~OwnCluster() { run("stop"); }

void OwnCluster::serveCertificate(const QString& certificateFile, const QString& keyFile) {
    QFile certificate(certificateFile), key(keyFile);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        qWarning().noquote() << "[Test] cannot read " + certificateFile + " or " + keyFile;
    writeOwned(dataFolder() + "/server.crt", certificate.readAll());
    writeOwned(dataFolder() + "/server.key", key.readAll());
    restart();
}

void OwnCluster::writeOwned(const QString& path, const QByteArray& bytes) {
    // The server reads its files as the user it runs as, and wants its key to itself.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qWarning().noquote() << "[Test] cannot write " + path;
    file.close();
    // The owner is copied from the data folder, so the server's user need not be known by name.
    const QFileInfo data(dataFolder());
    if (::chown(QFile::encodeName(path).constData(), data.ownerId(), data.groupId()) != 0)
        qWarning().noquote() << "[Test] cannot give " + path + " to the server's user";
    // PostgreSQL refuses to start with a private key that others can read.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Returns at once. The caller owns the process and must keep it until it finishes, as destroying a
// running QProcess kills it.
void OwnCluster::restartInBackground(QProcess& p) {
    p.start(qEnvironmentVariable("KESTROVA_PG_HELPER"), {"restart", dir_.path() + "/cluster"});
}

std::unique_ptr<PgConnection> OwnCluster::connect() const {
    PgConnection::Params p{.host = "127.0.0.1", .port = port_, .dbname = "kestrova", .user = "pos_user", .password = "pos_test"};
    return PgConnection::connect(p);
}

// Blocks for up to two minutes. The output returned is used only by the constructor, for the port.
QByteArray OwnCluster::run(const QString& command) {
    QProcess p;
    p.start(qEnvironmentVariable("KESTROVA_PG_HELPER"), {command, dir_.path() + "/cluster"});
    p.waitForFinished(120000);
    if (p.exitCode() != 0) qWarning().noquote() << "[Test] pg.sh " + command + ": " + p.readAllStandardError();
    return p.readAllStandardOutput();
}

} // namespace kestrova::test
