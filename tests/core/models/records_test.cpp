// Strict reads of every record, their defaults, and the toMap/fromMap round trip.
#include "core/models/customer.h"
#include "core/models/expense.h"
#include "core/models/loyalty_transaction.h"
#include "core/models/product.h"
#include "core/models/product_barcode.h"
#include "core/models/promo_code.h"
#include "core/models/row_reader.h"
#include "core/models/unknown_product_group.h"
#include "test_registry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>

using namespace kestrova;

namespace {

QVariantMap productRow() {
    return {{"id", qint64(7)},          {"barcode", "4006381333931"}, {"title", "Lait"},
            {"purchase_price", 80.0},   {"retail_price", 100.0},      {"tax_rate", 0.19},
            {"stock_qty", 12.5},        {"min_stock", 5.0},           {"category", "Frais"},
            {"unit", "L"},              {"created_at", "2024-03-05T09:00:00.000"},
            {"updated_at", "2024-03-06T10:00:00.000"}, {"unit_type", "piece"},
            {"pack_enabled", qint64(1)}, {"pack_name", "Pack 6"},     {"pack_quantity", qint64(6)},
            {"pack_price", 550.0},      {"carton_enabled", qint64(0)}, {"carton_name", "Carton"},
            {"carton_quantity", qint64(4)}, {"carton_price", QVariant()}};
}

QVariantMap barcodeRow() {
    return {{"id", qint64(3)}, {"product_id", qint64(7)}, {"barcode", "LAIT-6"}, {"label", "Pack"},
            {"quantity", 6.0}, {"price_override", 540.0}, {"notes", QVariant()},
            {"created_at", "2024-03-05T09:00:00.000"}};
}

QVariantMap customerRow() {
    return {{"id", qint64(1)},          {"name", "Amina"},        {"phone", "0550"},
            {"email", QVariant()},      {"loyalty_points", qint64(320)}, {"total_spent", 1500.5},
            {"discount_rate", 0.05},    {"notes", QVariant()},    {"created_at", "2024-01-01T08:00:00.000"},
            {"updated_at", "2024-01-02T08:00:00.000"}, {"client_type", "business"},
            {"company_name", "SARL A"}, {"tax_id", "NIF1"},       {"default_discount_type", "fixed_da"},
            {"default_discount_value", 200.0}};
}

QVariantMap transactionRow() {
    return {{"id", qint64(9)}, {"customer_id", qint64(1)}, {"sale_id", qint64(4)}, {"points", qint64(-30)},
            {"reason", "redemption"}, {"created_at", "2024-01-02T08:00:00.000"}};
}

QVariantMap promoRow() {
    return {{"id", qint64(2)},           {"code", "PRO10"},          {"business_id", qint64(1)},
            {"business_name", "Amina"},  {"discount_type", "percent"}, {"discount_value", 10.0},
            {"points_per_use", 1.5},     {"customer_points_per_use", 2.0}, {"max_uses", qint64(3)},
            {"uses_count", qint64(1)},   {"valid_from", "2024-01-01"}, {"valid_until", "2024-12-31"},
            {"is_active", qint64(1)},    {"created_at", "2024-01-01T08:00:00.000"}};
}

QVariantMap expenseRow() {
    return {{"id", qint64(5)},       {"date", "2024-03-05"},  {"category", "fournisseur"},
            {"label", "Livraison"},  {"amount", 1200.0},      {"payment_mode", "cash"},
            {"notes", QVariant()},   {"created_at", "2024-03-05T09:00:00.000"}};
}

using Reader = std::function<void(const QVariantMap&)>;

Reader readerFor(const QString& record) {
    if (record == "Product") return [](const QVariantMap& m) { Product::fromMap(m); };
    if (record == "ProductBarcode") return [](const QVariantMap& m) { ProductBarcode::fromMap(m); };
    if (record == "Customer") return [](const QVariantMap& m) { Customer::fromMap(m); };
    if (record == "LoyaltyTransaction") return [](const QVariantMap& m) { LoyaltyTransaction::fromMap(m); };
    if (record == "PromoCode") return [](const QVariantMap& m) { PromoCode::fromMap(m); };
    return [](const QVariantMap& m) { Expense::fromMap(m); };
}

QVariantMap rowFor(const QString& record) {
    if (record == "Product") return productRow();
    if (record == "ProductBarcode") return barcodeRow();
    if (record == "Customer") return customerRow();
    if (record == "LoyaltyTransaction") return transactionRow();
    if (record == "PromoCode") return promoRow();
    return expenseRow();
}

QVariantMap fromJson(const char* json) { return QJsonDocument::fromJson(json).object().toVariantMap(); }

} // namespace

class RecordsTest : public QObject {
    Q_OBJECT
private slots:
    // A value of the wrong kind, or a missing required key, refuses the whole record.
    void strictReads_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");  // invalid QVariant: the key is removed
        QTest::newRow("text for a number") << "Product" << "retail_price" << QVariant("100");
        QTest::newRow("number for a text") << "Product" << "barcode" << QVariant(qint64(123));
        QTest::newRow("fraction for an integer") << "Product" << "pack_quantity" << QVariant(2.5);
        QTest::newRow("whole fraction for an integer") << "Product" << "pack_quantity" << QVariant(2.0);
        QTest::newRow("bool for a flag") << "Product" << "pack_enabled" << QVariant(true);
        QTest::newRow("fraction for a flag") << "Product" << "carton_enabled" << QVariant(1.0);
        QTest::newRow("text for a flag") << "Product" << "pack_enabled" << QVariant("1");
        QTest::newRow("required missing") << "Product" << "title" << QVariant();
        QTest::newRow("required null") << "Product" << "stock_qty" << QVariant::fromValue(nullptr);
        QTest::newRow("barcode product id fraction") << "ProductBarcode" << "product_id" << QVariant(7.5);
        QTest::newRow("barcode created_at missing") << "ProductBarcode" << "created_at" << QVariant();
        QTest::newRow("customer points fraction") << "Customer" << "loyalty_points" << QVariant(1.5);
        QTest::newRow("customer points whole fraction") << "Customer" << "loyalty_points" << QVariant(15.0);
        QTest::newRow("customer name missing") << "Customer" << "name" << QVariant();
        QTest::newRow("customer type number") << "Customer" << "client_type" << QVariant(qint64(1));
        QTest::newRow("movement points text") << "LoyaltyTransaction" << "points" << QVariant("10");
        QTest::newRow("movement reason missing") << "LoyaltyTransaction" << "reason" << QVariant();
        QTest::newRow("promo active bool") << "PromoCode" << "is_active" << QVariant(false);
        QTest::newRow("promo max uses fraction") << "PromoCode" << "max_uses" << QVariant(2.5);
        QTest::newRow("promo valid_from missing") << "PromoCode" << "valid_from" << QVariant();
        QTest::newRow("expense amount text") << "Expense" << "amount" << QVariant("12,5");
        QTest::newRow("expense category missing") << "Expense" << "category" << QVariant();
    }
    void strictReads() {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QVariantMap row = rowFor(record);
        readerFor(record)(row);  // the fixture itself reads
        if (value.isValid()) row.insert(key, value);
        else row.remove(key);
        QVERIFY_THROWS_EXCEPTION(InvalidRecord, readerFor(record)(row));
    }

    void roundTrips() {
        // Each record's map reads back to the same map: every stored field survives.
        for (const QString record : {"Product", "ProductBarcode", "Customer", "LoyaltyTransaction", "PromoCode", "Expense"}) {
            QVariantMap row = rowFor(record);
            QVariantMap back;
            if (record == "Product") back = Product::fromMap(row).toMap();
            else if (record == "ProductBarcode") back = ProductBarcode::fromMap(row).toMap();
            else if (record == "Customer") back = Customer::fromMap(row).toMap();
            else if (record == "LoyaltyTransaction") back = LoyaltyTransaction::fromMap(row).toMap();
            else if (record == "PromoCode") { back = PromoCode::fromMap(row).toMap(); row.remove("business_name"); }
            else back = Expense::fromMap(row).toMap();
            QCOMPARE(back, row);
        }
    }

    void toMapWritesEveryColumn() {
        Product p = Product::fromMap(productRow());
        p.id.reset();
        p.category.reset();
        const QVariantMap m = p.toMap();
        QVERIFY(!m.contains("id"));
        QVERIFY(m.contains("category") && m.value("category").isNull());
        QCOMPARE(m.value("pack_enabled").typeId(), int(QMetaType::LongLong));
        QCOMPARE(m.value("pack_quantity").typeId(), int(QMetaType::LongLong));
        QCOMPARE(m.value("stock_qty").typeId(), int(QMetaType::Double));
        QStringList columns = Product::columns();
        columns.removeOne("id");
        columns.sort();
        QCOMPARE(QStringList(m.keys()), columns);
    }

    void productDefaults() {
        QVariantMap row = productRow();
        for (const char* key : {"unit", "unit_type", "pack_name", "carton_name", "pack_quantity", "carton_quantity",
                                "pack_enabled", "category", "pack_price"})
            row.insert(key, QVariant());
        row.remove("id");
        const Product p = Product::fromMap(row);
        QCOMPARE(p.unit, QStringLiteral("pcs"));
        QCOMPARE(p.unitType, QStringLiteral("piece"));
        QCOMPARE(p.packName, QStringLiteral("Pack"));
        QCOMPARE(p.cartonName, QStringLiteral("Carton"));
        QCOMPARE(p.packQuantity, 1);
        QCOMPARE(p.cartonQuantity, 1);
        QVERIFY(!p.packEnabled);
        QVERIFY(!p.id && !p.category && !p.packPrice);
        QVERIFY(p.variants.isEmpty());
    }

    void flagsReadOnlyOne() {
        QVariantMap row = productRow();
        row.insert("pack_enabled", qint64(2));
        QVERIFY(!Product::fromMap(row).packEnabled);
        QVariantMap promo = promoRow();
        promo.remove("is_active");
        QVERIFY(PromoCode::fromMap(promo).isActive);
        promo.insert("is_active", qint64(0));
        QVERIFY(!PromoCode::fromMap(promo).isActive);
    }

    void jsonObjectsReadThroughTheSameCode() {
        // The JSON reader gives 2.0 as the integer 2, so a phone's 2.0 is an integer like 2.
        const auto product = Product::fromMap(fromJson(
            R"({"barcode":"ABC","title":"T","purchase_price":10,"retail_price":12.5,"tax_rate":0,
                "stock_qty":3,"min_stock":1,"created_at":"c","updated_at":"u","pack_quantity":2.0,"pack_enabled":1})"));
        QCOMPARE(product.stockQty, 3.0);
        QCOMPARE(product.packQuantity, 2);
        QVERIFY(product.packEnabled);
        QVERIFY_THROWS_EXCEPTION(InvalidRecord,
                                 Product::fromMap(fromJson(R"({"barcode":"ABC","title":"T","purchase_price":10,
                                    "retail_price":12,"tax_rate":0,"stock_qty":3,"min_stock":1,"created_at":"c",
                                    "updated_at":"u","pack_enabled":true})")));
        QVERIFY_THROWS_EXCEPTION(InvalidRecord,
                                 Customer::fromMap(fromJson(R"({"name":"A","created_at":"c","updated_at":"u",
                                    "loyalty_points":null, "total_spent":"12"})")));
    }

    void customerEnums() {
        QVariantMap row = customerRow();
        row.insert("client_type", "Business");
        row.insert("default_discount_type", QVariant());
        const Customer c = Customer::fromMap(row);
        QCOMPARE(c.clientType, ClientType::individual);
        QCOMPARE(c.defaultDiscountType, DiscountType::none);
        QCOMPARE(c.toMap().value("default_discount_type").toString(), QStringLiteral("none"));
        QCOMPARE(Customer::fromMap(customerRow()).toMap().value("default_discount_type").toString(),
                 QStringLiteral("fixed_da"));
        QCOMPARE(logText(DiscountType::fixedDa), QStringLiteral("DiscountType.fixedDa"));
    }

    void customerCopyWithKeepsCountersAndUngivenFields() {
        const Customer c = Customer::fromMap(customerRow());
        const Customer copy = c.copyWith({.name = QStringLiteral("Amina B"), .companyName = std::nullopt});
        QCOMPARE(copy.name, QStringLiteral("Amina B"));
        QCOMPARE(copy.companyName, c.companyName);
        QCOMPARE(copy.loyaltyPoints, c.loyaltyPoints);
        QCOMPARE(copy.totalSpent, c.totalSpent);
        QCOMPARE(copy.id, c.id);
    }

    void productCopyWith() {
        const Product p = Product::fromMap(productRow());
        const Product copy = p.copyWith({.barcode = QStringLiteral("NEW"), .variants = QList{ProductBarcode::fromMap(barcodeRow())}});
        QCOMPARE(copy.barcode, QStringLiteral("NEW"));
        QCOMPARE(copy.id, p.id);
        QCOMPARE(copy.title, p.title);
        QCOMPARE(copy.variants.size(), 1);
        QVERIFY(!copy.toMap().contains("variants"));
        const ProductBarcode b = ProductBarcode::fromMap(barcodeRow()).copyWith({.quantity = 12.0, .priceOverride = std::nullopt});
        QCOMPARE(b.quantity, 12.0);
        QCOMPARE(b.priceOverride, std::optional<double>(540.0));
        QCOMPARE(b.id, std::optional<qint64>(3));
    }

    void reasonsAndCategoriesFallBack() {
        QVariantMap t = transactionRow();
        t.insert("reason", "gift");
        const auto movement = LoyaltyTransaction::fromMap(t);
        QCOMPARE(movement.reason, LoyaltyReason::manualAdjust);
        QCOMPARE(movement.toMap().value("reason").toString(), QStringLiteral("manual_adjust"));
        t.remove("sale_id");
        QVERIFY(LoyaltyTransaction::fromMap(t).toMap().value("sale_id").isNull());
        QVERIFY(LoyaltyTransaction::fromMap(t).toMap().contains("sale_id"));

        QVariantMap e = expenseRow();
        e.insert("category", "Loyer");
        const auto expense = Expense::fromMap(e);
        QCOMPARE(expense.category, ExpenseCategory::other);
        QCOMPARE(expense.toMap().value("category").toString(), QStringLiteral("autre"));
        e.insert("category", "charges_fixes");
        QCOMPARE(Expense::fromMap(e).category, ExpenseCategory::fixedCosts);
    }

    void unknownGroup() {
        const auto g = UnknownProductGroup::fromMap(
            {{"scanned_barcode", "X1"}, {"name", QVariant()}, {"total_qty", qint64(6)}, {"last_unit_price", 120.0},
             {"sale_count", 3.9}, {"last_id", qint64(40)}});
        QCOMPARE(g.name, QStringLiteral("Divers"));
        QCOMPARE(g.totalQty, 6.0);
        QCOMPARE(g.saleCount, 3);
        QVERIFY_THROWS_EXCEPTION(InvalidRecord, UnknownProductGroup::fromMap({{"scanned_barcode", "X1"}}));
    }

    void promoRules_data() {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<double>("discount");
        // The clock is fixed at 2024-06-15 14:30.
        QTest::newRow("percent") << QVariantMap{} << 250.0 << true << 25.0;
        QTest::newRow("fixed capped by amount") << QVariantMap{{"discount_type", "fixed_da"}, {"discount_value", 300.0}} << 250.0 << true << 250.0;
        QTest::newRow("negative amount") << QVariantMap{} << -5.0 << true << 0.0;
        QTest::newRow("zero amount") << QVariantMap{} << 0.0 << true << 0.0;
        QTest::newRow("percent over 100 capped") << QVariantMap{{"discount_value", 150.0}} << 80.0 << true << 80.0;
        QTest::newRow("negative value gives 0") << QVariantMap{{"discount_value", -10.0}} << 80.0 << true << 0.0;
        QTest::newRow("uses exhausted") << QVariantMap{{"uses_count", qint64(3)}} << 250.0 << false << 0.0;
        QTest::newRow("no limit") << QVariantMap{{"max_uses", QVariant()}, {"uses_count", qint64(999)}} << 250.0 << true << 25.0;
        QTest::newRow("inactive") << QVariantMap{{"is_active", qint64(0)}} << 250.0 << false << 0.0;
        QTest::newRow("valid until yesterday") << QVariantMap{{"valid_until", "2024-06-14"}} << 250.0 << false << 0.0;
        QTest::newRow("valid until today") << QVariantMap{{"valid_until", "2024-06-15"}} << 250.0 << false << 0.0;
        QTest::newRow("valid until tomorrow") << QVariantMap{{"valid_until", "2024-06-16"}} << 250.0 << true << 25.0;
        QTest::newRow("no end") << QVariantMap{{"valid_until", QVariant()}} << 250.0 << true << 25.0;
        QTest::newRow("start in the future is not tested") << QVariantMap{{"valid_from", "2030-01-01"}} << 250.0 << true << 25.0;
        QTest::newRow("unreadable end") << QVariantMap{{"valid_until", "bientôt"}} << 250.0 << false << 0.0;
        QTest::newRow("case of percent matters") << QVariantMap{{"discount_type", "Percent"}} << 250.0 << true << 10.0;
    }
    void promoRules() {
        QFETCH(QVariantMap, changes);
        QFETCH(double, amount);
        QFETCH(bool, usable);
        QFETCH(double, discount);
        QVariantMap row = promoRow();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) row.insert(it.key(), it.value());
        const PromoCode code = PromoCode::fromMap(row);
        const QDateTime now(QDate(2024, 6, 15), QTime(14, 30));
        QCOMPARE(code.isUsable(now), usable);
        QCOMPARE(code.computeDiscount(amount, now), discount);
    }

    void logTexts() {
        QCOMPARE(Product::fromMap(productRow()).toString(),
                 QStringLiteral("Product(id: 7, barcode: 4006381333931, title: Lait, stock: 12.5)"));
        QCOMPARE(Customer::fromMap(customerRow()).toString(),
                 QStringLiteral("Customer(id: 1, name: Amina, phone: 0550, type: business, points: 320)"));
        QCOMPARE(LoyaltyTransaction::fromMap(transactionRow()).toString(),
                 QStringLiteral("LoyaltyTransaction(id: 9, customerId: 1, points: -30, reason: redemption)"));
    }
};

KESTROVA_TEST(RecordsTest)
#include "records_test.moc"
