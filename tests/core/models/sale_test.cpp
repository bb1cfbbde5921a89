// Sale and SaleItem read rows and phone-link JSON strictly, and write the row maps back.
#include "core/models/row_reader.h"
#include "core/models/sale.h"
#include "core/models/sale_item.h"
#include "test_registry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace kestrova;

namespace {
QVariantMap json(const char* text) { return QJsonDocument::fromJson(text).object().toVariantMap(); }

QVariantMap saleRow() {
    return {{"id", qint64(7)},          {"date_time", "2024-05-01T10:00:00.000"},
            {"total_amount", 150.5},    {"tax_amount", qint64(20)},
            {"discount_amount", 0.0},   {"payment_mode", "cash"},
            {"cash_given", 200.0},      {"change_given", 49.5},
            {"notes", QVariant()},      {"is_cancelled", qint64(0)},
            {"cancelled_at", QVariant()}, {"cancellation_reason", QVariant()}};
}
} // namespace

class SaleRecordTest : public QObject {
    Q_OBJECT
private slots:
    void saleReadsRowAndRoundTrips() {
        const Sale s = Sale::fromMap(saleRow());
        QCOMPARE(*s.id, qint64(7));
        QCOMPARE(s.taxAmount, 20.0);
        QVERIFY(!s.notes);
        QCOMPARE(*s.changeGiven, 49.5);
        const QVariantMap back = s.toMap();
        QCOMPARE(back.keys().size(), Sale::columns().size());
        for (const QString& key : Sale::columns()) QVERIFY2(back.contains(key), qPrintable(key));
        QCOMPARE(Sale::fromMap(back).toMap(), back);
        QCOMPARE(back.value("is_cancelled").typeId(), QMetaType::LongLong);
    }

    void saleCancelledFlag_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("0") << QVariant(qint64(0)) << false;
        QTest::newRow("1") << QVariant(qint64(1)) << true;
        QTest::newRow("2") << QVariant(qint64(2)) << true;
        QTest::newRow("0.5") << QVariant(0.5) << true;
    }
    void saleCancelledFlag() {
        QFETCH(QVariant, value);
        QFETCH(bool, cancelled);
        QVariantMap row = saleRow();
        if (value.isValid()) row["is_cancelled"] = value; else row.remove("is_cancelled");
        QCOMPARE(Sale::fromMap(row).isCancelled, cancelled);
    }

    void unstoredSaleMapHasNoIdAndNulls() {
        Sale s;
        s.dateTime = "2024-05-01T10:00:00.000";
        s.paymentMode = "card";
        const QVariantMap m = s.toMap();
        QVERIFY(!m.contains("id"));
        QVERIFY(m.contains("cash_given"));
        QVERIFY(m.value("cash_given").isNull());
    }

    // Every wrong kind or missing required key refuses the whole record.
    void badMapsAreRefused_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");  // invalid QVariant: the key is removed
        QTest::newRow("sale no date") << "sale" << "date_time" << QVariant();
        QTest::newRow("sale null total") << "sale" << "total_amount" << QVariant::fromValue(nullptr);
        QTest::newRow("sale total as text") << "sale" << "total_amount" << QVariant("150");
        QTest::newRow("sale mode as number") << "sale" << "payment_mode" << QVariant(qint64(1));
        QTest::newRow("sale fractional id") << "sale" << "id" << QVariant(2.5);
        QTest::newRow("sale cancelled as bool") << "sale" << "is_cancelled" << QVariant(true);
        QTest::newRow("line no quantity") << "line" << "quantity" << QVariant();
        QTest::newRow("line price as text") << "line" << "unit_price" << QVariant("3");
        QTest::newRow("line free item true") << "line" << "is_free_item" << QVariant(true);
        QTest::newRow("line product as text") << "line" << "product_id" << QVariant("12");
        QTest::newRow("line title as number") << "line" << "title" << QVariant(qint64(5));
    }
    void badMapsAreRefused() {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QVariantMap map = record == "sale" ? saleRow()
                                           : QVariantMap{{"quantity", 1.0}, {"unit_price", 2.0}};
        if (value.isValid()) map[key] = value; else map.remove(key);
        if (record == "sale") QVERIFY_THROWS_EXCEPTION(InvalidRecord, Sale::fromMap(map));
        else QVERIFY_THROWS_EXCEPTION(InvalidRecord, SaleItem::fromMap(map));
    }

    // A phone line read from JSON: integers where numbers are due, defaults for what it leaves out.
    void phoneLineReadsWithDefaults() {
        const SaleItem i = SaleItem::fromMap(json(R"({"quantity": 2, "unit_price": 150, "product_id": 4,
                                                     "sale_id": null, "extra": "ignored"})"));
        QCOMPARE(i.quantity, 2.0);
        QCOMPARE(*i.productId, qint64(4));
        QVERIFY(!i.saleId);
        QCOMPARE(i.saleUnit, QString("piece"));
        QCOMPARE(i.unitMultiplier, 1.0);
        QCOMPARE(i.taxRate, 0.0);
        QCOMPARE(i.discount, 0.0);
        QCOMPARE(i.catalogPrice, 0.0);
        QVERIFY(!i.isFreeItem);
        const QVariantMap m = i.toMap();
        QVERIFY(!m.contains("id"));
        QVERIFY(!m.contains("sale_id"));
        QCOMPARE(m.value("is_free_item"), QVariant(qint64(0)));
        QCOMPARE(SaleItem::fromMap(json(R"({"quantity": 1, "unit_price": 1, "is_free_item": 2})")).isFreeItem, false);
        QCOMPARE(SaleItem::fromMap(json(R"({"quantity": 1, "unit_price": 1, "is_free_item": 1})")).isFreeItem, true);
    }

    void phoneSaleReads() {
        const Sale s = Sale::fromMap(json(R"({"date_time": "2024-05-01T10:00:00.000", "total_amount": 1500,
                                             "tax_amount": 0, "payment_mode": "cash", "cash_given": null})"));
        QVERIFY(!s.id);
        QCOMPARE(s.totalAmount, 1500.0);
        QCOMPARE(s.discountAmount, 0.0);
        QVERIFY(!s.cashGiven);
        QCOMPARE(s.toString(), QString("Sale(id: null, dateTime: 2024-05-01T10:00:00.000, total: 1500, mode: cash)"));
    }
};

KESTROVA_TEST(SaleRecordTest)
#include "sale_test.moc"
