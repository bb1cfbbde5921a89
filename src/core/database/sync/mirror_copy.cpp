#include "core/database/sync/mirror_copy.h"

#include "core/database/postgres_adapter.h"
#include "core/database/server_schema.h"
#include "core/database/sync/promo_mirror.h"
#include "core/database/sync/server_knowledge.h"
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

// What the local file must keep whatever the server holds. In use: rows that must not be removed
// to make room for a server row: those a waiting (or refused, still to be settled) entry names, and
// the products of held carts. Unplaced: rows whose insert still waits (a conflict, a row it names
// not yet there): the server may hold another record under the same id, which must not be copied
// over them. The copy reads it all at once; the copy of one write asks only about its own rows
// (the journal may hold a long backlog while the till sells online).
class Guard {
public:
    static Guard whole(DatabaseAdapter& local) {
        Guard guard;
        guard.read(local);
        return guard;
    }
    static Guard targeted() { return Guard(); }

    bool unplaced(DatabaseAdapter& tx, const QString& table, qint64 id) const {
        if (read_) return unplaced_.contains(rowKey(table, id));
        // Only a local row under that id can be another record.
        if (tx.rawQuery(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(q(table)), {id}).isEmpty()) return false;
        return !tx.rawQuery(QStringLiteral("SELECT 1 FROM sync_queue WHERE synced = ? AND operation = 'INSERT' AND table_name = ? "
                                           "AND CAST(json_extract(row_data, '$.id') AS INTEGER) = ? LIMIT 1"),
                            {SyncJournal::kWaiting, table, id})
                    .isEmpty();
    }
    bool inUse(DatabaseAdapter& tx, const QString& table, qint64 id) {
        if (!read_) read(tx);
        return inUse_.contains(rowKey(table, id));
    }

private:
    void read(DatabaseAdapter& local) {
        read_ = true;
        try {
            for (const Row& row : local.query(QStringLiteral("sync_queue"), {.where = "synced <> ?", .whereArgs = {SyncJournal::kReplayed}})) {
                SyncJournal::Entry e = SyncJournal::decode(row);
                if (row.value("synced").toInt() == SyncJournal::kWaiting && e.operation == QLatin1String("INSERT") &&
                    e.data.contains(kId))
                    unplaced_.insert(rowKey(e.table, SyncJournal::idValue(e.data.value(kId))));
                SyncJournal::visitIds(e, [&](const QString& table, const QJsonValue& v) {
                    if (!v.isNull()) inUse_.insert(rowKey(table, SyncJournal::idValue(v)));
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
                    if (o.value("productId").isDouble()) inUse_.insert(rowKey("products", qint64(o.value("productId").toDouble())));
                }
            }
        } catch (const std::exception& e) {
            qWarning().noquote() << "[SyncQueue] cannot read held carts: " + errorText(e);
        }
    }

    bool read_ = false;
    QSet<QString> inUse_;
    QSet<QString> unplaced_;
};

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

// Writes one server row into the local file by key; false when it is kept out. A row whose id is
// another local record's (its insert still waits) stays out, and so does every row that refers to
// one kept out for that reason: it would be attached to the other record. A local row holding the
// row's unique value (barcode, phone, day) gives way to it unless it is still in use; then the
// server row stays out and waits for the next copy.
bool place(DatabaseAdapter& tx, const ServerSchema::Table& table, const Row& row, const QString& upsert,
           const QStringList& columns, Guard& guard, QSet<QString>& keptOut) {
    const QString& name = table.name;
    const qint64 id = row.value(kId).toLongLong();
    if (guard.unplaced(tx, name, id)) {
        qWarning().noquote() << QStringLiteral("[SyncQueue] pull: %1 %2 kept out, the local row of that id "
                                               "waits to reach the server")
                                    .arg(name).arg(id);
        keptOut.insert(rowKey(name, id));
        return false;
    }
    for (const ServerSchema::Column& c : table.columns) {
        if (c.references.isEmpty()) continue;
        const QVariant target = row.value(c.name);
        if (target.isNull() || !keptOut.contains(rowKey(c.references, target.toLongLong()))) continue;
        qWarning().noquote() << QStringLiteral("[SyncQueue] pull: %1 %2 kept out, its %3 %4 is another local record")
                                    .arg(name).arg(id).arg(c.references).arg(target.toLongLong());
        keptOut.insert(rowKey(name, id));
        return false;
    }
    bool keepLocal = false;
    for (const QString& unique : table.uniqueColumns) {
        const QVariant value = row.value(unique);
        if (value.isNull()) continue;
        const Rows clash = tx.rawQuery(QStringLiteral("SELECT id FROM %1 WHERE %2 = ? AND id <> ?").arg(q(name), q(unique)),
                                       {value, id});
        for (const Row& c : clash) {
            const qint64 localId = c.value(kId).toLongLong();
            if (guard.inUse(tx, name, localId)) {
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
    if (keepLocal) return false;
    QVariantList args;
    args.reserve(columns.size());
    for (const QString& c : columns) args << row.value(c);
    tx.rawInsert(upsert, args);
    return true;
}

} // namespace

void MirrorCopy::upsert(SqliteAdapter& local, const QList<QPair<QString, Rows>>& tables, const QList<qint64>& returnsOf) {
    bool any = false;
    for (const auto& [name, rows] : tables) any = any || !rows.isEmpty();
    if (!any) return;
    local.transaction([&](DatabaseAdapter& tx) {
        ServerKnowledge::begin(tx);
        Guard guard = Guard::targeted();
        QSet<QString> keptOut;
        for (const auto& [name, rows] : tables) {
            const ServerSchema::Table& table = ServerSchema::instance().checkedTable(name);
            for (const Row& row : rows) {
                const QStringList columns = knownColumns(table, row);
                place(tx, table, row, upsertStatement(table, columns), columns, guard, keptOut);
            }
        }
        QList<qint64> known;
        for (const qint64 sale : returnsOf)
            if (!keptOut.contains(rowKey(QStringLiteral("sales"), sale))) known << sale;
        ServerKnowledge::recordReturnsCopied(tx, known);
    });
}

void MirrorCopy::run(PostgresAdapter& server, SqliteAdapter& local) {
    try {
        // Before the first row: a copy cut at any point leaves a copy, never the shop's one store.
        ServerKnowledge::claim(local, ServerKnowledge::of(server));
        ServerKnowledge::begin(local);
    } catch (const std::exception& e) {
        qInfo().noquote() << "[SyncQueue] pull error: the copy cannot begin: " + errorText(e);
        return;
    }
    Guard guard = Guard::whole(local);
    QSet<QString> keptOut;
    const ServerSchema& schema = ServerSchema::instance();
    // The sales the file holds from the server once the sales are copied: their returns come next.
    std::optional<QList<qint64>> salesBeforeReturns;
    int returnTablesCopied = 0;
    for (const QString& name : ServerSchema::synchronisedTables()) {
        const ServerSchema::Table& table = schema.checkedTable(name);
        const QString key = table.key;
        int copied = 0;
        try {
            if (name == kReturnTables.first()) {
                QList<qint64> sales;
                for (const qint64 id : ServerKnowledge::salesWithReturnsUnknown(local))
                    if (!guard.unplaced(local, QStringLiteral("sales"), id) && !keptOut.contains(rowKey(QStringLiteral("sales"), id)))
                        sales << id;
                salesBeforeReturns = sales;
            }
            QVariant after = key == kId ? QVariant(qint64(0)) : QVariant(QString());
            for (;;) {
                const Rows page = server.query(name, {.where = q(key) + " > ?", .whereArgs = {after},
                                                      .orderBy = q(key), .limit = kPage});
                if (page.isEmpty()) break;
                const QStringList columns = knownColumns(table, page.first());
                const QString upsert = upsertStatement(table, columns);
                local.transaction([&](DatabaseAdapter& tx) {
                    for (const Row& row : page)
                        if (place(tx, table, row, upsert, columns, guard, keptOut)) ++copied;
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
    try {
        if (salesBeforeReturns && returnTablesCopied == kReturnTables.size())
            local.transaction([&](DatabaseAdapter& tx) { ServerKnowledge::recordReturnsCopied(tx, *salesBeforeReturns); });
    } catch (const std::exception& e) {
        qInfo().noquote() << "[SyncQueue] cannot record the returns copied: " + errorText(e);
    }
}

} // namespace kestrova
