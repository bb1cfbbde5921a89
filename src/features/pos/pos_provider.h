#pragma once
// The till's state: the cart being rung up, the held carts, the global discount, the customer, the
// loyalty points, the promo code, the payment mode and the cash given, the prompts that wait for the
// cashier's choice and one error text.
// Screens read it through the getters, answer its prompts through its operations and redraw on
// changed().
#include "core/checkout/sale_result.h"
#include "core/models/cart_item.h"
#include "core/models/customer.h"
#include "core/models/product.h"
#include "core/models/product_barcode.h"
#include "core/models/product_with_variant.h"
#include "core/models/promo_code.h"
#include "core/models/sale.h"
#include "core/models/held_order.h"
#include "core/models/sale_item.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace kestrova {

class DatabaseService;

// The figures of the cart that the till shows, worked out once for each change of the till's
// state, before it is announced; the panels read them without working anything out again.
struct CartSummary {
    double gross = 0;          // sum of the line totals, tax included
    double net = 0;            // without tax, each line at its own rate
    double tax = 0;
    double itemCount = 0;      // sum of the quantities
    double discount = 0;       // the global discount in money
    double toPay = 0;          // gross − discount − points − promo, never below 0
    double lineRebates = 0;    // sum over the lines of the per-unit rebate × the quantity
};

class PosProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxHeldOrders = 5;
    // The same error text set again within this time is not shown twice.
    static constexpr qint64 kErrorRepeatMs = 2000;

    // Schedules loadMaxDiscount() right after creation, and runs it again at each change of the
    // live store.
    explicit PosProvider(DatabaseService& db, QObject* parent = nullptr);
    explicit PosProvider(QObject* parent = nullptr);

    // ---- state ----
    QList<CartItem> cartItems() const { return cart_; }
    QList<HeldOrder> heldOrders() const { return held_; }
    bool isProcessing() const { return isProcessing_; }
    // The text the till shows next in an orange snack bar, empty when none.
    QString errorMessage() const { return errorMessage_; }
    std::optional<QDateTime> lastErrorAt() const { return lastErrorAt_; }

    // The questions waiting for the cashier; each is asked once by its signal below.
    std::optional<QString> pendingUnknownBarcode() const { return pendingUnknownBarcode_; }
    std::optional<Product> pendingUnitProduct() const { return pendingUnitProduct_; }
    std::optional<ProductWithVariant> pendingVariant() const { return pendingVariant_; }

    double discountPercent() const { return discountPercent_; }
    double discountFixed() const { return discountFixed_; }
    bool isFixedDiscountMode() const { return isFixedDiscountMode_; }
    double maxDiscountPercent() const { return maxDiscountPercent_; }
    std::optional<Customer> selectedCustomer() const { return selectedCustomer_; }
    bool usePoints() const { return usePoints_; }
    qint64 pointsToUse() const { return pointsToUse_; }
    double pointsDiscount() const { return pointsDiscount_; }
    std::optional<PromoCode> appliedPromoCode() const { return appliedPromoCode_; }
    double promoDiscount() const { return promoDiscount_; }

    // ---- totals (each 0 for an empty cart), as of the last change ----
    const CartSummary& summary() const { return summary_; }
    double totalTTC() const { return summary_.gross; }
    double subtotalHT() const { return summary_.net; }
    double totalTax() const { return summary_.tax; }
    double itemCount() const { return summary_.itemCount; }
    // The global discount: fixed capped at the gross total, or a percentage.
    double discountAmount() const { return summary_.discount; }
    double finalTotal() const { return summary_.toPay; }
    // How many times the summary was worked out since creation (one per change): benchmarks and
    // tests hold the till to it.
    quint64 summaryComputations() const { return summaryComputations_; }

    // Cash given less the amount to pay, both as shown (to the cent): the change when 0 or more,
    // what is missing when below.
    static double cashBalance(double cashGiven, double toPay);

    // ---- payment ----
    // "cash", "card" or "check", and the amount handed over. The mode belongs to the till and stays
    // from sale to sale; the cash given belongs to the sale: a checkout, a cancelled sale, a cart
    // put on hold and the deletion of its last line take it with them (back to 0).
    QString paymentMode() const { return paymentMode_; }
    double cashGiven() const { return cashGiven_; }
    // What a checkout passes on: the cash given in cash mode, none in the other modes.
    std::optional<double> cashGivenForSale() const;
    // A mode chosen, the current one included, puts the cash given back to 0.
    void setPaymentMode(const QString& mode);
    void setCashGiven(double cash);

    // ---- discount, customer, points, promo code ----
    void setDiscountMode(bool fixed);
    void setDiscountPercent(double percent);
    void setDiscountFixed(double amount);
    void selectCustomer(const std::optional<Customer>& customer);
    void toggleUsePoints();
    // Answers the French reason of a refusal, or none when the code is applied.
    std::optional<QString> applyPromoCode(const QString& text);
    void removePromoCode();
    void loadMaxDiscount();
    void clearError();

    // ---- adding to the cart and changing lines ----
    // Every source of codes ends here; a code that arrives while a lookup runs is dropped.
    void addProductByBarcode(const QString& code);
    // The unit chooser's answer for `product`. A product that meanwhile took the prompt's place (a
    // phone scan) stays pending for a chooser of its own; likewise for the cancel of a chooser.
    void addProductWithUnit(const Product& product, const QString& unit);
    void cancelPendingProduct(std::optional<qint64> productId = std::nullopt);
    // The variant chooser's answer: an extra barcode, or none for the product itself.
    void confirmVariantSelection(const std::optional<ProductBarcode>& barcode);
    void cancelVariantSelection();
    // The unreferenced-product dialog's answer, for the code it showed (the pending code when none is
    // given). A code that meanwhile took the prompt's place stays pending for a dialog of its own.
    void addUnknownProductToCart(const QString& name, double quantity, double unitPrice,
                                 const std::optional<QString>& code = std::nullopt);
    void cancelUnknownBarcode(const std::optional<QString>& code = std::nullopt);
    void addFreeItemToCart(const QString& name, double quantity, double unitPrice);
    void removeItem(int index);
    void setQuantity(int index, double quantity);
    // "*n", "+n", "-n" (not below 1) or a number with "." or ","; answers the result (also when it is
    // 0 or less, then nothing is set), or none when the text is unreadable.
    std::optional<double> parseAndSetQuantity(int index, const QString& text);
    void setLineDiscountDa(int index, double amount);

    // ---- checkout and held carts ----
    // paymentMode is "cash", "card" or "check"; cashGiven the amount handed over, or none.
    SaleResult validateSale(const QString& paymentMode, std::optional<double> cashGiven);
    void clearCart();
    void holdCart();
    void loadHeldOrders();
    // True when the held cart is now in the cart; false for an unknown id or a non-empty cart.
    bool restoreHeldOrder(qint64 id);

signals:
    void changed();
    // The sale is over, stored or cancelled, right after the change it makes: what the cashier
    // typed for it and did not hand to the till (a promo code, a customer search) goes with it.
    void saleEnded();
    // A question for the cashier, asked when it arises and again when an answer leaves a newer one
    // of the same kind waiting (a phone scan that came while the dialog was open). The screen
    // answers with the matching operation above.
    void unitChoiceRequested(const kestrova::Product& product);
    void variantChoiceRequested(const kestrova::ProductWithVariant& lookup);
    void unknownProductRequested(const QString& code);

private:
    void setError(const QString& text);
    // Works the summary out, the promo code's value with it, then announces the change.
    void notify();
    void handleUnknownBarcode(const QString& code);
    void addVariantToCart(const Product& product, const std::optional<ProductBarcode>& barcode);
    void setPendingProduct(const Product& product);
    void addOrJoin(const CartItem& line);
    void warnIfLowStock(const CartItem& line);
    void deletePendingRecordOf(const CartItem& line);
    bool validIndex(int index) const { return index >= 0 && index < cart_.size(); }
    // Back to an empty sale, the cash given with it; the pending records of unreferenced lines go
    // only when asked.
    void resetSale(bool dropPendingRecords);
    // After a checkout refused for points spent elsewhere: the customer read again, the points off.
    void dropRefusedPoints(qint64 pointsLeft);
    void removeHeldOrder(qint64 id);

    DatabaseService& db_;
    QList<CartItem> cart_;
    QList<HeldOrder> held_;
    QString errorMessage_;
    std::optional<QDateTime> lastErrorAt_;
    bool isProcessing_ = false;
    std::optional<QString> pendingUnknownBarcode_;
    double discountPercent_ = 0;
    double discountFixed_ = 0;
    bool isFixedDiscountMode_ = true;
    double maxDiscountPercent_ = 10;
    std::optional<Customer> selectedCustomer_;
    bool usePoints_ = false;
    qint64 pointsToUse_ = 0;
    double pointsDiscount_ = 0;
    std::optional<PromoCode> appliedPromoCode_;
    double promoDiscount_ = 0;
    std::optional<Product> pendingUnitProduct_;
    std::optional<ProductWithVariant> pendingVariant_;
    QString paymentMode_ = QStringLiteral("cash");
    double cashGiven_ = 0;
    CartSummary summary_;
    quint64 summaryComputations_ = 0;
};

} // namespace kestrova
