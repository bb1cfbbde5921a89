#pragma once
// The local file's schema at version 11: creation, upgrades from every older version, default settings.
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kestrova {

class SqliteConnection;

namespace local_schema {

constexpr int kVersion = 11;

// The default settings of a new database, in seeding order: the manager password's stored form
// first when the installation gives one (`adminDigest` not empty), then the shop's settings.
QList<QPair<QString, QString>> defaultSettings(const QString& adminDigest);
// The stored form of the installation's default manager password, made afresh at each call (a new
// file gets a salt of its own): the preference "default_admin_password_sha256" as it stands (a
// SHA-256, which the first right login replaces by the salted form), else the salted digest of the
// environment variable KESTROVA_DEFAULT_ADMIN_PASSWORD (never stored itself). Empty when neither
// is set.
QString adminPasswordDigest();
// The same for the server's seeding, which runs at every connection taken into use (and keeps any
// stored value): derived once per run of the program, not at each connection. Thread-safe.
QString serverAdminPasswordDigest();

// The CREATE TABLE / CREATE INDEX statements of a new file, in creation order (the server schema
// is derived from them).
QStringList creationStatements();
// Looks at the file before anything opens it for writing, and only reads it: a missing or empty
// file, or this program's tables at version 1 to 11 in a writable file, pass. Anything else (another
// program's database, a newer version, a read-only file, bytes that are no database) throws
// DatabaseError with the French reason, and the file stays byte for byte as it was.
void checkFile(const QString& path);
// The tables that a file of this version (1 to 11) holds, whatever else it lacks (the journal came
// later and may be missing from an older file).
QStringList tablesOfVersion(int version);
// Brings the open file to version 11 in one transaction: creation for a new file, the upgrade
// steps for an older one, nothing for a current one. A failing plain step leaves the file untouched.
void open(SqliteConnection& db);
// Makes on an empty file every object a current file holds (its tables and indexes, the file's own
// tables, the derived tables with their triggers) and no row, not even the default settings: the
// program's own definitions, which a restore fills with a backup's rows.
void makeEmpty(SqliteConnection& db);
// Tests: runs the upgrade steps from `from` up to `to` (inclusive) without the transaction and
// without setting the version, to build files of older versions.
void upgradeSteps(SqliteConnection& db, int from, int to);

// Statements that run at every open, after the version check: indexes added to version 11.
QStringList alwaysStatements();

// Throws DatabaseError naming the first table or column of a new file that the open file lacks
// (the expected ones are those the creation statements make). Part of open(); a restore also asks
// it of a candidate before anything is swapped.
void checkShape(SqliteConnection& db);

// The catalogue's search index and stock figures, kept by triggers on products and
// product_barcodes; local file only (the server answers from its own indexes). Each entry is a
// table the program keeps beside the others, the statements that create it and its triggers, and
// the statement that fills it from the catalogue when the table is new.
struct DerivedTable {
    QString name;
    QStringList create;
    QString fill;
};
const QList<DerivedTable>& derivedTables();
// Creates what derivedTables() lists and is missing, filling each new table from the catalogue.
void ensureDerivedTables(SqliteConnection& db);

// A schema object of a file, as sqlite_master names it.
struct SchemaObject {
    QString type;  // "table", "index", "trigger" or "view"
    QString name;
    QString sql;   // as SQLite keeps it (IF NOT EXISTS left out); empty for its automatic indexes
};
// Every object that the program's own statements make on an empty file, by name: its tables and
// indexes, the derived tables with their triggers and the search indexes' inner tables, and
// SQLite's own (sqlite_sequence, the automatic indexes of unique columns). Read once from those
// statements run on a database in memory. A file of an older version holds a part of it: the
// upgrade steps make their objects under the names the creation gives them (the rebuilt
// sale_items is renamed back within its step), and the program makes no views.
const QHash<QString, SchemaObject>& programObjects();

// The units whose stock counts doses (Product::portionUnits gives the same list to the records).
const QStringList& portionUnits();

// The stock figures' scale: quantities in millionths, values in hundred-millionths of the
// currency, so that the triggers add and take away whole numbers and never drift.
constexpr double kUnitsScale = 1e6;
constexpr double kValueScale = 1e8;

} // namespace local_schema
} // namespace kestrova
