#include "core/database/sync/sale_id_block.h"

#include "core/database/db_config.h"
#include "core/database/postgres_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sync/sync_journal.h"
#include "core/utils/errors.h"
#include "core/database/sqlite_adapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

namespace kestrova {

namespace {

const QString kServerKey = QStringLiteral("server");
const QString kSteppedKey = QStringLiteral("stepped_over");
const QString kSteppingKey = QStringLiteral("stepping_over");
const QString kSales = QStringLiteral("sales");
// The most a single draw reaches for past the sequence to pass the file's floor; the replay moves
// the sequences past the file's floor before its batches, so a draw seldom needs more than a few.
constexpr qint64 kLargestGap = 20'000;

// Sales of the last kPaceSeconds, one count per second.
struct Pace {
    std::mutex mutex;
    std::array<qint64, SaleIdBlock::kPaceSeconds> second{};
    std::array<int, SaleIdBlock::kPaceSeconds> count{};
};

Pace& pace() {
    static Pace p;
    return p;
}

qint64 nowSecond() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString stateValue(DatabaseAdapter& local, const QString& key) {
    return local.rawQuery(QStringLiteral("SELECT value FROM sale_id_state WHERE key = ?"), {key}).value(0).value("value").toString();
}

void setState(DatabaseAdapter& local, const QString& key, const QString& value) {
    local.rawInsert(QStringLiteral("INSERT OR REPLACE INTO sale_id_state (key, value) VALUES (?, ?)"), {key, value});
}

QList<QPair<qint64, qint64>> decodeStretches(const QString& text) {
    QList<QPair<qint64, qint64>> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonArray pair = v.toArray();
        if (pair.size() == 2) out.append({qint64(pair.at(0).toDouble()), qint64(pair.at(1).toDouble())});
    }
    std::sort(out.begin(), out.end());
    return out;
}

QString encodeStretches(const QList<QPair<qint64, qint64>>& stretches) {
    QJsonArray list;
    for (const auto& [from, to] : stretches) list.append(QJsonArray{double(from), double(to)});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Stretches that meet become one: a replay steps over its pages one after the other.
void addStretch(QList<QPair<qint64, qint64>>& stretches, qint64 from, qint64 to) {
    if (to <= from) return;
    for (auto& s : stretches)
        if (from <= s.second && to >= s.first) {
            s = {std::min(s.first, from), std::max(s.second, to)};
            return;
        }
    stretches.append({from, to});
}

} // namespace

QString SaleIdBlock::createStatement() {
    return QStringLiteral("CREATE TABLE IF NOT EXISTS reserved_sale_ids (id INTEGER PRIMARY KEY);"
                          "CREATE TABLE IF NOT EXISTS sale_id_state (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

QString SaleIdBlock::forgetStatement() {
    return QStringLiteral("DELETE FROM reserved_sale_ids; DELETE FROM sale_id_state");
}

void SaleIdBlock::noteSales(int count) {
    if (count <= 0) return;
    Pace& p = pace();
    const qint64 now = nowSecond();
    const std::size_t slot = std::size_t(now % kPaceSeconds);
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.second[slot] != now) {
        p.second[slot] = now;
        p.count[slot] = 0;
    }
    p.count[slot] += count;
}

void SaleIdBlock::resetPace() {
    Pace& p = pace();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.second.fill(0);
    p.count.fill(0);
}

int SaleIdBlock::target() {
    Pace& p = pace();
    const qint64 now = nowSecond();
    qint64 sales = 0;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        for (int i = 0; i < kPaceSeconds; ++i)
            if (p.second[std::size_t(i)] > now - kPaceSeconds) sales += p.count[std::size_t(i)];
    }
    const qint64 wanted = sales * kCoverSeconds / kPaceSeconds;
    // Whole hundreds: a block drawn at a steady pace is drawn again only once half of it is spent.
    return int(std::clamp<qint64>((wanted + kSize - 1) / kSize * kSize, kSize, kMaxSize));
}

void SaleIdBlock::claim(SqliteAdapter& local, const QString& server) {
    local.transaction([&](DatabaseAdapter& tx) {
        const QString owner = stateValue(tx, kServerKey);
        if (owner == server) return;
        // A file kept from before the block knew its server took it from the one it names now.
        if (!owner.isEmpty()) tx.execute(forgetStatement());
        setState(tx, kServerKey, server);
    });
}

qint64 SaleIdBlock::localFloor(DatabaseAdapter& local, const QString& table) {
    const Row r = local.rawQuery(QStringLiteral("SELECT MAX(id) AS m, (SELECT seq FROM sqlite_sequence WHERE name = ?) AS s FROM %1")
                                     .arg(SqliteAdapter::quoteIdentifier(table)), {table}).value(0);
    return std::max(r.value("m").toLongLong(), r.value("s").toLongLong());
}

void SaleIdBlock::drawAbove(DatabaseAdapter& server, SqliteAdapter& local, const QString& table, int count, const Keep& keep) {
    const QString draw = QStringLiteral("SELECT nextval('%1') AS id FROM generate_series(1, ?)")
                             .arg(PostgresAdapter::sequenceName(table).replace(QLatin1Char('\''), QStringLiteral("''")));
    int wanted = count;
    for (int round = 0; wanted > 0; ++round) {
        if (round >= 8) throw DatabaseError(QStringLiteral("no free id found above the local file's %1").arg(table));
        const qint64 gap = std::clamp<qint64>(localFloor(local, table) - PostgresAdapter::sequenceValue(server, table), 0, kLargestGap);
        QList<qint64> drawn;
        for (const Row& r : server.rawQuery(draw, {qint64(wanted) + gap})) drawn.append(r.value("id").toLongLong());
        std::sort(drawn.begin(), drawn.end());
        local.transaction([&](DatabaseAdapter& tx) {
            const qint64 floor = localFloor(tx, table);
            QList<qint64> above;
            QList<QPair<qint64, qint64>> mine;
            for (const qint64 id : drawn) {
                if (id > floor && above.size() < wanted) above.append(id);
                if (!mine.isEmpty() && mine.last().second == id - 1)
                    mine.last().second = id;
                else
                    mine.append({id - 1, id});
            }
            if (table == kSales) {
                QList<QPair<qint64, qint64>> stretches = decodeStretches(stateValue(tx, kSteppedKey));
                for (const auto& [from, to] : mine) addStretch(stretches, from, to);
                setState(tx, kSteppedKey, encodeStretches(stretches));
            }
            if (!above.isEmpty()) keep(tx, above);
            wanted -= int(above.size());
        });
    }
}

int SaleIdBlock::remaining(DatabaseAdapter& local) {
    return int(local.rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM reserved_sale_ids")).value(0).value("n").toLongLong());
}

bool SaleIdBlock::low(DatabaseAdapter& local) { return remaining(local) < target(); }

int SaleIdBlock::topUp(DatabaseAdapter& server, SqliteAdapter& local, const QString& serverAddress) {
    claim(local, serverAddress);
    const int left = remaining(local);
    const int wanted = target();
    if (left >= wanted) return 0;
    // Each value nextval hands out is this till's alone, even while other tills draw at the same
    // moment (the block may then have gaps). Those the file has already given a sale of its own
    // (it sells offline on its own numbering until the block comes) stay that sale's: they are
    // recorded as stepped over, and only the numbers above the file's highest go in the block.
    int kept = 0;
    drawAbove(server, local, kSales, wanted - left, [&](DatabaseAdapter& tx, const QList<qint64>& ids) {
        // The address changed while the ids were drawn: they are of a server this file no longer names.
        if (stateValue(tx, kServerKey) != serverAddress) return;
        for (const qint64 id : ids) tx.rawInsert(QStringLiteral("INSERT OR IGNORE INTO reserved_sale_ids (id) VALUES (?)"), {id});
        kept += int(ids.size());
    });
    return kept;
}

int SaleIdBlock::topUp(DatabaseAdapter& server, SqliteAdapter& local) {
    return topUp(server, local, DbConfig::serverIp().value_or(QString()).trimmed());
}

std::optional<qint64> SaleIdBlock::take(DatabaseAdapter& localTx) {
    noteSales(1);
    const QString owner = stateValue(localTx, kServerKey);
    if (!owner.isEmpty() && owner != DbConfig::serverIp().value_or(QString()).trimmed()) {
        // Numbers of a server the till no longer works with: another one may hand them to anyone.
        localTx.execute(forgetStatement());
        return std::nullopt;
    }
    for (;;) {
        const QVariant id = localTx.rawQuery(QStringLiteral("SELECT MIN(id) AS id FROM reserved_sale_ids")).value(0).value("id");
        if (id.isNull()) return std::nullopt;
        localTx.rawDelete(QStringLiteral("DELETE FROM reserved_sale_ids WHERE id = ?"), {id});
        // An id a local sale already holds (its sale copied back from the server) is spent. Only
        // the lowest are looked at: a block of a busy till holds thousands.
        if (localTx.rawQuery(QStringLiteral("SELECT 1 FROM sales WHERE id = ?"), {id}).isEmpty()) return id.toLongLong();
    }
}

namespace {

// A raise recorded before it was made: the stretch (from, to] and the witness the raise leaves on
// the server when it commits.
struct Intent {
    qint64 from = 0;
    qint64 to = 0;
    QString witness;
};

QList<Intent> pendingIntents(DatabaseAdapter& local) {
    QList<Intent> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(stateValue(local, kSteppingKey).toUtf8()).array()) {
        const QJsonArray a = v.toArray();
        // A record without a witness (written before raises left one) cannot be settled: it goes.
        if (a.size() == 3) out.append({qint64(a.at(0).toDouble()), qint64(a.at(1).toDouble()), a.at(2).toString()});
    }
    return out;
}

void setPending(DatabaseAdapter& local, const QList<Intent>& intents) {
    if (intents.isEmpty()) {
        local.rawDelete(QStringLiteral("DELETE FROM sale_id_state WHERE key = ?"), {kSteppingKey});
        return;
    }
    QJsonArray list;
    for (const Intent& i : intents) list.append(QJsonArray{double(i.from), double(i.to), i.witness});
    setState(local, kSteppingKey, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

} // namespace

QString SaleIdBlock::serverStatement() {
    return QStringLiteral("CREATE TABLE IF NOT EXISTS sale_number_raises (\n"
                          "  witness TEXT PRIMARY KEY,\n"
                          "  from_id BIGINT NOT NULL,\n"
                          "  to_id BIGINT NOT NULL,\n"
                          "  created_at TEXT NOT NULL\n"
                          ")");
}

QString SaleIdBlock::intendStepOver(SqliteAdapter& local, qint64 sequenceNow, qint64 to) {
    const QString witness = QUuid::createUuid().toString(QUuid::WithoutBraces);
    local.transaction([&](DatabaseAdapter& tx) {
        QList<Intent> intents = pendingIntents(tx);
        intents.append({sequenceNow, to, witness});
        setPending(tx, intents);
    });
    return witness;
}

void SaleIdBlock::witnessRaise(DatabaseAdapter& serverTx, const QString& witness, qint64 from, qint64 to) {
    // Stamped by the server's clock: every till prunes the witnesses there.
    serverTx.rawQuery(QStringLiteral("INSERT INTO sale_number_raises (witness, from_id, to_id, created_at) VALUES (?, ?, ?, %1) "
                                     "RETURNING witness AS raised").arg(ServerSchema::serverNow()),
                      {witness, from, to});
}

void SaleIdBlock::raiseStepping(DatabaseAdapter& server, const QString& witness, qint64 to) {
    // The witness is a UUID made here and the bound a number: the body carries no outside text.
    if (QUuid::fromString(witness).isNull()) throw DatabaseError(QStringLiteral("not a raise witness: ") + witness);
    server.execute(QStringLiteral(
        "DO $$DECLARE v bigint; m bigint; f bigint; BEGIN "
        "EXECUTE 'ALTER SEQUENCE sales_id_seq NO CYCLE'; "
        "SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END INTO v FROM sales_id_seq; "
        "SELECT COALESCE(MAX(id), 0) INTO m FROM sales; "
        "f := GREATEST(v, m); "
        "IF f < %1 THEN "
        "EXECUTE 'ALTER SEQUENCE sales_id_seq RESTART WITH %2'; "
        "INSERT INTO sale_number_raises (witness, from_id, to_id, created_at) VALUES ('%3', f, %1, %4); "
        "ELSIF m > v THEN "
        "EXECUTE 'ALTER SEQUENCE sales_id_seq RESTART WITH ' || (m + 1); "
        "END IF; END$$")
                       .arg(to).arg(to + 1).arg(witness, ServerSchema::serverNow()));
}

void SaleIdBlock::settleStepOvers(DatabaseAdapter& server, SqliteAdapter& local) {
    const QList<Intent> intents = pendingIntents(local);
    if (intents.isEmpty()) {
        if (!stateValue(local, kSteppingKey).isEmpty()) setPending(local, {});
        return;
    }
    QStringList witnesses;
    for (const Intent& i : intents) witnesses << i.witness;
    // The raise read the sequence under its hold: the witness, not the record, says where it was.
    QList<QPair<qint64, qint64>> made;
    for (const Row& r : server.rawQuery(QStringLiteral("SELECT from_id, to_id FROM sale_number_raises WHERE witness = ANY(?::text[])"),
                                        {QLatin1Char('{') + witnesses.join(QLatin1Char(',')) + QLatin1Char('}')}))
        made.append({r.value("from_id").toLongLong(), r.value("to_id").toLongLong()});
    local.transaction([&](DatabaseAdapter& tx) {
        QList<QPair<qint64, qint64>> stretches = decodeStretches(stateValue(tx, kSteppedKey));
        for (const auto& [from, to] : made) addStretch(stretches, from, to);
        setState(tx, kSteppedKey, encodeStretches(stretches));
        // Records written meanwhile stay for the next settling.
        QList<Intent> left;
        for (const Intent& i : pendingIntents(tx))
            if (!witnesses.contains(i.witness)) left.append(i);
        setPending(tx, left);
    });
}

void SaleIdBlock::pruneWitnesses(DatabaseAdapter& server, int days) {
    server.rawQuery(QStringLiteral("DELETE FROM sale_number_raises WHERE created_at < %1 RETURNING 1").arg(ServerSchema::serverNow(days)));
}

QList<QPair<qint64, qint64>> SaleIdBlock::steppedOver(DatabaseAdapter& local) {
    return decodeStretches(stateValue(local, kSteppedKey));
}

void SaleIdBlock::dropSteppedOver(DatabaseAdapter& local) {
    local.rawDelete(QStringLiteral("DELETE FROM sale_id_state WHERE key IN (?, ?)"), {kSteppedKey, kSteppingKey});
}

void SaleIdBlock::carryOver(SqliteConnection& previous, SqliteConnection& restored) {
    const auto has = [](SqliteConnection& db, const QString& table) {
        return !db.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {table}).isEmpty();
    };
    // A file of before the block kept none of it.
    const Rows block = has(previous, QStringLiteral("reserved_sale_ids"))
                           ? previous.select(QStringLiteral("SELECT id FROM reserved_sale_ids")) : Rows();
    const Rows state = has(previous, QStringLiteral("sale_id_state"))
                           ? previous.select(QStringLiteral("SELECT key, value FROM sale_id_state")) : Rows();
    const Rows sequences = previous.select(QStringLiteral("SELECT name, seq FROM sqlite_sequence"));
    restored.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        restored.exec(forgetStatement());
        for (const Row& r : block) restored.run(QStringLiteral("INSERT INTO reserved_sale_ids (id) VALUES (?)"), {r.value("id")});
        for (const Row& r : state)
            restored.run(QStringLiteral("INSERT INTO sale_id_state (key, value) VALUES (?, ?)"), {r.value("key"), r.value("value")});
        // The numbers the replaced file had given (and seen the server give) stay given: the next
        // row the restored file numbers itself comes after them.
        for (const Row& r : sequences) {
            const QVariant name = r.value("name");
            const QVariant seq = r.value("seq");
            if (restored.run(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ? AND seq < ?"), {seq, name, seq}) > 0)
                continue;
            restored.run(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?, ? "
                                        "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?)"),
                         {name, seq, name});
        }
        restored.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            restored.exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

} // namespace kestrova
