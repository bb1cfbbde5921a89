// The way into the back office and out of it: the till stays the one screen below, and leaving
// shows one till with the cart as it was.
#include "app.h"
#include "core/models/product.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/product_repository.h"
#include "core/services/auth_service.h"
#include "features/manager/manager_login_screen.h"
#include "features/pos/pos_provider.h"
#include "features/pos/pos_screen.h"
#include "test_database.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace kestrova;

class BackOfficeRoutesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db_;

    static QStackedWidget* stack(App& app) { return app.findChild<QStackedWidget*>(); }
    static QWidget* top(App& app) { return stack(app)->currentWidget(); }
    // Screens still alive, those waiting for deletion left out.
    template <typename T>
    static int alive(App& app) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(app.findChildren<T*>().size());
    }
    static void openLogin(App& app) {
        auto* till = qobject_cast<PosScreen*>(top(app));
        QVERIFY(till);
        till->findChild<QToolButton*>("backOfficeButton")->click();
        QCOMPARE(app.currentRoute(), App::kManagerLogin);
    }
    static void logIn(App& app, const QString& password) {
        auto* login = qobject_cast<ManagerLoginScreen*>(top(app));
        QVERIFY(login);
        login->passwordField()->setText(password);
        login->loginButton()->click();
    }

private slots:
    void init() {
        db_ = std::make_unique<test::TestDatabase>();
        ConfigRepository().setValue(AuthService::kHashKey, DatabaseService::hashPassword("1234"));
        AuthService::instance().resetForTesting();
        Product p;
        p.barcode = "3000000000017";
        p.title = "Café moulu 250 g";
        p.retailPrice = 1250;
        p.stockQty = 10;
        ProductRepository().create(p);
    }
    void cleanup() {
        AuthService::instance().resetForTesting();
        db_.reset();
    }

    void backToTheTillKeepsTheCartAndOneTill() {
        App app;
        app.resize(1366, 768);
        app.show();
        app.pos().addProductByBarcode("3000000000017");
        QCOMPARE(app.pos().cartItems().size(), 1);
        openLogin(app);
        QCOMPARE(app.depth(), 2);
        qobject_cast<ManagerLoginScreen*>(top(app))->backButton()->click();
        QCOMPARE(app.currentRoute(), App::kTill);
        QCOMPARE(app.depth(), 1);
        QCOMPARE(alive<PosScreen>(app), 1);
        QCOMPARE(alive<ManagerLoginScreen>(app), 0);
        QCOMPARE(app.pos().cartItems().size(), 1);
        QCOMPARE(app.pos().cartItems().first().product.title, QString("Café moulu 250 g"));
    }

    void escapeOnTheLoginLeavesToo() {
        App app;
        app.show();
        openLogin(app);
        QTest::keyClick(qobject_cast<ManagerLoginScreen*>(top(app))->passwordField(), Qt::Key_Escape);
        QCOMPARE(app.currentRoute(), App::kTill);
        QCOMPARE(app.depth(), 1);
    }

    void theBackOfficeReplacesTheLoginAndBackLeavesIt() {
        App app;
        app.show();
        app.pos().addProductByBarcode("3000000000017");
        openLogin(app);
        logIn(app, "1234");
        QCOMPARE(app.currentRoute(), App::kManagerDashboard);
        QCOMPARE(app.depth(), 2);  // the till below, no login between
        QCOMPARE(alive<ManagerLoginScreen>(app), 0);
        app.back();
        QCOMPARE(app.currentRoute(), App::kTill);
        QCOMPARE(app.depth(), 1);
        QCOMPARE(alive<PosScreen>(app), 1);
        QCOMPARE(app.pos().cartItems().size(), 1);
        // Back again from that till leads nowhere.
        app.back();
        QCOMPARE(app.currentRoute(), App::kTill);
        QCOMPARE(app.depth(), 1);
    }

    void theLoginAloneLeavesForOneTill() {
        // As after a restore from a listed backup.
        App app;
        app.show();
        app.resetTo(App::kManagerLogin);
        QCOMPARE(app.depth(), 1);
        qobject_cast<ManagerLoginScreen*>(top(app))->backButton()->click();
        QCOMPARE(app.currentRoute(), App::kTill);
        QCOMPARE(app.depth(), 1);
        QCOMPARE(alive<PosScreen>(app), 1);
    }
};

KESTROVA_TEST(BackOfficeRoutesTest)
#include "back_office_routes_test.moc"
