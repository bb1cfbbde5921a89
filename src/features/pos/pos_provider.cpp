#include "features/pos/pos_provider.h"

#include "core/database/database_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/models/sale.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/repositories/unknown_product_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/clock.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "core/utils/money.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>

namespace kestrova {

namespace {

const QString kPiece = QStringLiteral("piece");

void logError(const char* operation, const std::exception& e) {
    qWarning().noquote() << QStringLiteral("[PosProvider] %1 error: %2").arg(QLatin1String(operation), errorText(e));
}

} // namespace

PosProvider::PosProvider(DatabaseService& db, QObject* parent) : QObject(parent), db_(db) {
    QTimer::singleShot(0, this, &PosProvider::loadMaxDiscount);
    // The start reads the local file; the server that takes over later may hold other settings.
    connect(&db_, &DatabaseService::modeChanged, this, &PosProvider::loadMaxDiscount);
}

PosProvider::PosProvider(QObject* parent) : PosProvider(DatabaseService::instance(), parent) {}

void PosProvider::notify() { emit changed(); }

// ---- totals ----

double PosProvider::totalTTC() const {
    double sum = 0;
    for (const CartItem& item : cart_) sum += item.lineTotal();
    return sum;
}

double PosProvider::subtotalHT() const {
    double sum = 0;
    for (const CartItem& item : cart_) sum += item.lineTotal() / (1.0 + item.product.taxRate);
    return sum;
}

double PosProvider::totalTax() const {
    double sum = 0;
    for (const CartItem& item : cart_) sum += item.lineTaxAmount();
    return sum;
}

double PosProvider::itemCount() const {
    double sum = 0;
    for (const CartItem& item : cart_) sum += item.quantity;
    return sum;
}

double PosProvider::discountAmount() const {
    const double total = totalTTC();
    if (isFixedDiscountMode_) return qBound(0.0, discountFixed_, std::max(0.0, total));
    // A discount is money taken off: to the cent, so the amount to pay is the shown difference.
    return roundCents(total * discountPercent_ / 100.0);
}

double PosProvider::finalTotal() const {
    return std::max(0.0, totalTTC() - discountAmount() - pointsDiscount_ - promoDiscount_);
}

double PosProvider::cashBalance(double cashGiven, double toPay) {
    return roundCents(roundCents(cashGiven) - roundCents(toPay));
}

// ---- discount, customer, points, promo code ----

void PosProvider::setDiscountMode(bool fixed) {
    if (fixed == isFixedDiscountMode_) return;
    isFixedDiscountMode_ = fixed;
    discountPercent_ = 0;
    discountFixed_ = 0;
    recalcPromoDiscount();
    notify();
}

void PosProvider::setDiscountPercent(double percent) {
    discountPercent_ = qBound(0.0, percent, maxDiscountPercent_);
    recalcPromoDiscount();
    notify();
}

void PosProvider::setDiscountFixed(double amount) {
    // The cap at the gross total applies when the amount is used, so the typed value stays.
    discountFixed_ = std::max(0.0, amount);
    recalcPromoDiscount();
    notify();
}

void PosProvider::loadMaxDiscount() {
    try {
        maxDiscountPercent_ = ConfigRepository(db_).getMaxDiscountPercent();
    } catch (const std::exception& e) {
        logError("loadMaxDiscount", e);
        maxDiscountPercent_ = 10;
    }
    if (discountPercent_ > maxDiscountPercent_) discountPercent_ = std::max(0.0, maxDiscountPercent_);
    recalcPromoDiscount();
    notify();
}

void PosProvider::selectCustomer(const std::optional<Customer>& customer) {
    selectedCustomer_ = customer;
    usePoints_ = false;
    pointsToUse_ = 0;
    pointsDiscount_ = 0;
    if (!customer) {
        discountPercent_ = 0;
        discountFixed_ = 0;
        isFixedDiscountMode_ = true;
    } else {
        double percent = 0;
        const double total = totalTTC();
        if (customer->clientType == ClientType::business) {
            const double value = customer->defaultDiscountValue;
            if (customer->defaultDiscountType == DiscountType::percent && value > 0) {
                percent = value;
            } else if (customer->defaultDiscountType == DiscountType::fixedDa && value > 0 && total > 0) {
                percent = value / total * 100.0;  // the amount as a share of the cart as it is now
            } else {
                try {
                    percent = ConfigRepository(db_).getBusinessDefaultDiscountPercent();
                } catch (const std::exception& e) {
                    qWarning().noquote() << "[PosProvider] selectCustomer business discount: " + errorText(e);
                    percent = 0;
                }
            }
        } else if (customer->discountRate > 0) {
            percent = customer->discountRate * 100.0;
        }
        discountPercent_ = qBound(0.0, percent, maxDiscountPercent_);
        discountFixed_ = 0;
        isFixedDiscountMode_ = false;
    }
    recalcPromoDiscount();
    notify();
}

void PosProvider::toggleUsePoints() {
    if (!selectedCustomer_) return;
    if (usePoints_) {
        usePoints_ = false;
        pointsToUse_ = 0;
        pointsDiscount_ = 0;
        recalcPromoDiscount();
        notify();
        return;
    }
    try {
        LoyaltyService& loyalty = LoyaltyService::instance();
        const qint64 points = selectedCustomer_->loyaltyPoints;
        if (!loyalty.canRedeem(points)) return;
        const double rate = loyalty.getDaPerPoint();
        const double room = std::max(0.0, totalTTC() - discountAmount());
        const double value = qBound(0.0, double(points) * rate, room);
        qint64 used = rate > 0 ? qint64(floorCents(roundCents(value) / rate)) : 0;
        used = qBound<qint64>(0, used, std::max<qint64>(0, points));
        pointsToUse_ = used;
        pointsDiscount_ = double(used) * rate;
        usePoints_ = true;
        recalcPromoDiscount();
        notify();
    } catch (const std::exception& e) {
        logError("toggleUsePoints", e);
    }
}

std::optional<QString> PosProvider::applyPromoCode(const QString& text) {
    const QString code = text.trimmed();
    if (code.isEmpty()) return QStringLiteral("Veuillez saisir un code promo");
    try {
        const std::optional<PromoCode> promo = PromoCodeRepository(db_).findByCode(code);
        if (!promo) return QStringLiteral("Code promo invalide");
        if (!promo->isActive) return QStringLiteral("Ce code promo est désactivé");
        if (promo->isExpired()) return QStringLiteral("Ce code promo a expiré");
        if (promo->maxUses && promo->usesCount >= *promo->maxUses)
            return QStringLiteral("Ce code promo a atteint son nombre maximum d'utilisations");
        appliedPromoCode_ = promo;
        recalcPromoDiscount();
        notify();
        return std::nullopt;
    } catch (const std::exception& e) {
        logError("applyPromoCode", e);
        return QStringLiteral("Erreur lors de l'application du code promo");
    }
}

void PosProvider::removePromoCode() {
    appliedPromoCode_.reset();
    promoDiscount_ = 0;
    notify();
}

void PosProvider::recalcPromoDiscount() {
    if (!appliedPromoCode_) return;
    promoDiscount_ = roundCents(appliedPromoCode_->computeDiscount(totalTTC() - discountAmount() - pointsDiscount_));
}

// ---- error and warning texts ----

void PosProvider::setError(const QString& text) {
    const QDateTime now = Clock::now();
    if (text == errorMessage_ && lastErrorAt_ && lastErrorAt_->msecsTo(now) < kErrorRepeatMs) return;
    errorMessage_ = text;
    lastErrorAt_ = now;
    notify();
}

void PosProvider::clearError() {
    if (errorMessage_.isEmpty()) return;
    errorMessage_.clear();
    notify();
}

void PosProvider::clearWarning() {
    if (warningMessage_.isEmpty()) return;
    warningMessage_.clear();
    notify();
}

// ---- adding to the cart ----

void PosProvider::addProductByBarcode(const QString& code) {
    if (isProcessing_) return;  // a code that arrives during a lookup is dropped, not queued
    isProcessing_ = true;
    errorMessage_.clear();
    try {
        const std::optional<ProductWithVariant> found = ProductRepository(db_).findByBarcodeOrVariant(code);
        if (!found) {
            handleUnknownBarcode(code);
        } else if (found->isVariant) {
            if (found->product.variants.size() > 1) {
                pendingVariant_ = *found;
            } else {
                addVariantToCart(found->product, found->variant);
                recalcPromoDiscount();
            }
            notify();
        } else if (found->product.packEnabled || found->product.cartonEnabled) {
            setPendingProduct(found->product);
        } else {
            CartItem line;
            line.product = found->product;
            addOrJoin(line);
            recalcPromoDiscount();
            notify();
        }
    } catch (const std::exception& e) {
        logError("addProductByBarcode", e);
        setError(QStringLiteral("Erreur lors de la recherche du produit"));
    }
    isProcessing_ = false;
}

// Joins the line's article when the cart holds it (raising it by one), else appends the line; then
// the stock warning for the line that holds the unit.
void PosProvider::addOrJoin(const CartItem& line) {
    const qint64 productId = line.product.id.value_or(-1);
    for (CartItem& existing : cart_) {
        if (existing.isSameArticle(productId, line.selectedUnit, line.variantLabel, line.variantPriceOverride,
                                   line.variantQuantity)) {
            existing = existing.copyWith(existing.quantity + 1);
            warnIfLowStock(existing);
            return;
        }
    }
    cart_.append(line);
    warnIfLowStock(line);
}

void PosProvider::warnIfLowStock(const CartItem& line) {
    if (line.lacksStock())
        errorMessage_ = QStringLiteral("Stock insuffisant pour \"%1\"").arg(line.product.title);
}

void PosProvider::handleUnknownBarcode(const QString& code) {
    const QString normalized = ProductRepository::normalizeBarcode(code);
    for (CartItem& line : cart_) {
        if (line.isUnreferenced() && line.product.barcode == normalized) {
            line = line.copyWith(line.quantity + 1);
            recalcPromoDiscount();
            notify();
            return;
        }
    }
    pendingUnknownBarcode_ = normalized;
    notify();
}

void PosProvider::setPendingProduct(const Product& product) {
    pendingUnitProduct_ = product;
    notify();
}

void PosProvider::addVariantToCart(const Product& product, const std::optional<ProductBarcode>& barcode) {
    CartItem line;
    line.product = product;
    if (barcode) {
        line.variantLabel = barcode->label;
        line.variantPriceOverride = barcode->priceOverride;
        line.variantQuantity = barcode->quantity;
    }
    addOrJoin(line);
}

void PosProvider::addProductWithUnit(const Product& product, const QString& unit) {
    if (pendingUnitProduct_ && pendingUnitProduct_->id == product.id) pendingUnitProduct_.reset();
    const qint64 productId = product.id.value_or(-1);
    auto existing = std::find_if(cart_.begin(), cart_.end(), [&](const CartItem& line) {
        return line.isSameArticle(productId, unit, std::nullopt, std::nullopt, std::nullopt);
    });
    if (existing != cart_.end()) {
        *existing = existing->copyWith(existing->quantity + 1);
    } else {
        CartItem line;
        line.product = product;
        line.selectedUnit = unit;
        cart_.append(line);
    }
    recalcPromoDiscount();
    notify();
}

void PosProvider::cancelPendingProduct(std::optional<qint64> productId) {
    if (!productId || (pendingUnitProduct_ && pendingUnitProduct_->id == productId)) pendingUnitProduct_.reset();
    notify();
}

void PosProvider::confirmVariantSelection(const std::optional<ProductBarcode>& barcode) {
    if (!pendingVariant_) return;
    const Product product = pendingVariant_->product;
    pendingVariant_.reset();
    addVariantToCart(product, barcode);
    recalcPromoDiscount();
    notify();
}

void PosProvider::cancelVariantSelection() {
    pendingVariant_.reset();
    notify();
}

void PosProvider::addUnknownProductToCart(const QString& name, double quantity, double unitPrice,
                                          const std::optional<QString>& answeredCode) {
    if (!pendingUnknownBarcode_) return;
    // Cleared before the write, so a second answer for the same code adds nothing.
    const QString code = answeredCode.value_or(*pendingUnknownBarcode_);
    if (*pendingUnknownBarcode_ == code) pendingUnknownBarcode_.reset();
    try {
        const qint64 id = UnknownProductRepository(db_).insertPending(name, code, quantity, unitPrice);
        CartItem line;
        line.product = CartItem::inMemoryProduct(code, name, unitPrice);
        line.quantity = quantity;
        line.unknownProductRecordId = id;
        cart_.append(line);
        recalcPromoDiscount();
        notify();
    } catch (const std::exception& e) {
        logError("addUnknownProductToCart", e);
        setError(QStringLiteral("Erreur lors de l'ajout du produit"));
    }
}

void PosProvider::cancelUnknownBarcode(const std::optional<QString>& code) {
    if (!code || pendingUnknownBarcode_ == code) pendingUnknownBarcode_.reset();
    notify();
}

void PosProvider::addFreeItemToCart(const QString& name, double quantity, double unitPrice) {
    CartItem line;
    const QString barcode = QStringLiteral("FREE-%1").arg(Clock::now().toMSecsSinceEpoch());
    line.product = CartItem::inMemoryProduct(barcode, name, unitPrice);
    line.quantity = quantity;
    line.isFreeItem = true;
    cart_.append(line);
    recalcPromoDiscount();
    notify();
}

// ---- changing lines ----

void PosProvider::deletePendingRecordOf(const CartItem& line) {
    if (!line.isUnreferenced() || !line.unknownProductRecordId) return;
    try {
        UnknownProductRepository(db_).deletePendingRecord(*line.unknownProductRecordId);
    } catch (const std::exception& e) {
        logError("deletePendingRecord", e);  // the record stays pending; the back office sees it
    }
}

void PosProvider::removeItem(int index) {
    if (!validIndex(index)) return;
    const CartItem line = cart_.takeAt(index);
    deletePendingRecordOf(line);
    recalcPromoDiscount();
    notify();
}

void PosProvider::setQuantity(int index, double quantity) {
    if (!validIndex(index)) return;
    if (!(quantity > 0)) {
        removeItem(index);
        return;
    }
    cart_[index] = cart_[index].copyWith(quantity);
    recalcPromoDiscount();
    notify();
}

std::optional<double> PosProvider::parseAndSetQuantity(int index, const QString& text) {
    if (!validIndex(index)) return std::nullopt;
    const QString entry = text.trimmed();
    if (entry.isEmpty()) return std::nullopt;
    const double current = cart_[index].quantity;
    std::optional<double> result;
    const QChar sign = entry.at(0);
    if (sign == '*' || sign == '+' || sign == '-') {
        const std::optional<double> n = parseDecimal(entry.mid(1));
        if (n) {
            if (sign == '*') result = current * *n;
            else if (sign == '+') result = current + *n;
            else result = std::max(1.0, current - *n);
        }
    } else {
        result = parseDecimal(QString(entry).replace(',', '.'));
    }
    if (!result || !std::isfinite(*result)) return std::nullopt;
    if (*result > 0) setQuantity(index, *result);
    return result;
}

void PosProvider::setLineDiscountDa(int index, double amount) {
    if (!validIndex(index)) return;
    // Bounded by the price of one piece, whatever the line's unit or variant price.
    const double bounded = qBound(0.0, amount, std::max(0.0, cart_[index].product.retailPrice));
    cart_[index] = cart_[index].copyWith(std::nullopt, bounded);
    recalcPromoDiscount();
    notify();
}

// ---- checkout ----

SaleResult PosProvider::validateSale(const QString& paymentMode, std::optional<double> cashGiven) {
    if (cart_.isEmpty()) {
        setError(QStringLiteral("Le panier est vide"));
        return {};
    }
    // The amounts of the sale, taken before any write.
    const QList<CartItem> lines = cart_;
    const double finalTotal = this->finalTotal();
    const double discount = discountAmount();
    const double grossTotal = totalTTC();
    const double taxTotal = totalTax();
    const std::optional<Customer> customer = selectedCustomer_;
    const std::optional<PromoCode> promo = appliedPromoCode_;
    const double promoDiscount = promoDiscount_;
    // Points pay only for what the discount left: a cart that shrank after the points were taken
    // spends no point that bought nothing.
    qint64 pointsRedeemed = 0;
    if (usePoints_ && pointsToUse_ > 0 && pointsDiscount_ > 0) {
        const double usedValue = std::min(pointsDiscount_, std::max(0.0, grossTotal - discount));
        if (sameAmount(usedValue, pointsDiscount_)) {
            pointsRedeemed = pointsToUse_;
        } else {
            const double perPoint = pointsDiscount_ / double(pointsToUse_);
            pointsRedeemed = std::min(pointsToUse_, qint64(std::ceil(roundCents(usedValue / perPoint) - 1e-9)));
        }
    }

    Sale sale;
    sale.dateTime = nowIso();
    sale.totalAmount = roundCents(finalTotal);  // what the customer pays, to the cent
    sale.taxAmount = taxTotal;  // on the line totals, before the global, points and promo reductions
    sale.discountAmount = discount + promoDiscount;  // the points are not a discount of the sale
    sale.paymentMode = paymentMode;
    sale.cashGiven = cashGiven;
    if (paymentMode == QLatin1String("cash") && cashGiven) {
        if (const double balance = cashBalance(*cashGiven, finalTotal); balance >= 0) sale.changeGiven = balance;
    }

    QList<SaleItem> items;
    QList<Product> products;
    QList<std::pair<qint64, CartItem>> soldRecords;  // unreferenced records to mark once the sale is stored
    qint64 saleId = -1;
    try {
        ProductRepository productRepository(db_);
        for (const CartItem& line : lines) {
            Product product = line.product;
            if (line.isUnreferenced()) {
                // The code may have entered the catalogue meanwhile, or in an earlier failed attempt;
                // the line is charged and stored at the price and tax rate the cart showed.
                if (std::optional<Product> existing = productRepository.findByBarcode(line.product.barcode)) {
                    product = *existing;
                } else {
                    product.id = productRepository.create(line.product);
                }
                if (line.unknownProductRecordId) soldRecords.append({*line.unknownProductRecordId, line});
            }
            SaleItem item;
            item.productId = line.isFreeItem ? std::nullopt : product.id;
            item.quantity = line.quantity;
            item.unitPrice = line.effectiveUnitPrice();
            item.taxRate = line.product.taxRate;
            item.discount = line.lineDiscountDa * line.quantity;
            item.catalogPrice = line.catalogPrice();
            item.saleUnit = line.selectedUnit;
            item.unitMultiplier = line.unitMultiplier();
            if (line.isFreeItem) {
                item.title = line.product.title;
                item.barcode = line.product.barcode;
            }
            item.isFreeItem = line.isFreeItem;
            items.append(item);
            products.append(product);
        }
        saleId = SaleRepository(db_).createSaleWithItems(sale, items);
    } catch (const std::exception& e) {
        logError("validateSale", e);
        setError(QStringLiteral("Erreur lors de la validation de la vente"));
        return {};
    }

    // The sale is stored: from here on nothing undoes it, and a failure only leaves a warning, so a
    // second checkout of the same cart cannot store it twice.
    QStringList failed;
    auto followUp = [&](const char* operation, const QString& what, const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& e) {
            logError(operation, e);
            if (!failed.contains(what)) failed << what;
        }
    };
    UnknownProductRepository unknownProducts(db_);
    for (const auto& [recordId, line] : soldRecords) {
        followUp("unknown markSold", QStringLiteral("produits non référencés"), [&] {
            unknownProducts.markSold(recordId, line.quantity, line.effectiveUnitPrice());
        });
    }
    if (customer && customer->id) {
        const qint64 customerId = *customer->id;
        LoyaltyService& loyalty = LoyaltyService::instance();
        if (pointsRedeemed > 0)
            followUp("loyalty redeemPoints", QStringLiteral("points de fidélité"),
                     [&] { loyalty.redeemPoints(customerId, pointsRedeemed); });
        // Points are earned on the gross total.
        followUp("loyalty creditPoints", QStringLiteral("points de fidélité"),
                 [&] { loyalty.creditPoints(customerId, saleId, roundCents(grossTotal)); });
        followUp("customer updateTotalSpent", QStringLiteral("total du client"),
                 [&] { CustomerRepository(db_).updateTotalSpent(customerId, roundCents(finalTotal)); });
    }
    if (promo && promo->id)
        followUp("promo incrementUses", QStringLiteral("code promo"),
                 [&] { PromoCodeRepository(db_).incrementUses(*promo->id); });

    // The unreferenced records of the sale stay, even those whose marking failed.
    resetSale(false);
    if (!failed.isEmpty()) {
        warningMessage_ = QStringLiteral("Vente enregistrée, mais la mise à jour a échoué : %1").arg(failed.join(", "));
        notify();
    }
    sale.id = saleId;
    return {items, products, sale};
}

void PosProvider::clearCart() { resetSale(true); }

void PosProvider::resetSale(bool dropPendingRecords) {
    if (dropPendingRecords)
        for (const CartItem& line : cart_) deletePendingRecordOf(line);
    cart_.clear();
    errorMessage_.clear();
    discountPercent_ = 0;
    discountFixed_ = 0;
    isFixedDiscountMode_ = true;
    selectedCustomer_.reset();
    usePoints_ = false;
    pointsToUse_ = 0;
    pointsDiscount_ = 0;
    appliedPromoCode_.reset();
    promoDiscount_ = 0;
    pendingUnitProduct_.reset();
    pendingUnknownBarcode_.reset();
    notify();
}

// ---- held carts ----
// Held carts live in the local file: a mode switch to or from the server leaves them where they are.

void PosProvider::holdCart() {
    if (cart_.isEmpty()) {
        setError(QStringLiteral("Le panier est vide"));
        return;
    }
    if (held_.size() >= kMaxHeldOrders) {
        setError(QStringLiteral("Maximum 5 paniers en attente atteint"));
        return;
    }
    try {
        const QString label = QStringLiteral("Attente %1").arg(held_.size() + 1);
        const Row row{{"label", label}, {"cart_json", HeldOrder::linesToJson(cart_)}, {"created_at", nowIso()}};
        const qint64 id = heldStore().insert(QStringLiteral("held_orders"), row);
        held_.append(HeldOrder{id, label, cart_});
        cart_.clear();
        errorMessage_.clear();
        recalcPromoDiscount();
        notify();
    } catch (const std::exception& e) {
        logError("holdCart", e);
        setError(QStringLiteral("Erreur lors de la mise en attente"));
    }
}

void PosProvider::loadHeldOrders() {
    QList<HeldOrder> read;
    try {
        DatabaseAdapter& store = heldStore();
        DatabaseAdapter::Query q;
        q.orderBy = QStringLiteral("created_at ASC");
        q.limit = kMaxHeldOrders;
        const Rows rows = store.query(QStringLiteral("held_orders"), q);
        for (const Row& row : rows) read.append(readHeldOrder(store, row));
    } catch (const std::exception& e) {
        logError("loadHeldOrders", e);
    }
    held_ = read;
    notify();
}

HeldOrder PosProvider::readHeldOrder(DatabaseAdapter& store, const Row& row) {
    if (row.value("id").typeId() != QMetaType::LongLong) throw DatabaseError(QStringLiteral("held order without id"));
    if (row.value("created_at").typeId() != QMetaType::QString || !parseIso(row.value("created_at").toString()).isValid())
        throw DatabaseError(QStringLiteral("held order without a date"));
    HeldOrder order;
    order.id = row.value("id").toLongLong();
    const QVariant label = row.value("label");
    order.label = label.isNull() ? QStringLiteral("Attente") : label.toString();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(row.value("cart_json").toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray())
        throw DatabaseError(QStringLiteral("held order %1: unreadable lines").arg(order.id));
    DatabaseAdapter::Query byId;
    byId.where = QStringLiteral("id = ?");
    byId.limit = 1;
    for (const QJsonValue& value : doc.array()) {
        const QJsonObject line = value.toObject();
        const QJsonValue productId = line.value(QLatin1String("productId"));
        if (!productId.isNull() && !productId.isUndefined()) {
            const double id = productId.toDouble();
            if (!productId.isDouble() || id != std::floor(id))
                throw DatabaseError(QStringLiteral("held order %1: bad product id").arg(order.id));
            byId.whereArgs = {qint64(id)};
            const Rows found = store.query(QStringLiteral("products"), byId);
            if (found.isEmpty()) continue;  // the product left the catalogue meanwhile
            order.items.append(CartItem::fromJson(line, Product::fromMap(found.first())));
        } else if (line.value(QLatin1String("isFreeItem")).toBool()) {
            order.items.append(CartItem::fromFreeJson(line));
        } else {
            order.items.append(CartItem::fromUnknownJson(line));
        }
    }
    return order;
}

bool PosProvider::restoreHeldOrder(qint64 id) {
    const auto it = std::find_if(held_.begin(), held_.end(), [id](const HeldOrder& o) { return o.id == id; });
    if (it == held_.end() || !cart_.isEmpty()) return false;
    try {
        // The row goes first: a held cart whose row stayed could come back and be sold twice.
        heldStore().remove(QStringLiteral("held_orders"), QStringLiteral("id = ?"), {id});
        cart_ = it->items;
        held_.erase(it);
        errorMessage_.clear();
        recalcPromoDiscount();
        notify();
        return true;
    } catch (const std::exception& e) {
        logError("restoreHeldOrder", e);
        setError(QStringLiteral("Erreur lors de la restauration du panier"));
        return false;
    }
}

DatabaseAdapter& PosProvider::heldStore() {
    if (DatabaseAdapter* local = db_.sqliteAdapter()) return *local;
    return db_.adapter();
}

} // namespace kestrova
