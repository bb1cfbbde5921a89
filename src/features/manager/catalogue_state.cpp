/*
 * Keeps the back office's copy of the catalogue in memory and runs its writes. A write opens a
 * notice operation, commits through the repository, notes what changed with the product's id, then
 * rereads the first page, the low stock and the stock figures, so that listeners hear of it with
 * fresh lists. Product loads share one running flag, whether they run here or on a worker, and
 * another one asked for meanwhile is dropped. Caught exceptions are logged, and some also become
 * the message of the shared error object.
 */
#include "features/manager/catalogue_state.h"
#include "features/manager/worker_load.h"

#include "core/database/database_service.h"
#include "core/repositories/unknown_product_repository.h"
#include "core/utils/errors.h"
#include "core/utils/log.h"

#include <QDebug>
#include <QLocale>

namespace kestrova {

namespace {
// What a catalogue write can alter, and what reloadAfterWrite reads again; the two have to stay in
// step.
constexpr unsigned kAfterWrite = CatalogueState::Products | CatalogueState::LowStock | CatalogueState::StockSummary;
} // namespace

// The database and the error object are held by reference, so both must outlive this object. The
// notices come out as the changed() signal through the lambda.
CatalogueState::CatalogueState(DatabaseService& db, BackOfficeError& error, QObject* parent)
    : QObject(parent), db_(db), error_(error), productRepo_(db),
      notices_([this](const StateChange& change) { emit changed(change); }) {}

// The message is set before the notice is noted, so a listener that reacts to Failure finds the
// text already there.
void CatalogueState::fail(const QString& message) {
    error_.set(message);
    notices_.note(Failure);
}

// The filter works on what is loaded, not in the query. With 50 products loaded of which 3 are
// portions, this gives 3 while hasMoreProducts() can still be true, so a short list does not mean
// the end.
QList<Product> CatalogueState::products() const {
    if (!portionsOnly_) return products_;
    QList<Product> out;
    for (const Product& p : products_)
        if (Product::portionUnits().contains(p.unit)) out.append(p);
    return out;
}

void CatalogueState::loadProducts(bool reset) {
    if (isLoadingProducts_) return;
    if (!hasMoreProducts_ && !reset) return;
    isLoadingProducts_ = true;
    {
        // Its notice goes out while the load still counts as running, so a load asked for by a
        // listener is dropped, as one asked for during any load.
        const Notices::Operation operation(notices_);
        // A reset empties the list before reading, so a failed reset leaves it empty, whereas a
        // failed next page keeps the products already loaded.
        try {
            const Log::CallerLogs callerLogs;
            if (reset) {
                productPage_ = 0;
                hasMoreProducts_ = true;
                products_.clear();
            }
            if (!productSearchQuery_.isEmpty()) {
                products_ = productRepo_.searchByNameOrBarcode(productSearchQuery_);
                hasMoreProducts_ = false;
            } else {
                // The next page starts after the key of the last loaded product rather than at a
                // row offset, so the order of products_ must stay the one the repository gave. An
                // empty list asks for the first page.
                const QList<Product> page = productRepo_.getPageAfter(
                    kProductPageSize, products_.isEmpty() ? std::nullopt : std::optional(ProductRepository::PageKey::of(products_.last())));
                products_.append(page);
                // Only a full page suggests that another follows. With 120 products the loads
                // bring 50, 50 and 20, and the third ends the paging with productPage_ at 2. With
                // exactly 100 the third load brings nothing and ends it the same way.
                hasMoreProducts_ = page.size() == kProductPageSize;
                if (hasMoreProducts_) ++productPage_;
            }
            notices_.note(Products);
            // Every load refreshes the stock cards: the local file keeps their figures in one row.
            loadStockSummary();
        } catch (const std::exception& e) {
            BackOfficeError::log("loadProducts", e);
            fail(QStringLiteral("Erreur lors du chargement des produits"));
        }
    }
    isLoadingProducts_ = false;
}

void CatalogueState::searchProducts(const QString& query) {
    productSearchQuery_ = query;
    loadProducts(true);
}

void CatalogueState::togglePortionsOnlyFilter() {
    portionsOnly_ = !portionsOnly_;
    notices_.note(PortionsFilter);
}

// Both loads below ask for the stock figures. While the deferral is on, they merely record the
// wish, and one read at the end serves both. Neither lets a std::exception out, so the deferral is
// switched off again after such a failure.
void CatalogueState::reloadAfterWrite() {
    summaryDeferred_ = true;
    loadProducts(true);
    loadLowStockProducts();
    summaryDeferred_ = false;
    // The exchange resets the wish as it reads it, so the next write starts afresh. If neither
    // load got as far as asking, the figures are not read.
    if (std::exchange(summaryWanted_, false)) loadStockSummary();
}

bool CatalogueState::createProduct(const Product& product, const QList<ProductBarcode>& extraBarcodes) {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        const qint64 id = productRepo_.create(product, extraBarcodes);
        notices_.note(kAfterWrite, {id});
        // A failure while rereading is caught inside the loads, so a product that was stored still
        // gives true.
        reloadAfterWrite();
        error_.clear();
        return true;
    } catch (const std::exception& e) {
        BackOfficeError::log("createProduct", e);
        fail(BackOfficeError::failureMessage(e, QStringLiteral("Erreur lors de la création du produit")));
        return false;
    }
}

// The form writes the stock only when it was edited, as a change from what it showed: sales made
// while the form was open stay counted. The product and its stock commit together or not at all.
void CatalogueState::saveProductAndEditedStock(const Product& product, std::optional<double> stockShownInForm) {
    db_.adapter().transaction([&](DatabaseAdapter& tx) {
        ProductRepository::update(tx, product);
        // The difference is applied, not the new figure. If the form showed 10, the user typed 12
        // and 2 were sold meanwhile, the stored 8 becomes 10. A changed stock needs a product id:
        // value() throws without one, and the transaction is then given up as a whole.
        if (stockShownInForm && product.stockQty != *stockShownInForm)
            ProductRepository::adjustStock(tx, product.id.value(), product.stockQty - *stockShownInForm,
                                           QStringLiteral("Modification de la fiche produit"));
    });
}

bool CatalogueState::updateProduct(const Product& product, std::optional<double> stockShownInForm) {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        saveProductAndEditedStock(product, stockShownInForm);
        // A product without an id is noted as 0.
        notices_.note(kAfterWrite, {product.id.value_or(0)});
        reloadAfterWrite();
        error_.clear();
        return true;
    } catch (const std::exception& e) {
        BackOfficeError::log("updateProduct", e);
        fail(BackOfficeError::failureMessage(e, QStringLiteral("Erreur lors de la mise à jour du produit")));
        return false;
    }
}

bool CatalogueState::deleteProduct(qint64 productId) {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        // Set inside the transaction but acted on after it, so that the refusal or the notice
        // comes once the transaction is over.
        bool sold = false;
        // The check and the deletion in one transaction: a sale stored in between cannot lose its product.
        db_.adapter().transaction([&](DatabaseAdapter& tx) {
            DatabaseAdapter::Query q;
            q.columns = {QStringLiteral("id")};
            q.where = QStringLiteral("product_id = ?");
            q.whereArgs = {productId};
            q.limit = 1;
            // One matching row is enough to refuse, hence the limit of 1.
            sold = !tx.query(QStringLiteral("sale_items"), q).isEmpty();
            if (!sold) ProductRepository::remove(tx, productId);
        });
        // The refusal is no exception: nothing was written, so only Failure is noted and the lists
        // are not read again.
        if (sold) {
            fail(QStringLiteral("Impossible de supprimer : ce produit est référencé dans des ventes"));
            return false;
        }
        notices_.note(kAfterWrite, {productId});
        reloadAfterWrite();
        error_.clear();
        return true;
    } catch (const std::exception& e) {
        BackOfficeError::log("deleteProduct", e);
        fail(QStringLiteral("Erreur lors de la suppression du produit"));
        return false;
    }
}

bool CatalogueState::adjustStock(qint64 productId, double newQuantity, const QString& reason) {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        // The counted quantity itself: a sale stored since the list was read is not taken off again.
        productRepo_.setStock(productId, newQuantity, reason);
        // Logged after the write, so a failed adjustment leaves no such line. The last two values
        // are filled in one pass, so a reason that contains "%3" is kept as typed.
        qInfo().noquote() << QStringLiteral("[ManagerProvider] Stock adjusted: product=%1 qty=%2 reason=%3")
                                 .arg(productId)
                                 .arg(QString::number(newQuantity, 'f', QLocale::FloatingPointShortest), reason);
        notices_.note(kAfterWrite, {productId});
        reloadAfterWrite();
        return true;
    } catch (const std::exception& e) {
        BackOfficeError::log("adjustStock", e);
        fail(QStringLiteral("Erreur lors de l'ajustement du stock"));
        return false;
    }
}

// A failure here is only logged: the previous list stays, no message is set, and this call asks
// for no new stock figures.
void CatalogueState::loadLowStockProducts() {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        lowStockProducts_ = productRepo_.getLowStockProducts();
        notices_.note(LowStock);
        loadStockSummary();
    } catch (const std::exception& e) {
        BackOfficeError::log("loadLowStockProducts", e);
    }
}

// During reloadAfterWrite this only records that the figures are wanted. Otherwise it reads them
// at once, and a failure leaves the old figures in place.
void CatalogueState::loadStockSummary() {
    if (summaryDeferred_) {
        summaryWanted_ = true;
        return;
    }
    try {
        const Log::CallerLogs callerLogs;
        summary_ = productRepo_.getStockSummary();
        notices_.note(StockSummary);
    } catch (const std::exception& e) {
        BackOfficeError::log("loadStockSummary", e);
    }
}

// `done` is called in the refused case too, at once, so a caller waiting on it is not left hanging
// when another load is running.
void CatalogueState::loadEntryInBackground(std::function<void()> done) {
    if (isLoadingProducts_) {
        if (done) done();
        return;
    }
    isLoadingProducts_ = true;
    // The worker gathers its results here and leaves the members alone; they are replaced together
    // in the completion, once all three reads have succeeded.
    struct Entry {
        QList<Product> products;
        QList<Product> lowStock;
        ProductRepository::StockSummary summary;
    };
    // Copied so that the worker does not read the member, and so that the completion judges the
    // paging by the text actually searched, even if searchProducts has stored another since.
    const QString query = productSearchQuery_;
    loadOnWorker<Entry>(
        this, db_,
        [query](DatabaseAdapter& db) {
            ProductRepository repo(db);
            Entry entry;
            entry.products = query.isEmpty() ? repo.getPageAfter(kProductPageSize, std::nullopt) : repo.searchByNameOrBarcode(query);
            entry.lowStock = repo.getLowStockProducts();
            entry.summary = repo.getStockSummary();
            return entry;
        },
        [this, query, done](const Entry* entry, const QString& error) {
            {
                const Notices::Operation operation(notices_);
                // A null entry means that the worker failed, with the reason in `error`. The
                // product list is then emptied, while the low stock and the stock figures keep
                // their earlier values.
                if (entry) {
                    products_ = entry->products;
                    productPage_ = 0;
                    // Leaves the paging as a first loadProducts would: a full page of 50 without a
                    // search gives page 1 with more to come, anything else page 0 and no more.
                    hasMoreProducts_ = query.isEmpty() && products_.size() == kProductPageSize;
                    if (hasMoreProducts_) productPage_ = 1;
                    lowStockProducts_ = entry->lowStock;
                    summary_ = entry->summary;
                    notices_.note(Products | LowStock | StockSummary);
                } else {
                    qWarning().noquote() << "[ManagerProvider] loadProducts error: " + error;
                    products_.clear();
                    fail(QStringLiteral("Erreur lors du chargement des produits"));
                }
            }
            // Lowered after the operation's scope has closed, so a listener of its notice cannot
            // start a second load, but before `done`, which can.
            isLoadingProducts_ = false;
            if (done) done();
        },
        {});
}

// A failed count is only logged and the old one stays, unlike the groups below, whose failure is
// also shown.
void CatalogueState::loadUnknownProductsSummary() {
    try {
        const Log::CallerLogs callerLogs;
        pendingUnknownProductsCount_ = UnknownProductRepository(db_).getPendingCount();
        notices_.note(UnknownSummary);
    } catch (const std::exception& e) {
        BackOfficeError::log("loadUnknownProductsSummary", e);
    }
}

void CatalogueState::loadUnknownProductGroups() {
    try {
        const Log::CallerLogs callerLogs;
        unknownProductGroups_ = UnknownProductRepository(db_).getPendingGroupedByBarcode();
        notices_.note(UnknownGroups);
    } catch (const std::exception& e) {
        BackOfficeError::log("loadUnknownProductGroups", e);
        fail(QStringLiteral("Erreur lors du chargement des produits non référencés"));
    }
}

std::optional<Product> CatalogueState::findProductForUnknownBarcode(const QString& barcode) {
    return productRepo_.findByBarcode(barcode);
}

// Goes through the update path, not the creation, so the product must carry the id of an existing
// one. The product commits first, then the pending records are marked, and the lists are read last
// so that they show both.
bool CatalogueState::promoteUnknownProductToStock(const QString& barcode, const Product& product,
                                                  std::optional<double> stockShownInForm) {
    const Notices::Operation operation(notices_);
    try {
        const Log::CallerLogs callerLogs;
        saveProductAndEditedStock(product, stockShownInForm);
        // Noted before the records are marked: if the marking throws, this returns false, yet
        // listeners still learn that the product was written.
        notices_.note(kAfterWrite, {product.id.value_or(0)});
        // The product stands even when its records cannot be marked: they stay pending.
        UnknownProductRepository(db_).markGroupAddedToStock(barcode);
        loadUnknownProductGroups();
        loadUnknownProductsSummary();
        reloadAfterWrite();
        error_.clear();
        return true;
    } catch (const std::exception& e) {
        BackOfficeError::log("promoteUnknownProductToStock", e);
        fail(QStringLiteral("Erreur lors de l'ajout au stock"));
        return false;
    }
}

} // namespace kestrova
