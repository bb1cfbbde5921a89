#include "core/database/sync/promo_mirror.h"

#include "core/database/sqlite_adapter.h"
#include "core/database/sync/offline_sync_adapter.h"
#include "core/database/sync/raw_writes.h"
#include "core/utils/server_upper.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <algorithm>

namespace kestrova {

namespace {

const QString kServerTable = QStringLiteral("promo_codes");

// The columns of promo_codes, and the owner's name as the server read it with the code: the
// customer may be missing from the local copy, or stand there under another till's record.
const QStringList kColumns{"id",         "code",       "business_id",    "business_name",  "discount_type",
                           "discount_value", "points_per_use", "customer_points_per_use", "max_uses",
                           "uses_count", "valid_from", "valid_until",    "is_active",      "created_at"};

QString useKey(qint64 id, const QString& code) { return QString::number(id) + QLatin1Char('\n') + serverUpper(code); }

// SQLite's UPPER folds ASCII alone: the copy's rows that may hold the code are narrowed by their
// length (the key keeps it), and the code is compared in C++ as the server compares it.
Rows sameCodeRows(DatabaseAdapter& local, const QString& columns, const QString& code, const QString& more = {},
                  const QVariantList& moreArgs = {}) {
    Rows rows = local.rawQuery(QStringLiteral("SELECT %1 FROM %2 WHERE length(code) = length(?)%3 ORDER BY id")
                                   .arg(columns, PromoMirror::kTable, more),
                               QVariantList{code} + moreArgs);
    rows.removeIf([&](const Row& r) { return !sameWithoutCase(r.value("code").toString(), code); });
    return rows;
}

QString insertStatement() {
    QStringList marks;
    for (int i = 0; i < kColumns.size(); ++i) marks << QStringLiteral("?");
    return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
        .arg(PromoMirror::kTable, kColumns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

void insertRow(DatabaseAdapter& local, const Row& row, qint64 waitingUses, qint64 countedHere = 0) {
    QVariantList args;
    args.reserve(kColumns.size());
    for (const QString& c : kColumns) {
        if (c == QLatin1String("uses_count")) args << std::max(row.value(c).toLongLong() + waitingUses, countedHere);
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
            // A server's count only grows: a use counted here at its commit, after the server was
            // read for this copy, stays counted.
            QHash<QString, qint64> counted;
            for (const Row& r : tx.rawQuery(QStringLiteral("SELECT id, code, uses_count FROM ") + kTable))
                counted.insert(useKey(r.value("id").toLongLong(), r.value("code").toString()), r.value("uses_count").toLongLong());
            // Whole: a code deleted on the server since the last copy goes, an edited one changes.
            tx.rawDelete(QStringLiteral("DELETE FROM ") + kTable);
            for (const Row& row : rows) {
                const QString key = useKey(row.value("id").toLongLong(), row.value("code").toString());
                insertRow(tx, row, waiting.value(key), counted.value(key, 0));
            }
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
        for (const Row& older : sameCodeRows(tx, QStringLiteral("id, code"), serverRow.value("code").toString(),
                                             QStringLiteral(" AND id <> ?"), {serverRow.value("id")}))
            tx.rawDelete(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(kTable), {older.value("id")});
        insertRow(tx, serverRow, waiting.value(useKey(serverRow.value("id").toLongLong(), serverRow.value("code").toString())));
    });
}

void PromoMirror::drop(DatabaseAdapter& local, qint64 id) {
    local.rawDelete(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(kTable), {id});
}

Rows PromoMirror::find(DatabaseAdapter& local, const QString& code) {
    Rows rows = sameCodeRows(local, QStringLiteral("*"), code);
    return rows.mid(0, 1);
}

void PromoMirror::countUse(DatabaseAdapter& tx, qint64 id, const QString& code) {
    if (!sameCodeRows(tx, QStringLiteral("id, code"), code, QStringLiteral(" AND id = ?"), {id}).isEmpty())
        tx.rawUpdate(QStringLiteral("UPDATE %1 SET uses_count = uses_count + 1 WHERE id = ?").arg(kTable), {id});
    // A plain local adapter (a start that failed) journals nothing, as for every other write.
    if (auto* offline = dynamic_cast<OfflineSyncAdapter*>(&tx)) offline->journalForServer(RawWrites::kCountPromoUse, {id, code});
}

void PromoMirror::countServerUse(DatabaseAdapter& local, qint64 id, const QString& code, qint64 usesOnServer) {
    local.transaction([&](DatabaseAdapter& tx) {
        if (sameCodeRows(tx, QStringLiteral("id, code"), code, QStringLiteral(" AND id = ?"), {id}).isEmpty()) return;
        const qint64 waiting = waitingUses(tx).value(useKey(id, code));
        tx.rawUpdate(QStringLiteral("UPDATE %1 SET uses_count = MAX(uses_count, ?) WHERE id = ?").arg(kTable),
                     {usesOnServer + waiting, id});
    });
}

bool PromoMirror::isUse(const SyncJournal::Entry& entry) {
    return entry.operation == QLatin1String("RAW_UPDATE") && entry.table == kServerTable &&
           entry.data.value(QStringLiteral("sql")).toString() == RawWrites::kCountPromoUse;
}

} // namespace kestrova
