#include "core/database/sync/server_knowledge.h"

#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/promo_mirror.h"
#include "core/database/sync/sale_id_block.h"
#include "core/database/sync/sync_journal.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <functional>
#include <optional>

namespace kestrova {

namespace {

const QString kTable = QStringLiteral("server_knowledge");
// The file has begun to receive a copy of a server; outlives every forgetting.
const QString kLineage = QStringLiteral("copy");
const QString kMarkCopy = QStringLiteral("INSERT OR IGNORE INTO server_knowledge (key, value) VALUES (?, '1')");
// The server the rest is of.
const QString kAddress = QStringLiteral("address");
const QString kIdentity = QStringLiteral("identity");
// The sales whose returns the file holds, one row each.
const QString kReturnsCopied = QStringLiteral("sale_returns_copied");
// The last journal entry a restore kept from its backup; outlives every forgetting but a restore.
const QString kKeptJournal = QStringLiteral("journal_kept_up_to");
const QString kTakes = QStringLiteral("held_orders_taken");
// A journal entry a replay batch sent whose fate on the server is unknown, one key each; outlives
// every forgetting but a restore: the entry still waits, whatever server comes next.
const QString kInDoubt = QStringLiteral("journal_in_doubt:");

QString inDoubtKey(qint64 journalEntry) { return kInDoubt + QString::number(journalEntry); }

bool hasTable(SqliteConnection& db, const QString& table) {
    return !db.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {table}).isEmpty();
}

QString valueOf(DatabaseAdapter& local, const QString& key) {
    return local.rawQuery(QStringLiteral("SELECT value FROM server_knowledge WHERE key = ?"), {key}).value(0).value("value").toString();
}

QString valueOf(SqliteConnection& db, const QString& key) {
    return db.select(QStringLiteral("SELECT value FROM server_knowledge WHERE key = ?"), {key}).value(0).value("value").toString();
}

void setValue(DatabaseAdapter& local, const QString& key, const QString& value) {
    local.rawInsert(QStringLiteral("INSERT OR REPLACE INTO server_knowledge (key, value) VALUES (?, ?)"), {key, value});
}

} // namespace

void ServerKnowledge::open(SqliteConnection& db) {
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS server_knowledge (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "CREATE TABLE IF NOT EXISTS %1 (sale_id INTEGER PRIMARY KEY)").arg(kReturnsCopied));
    if (db.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'")).isEmpty()) return;
    // Files of before this table marked a copy in their id sequences: a complete copy received,
    // or the sales up to which the returns were copied. Either means the file is a copy.
    const QString marks = QStringLiteral("name IN ('server_copy:received', 'sale_returns:copied_up_to')");
    if (!db.select(QStringLiteral("SELECT 1 FROM sqlite_sequence WHERE ") + marks).isEmpty()) {
        db.run(kMarkCopy, {kLineage});
        db.run(QStringLiteral("DELETE FROM sqlite_sequence WHERE ") + marks);
    }
}

QString ServerKnowledge::forgetStatement() {
    return QStringLiteral("DELETE FROM %1; DELETE FROM %2; DELETE FROM server_knowledge WHERE key NOT IN ('%3', '%4') "
                          "AND key NOT LIKE '%5%'; ")
               .arg(kReturnsCopied, PromoMirror::kTable, kLineage, kKeptJournal, kInDoubt) +
           SaleIdBlock::forgetStatement();
}

void ServerKnowledge::forgetAtRestore(SqliteConnection& restored) {
    restored.inTransaction([&] {
        restored.exec(forgetStatement());
        // Every entry the backup kept is judged as one that may have reached the server: the
        // marks of single entries are of the journal as it was, and go.
        restored.run(QStringLiteral("DELETE FROM server_knowledge WHERE key = ? OR key LIKE ?"), {kKeptJournal, kInDoubt + "%"});
        restored.run(QStringLiteral("INSERT INTO server_knowledge (key, value) SELECT ?, id FROM sync_queue ORDER BY id DESC LIMIT 1"),
                     {kKeptJournal});
    });
}

ServerKnowledge::Server ServerKnowledge::of(PostgresAdapter& server) {
    Server s{server.connection().host(), {}};
    try {
        s.identity = ServerSchema::identity(server.connection());
    } catch (const std::exception& e) {
        if (!server.connection().isUsable()) throw;
        qInfo().noquote() << "[SyncQueue] the server gives no identity: " + errorText(e);
    }
    return s;
}

void ServerKnowledge::claim(SqliteAdapter& local, const Server& server) {
    enum class Step { None, Name, Forget };
    const auto step = [&](DatabaseAdapter& db) {
        const QString identity = valueOf(db, kIdentity);
        const QString address = valueOf(db, kAddress);
        if (!server.identity.isEmpty() && identity == server.identity && address == server.address) return Step::None;
        // A file that names no server yet (new, or kept from before the identity) takes this one
        // with what it holds: the address its sale numbers are of is still checked with them.
        if (!server.identity.isEmpty() && identity.isEmpty() && address.isEmpty()) return Step::Name;
        return Step::Forget;
    };
    // Read first: the same server, the usual case, takes no write lock from the till.
    if (step(local) != Step::None) {
        local.transaction([&](DatabaseAdapter& tx) {
            const Step now = step(tx);
            if (now == Step::None) return;
            if (now == Step::Forget) {
                qInfo().noquote() << "[SyncQueue] another server at " + server.address +
                                         ": what the file knew of its server is forgotten";
                tx.execute(forgetStatement());
            }
            if (server.identity.isEmpty()) return;
            setValue(tx, kIdentity, server.identity);
            setValue(tx, kAddress, server.address);
        });
    }
    SaleIdBlock::claim(local, server.address);
}

void ServerKnowledge::follow(SqliteAdapter& local, const QString& address) {
    if (const QString known = valueOf(local, kAddress); known.isEmpty() || known == address) return;
    local.transaction([&](DatabaseAdapter& tx) {
        if (const QString known = valueOf(tx, kAddress); known.isEmpty() || known == address) return;
        qInfo().noquote() << "[SyncQueue] the server's address is now " + address + ": what the file knew of its server is forgotten";
        tx.execute(forgetStatement());
    });
}

void ServerKnowledge::begin(DatabaseAdapter& local) {
    local.rawInsert(kMarkCopy, {kLineage});
}

void ServerKnowledge::recordReturnsCopied(DatabaseAdapter& tx, const QList<qint64>& sales) {
    const QString insert = QStringLiteral("INSERT OR IGNORE INTO %1 (sale_id) VALUES (?)").arg(kReturnsCopied);
    for (const qint64 sale : sales) tx.rawInsert(insert, {sale});
}

QList<qint64> ServerKnowledge::salesWithReturnsUnknown(DatabaseAdapter& local) {
    QList<qint64> sales;
    for (const auto& r : local.rawQuery(QStringLiteral("SELECT id FROM sales WHERE id NOT IN (SELECT sale_id FROM %1)").arg(kReturnsCopied)))
        sales << r.value("id").toLongLong();
    return sales;
}

bool ServerKnowledge::isCopy(DatabaseAdapter& local) { return !valueOf(local, kLineage).isEmpty(); }

bool ServerKnowledge::keptAtRestore(DatabaseAdapter& local, qint64 journalEntry) {
    const QVariant last = local.rawQuery(QStringLiteral("SELECT value FROM server_knowledge WHERE key = ?"), {kKeptJournal}).value(0).value("value");
    return !last.isNull() && journalEntry <= last.toLongLong();
}

bool ServerKnowledge::returnsKnown(DatabaseAdapter& local, qint64 saleId) {
    if (!isCopy(local)) return true;
    return !local.rawQuery(QStringLiteral("SELECT 1 FROM %1 WHERE sale_id = ?").arg(kReturnsCopied), {saleId}).isEmpty();
}

bool ServerKnowledge::judgesReturnsOf(DatabaseAdapter& local, qint64 saleId) {
    if (!isCopy(local)) return true;
    const std::optional<qint64> entry = SyncJournal::pendingInsertEntry(local, QStringLiteral("sales"), saleId);
    return entry && !keptAtRestore(local, *entry) && !entryInDoubt(local, *entry);
}

void ServerKnowledge::markInDoubt(DatabaseAdapter& local, const QList<qint64>& journalEntries) {
    if (journalEntries.isEmpty()) return;
    local.transaction([&](DatabaseAdapter& tx) {
        for (const qint64 entry : journalEntries)
            tx.rawInsert(QStringLiteral("INSERT OR IGNORE INTO server_knowledge (key, value) VALUES (?, '1')"), {inDoubtKey(entry)});
    });
}

void ServerKnowledge::settle(DatabaseAdapter& local, const QList<qint64>& journalEntries) {
    for (const qint64 entry : journalEntries)
        local.rawDelete(QStringLiteral("DELETE FROM server_knowledge WHERE key = ?"), {inDoubtKey(entry)});
}

bool ServerKnowledge::inDoubt(DatabaseAdapter& local, qint64 journalEntry) {
    return !local.rawQuery(QStringLiteral("SELECT 1 FROM server_knowledge WHERE key = ?"), {inDoubtKey(journalEntry)}).isEmpty();
}

bool ServerKnowledge::insertInDoubt(DatabaseAdapter& local, const QString& table, qint64 id) {
    const std::optional<qint64> entry = SyncJournal::pendingInsertEntry(local, table, id);
    return entry && entryInDoubt(local, *entry);
}

bool ServerKnowledge::entryInDoubt(DatabaseAdapter& local, qint64 journalEntry) {
    if (inDoubt(local, journalEntry)) return true;
    const Rows rows = local.query(QStringLiteral("sync_queue"), {.where = "id = ?", .whereArgs = {journalEntry}, .limit = 1});
    if (rows.isEmpty()) return true;
    try {
        return !SyncJournal::decode(rows.first()).unit.isEmpty();
    } catch (const std::exception&) {
        return true;  // an entry that does not read says nothing of where the row stands
    }
}

void ServerKnowledge::carryOver(SqliteConnection& previous, SqliteConnection& restored) {
    const bool known = hasTable(previous, kTable);
    const QString identity = known ? valueOf(previous, kIdentity) : QString();
    const QString address = known ? valueOf(previous, kAddress) : QString();
    const bool copy = known && !valueOf(previous, kLineage).isEmpty();
    const Rows takes = hasTable(previous, kTakes) ? previous.select(QStringLiteral("SELECT uid, taken_at FROM %1").arg(kTakes)) : Rows();
    // The block has a transaction of its own. Both are written before the restored file becomes
    // the live one, so a restore that stops between them leaves the live file untouched.
    SaleIdBlock::carryOver(previous, restored);
    restored.inTransaction([&] {
        // The numbers carried are of the server the replaced file knew: the restored file names
        // it (a file that names no server takes the next one it meets).
        if (identity.isEmpty())
            restored.run(QStringLiteral("DELETE FROM server_knowledge WHERE key IN (?, ?)"), {kIdentity, kAddress});
        else
            restored.run(QStringLiteral("INSERT OR REPLACE INTO server_knowledge (key, value) VALUES (?, ?), (?, ?)"),
                         {kIdentity, identity, kAddress, address});
        if (copy) restored.run(kMarkCopy, {kLineage});
        // The carts this till took are still to be taken from the server, and none comes back
        // with the backup to be sold again.
        for (const Row& take : takes) {
            const QVariant uid = take.value(QStringLiteral("uid"));
            restored.run(QStringLiteral("INSERT OR IGNORE INTO %1 (uid, taken_at) VALUES (?, ?)").arg(kTakes),
                         {uid, take.value(QStringLiteral("taken_at"))});
            restored.run(QStringLiteral("DELETE FROM held_orders WHERE uid = ?"), {uid});
        }
    });
}

} // namespace kestrova
