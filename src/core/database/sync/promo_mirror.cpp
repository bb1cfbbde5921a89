#include "core/database/sync/promo_mirror.h"

#include "core/database/sqlite_adapter.h"
#include "core/database/sync/offline_sync_adapter.h"
#include "core/database/sync/raw_writes.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>

namespace kestrova {

namespace {

const QString kServerTable = QStringLiteral("promo_codes");

// The columns of promo_codes, and the owner's name as the server read it with the code: the
// customer may be missing from the local copy, or stand there under another till's record.
const QStringList kColumns{"id",         "code",       "business_id",    "business_name",  "discount_type",
                           "discount_value", "points_per_use", "customer_points_per_use", "max_uses",
                           "uses_count", "valid_from", "valid_until",    "is_active",      "created_at"};

QString useKey(qint64 id, const QString& code) { return QString::number(id) + QLatin1Char('\n') + code.toUpper(); }

QString insertStatement() {
    QStringList marks;
    for (int i = 0; i < kColumns.size(); ++i) marks << QStringLiteral("?");
    return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
        .arg(PromoMirror::kTable, kColumns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

void insertRow(DatabaseAdapter& local, const Row& row, qint64 waitingUses) {
    QVariantList args;
    args.reserve(kColumns.size());
    for (const QString& c : kColumns) {
        if (c == QLatin1String("uses_count")) args << row.value(c).toLongLong() + waitingUses;
        else args << row.value(c);
    }
    local.rawInsert(insertStatement(), args);
}

// The uses journaled here that the server has not counted yet, by code.
QHash<QString, qint64> waitingUses(DatabaseAdapter& local) {
    QHash<QString, qint64> uses;
    const Rows rows = local.query(QStringLiteral("sync_queue"), {.where = "synced = ? AND table_name = ?",
                                                                 .whereArgs = {SyncJournal::kWaiting, kServerTable}});
    for (const Row& row : rows) {
        try {
            const SyncJournal::Entry e = SyncJournal::decode(row);
            if (!PromoMirror::isUse(e)) continue;
            const QJsonArray args = e.data.value(QStringLiteral("args")).toArray();
            ++uses[useKey(SyncJournal::idValue(args.at(0)), args.at(1).toString())];
        } catch (const std::exception&) {
            // An entry that does not read counts nothing.
        }
    }
    return uses;
}

} // namespace

QString PromoMirror::createStatement() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS server_promo_codes (\n"
        "  id INTEGER PRIMARY KEY,\n"
        "  code TEXT NOT NULL,\n"
        "  business_id INTEGER NOT NULL,\n"
        "  business_name TEXT,\n"
        "  discount_type TEXT NOT NULL DEFAULT 'percent',\n"
        "  discount_value REAL NOT NULL DEFAULT 0,\n"
        "  points_per_use REAL NOT NULL DEFAULT 0,\n"
        "  customer_points_per_use REAL NOT NULL DEFAULT 0,\n"
        "  max_uses INTEGER,\n"
        "  uses_count INTEGER NOT NULL DEFAULT 0,\n"
        "  valid_from TEXT NOT NULL,\n"
        "  valid_until TEXT,\n"
        "  is_active INTEGER NOT NULL DEFAULT 1,\n"
        "  created_at TEXT NOT NULL\n"
        ")");
}

void PromoMirror::copy(DatabaseAdapter& server, SqliteAdapter& local) {
    try {
        const Rows rows = server.rawQuery(QStringLiteral(
            "SELECT pc.*, c.name AS business_name FROM promo_codes pc LEFT JOIN customers c ON c.id = pc.business_id "
            "ORDER BY pc.id"));
        local.transaction([&](DatabaseAdapter& tx) {
            const QHash<QString, qint64> waiting = waitingUses(tx);
            // Whole: a code deleted on the server since the last copy goes, an edited one changes.
            tx.rawDelete(QStringLiteral("DELETE FROM ") + kTable);
            for (const Row& row : rows)
                insertRow(tx, row, waiting.value(useKey(row.value("id").toLongLong(), row.value("code").toString())));
        });
        qInfo().noquote() << QStringLiteral("[SyncQueue] pulled %1 rows ← %2").arg(rows.size()).arg(kServerTable);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[SyncQueue] pull error for %1: %2").arg(kServerTable, errorText(e));
    }
}

void PromoMirror::keep(DatabaseAdapter& local, const Row& serverRow) {
    local.transaction([&](DatabaseAdapter& tx) {
        const QHash<QString, qint64> waiting = waitingUses(tx);
        // The code's text is its key at the till: an older copy of another id under it goes.
        tx.rawDelete(QStringLiteral("DELETE FROM %1 WHERE UPPER(code) = UPPER(?) AND id <> ?").arg(kTable),
                     {serverRow.value("code"), serverRow.value("id")});
        insertRow(tx, serverRow, waiting.value(useKey(serverRow.value("id").toLongLong(), serverRow.value("code").toString())));
    });
}

void PromoMirror::drop(DatabaseAdapter& local, qint64 id) {
    local.rawDelete(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(kTable), {id});
}

Rows PromoMirror::find(DatabaseAdapter& local, const QString& code) {
    return local.rawQuery(QStringLiteral("SELECT * FROM %1 WHERE UPPER(code) = UPPER(?) ORDER BY id LIMIT 1").arg(kTable), {code});
}

void PromoMirror::countUse(DatabaseAdapter& tx, qint64 id, const QString& code) {
    tx.rawUpdate(QStringLiteral("UPDATE %1 SET uses_count = uses_count + 1 WHERE id = ? AND UPPER(code) = UPPER(?)").arg(kTable),
                 {id, code});
    // A plain local adapter (a start that failed) journals nothing, as for every other write.
    if (auto* offline = dynamic_cast<OfflineSyncAdapter*>(&tx)) offline->journalForServer(RawWrites::kCountPromoUse, {id, code});
}

bool PromoMirror::isUse(const SyncJournal::Entry& entry) {
    return entry.operation == QLatin1String("RAW_UPDATE") && entry.table == kServerTable &&
           entry.data.value(QStringLiteral("sql")).toString() == RawWrites::kCountPromoUse;
}

} // namespace kestrova
