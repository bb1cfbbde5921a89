#pragma once
// Stores and finds the catalogue: products and their extra barcodes. Every code is normalised before
// it is looked up or stored, and a code already in use is refused with a French message.
#include "core/database/database_service.h"
#include "core/models/product.h"
#include "core/models/product_barcode.h"
#include "core/models/product_with_variant.h"

#include <QList>
#include <QString>
#include <optional>

namespace kestrova {

class ProductRepository {
public:
    explicit ProductRepository(DatabaseService& db = DatabaseService::instance()) : db_(&db) {}
    // Over one given adapter rather than the service's active one: a worker's own connection.
    explicit ProductRepository(DatabaseAdapter& adapter) : fixed_(&adapter) {}

    // Trimmed, carriage returns and line feeds removed, upper case: " ab-12\r\n" gives "AB-12".
    static QString normalizeBarcode(const QString& code);

    // By title then id; `limit` rows from offset limit × page.
    QList<Product> getAll(int limit, int page = 0);
    // The same order read by key: the `limit` products that come after `after` (from the first
    // when none), each page as quick as the first however far the list goes.
    struct PageKey {
        QString title;
        qint64 id = 0;
        static PageKey of(const Product& product) { return {product.title, product.id.value_or(0)}; }
    };
    QList<Product> getPageAfter(int limit, const std::optional<PageKey>& after);
    // Products whose title, main barcode or any extra barcode contains the text as typed (its "%"
    // and "_" are wildcards); each product once, by title, at most 50.
    QList<Product> searchByNameOrBarcode(const QString& text);
    std::optional<Product> findByBarcode(const QString& code);
    // Main barcodes first, then extra barcodes; none when the code matches nothing, or when the
    // product of a matching extra barcode is gone.
    std::optional<ProductWithVariant> findByBarcodeOrVariant(const QString& code);
    QList<ProductBarcode> getBarcodesForProduct(qint64 productId);
    // A main barcode or an extra barcode; `excludeId` leaves that extra barcode out.
    bool barcodeExists(const QString& code, std::optional<qint64> excludeId = std::nullopt);

    // Stores the product (created_at and updated_at now) and, in the same transaction, its extra
    // barcodes under the new id. Throws RuleViolation when the main barcode is another product's, or
    // an extra barcode is already in use.
    qint64 create(const Product& product, const QList<ProductBarcode>& extraBarcodes = {});
    // Writes every column of the product but its stock (updated_at now). Sales move the stock
    // while a form is open, so a form's copy of it is never written back: the stock changes only
    // through adjustStock and setStock.
    void update(const Product& product);
    // Moves the product's stock by `delta` (a delivery, a loss, a form's edit of the stock it
    // showed) with one relative statement, so sales stored meanwhile stay counted; the reason goes
    // to the log. Throws RuleViolation for a delta that is no finite number, an empty reason or a
    // product that is not there.
    void adjustStock(qint64 productId, double delta, const QString& reason);
    // Sets the product's stock to a counted quantity: one statement that writes the value itself,
    // journaled offline as that value, so a sale stored before the count is not taken off again.
    // The reason goes to the log. Throws RuleViolation as adjustStock does.
    void setStock(qint64 productId, double quantity, const QString& reason);
    // The product and its extra barcodes, in one transaction. Refused (RuleViolation "Produit
    // présent dans des ventes") while a sale line or a return line names it.
    void remove(qint64 id);

    // The same writes inside a caller's transaction: every statement goes to `tx`, the adapter of
    // the open transaction, and a failure leaves the undoing to it. Not logged here: the caller's
    // use case is.
    static qint64 create(DatabaseAdapter& tx, const Product& product, const QList<ProductBarcode>& extraBarcodes = {});
    // The product's row alone, as every new product is stored: its code normalised, created and
    // updated at `now`; no check. Gives the new id.
    static qint64 insertRow(DatabaseAdapter& tx, const Product& product, const QString& now);
    static void update(DatabaseAdapter& tx, const Product& product);
    static void adjustStock(DatabaseAdapter& tx, qint64 productId, double delta, const QString& reason);
    static void setStock(DatabaseAdapter& tx, qint64 productId, double quantity, const QString& reason);
    static void remove(DatabaseAdapter& tx, qint64 id);
    static qint64 addBarcode(DatabaseAdapter& tx, const ProductBarcode& barcode);

    qint64 addBarcode(const ProductBarcode& barcode);
    void updateBarcode(const ProductBarcode& barcode);
    void deleteBarcode(qint64 id);

    // The figures of the back office's stock cards: kept up to date by the local file itself, read
    // in one pass over the catalogue on the server.
    struct StockSummary {
        qint64 productCount = 0;
        qint64 stockUnits = 0;  // the sum's fraction dropped
        double stockValue = 0;
        double stockValueAtRetail = 0;
        qint64 portionProductsCount = 0;
        qint64 lowStockCount = 0;
    };
    StockSummary getStockSummary();
    // The same figures read in one pass over the catalogue, whatever the store keeps.
    static StockSummary scanStockSummary(DatabaseAdapter& db);

    QList<Product> getLowStockProducts();
    qint64 getTotalProductCount();

private:
    DatabaseAdapter& adapter() const { return fixed_ ? *fixed_ : db_->adapter(); }

    DatabaseService* db_ = nullptr;
    DatabaseAdapter* fixed_ = nullptr;
};

} // namespace kestrova
