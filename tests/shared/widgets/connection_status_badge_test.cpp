// The connection badge and its dialog, driven offscreen: the texts of each mode, the waiting
// count, and the forced test that brings the till back to a server of the test's own.
#include "core/database/connection_manager.h"
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/sqlite_adapter.h"
#include "shared/widgets/connection_status_badge.h"
#include "own_cluster.h"
#include "test_database.h"
#include "test_registry.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

QStringList labelTexts(QWidget* w) {
    QStringList texts;
    for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
    return texts;
}

QPushButton* visibleButton(QWidget* w, const QString& text) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == text) return b;
    return nullptr;
}

void journal(DatabaseAdapter& db, int writes) {
    for (int i = 0; i < writes; ++i)
        db.insert("expenses", {{"date", "2024-05-01"}, {"category", "other"}, {"label", "x"}, {"amount", 1.0},
                               {"payment_mode", "cash"}, {"created_at", "2024-05-01T10:00:00.000"}});
}

// Pictures of the badge for a look under Xvfb, when asked for.
void shoot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("KESTROVA_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(50); // the layout takes the badge's new size first
    w->window()->grab().save(dir + "/" + name + ".png");
}

// A server of the test's own: the service reaches the database's shared schema, which the shared
// test server's other executables must not see change.
using OwnServer = OwnCluster;

// The badge in a bar laid out like the till's app bar.
ConnectionStatusBadge* inAppBar(QWidget& bar) {
    bar.setStyleSheet("background: #1A1A2E;");
    auto* layout = new QHBoxLayout(&bar);
    auto* badge = new ConnectionStatusBadge(&bar);
    layout->addStretch();
    layout->addWidget(badge);
    bar.resize(420, 56);
    bar.show();
    return badge;
}

} // namespace

class ConnectionStatusBadgeTest : public QObject {
    Q_OBJECT
private slots:
    void onlineWithEmptyJournal() {
        KESTROVA_REQUIRE_PG();
        TestDatabase db("postgres");
        QWidget bar;
        auto* badge = inAppBar(bar);
        QCOMPARE(badge->badgeText(), QString("En ligne"));
        shoot(&bar, "badge_online");
        QTest::mouseClick(badge, Qt::LeftButton);
        QVERIFY(badge->detailDialog());
        QVERIFY(labelTexts(badge->detailDialog()).contains("Connecté à PostgreSQL"));
        QVERIFY(labelTexts(badge->detailDialog()).contains("0 opération(s) en attente de synchronisation"));
        QVERIFY(visibleButton(badge->detailDialog(), "Fermer"));
        QVERIFY(!visibleButton(badge->detailDialog(), "Réessayer maintenant"));
        shoot(badge->detailDialog(), "dialog_online");
        visibleButton(badge->detailDialog(), "Fermer")->click();
        QTRY_VERIFY(!badge->detailDialog());
    }

    void offlineShowsTheWaitingCount() {
        TestDatabase db("sqlite");
        journal(db.adapter(), 3);
        QWidget bar;
        auto* badge = inAppBar(bar);
        QCOMPARE(badge->badgeText(), QString("Hors ligne · 3 en attente"));
        shoot(&bar, "badge_offline_waiting");
        badge->showDetail();
        QVERIFY(labelTexts(badge->detailDialog()).contains("Mode hors-ligne"));
        QVERIFY(labelTexts(badge->detailDialog()).contains("3 opération(s) en attente de synchronisation"));
        QVERIFY(visibleButton(badge->detailDialog(), "Réessayer maintenant"));
        shoot(badge->detailDialog(), "dialog_offline");

        // A count that cannot be read keeps the last one.
        db.service().sqliteAdapter()->execute("DROP TABLE sync_queue");
        badge->refreshPending();
        QCOMPARE(badge->pendingCount(), 3);
    }

    void emptyJournalOffline() {
        TestDatabase db("sqlite");
        ConnectionStatusBadge badge;
        badge.show();
        QCOMPARE(badge.badgeText(), QString("Hors ligne"));
        shoot(&badge, "badge_offline");
    }

    // The server answers: the retry turns into a spinner, then the dialog and badge go online.
    void retryBringsTheServerBack() {
        KESTROVA_REQUIRE_PG();
        if (qEnvironmentVariableIsEmpty("KESTROVA_PG_HELPER")) QSKIP("no cluster helper (run scripts/test.sh)");
        const OwnServer server;  // outlives the service's connection to it
        QVERIFY(server.port() > 0);
        TestDatabase db("sqlite");
        journal(db.adapter(), 2);
        auto admin = server.connect();
        const QByteArray sharedPort = qgetenv("KESTROVA_PG_PORT");
        qputenv("KESTROVA_PG_PORT", QByteArray::number(server.port()));
        const auto restorePort = qScopeGuard([&] { qputenv("KESTROVA_PG_PORT", sharedPort); });
        DbConfig::savePassword("pos_test");
        DbConfig::saveServerIp("127.0.0.1");

        QWidget bar;
        auto* badge = inAppBar(bar);
        badge->showDetail();
        QDialog* dialog = badge->detailDialog();
        QPushButton* retry = visibleButton(dialog, "Réessayer maintenant");
        QVERIFY(retry);
        retry->click();
        QVERIFY(badge->isRechecking());
        QVERIFY(!retry->isEnabled());
        QVERIFY(retry->text().isEmpty()); // the spinner stands in its place
        retry->click();                   // a second press starts nothing more
        badge->forceRecheck();
        QTRY_VERIFY_WITH_TIMEOUT(!badge->isRechecking(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!db.service().isBusy(), 20000);
        badge->refreshPending();
        QCOMPARE(DatabaseService::instance().mode(), DbMode::postgres);
        QVERIFY(labelTexts(dialog).contains("Connecté à PostgreSQL"));
        QVERIFY(!visibleButton(dialog, "Réessayer maintenant"));
        QCOMPARE(badge->badgeText(), QString("En ligne"));
        QCOMPARE(badge->pendingCount(), 0);
        QCOMPARE(admin->exec("SELECT COUNT(*) AS n FROM expenses").rows.first().value("n").toLongLong(), 2);
        dialog->close();
        DbConfig::clearServerIp();
    }
};

KESTROVA_TEST(ConnectionStatusBadgeTest)
#include "connection_status_badge_test.moc"
