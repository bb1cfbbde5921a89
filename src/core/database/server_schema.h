#pragma once
// The server's schema and the catalogue of tables and columns that every statement built from
// outside text (a value map's keys, a journal entry) is checked against. Both are derived from the
// local schema, so the two engines cannot drift apart.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrova {

class PgConnection;

class ServerSchema {
public:
    struct Column {
        QString name;
        QString references; // the table this column refers to by id, or empty
    };
    struct Table {
        QString name;
        QList<Column> columns;
        QStringList uniqueColumns; // single-column unique constraints besides the key
        QString key;               // "id", or "key" for config
        bool hasColumn(const QString& column) const;
    };
    // A column of another table that refers to a table's id.
    struct Reference {
        QString table;
        QString column;
    };

    // Built once, on first use, from a fresh local schema in memory. Thread-safe.
    static const ServerSchema& instance();

    // The 17 tables of the server (the local ones but the journal), in creation order.
    const QList<Table>& tables() const { return tables_; }
    const Table* table(const QString& name) const;
    // Throws DatabaseError unless the table (and each column) is one of the schema's.
    const Table& checkedTable(const QString& name) const;
    void checkColumns(const Table& table, const QStringList& columns) const;
    QList<Reference> referencesTo(const QString& table) const;

    // The 28 CREATE TABLE / CREATE INDEX IF NOT EXISTS statements of the server, in order.
    const QStringList& createStatements() const { return create_; }
    // The 19 additions that bring an older server database up to date.
    static QStringList upgradeStatements();

    // The trigram indexes of the catalogue's searches, made when the server has pg_trgm (in the
    // schema given).
    static QStringList searchIndexStatements(const QString& extensionSchema);

    // The tables whose offline writes are journaled and replayed, in pull order.
    static const QStringList& synchronisedTables();
    static bool isSynchronised(const QString& table);
    // The tables whose id sequence the replay resets.
    static const QStringList& sequenceTables();

    // The server's present time (less `daysBack` days) as an SQL expression of the stored text form
    // (ISO-8601, milliseconds). What tills record for each other on the server is stamped and
    // pruned by it: a till whose own clock is off by weeks neither prunes the others' records too
    // soon nor keeps its own too long.
    static QString serverNow(int daysBack = 0);

    // Makes sure the server database holds the schema and the default settings. The catalogue is
    // read first and only what is missing runs, each statement under a lock time-out of
    // kLockTimeoutMs and tried kLockAttempts times: on a database already whole no lock is taken
    // that a sale needs. A statement the server refuses is logged and passed over. False when
    // something missing could not be made (its table stayed busy, the link went): the till then
    // stays on its file and tries again at its next check. Never throws.
    static bool ensure(PgConnection& connection);
    static constexpr int kLockTimeoutMs = 200;
    static constexpr int kLockAttempts = 4;
    static constexpr int kLockPauseMs = 150;
    // The server's identity: made once with its schema and never changed, so a till knows another
    // server behind the same address (a new machine, a database made afresh). Throws on failure.
    static QString identity(PgConnection& connection);

private:
    ServerSchema();
    QList<Table> tables_;
    QHash<QString, int> index_;
    QStringList create_;
};

} // namespace kestrova
