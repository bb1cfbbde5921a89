/*
 * Produces database files in shapes the current program no longer creates itself. One function
 * writes an old schema from fixed text, the other derives a variant of a current table by editing
 * its definition and moving the rows over.
 */
#include "older_files.h"

#include "core/database/local_schema.h"

#include <stdexcept>

namespace kestrova::test {

// The database must not hold these tables yet: the statements have no IF NOT EXISTS, so an
// existing table makes them fail.
void createVersion1Tables(SqliteConnection& db) {
    db.exec(R"(CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, barcode TEXT UNIQUE NOT NULL,
      title TEXT NOT NULL, purchase_price REAL NOT NULL DEFAULT 0, retail_price REAL NOT NULL DEFAULT 0,
      tax_rate REAL NOT NULL DEFAULT 0, stock_qty REAL NOT NULL DEFAULT 0, min_stock REAL NOT NULL DEFAULT 5,
      category TEXT, unit TEXT DEFAULT 'pcs', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
    CREATE INDEX idx_products_barcode ON products(barcode);
    CREATE TABLE sales (id INTEGER PRIMARY KEY AUTOINCREMENT, date_time TEXT NOT NULL, total_amount REAL NOT NULL,
      tax_amount REAL NOT NULL, discount_amount REAL DEFAULT 0, payment_mode TEXT NOT NULL, cash_given REAL,
      change_given REAL, notes TEXT);
    CREATE INDEX idx_sales_date ON sales(date_time);
    CREATE TABLE sale_items (id INTEGER PRIMARY KEY AUTOINCREMENT,
      sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
      product_id INTEGER NOT NULL REFERENCES products(id), quantity REAL NOT NULL, unit_price REAL NOT NULL,
      tax_rate REAL NOT NULL DEFAULT 0, discount REAL DEFAULT 0);
    CREATE TABLE config (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE held_orders (id INTEGER PRIMARY KEY AUTOINCREMENT, label TEXT, cart_json TEXT NOT NULL,
      created_at TEXT NOT NULL);
    CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, phone TEXT UNIQUE,
      email TEXT, notes TEXT, created_at TEXT NOT NULL);)");
}

void remakeTable(const QString& path, const QString& table, const QList<QPair<QString, QString>>& changes,
                 const QString& extra) {
    QString sql = local_schema::programObjects().value(table).sql;
    for (const auto& [from, to] : changes) {
        // A text that is not found throws, since the table would otherwise come out unchanged and
        // the test would prove nothing. Changes apply in order, each to the result of the one
        // before, and replace every occurrence.
        if (!sql.contains(from)) throw std::logic_error(("no " + from + " in " + table).toStdString());
        sql.replace(from, to);
    }
    const QString remade = table + QStringLiteral("_remade");
    // The new table needs a name of its own while the old one still holds the rows.
    sql.replace(QStringLiteral("CREATE TABLE %1 (").arg(table), QStringLiteral("CREATE TABLE %1 (").arg(remade));
    SqliteConnection db(path);
    db.inTransaction([&] {
        db.exec(sql);
        // Columns are matched by position, not by name. For "products" with `extra` "0" this runs
        // INSERT INTO products_remade SELECT *, 0 FROM products, so the new definition must have
        // exactly one more column, at its end.
        db.exec(QStringLiteral("INSERT INTO %1 SELECT *%2 FROM %3").arg(remade, extra.isEmpty() ? QString() : ", " + extra, table));
        // Dropping the table also drops its indexes and triggers, and they are not made again
        // here.
        db.exec(QStringLiteral("DROP TABLE %1; ALTER TABLE %2 RENAME TO %1").arg(table, remade));
    });
    // Done after the transaction, because SQLite cannot leave WAL mode inside one.
    db.select(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

} // namespace kestrova::test
