#pragma once
// The back office's catalogue and stock: the loaded product pages or search matches, the low
// stock, the stock cards, and the unreferenced products; with the writes of the catalogue, each
// one unit of work. changed() follows every change, once per operation, after its commit.
#include "core/models/product.h"
#include "core/models/product_barcode.h"
#include "core/models/unknown_product_group.h"
#include "core/repositories/product_repository.h"
#include "features/manager/state_notice.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace kestrova {

class DatabaseService;

class CatalogueState : public QObject {
    Q_OBJECT
public:
    // What a notice of this holder names.
    enum What : unsigned {
        Products = 1u << 0,         // the loaded products (their ids when an operation wrote some)
        PortionsFilter = 1u << 1,   // the portions filter of the products view
        LowStock = 1u << 2,
        StockSummary = 1u << 3,     // the six figures of the stock cards
        UnknownSummary = 1u << 4,   // the count of pending unreferenced records
        UnknownGroups = 1u << 5,
        Failure = 1u << 6,          // an operation failed; its message is the back office's error
    };
    static constexpr int kProductPageSize = 50;

    CatalogueState(DatabaseService& db, BackOfficeError& error, QObject* parent = nullptr);

    // The loaded products; while portionsOnly() only those sold by weight or volume.
    QList<Product> products() const;
    QList<Product> lowStockProducts() const { return lowStockProducts_; }
    qint64 totalProductCount() const { return summary_.productCount; }
    qint64 totalStockUnits() const { return summary_.stockUnits; }
    double totalStockValue() const { return summary_.stockValue; }
    double totalStockValueAtRetail() const { return summary_.stockValueAtRetail; }
    qint64 portionProductsCount() const { return summary_.portionProductsCount; }
    bool portionsOnly() const { return portionsOnly_; }
    qint64 lowStockCount() const { return summary_.lowStockCount; }
    QString productSearchQuery() const { return productSearchQuery_; }
    int productPage() const { return productPage_; }
    bool hasMoreProducts() const { return hasMoreProducts_; }
    bool isLoadingProducts() const { return isLoadingProducts_; }
    qint64 pendingUnknownProductsCount() const { return pendingUnknownProductsCount_; }
    QList<UnknownProductGroup> unknownProductGroups() const { return unknownProductGroups_; }

    // The next page of 50 products, or every search match (at most 50). Dropped while a product load
    // runs, and once no page is left unless reset.
    void loadProducts(bool reset = false);
    // Stores the text as typed and loads from the first page.
    void searchProducts(const QString& query);
    void togglePortionsOnlyFilter();
    // The product with its extra barcodes, in one transaction.
    bool createProduct(const Product& product, const QList<ProductBarcode>& extraBarcodes = {});
    // The product with the stock the form changed (as a change from what it showed), in one
    // transaction; the stock is left alone when the form did not change it.
    bool updateProduct(const Product& product, std::optional<double> stockShownInForm = std::nullopt);
    // Refused when any sale line names the product.
    bool deleteProduct(qint64 productId);
    // Sets the stock to the counted quantity as such; the reason goes to the log only.
    bool adjustStock(qint64 productId, double newQuantity, const QString& reason);
    void loadLowStockProducts();
    void loadStockSummary();
    // The back office's entry: the first page (or the search's matches), the low stock and the
    // stock cards read on a worker with a connection of its own, then written here with one
    // notice, and `done` called. Product loads asked for meanwhile are dropped, as during any.
    void loadEntryInBackground(std::function<void()> done = {});

    void loadUnknownProductsSummary();
    void loadUnknownProductGroups();
    // The catalogue product whose main barcode is the code; failures reach the caller.
    std::optional<Product> findProductForUnknownBarcode(const QString& barcode);
    bool promoteUnknownProductToStock(const QString& barcode, const Product& product,
                                      std::optional<double> stockShownInForm = std::nullopt);

signals:
    void changed(const kestrova::StateChange& change);

private:
    // The list from its first page, the low stock and the stock cards, after a write of the
    // catalogue; the cards are read once, last.
    void reloadAfterWrite();
    void saveProductAndEditedStock(const Product& product, std::optional<double> stockShownInForm);
    void fail(const QString& message);

    DatabaseService& db_;
    BackOfficeError& error_;
    ProductRepository productRepo_;
    Notices notices_;
    // Inside an operation the stock cards are read once, when it ends.
    bool summaryDeferred_ = false;
    bool summaryWanted_ = false;

    QList<Product> products_;
    QList<Product> lowStockProducts_;
    ProductRepository::StockSummary summary_;
    bool portionsOnly_ = false;
    qint64 pendingUnknownProductsCount_ = 0;
    QList<UnknownProductGroup> unknownProductGroups_;
    QString productSearchQuery_;
    int productPage_ = 0;
    bool hasMoreProducts_ = true;
    bool isLoadingProducts_ = false;
};

} // namespace kestrova
