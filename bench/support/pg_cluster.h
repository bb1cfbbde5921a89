#pragma once
// The benches' own PostgreSQL cluster, made and stopped by scripts/pg.sh in a folder of theirs.
#include <QByteArray>
#include <QString>

namespace kestrova::bench {

// scripts/pg.sh of the source tree (KESTROVA_SOURCE_DIR, else the working folder).
QString pgHelper();
// Runs pg.sh `command` ("start", "stop") on the cluster in `dir`; what it printed (the port).
QByteArray runPgHelper(const QString& command, const QString& dir);

} // namespace kestrova::bench
