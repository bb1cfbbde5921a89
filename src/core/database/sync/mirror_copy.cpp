#include "core/database/sync/mirror_copy.h"

#include "core/database/postgres_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sync/promo_mirror.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/sync_journal.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <optional>

namespace kestrova {

namespace {

const QString kId = QStringLiteral("id");

QString q(const QString& identifier) { return SqliteAdapter::quoteIdentifier(identifier); }

QString rowKey(const QString& table, qint64 id) { return table + QLatin1Char(':') + QString::number(id); }

// Local rows that must not be removed to make room for a server row: those a waiting (or
// refused, still to be settled) entry names, and the products of held carts. `unplaced` gets the
// rows whose insert still waits (a conflict, a row it names not yet there): the server may hold
// another record under the same id, which must not be copied over them.
QSet<QString> rowsInUse(SqliteAdapter& local, QSet<QString>& unplaced) {
    QSet<QString> rows;
    try {
        for (const Row& row : local.query(QStringLiteral("sync_queue"), {.where = "synced <> ?", .whereArgs = {SyncJournal::kReplayed}})) {
            SyncJournal::Entry e = SyncJournal::decode(row);
            if (row.value("synced").toInt() == SyncJournal::kWaiting && e.operation == QLatin1String("INSERT") &&
                e.data.contains(kId))
                unplaced.insert(rowKey(e.table, SyncJournal::idValue(e.data.value(kId))));
            SyncJournal::visitIds(e, [&](const QString& table, const QJsonValue& v) {
                if (!v.isNull()) rows.insert(rowKey(table, SyncJournal::idValue(v)));
                return v;
            });
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "[SyncQueue] cannot read queue: " + errorText(e);
    }
    try {
        for (const Row& held : local.query(QStringLiteral("held_orders"), {.columns = {"cart_json"}})) {
            const QJsonDocument doc = QJsonDocument::fromJson(held.value("cart_json").toString().toUtf8());
            for (const QJsonValue& line : doc.array()) {
                const QJsonObject o = line.toObject();
                if (o.value("productId").isDouble()) rows.insert(rowKey("products", qint64(o.value("productId").toDouble())));
            }
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "[SyncQueue] cannot read held carts: " + errorText(e);
    }
    return rows;
}

// The mark of the last complete copy of the returns, kept in the file beside its id sequences so
// that it travels with the file (a backup, a restore) and never reaches the server.
const QString kReturnsMark = QStringLiteral("sale_returns:copied_up_to");
const QStringList kReturnTables{QStringLiteral("sale_returns"), QStringLiteral("sale_return_items")};

QString upsertStatement(const ServerSchema::Table& table, const QStringList& columns) {
    QStringList quoted, marks, sets;
    for (const QString& c : columns) {
        quoted << q(c);
        marks << QStringLiteral("?");
        if (c != table.key) sets << q(c) + QStringLiteral(" = excluded.") + q(c);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(%4) DO ")
               .arg(q(table.name), quoted.join(", "), marks.join(", "), q(table.key)) +
           (sets.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + sets.join(", "));
}

QStringList knownColumns(const ServerSchema::Table& table, const Row& row) {
    QStringList columns;
    for (const QString& c : row.keys())
        if (table.hasColumn(c)) columns << c;
    return columns;
}

void markReturnsCopied(SqliteAdapter& local, qint64 upTo) {
    local.transaction([&](DatabaseAdapter& tx) {
        tx.rawDelete(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {kReturnsMark});
        tx.rawInsert(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"), {kReturnsMark, upTo});
    });
}

} // namespace

qint64 MirrorCopy::returnsCopiedUpTo(DatabaseAdapter& local) {
    return local.rawQuery(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {kReturnsMark})
        .value(0).value("seq").toLongLong();
}

void MirrorCopy::upsert(SqliteAdapter& local, const QList<QPair<QString, Rows>>& tables) {
    bool any = false;
    for (const auto& [name, rows] : tables) any = any || !rows.isEmpty();
    if (!any) return;
    local.transaction([&](DatabaseAdapter& tx) {
        for (const auto& [name, rows] : tables) {
            const ServerSchema::Table& table = ServerSchema::instance().checkedTable(name);
            for (const Row& row : rows) {
                const QStringList columns = knownColumns(table, row);
                QVariantList args;
                for (const QString& c : columns) args << row.value(c);
                tx.rawInsert(upsertStatement(table, columns), args);
            }
        }
    });
}

void MirrorCopy::run(PostgresAdapter& server, SqliteAdapter& local) {
    QSet<QString> unplaced;
    const QSet<QString> inUse = rowsInUse(local, unplaced);
    const ServerSchema& schema = ServerSchema::instance();
    // The sales the file holds once the sales are copied: their returns come next.
    std::optional<qint64> salesBeforeReturns;
    int returnTablesCopied = 0;
    for (const QString& name : ServerSchema::synchronisedTables()) {
        const ServerSchema::Table& table = schema.checkedTable(name);
        const QString key = table.key;
        int copied = 0;
        try {
            if (name == kReturnTables.first())
                salesBeforeReturns = local.rawQuery(QStringLiteral("SELECT COALESCE(MAX(id), 0) AS m FROM sales"))
                                         .value(0).value("m").toLongLong();
            QVariant after = key == kId ? QVariant(qint64(0)) : QVariant(QString());
            for (;;) {
                const Rows page = server.query(name, {.where = q(key) + " > ?", .whereArgs = {after},
                                                      .orderBy = q(key), .limit = kPage});
                if (page.isEmpty()) break;
                const QStringList columns = knownColumns(table, page.first());
                const QString upsert = upsertStatement(table, columns);
                local.transaction([&](DatabaseAdapter& tx) {
                    for (const Row& row : page) {
                        const qint64 id = row.value(kId).toLongLong();
                        bool keepLocal = unplaced.contains(rowKey(name, id));
                        if (keepLocal)
                            qWarning().noquote() << QStringLiteral("[SyncQueue] pull: %1 %2 kept out, the local row of that id "
                                                                   "waits to reach the server")
                                                        .arg(name).arg(id);
                        for (const QString& unique : keepLocal ? QStringList() : table.uniqueColumns) {
                            const QVariant value = row.value(unique);
                            if (value.isNull()) continue;
                            const Rows clash = tx.rawQuery(QStringLiteral("SELECT id FROM %1 WHERE %2 = ? AND id <> ?").arg(q(name), q(unique)),
                                                           {value, id});
                            for (const Row& c : clash) {
                                const qint64 localId = c.value(kId).toLongLong();
                                if (inUse.contains(rowKey(name, localId))) {
                                    qWarning().noquote() << QStringLiteral("[SyncQueue] pull: %1 %2 kept out, local row %3 holds its %4 "
                                                                           "and is still in use")
                                                                .arg(name).arg(id).arg(localId).arg(unique);
                                    keepLocal = true;
                                } else {
                                    qWarning().noquote() << QStringLiteral("[SyncQueue] pull: local %1 %2 removed, its %3 belongs to server row %4")
                                                                .arg(name).arg(localId).arg(unique).arg(id);
                                    tx.rawDelete(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(q(name)), {localId});
                                }
                            }
                        }
                        if (keepLocal) continue;
                        QVariantList args;
                        args.reserve(columns.size());
                        for (const QString& c : columns) args << row.value(c);
                        tx.rawInsert(upsert, args);
                        ++copied;
                    }
                });
                after = page.last().value(key);
                if (page.size() < kPage) break;
            }
            qInfo().noquote() << QStringLiteral("[SyncQueue] pulled %1 rows ← %2").arg(copied).arg(name);
            if (kReturnTables.contains(name)) ++returnTablesCopied;
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("[SyncQueue] pull error for %1: %2").arg(name, errorText(e));
        }
    }
    PromoMirror::copy(server, local);
    if (salesBeforeReturns && returnTablesCopied == kReturnTables.size()) {
        try {
            markReturnsCopied(local, *salesBeforeReturns);
        } catch (const std::exception& e) {
            qInfo().noquote() << "[SyncQueue] cannot mark the returns copied: " + errorText(e);
        }
    }
}

} // namespace kestrova
