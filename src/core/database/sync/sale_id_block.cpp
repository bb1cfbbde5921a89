#include "core/database/sync/sale_id_block.h"

#include "core/database/sqlite_adapter.h"

namespace kestrova {

QString SaleIdBlock::createStatement() {
    return QStringLiteral("CREATE TABLE IF NOT EXISTS reserved_sale_ids (id INTEGER PRIMARY KEY)");
}

int SaleIdBlock::remaining(DatabaseAdapter& local) {
    return int(local.rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM reserved_sale_ids")).value(0).value("n").toLongLong());
}

int SaleIdBlock::topUp(DatabaseAdapter& server, SqliteAdapter& local) {
    const int left = remaining(local);
    if (left >= kLow) return 0;
    // Each value nextval hands out is this till's alone, even while other tills draw at the same
    // moment (the block may then have gaps).
    const Rows drawn = server.rawQuery(QStringLiteral("SELECT nextval('sales_id_seq') AS id FROM generate_series(1, ?)"),
                                       {qint64(kSize - left)});
    local.transaction([&](DatabaseAdapter& tx) {
        for (const Row& row : drawn)
            tx.rawInsert(QStringLiteral("INSERT OR IGNORE INTO reserved_sale_ids (id) VALUES (?)"), {row.value("id").toLongLong()});
    });
    return int(drawn.size());
}

std::optional<qint64> SaleIdBlock::take(DatabaseAdapter& localTx) {
    // An id a local sale already holds (a file restored from a backup older than the block's last
    // use, whose sales the server copied back) is spent.
    localTx.rawDelete(QStringLiteral(
        "DELETE FROM reserved_sale_ids WHERE EXISTS (SELECT 1 FROM sales WHERE sales.id = reserved_sale_ids.id)"));
    const Rows lowest = localTx.rawQuery(QStringLiteral("SELECT MIN(id) AS id FROM reserved_sale_ids"));
    const QVariant id = lowest.value(0).value("id");
    if (id.isNull()) return std::nullopt;
    localTx.rawDelete(QStringLiteral("DELETE FROM reserved_sale_ids WHERE id = ?"), {id});
    return id.toLongLong();
}

} // namespace kestrova
