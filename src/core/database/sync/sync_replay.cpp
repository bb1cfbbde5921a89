#include "core/database/sync/sync_replay.h"

#include "core/database/pg_connection.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/journal_identity.h"
#include "core/database/sync/promo_mirror.h"
#include "core/database/sync/raw_writes.h"
#include "core/database/sync/sale_id_block.h"
#include "core/database/sync/server_knowledge.h"
#include "core/database/sync/sync_journal.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <algorithm>

namespace kestrova {

namespace {

using Entry = SyncJournal::Entry;

const QString kQueue = QStringLiteral("sync_queue");
const QString kConfig = QStringLiteral("config");
const QString kId = QStringLiteral("id");

QString q(const QString& identifier) { return SqliteAdapter::quoteIdentifier(identifier); }

void log(const QString& line) { qInfo().noquote() << line; }

QString rowKey(const QString& table, qint64 id) { return table + QLatin1Char(':') + QString::number(id); }

qint64 ownId(const Entry& e) { return SyncJournal::idValue(e.data.value(kId)); }

// An entry that waits for someone to decide (a unique value of another row on the server): it is
// never merged into that row, and it is retried at each replay.
class Conflict : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// An entry that cannot be replayed as it is written, whenever it is tried.
class Malformed : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Only a refusal that would come again sets an entry aside: the server said no to its data or its
// statement. Anything else (the link, a lock, a deadlock, a server shutting down, the local file
// busy once the server had taken the entry) leaves it waiting for the next replay.
// `ownStatement`: the error came from the entry's own statement, not from the bookkeeping of its
// identity beside it.
bool refusedForGood(const std::exception& e, bool ownStatement) {
    if (dynamic_cast<const Malformed*>(&e)) return true;
    const auto* server = dynamic_cast<const ServerError*>(&e);
    return ownStatement && server && server->isPermanent();
}

bool refersTo(const Entry& entry, const QSet<QString>& rows) {
    if (rows.isEmpty()) return false;
    Entry copy = entry;
    bool found = false;
    SyncJournal::visitIds(copy, [&](const QString& table, const QJsonValue& v) {
        if (!v.isNull() && rows.contains(rowKey(table, SyncJournal::idValue(v)))) found = true;
        return v;
    });
    return found;
}

bool rewrite(Entry& entry, const QString& table, qint64 from, qint64 to) {
    bool changed = false;
    SyncJournal::visitIds(entry, [&](const QString& t, const QJsonValue& v) -> QJsonValue {
        if (t != table || v.isNull() || SyncJournal::idValue(v) != from) return v;
        changed = true;
        return QJsonValue(to);
    });
    return changed;
}

QString canonicalCondition(const QStringList& columns) {
    QStringList parts;
    for (const QString& c : columns) parts << q(c) + QStringLiteral(" = ?");
    return parts.join(QStringLiteral(" AND "));
}

bool sameValue(const QVariant& server, const QJsonValue& journal) {
    if (journal.isNull()) return server.isNull();
    if (server.isNull()) return false;
    if (journal.isDouble()) {
        bool ok = false;
        const double s = server.toDouble(&ok);
        return ok && s == journal.toDouble();
    }
    return server.toString() == journal.toVariant().toString();
}

// Where an INSERT's row stands on the server.
struct Placement {
    enum Kind { Same, Moved } kind = Same;
    qint64 id = 0;
};

const QString kSales = QStringLiteral("sales");

// A new id, free on the server and in the local file: drawn from the server's sequence alone
// (nextval, whose lock blocks no other till) until it passes the file's floor, and taken under the
// local write lock, so a row written meanwhile at this till (a phone sale, say) cannot take it.
// It needs no raise of the sequence: the sequence has handed it out already.
QList<qint64> reserveIds(DatabaseAdapter& server, SqliteAdapter& local, const QString& table, int count) {
    QList<qint64> ids;
    SaleIdBlock::drawAbove(server, local, table, count, [&](DatabaseAdapter& tx, const QList<qint64>& drawn) {
        SyncJournal::raiseLocalSequence(tx, table, drawn.last());
        ids << drawn;
    });
    return ids;
}

qint64 reserveId(DatabaseAdapter& server, SqliteAdapter& local, const QString& table) {
    return reserveIds(server, local, table, 1).first();
}

// Whether the server row is the entry's own row, stored by an earlier replay whose answer was lost.
bool sameRow(const Row& server, const Entry& e) {
    for (auto it = e.data.constBegin(); it != e.data.constEnd(); ++it)
        if (it.key() != kId && !sameValue(server.value(it.key()), it.value())) return false;
    return true;
}

// The sale numbers the server's sequence has handed out, to tills as blocks among them: those up
// to its present value, less the stretches this till's own replays stepped over (a replay cut
// halfway, or a batch tried again, leaves the sequence moved and hands those numbers to nobody).
struct HandedOut {
    qint64 upTo = -1;  // -1: not read (no sale in the batch)
    QList<QPair<qint64, qint64>> steppedOver;

    bool contains(qint64 id) const {
        if (id > upTo) return false;
        for (const auto& [from, to] : steppedOver)
            if (id > from && id <= to) return false;
        return true;
    }
};

HandedOut saleIdsHandedOut(DatabaseAdapter& server, SqliteAdapter& local) {
    HandedOut h;
    h.upTo = PostgresAdapter::sequenceValue(server, kSales);
    h.steppedOver = SaleIdBlock::steppedOver(local);
    return h;
}

// A sale numbered by the local file's own sequence (no block left, or none yet) whose number the
// server has handed out may be another till's reserved number, still to come: it takes a new one,
// so that a receipt printed offline at the other till keeps naming its own sale.
bool mayHoldAnotherTillsNumber(const Entry& e, const HandedOut& handedOut) {
    return e.operation == QLatin1String("INSERT") && e.table == kSales && !e.reserved && handedOut.contains(ownId(e));
}

Placement replayInsert(const Entry& e, const ServerSchema::Table& table, DatabaseAdapter& server, SqliteAdapter& local,
                       const HandedOut& saleIdsHandedOut) {
    Row row = e.data.toVariantMap();
    if (e.table == kConfig) {
        row.remove(kId);
        server.insert(kConfig, row, DatabaseAdapter::Conflict::Replace);
        return {};
    }
    const qint64 original = row.value(kId).toLongLong();
    if (original <= 0) throw Malformed(QStringLiteral("insert entry without id"));
    if (mayHoldAnotherTillsNumber(e, saleIdsHandedOut)) {
        const Rows holder = server.rawQuery(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(q(e.table)), {original});
        if (!holder.isEmpty() && sameRow(holder.first(), e)) return {Placement::Same, original};
        row.insert(kId, reserveId(server, local, e.table));
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A unique value (barcode, phone, day) held by another row of the server is a conflict to
        // settle by hand, never a merge of two records into one. Checked against the id the row
        // is about to take: a server row under the same id but of another record is another row.
        for (const QString& unique : table.uniqueColumns) {
            const QVariant value = row.value(unique);
            if (value.isNull()) continue;
            const Rows owner = server.rawQuery(QStringLiteral("SELECT id FROM %1 WHERE %2 = ?").arg(q(e.table), q(unique)), {value});
            if (!owner.isEmpty() && owner.first().value(kId).toLongLong() != row.value(kId).toLongLong())
                throw Conflict(QStringLiteral("conflit : %1 « %2 » appartient déjà à la fiche %3 du serveur")
                                   .arg(unique, value.toString()).arg(owner.first().value(kId).toLongLong()));
        }
        // The sequence was moved past the journal's ids before the batch.
        QVariantList values;
        for (auto it = row.cbegin(); it != row.cend(); ++it) values << it.value();
        const Rows inserted = server.rawQuery(PostgresAdapter::insertSql(e.table, row.keys(), DatabaseAdapter::Conflict::Ignore), values);
        const qint64 got = inserted.isEmpty() ? -1 : inserted.first().value(kId).toLongLong();
        if (got > 0) return got == original ? Placement{} : Placement{Placement::Moved, got};
        const qint64 tried = row.value(kId).toLongLong();
        const Rows holder = server.rawQuery(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(q(e.table)), {tried});
        // An entry written before identities were recorded, whose answer was lost.
        if (attempt == 0 && tried == original && !holder.isEmpty() && sameRow(holder.first(), e))
            return {Placement::Same, original};
        if (holder.isEmpty()) throw DatabaseError(QStringLiteral("the server left the row out"));
        // Another till has taken the id: the row goes in under a new one, free on both sides.
        row.insert(kId, reserveId(server, local, e.table));
    }
    throw DatabaseError(QStringLiteral("no free id found"));
}

void replayOther(const Entry& e, const ServerSchema::Table& table, DatabaseAdapter& server) {
    const ServerSchema& schema = ServerSchema::instance();
    if (e.operation == QLatin1String("UPDATE") || e.operation == QLatin1String("DELETE")) {
        QStringList columns;
        const QString where = e.data.value("where").toString();
        if (!SyncJournal::parseCondition(where, &columns)) throw Malformed(QStringLiteral("condition refused: ") + where);
        try {
            schema.checkColumns(table, columns);
        } catch (const std::exception& bad) {
            throw Malformed(errorText(bad));
        }
        const QVariantList args = e.data.value("whereArgs").toArray().toVariantList();
        if (args.size() != columns.size()) throw Malformed(QStringLiteral("condition arguments do not match"));
        if (e.operation == QLatin1String("UPDATE"))
            server.update(e.table, e.data.value("values").toObject().toVariantMap(), canonicalCondition(columns), args);
        else
            server.remove(e.table, canonicalCondition(columns), args);
        return;
    }
    if (e.operation.startsWith(QLatin1String("RAW_"))) {
        const QString sql = e.data.value("sql").toString();
        const RawWrites::Statement* statement = RawWrites::find(sql);
        if (!statement || statement->table != e.table) throw Malformed(QStringLiteral("not a registered raw write: ") + sql);
        const QVariantList args = e.data.value("args").toArray().toVariantList();
        if (e.operation == QLatin1String("RAW_INSERT"))
            server.rawInsert(sql, args);
        else
            server.rawUpdate(sql, args);
    }
    // Any other operation text: nothing to run, the entry counts as replayed.
}

// The id a recorded write gave this entry's row, or the entry's own id when none was recorded.
Placement recordedPlacement(const Entry& e, const JournalIdentity::Recorded& r, bool byRank) {
    if (e.operation != QLatin1String("INSERT") || e.table == kConfig) return {};
    const QList<qint64> ids = r.inserted.value(e.table);
    const int at = byRank ? e.rank : 0;
    if (at < 0 || at >= ids.size()) {
        log(QStringLiteral("[SyncQueue] entry %1: applied, its server id unknown").arg(e.id));
        return {};
    }
    return ids.at(at) == ownId(e) ? Placement{} : Placement{Placement::Moved, ids.at(at)};
}

// Carts held offline name their products inside their saved lines: a line left on the old id
// would be read back as whatever the server's copy puts there, another till's product at its price.
void renumberHeldLines(DatabaseAdapter& tx, qint64 from, qint64 to) {
    for (const Row& held : tx.rawQuery(QStringLiteral("SELECT id, cart_json FROM held_orders"))) {
        QJsonArray lines = QJsonDocument::fromJson(held.value("cart_json").toString().toUtf8()).array();
        bool moved = false;
        for (QJsonValueRef value : lines) {
            QJsonObject line = value.toObject();
            const QJsonValue id = line.value(QLatin1String("productId"));
            if (!id.isDouble() || qint64(id.toDouble()) != from) continue;
            line.insert(QLatin1String("productId"), QJsonValue(to));
            value = line;
            moved = true;
        }
        if (moved)
            tx.rawUpdate(QStringLiteral("UPDATE held_orders SET cart_json = ? WHERE id = ?"),
                         {QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)), held.value("id")});
    }
}

// The local row takes the server's id, and its local references follow. When a row already
// stands locally under that id (the mirror copied it), it is that row: the local copy goes.
void renumberLocally(DatabaseAdapter& tx, const QString& table, qint64 from, qint64 to) {
    const bool taken = !tx.rawQuery(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(q(table)), {to}).isEmpty();
    if (taken)
        tx.rawDelete(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(q(table)), {from});
    else
        tx.rawUpdate(QStringLiteral("UPDATE %1 SET id = ? WHERE id = ?").arg(q(table)), {to, from});
    for (const ServerSchema::Reference& ref : ServerSchema::instance().referencesTo(table))
        tx.rawUpdate(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(q(ref.table), q(ref.column)), {to, from});
    if (table == QLatin1String("products")) renumberHeldLines(tx, from, to);
}

// An entry written before entries carried their till's origin gets one now, before the server
// ever sees it, so that from here on it is exactly-once too.
void giveOrigins(SqliteAdapter& local, QList<Entry>& entries, const QList<QString>& undecodable) {
    QString origin;
    for (int i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        if (!undecodable.at(i).isEmpty() || !e.origin.isEmpty()) continue;
        if (origin.isEmpty()) origin = JournalIdentity::newOrigin();
        Entry stamped = e;
        stamped.origin = origin;
        local.update(kQueue, {{"row_data", SyncJournal::encode(stamped)}}, "id = ?", {e.id});
        e.origin = origin;
    }
}

bool isInsert(const Entry& e) { return e.operation == QLatin1String("INSERT"); }
bool insertsWithId(const Entry& e) { return isInsert(e) && e.table != kConfig; }

// The manager password is decided on the server alone: an entry that would write or remove it (an
// older version's offline change, or one a restored file brought back) would undo there a password
// set since at another till, so no file carries one to the server. An update or a deletion reaches
// that row unless its condition names another key.
bool writesManagerPassword(const Entry& e) {
    static const QString hashKey = QStringLiteral("admin_password_hash");
    if (e.table != kConfig) return false;
    const auto isKey = [](const QString& column) { return column.compare(QLatin1String("key"), Qt::CaseInsensitive) == 0; };
    if (isInsert(e)) {
        for (auto it = e.data.begin(); it != e.data.end(); ++it)
            if (isKey(it.key()) && it.value().toString() == hashKey) return true;
        return false;
    }
    if (e.operation != QLatin1String("UPDATE") && e.operation != QLatin1String("DELETE")) return false;
    QStringList columns;
    if (!SyncJournal::parseCondition(e.data.value("where").toString(), &columns)) return false;  // refused as malformed
    const QJsonArray args = e.data.value("whereArgs").toArray();
    for (int i = 0; i < columns.size(); ++i)
        if (isKey(columns.at(i))) return args.at(i).toString() == hashKey;
    return true;
}

// One move of a row to the id the server gave it.
struct Move {
    qint64 entry = 0;
    QString table;
    qint64 from = 0;
    qint64 to = 0;
};

// A run of entries of one page sent in one server transaction, and what it did.
struct Batch {
    int start = 0;
    int end = 0;
    QList<int> applied;                 // entries replayed (or found replayed already)
    QList<QPair<int, QString>> skipped; // entries left waiting (unreadable, naming an unplaced row), why
    QSet<int> blocked;                  // those of them that name an unplaced row
    QList<Move> moves;
    QSet<int> rewritten;                // entries of the page whose ids a move changed
    // Where it stopped: the entry that failed (-1 outside any entry: the identities, the commit)
    // and whether the failure came from that entry's own statement.
    int failedAt = -1;
    bool ownStatement = false;
    bool oneByOne = false;  // go again entry by entry (a row to place under a new id)
    QList<qint64> sent;     // the journal entries marked in doubt before the COMMIT
    bool unmarked = false;  // the local file could not mark them: the batch did not commit
    qint64 lockedAtMs = -1; // when it took its first row lock, by the replay's clock
};

// Replays the journal one page at a time; each page goes in batches, as few as its failures allow.
class Replayer {
public:
    Replayer(SqliteAdapter& local, PostgresAdapter& server, SyncReplay::Result& result)
        : local_(local), server_(server), result_(result) {
        clock_.start();
    }

    // False when the replay stops here (the link or the local file gone).
    bool page(const Rows& rows) {
        QList<Entry> entries;
        QList<QString> undecodable;
        for (const Row& row : rows) {
            try {
                entries.append(SyncJournal::decode(row));
                undecodable.append(QString());
            } catch (const std::exception& e) {
                Entry broken;
                broken.id = row.value(kId).toLongLong();
                entries.append(broken);
                undecodable.append(errorText(e));
            }
        }
        try {
            giveOrigins(local_, entries, undecodable);
        } catch (const std::exception& e) {
            log("[SyncQueue] cannot stamp entries: " + errorText(e));
            return false;
        }
        pageEnd_ = entries.isEmpty() ? 0 : entries.last().id;

        int start = 0;
        int limit = std::min(int(entries.size()), batchSize_);
        bool oneByOne = false;
        while (start < entries.size()) {
            try {
                // The raises of the batches before, settled by their witnesses before the next
                // batch reads what the sequence has handed out.
                SaleIdBlock::settleStepOvers(server_, local_);
            } catch (const std::exception& e) {
                log("[SyncQueue] cannot settle stepped-over sale numbers: " + errorText(e));
                return false;
            }
            if (!raiseOtherSequences(entries, undecodable, start, limit)) return false;
            if (!raiseSaleSequence(entries, undecodable, start, limit)) return false;
            const QList<Entry> before = entries;
            const QSet<QString> unresolvedBefore = unresolved_;
            Batch fresh;
            fresh.start = start;
            fresh.end = limit;
            fresh.oneByOne = oneByOne;
            Batch batch = fresh;
            std::exception_ptr failure;
            try {
                // The server session waits idle in its transaction while the local file is busy.
                SqliteConnection::ShortBusyWait shortWait(local_.connection());
                server_.transaction([&](DatabaseAdapter& tx) {
                    // A run the server aborted for a clash goes again from the page as it was.
                    entries = before;
                    unresolved_ = unresolvedBefore;
                    batch = fresh;
                    send(tx, entries, undecodable, batch);
                    markSent(entries, batch);
                });
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure && !settleRolledBack(batch)) return false;
            if (!failure) {
                if (batch.lockedAtMs >= 0) fitBatchSize(batch.end - batch.start, clock_.elapsed() - batch.lockedAtMs);
                if (!keep(entries, batch)) return false;
                // A batch that ran out of time stopped early: the rest of the page goes on from there.
                start = batch.end;
                limit = std::min(int(entries.size()), start + batchSize_);
                oneByOne = false;
                continue;
            }
            // Nothing of the batch stands on the server: the page is as it was before it.
            entries = before;
            unresolved_ = unresolvedBefore;
            if (batch.oneByOne && !oneByOne && server_.connection().isUsable()) {
                oneByOne = true;
                continue;
            }
            const int at = batch.failedAt >= 0 ? batch.failedAt : (limit - start > 1 ? start + (limit - start) / 2 : start);
            if (!server_.connection().isUsable()) {
                // The link is gone: the rest waits for the next replay rather than failing one by one.
                report(entries.at(at), failure, false);
                return false;
            }
            if (at > start) {
                // The entries before it went through: they go again as a batch, then it alone.
                limit = at;
                continue;
            }
            setAside(entries.at(start), failure, batch.ownStatement);
            start += 1;
            limit = std::min(int(entries.size()), start + batchSize_);
        }
        return true;
    }

private:
    // Last before the COMMIT: from here on what the batch sent may stand on the server whatever
    // becomes of the answer, and the file says so until it keeps the entries or a replay settles
    // them. A mark that cannot be written stops the batch before its COMMIT.
    void markSent(const QList<Entry>& entries, Batch& b) {
        for (const int i : b.applied) b.sent.append(entries.at(i).id);
        try {
            ServerKnowledge::markInDoubt(local_, b.sent);
        } catch (const std::exception& e) {
            log("[SyncQueue] cannot mark entries sent, the batch goes back: " + errorText(e));
            b.unmarked = true;
            throw;
        }
    }

    // The batch failed. An answer came back (the link still up): the server rolled it back and
    // its entries are no longer in doubt. False when the replay stops here (the file unwritable).
    bool settleRolledBack(const Batch& b) {
        if (b.unmarked) return false;
        if (b.sent.isEmpty() || !server_.connection().isUsable()) return true;
        try {
            ServerKnowledge::settle(local_, b.sent);
        } catch (const std::exception& e) {
            log("[SyncQueue] cannot settle entries sent: " + errorText(e));
        }
        return true;
    }

    // The entries of the next batches: fewer when a batch held its rows longer than half of
    // kHoldMs from its first lock to its commit (several tills' batches and a sale may queue on
    // one product row), more again up to the page when it held them briefly.
    void fitBatchSize(int entries, qint64 heldMs) {
        if (heldMs > SyncReplay::kHoldMs / 2 && entries > 1)
            batchSize_ = std::max(1, int(entries * (SyncReplay::kHoldMs / 2) / std::max<qint64>(heldMs, 1)));
        else if (heldMs < SyncReplay::kHoldMs / 4)
            batchSize_ = std::min(SyncReplay::kPageSize, batchSize_ * 2);
    }

    // The id sequences of the tables the batch inserts into under the journal's ids (the sales
    // aside: their raise leaves a witness), moved past those ids and past the local file's own
    // numbering before the batch, each under its hold in a statement of its own: ids other tills
    // draw meanwhile come after the journal's, a row the batch must move draws a free id at once,
    // and no till's sale waits on these sequences for the length of a batch (nor a lost answer of
    // the batch's own commit is mistaken for theirs). False when the link is gone.
    bool raiseOtherSequences(const QList<Entry>& entries, const QList<QString>& undecodable, int start, int end) {
        QMap<QString, qint64> highest;
        for (int i = start; i < end; ++i) {
            const Entry& e = entries.at(i);
            if (!undecodable.at(i).isEmpty() || !insertsWithId(e) || e.table == kSales) continue;
            const ServerSchema::Table* table = ServerSchema::instance().table(e.table);
            if (!table || table->key != kId) continue;
            highest[e.table] = std::max(highest.value(e.table), ownId(e));
        }
        for (auto it = highest.cbegin(); it != highest.cend(); ++it) {
            if (it.value() <= 0) continue;
            try {
                const qint64 target = std::max(it.value(), SaleIdBlock::localFloor(local_, it.key()));
                // A sequence only moves forward: once past the ids, it stays past them.
                if (PostgresAdapter::sequenceValue(server_, it.key()) >= target) continue;
                PostgresAdapter::raiseSequenceAlone(server_, it.key(), target);
            } catch (const std::exception& e) {
                log(QStringLiteral("[SyncQueue] sequence raise %1: %2").arg(it.key(), errorText(e)));
                if (!server_.connection().isUsable()) return false;
            }
        }
        return true;
    }

    // The sale sequence, moved past the batch's sales and the file's own numbering before the
    // batch, in one statement that holds it (no till waits on it across the batch's round trips):
    // the stretch stepped over is recorded first, its witness left by the raise, and read back at
    // once, so that a raise that stands keeps its stretch this till's whatever becomes of the
    // batch. Then what the sequence has handed out, read as the batch begins. False when the link
    // or the local file is gone.
    bool raiseSaleSequence(const QList<Entry>& entries, const QList<QString>& undecodable, int start, int end) {
        handedOut_ = HandedOut();
        qint64 highest = 0;
        for (int i = start; i < end; ++i)
            if (undecodable.at(i).isEmpty() && insertsWithId(entries.at(i)) && entries.at(i).table == kSales)
                highest = std::max(highest, ownId(entries.at(i)));
        if (highest <= 0) return true;
        try {
            const qint64 target = std::max(highest, SaleIdBlock::localFloor(local_, kSales));
            const qint64 now = PostgresAdapter::sequenceValue(server_, kSales);
            if (now < target) {
                SaleIdBlock::raiseStepping(server_, SaleIdBlock::intendStepOver(local_, now, target), target);
                SaleIdBlock::settleStepOvers(server_, local_);
            }
            handedOut_ = saleIdsHandedOut(server_, local_);
        } catch (const std::exception& e) {
            log("[SyncQueue] sale sequence raise: " + errorText(e));
            return false;
        }
        return true;
    }

    // Inside the server transaction: every entry of the batch in order, their identities taken
    // together before the first of them.
    void send(DatabaseAdapter& tx, QList<Entry>& entries, const QList<QString>& undecodable, Batch& b) {
        const ServerSchema& schema = ServerSchema::instance();
        QList<int> run;
        QHash<int, const ServerSchema::Table*> tables;
        for (int i = b.start; i < b.end; ++i) {
            const Entry& e = entries.at(i);
            if (!undecodable.at(i).isEmpty()) {
                b.skipped.append({i, QStringLiteral("[SyncQueue] replay error for entry %1: %2").arg(e.id).arg(undecodable.at(i))});
                continue;
            }
            // Rows whose insert still waits: later entries that name them wait too, so nothing is
            // ever attached to a row that the server holds under the same id for someone else.
            if (refersTo(e, unresolved_)) {
                b.skipped.append({i, QStringLiteral("[SyncQueue] entry %1 waits: it names a row whose insert has not "
                                                    "reached the server").arg(e.id)});
                b.blocked.insert(i);
                if (isInsert(e)) unresolved_.insert(rowKey(e.table, ownId(e)));
                continue;
            }
            b.failedAt = i;
            if (!ServerSchema::isSynchronised(e.table) && !PromoMirror::isUse(e)) throw Malformed(QStringLiteral("not a synchronised table: ") + e.table);
            if (writesManagerPassword(e)) throw Malformed(QStringLiteral("the manager password is changed on the server only"));
            try {
                const ServerSchema::Table& table = schema.checkedTable(e.table);
                if (isInsert(e)) schema.checkColumns(table, e.data.keys());
                tables.insert(i, &table);
            } catch (const std::exception& bad) {
                throw Malformed(errorText(bad));
            }
            run.append(i);
        }
        b.failedAt = -1;
        if (run.isEmpty()) return;
        lockProducts(tx, entries, run);
        // Other tills wait on the rows locked from here to the commit: the batch stops once it has
        // held them kHoldMs, whatever the link, and the rest of the page goes in the next one.
        QElapsedTimer held;
        held.start();
        b.lockedAtMs = clock_.elapsed();

        QHash<int, Placement> known = identities(tx, entries, run);
        if (!b.oneByOne && renumberedTogether(tx, entries, undecodable, run, known, b) && pipelined(entries, run, known, tables, b))
            return;
        for (const int i : run) {
            if (held.elapsed() > SyncReplay::kHoldMs && !b.applied.isEmpty()) {
                stopAt(tx, entries, run, known, b, i);
                return;
            }
            Entry& e = entries[i];
            Placement placement;
            const auto found = known.constFind(i);
            if (found != known.constEnd()) {
                placement = *found;
            } else {
                b.failedAt = i;
                b.ownStatement = true;
                if (isInsert(e)) {
                    placement = replayInsert(e, *tables.value(i), tx, local_, handedOut_);
                    b.ownStatement = false;
                    if (placement.kind == Placement::Moved)
                        JournalIdentity::setInserted(tx, e.origin, e.key(), {{e.table, {placement.id}}});
                } else {
                    replayOther(e, *tables.value(i), tx);
                    b.ownStatement = false;
                }
                b.failedAt = -1;
            }
            b.applied.append(i);
            if (placement.kind != Placement::Moved) continue;
            // Later entries name the row by its new id, on the server now and locally once committed.
            const qint64 from = ownId(e);
            b.moves.append({e.id, e.table, from, placement.id});
            for (int j = i + 1; j < entries.size(); ++j)
                if (undecodable.at(j).isEmpty() && rewrite(entries[j], e.table, from, placement.id)) b.rewritten.insert(j);
        }
    }

    // The batch ends before entry `at`: the identities it took for the entries from there on are
    // given back, and what it left waiting from there on is looked at again. A sale of them that
    // took a new number with the batch's others keeps it (drawn from the sequence, it is this
    // till's): its entry is written with it, as the later entries that name it are.
    static void stopAt(DatabaseAdapter& tx, const QList<Entry>& entries, const QList<int>& run, const QHash<int, Placement>& known,
                       Batch& b, int at) {
        QSet<qint64> moved;
        for (const Move& m : b.moves) moved.insert(m.entry);
        QJsonArray claims;
        for (const int i : run) {
            if (i < at) continue;
            if (!known.contains(i)) claims.append(QJsonArray{entries.at(i).origin, entries.at(i).key()});
            if (moved.contains(entries.at(i).id)) b.rewritten.insert(i);
        }
        if (!claims.isEmpty())
            tx.rawQuery(QStringLiteral("DELETE FROM sync_applied AS s USING json_array_elements(?::json) AS k "
                                       "WHERE s.till_id = k->>0 AND s.entry_id = k->>1 RETURNING 1"),
                        {QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact))});
        b.end = at;
        b.skipped.erase(std::remove_if(b.skipped.begin(), b.skipped.end(), [at](const auto& s) { return s.first >= at; }),
                        b.skipped.end());
        for (auto it = b.blocked.begin(); it != b.blocked.end();)
            it = *it >= at ? b.blocked.erase(it) : std::next(it);
    }

    // The catalogue rows the batch writes, locked before any of them in ascending id, the order
    // in which every sale and return takes them: a replay never waits in a circle on a till that
    // sells meanwhile.
    static void lockProducts(DatabaseAdapter& tx, const QList<Entry>& entries, const QList<int>& run) {
        static const QString products = QStringLiteral("products");
        QList<qint64> ids;
        for (const int i : run) {
            const Entry& e = entries.at(i);
            if (e.table != products || isInsert(e)) continue;
            Entry copy = e;
            SyncJournal::visitIds(copy, [&](const QString& table, const QJsonValue& v) {
                if (table == products && !v.isNull()) ids.append(SyncJournal::idValue(v));
                return v;
            });
        }
        if (ids.isEmpty()) return;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        QStringList list;
        for (const qint64 id : ids) list << QString::number(id);
        tx.rawQuery(QStringLiteral("SELECT id FROM products WHERE id = ANY(?::bigint[]) ORDER BY id FOR NO KEY UPDATE"),
                    {QLatin1Char('{') + list.join(QLatin1Char(',')) + QLatin1Char('}')});
    }

    // The batch's sales that may hold another till's number take new numbers all at once (one
    // draw, one record of where their identities put them), so that a till whose block ran out
    // replays at the pace of the others. False when that cannot be done here (a sale already on the
    // server under its own number): the batch then goes entry by entry, each sale placed alone.
    bool renumberedTogether(DatabaseAdapter& tx, QList<Entry>& entries, const QList<QString>& undecodable, const QList<int>& run,
                            const QHash<int, Placement>& known, Batch& b) {
        QList<int> moving;
        QStringList originals;
        for (const int i : run)
            if (!known.contains(i) && mayHoldAnotherTillsNumber(entries.at(i), handedOut_)) {
                moving.append(i);
                originals << QString::number(ownId(entries.at(i)));
            }
        if (moving.isEmpty()) return true;
        const QString list = QLatin1Char('{') + originals.join(QLatin1Char(',')) + QLatin1Char('}');
        // A sale an earlier replay stored before identities were recorded, whose answer was lost.
        for (const Row& holder : tx.rawQuery(QStringLiteral("SELECT * FROM sales WHERE id = ANY(?::bigint[])"), {list}))
            for (const int i : moving)
                if (ownId(entries.at(i)) == holder.value(kId).toLongLong() && sameRow(holder, entries.at(i))) return false;
        QList<qint64> ids = reserveIds(tx, local_, kSales, int(moving.size()));
        std::sort(ids.begin(), ids.end());
        QJsonArray placed;
        for (int k = 0; k < moving.size(); ++k) {
            const int i = moving.at(k);
            Entry& e = entries[i];
            const qint64 from = ownId(e);
            const qint64 to = ids.at(k);
            e.data.insert(kId, to);
            b.moves.append({e.id, e.table, from, to});
            for (int j = i + 1; j < entries.size(); ++j)
                if (undecodable.at(j).isEmpty() && rewrite(entries[j], e.table, from, to)) b.rewritten.insert(j);
            placed.append(QJsonArray{e.origin, e.key(), JournalIdentity::encode({{e.table, {to}}})});
        }
        tx.rawQuery(QStringLiteral("UPDATE sync_applied AS s SET inserted = k->>2 FROM json_array_elements(?::json) AS k "
                                   "WHERE s.till_id = k->>0 AND s.entry_id = k->>1 RETURNING 1"),
                    {QString::fromUtf8(QJsonDocument(placed).toJson(QJsonDocument::Compact))});
        return true;
    }

    // Plain entries (inserts of rows without a unique value, registered raw writes), none of them
    // replayed before: sent together, one wait for all. False when the batch holds another kind;
    // an insert the server left out (its id taken) sends the batch back to go one by one.
    bool pipelined(const QList<Entry>& entries, const QList<int>& run, const QHash<int, Placement>& known,
                   const QHash<int, const ServerSchema::Table*>& tables, Batch& b) {
        std::vector<PgConnection::Statement> statements;
        statements.reserve(run.size());
        for (const int i : run) {
            const Entry& e = entries.at(i);
            if (known.contains(i) || mayHoldAnotherTillsNumber(e, handedOut_)) return false;
            if (insertsWithId(e) && tables.value(i)->uniqueColumns.isEmpty()) {
                const Row row = e.data.toVariantMap();
                statements.push_back({PostgresAdapter::insertSql(e.table, row.keys(), DatabaseAdapter::Conflict::Ignore), row.values()});
            } else if (e.operation == QLatin1String("RAW_INSERT") || e.operation == QLatin1String("RAW_UPDATE") ||
                       e.operation == QLatin1String("RAW_DELETE")) {
                const QString sql = e.data.value("sql").toString();
                const RawWrites::Statement* raw = RawWrites::find(sql);
                if (!raw || raw->table != e.table) return false;  // refused one by one
                statements.push_back({PostgresAdapter::numberMarks(sql), e.data.value("args").toArray().toVariantList()});
            } else {
                return false;
            }
        }
        int failed = -1;
        std::vector<PgConnection::Result> results;
        try {
            results = server_.connection().execPipeline(statements, &failed);
        } catch (...) {
            b.failedAt = failed >= 0 ? run.at(failed) : -1;
            b.ownStatement = failed >= 0;
            throw;
        }
        for (int k = 0; k < run.size(); ++k) {
            const Entry& e = entries.at(run.at(k));
            if (insertsWithId(e) && (results[k].rows.isEmpty() || results[k].rows.first().value(kId).toLongLong() != ownId(e))) {
                b.oneByOne = true;
                throw DatabaseError(QStringLiteral("an id of the page is taken on the server"));
            }
            b.applied.append(run.at(k));
        }
        return true;
    }

    // The identities of the batch's entries on the server: taken for those that have none (one
    // statement for all), read for those that have one (their earlier replay committed). An entry
    // standing in for a failed write of server mode first asks whether that write committed.
    QHash<int, Placement> identities(DatabaseAdapter& tx, const QList<Entry>& entries, const QList<int>& run) {
        QHash<int, Placement> known;
        QJsonArray claims;
        QHash<QString, int> byKey;
        for (const int i : run) {
            const Entry& e = entries.at(i);
            if (!e.unit.isEmpty()) {
                if (const auto unit = JournalIdentity::onlineUnit(tx, e.origin, e.unit)) {
                    known.insert(i, recordedPlacement(e, *unit, true));
                    continue;
                }
            }
            const QString inserted = insertsWithId(e) ? JournalIdentity::encode({{e.table, {ownId(e)}}}) : QString();
            claims.append(QJsonArray{e.origin, e.key(), inserted.isEmpty() ? QJsonValue() : QJsonValue(inserted)});
            byKey.insert(e.origin + QLatin1Char('\n') + e.key(), i);
        }
        if (claims.isEmpty()) return known;
        const QString list = QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact));
        const Rows taken = tx.rawQuery(QStringLiteral(
            "INSERT INTO sync_applied (till_id, entry_id, kind, inserted, created_at) "
            "SELECT k->>0, k->>1, 'replay', k->>2, %1 FROM json_array_elements(?::json) AS k "
            "ON CONFLICT (till_id, entry_id) DO NOTHING RETURNING till_id, entry_id").arg(ServerSchema::serverNow()), {list});
        if (taken.size() == claims.size()) return known;
        QSet<QString> free;
        for (const Row& r : taken) free.insert(r.value("till_id").toString() + QLatin1Char('\n') + r.value("entry_id").toString());
        const Rows recorded = tx.rawQuery(QStringLiteral(
            "SELECT s.till_id, s.entry_id, s.kind, s.inserted FROM sync_applied s "
            "JOIN json_array_elements(?::json) AS k ON s.till_id = k->>0 AND s.entry_id = k->>1"), {list});
        for (const Row& r : recorded) {
            const QString key = r.value("till_id").toString() + QLatin1Char('\n') + r.value("entry_id").toString();
            if (free.contains(key) || !byKey.contains(key)) continue;
            const int i = byKey.value(key);
            JournalIdentity::Recorded prior;
            prior.online = r.value("kind").toString() == QLatin1String("online");
            prior.inserted = JournalIdentity::decode(r.value("inserted").toString());
            known.insert(i, recordedPlacement(entries.at(i), prior, false));
        }
        return known;
    }

    // The batch committed on the server: the local file follows in one transaction (moved rows
    // and the entries that name them, the entries marked replayed).
    bool keep(const QList<Entry>& entries, const Batch& b) {
        try {
            local_.transaction([&](DatabaseAdapter& tx) {
                for (const Move& m : b.moves) renumberLocally(tx, m.table, m.from, m.to);
                for (const int j : b.rewritten)
                    tx.update(kQueue, {{"row_data", SyncJournal::encode(entries.at(j))}}, "id = ?", {entries.at(j).id});
                if (!b.moves.isEmpty()) rewriteLaterPages(tx, b.moves);
                for (const int i : b.applied) tx.update(kQueue, {{"synced", SyncJournal::kReplayed}}, "id = ?", {entries.at(i).id});
                ServerKnowledge::settle(tx, b.sent);
            });
        } catch (const std::exception& e) {
            // The server holds their identities: the next replay finds them applied. Until then
            // they stay in doubt, as marked before the COMMIT.
            log("[SyncQueue] cannot mark replayed entries: " + errorText(e));
            result_.failed += int(b.applied.size());
            return false;
        }
        for (const Move& m : b.moves)
            log(QStringLiteral("[SyncQueue] entry %1: %2 %3 is %4 on the server").arg(m.entry).arg(m.table).arg(m.from).arg(m.to));
        for (const auto& skipped : b.skipped) log(skipped.second);
        result_.replayed += int(b.applied.size());
        result_.blocked += int(b.blocked.size());
        result_.failed += int(b.skipped.size() - b.blocked.size());
        if (b.end > b.start) result_.lastId = entries.at(b.end - 1).id;
        return true;
    }

    // Waiting entries of the pages still to come that name a moved row, rewritten a page at a time.
    void rewriteLaterPages(DatabaseAdapter& tx, const QList<Move>& moves) {
        qint64 after = pageEnd_;
        for (;;) {
            const Rows rows = tx.query(kQueue, {.where = "synced = ? AND id > ?", .whereArgs = {SyncJournal::kWaiting, after},
                                                .orderBy = "id ASC", .limit = SyncReplay::kPageSize});
            for (const Row& row : rows) {
                Entry e;
                try {
                    e = SyncJournal::decode(row);
                } catch (const std::exception&) {
                    continue;
                }
                bool changed = false;
                for (const Move& m : moves) changed = rewrite(e, m.table, m.from, m.to) || changed;
                if (changed) tx.update(kQueue, {{"row_data", SyncJournal::encode(e)}}, "id = ?", {e.id});
            }
            if (rows.size() < SyncReplay::kPageSize) return;
            after = rows.last().value(kId).toLongLong();
        }
    }

    void report(const Entry& e, std::exception_ptr failure, bool refused) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& ex) {
            log(QStringLiteral("[SyncQueue] replay %1 for entry %2: %3")
                    .arg(refused ? QStringLiteral("refused") : QStringLiteral("error")).arg(e.id).arg(errorText(ex)));
        } catch (...) {
        }
        if (refused) ++result_.refused; else ++result_.failed;
        result_.lastId = e.id;
    }

    // The entry failed alone: the server answered and said no for good, and it is set aside with
    // its reason, so it stops counting as waiting; anything else (a conflict, a lock) keeps it
    // waiting, with its reason for the dialog.
    void setAside(const Entry& e, std::exception_ptr failure, bool ownStatement) {
        QString why;
        bool lasting = false;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& ex) {
            why = errorText(ex);
            lasting = refusedForGood(ex, ownStatement);
        } catch (...) {
            why = QStringLiteral("unknown failure");
        }
        const bool refused = lasting && server_.connection().isUsable();
        report(e, failure, refused);
        try {
            Entry marked = e;
            marked.refusal = why;
            local_.update(kQueue, {{"row_data", SyncJournal::encode(marked)},
                                   {"synced", refused ? SyncJournal::kRefused : SyncJournal::kWaiting}},
                          "id = ?", {e.id});
            // Its own statement ran after its identity was taken anew: no earlier batch of it stands.
            if (ownStatement) ServerKnowledge::settle(local_, {e.id});
        } catch (const std::exception& mark) {
            log("[SyncQueue] cannot mark entry: " + errorText(mark));
        }
        if (insertsWithId(e)) unresolved_.insert(rowKey(e.table, ownId(e)));
    }

    SqliteAdapter& local_;
    PostgresAdapter& server_;
    SyncReplay::Result& result_;
    QSet<QString> unresolved_;
    qint64 pageEnd_ = 0;
    int batchSize_ = SyncReplay::kPageSize;
    QElapsedTimer clock_;
    HandedOut handedOut_;  // sale numbers the server had handed out when the batch began
};

} // namespace

SyncReplay::Result SyncReplay::run(SqliteAdapter& local, PostgresAdapter& server) {
    Result result;
    qint64 waiting = 0;
    qint64 last = 0;
    try {
        const Row r = local.rawQuery(QStringLiteral("SELECT COUNT(*) AS n, COALESCE(MAX(id), 0) AS m FROM sync_queue WHERE synced = ?"),
                                     {SyncJournal::kWaiting}).value(0);
        waiting = r.value("n").toLongLong();
        last = r.value("m").toLongLong();
    } catch (const std::exception& e) {
        log("[SyncQueue] cannot read queue: " + errorText(e));
        return result;
    }
    if (waiting == 0) return result;
    log(QStringLiteral("[SyncQueue] replaying %1 pending operations…").arg(waiting));

    // Entries journaled from here on wait for the next replay.
    Replayer replayer(local, server, result);
    qint64 after = 0;
    bool stopped = false;  // the link or the local file gone before the last page
    for (;;) {
        Rows rows;
        try {
            rows = local.query(kQueue, {.where = "synced = ? AND id > ? AND id <= ?", .whereArgs = {SyncJournal::kWaiting, after, last},
                                        .orderBy = "id ASC", .limit = kPageSize});
        } catch (const std::exception& e) {
            log("[SyncQueue] cannot read queue: " + errorText(e));
            stopped = true;
            break;
        }
        if (rows.isEmpty()) break;
        ++result.pages;
        result.largestPage = std::max(result.largestPage, int(rows.size()));
        after = rows.last().value(kId).toLongLong();
        if (!replayer.page(rows)) {
            stopped = true;
            break;
        }
        if (rows.size() < kPageSize) break;
    }
    try {
        local.remove(kQueue, "synced = ?", {SyncJournal::kReplayed});
    } catch (const std::exception& e) {
        log("[SyncQueue] cannot clear replayed entries: " + errorText(e));
    }
    try {
        // A sale journaled from here on is numbered above every one the replay stepped over.
        if (local.rawQuery(QStringLiteral("SELECT 1 FROM sync_queue WHERE synced = ? AND table_name = 'sales' "
                                          "AND operation = 'INSERT' LIMIT 1"), {SyncJournal::kWaiting}).isEmpty())
            SaleIdBlock::dropSteppedOver(local);
    } catch (const std::exception& e) {
        log("[SyncQueue] cannot clear stepped-over sale numbers: " + errorText(e));
    }
    resetSequences(server);
    try {
        JournalIdentity::prune(server, kIdentityDays);
        SaleIdBlock::pruneWitnesses(server, kIdentityDays);
    } catch (const std::exception& e) {
        log("[SyncQueue] cannot prune identities: " + errorText(e));
    }
    if (stopped) {
        const std::optional<int> left = SyncJournal::tryPendingCount(local);
        log(QStringLiteral("[SyncQueue] resync stopped: %1 pending operations still waiting")
                .arg(left ? QString::number(*left) : QStringLiteral("an unknown number of")));
    } else {
        log("[SyncQueue] resync complete");
    }
    return result;
}

void SyncReplay::resetSequences(PostgresAdapter& server) {
    // One sequence at a time, each under its hold in a statement of its own: a batch of another
    // till that holds it is waited for, and what it raised stays raised.
    for (const QString& table : ServerSchema::sequenceTables()) {
        try {
            PostgresAdapter::raiseSequenceAlone(server, table);
        } catch (const std::exception& e) {
            log(QStringLiteral("[SyncQueue] sequence reset %1: %2").arg(table, errorText(e)));
        }
    }
}

} // namespace kestrova
