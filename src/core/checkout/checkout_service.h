#pragma once
// Turns a till cart into a stored sale: the sale and its lines, the stock, the customer's points
// (spent and earned) and total spent, the promo code's use count, and the catalogue products and
// records of unreferenced lines, all in one transaction on the active store. Either all of it is
// stored, with one commit, or nothing is.
#include "core/checkout/sale_result.h"
#include "core/database/database_service.h"
#include "core/models/cart_item.h"
#include "core/models/customer.h"
#include "core/models/promo_code.h"

#include <QList>
#include <QString>
#include <optional>

namespace kestrova {

// The cart and its reductions as the till shows them at the moment of the checkout.
struct CheckoutRequest {
    QList<CartItem> lines;
    QString paymentMode;  // "cash", "card" or "check"
    std::optional<double> cashGiven;
    std::optional<Customer> customer;
    double discountAmount = 0;  // the global discount, as an amount
    qint64 pointsToUse = 0;     // 0: no points used
    double pointsDiscount = 0;
    std::optional<PromoCode> promo;
    double promoDiscount = 0;
};

class CheckoutService {
public:
    explicit CheckoutService(DatabaseService& db = DatabaseService::instance()) : db_(&db) {}
    // Over one given adapter rather than the service's active one: another till's own connection
    // (a worker, a test). A record of an unreferenced line kept in the other store stays pending.
    explicit CheckoutService(DatabaseAdapter& adapter) : fixed_(&adapter) {}

    // Stores the sale; throws when anything fails, and then nothing of it is stored. The lines of
    // the request are not changed. Throws PointsRefused when the customer has fewer points left
    // than the cart spends, PromoCodeRefused when its code can no longer be used, CustomerGone when
    // its customer was deleted.
    SaleResult checkout(const CheckoutRequest& request);

private:
    DatabaseAdapter& adapter() const { return fixed_ ? *fixed_ : db_->adapter(); }

    DatabaseService* db_ = nullptr;
    DatabaseAdapter* fixed_ = nullptr;
};

} // namespace kestrova
