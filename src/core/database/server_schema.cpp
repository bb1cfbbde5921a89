#include "core/database/server_schema.h"

#include "core/database/local_schema.h"
#include "core/database/pg_connection.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/held_cart_identity.h"
#include "core/database/sync/journal_identity.h"
#include "core/database/sync/sale_id_block.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <chrono>
#include <thread>

namespace kestrova {

namespace {

const QString kJournalTable = QStringLiteral("sync_queue");

// The local DDL in the server's dialect: serial ids and 8-byte floating point.
QString toServerDdl(QString sql) {
    static const QRegularExpression createTable(QStringLiteral("^CREATE TABLE\\s+(?!IF NOT EXISTS)"));
    static const QRegularExpression createIndex(QStringLiteral("^CREATE INDEX\\s+(?!IF NOT EXISTS)"));
    static const QRegularExpression serial(QStringLiteral("\\bINTEGER\\s+PRIMARY\\s+KEY\\s+AUTOINCREMENT\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression real(QStringLiteral("\\bREAL\\b"));
    sql.replace(createTable, QStringLiteral("CREATE TABLE IF NOT EXISTS "));
    sql.replace(createIndex, QStringLiteral("CREATE INDEX IF NOT EXISTS "));
    sql.replace(serial, QStringLiteral("SERIAL PRIMARY KEY"));
    sql.replace(real, QStringLiteral("DOUBLE PRECISION"));
    return sql;
}

void tryExec(PgConnection& connection, const QString& sql, const QVariantList& args, const char* warning) {
    try {
        connection.exec(sql, args);
    } catch (const std::exception& e) {
        if (warning) qInfo().noquote() << QString::fromUtf8(warning) + errorText(e);
    }
}

const char* const kDdlWarning = "[DB] PG DDL warning (may already exist): ";

// What the database holds in the connection's own schema (the first of its search path), read
// from its catalogue: reading takes no lock any till's sale needs, where CREATE INDEX and ALTER
// TABLE take their table's lock even when they find nothing to do.
struct Catalogue {
    QSet<QString> tables;
    QSet<QString> indexes;
    QSet<QString> columns;      // "table.column"
    QSet<QString> notNullable;  // "table.column"

    static Catalogue read(PgConnection& connection) {
        Catalogue c;
        for (const Row& r : connection.exec(QStringLiteral("SELECT tablename AS n FROM pg_tables WHERE schemaname = current_schema()")).rows)
            c.tables.insert(r.value(QStringLiteral("n")).toString());
        for (const Row& r : connection.exec(QStringLiteral("SELECT indexname AS n FROM pg_indexes WHERE schemaname = current_schema()")).rows)
            c.indexes.insert(r.value(QStringLiteral("n")).toString());
        for (const Row& r : connection.exec(QStringLiteral("SELECT table_name AS t, column_name AS c, is_nullable AS n "
                                                           "FROM information_schema.columns WHERE table_schema = current_schema()")).rows) {
            const QString key = r.value(QStringLiteral("t")).toString() + QLatin1Char('.') + r.value(QStringLiteral("c")).toString();
            c.columns.insert(key);
            if (r.value(QStringLiteral("n")).toString() == QLatin1String("NO")) c.notNullable.insert(key);
        }
        return c;
    }

    // False when the catalogue shows the statement's work done already; statements it cannot
    // judge (an update of rows, an insert) are run.
    bool lacks(const QString& sql) const {
        static const QRegularExpression table(QStringLiteral("^CREATE TABLE IF NOT EXISTS (\\w+)"));
        static const QRegularExpression index(QStringLiteral("^CREATE (?:UNIQUE )?INDEX IF NOT EXISTS (\\w+)"));
        static const QRegularExpression column(QStringLiteral("^ALTER TABLE (\\w+) ADD COLUMN IF NOT EXISTS (\\w+)"));
        static const QRegularExpression nullable(QStringLiteral("^ALTER TABLE (\\w+) ALTER COLUMN (\\w+) DROP NOT NULL"));
        const QString text = sql.trimmed();
        if (const auto m = table.match(text); m.hasMatch()) return !tables.contains(m.captured(1));
        if (const auto m = index.match(text); m.hasMatch()) return !indexes.contains(m.captured(1));
        if (const auto m = column.match(text); m.hasMatch()) return !columns.contains(m.captured(1) + QLatin1Char('.') + m.captured(2));
        if (const auto m = nullable.match(text); m.hasMatch())
            return notNullable.contains(m.captured(1) + QLatin1Char('.') + m.captured(2));
        return true;
    }
};

// Runs what the catalogue shows missing, each statement under a short lock time-out and tried
// again a few times: while a statement waits for its table's lock, every till's write to that
// table queues behind it, so it waits briefly and gives way rather than hold the shop.
class Maker {
public:
    explicit Maker(PgConnection& connection) : connection_(connection) {}
    ~Maker() {
        if (!timeoutSet_ || !connection_.isUsable()) return;
        try {
            connection_.exec(QStringLiteral("RESET lock_timeout"));
        } catch (const std::exception& e) {
            qInfo().noquote() << "[DB] PG lock time-out not reset: " + errorText(e);
        }
    }
    Maker(const Maker&) = delete;
    Maker& operator=(const Maker&) = delete;

    // Runs the statement when the catalogue says it is missing. A refusal of the statement itself
    // (rights, an older shape) is logged with `warning` and passed over, as before; a table that
    // stayed busy, or the link lost, leaves the schema unfinished.
    void make(const Catalogue& catalogue, const QString& sql, const QVariantList& args = {}, const char* warning = kDdlWarning) {
        if (!catalogue.lacks(sql)) return;
        run(sql, args, warning);
    }

    void run(const QString& sql, const QVariantList& args = {}, const char* warning = kDdlWarning) {
        if (!connection_.isUsable()) {
            unfinished_ = true;
            return;
        }
        ++ran_;
        for (int attempt = 1;; ++attempt) {
            try {
                if (!timeoutSet_) {
                    connection_.exec(QStringLiteral("SET lock_timeout = '%1ms'").arg(ServerSchema::kLockTimeoutMs));
                    timeoutSet_ = true;
                }
                connection_.exec(sql, args);
                return;
            } catch (const ServerError& e) {
                const bool busy = e.sqlState() == QLatin1String("55P03") || e.isConflict();
                if (busy && attempt < ServerSchema::kLockAttempts) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ServerSchema::kLockPauseMs * attempt));
                    continue;
                }
                if (busy) {
                    qInfo().noquote() << "[DB] PG schema step left for the next check (table busy): "
                                             + sql.section(QLatin1Char('\n'), 0, 0) + " — " + errorText(e);
                    unfinished_ = true;
                } else if (warning) {
                    qInfo().noquote() << QString::fromUtf8(warning) + errorText(e);
                }
                return;
            } catch (const std::exception& e) {
                if (warning) qInfo().noquote() << QString::fromUtf8(warning) + errorText(e);
                if (!connection_.isUsable()) unfinished_ = true;
                return;
            }
        }
    }

    // Statements run (or tried) so far.
    int ran() const { return ran_; }
    bool unfinished() const { return unfinished_; }

private:
    PgConnection& connection_;
    bool timeoutSet_ = false;
    bool unfinished_ = false;
    int ran_ = 0;
};

// The schema that holds pg_trgm, empty when the database has none.
QString trigramSchema(PgConnection& connection) {
    try {
        return connection.exec(QStringLiteral("SELECT n.nspname AS s FROM pg_extension e JOIN pg_namespace n"
                                              " ON n.oid = e.extnamespace WHERE e.extname = 'pg_trgm'"))
            .rows.value(0).value(QStringLiteral("s")).toString();
    } catch (const std::exception& e) {
        qInfo().noquote() << "[DB] PG extension check failed: " + errorText(e);
        return {};
    }
}

// The catalogue's searches look for a part of a title or code: trigram indexes answer such LIKE
// conditions. Where the server cannot load pg_trgm the searches still run, over the whole table.
void ensureSearchIndexes(PgConnection& connection, const Catalogue& catalogue, Maker& maker) {
    maker.make(catalogue, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_title_id ON products (title, id)"));
    // One extension serves the whole database, from whichever schema holds it. It is only ever
    // made in public, the schema every connection shares: made in a connection's own schema (the
    // first of its path), it would go with that schema, and dropping it would reach into the
    // indexes that every other schema built on it.
    QString schema = trigramSchema(connection);
    if (schema.isEmpty()) {
        try {
            connection.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm SCHEMA public"));
        } catch (const std::exception& e) {
            qInfo().noquote() << "[DB] pg_trgm cannot be created in the schema public: " + errorText(e);
        }
        schema = trigramSchema(connection);  // made here, or by another till meanwhile
    }
    if (schema.isEmpty()) {
        qInfo().noquote() << "[DB] pg_trgm is not available on the server: product searches read the whole catalogue";
        return;
    }
    for (const QString& sql : ServerSchema::searchIndexStatements(schema)) maker.make(catalogue, sql);
}

} // namespace

QStringList ServerSchema::searchIndexStatements(const QString& extensionSchema) {
    const QString ops = QLatin1Char('"') + QString(extensionSchema).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                        + QStringLiteral("\".gin_trgm_ops");
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_title_trgm ON products USING gin (title %1)").arg(ops),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_barcode_trgm ON products USING gin (barcode %1)").arg(ops),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_product_barcodes_barcode_trgm ON product_barcodes "
                       "USING gin (barcode %1)").arg(ops),
    };
}

bool ServerSchema::Table::hasColumn(const QString& column) const {
    return std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return c.name == column; });
}

const ServerSchema& ServerSchema::instance() {
    static const ServerSchema schema;
    return schema;
}

ServerSchema::ServerSchema() {
    SqliteConnection db(QStringLiteral(":memory:"));
    for (const QString& sql : local_schema::creationStatements()) db.exec(sql);
    const Rows objects = db.select(QStringLiteral(
        "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name <> 'sqlite_sequence' ORDER BY rowid"));
    for (const Row& object : objects) {
        const QString name = object.value("name").toString();
        const bool isTable = object.value("type").toString() == QLatin1String("table");
        if (isTable && name == kJournalTable) continue;
        create_ << toServerDdl(object.value("sql").toString());
        if (!isTable) continue;

        Table table;
        table.name = name;
        QHash<QString, QString> refs;
        for (const Row& fk : db.select(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(SqliteAdapter::quoteIdentifier(name))))
            refs.insert(fk.value("from").toString(), fk.value("table").toString());
        for (const Row& info : db.select(QStringLiteral("PRAGMA table_info(%1)").arg(SqliteAdapter::quoteIdentifier(name)))) {
            const QString column = info.value("name").toString();
            table.columns.append({column, refs.value(column)});
            if (info.value("pk").toLongLong() == 1) table.key = column;
        }
        for (const Row& idx : db.select(QStringLiteral("PRAGMA index_list(%1)").arg(SqliteAdapter::quoteIdentifier(name)))) {
            if (idx.value("unique").toLongLong() != 1 || idx.value("origin").toString() == QLatin1String("pk")) continue;
            const Rows cols = db.select(QStringLiteral("PRAGMA index_info(%1)").arg(SqliteAdapter::quoteIdentifier(idx.value("name").toString())));
            if (cols.size() == 1) table.uniqueColumns << cols.first().value("name").toString();
        }
        index_.insert(name, int(tables_.size()));
        tables_.append(std::move(table));
    }
}

const ServerSchema::Table* ServerSchema::table(const QString& name) const {
    const auto it = index_.constFind(name);
    return it == index_.constEnd() ? nullptr : &tables_.at(*it);
}

const ServerSchema::Table& ServerSchema::checkedTable(const QString& name) const {
    const Table* t = table(name);
    if (!t) throw DatabaseError(QStringLiteral("unknown table: %1").arg(name));
    return *t;
}

void ServerSchema::checkColumns(const Table& t, const QStringList& columns) const {
    for (const QString& column : columns)
        if (!t.hasColumn(column)) throw DatabaseError(QStringLiteral("unknown column %1.%2").arg(t.name, column));
}

QList<ServerSchema::Reference> ServerSchema::referencesTo(const QString& target) const {
    QList<Reference> result;
    for (const Table& t : tables_)
        for (const Column& c : t.columns)
            if (c.references == target) result.append({t.name, c.name});
    return result;
}

QStringList ServerSchema::upgradeStatements() {
    const auto add = [](const char* table, const char* column) {
        return QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2").arg(QLatin1String(table), QLatin1String(column));
    };
    return {
        add("products", "unit_type TEXT DEFAULT 'piece'"),
        add("products", "pack_enabled INTEGER DEFAULT 0"),
        add("products", "pack_name TEXT DEFAULT 'Pack'"),
        add("products", "pack_quantity INTEGER DEFAULT 1"),
        add("products", "pack_price DOUBLE PRECISION"),
        add("products", "carton_enabled INTEGER DEFAULT 0"),
        add("products", "carton_name TEXT DEFAULT 'Carton'"),
        add("products", "carton_quantity INTEGER DEFAULT 1"),
        add("products", "carton_price DOUBLE PRECISION"),
        add("sale_items", "sale_unit TEXT DEFAULT 'piece'"),
        add("sale_items", "unit_multiplier DOUBLE PRECISION DEFAULT 1"),
        add("sales", "is_cancelled INTEGER DEFAULT 0"),
        add("sales", "cancelled_at TEXT"),
        add("sales", "cancellation_reason TEXT"),
        add("product_barcodes", "quantity DOUBLE PRECISION NOT NULL DEFAULT 1"),
        add("sale_items", "title TEXT"),
        add("sale_items", "barcode TEXT"),
        add("sale_items", "is_free_item INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE sale_items ALTER COLUMN product_id DROP NOT NULL"),
    };
}

const QStringList& ServerSchema::synchronisedTables() {
    // Returns come right after the sales, so one copy brings a sale's returns with it.
    static const QStringList tables{"products", "sales", "sale_items", "sale_returns", "sale_return_items", "customers",
                                    "loyalty_transactions", "expenses", "cashier_closings", "config"};
    return tables;
}

bool ServerSchema::isSynchronised(const QString& table) { return synchronisedTables().contains(table); }

const QStringList& ServerSchema::sequenceTables() {
    static const QStringList tables{"products", "sales", "sale_items", "sale_returns", "sale_return_items", "customers",
                                    "loyalty_transactions", "expenses", "cashier_closings", "held_orders"};
    return tables;
}

QString ServerSchema::serverNow(int daysBack) {
    const QString moment = daysBack > 0 ? QStringLiteral("CURRENT_TIMESTAMP - INTERVAL '%1 days'").arg(daysBack)
                                        : QStringLiteral("CURRENT_TIMESTAMP");
    return QStringLiteral("to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')").arg(moment);
}

bool ServerSchema::ensure(PgConnection& connection) {
    qInfo().noquote() << "[DB] Ensuring PostgreSQL schema…";
    Catalogue catalogue;
    try {
        catalogue = Catalogue::read(connection);
    } catch (const std::exception& e) {
        qInfo().noquote() << "[DB] PG catalogue unreadable: " + errorText(e);
        return false;
    }
    Maker maker(connection);
    const auto makeAll = [&](const QStringList& statements) {
        for (const QString& sql : statements) maker.make(catalogue, sql);
    };
    const auto reread = [&] {
        // Tables made just now: their columns and indexes are read before the additions are judged.
        if (maker.ran() == 0 || !connection.isUsable()) return;
        try {
            catalogue = Catalogue::read(connection);
        } catch (const std::exception& e) {
            qInfo().noquote() << "[DB] PG catalogue unreadable: " + errorText(e);
        }
    };
    makeAll(instance().createStatements());
    reread();
    // Columns older server tables lack; a refusal here is not worth a line of the log.
    for (const QString& sql : upgradeStatements()) maker.make(catalogue, sql, {}, nullptr);
    // A held cart's identity in both stores; carts held before it get one.
    makeAll(HeldCartIdentity::serverStatements());
    // The identities of the writes that reached the server, for the exactly-once replay.
    maker.make(catalogue, JournalIdentity::createStatement());
    // The witnesses of the sale sequence's raises made by replays.
    maker.make(catalogue, SaleIdBlock::serverStatement());
    // One row, made by the first till that meets this database; tills ensuring at the same moment
    // meet on its key, and the first one's stays.
    maker.make(catalogue, QStringLiteral("CREATE TABLE IF NOT EXISTS server_identity (\n"
                                         "  singleton INTEGER PRIMARY KEY DEFAULT 1 CHECK (singleton = 1),\n"
                                         "  id TEXT NOT NULL,\n"
                                         "  created_at TEXT NOT NULL\n"
                                         ")"));
    tryExec(connection, QStringLiteral("INSERT INTO server_identity (id, created_at) VALUES (md5(random()::text || "
                                       "clock_timestamp()::text || pg_backend_pid()::text), clock_timestamp()::text) "
                                       "ON CONFLICT DO NOTHING"),
            {}, "[DB] PG identity warning: ");
    // Indexes added after version 11: created on databases of any age.
    makeAll(local_schema::alwaysStatements());
    ensureSearchIndexes(connection, catalogue, maker);
    // Only the settings the server lacks are written: a key another till holds uncommitted is
    // not waited for.
    QSet<QString> keys;
    try {
        for (const Row& r : connection.exec(QStringLiteral("SELECT key FROM config")).rows) keys.insert(r.value(QStringLiteral("key")).toString());
    } catch (const std::exception& e) {
        qInfo().noquote() << "[DB] PG config insert warning: " + errorText(e);
    }
    for (const auto& [key, value] : local_schema::defaultSettings(local_schema::serverAdminPasswordDigest()))
        if (!keys.contains(key))
            maker.run(QStringLiteral("INSERT INTO config (key, value) VALUES ($1, $2) ON CONFLICT DO NOTHING"), {key, value},
                      "[DB] PG config insert warning: ");
    if (maker.unfinished()) {
        qInfo().noquote() << "[DB] PostgreSQL schema unfinished: the till stays on its file until its next check";
        return false;
    }
    qInfo().noquote() << "[DB] PostgreSQL schema ready";
    return true;
}

QString ServerSchema::identity(PgConnection& connection) {
    return connection.exec(QStringLiteral("SELECT id FROM server_identity")).rows.value(0).value(QStringLiteral("id")).toString();
}

} // namespace kestrova
