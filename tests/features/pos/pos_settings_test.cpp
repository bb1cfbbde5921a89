// The settings the till reads at start follow the live store when the connection mode changes.
#include "core/database/pg_connection.h"
#include "core/database/server_schema.h"
#include "features/pos/pos_provider.h"
#include "features/pos/pos_screen.h"
#include "test_database.h"
#include "test_registry.h"

#include <QLabel>
#include <QTest>

using namespace kestrova;

namespace {

// The local file as the till opens it, and a server of its own whose settings a test sets.
struct TwoStores {
    test::TestDatabase db;
    test::TestServerSchema server;
    std::shared_ptr<PgConnection> connection = server.connect();

    explicit TwoStores(const QString& key, const QString& serverValue) {
        ServerSchema::ensure(*connection);
        connection->exec("UPDATE config SET value = $1 WHERE key = $2", {serverValue, key});
    }
    void goOnline() { db.service().useServerConnectionForTesting(connection); }
};

} // namespace

class PosSettingsTest : public QObject {
    Q_OBJECT
private slots:
    // The till starts on the local file (10 %); the server allows 25 %. Each switch reads the
    // maximum again from the store that is now live, and a discount above it comes down.
    void maxDiscountFollowsTheLiveStore() {
        KESTROVA_REQUIRE_PG();
        TwoStores stores("max_discount_percent", "25");
        test::TestDatabase& db = stores.db;
        PosProvider pos;
        QTRY_COMPARE(pos.maxDiscountPercent(), 10.0);

        stores.goOnline();
        QCOMPARE(pos.maxDiscountPercent(), 25.0);
        pos.setDiscountPercent(25);
        QCOMPARE(pos.discountPercent(), 25.0);

        bool switched = false;
        db.service().recheckConnection([&](bool changed) { switched = changed; }, DatabaseService::Trigger::User);
        QTRY_VERIFY(switched);  // no server configured: back to the local file
        QCOMPARE(db.service().mode(), DbMode::sqliteOffline);
        QCOMPARE(pos.maxDiscountPercent(), 10.0);
        QCOMPARE(pos.discountPercent(), 10.0);
    }

    // The shop's name in the till's title follows the store that is live.
    void storeNameFollowsTheLiveStore() {
        KESTROVA_REQUIRE_PG();
        TwoStores stores("store_name", "Épicerie du Port");
        PosProvider pos;
        PosScreen screen(pos);
        const QString local = screen.storeName();
        QVERIFY(local != QLatin1String("Épicerie du Port"));

        stores.goOnline();
        QCOMPARE(screen.storeName(), QString("Épicerie du Port"));
        QCOMPARE(screen.findChild<QLabel*>("storeTitle")->text(), QString("— Épicerie du Port"));
    }
};

KESTROVA_TEST(PosSettingsTest)
#include "pos_settings_test.moc"
