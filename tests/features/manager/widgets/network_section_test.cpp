// The settings card of the database server follows the mode the program is in, as the till's
// connection badge does, whatever the number of waiting writes does meanwhile.
#include "core/database/database_service.h"
#include "core/database/db_config.h"
#include "core/database/server_schema.h"
#include "features/manager/widgets/network_section.h"
#include "shared/widgets/connection_status_badge.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

class NetworkSectionTest : public QObject {
    Q_OBJECT
private slots:
    // Offline with nothing waiting, online, offline again, online again: no write moves the count,
    // and at each switch the card reads the mode the badge reads.
    void theCardFollowsEverySwitchOfMode() {
        KESTROVA_REQUIRE_PG();
        DbConfig::clearServerIp();  // no periodic test of a server switches the mode behind the test's back
        TestDatabase db("sqlite");
        TestServerSchema server;
        std::shared_ptr<PgConnection> connection = server.connect();
        ServerSchema::ensure(*connection);

        QWidget window;
        auto* card = new NetworkSection(&window);
        auto* badge = new ConnectionStatusBadge(&window);
        window.show();
        QCOMPARE(db.service().pendingCount(), 0);
        QCOMPARE(card->statusText(), QString("Mode hors-ligne — SQLite local"));
        QCOMPARE(badge->badgeText(), QString("Hors ligne"));

        for (int round = 0; round < 2; ++round) {
            db.service().useServerConnectionForTesting(connection);
            QCOMPARE(db.service().mode(), DbMode::postgres);
            QTRY_COMPARE(badge->badgeText(), QString("En ligne"));
            QTRY_COMPARE(card->statusText(), QString("Connecté à PostgreSQL — "));

            db.service().reportServerLost("the test's server went away");
            QCOMPARE(db.service().mode(), DbMode::sqliteOffline);
            QTRY_COMPARE(badge->badgeText(), QString("Hors ligne"));
            QTRY_COMPARE(card->statusText(), QString("Mode hors-ligne — SQLite local"));
            QCOMPARE(db.service().pendingCount(), 0);
        }
    }
};

KESTROVA_TEST(NetworkSectionTest)
#include "network_section_test.moc"
