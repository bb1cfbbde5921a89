// ManagerProvider: construction, the error rule, and the catalogue, stock and unreferenced products.
#include "features/manager/manager_provider.h"

#include "core/database/database_service.h"
#include "core/repositories/unknown_product_repository.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/log.h"

#include <QDebug>
#include <QLocale>

namespace kestrova {

namespace {

// After a change of the catalogue: the list from its first page, and the stock cards, which the
// list of a search does not read again.
void reloadCatalogue(ManagerProvider& manager) {
    manager.loadProducts(true);
    if (!manager.productSearchQuery().isEmpty()) manager.loadStockSummary();
}

} // namespace

namespace {
QDateTime startOfMonth(const QDateTime& t) { return QDateTime(QDate(t.date().year(), t.date().month(), 1), QTime(0, 0)); }
} // namespace

ManagerProvider::ManagerProvider(DatabaseService& db, QObject* parent)
    : QObject(parent), db_(db), productRepo_(db), saleRepo_(db) {
    reportEnd_ = Clock::now();
    reportStart_ = startOfMonth(reportEnd_);
}

ManagerProvider::ManagerProvider(QObject* parent) : ManagerProvider(DatabaseService::instance(), parent) {}

void ManagerProvider::setError(const QString& message) {
    error_ = message;
    notify();
}

QString ManagerProvider::failureMessage(const std::exception& e, const std::optional<QString>& fallback) {
    const bool own = dynamic_cast<const RuleViolation*>(&e) || dynamic_cast<const DatabaseError*>(&e);
    if (fallback && !own) return *fallback;
    QString text = errorText(e);
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0) text.remove(at, 11);
    return text;
}

// The operations that log their failures here open Log::CallerLogs around what they call, so a
// failing repository does not log the same failure a second time.
void ManagerProvider::logError(const char* operation, const std::exception& e) const {
    Log::failure("ManagerProvider", operation, e);
}

// ---- catalogue and stock ---------------------------------------------------------------------

QList<Product> ManagerProvider::products() const {
    if (!portionsOnly_) return products_;
    QList<Product> out;
    for (const Product& p : products_)
        if (Product::portionUnits().contains(p.unit)) out.append(p);
    return out;
}

void ManagerProvider::loadProducts(bool reset) {
    if (isLoadingProducts_) return;
    if (!hasMoreProducts_ && !reset) return;
    isLoadingProducts_ = true;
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
            const QList<Product> page = productRepo_.getPageAfter(
                kProductPageSize, products_.isEmpty() ? std::nullopt : std::optional(ProductRepository::PageKey::of(products_.last())));
            products_.append(page);
            hasMoreProducts_ = page.size() == kProductPageSize;
            if (hasMoreProducts_) ++productPage_;
        }
        notify();
        // Every load refreshes the stock cards: the local file keeps their figures in one row.
        loadStockSummary();
    } catch (const std::exception& e) {
        logError("loadProducts", e);
        isLoadingProducts_ = false;
        setError(QStringLiteral("Erreur lors du chargement des produits"));
        return;
    }
    isLoadingProducts_ = false;
}

void ManagerProvider::searchProducts(const QString& query) {
    productSearchQuery_ = query;
    loadProducts(true);
}

void ManagerProvider::togglePortionsOnlyFilter() {
    portionsOnly_ = !portionsOnly_;
    notify();
}

bool ManagerProvider::createProduct(const Product& product, const QList<ProductBarcode>& extraBarcodes) {
    try {
        const Log::CallerLogs callerLogs;
        productRepo_.create(product, extraBarcodes);
        reloadCatalogue(*this);
        loadLowStockProducts();
        clearError();
        return true;
    } catch (const std::exception& e) {
        logError("createProduct", e);
        setError(failureMessage(e, QStringLiteral("Erreur lors de la création du produit")));
        return false;
    }
}

// The form writes the stock only when it was edited, as a change from what it showed: sales made
// while the form was open stay counted.
void ManagerProvider::saveProductAndEditedStock(const Product& product, std::optional<double> stockShownInForm) {
    productRepo_.update(product);
    if (stockShownInForm && product.stockQty != *stockShownInForm)
        productRepo_.adjustStock(product.id.value(), product.stockQty - *stockShownInForm, QStringLiteral("Modification de la fiche produit"));
}

bool ManagerProvider::updateProduct(const Product& product, std::optional<double> stockShownInForm) {
    try {
        const Log::CallerLogs callerLogs;
        saveProductAndEditedStock(product, stockShownInForm);
        reloadCatalogue(*this);
        loadLowStockProducts();
        clearError();
        return true;
    } catch (const std::exception& e) {
        logError("updateProduct", e);
        setError(failureMessage(e, QStringLiteral("Erreur lors de la mise à jour du produit")));
        return false;
    }
}

bool ManagerProvider::deleteProduct(qint64 productId) {
    try {
        const Log::CallerLogs callerLogs;
        DatabaseAdapter::Query q;
        q.where = QStringLiteral("product_id = ?");
        q.whereArgs = {productId};
        q.limit = 1;
        if (!db_.adapter().query(QStringLiteral("sale_items"), q).isEmpty()) {
            setError(QStringLiteral("Impossible de supprimer : ce produit est référencé dans des ventes"));
            return false;
        }
        productRepo_.remove(productId);
        reloadCatalogue(*this);
        loadLowStockProducts();
        clearError();
        return true;
    } catch (const std::exception& e) {
        logError("deleteProduct", e);
        setError(QStringLiteral("Erreur lors de la suppression du produit"));
        return false;
    }
}

bool ManagerProvider::adjustStock(qint64 productId, double newQuantity, const QString& reason,
                                  std::optional<double> stockShown) {
    try {
        const Log::CallerLogs callerLogs;
        double base = 0;
        if (stockShown) {
            base = *stockShown;
        } else {
            const Rows rows = db_.adapter().rawQuery(QStringLiteral("SELECT stock_qty FROM products WHERE id = ?"), {productId});
            // A product deleted meanwhile: nothing is set, which the manager must not read as done.
            if (rows.isEmpty()) throw DatabaseError(QStringLiteral("no product with id %1").arg(productId));
            base = rows.first().value(QStringLiteral("stock_qty")).toDouble();
        }
        // One relative statement through the stock operation, which the offline journal replays
        // as a movement.
        productRepo_.adjustStock(productId, newQuantity - base, reason);
        qInfo().noquote() << QStringLiteral("[ManagerProvider] Stock adjusted: product=%1 qty=%2 reason=%3")
                                 .arg(productId)
                                 .arg(QString::number(newQuantity, 'f', QLocale::FloatingPointShortest), reason);
        reloadCatalogue(*this);
        loadLowStockProducts();
        return true;
    } catch (const std::exception& e) {
        logError("adjustStock", e);
        setError(QStringLiteral("Erreur lors de l'ajustement du stock"));
        return false;
    }
}

void ManagerProvider::loadLowStockProducts() {
    try {
        const Log::CallerLogs callerLogs;
        lowStockProducts_ = productRepo_.getLowStockProducts();
        notify();
        loadStockSummary();
    } catch (const std::exception& e) {
        logError("loadLowStockProducts", e);
    }
}

void ManagerProvider::loadStockSummary() {
    try {
        const Log::CallerLogs callerLogs;
        const ProductRepository::StockSummary summary = productRepo_.getStockSummary();
        totalProductCount_ = summary.productCount;
        totalStockUnits_ = summary.stockUnits;
        totalStockValue_ = summary.stockValue;
        totalStockValueAtRetail_ = summary.stockValueAtRetail;
        portionProductsCount_ = summary.portionProductsCount;
        lowStockCount_ = summary.lowStockCount;
        notify();
    } catch (const std::exception& e) {
        logError("loadStockSummary", e);
    }
}

// ---- unreferenced products -------------------------------------------------------------------

void ManagerProvider::loadUnknownProductsSummary() {
    try {
        const Log::CallerLogs callerLogs;
        pendingUnknownProductsCount_ = UnknownProductRepository(db_).getPendingCount();
        notify();
    } catch (const std::exception& e) {
        logError("loadUnknownProductsSummary", e);
    }
}

void ManagerProvider::loadUnknownProductGroups() {
    try {
        const Log::CallerLogs callerLogs;
        unknownProductGroups_ = UnknownProductRepository(db_).getPendingGroupedByBarcode();
        notify();
    } catch (const std::exception& e) {
        logError("loadUnknownProductGroups", e);
        setError(QStringLiteral("Erreur lors du chargement des produits non référencés"));
    }
}

std::optional<Product> ManagerProvider::findProductForUnknownBarcode(const QString& barcode) {
    return productRepo_.findByBarcode(barcode);
}

bool ManagerProvider::promoteUnknownProductToStock(const QString& barcode, const Product& product,
                                                   std::optional<double> stockShownInForm) {
    try {
        const Log::CallerLogs callerLogs;
        saveProductAndEditedStock(product, stockShownInForm);
        UnknownProductRepository(db_).markGroupAddedToStock(barcode);
        loadUnknownProductGroups();
        loadUnknownProductsSummary();
        reloadCatalogue(*this);
        loadLowStockProducts();
        clearError();
        return true;
    } catch (const std::exception& e) {
        logError("promoteUnknownProductToStock", e);
        setError(QStringLiteral("Erreur lors de l'ajout au stock"));
        return false;
    }
}

} // namespace kestrova
