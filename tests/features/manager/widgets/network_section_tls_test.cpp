// The server card says whether the link to the server is encrypted and the server checked, and its
// test and its status line say why a server that could not prove who it is, or an address no
// connection is made to, got nothing.
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/server_address.h"
#include "false_server.h"
#include "features/manager/widgets/network_section.h"
#include "shared/widgets/snack_bar.h"
#include "test_authority.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

class NetworkSectionTlsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestAuthority> shop_;

private slots:
    void initTestCase() {
        shop_ = std::make_unique<TestAuthority>("Autorite de la boutique");
        QVERIFY2(shop_->isValid(), qPrintable(shop_->error()));
    }

    // Without the authority file the card says the link is neither encrypted nor checked and how to
    // turn it on; once the file is there (the card looks again at each test) it says the server must
    // prove itself.
    void theCardSaysWhetherTheServerIsChecked() {
        TillHome home;
        DbConfig::clearServerIp();
        QWidget window;
        auto* card = new NetworkSection(&window);
        window.show();
        const QString file = home.path() + "/.postgresql/root.crt";
        QVERIFY2(card->linkText().startsWith("Liaison au serveur ni chiffrée ni vérifiée : le mot de passe circule en clair"),
                 qPrintable(card->linkText()));
        QVERIFY(card->linkText().contains("ssl = on sur le serveur, avec un certificat qui porte son adresse IP"));
        QVERIFY(card->linkText().endsWith("copié sur chaque caisse en " + file + "."));

        QDir(home.path()).mkpath(".postgresql");
        QVERIFY(QFile::copy(shop_->certificateFile(), file));
        card->testButton()->click();  // empty address: no attempt, the line is drawn again all the same
        QTRY_VERIFY(card->linkText().startsWith("Liaison chiffrée (TLS) : le serveur doit prouver son identité par un "
                                                "certificat de l'autorité " + file));
    }

    // The file copied in while the card is out of sight (another settings tab, another page): the
    // card says the new state as soon as it shows again, no test pressed.
    void theCardLooksAgainEachTimeItShows() {
        TillHome home;
        DbConfig::clearServerIp();
        QTabWidget tabs;
        auto* card = new NetworkSection;
        tabs.addTab(card, "Réseau");
        tabs.addTab(new QWidget, "Autre");
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QVERIFY(card->linkText().startsWith("Liaison au serveur ni chiffrée ni vérifiée"));
        tabs.setCurrentIndex(1);
        QTRY_VERIFY(!card->isVisible());

        const QString file = home.path() + "/.postgresql/root.crt";
        QDir(home.path()).mkpath(".postgresql");
        QVERIFY(QFile::copy(shop_->certificateFile(), file));
        tabs.setCurrentIndex(0);
        QTRY_VERIFY(card->isVisible());
        QVERIFY2(card->linkText().startsWith("Liaison chiffrée (TLS) : le serveur doit prouver son identité"),
                 qPrintable(card->linkText()));

        // And back, the file taken away: the warning again.
        tabs.setCurrentIndex(1);
        QVERIFY(QFile::remove(file));
        tabs.setCurrentIndex(0);
        QVERIFY2(card->linkText().startsWith("Liaison au serveur ni chiffrée ni vérifiée"), qPrintable(card->linkText()));
    }

    // A test of an address where a server answers "no TLS": no password reaches it, and the card
    // says the server did not prove who it is (the log line keeps libpq's own text). A list whose
    // first address is that server reaches nothing at all (a folder after it would be a local
    // socket, where TLS does not apply), and the card says why rather than "unreachable".
    void aTestOfAServerThatCannotProveItselfSaysWhy_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the server") << "127.0.0.1"
                                    << "Le serveur 127.0.0.1 n'a pas prouvé son identité (il refuse la connexion "
                                       "chiffrée) : aucune connexion, le mot de passe ne lui a pas été envoyé.";
        QTest::newRow("a list") << "127.0.0.1,/tmp" << serverAddressRefusal("127.0.0.1,/tmp", true);
    }
    void aTestOfAServerThatCannotProveItselfSaysWhy() {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        TillHome home(shop_->certificateFile());
        DbConfig::clearServerIp();
        DbConfig::savePassword("mot-de-passe-du-serveur");
        FalseServer server(FalseServer::Answer::RefuseTls);
        QVERIFY2(server.trouble().isEmpty(), qPrintable(server.trouble()));
        const QByteArray sharedPort = qgetenv("KESTROVA_PG_PORT");
        const auto putBack = qScopeGuard([sharedPort] { qputenv("KESTROVA_PG_PORT", sharedPort); });
        qputenv("KESTROVA_PG_PORT", QByteArray::number(server.port()));

        QWidget window;
        auto* card = new NetworkSection(&window);
        window.show();
        card->addressField()->setText(address);
        card->testButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(card->testButton()->isEnabled(), 8000);
        SnackBar* bar = SnackBar::current(card);
        QVERIFY(bar);
        QCOMPARE(bar->text(), reason);
        QVERIFY(!DbConfig::serverIp());
        if (address.contains(',')) {
            QVERIFY(!reason.isEmpty());
            QCOMPARE(server.clients(), 0);
            return;
        }
        QVERIFY(server.waitUntilClientLeft());
        QVERIFY(!server.passwordArrived());
        QVERIFY(server.askedForTls());
    }

    // The saved address is a folder (the preferences can hold one; the field never writes it):
    // offline, and the status line says why while the authority is installed; on the plain link
    // the line is the usual one.
    void theStatusLineSaysWhyTheSavedAddressIsNotTried() {
        const auto forget = qScopeGuard([] { DbConfig::setServerIp(std::nullopt); });
        DbConfig::setServerIp(QString("/run/postgresql"));
        const QString reason = serverAddressRefusal("/run/postgresql", true);
        QVERIFY(reason.startsWith("L'adresse du serveur désigne un dossier"));
        {
            TillHome home(shop_->certificateFile());
            NetworkSection card;
            QCOMPARE(card.statusText(), "Mode hors-ligne — SQLite local\n" + reason);
        }
        TillHome plain;
        NetworkSection card;
        QCOMPARE(card.statusText(), QString("Mode hors-ligne — SQLite local"));
    }
};

KESTROVA_TEST(NetworkSectionTlsTest)
#include "network_section_tls_test.moc"
