/*
 * Fills the test's local database with rows that a test then drives the till over. Products and
 * extra barcodes are inserted through the adapter, customers and promo codes through their
 * repositories. A product comes first, since its extra barcodes take the id it returns.
 */
#include "shop_fixture.h"

#include "core/models/promo_code.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/utils/clock.h"

namespace kestrova::test {

// db is declared before pos, so the database is set up before the provider and outlives it.
Shop::Shop() : pos(std::make_unique<PosProvider>()) { pos->loadMaxDiscount(); }

Product Shop::addProduct(const QString& barcode, double retailPrice, const std::function<void(Product&)>& adjust) {
    Product p;
    p.barcode = barcode;
    p.title = QStringLiteral("Produit ") + barcode;
    p.retailPrice = retailPrice;
    p.purchasePrice = retailPrice / 2;
    p.stockQty = 100;
    p.createdAt = p.updatedAt = nowIso();
    // Runs after the defaults, so it can override any of them, stock of 100 included.
    if (adjust) adjust(p);
    p.id = db.adapter().insert(QStringLiteral("products"), p.toMap());
    return p;
}

void Shop::addExtraBarcode(qint64 productId, const QString& code, std::optional<QString> label, double quantity,
                           std::optional<double> priceOverride) {
    ProductBarcode b;
    b.productId = productId;
    b.barcode = code;
    b.label = std::move(label);
    b.quantity = quantity;
    b.priceOverride = priceOverride;
    b.createdAt = nowIso();
    db.adapter().insert(QStringLiteral("product_barcodes"), b.toMap());
}

Customer Shop::addCustomer(const QString& name, qint64 points, const std::function<void(Customer&)>& adjust) {
    Customer c;
    c.name = name;
    c.loyaltyPoints = points;
    c.createdAt = c.updatedAt = nowIso();
    if (adjust) adjust(c);
    c.id = CustomerRepository().create(c);
    return c;
}

qint64 Shop::addPromoCode(const QString& code, const QString& type, double value) {
    // The owner is stored first for its id, so each code also adds a customer row.
    Customer owner = addCustomer(QStringLiteral("Société ") + code, 0,
                                 [](Customer& c) { c.clientType = ClientType::business; });
    PromoCode promo;
    promo.code = code;
    promo.businessId = *owner.id;
    promo.discountType = type;
    promo.discountValue = value;
    promo.validFrom = dayText(Clock::today().addDays(-1));
    promo.createdAt = nowIso();
    return PromoCodeRepository().create(promo);
}

void Shop::breakTable(const QString& table, const QString& operation) {
    // For "sales" and "INSERT" this creates broken_sales_INSERT; ABORT undoes the failing
    // statement.
    db.adapter().execute(QStringLiteral("CREATE TRIGGER broken_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                             .arg(table, operation));
}

void Shop::repairTable(const QString& table, const QString& operation) {
    // Takes the same pair as breakTable, because the trigger's name is rebuilt from it.
    db.adapter().execute(QStringLiteral("DROP TRIGGER broken_%1_%2").arg(table, operation));
}

// The query must return at least one row, as COUNT(*) does.
qint64 Shop::count(const QString& sql) { return db.adapter().rawQuery(sql).first().first().toLongLong(); }

} // namespace kestrova::test
