#include "core/checkout/checkout_service.h"

#include "core/pricing/cart_pricing.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/repositories/unknown_product_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/money.h"

namespace kestrova {

namespace {

SaleItem saleLine(const CartItem& line, const Product& product) {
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
    return item;
}

// The catalogue product of an unreferenced line: the one with its code when the code entered the
// catalogue meanwhile, else a new one made from the line (its typed price, tax 0, stock 0).
Product catalogueProductOf(DatabaseAdapter& tx, const CartItem& line, const QString& now) {
    if (std::optional<Product> existing = ProductRepository(tx).findByBarcode(line.product.barcode)) return *existing;
    Product product = line.product;
    product.id = ProductRepository::insertRow(tx, product, now);
    if (*product.id <= 0) throw DatabaseError(QStringLiteral("the product of an unreferenced line was not stored"));
    return product;
}

} // namespace

SaleResult CheckoutService::checkout(const CheckoutRequest& request) {
    const CartTotals totals = CartPricing::totals(request.lines);
    const double toPay =
        CartPricing::amountToPay(totals.gross, request.discountAmount, request.pointsDiscount, request.promoDiscount);
    const qint64 pointsSpent =
        CartPricing::pointsSpent(request.pointsToUse, request.pointsDiscount, totals.gross, request.discountAmount);
    const std::optional<qint64> customerId = request.customer ? request.customer->id : std::nullopt;
    // The settings are read before the transaction opens: it holds only the sale's own writes.
    LoyaltyService::Rates rates;
    if (customerId && fixed_) {
        ConfigRepository config(*fixed_);
        rates = LoyaltyService::rates(config);
    } else if (customerId) {
        rates = LoyaltyService::instance().rates();
    }

    // One time for the whole sale, in the stored form.
    const QDateTime moment = Clock::now();
    const QString now = toIso(moment);
    Sale sale;
    sale.dateTime = now;
    sale.totalAmount = roundCents(toPay);  // what the customer pays, to the cent
    sale.taxAmount = totals.tax;  // on the line totals, before the global, points and promo reductions
    sale.discountAmount = request.discountAmount + request.promoDiscount;  // points are not a discount
    sale.paymentMode = request.paymentMode;
    sale.cashGiven = request.cashGiven;
    sale.changeGiven = CartPricing::changeGiven(request.paymentMode, request.cashGiven, toPay);

    SaleResult result;
    qint64 redeemed = 0;
    qint64 credited = 0;
    // Records of unreferenced lines kept in the other store than the sale's: marked once it stands.
    QList<const CartItem*> elsewhere;
    bool onServer = false;
    std::optional<qint64> promoUsesOnServer;  // the code's count on the server with this sale's use
    adapter().transaction([&](DatabaseAdapter& tx) {
        result = {};
        elsewhere.clear();
        promoUsesOnServer.reset();
        onServer = DatabaseService::storeOf(tx) == DbMode::postgres;
        for (const CartItem& line : request.lines) {
            Product product = line.product;
            if (line.isUnreferenced()) {
                product = catalogueProductOf(tx, line, now);
                if (line.unknownProductRecordId && line.unknownProductRecordOnServer == onServer)
                    UnknownProductRepository::markSold(tx, *line.unknownProductRecordId, line.quantity,
                                                       line.effectiveUnitPrice());
                else if (line.unknownProductRecordId)
                    elsewhere << &line;
            }
            result.items.append(saleLine(line, product));
            result.products.append(product);
        }
        const qint64 saleId = SaleRepository::createSaleWithItems(tx, sale, result.items);
        // The points and the code are decided here, on rows this transaction holds: what the till
        // read when the customer was picked or the code applied is only what it proposed.
        if (customerId) {
            // Deleted since it was picked: no sale goes to a customer that is no longer there.
            if (tx.judgesRules() && !CustomerRepository::lockLoyaltyPoints(tx, *customerId)) throw CustomerGone();
            redeemed = LoyaltyService::redeemPoints(tx, *customerId, saleId, pointsSpent, now);
            // Points are earned on the gross total.
            credited = LoyaltyService::creditPoints(tx, *customerId, saleId, roundCents(totals.gross), rates, now);
            CustomerRepository::updateTotalSpent(tx, *customerId, roundCents(toPay));
        }
        if (request.promo && request.promo->id) promoUsesOnServer = PromoCodeRepository::countUse(tx, *request.promo, moment);
        result.sale = sale;
        result.sale.id = saleId;
    });

    // The sale's movements, its redemption with them, name it.
    if (onServer && db_) SaleRepository(*db_).keepLocalCopy({*result.sale.id}, customerId);
    // Used up here too, should the server go before the next copy.
    if (onServer && db_ && promoUsesOnServer) PromoCodeRepository(*db_).keepUseInCopy(*request.promo, *promoUsesOnServer);
    if (!db_) elsewhere.clear();
    for (const CartItem* line : elsewhere) {
        try {
            UnknownProductRepository(*db_).markSold(*line->unknownProductRecordId, line->unknownProductRecordOnServer,
                                                   line->quantity, line->effectiveUnitPrice());
        } catch (const std::exception&) {
            // Logged by the repository; the sale stands, the record stays pending.
        }
    }

    // Told once the sale is committed.
    if (redeemed > 0) LoyaltyService::logRedemption(*customerId, redeemed, double(redeemed) * rates.daPerPoint);
    if (credited > 0) LoyaltyService::logCredit(*customerId, credited);
    return result;
}

} // namespace kestrova
