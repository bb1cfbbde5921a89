// A return takes back what its sale gave the customer: a partial return then the rest of a sale
// of a customer with points, through the back office, on both stores; points spent meanwhile stay
// spent; the deletion of the returned sale moves nothing; the customer's card reads the figures,
// and the points a sale spent come back with its return.
#include "core/checkout/checkout_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/loyalty_repository.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/return_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "features/manager/back_office_fixture.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/customer_detail_dialog.h"

#include "test_database.h"
#include "test_registry.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

CartItem cartLine(const QString& barcode, double quantity) {
    CartItem line;
    line.product = *ProductRepository().findByBarcode(barcode);
    line.quantity = quantity;
    return line;
}

// Journal rows of the local file waiting for the server that write `table`.
qint64 journaled(TestDatabase& db, const QString& table) {
    return db.service()
        .sqliteAdapter()
        ->rawQuery("SELECT COUNT(*) AS n FROM sync_queue WHERE table_name = ? AND synced = 0", {table})
        .value(0)
        .value("n")
        .toLongLong();
}

double refundOf(DatabaseAdapter& db, qint64 saleId) {
    return db.rawQuery("SELECT SUM(total_refund) AS r FROM sale_returns WHERE sale_id = ?", {saleId})
        .value(0)
        .value("r")
        .toDouble();
}

} // namespace

class ReturnTakesBackTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 30))); }
    void cleanup() { Clock::reset(); }

    void returnAndDeletion_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("business");
        QTest::addColumn<qint64>("spentBetween");  // points the customer spends between the returns
        QTest::addColumn<qint64>("finalPoints");
        for (const QString& engine : hasPostgres() || qEnvironmentVariable("CI") == "true"
                                         ? QStringList{"sqlite", "postgres"}
                                         : QStringList{"sqlite"}) {
            QTest::newRow(qPrintable(engine + ": individual")) << engine << false << qint64(0) << qint64(200);
            // 8 000 of the 8 510 left after the first return are spent: the second return takes the
            // 510 that remain, not the 8 310 its lines earned.
            QTest::newRow(qPrintable(engine + ": business, points spent")) << engine << true << qint64(8000) << qint64(0);
        }
    }
    void returnAndDeletion() {
        QFETCH(QString, engine);
        QFETCH(bool, business);
        QFETCH(qint64, spentBetween);
        QFETCH(qint64, finalPoints);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        TestDatabase db(engine);
        addCatalogueProduct("6130000000011", "Huile Elio 5 L", 20, 0, "pcs", 2500);
        addCatalogueProduct("6130000000028", "Café moulu 1 kg", 20, 0, "pcs", 810);
        Customer c;
        c.name = business ? "Sarl Tafat" : "Nadia";
        c.loyaltyPoints = 200;
        if (business) {
            c.clientType = ClientType::business;
            c.companyName = "Sarl Tafat";
        }
        const qint64 customerId = CustomerRepository().create(c);

        // 4 × 2 500 + 810 = 10 810 gross, paid 9 242,55 after the discount; 10 810 points earned.
        CheckoutRequest request;
        request.lines = {cartLine("6130000000011", 4), cartLine("6130000000028", 1)};
        request.paymentMode = "cash";
        request.cashGiven = 10000;
        request.customer = CustomerRepository().findById(customerId);
        request.discountAmount = 1567.45;
        const SaleResult sold = CheckoutService().checkout(request);
        const qint64 saleId = *sold.sale.id;
        QCOMPARE(CustomerRepository().findById(customerId)->loyaltyPoints, qint64(11010));
        QCOMPARE(CustomerRepository().findById(customerId)->totalSpent, 9242.55);
        const Rows lines = SaleRepository().getSaleItemsWithProducts(saleId);
        const qint64 oilLine = lines[0].value("id").toLongLong();
        const qint64 coffeeLine = lines[1].value("id").toLongLong();

        ManagerProvider manager;
        manager.loadCustomers();
        const qint64 customersJournaled = journaled(db, "customers");
        const qint64 movementsJournaled = journaled(db, "loyalty_transactions");
        // One oil of four: 2 500 of the 10 810 returned, 2 500 points back; the refund leaves the total.
        QVERIFY(manager.processReturn({{oilLine, std::nullopt, 1.0}}, "Bouteille abîmée", saleId));
        Customer now = *CustomerRepository().findById(customerId);
        QCOMPARE(now.loyaltyPoints, qint64(8510));
        const double firstRefund = refundOf(db.adapter(), saleId);
        QVERIFY(firstRefund > 2000 && firstRefund < 2500);
        QCOMPARE(now.totalSpent, 9242.55 - firstRefund);
        // The customers tab's list shows it without being asked again.
        QCOMPARE(manager.customers().value(0).loyaltyPoints, qint64(8510));
        // Offline, the journal carries the customer's counters and the movement with the return.
        if (engine == "sqlite") {
            QVERIFY(journaled(db, "customers") >= customersJournaled + 2);
            QCOMPARE(journaled(db, "loyalty_transactions"), movementsJournaled + 1);
        }

        if (spentBetween > 0) QCOMPARE(LoyaltyService::instance().redeemPoints(customerId, spentBetween), spentBetween * 0.5);
        // The rest: the sale is cancelled, every point it earned is taken back as far as the
        // balance allows, and the total spent on it is gone.
        QVERIFY(manager.processReturn({{oilLine, std::nullopt, 3.0}, {coffeeLine, std::nullopt, 1.0}}, "Annulation",
                                      saleId));
        QVERIFY(SaleRepository().getSaleById(saleId)->isCancelled);
        QCOMPARE(refundOf(db.adapter(), saleId), 9242.55);
        now = *CustomerRepository().findById(customerId);
        QCOMPARE(now.loyaltyPoints, finalPoints);
        QCOMPARE(now.totalSpent, 0.0);

        const auto corrections = [&] {
            QList<qint64> points;
            for (const LoyaltyTransaction& t : LoyaltyRepository().getByCustomer(customerId))
                if (t.reason == LoyaltyReason::manualAdjust) points.prepend(t.points);
            return points;
        };
        QCOMPARE(corrections(), (QList<qint64>{-2500, -(8510 - spentBetween - finalPoints)}));

        // The deletion of the returned sale takes nothing back a second time.
        manager.deleteSale(saleId);
        QVERIFY(!SaleRepository().getSaleById(saleId));
        now = *CustomerRepository().findById(customerId);
        QCOMPARE(now.loyaltyPoints, finalPoints);
        QCOMPARE(now.totalSpent, 0.0);
        QCOMPARE(corrections().size(), 2);

        CustomerDetailDialog card(manager, now);
        card.show();
        QCOMPARE(card.findChild<QLabel*>("headerPoints")->text(), QString("★ %1 pts").arg(finalPoints));
        QCOMPARE(card.findChild<QLabel*>("headerSpent")->text(),
                 "Total dépensé : " + formatters::formatCurrency(0, "DA"));
        QTRY_COMPARE(card.findChild<QStackedWidget*>("salesPane")->currentIndex(), 1);  // "Aucun achat enregistré"
    }

    // A sale paid partly with points, returned whole through the back office: the points come back
    // before the earned ones go, and the customer's card lists both corrections under its points.
    void cardShowsThePointsGivenBack_data() { addEngineRows(); }
    void cardShowsThePointsGivenBack() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        addCatalogueProduct("6130000000011", "Huile Elio 5 L", 20, 0, "pcs", 300);
        Customer c;
        c.name = "Nadia";
        c.loyaltyPoints = 200;
        const qint64 customerId = CustomerRepository().create(c);
        CheckoutRequest request;
        request.lines = {cartLine("6130000000011", 1)};
        request.paymentMode = "cash";
        request.customer = CustomerRepository().findById(customerId);
        request.pointsToUse = 200;
        request.pointsDiscount = 100;
        const qint64 saleId = *CheckoutService().checkout(request).sale.id;
        const qint64 line = SaleRepository().getSaleItemsWithProducts(saleId).value(0).value("id").toLongLong();

        ManagerProvider manager;
        QVERIFY(manager.processReturn({{line, std::nullopt, 1.0}}, "Annulation", saleId));
        const Customer now = *CustomerRepository().findById(customerId);
        QCOMPARE(now.loyaltyPoints, qint64(200));

        CustomerDetailDialog card(manager, now);
        card.show();
        QCOMPARE(card.findChild<QLabel*>("headerPoints")->text(), QString("★ 200 pts"));
        auto* pane = card.findChild<QStackedWidget*>("pointsPane");
        QTRY_COMPARE(pane->currentIndex(), 2);
        QStringList rows;
        for (QWidget* row : pane->findChildren<QWidget*>("historyRow")) {
            QStringList texts;
            for (QLabel* l : row->findChildren<QLabel*>())
                if (!l->text().isEmpty()) texts << l->text();
            rows << texts.join('|');
        }
        // Newest first: the take-back, the points given back, then the sale's own movements.
        QCOMPARE(rows, (QStringList{"Ajustement|2026-12-15|-300", "Ajustement|2026-12-15|+200", "Achat|2026-12-15|+300",
                                    "Utilisation|2026-12-15|-200"}));
    }

    // What a partial return takes back adds up, return after return, to what the sale earned.
    void pointsShares_data() {
        QTest::addColumn<qint64>("earned");
        QTest::addColumn<QList<double>>("returned");  // line values of successive returns, of 300
        QTest::addColumn<QList<qint64>>("taken");
        QTest::newRow("thirds") << qint64(100) << QList<double>{100, 100, 100} << QList<qint64>{33, 33, 34};
        QTest::newRow("half then rest") << qint64(7) << QList<double>{150, 150} << QList<qint64>{3, 4};
        QTest::newRow("nothing earned") << qint64(0) << QList<double>{300} << QList<qint64>{0};
    }
    void pointsShares() {
        QFETCH(qint64, earned);
        QFETCH(QList<double>, returned);
        QFETCH(QList<qint64>, taken);
        double before = 0;
        for (qsizetype i = 0; i < returned.size(); ++i) {
            const bool last = i == returned.size() - 1;
            QCOMPARE(RefundPricing::pointsOfReturn(earned, 300, before, returned[i], last), taken[i]);
            before += returned[i];
        }
    }
};

KESTROVA_TEST(ReturnTakesBackTest)
#include "return_takes_back_test.moc"
