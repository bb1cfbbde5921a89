/*
 * Brings a till's local SQLite file to the shape the program works with, or refuses it with a
 * message in French. checkFile judges the file through a read-only connection, and open does the
 * writing in one transaction: it reads user_version, then creates the tables or runs the missing
 * upgrade steps, adds the tables and indexes wanted at each opening, compares the result with the
 * creation statements and builds the derived tables. Those statements thus serve twice, to make a
 * new file and to say what an old one must contain after its upgrade. The derived tables (two
 * search indexes and a one-row stock summary) are kept current by triggers on the product tables
 * and filled from them when first made.
 */
#include "core/database/local_schema.h"

#include "core/utils/password_digest.h"
#include "core/database/sale_indexes.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/held_cart_identity.h"
#include "core/database/sync/server_knowledge.h"
#include "core/database/sync/sale_id_block.h"
#include "core/database/sync/promo_mirror.h"
#include "core/utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>

namespace kestrova::local_schema {

namespace {

// The pack and carton columns stand here as well as in packColumns, since a new file never runs
// the upgrade steps. A column added to this text alone would get existing files refused by
// checkShape; it needs an upgrade step too.
const char* const kProducts = R"(CREATE TABLE IF NOT EXISTS products (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  barcode TEXT UNIQUE NOT NULL,
  title TEXT NOT NULL,
  purchase_price REAL NOT NULL DEFAULT 0,
  retail_price REAL NOT NULL DEFAULT 0,
  tax_rate REAL NOT NULL DEFAULT 0,
  stock_qty REAL NOT NULL DEFAULT 0,
  min_stock REAL NOT NULL DEFAULT 5,
  category TEXT,
  unit TEXT DEFAULT 'pcs',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  unit_type TEXT DEFAULT 'piece',
  pack_enabled INTEGER DEFAULT 0,
  pack_name TEXT DEFAULT 'Pack',
  pack_quantity INTEGER DEFAULT 1,
  pack_price REAL,
  carton_enabled INTEGER DEFAULT 0,
  carton_name TEXT DEFAULT 'Carton',
  carton_quantity INTEGER DEFAULT 1,
  carton_price REAL
))";

const char* const kSales = R"(CREATE TABLE IF NOT EXISTS sales (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  date_time TEXT NOT NULL,
  total_amount REAL NOT NULL,
  tax_amount REAL NOT NULL,
  discount_amount REAL DEFAULT 0,
  payment_mode TEXT NOT NULL,
  cash_given REAL,
  change_given REAL,
  notes TEXT,
  is_cancelled INTEGER DEFAULT 0,
  cancelled_at TEXT,
  cancellation_reason TEXT
))";

// Columns without the table's name, because rebuildSaleItems creates the same table under a
// temporary one. product_id may be null for a free item, and title, barcode and is_free_item are
// held on the line itself, so such a line needs no product row.
const char* const kSaleItemsColumns = R"(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
  product_id INTEGER REFERENCES products(id),
  quantity REAL NOT NULL,
  unit_price REAL NOT NULL,
  tax_rate REAL NOT NULL DEFAULT 0,
  discount REAL DEFAULT 0,
  catalog_price REAL DEFAULT 0,
  sale_unit TEXT DEFAULT 'piece',
  unit_multiplier REAL DEFAULT 1,
  title TEXT,
  barcode TEXT,
  is_free_item INTEGER NOT NULL DEFAULT 0
)";

// The primary key on key is what lets insertDefaults use INSERT OR IGNORE: a setting that already
// has a row keeps its value.
const char* const kConfig = "CREATE TABLE IF NOT EXISTS config (key TEXT PRIMARY KEY, value TEXT NOT NULL)";

// No step of upgradeSteps adds uid, yet checkShape expects it because it is listed here. That is
// why open calls HeldCartIdentity::ensureLocal before the comparison.
const char* const kHeldOrders = R"(CREATE TABLE IF NOT EXISTS held_orders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  label TEXT,
  cart_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  uid TEXT
))";

// SQLite lets a UNIQUE column hold many nulls, so several customers may have no phone. An empty
// text is a value like another: a second customer stored with one would be rejected.
const char* const kCustomers = R"(CREATE TABLE IF NOT EXISTS customers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  phone TEXT UNIQUE,
  email TEXT,
  loyalty_points INTEGER NOT NULL DEFAULT 0,
  total_spent REAL NOT NULL DEFAULT 0,
  discount_rate REAL NOT NULL DEFAULT 0,
  notes TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  client_type TEXT NOT NULL DEFAULT 'individual',
  company_name TEXT,
  tax_id TEXT,
  default_discount_type TEXT DEFAULT 'none',
  default_discount_value REAL DEFAULT 0
))";

const char* const kLoyalty = R"(CREATE TABLE IF NOT EXISTS loyalty_transactions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER NOT NULL REFERENCES customers(id),
  sale_id INTEGER REFERENCES sales(id),
  points INTEGER NOT NULL,
  reason TEXT NOT NULL,
  created_at TEXT NOT NULL
))";

const char* const kExpenses = R"(CREATE TABLE IF NOT EXISTS expenses (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  date TEXT NOT NULL,
  category TEXT NOT NULL,
  label TEXT NOT NULL,
  amount REAL NOT NULL,
  payment_mode TEXT NOT NULL,
  notes TEXT,
  created_at TEXT NOT NULL
))";

// The unique date allows one closing row for each value of date. counted_cash and difference may
// stay null, which tells a drawer that was not counted from one counted at 0.
const char* const kClosings = R"(CREATE TABLE IF NOT EXISTS cashier_closings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  date TEXT NOT NULL UNIQUE,
  opening_cash REAL NOT NULL DEFAULT 0,
  total_cash_sales REAL NOT NULL DEFAULT 0,
  total_card_sales REAL NOT NULL DEFAULT 0,
  total_check_sales REAL NOT NULL DEFAULT 0,
  total_expenses REAL NOT NULL DEFAULT 0,
  expected_cash REAL NOT NULL DEFAULT 0,
  counted_cash REAL,
  difference REAL,
  notes TEXT,
  closed_at TEXT NOT NULL
))";

const char* const kPromoCodes = R"(CREATE TABLE IF NOT EXISTS promo_codes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  code TEXT UNIQUE NOT NULL,
  business_id INTEGER NOT NULL REFERENCES customers(id),
  discount_type TEXT NOT NULL DEFAULT 'percent',
  discount_value REAL NOT NULL DEFAULT 0,
  points_per_use REAL NOT NULL DEFAULT 0,
  customer_points_per_use REAL NOT NULL DEFAULT 0,
  max_uses INTEGER,
  uses_count INTEGER NOT NULL DEFAULT 0,
  valid_from TEXT NOT NULL,
  valid_until TEXT,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
))";

const char* const kPromoCodeUses = R"(CREATE TABLE IF NOT EXISTS promo_code_uses (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  promo_code_id INTEGER NOT NULL REFERENCES promo_codes(id),
  sale_id INTEGER NOT NULL REFERENCES sales(id),
  customer_id INTEGER REFERENCES customers(id),
  discount_applied REAL NOT NULL DEFAULT 0,
  business_points REAL NOT NULL DEFAULT 0,
  customer_points REAL NOT NULL DEFAULT 0,
  used_at TEXT NOT NULL
))";

const char* const kBusinessWallet = R"(CREATE TABLE IF NOT EXISTS business_points_wallet (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  business_id INTEGER UNIQUE NOT NULL REFERENCES customers(id),
  total_points REAL NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
))";

const char* const kCustomerWallet = R"(CREATE TABLE IF NOT EXISTS customer_points_wallet (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER UNIQUE NOT NULL REFERENCES customers(id),
  total_points REAL NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
))";

// UNIQUE covers this table alone: nothing here stops a code that also stands in products.barcode.
// The cascade takes a product's extra codes away with it, as long as the connection enforces
// foreign keys.
const char* const kProductBarcodes = R"(CREATE TABLE IF NOT EXISTS product_barcodes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  barcode TEXT UNIQUE NOT NULL,
  label TEXT,
  quantity REAL NOT NULL DEFAULT 1,
  price_override REAL,
  notes TEXT,
  created_at TEXT NOT NULL
))";

const char* const kUnknownProducts = R"(CREATE TABLE IF NOT EXISTS unknown_products (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT 'Divers',
  quantity_sold REAL NOT NULL DEFAULT 0,
  unit_price REAL NOT NULL DEFAULT 0,
  scanned_barcode TEXT NOT NULL,
  sold_at TEXT,
  added_to_stock INTEGER NOT NULL DEFAULT 0
))";

const char* const kSaleReturns = R"(CREATE TABLE IF NOT EXISTS sale_returns (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sale_id INTEGER NOT NULL REFERENCES sales(id),
  return_date TEXT NOT NULL,
  return_type TEXT NOT NULL,
  reason TEXT,
  total_refund REAL NOT NULL,
  processed_by TEXT DEFAULT 'manager',
  created_at TEXT NOT NULL
))";

// Neither the return nor the sale line has a cascade here, unlike sale_items towards sales. With
// foreign keys enforced, deleting a sale whose line was returned therefore fails rather than
// losing the return.
const char* const kSaleReturnItems = R"(CREATE TABLE IF NOT EXISTS sale_return_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  return_id INTEGER NOT NULL REFERENCES sale_returns(id),
  sale_item_id INTEGER NOT NULL REFERENCES sale_items(id),
  product_id INTEGER REFERENCES products(id),
  quantity_returned REAL NOT NULL,
  unit_price REAL NOT NULL,
  refund_amount REAL NOT NULL
))";

// Listed among the creation statements but made by no upgrade step; open creates it after the
// steps for an older file. tablesOfVersion leaves it out for the same reason.
const char* const kSyncQueue = R"(CREATE TABLE IF NOT EXISTS sync_queue (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  operation TEXT NOT NULL,
  table_name TEXT NOT NULL,
  row_data TEXT NOT NULL,
  created_at TEXT NOT NULL,
  synced INTEGER NOT NULL DEFAULT 0
))";

// IF NOT EXISTS goes by the name only. Changing the columns of an index while keeping its name
// leaves existing files with the old one, so a changed index needs a new name or a drop first.
QString index(const char* name, const char* on) {
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2").arg(QLatin1String(name), QLatin1String(on));
}

QString saleItemsTable(const char* name) {
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(QLatin1String(name), QLatin1String(kSaleItemsColumns));
}

// The eleven column additions of the pack and carton step.
const QStringList& packColumns() {
    // Step 5 runs this list strictly, where any error ends the upgrade, and step 6 runs it again
    // through tryAlter. The defaults must match those in kProducts and kSaleItemsColumns, or
    // upgraded and new files would fill omitted values differently.
    static const QStringList c{
        "ALTER TABLE products ADD COLUMN unit_type TEXT DEFAULT 'piece'",
        "ALTER TABLE products ADD COLUMN pack_enabled INTEGER DEFAULT 0",
        "ALTER TABLE products ADD COLUMN pack_name TEXT DEFAULT 'Pack'",
        "ALTER TABLE products ADD COLUMN pack_quantity INTEGER DEFAULT 1",
        "ALTER TABLE products ADD COLUMN pack_price REAL",
        "ALTER TABLE products ADD COLUMN carton_enabled INTEGER DEFAULT 0",
        "ALTER TABLE products ADD COLUMN carton_name TEXT DEFAULT 'Carton'",
        "ALTER TABLE products ADD COLUMN carton_quantity INTEGER DEFAULT 1",
        "ALTER TABLE products ADD COLUMN carton_price REAL",
        "ALTER TABLE sale_items ADD COLUMN sale_unit TEXT DEFAULT 'piece'",
        "ALTER TABLE sale_items ADD COLUMN unit_multiplier REAL DEFAULT 1",
    };
    return c;
}

// ALTER TABLE ADD COLUMN has no IF NOT EXISTS form in SQLite, so the duplicate is let fail. Every
// DatabaseError is swallowed, whatever its cause; a column still missing afterwards is caught by
// checkShape at the end of open. Use it only for statements whose result checkShape can see.
void tryAlter(SqliteConnection& db, const QString& sql) {
    try {
        db.exec(sql);
    } catch (const DatabaseError&) {
        // The column is there already.
    }
}

// Serves new files and upgrades alike. A shop that changed currency_symbol keeps its own symbol,
// while a key it lacks gets the default. With an empty digest the manager password row is left out
// altogether rather than stored empty, so a later seeding can still insert it.
void insertDefaults(SqliteConnection& db) {
    const QString digest = adminPasswordDigest();
    if (digest.isEmpty())
        qInfo().noquote() << "[DB] No default manager password set by the installation: admin_password_hash not seeded";
    for (const auto& [key, value] : defaultSettings(digest))
        db.run(QStringLiteral("INSERT OR IGNORE INTO config(key, value) VALUES (?, ?)"), {key, value});
}

} // namespace

// Used by create and makeEmpty to build a file and by expectedShape to learn what any file must
// contain. Each index follows its table, since SQLite refuses an index on a table that does not
// exist. A table or column added here becomes a demand on old files at once, so add the matching
// upgrade step with it.
QStringList creationStatements() {
    return {
        kProducts,
        index("idx_products_barcode", "products(barcode)"),
        kSales,
        index("idx_sales_date", "sales(date_time)"),
        saleItemsTable("sale_items"),
        kConfig,
        kHeldOrders,
        kCustomers,
        index("idx_customers_phone", "customers(phone)"),
        kLoyalty,
        index("idx_loyalty_customer", "loyalty_transactions(customer_id)"),
        kExpenses,
        index("idx_expenses_date", "expenses(date)"),
        kClosings,
        kPromoCodes,
        kPromoCodeUses,
        kBusinessWallet,
        kCustomerWallet,
        kProductBarcodes,
        index("idx_product_barcodes_barcode", "product_barcodes(barcode)"),
        index("idx_product_barcodes_product", "product_barcodes(product_id)"),
        kUnknownProducts,
        index("idx_unknown_products_barcode", "unknown_products(scanned_barcode)"),
        kSaleReturns,
        index("idx_sale_returns_sale", "sale_returns(sale_id)"),
        kSaleReturnItems,
        index("idx_sale_return_items_return", "sale_return_items(return_id)"),
        index("idx_sale_return_items_sale_item", "sale_return_items(sale_item_id)"),
        kSyncQueue,
    };
}

namespace {

// Runs inside the transaction of open, which writes user_version afterwards. If a statement
// throws, the version is never stamped.
void create(SqliteConnection& db) {
    qInfo().noquote() << QStringLiteral("[DB] Creating SQLite tables (v%1)").arg(kVersion);
    for (const QString& sql : creationStatements()) db.exec(sql);
    insertDefaults(db);
    qInfo().noquote() << "[DB] SQLite tables created";
}

// sale_items.product_id became optional (free items): rebuild the table when it is still NOT NULL.
void rebuildSaleItems(SqliteConnection& db) {
    bool notNull = false;
    for (const Row& column : db.select(QStringLiteral("PRAGMA table_info(sale_items)")))
        if (column.value("name").toString() == QLatin1String("product_id")) notNull = column.value("notnull").toLongLong() == 1;
    if (!notNull) return;
    // The columns are named on both sides because those added by ALTER TABLE sit at the end of an
    // old table, not where kSaleItemsColumns puts them; SELECT * would shift values into the wrong
    // columns. Ids are copied too, so each line keeps its identity. All thirteen must exist by
    // now, which steps 3, 5, 6 and 10 see to.
    const QString columns = QStringLiteral(
        "id, sale_id, product_id, quantity, unit_price, tax_rate, discount, catalog_price, sale_unit, "
        "unit_multiplier, title, barcode, is_free_item");
    db.exec(saleItemsTable("sale_items_migrated"));
    db.exec(QStringLiteral("INSERT INTO sale_items_migrated (%1) SELECT %1 FROM sale_items").arg(columns));
    // The copy has to be complete before this drop, and the rename needs the old name free.
    // Indexes on the dropped table go with it. sale_return_items, which refers to sale_items, is
    // created only in step 11, after this rebuild.
    db.exec(QStringLiteral("DROP TABLE sale_items"));
    db.exec(QStringLiteral("ALTER TABLE sale_items_migrated RENAME TO sale_items"));
}

} // namespace

// The tables of the file at each version: those of the first file, then those each upgrade step
// creates (the journal came later and may be missing from an older file).
QStringList tablesOfVersion(int version) {
    // Cumulative: version 1 has the six base tables, version 6 has 6 + 3 + 4 = 13, version 8 has
    // 14 and version 11 has 17. checkFile uses the list to recognise a file before its upgrade, so
    // a table belongs under the version whose step creates it; put too low, it would get genuine
    // older files refused.
    QStringList names{"products", "sales", "sale_items", "config", "held_orders", "customers"};
    if (version >= 2) names << "loyalty_transactions" << "expenses" << "cashier_closings";
    if (version >= 5) names << "promo_codes" << "promo_code_uses" << "business_points_wallet" << "customer_points_wallet";
    if (version >= 7) names << "product_barcodes";
    if (version >= 9) names << "unknown_products";
    if (version >= 11) names << "sale_returns" << "sale_return_items";
    return names;
}

namespace {

// The reason continues a sentence that starts with the quoted path, so it begins with a verb and
// ends with a full stop. The three texts go into one arg call, which keeps a percent sign in a
// path from being taken for a placeholder. The message promises an unmodified file: checkFile
// writes nothing, and checkShape depends on running inside the transaction of open.
[[noreturn]] void refuse(const QString& path, const QString& reason, const QString& remedy) {
    throw DatabaseError(QStringLiteral("« %1 » %2 Le fichier n'a pas été modifié : %3")
                            .arg(QDir::toNativeSeparators(path), reason, remedy));
}

const QString kMoveAside = QStringLiteral("déplacez-le ou renommez-le pour que le programme crée une base neuve.");

} // namespace

// Goes from cheap to costly: the raw header, then the version and object names through SQLite, and
// last the right to write. It returns normally when the file may be opened and throws
// DatabaseError otherwise. A missing or zero-length file passes at once, before the write checks.
void checkFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0) return;  // created (or filled) by the program itself

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(path, QStringLiteral("ne peut pas être lu (%1).").arg(file.errorString()), kMoveAside);
    const QByteArray header = file.read(100);
    file.close();
    // The SQLite header is 100 bytes long and begins with a 16-byte signature whose last byte is
    // the zero; the literal keeps that zero in the comparison. The length test also guards the
    // reads of bytes 18 and 19 below, where 2 stands for WAL.
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        refuse(path, QStringLiteral("n'est pas une base de données SQLite."), kMoveAside);

    // A file in WAL mode whose -wal is absent is read as immutable, so that no -wal or -shm is left
    // beside it; a -wal with content (a run that ended abruptly) holds its last writes and is read.
    const bool walMode = header.at(18) == 2 || header.at(19) == 2;
    const QFileInfo wal(path + QStringLiteral("-wal"));
    // Immutable makes SQLite ignore the -wal, so it may be claimed only when there is nothing in
    // it. WAL mode with no -wal or one of 0 bytes gives true; a -wal of 4096 bytes gives false and
    // its pages are read; a file not in WAL mode gives false.
    const bool immutable = walMode && (!wal.exists() || wal.size() == 0);

    qint64 version = 0;
    QStringList tables;
    // Counts indexes, views and triggers as well as tables, so a version 0 file holding only a
    // view is not mistaken for an empty one.
    int objects = 0;
    try {
        SqliteConnection db(path, SqliteConnection::ReadOnly{immutable});
        version = db.select(QStringLiteral("PRAGMA user_version")).value(0).value(QStringLiteral("user_version")).toLongLong();
        for (const Row& row : db.select(QStringLiteral("SELECT type, name FROM sqlite_master"))) {
            ++objects;
            if (row.value(QStringLiteral("type")).toString() == QLatin1String("table"))
                tables << row.value(QStringLiteral("name")).toString();
        }
    } catch (const DatabaseError& e) {
        refuse(path, QStringLiteral("est illisible (%1).").arg(e.message()), kMoveAside);
    }

    // Tested before the table names, so a file from a newer program gets the advice to update
    // rather than the advice to move it aside.
    if (version > kVersion)
        refuse(path,
               QStringLiteral("vient d'une version plus récente du programme (schéma %1 ; cette version connaît le schéma %2).")
                   .arg(version)
                   .arg(kVersion),
               QStringLiteral("installez la dernière version du programme."));
    // A valid database with no version and no objects is accepted: open will see version 0 and
    // create the tables in it.
    const bool empty = version == 0 && objects == 0;
    if (!empty) {
        // Version 0 with objects, or a negative version, can't be ours whatever its tables are
        // called; the max only keeps the argument of tablesOfVersion at 1 or more. From version 1
        // on, one missing table is enough to refuse, while extra tables are ignored.
        bool ours = version >= 1;
        for (const QString& table : tablesOfVersion(int(std::max<qint64>(version, 1)))) ours = ours && tables.contains(table);
        if (!ours) refuse(path, QStringLiteral("est la base de données d'un autre programme."), kMoveAside);
    }

    // Refused here rather than at the first sale. A file marked read-only for everyone is refused
    // too: the administrator may write it all the same, and a till should not.
    // The mode bits only: WriteUser says whether this user may write, which the superuser always may.
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (!info.isWritable() || !(info.permissions() & anyWrite))
        throw DatabaseError(SqliteConnection::readOnlyMessage(path));
    // SQLite creates its rollback journal, or the -wal and -shm, beside the database, so a
    // writable file in a read-only folder still could not take a sale.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isWritable())
        throw DatabaseError(QStringLiteral("Le dossier « %1 » est en lecture seule : aucune vente ne pourrait y être enregistrée.")
                                .arg(QDir::toNativeSeparators(folder.absoluteFilePath())));
}

// The preference wins when it is 64 hexadecimal digits after trimming and lowering; this bare
// SHA-256 is returned as it is. Anything else there is passed over, and the environment's password
// is turned into the salted form. With neither, the result is empty, which insertDefaults and
// defaultSettings read as no password to seed.
QString adminPasswordDigest() {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    const QString stored = QSettings().value(QStringLiteral("default_admin_password_sha256")).toString().trimmed().toLower();
    if (hex.match(stored).hasMatch()) return stored;
    const QByteArray password = qgetenv("KESTROVA_DEFAULT_ADMIN_PASSWORD");
    if (!password.isEmpty()) return saltedPasswordDigest(QString::fromUtf8(password));
    return {};
}

QString serverAdminPasswordDigest() {
    // Kept with what it was made from, so that another default (a test's) is derived again.
    static QMutex lock;
    static QByteArray madeFrom;
    static QString digest;
    // The zero byte keeps the two parts apart: "ab" with "c" and "a" with "bc" give different
    // keys. It also means source is never empty, so the first call always differs from the empty
    // madeFrom and derives the digest.
    const QByteArray source = QSettings().value(QStringLiteral("default_admin_password_sha256")).toString().toUtf8() + '\0' +
                              qgetenv("KESTROVA_DEFAULT_ADMIN_PASSWORD");
    // Held through the comparison, the derivation and the copy returned, so concurrent callers
    // with the same source get the same digest and none reads it half replaced.
    const QMutexLocker locked(&lock);
    if (madeFrom != source) {
        digest = adminPasswordDigest();
        madeFrom = source;
    }
    return digest;
}

// Pairs for the config table, all as text. A key added here reaches new files and files upgraded
// through step 2, 4 or 5, which seed the defaults; a file already at version 5 or later does not
// get it from open, so its readers need a fallback or a new step must seed it.
QList<QPair<QString, QString>> defaultSettings(const QString& adminDigest) {
    QList<QPair<QString, QString>> settings;
    if (!adminDigest.isEmpty()) settings.append({QStringLiteral("admin_password_hash"), adminDigest});
    const char* const pairs[][2] = {
        {"store_name", "Mon Commerce"},
        {"store_address", ""},
        {"currency_symbol", "DA"},
        {"receipt_footer", "Merci de votre visite !"},
        {"tax_label", "TVA"},
        {"loyalty_enabled", "1"},
        {"loyalty_points_per_da", "1"},
        {"loyalty_da_per_point", "0.5"},
        {"loyalty_min_redeem", "100"},
        {"max_discount_percent", "10"},
        {"opening_cash_default", "5000"},
        {"business_default_discount_percent", "0"},
        {"barcode_print_width_mm", "45"},
        {"barcode_print_height_mm", "35"},
        {"receipt_paper_width_mm", "80"},
        {"receipt_font_size", "10"},
        {"label_width_mm", "35"},
        {"label_height_mm", "45"},
        {"label_margin_mm", "2"},
        {"barcode_width_percent", "80"},
        {"barcode_height_mm", "20"},
        {"barcode_bar_thickness", "1.5"},
        {"show_product_name", "1"},
        {"show_price", "1"},
        {"show_code_text", "1"},
        {"font_size_name", "8"},
        {"font_size_price", "10"},
        {"font_size_code", "7"},
        {"price_font_weight", "bold"},
        {"text_alignment", "center"},
        {"barcode_position", "top"},
        {"barcode_text_spacing_mm", "1"},
        {"print_copies", "1"},
        {"label_rotation", "0"},
        {"business_point_value_da", "50"},
        {"customer_point_value_da", "5"},
        {"display_name", "QOR"},
        {"ticket_printing_enabled", "1"},
    };
    for (const auto& pair : pairs) settings.append({QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1])});
    return settings;
}

// Takes the version found, excluded, and the version wanted, included, and runs the steps in
// ascending order, each building on the tables the earlier ones left. It neither opens a
// transaction nor stamps the version; open does both. The creation texts used here are the current
// ones, so a step may create a table that already has a column a later step adds.
void upgradeSteps(SqliteConnection& db, int from, int to) {
    // Steps that seed settings seed every missing default, so an upgraded file lacks none of them.
    bool defaultsSeeded = false;
    const auto seedDefaults = [&] {
        if (!defaultsSeeded) insertDefaults(db);
        defaultsSeeded = true;
    };
    // From 6 to 11, step(6) is false because 6 < 6 fails, and step(7) to step(11) are true. A new
    // step also needs kVersion raised, or its bound lies above the target and it never runs.
    const auto step = [&](int bound) { return from < bound && bound <= to; };

    if (step(2)) {
        // These run strictly: a column that is already there ends the upgrade with an error. The
        // empty default of updated_at is required, since SQLite refuses to add a NOT NULL column
        // without a non-null default.
        for (const char* sql : {"ALTER TABLE customers ADD COLUMN loyalty_points INTEGER NOT NULL DEFAULT 0",
                                "ALTER TABLE customers ADD COLUMN total_spent REAL NOT NULL DEFAULT 0",
                                "ALTER TABLE customers ADD COLUMN discount_rate REAL NOT NULL DEFAULT 0",
                                "ALTER TABLE customers ADD COLUMN updated_at TEXT NOT NULL DEFAULT ''"})
            db.exec(QString::fromUtf8(sql));
        db.exec(index("idx_customers_phone", "customers(phone)"));
        db.exec(kLoyalty);
        db.exec(index("idx_loyalty_customer", "loyalty_transactions(customer_id)"));
        db.exec(kExpenses);
        db.exec(index("idx_expenses_date", "expenses(date)"));
        db.exec(kClosings);
        seedDefaults();
    }
    if (step(3)) db.exec(QStringLiteral("ALTER TABLE sale_items ADD COLUMN catalog_price REAL DEFAULT 0"));
    if (step(4)) {
        for (const char* sql : {"ALTER TABLE customers ADD COLUMN client_type TEXT NOT NULL DEFAULT 'individual'",
                                "ALTER TABLE customers ADD COLUMN company_name TEXT",
                                "ALTER TABLE customers ADD COLUMN tax_id TEXT",
                                "ALTER TABLE customers ADD COLUMN default_discount_type TEXT DEFAULT 'none'",
                                "ALTER TABLE customers ADD COLUMN default_discount_value REAL DEFAULT 0"})
            db.exec(QString::fromUtf8(sql));
        seedDefaults();
    }
    if (step(5)) {
        for (const QString& sql : packColumns()) db.exec(sql);
        db.exec(kPromoCodes);
        db.exec(kPromoCodeUses);
        db.exec(kBusinessWallet);
        db.exec(kCustomerWallet);
        seedDefaults();
        qInfo().noquote() << "[DB] Migration v4→v5 complete";
    }
    if (step(6)) {
        // Coming from version 4, step 5 has just added these columns, so all eleven statements
        // fail and are ignored. A file marked version 5 that lacks some of them gets those here.
        for (const QString& sql : packColumns()) tryAlter(db, sql);
        qInfo().noquote() << "[DB] Migration v5→v6 complete (pack/carton columns)";
    }
    if (step(7)) {
        tryAlter(db, QStringLiteral("ALTER TABLE sales ADD COLUMN is_cancelled INTEGER DEFAULT 0"));
        tryAlter(db, QStringLiteral("ALTER TABLE sales ADD COLUMN cancelled_at TEXT"));
        tryAlter(db, QStringLiteral("ALTER TABLE sales ADD COLUMN cancellation_reason TEXT"));
        db.exec(kProductBarcodes);
        db.exec(index("idx_product_barcodes_barcode", "product_barcodes(barcode)"));
        db.exec(index("idx_product_barcodes_product", "product_barcodes(product_id)"));
        qInfo().noquote() << "[DB] Migration v6→v7 complete (safe cancel + product_barcodes)";
    }
    if (step(8)) {
        // kProductBarcodes already includes quantity, so in a file that has just gone through step
        // 7 this finds a duplicate and is ignored. It takes effect on a file that arrives at
        // version 7 with a table made without the column.
        tryAlter(db, QStringLiteral("ALTER TABLE product_barcodes ADD COLUMN quantity REAL NOT NULL DEFAULT 1"));
        qInfo().noquote() << "[DB] Migration v7→v8 complete (product_barcodes.quantity)";
    }
    if (step(9)) {
        db.exec(kUnknownProducts);
        db.exec(index("idx_unknown_products_barcode", "unknown_products(scanned_barcode)"));
        qInfo().noquote() << "[DB] Migration v8→v9 complete (unknown_products)";
    }
    if (step(10)) {
        // The three columns come before the rebuild because rebuildSaleItems names them in its
        // SELECT; without them the copy would fail. Lines sold earlier get a null title and
        // barcode and is_free_item 0.
        tryAlter(db, QStringLiteral("ALTER TABLE sale_items ADD COLUMN title TEXT"));
        tryAlter(db, QStringLiteral("ALTER TABLE sale_items ADD COLUMN barcode TEXT"));
        tryAlter(db, QStringLiteral("ALTER TABLE sale_items ADD COLUMN is_free_item INTEGER NOT NULL DEFAULT 0"));
        rebuildSaleItems(db);
        qInfo().noquote() << "[DB] Migration v9→v10 complete (produit libre)";
    }
    if (step(11)) {
        db.exec(kSaleReturns);
        db.exec(index("idx_sale_returns_sale", "sale_returns(sale_id)"));
        db.exec(kSaleReturnItems);
        db.exec(index("idx_sale_return_items_return", "sale_return_items(return_id)"));
        db.exec(index("idx_sale_return_items_sale_item", "sale_return_items(sale_item_id)"));
        qInfo().noquote() << "[DB] Migration v10→v11 complete (sale_returns)";
    }
}

// Run at each opening and again for expectedShape, so every statement must bear repeating on a
// file that already has its result.
QStringList alwaysStatements() { return saleIndexStatements(); }

// SQLite compares these as exact text, hence both "mL" and "ml". A unit written "KG" is not a
// portion unit and is valued by the piece or carton. The triggers hold the list as literals, so a
// change here does not reach triggers a file already has.
const QStringList& portionUnits() {
    static const QStringList units{"mL", "L", "ml", "l", "kg", "g"};
    return units;
}

namespace {

// The portion units as an SQL list of literals (a trigger takes no bound arguments).
QString portionUnitList() {
    // Gives ('mL', 'L', 'ml', 'l', 'kg', 'g'). The units are quoted without escaping, so none may
    // contain an apostrophe.
    QStringList quoted;
    for (const QString& unit : portionUnits()) quoted << QLatin1Char('\'') + unit + QLatin1Char('\'');
    return QLatin1Char('(') + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// One product's part of a stock value, in the first matching case: a portion unit counts doses of
// pack_quantity, a carton product counts cartons of carton_quantity (at the carton price when
// set), any other product counts pieces; nothing for a stock of 0 or less. `r` is the row's name
// ("new", "old", or empty for the table itself).
QString valueTerm(const QString& r, const QString& price) {
    // At a price of 200, 1500 mL with a pack_quantity of 500 is 3 doses, so 600; 24 pieces in
    // cartons of 12 at a carton price of 100 is 2 cartons, so 200. The amount is multiplied by
    // kValueScale and rounded to an integer, so that subtracting the old term removes exactly what
    // was once added, with no floating-point drift. COALESCE turns the null of an empty stock into
    // 0; a null would wipe out the running total.
    const QString p = r.isEmpty() ? QString() : r + QLatin1Char('.');
    return QStringLiteral(
               "COALESCE(CASE WHEN %1stock_qty > 0 THEN CAST(ROUND((CASE"
               " WHEN %1unit IN %3 AND %1pack_quantity > 0 THEN (%1stock_qty * 1.0 / %1pack_quantity) * %1%2"
               " WHEN %1carton_enabled = 1 AND %1carton_quantity > 0"
               " THEN (%1stock_qty * 1.0 / %1carton_quantity) * COALESCE(%1carton_price, %1%2)"
               " ELSE %1stock_qty * %1%2 END) * %4) AS INTEGER) END, 0)")
        .arg(p, price, portionUnitList(), QString::number(qint64(kValueScale)));
}

// The six figures of one row, in the summary's column order.
QStringList summaryTerms(const QString& r) {
    // Each term must come out as a non-null integer for the row alone, because the triggers add
    // and subtract it and the fill sums it. stock_units takes a negative stock as it is, while the
    // two values count it as 0.
    const QString p = r.isEmpty() ? QString() : r + QLatin1Char('.');
    return {QStringLiteral("1"),
            QStringLiteral("CAST(ROUND(%1stock_qty * %2) AS INTEGER)").arg(p, QString::number(qint64(kUnitsScale))),
            valueTerm(r, QStringLiteral("purchase_price")),
            valueTerm(r, QStringLiteral("retail_price")),
            QStringLiteral("(CASE WHEN %1unit IN %2 THEN 1 ELSE 0 END)").arg(p, portionUnitList()),
            QStringLiteral("(CASE WHEN %1stock_qty <= %1min_stock THEN 1 ELSE 0 END)").arg(p)};
}

// Same order as summaryTerms: summaryUpdate pairs the two lists by position and the fill statement
// lines them up too. Add or move a figure in both. The table is created with IF NOT EXISTS, so a
// file that has it keeps its old columns.
const QStringList kSummaryColumns{"product_count", "stock_units", "stock_value", "stock_value_retail",
                                  "portion_count", "low_stock_count"};

// "column = column + (new's term) - (old's term)" for each figure; a side left empty adds nothing.
QString summaryUpdate(bool added, bool removed) {
    // A piece product at a retail price of 10 going from 3 to 2 in stock changes
    // stock_value_retail by + 20 - 30 = -10, times kValueScale. The flags matter because an insert
    // trigger has no old row and a delete trigger no new one; naming the absent one is an SQL
    // error.
    const QStringList plus = summaryTerms(QStringLiteral("new"));
    const QStringList minus = summaryTerms(QStringLiteral("old"));
    QStringList sets;
    for (int i = 0; i < kSummaryColumns.size(); ++i) {
        QString set = kSummaryColumns[i] + QStringLiteral(" = ") + kSummaryColumns[i];
        if (added) set += QStringLiteral(" + ") + plus[i];
        if (removed) set += QStringLiteral(" - ") + minus[i];
        sets << set;
    }
    return QStringLiteral("UPDATE product_stock_summary SET %1 WHERE id = 1;").arg(sets.join(QStringLiteral(", ")));
}

} // namespace

// Each entry holds a name, the statements that create the table and its triggers, and the one that
// fills it from the catalogue. The creation must bear repeating, since ensureDerivedTables runs it
// at each opening; the fill is meant for a table just made. The list is built once, on first use.
const QList<DerivedTable>& derivedTables() {
    static const QList<DerivedTable> tables = [] {
        QList<DerivedTable> out;
        // Trigram indexes of the titles and codes, so that a search for a part of them reads the
        // few rows that hold its letters rather than every title. Their rowid is the row's id. An
        // entry may outlive its row (a replaced row fires no trigger): searches check every
        // candidate against the row itself, so a stale entry costs a lookup and nothing more.
        out.append({QStringLiteral("products_search"),
                    {QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS products_search USING fts5(title, barcode, "
                                    "tokenize = 'trigram')"),
                     QStringLiteral("CREATE TRIGGER IF NOT EXISTS products_search_insert AFTER INSERT ON products BEGIN "
                                    "INSERT OR REPLACE INTO products_search (rowid, title, barcode) "
                                    "VALUES (new.id, new.title, new.barcode); END"),
                     QStringLiteral("CREATE TRIGGER IF NOT EXISTS products_search_update AFTER UPDATE OF id, title, barcode "
                                    "ON products WHEN old.id IS NOT new.id OR old.title IS NOT new.title "
                                    "OR old.barcode IS NOT new.barcode BEGIN "
                                    "DELETE FROM products_search WHERE rowid = old.id; "
                                    "INSERT OR REPLACE INTO products_search (rowid, title, barcode) "
                                    "VALUES (new.id, new.title, new.barcode); END"),
                     QStringLiteral("CREATE TRIGGER IF NOT EXISTS products_search_delete AFTER DELETE ON products BEGIN "
                                    "DELETE FROM products_search WHERE rowid = old.id; END")},
                    QStringLiteral("INSERT INTO products_search (rowid, title, barcode) SELECT id, title, barcode FROM products")});
        // UNINDEXED stores product_id in the entry without making it searchable: a matching code
        // leads straight to its product, and digits typed in a search never match an internal id.
        out.append({QStringLiteral("product_barcodes_search"),
                    {QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS product_barcodes_search USING fts5(barcode, "
                                    "product_id UNINDEXED, tokenize = 'trigram')"),
                     QStringLiteral("CREATE TRIGGER IF NOT EXISTS product_barcodes_search_insert AFTER INSERT ON product_barcodes "
                                    "BEGIN INSERT OR REPLACE INTO product_barcodes_search (rowid, barcode, product_id) "
                                    "VALUES (new.id, new.barcode, new.product_id); END"),
                     QStringLiteral("CREATE TRIGGER IF NOT EXISTS product_barcodes_search_update AFTER UPDATE OF id, barcode, "
                                    "product_id ON product_barcodes BEGIN "
                                    "DELETE FROM product_barcodes_search WHERE rowid = old.id; "
                                    "INSERT OR REPLACE INTO product_barcodes_search (rowid, barcode, product_id) "
                                    "VALUES (new.id, new.barcode, new.product_id); END"),
                     QStringLiteral("CREATE TRIGGER IF NOT EXISTS product_barcodes_search_delete AFTER DELETE ON product_barcodes "
                                    "BEGIN DELETE FROM product_barcodes_search WHERE rowid = old.id; END")},
                    QStringLiteral("INSERT INTO product_barcodes_search (rowid, barcode, product_id) "
                                   "SELECT id, barcode, product_id FROM product_barcodes")});
        // The stock cards' six figures, one row that every write to a product moves by the
        // difference it makes, so the cards never read the whole catalogue.
        QStringList columns;
        for (const QString& c : kSummaryColumns) columns << c + QStringLiteral(" INTEGER NOT NULL DEFAULT 0");
        // Must name every column that summaryTerms reads, because the update trigger fires only
        // when one of these is assigned. A column left out would let the figures go stale without
        // an error; a change of title alone rightly does not fire it.
        const QString stockColumns = QStringLiteral(
            "stock_qty, min_stock, unit, pack_quantity, carton_enabled, carton_quantity, carton_price, purchase_price, "
            "retail_price");
        QStringList sums;
        // SUM over an empty catalogue is null, which the NOT NULL columns would reject. With
        // COALESCE the aggregate still yields one row, of zeros, and that row must exist for the
        // triggers' UPDATE ... WHERE id = 1 to have something to move.
        for (const QString& term : summaryTerms(QString())) sums << QStringLiteral("COALESCE(SUM(%1), 0)").arg(term);
        out.append({QStringLiteral("product_stock_summary"),
                    {QStringLiteral("CREATE TABLE IF NOT EXISTS product_stock_summary (id INTEGER PRIMARY KEY CHECK (id = 1), %1)")
                         .arg(columns.join(QStringLiteral(", "))),
                     QStringLiteral("CREATE TRIGGER IF NOT EXISTS product_stock_summary_insert AFTER INSERT ON products BEGIN %1 END")
                         .arg(summaryUpdate(true, false)),
                     QStringLiteral("CREATE TRIGGER IF NOT EXISTS product_stock_summary_update AFTER UPDATE OF %1 ON products "
                                    "BEGIN %2 END")
                         .arg(stockColumns, summaryUpdate(true, true)),
                     QStringLiteral("CREATE TRIGGER IF NOT EXISTS product_stock_summary_delete AFTER DELETE ON products BEGIN %1 END")
                         .arg(summaryUpdate(false, true))},
                    QStringLiteral("INSERT OR REPLACE INTO product_stock_summary (id, %1) SELECT 1, %2 FROM products")
                        .arg(kSummaryColumns.join(QStringLiteral(", ")), sums.join(QStringLiteral(", ")))});
        return out;
    }();
    return tables;
}

void ensureDerivedTables(SqliteConnection& db) {
    for (const DerivedTable& table : derivedTables()) {
        // Read before the creation below, after which the name would always be found. The creation
        // still runs for a table already present, which puts back a trigger that is missing.
        const bool present = !db.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"), {table.name}).isEmpty();
        for (const QString& sql : table.create) db.exec(sql);
        if (present) continue;
        // A file made before the table existed, or restored from such a backup.
        if (!db.select(QStringLiteral("SELECT 1 FROM products LIMIT 1")).isEmpty())
            qInfo().noquote() << QStringLiteral("[DB] Building %1 from the catalogue").arg(table.name);
        // Table, triggers and fill share the transaction of open, so no product can change between
        // them. The fill reads the product tables and writes only the derived one, so it sets off
        // none of the triggers just made.
        db.exec(table.fill);
    }
}

namespace {

// Every table of a file with its column names, SQLite's own tables left out.
QHash<QString, QStringList> shapeOf(SqliteConnection& db) {
    QHash<QString, QStringList> shape;
    // An underscore matches any character in LIKE, so it is escaped: a table called "sqliteX1"
    // must still be listed, and only names starting with "sqlite_" are dropped.
    for (const Row& table : db.select(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))) {
        const QString name = table.value(QStringLiteral("name")).toString();
        QStringList& columns = shape[name];
        for (const Row& column : db.select(QStringLiteral("PRAGMA table_info(%1)").arg(SqliteAdapter::quoteIdentifier(name))))
            columns << column.value(QStringLiteral("name")).toString();
    }
    return shape;
}

// What a new file holds, built once from the creation statements themselves, so that a table or
// column added to them is expected at once.
const QHash<QString, QStringList>& expectedShape() {
    // The derived tables and those open adds by itself are absent from this in-memory copy, so
    // checkShape does not ask for them; it runs before the derived ones are built.
    static const QHash<QString, QStringList> shape = [] {
        SqliteConnection db(QStringLiteral(":memory:"));
        for (const QString& sql : creationStatements()) db.exec(sql);
        for (const QString& sql : alwaysStatements()) db.exec(sql);
        return shapeOf(db);
    }();
    return shape;
}

} // namespace

// Stamping the version before calling open is what makes the file empty: open then sees a current
// file and skips create, which would have seeded the default settings. The file gets the same
// tables, indexes and triggers as one made by open from version 0.
void makeEmpty(SqliteConnection& db) {
    // The creation's statements, then the opening of a current file: what every opening adds.
    for (const QString& sql : creationStatements()) db.exec(sql);
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kVersion));
    open(db);
}

// Runs a full makeEmpty in memory once and keeps what sqlite_master then lists, by name: tables,
// indexes and triggers with their SQL. Unlike shapeOf it filters nothing, so SQLite's own entries
// are in it, and its automatic indexes have no SQL text.
const QHash<QString, SchemaObject>& programObjects() {
    static const QHash<QString, SchemaObject> objects = [] {
        SqliteConnection db(QStringLiteral(":memory:"));
        makeEmpty(db);
        QHash<QString, SchemaObject> made;
        for (const Row& row : db.select(QStringLiteral("SELECT type, name, sql FROM sqlite_master"))) {
            SchemaObject object{row.value(QStringLiteral("type")).toString(), row.value(QStringLiteral("name")).toString(),
                                row.value(QStringLiteral("sql")).toString()};
            made.insert(object.name, object);
        }
        return made;
    }();
    return objects;
}

// Asks only that each expected table and column be there by name; types, defaults and constraints
// are not compared, and extra ones pass. The names are sorted because a QHash has no fixed order,
// so the same damaged file is reported by the same missing table each time.
void checkShape(SqliteConnection& db) {
    const QHash<QString, QStringList> have = shapeOf(db);
    const QHash<QString, QStringList>& expected = expectedShape();
    QStringList tables = expected.keys();
    tables.sort();
    for (const QString& table : tables) {
        const auto found = have.constFind(table);
        if (found == have.constEnd())
            refuse(db.path(), QStringLiteral("n'a pas la table %1 de ce programme.").arg(table), kMoveAside);
        for (const QString& column : expected.value(table))
            if (!found->contains(column))
                refuse(db.path(), QStringLiteral("n'a pas la colonne %1.%2 de ce programme.").arg(table, column), kMoveAside);
    }
}

void open(SqliteConnection& db) {
    // One transaction covers creation or upgrade, comparison and derived tables. user_version is
    // stored in the database itself and belongs to the transaction as well, so the version and the
    // tables it describes are committed together.
    db.inTransaction([&] {
        const int version = int(db.select(QStringLiteral("PRAGMA user_version")).value(0).value("user_version").toLongLong());
        // user_version is a signed number, and a negative one would otherwise fall into the
        // upgrade branch below and run every step.
        if (version > kVersion || version < 0)
            throw DatabaseError(QStringLiteral("schema version %1 is not one this program knows").arg(version));
        if (version == 0) {
            create(db);
        } else if (version < kVersion) {
            qInfo().noquote() << QStringLiteral("[DB] Schema migration: v%1 → v%2").arg(version).arg(kVersion);
            upgradeSteps(db, version, kVersion);
            // Needed before the index on sync_queue further down, which fails when the table is
            // missing; the upgrade steps do not create it.
            db.exec(kSyncQueue);
            qInfo().noquote() << "[DB] Migration completed successfully";
        }
        // Covers both the new file, still at 0, and the upgraded one. A current file skips it, so
        // an ordinary opening does not rewrite the version.
        if (version < kVersion) db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kVersion));
        // A held cart's identity in both stores; carts held before it get one.
        HeldCartIdentity::ensureLocal(db);
        for (const QString& sql : alwaysStatements()) db.exec(sql);
        // The local file's own: the sale numbers this till may give offline.
        db.exec(SaleIdBlock::createStatement());
        // The local file's own: its copy of the server's promo codes.
        db.exec(PromoMirror::createStatement());
        // And what else it knows of its server.
        ServerKnowledge::open(db);
        // The waiting count is read after every journaled commit: without this it scans the
        // whole journal, which grows by thousands of entries a day offline.
        db.exec(index("idx_sync_queue_synced", "sync_queue(synced)"));
        // The back office's catalogue pages and searches go by title: read in order, not sorted.
        db.exec(index("idx_products_title", "products(title)"));
        // Placed after everything that may add a table or column, so an old file is judged in its
        // final state, and before the derived tables, whose triggers and fills name product
        // columns and would fail with a plain SQL error instead of the message that says what is
        // missing.
        checkShape(db);
        ensureDerivedTables(db);
    });
}

} // namespace kestrova::local_schema
