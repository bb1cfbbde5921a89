#pragma once
// Local files as older releases of the program left them, for the upgrades and the restores.
#include "core/database/sqlite_adapter.h"

namespace kestrova::test {

// The tables and indexes of the first released file (version 1), without a row and before any
// upgrade step; the caller adds its rows and the version it wants.
void createVersion1Tables(SqliteConnection& db);

} // namespace kestrova::test
