/*
 * Runs the cluster script as a child process and hands back its output.
 */
#include "support/pg_cluster.h"

#include <QDir>
#include <QProcess>

namespace kestrova::bench {

QString pgHelper() {
    const QString source = qEnvironmentVariable("KESTROVA_SOURCE_DIR", QDir::currentPath());
    return source + "/scripts/pg.sh";
}

QByteArray runPgHelper(const QString& command, const QString& dir) {
    QProcess p;
    p.start(pgHelper(), {command, dir});
    // Blocks for up to two minutes while the script works.
    p.waitForFinished(120000);
    return p.readAllStandardOutput().trimmed();
}

} // namespace kestrova::bench
