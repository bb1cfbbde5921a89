#include "features/pos/pos_provider.h"

#include "core/checkout/checkout_service.h"
#include "core/pricing/cart_pricing.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/held_order_repository.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/repositories/unknown_product_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/clock.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "core/utils/log.h"
#include "core/utils/money.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

const QString kPiece = QStringLiteral("piece");

// Each operation logs its failures itself, with the till's tag, and opens Log::CallerLogs around
// what it calls, so a failing repository does not log the same failure a second time.
void logError(const char* operation, const std::exception& e) { Log::failure("PosProvider", operation, e); }

QString droppedLinesText(int lines) {
    if (lines == 1) return QStringLiteral("Un produit de ce panier n'existe plus dans le catalogue : sa ligne a été retirée");
    return QStringLiteral("%1 produits de ce panier n'existent plus dans le catalogue : leurs lignes ont été retirées")
        .arg(lines);
}

} // namespace

PosProvider::PosProvider(DatabaseService& db, QObject* parent) : QObject(parent), db_(db) {
    QTimer::singleShot(0, this, &PosProvider::loadMaxDiscount);
    // The start reads the local file; the server that takes over later may hold other settings.
    connect(&db_, &DatabaseService::modeChanged, this, &PosProvider::loadMaxDiscount);
    // Held carts live in the live store: its ids are the ones a restore may use.
    connect(&db_, &DatabaseService::modeChanged, this, &PosProvider::loadHeldOrders);
}

PosProvider::PosProvider(QObject* parent) : PosProvider(DatabaseService::instance(), parent) {}

// Every change of the lines, the discount or the points ends here, so the promo code's value always
// follows the current cart (on what the discount and the points leave).
void PosProvider::notify() {
    ++summaryComputations_;
    const CartTotals totals = CartPricing::totals(cart_);
    CartSummary next;
    next.gross = totals.gross;
    next.net = totals.net;
    next.tax = totals.tax;
    next.itemCount = totals.itemCount;
    next.discount = CartPricing::globalDiscount(totals.gross, isFixedDiscountMode_, discountPercent_, discountFixed_);
    if (appliedPromoCode_)
        promoDiscount_ = CartPricing::promoDiscount(appliedPromoCode_, totals.gross, next.discount, pointsDiscount_);
    next.toPay = CartPricing::amountToPay(totals.gross, next.discount, pointsDiscount_, promoDiscount_);
    for (const CartItem& line : cart_) next.lineRebates += line.lineDiscountDa * line.quantity;
    summary_ = next;
    emit changed();
}

// ---- totals ----

double PosProvider::cashBalance(double cashGiven, double toPay) { return CartPricing::cashBalance(cashGiven, toPay); }

std::optional<double> PosProvider::cashGivenForSale() const {
    if (paymentMode_ != QLatin1String("cash")) return std::nullopt;
    return cashGiven_;
}

void PosProvider::setPaymentMode(const QString& mode) {
    paymentMode_ = mode;
    cashGiven_ = 0;
    notify();
}

void PosProvider::setCashGiven(double cash) {
    if (cash == cashGiven_) return;
    cashGiven_ = cash;
    notify();
}

// ---- discount, customer, points, promo code ----

void PosProvider::setDiscountMode(bool fixed) {
    if (fixed == isFixedDiscountMode_) return;
    isFixedDiscountMode_ = fixed;
    discountPercent_ = 0;
    discountFixed_ = 0;
    notify();
}

void PosProvider::setDiscountPercent(double percent) {
    discountPercent_ = qBound(0.0, percent, maxDiscountPercent_);
    notify();
}

void PosProvider::setDiscountFixed(double amount) {
    // The cap at the gross total applies when the amount is used, so the typed value stays.
    discountFixed_ = std::max(0.0, amount);
    notify();
}

void PosProvider::loadMaxDiscount() {
    try {
        const Log::CallerLogs callerLogs;
        maxDiscountPercent_ = ConfigRepository(db_).getMaxDiscountPercent();
    } catch (const std::exception& e) {
        logError("loadMaxDiscount", e);
        maxDiscountPercent_ = 10;
    }
    if (discountPercent_ > maxDiscountPercent_) discountPercent_ = std::max(0.0, maxDiscountPercent_);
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
        discountPercent_ = CartPricing::customerDiscountPercent(*customer, totalTTC(), maxDiscountPercent_, [this] {
            try {
                const Log::CallerLogs callerLogs;
                return ConfigRepository(db_).getBusinessDefaultDiscountPercent();
            } catch (const std::exception& e) {
                Log::warning("PosProvider", "selectCustomer business discount: " + errorText(e));
                return 0.0;
            }
        });
        discountFixed_ = 0;
        isFixedDiscountMode_ = false;
    }
    notify();
}

void PosProvider::toggleUsePoints() {
    if (!selectedCustomer_) return;
    if (usePoints_) {
        usePoints_ = false;
        pointsToUse_ = 0;
        pointsDiscount_ = 0;
        notify();
        return;
    }
    try {
        const Log::CallerLogs callerLogs;
        LoyaltyService& loyalty = LoyaltyService::instance();
        const qint64 points = selectedCustomer_->loyaltyPoints;
        if (!loyalty.canRedeem(points)) return;
        const PointsUse use =
            CartPricing::pointsFor(points, loyalty.getDaPerPoint(), std::max(0.0, totalTTC() - discountAmount()));
        pointsToUse_ = use.points;
        pointsDiscount_ = use.value;
        usePoints_ = true;
        notify();
    } catch (const std::exception& e) {
        logError("toggleUsePoints", e);
    }
}

std::optional<QString> PosProvider::applyPromoCode(const QString& text) {
    const QString code = text.trimmed();
    if (code.isEmpty()) return QStringLiteral("Veuillez saisir un code promo");
    try {
        const Log::CallerLogs callerLogs;
        const PromoCodeRepository::Lookup found = PromoCodeRepository(db_).lookUp(code);
        const std::optional<PromoCode>& promo = found.code;
        if (!promo) return found.unknownText;
        if (std::optional<QString> why = promo->refusal(Clock::now())) return why;
        appliedPromoCode_ = promo;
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

// ---- adding to the cart ----

void PosProvider::addProductByBarcode(const QString& code) {
    if (isProcessing_) return;  // a code that arrives during a lookup is dropped, not queued
    isProcessing_ = true;
    errorMessage_.clear();
    try {
        const Log::CallerLogs callerLogs;
        const std::optional<ProductWithVariant> found = ProductRepository(db_).findByBarcodeOrVariant(code);
        if (!found) {
            handleUnknownBarcode(code);
        } else if (found->isVariant) {
            if (found->product.variants.size() > 1) {
                const bool asked = pendingVariant_.has_value();  // its chooser reads the newest lookup
                pendingVariant_ = *found;
                if (!asked) emit variantChoiceRequested(*found);
            } else {
                addVariantToCart(found->product, found->variant);
            }
            notify();
        } else if (found->product.packEnabled || found->product.cartonEnabled) {
            setPendingProduct(found->product);
        } else {
            CartItem line;
            line.product = found->product;
            addOrJoin(line);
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
            notify();
            return;
        }
    }
    const bool asked = pendingUnknownBarcode_.has_value();  // its dialog answers for its own code first
    pendingUnknownBarcode_ = normalized;
    notify();
    if (!asked) emit unknownProductRequested(normalized);
}

void PosProvider::setPendingProduct(const Product& product) {
    const bool asked = pendingUnitProduct_.has_value();  // its chooser answers for its own product first
    pendingUnitProduct_ = product;
    notify();
    if (!asked) emit unitChoiceRequested(product);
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
    notify();
    if (pendingUnitProduct_) emit unitChoiceRequested(*pendingUnitProduct_);
}

void PosProvider::cancelPendingProduct(std::optional<qint64> productId) {
    if (!productId || (pendingUnitProduct_ && pendingUnitProduct_->id == productId)) pendingUnitProduct_.reset();
    notify();
    if (pendingUnitProduct_) emit unitChoiceRequested(*pendingUnitProduct_);
}

void PosProvider::confirmVariantSelection(const std::optional<ProductBarcode>& barcode) {
    if (!pendingVariant_) return;
    const Product product = pendingVariant_->product;
    pendingVariant_.reset();
    addVariantToCart(product, barcode);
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
        const Log::CallerLogs callerLogs;
        const qint64 id = UnknownProductRepository(db_).insertPending(name, code, quantity, unitPrice);
        // The line is made in its place in the cart: no copy of it is left to unwind.
        Product product = CartItem::inMemoryProduct(code, name, unitPrice);
        const bool onServer = db_.isOnline();  // where the record went (a write may fall back)
        CartItem& line = cart_.emplaceBack();
        line.product = std::move(product);
        line.quantity = quantity;
        line.unknownProductRecordId = id;
        line.unknownProductRecordOnServer = onServer;
        notify();
    } catch (const std::exception& e) {
        logError("addUnknownProductToCart", e);
        setError(QStringLiteral("Erreur lors de l'ajout du produit"));
    }
    if (pendingUnknownBarcode_) emit unknownProductRequested(*pendingUnknownBarcode_);
}

void PosProvider::cancelUnknownBarcode(const std::optional<QString>& code) {
    if (!code || pendingUnknownBarcode_ == code) pendingUnknownBarcode_.reset();
    notify();
    if (pendingUnknownBarcode_) emit unknownProductRequested(*pendingUnknownBarcode_);
}

void PosProvider::addFreeItemToCart(const QString& name, double quantity, double unitPrice) {
    CartItem line;
    const QString barcode = QStringLiteral("FREE-%1").arg(Clock::now().toMSecsSinceEpoch());
    line.product = CartItem::inMemoryProduct(barcode, name, unitPrice);
    line.quantity = quantity;
    line.isFreeItem = true;
    cart_.append(line);
    notify();
}

// ---- changing lines ----

void PosProvider::deletePendingRecordOf(const CartItem& line) {
    if (!line.isUnreferenced() || !line.unknownProductRecordId) return;
    try {
        const Log::CallerLogs callerLogs;
        UnknownProductRepository(db_).deletePendingRecord(*line.unknownProductRecordId, line.unknownProductRecordOnServer);
    } catch (const std::exception& e) {
        logError("deletePendingRecord", e);  // the record stays pending; the back office sees it
    }
}

void PosProvider::removeItem(int index) {
    if (!validIndex(index)) return;
    const CartItem line = cart_.takeAt(index);
    deletePendingRecordOf(line);
    // The last line gone is the sale gone, as a cancel is: the cash handed over goes with it.
    if (cart_.isEmpty()) cashGiven_ = 0;
    notify();
}

void PosProvider::setQuantity(int index, double quantity) {
    if (!validIndex(index)) return;
    if (!(quantity > 0)) {
        removeItem(index);
        return;
    }
    cart_[index] = cart_[index].copyWith(quantity);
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
    notify();
}

// ---- checkout ----

SaleResult PosProvider::validateSale(const QString& paymentMode, std::optional<double> cashGiven) {
    if (cart_.isEmpty()) {
        setError(QStringLiteral("Le panier est vide"));
        return {};
    }
    CheckoutRequest request;
    request.lines = cart_;
    request.paymentMode = paymentMode;
    request.cashGiven = cashGiven;
    request.customer = selectedCustomer_;
    request.discountAmount = discountAmount();
    if (usePoints_) {
        request.pointsToUse = pointsToUse_;
        request.pointsDiscount = pointsDiscount_;
    }
    request.promo = appliedPromoCode_;
    request.promoDiscount = promoDiscount_;
    SaleResult result;
    try {
        const Log::CallerLogs callerLogs;
        result = CheckoutService(db_).checkout(request);
    } catch (const PointsRefused& e) {
        // The points were spent elsewhere since the customer was picked. Nothing was stored; the
        // cart stays, with the customer as stored now and the points off, so the next try goes
        // through at the right price.
        logError("validateSale", e);
        dropRefusedPoints(e.pointsLeft());
        setError(e.message());
        return {};
    } catch (const PromoCodeRefused& e) {
        logError("validateSale", e);
        removePromoCode();
        setError(e.message() + QStringLiteral(". Le code a été retiré du panier."));
        return {};
    } catch (const CustomerGone& e) {
        // Deleted in the back office since it was picked. Nothing was stored; the lines stay, the
        // customer goes with its discount and its points, so the next try sells without them.
        logError("validateSale", e);
        selectCustomer(std::nullopt);
        setError(e.message() + QStringLiteral(" : il a été retiré du panier"));
        return {};
    } catch (const RuleViolation& e) {
        logError("validateSale", e);
        setError(e.message());
        return {};
    } catch (const std::exception& e) {
        // Nothing of the sale was stored: the cart stays as it was for another try.
        logError("validateSale", e);
        setError(QStringLiteral("Erreur lors de la validation de la vente"));
        return {};
    }
    // The sale's unreferenced records are sold now, so none is dropped with the cart.
    resetSale(false);
    return result;
}

void PosProvider::dropRefusedPoints(qint64 pointsLeft) {
    if (!selectedCustomer_) return;
    std::optional<Customer> fresh;
    try {
        const Log::CallerLogs callerLogs;
        if (selectedCustomer_->id) fresh = CustomerRepository(db_).findById(*selectedCustomer_->id);
    } catch (const std::exception& e) {
        logError("validateSale customer", e);
    }
    if (!fresh) {
        fresh = selectedCustomer_;
        fresh->loyaltyPoints = pointsLeft;
    }
    // The customer's own discount stays as it was picked: only the balance is new.
    selectedCustomer_ = fresh;
    usePoints_ = false;
    pointsToUse_ = 0;
    pointsDiscount_ = 0;
    notify();
}

void PosProvider::clearCart() { resetSale(true); }

void PosProvider::resetSale(bool dropPendingRecords) {
    if (dropPendingRecords)
        for (const CartItem& line : cart_) deletePendingRecordOf(line);
    cart_.clear();
    errorMessage_.clear();
    cashGiven_ = 0;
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
    emit saleEnded();
}

// ---- held carts ----

void PosProvider::holdCart() {
    if (cart_.isEmpty()) {
        setError(QStringLiteral("Le panier est vide"));
        return;
    }
    try {
        const Log::CallerLogs callerLogs;
        HeldOrderRepository store(db_);
        // The table is what counts: another till, or rows this till could not read, hold carts too.
        const qint64 stored = store.count();
        if (stored >= kMaxHeldOrders) {
            setError(QStringLiteral("Maximum 5 paniers en attente atteint"));
            return;
        }
        const QString label = QStringLiteral("Attente %1").arg(stored + 1);
        // As stored, its identity with it: the take finds the cart by it.
        held_.append(store.create(label, cart_));
        // The cash handed over was for these lines; the customer, discount, points and promo code
        // stay for the next cart.
        cart_.clear();
        cashGiven_ = 0;
        errorMessage_.clear();
        notify();
    } catch (const std::exception& e) {
        logError("holdCart", e);
        setError(QStringLiteral("Erreur lors de la mise en attente"));
    }
}

void PosProvider::loadHeldOrders() {
    try {
        const Log::CallerLogs callerLogs;
        // Every cart stays in sight, however many tills held them: the limit is for new holds.
        held_ = HeldOrderRepository(db_).getAll();
        notify();
    } catch (const std::exception& e) {
        logError("loadHeldOrders", e);
    }
}

bool PosProvider::restoreHeldOrder(qint64 id) {
    const auto it = std::find_if(held_.begin(), held_.end(), [id](const HeldOrder& o) { return o.id == id; });
    if (it == held_.end() || !cart_.isEmpty()) return false;
    try {
        const Log::CallerLogs callerLogs;
        // The row goes first: a held cart whose row stayed could come back and be sold twice. A row
        // already gone was taken by another till, which sells it.
        const std::optional<HeldOrder> taken = HeldOrderRepository(db_).take(*it);
        if (!taken) {
            removeHeldOrder(id);
            setError(QStringLiteral("Erreur lors de la restauration du panier"));
            notify();
            return false;
        }
        // Read again as it is taken: a product deleted since the list was read is not sold (a
        // checkout would make it a new catalogue product).
        cart_ = taken->items;
        removeHeldOrder(id);
        errorMessage_.clear();
        if (taken->droppedLines > 0) {
            errorMessage_ = droppedLinesText(taken->droppedLines);
            lastErrorAt_ = Clock::now();
        }
        notify();
        return true;
    } catch (const RuleViolation& e) {
        logError("restoreHeldOrder", e);
        setError(e.message());
        return false;
    } catch (const std::exception& e) {
        logError("restoreHeldOrder", e);
        setError(QStringLiteral("Erreur lors de la restauration du panier"));
        return false;
    }
}

void PosProvider::removeHeldOrder(qint64 id) {
    held_.erase(std::remove_if(held_.begin(), held_.end(), [id](const HeldOrder& o) { return o.id == id; }), held_.end());
}

} // namespace kestrova
