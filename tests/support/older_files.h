#pragma once
// Local files as older releases of the program left them, for the upgrades and the restores.
#include "core/database/sqlite_adapter.h"

#include <QList>
#include <QPair>

namespace kestrova::test {

// The tables and indexes of the first released file (version 1), without a row and before any
// upgrade step; the caller adds its rows and the version it wants.
void createVersion1Tables(SqliteConnection& db);

// A backup whose table another hand made again under its own name: the program's definition of
// `table` with each `from` text changed to its `to`, the rows copied over (`extra` appended to each
// for the columns added at its end), the file left in rollback mode.
void remakeTable(const QString& path, const QString& table, const QList<QPair<QString, QString>>& changes,
                 const QString& extra = {});

} // namespace kestrova::test
