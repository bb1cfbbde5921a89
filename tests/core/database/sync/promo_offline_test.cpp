// Promo codes at a till whose server is away, against a PostgreSQL cluster of this test's own: the
// local file's copy of the server's codes lets the till apply them offline, each use made there
// reaches the server once, and the file's own codes live beside the copy without sharing a row.
#include "core/checkout/checkout_service.h"
#include "core/database/db_config.h"
#include "core/database/pg_connection.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/promo_mirror.h"
#include "core/database/sync/server_knowledge.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/utils/errors.h"
#include "core/utils/server_upper.h"
#include "features/manager/tabs/promo_codes_tab_scaffold.h"
#include "features/manager/widgets/promo_code_form_dialog.h"
#include "features/pos/pos_provider.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "own_cluster.h"
#include "tcp_relay.h"
#include "till_on_server.h"
#include "test_database.h"
#include "test_registry.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QString kUsedUp = QStringLiteral("Ce code promo a atteint son nombre maximum d'utilisations");

// A business customer and its code, written on the server by another till; gives the code's id.
qint64 serverCode(PgConnection& other, const QString& code, std::optional<qint64> maxUses) {
    const qint64 owner = scalar(other, "INSERT INTO customers (name, client_type, created_at, updated_at) "
                                       "VALUES ('Sarl Atlas', 'business', $1, $1) RETURNING id", {kWhen});
    return scalar(other, "INSERT INTO promo_codes (code, business_id, discount_value, max_uses, valid_from, created_at) "
                         "VALUES ($1, $2, 10, $3, '2024-01-01', $4) RETURNING id",
                  {code, owner, maxUses ? QVariant(*maxUses) : QVariant(), kWhen});
}

// One piece of the product P1 with the code, as the till checks it out.
CheckoutRequest cartWith(const PromoCode& promo) {
    CheckoutRequest cart;
    CartItem line;
    line.product = *ProductRepository().findByBarcode("P1");
    line.quantity = 1;
    cart.lines << line;
    cart.paymentMode = "cash";
    cart.promo = promo;
    cart.promoDiscount = 1;
    return cart;
}

// The refusal of a write, empty when it went through.
template <typename Write>
QString refusalOf(Write&& write) {
    try {
        write();
    } catch (const RuleViolation& e) {
        return e.message();
    }
    return QString();
}

// The one code of that text in the list the back office shows.
PromoCode listed(const QString& code) {
    for (const PromoCode& p : PromoCodeRepository().getAll())
        if (p.code == code) return p;
    QTest::qFail(qPrintable("not listed: " + code), __FILE__, __LINE__);
    return {};
}

// A code the back office of a shop without a server made in its file: a file's own code, as the
// till has it once the shop takes a server.
qint64 ownCode(const QString& code, double discountValue = 0) {
    PromoCode own;
    own.code = code;
    own.businessId = 1;
    own.discountValue = discountValue;
    own.validFrom = "2024-01-01";
    return PromoCodeRepository().save(own);
}

// The service over a new file of a shop without a server, its own codes made in it.
DatabaseService& openWithoutServer(const QTemporaryDir& dir, const QStringList& ownCodes = {}) {
    DbConfig::clearServerIp();
    DatabaseService& service = openService(dir);
    if (service.isOnline()) throw DatabaseError("a shop without a server went online");
    for (const QString& code : ownCodes) ownCode(code, 5);
    return service;
}

// The shop takes its server at that port: the address saved, the till on it and copied.
void takeServer(DatabaseService& service, int port) {
    DbConfig::saveServerIp("127.0.0.1");
    comeBack(service, port);
    if (!service.isOnline()) throw DatabaseError("the till did not reach its new server");
}

template <typename T>
T* shownDialog() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}

} // namespace

class PromoCodeOfflineTest : public OwnServerTest {
    Q_OBJECT
    // The product P1, on the server and in the local file.
    static void addProduct(DatabaseService& service) {
        service.adapter().insert("products", {{"barcode", "P1"}, {"title", "P1"}, {"stock_qty", 10.0}, {"retail_price", 10.0},
                                              {"created_at", kWhen}, {"updated_at", kWhen}});
        mirror(service);
    }

private slots:
    // A code of the server with one use left, made at this till's back office (and not copied
    // since) or by another till and copied: with the server away the till applies it, typed in
    // lower case, with its owner's name, and the use made offline reaches the server once, also
    // when the answer to the replay's commit is lost. The code is then used up, online too.
    void aServerCodeIsUsedOfflineAndCountedOnTheServer_data() {
        QTest::addColumn<bool>("savedHere");
        QTest::addColumn<QByteArray>("lostAnswer");
        QTest::newRow("saved at this till") << true << QByteArray();
        QTest::newRow("made by another till, copied") << false << QByteArray();
        QTest::newRow("copied, answer of the replay's commit lost") << false << QByteArray("COMMIT");
    }
    void aServerCodeIsUsedOfflineAndCountedOnTheServer() {
        QFETCH(bool, savedHere);
        QFETCH(QByteArray, lostAnswer);
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        QVERIFY(service.isOnline());
        addProduct(service);
        auto other = cluster_->connect();
        if (savedHere) {
            const qint64 owner = scalar(*other, "INSERT INTO customers (name, client_type, created_at, updated_at) "
                                                "VALUES ('Sarl Atlas', 'business', $1, $1) RETURNING id", {kWhen});
            PromoCode code;
            code.code = "PROMO10";
            code.businessId = owner;
            code.discountValue = 10;
            code.maxUses = 1;
            code.validFrom = "2024-01-01";
            PromoCodeRepository().save(code);
        } else {
            serverCode(*other, "PROMO10", 1);
            mirror(service);
        }

        goAway(service);
        const std::optional<PromoCode> found = PromoCodeRepository().findByCode("promo10");
        QVERIFY(found);
        QVERIFY(found->fromServer);
        QCOMPARE(found->businessName, QString("Sarl Atlas"));
        QVERIFY(!found->refusal(QDateTime::currentDateTime()));
        QCOMPARE(checkoutRefusal(cartWith(*found)), QString());
        SqliteAdapter& local = *service.sqliteAdapter();
        QCOMPARE(scalar(local, "SELECT uses_count FROM server_promo_codes"), 1);
        QCOMPARE(scalar(local, "SELECT COUNT(*) FROM promo_codes"), 0);
        // Offline, the till now finds it used up, as the server will.
        QCOMPARE(PromoCodeRepository().findByCode("PROMO10")->refusal(QDateTime::currentDateTime()).value_or(QString()), kUsedUp);

        TcpRelay relay(cluster_->port());
        if (!lostAnswer.isEmpty()) {
            relay.cutOnAnswer(lostAnswer);
            pointAt(relay.port());
            QVERIFY(!recheck(service));
            QVERIFY(relay.didCut());
            QCOMPARE(scalar(*other, "SELECT uses_count FROM promo_codes"), 1);  // committed, answer lost
        }
        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(scalar(*other, "SELECT uses_count FROM promo_codes"), 1);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(scalar(local, "SELECT uses_count FROM server_promo_codes"), 1);
        const std::optional<PromoCode> online = PromoCodeRepository().findByCode("PROMO10");
        QVERIFY(online);
        QCOMPARE(online->refusal(QDateTime::currentDateTime()).value_or(QString()), kUsedUp);
        QCOMPARE(checkoutRefusal(cartWith(*found)), kUsedUp);
    }

    // Offline uses are counted on the server whatever the server did to the code meanwhile: past
    // its limit (another till used it up) or on a code deleted there, the sale stands and the
    // replay refuses nothing.
    void aUseIsNeverRefusedAtTheReplay_data() {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("used up by another till") << false;
        QTest::newRow("deleted on the server") << true;
    }
    void aUseIsNeverRefusedAtTheReplay() {
        QFETCH(bool, deleted);
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        addProduct(service);
        auto other = cluster_->connect();
        const qint64 id = serverCode(*other, "PROMO10", 1);
        mirror(service);
        goAway(service);
        const std::optional<PromoCode> code = PromoCodeRepository().findByCode("PROMO10");
        QVERIFY(code);
        QCOMPARE(checkoutRefusal(cartWith(*code)), QString());
        if (deleted) other->exec("DELETE FROM promo_codes WHERE id = $1", {id});
        else other->exec("UPDATE promo_codes SET uses_count = 1 WHERE id = $1", {id});

        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        QVERIFY(service.journalProblems().isEmpty());
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(scalar(*other, "SELECT COALESCE(SUM(uses_count), -1) FROM promo_codes"), deleted ? -1 : 2);
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM server_promo_codes"), deleted ? 0 : 1);
    }

    // A code the back office made in the file while the shop had no server holds the id of a
    // server code once the shop takes one: both are found and used offline, each use counts on
    // its own code (the file's own stays in the file), no copy overwrites the file's code, and the
    // copy follows what the server did since (a code edited, one deleted, one made). Online, the
    // file's own code is refused rather than counted on the server's code of its id. Without a
    // server, the copy is not the shop's: only the file's own codes are found.
    void ownCodesAndTheServersCopyShareNoRow() {
        QTemporaryDir dir;
        DatabaseService& service = openWithoutServer(dir);
        const qint64 ownId = ownCode("LOCAL1");
        takeServer(service, cluster_->port());
        auto other = cluster_->connect();
        const qint64 serverId = serverCode(*other, "SRV10", std::nullopt);
        serverCode(*other, "SRV20", std::nullopt);
        addProduct(service);
        goAway(service);
        QCOMPARE(ownId, serverId);

        // Renamed to the text of the server's code of the same id: refused, it would never be found.
        PromoCode clash = PromoCodeRepository::findByCode(*service.sqliteAdapter(), "LOCAL1").value_or(PromoCode());
        QVERIFY(!clash.fromServer);
        clash.id = ownId;
        clash.code = "srv10";
        QVERIFY_THROWS_EXCEPTION(RuleViolation, PromoCodeRepository().save(clash));

        // Listed together offline, each with its own store, though they share an id.
        QVERIFY(!listed("LOCAL1").fromServer);
        QVERIFY(listed("SRV10").fromServer);
        QVERIFY(listed("SRV20").fromServer);
        QCOMPARE(PromoCodeRepository().getAll().size(), 3);
        const std::optional<PromoCode> local = PromoCodeRepository().findByCode("LOCAL1");
        const std::optional<PromoCode> copied = PromoCodeRepository().findByCode("SRV10");
        QVERIFY(local && copied);
        QVERIFY(!local->fromServer);
        QVERIFY(copied->fromServer);
        QCOMPARE(copied->id.value_or(-1), local->id.value_or(-2));
        QCOMPARE(checkoutRefusal(cartWith(*local)), QString());
        QCOMPARE(checkoutRefusal(cartWith(*copied)), QString());
        SqliteAdapter& file = *service.sqliteAdapter();
        QCOMPARE(scalar(file, "SELECT uses_count FROM promo_codes WHERE code = 'LOCAL1'"), 1);
        QCOMPARE(scalar(file, "SELECT uses_count FROM server_promo_codes WHERE code = 'SRV10'"), 1);

        comeBack(service, cluster_->port());
        QCOMPARE(scalar(*other, "SELECT uses_count FROM promo_codes WHERE code = 'SRV10'"), 1);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM promo_codes WHERE code = 'LOCAL1'"), 0);
        // Online, the file's own code is none of the server's, whose code of that id counts nothing.
        QCOMPARE(checkoutRefusal(cartWith(*local)), PromoCode::kUnknownMessage);
        QCOMPARE(scalar(*other, "SELECT uses_count FROM promo_codes WHERE code = 'SRV10'"), 1);
        other->exec("UPDATE promo_codes SET discount_value = 25 WHERE code = 'SRV10'");
        other->exec("DELETE FROM promo_codes WHERE code = 'SRV20'");
        serverCode(*other, "SRV30", 3);
        mirror(service);

        // Read as the till reads the file while the server is away.
        const auto offline = [&](const QString& code) { return PromoCodeRepository::findByCode(file, code); };
        QCOMPARE(offline("SRV10")->discountValue, 25.0);
        QCOMPARE(offline("SRV10")->usesCount, 1);
        QVERIFY(!offline("SRV20"));
        QCOMPARE(offline("SRV30")->businessName, QString("Sarl Atlas"));
        QCOMPARE(offline("SRV30")->maxUses.value_or(-1), 3);
        QVERIFY(!offline("LOCAL1")->fromServer);
        QCOMPARE(offline("LOCAL1")->usesCount, 1);
        QCOMPARE(offline("LOCAL1")->id.value_or(-1), serverId);

        DbConfig::clearServerIp();
        QVERIFY(!offline("SRV10"));
        QVERIFY(offline("LOCAL1"));
        // A shop without a server lists only the file's codes.
        goAway(service);
        QCOMPARE(PromoCodeRepository().getAll().size(), 1);
        QCOMPARE(PromoCodeRepository().getAll().first().code, QString("LOCAL1"));
    }

    // The file's own code (made before the shop took its server) holds the id of the server's
    // code. The back office edits or deletes a code in the store it read it from: the server's
    // code, as the server goes (an answer lost under the write, or already away), or the file's
    // own, once the till is back on the server.
    // The write is refused with its reason and lands on no other row: neither code changes, in
    // either store, nor the copy; the server's code is the same in the copy once it is back.
    void aWriteNeverLandsOnAnotherCode_data() {
        QTest::addColumn<bool>("serversCode");
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<bool>("renaming");
        QTest::addColumn<QByteArray>("loss");  // the answer lost under the write; empty: away before it
        QTest::addColumn<QString>("refusal");
        const QString edit = PromoCodeRepository::kServerAwayEdit, drop = PromoCodeRepository::kServerAwayDelete;
        QTest::newRow("server's code, discount, update's answer lost") << true << false << false << QByteArray("UPDATE 1") << edit;
        QTest::newRow("server's code, discount, commit's answer lost") << true << false << false << QByteArray("COMMIT") << edit;
        QTest::newRow("server's code, renamed, server away") << true << false << true << QByteArray() << edit;
        QTest::newRow("server's code deleted, delete's answer lost") << true << true << false << QByteArray("DELETE 1") << drop;
        QTest::newRow("server's code deleted, server away") << true << true << false << QByteArray() << drop;
        QTest::newRow("own code renamed, back on the server") << false << false << true << QByteArray() << PromoCodeRepository::kOwnCodeEdit;
        QTest::newRow("own code deleted, back on the server") << false << true << false << QByteArray() << PromoCodeRepository::kOwnCodeDelete;
    }
    void aWriteNeverLandsOnAnotherCode() {
        QFETCH(bool, serversCode);
        QFETCH(bool, deleting);
        QFETCH(bool, renaming);
        QFETCH(QByteArray, loss);
        QFETCH(QString, refusal);
        TcpRelay relay(cluster_->port());
        QTemporaryDir dir;
        DatabaseService& service = openWithoutServer(dir, {"LOCAL1"});
        const PromoCode ownRead = listed("LOCAL1");
        takeServer(service, relay.port());
        auto other = cluster_->connect();
        const qint64 serverId = serverCode(*other, "SRV10", std::nullopt);
        mirror(service);
        QCOMPARE(ownRead.id.value_or(-1), serverId);
        const PromoCode serverRead = listed("SRV10");
        QVERIFY(serverRead.fromServer && !ownRead.fromServer);

        PromoCode written = serversCode ? serverRead : ownRead;
        written.discountValue = 25;
        if (renaming) written.code = written.code + "X";
        if (serversCode && loss.isEmpty()) goAway(service);
        if (!loss.isEmpty()) relay.cutOnAnswer(loss);
        const QString answer = refusalOf([&] {
            if (deleting) PromoCodeRepository().remove(written);
            else PromoCodeRepository().save(written);
        });
        QCOMPARE(answer, refusal);
        QCOMPARE(relay.didCut(), !loss.isEmpty());
        QCOMPARE(service.isOnline(), !serversCode);

        SqliteAdapter& file = *service.sqliteAdapter();
        const auto ownHeld = [&] { return file.rawQuery("SELECT id, code, discount_value FROM promo_codes"); };
        QCOMPARE(ownHeld().size(), 1);
        QCOMPARE(ownHeld().first().value("code").toString(), QString("LOCAL1"));
        QCOMPARE(ownHeld().first().value("discount_value").toDouble(), 5.0);
        const Rows copied = file.rawQuery("SELECT code, discount_value FROM server_promo_codes");
        QCOMPARE(copied.size(), 1);
        QCOMPARE(copied.first().value("discount_value").toDouble(), 10.0);
        // A commit whose answer was lost may stand; any other write never reached the server.
        const Rows onServer = other->exec("SELECT code, discount_value FROM promo_codes").rows;
        QCOMPARE(onServer.size(), 1);
        QCOMPARE(onServer.first().value("code").toString(), QString("SRV10"));
        if (loss != "COMMIT") QCOMPARE(onServer.first().value("discount_value").toDouble(), 10.0);

        if (!service.isOnline()) comeBack(service, cluster_->port());
        mirror(service);
        QCOMPARE(scalar(file, "SELECT COUNT(*) FROM promo_codes WHERE code = 'LOCAL1' AND discount_value = 5"), 1);
        QCOMPARE(file.rawQuery("SELECT discount_value FROM server_promo_codes").first().value("discount_value").toDouble(),
                 other->exec("SELECT discount_value FROM promo_codes").rows.first().value("discount_value").toDouble());
    }

    // The back office lists the server's codes; the server goes, and the list read again shows
    // the file's copy of them. Saving one in its form, or deleting it from the list, tells the
    // manager why nothing was written; the form stays open as typed and the list keeps the code.
    void theBackOfficeSaysWhyTheServersCodeStays() {
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        auto other = cluster_->connect();
        serverCode(*other, "SRV10", std::nullopt);
        mirror(service);
        QWidget window;
        window.resize(1366, 768);
        auto* tab = new PromoCodesTabScaffold(&window);
        tab->resize(window.size());
        window.show();
        QTRY_VERIFY(!tab->isLoading());
        QCOMPARE(tab->shownCodes().size(), 1);
        goAway(service);
        tab->load();
        QTRY_VERIFY(!tab->isLoading());
        QCOMPARE(tab->shownCodes().size(), 1);
        QCOMPARE(tab->emptyText(), QString());
        QCOMPARE(tab->shownCodes().first().code, QString("SRV10"));
        QCOMPARE(tab->shownCodes().first().businessName, QString("Sarl Atlas"));
        QVERIFY(tab->shownCodes().first().fromServer);

        tab->editCode(0);
        PromoCodeFormDialog* form = nullptr;
        QTRY_VERIFY((form = shownDialog<PromoCodeFormDialog>()));
        QTRY_VERIFY(form->chosenBusinessId());
        form->findChild<QLineEdit*>("valueField")->setText("25");
        QVERIFY(!form->save());
        QVERIFY(form->isVisible() && !form->isSaving());
        QVERIFY(SnackBar::current(form));
        QCOMPARE(SnackBar::current(form)->text(), "Erreur : " + PromoCodeRepository::kServerAwayEdit);
        QCOMPARE(form->findChild<QLineEdit*>("valueField")->text(), QString("25"));
        form->reject();
        QTRY_VERIFY(!shownDialog<PromoCodeFormDialog>());

        tab->deleteCode(0);
        QTRY_VERIFY(shownDialog<ConfirmDialog>());
        shownDialog<ConfirmDialog>()->yesButton()->click();
        QTRY_VERIFY(SnackBar::current(tab));
        QCOMPARE(SnackBar::current(tab)->text(), PromoCodeRepository::kServerAwayDelete);
        QCOMPARE(SnackBar::current(tab)->kind(), SnackBar::Kind::Error);
        QCOMPARE(tab->shownCodes().size(), 1);
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM promo_codes WHERE discount_value = 10"), 1);
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM server_promo_codes"), 1);

        // A new code: the form says it was not made, and stays open as typed.
        tab->createCode();
        QTRY_VERIFY((form = shownDialog<PromoCodeFormDialog>()));
        auto* business = form->findChild<QComboBox*>("businessChoice");
        QTRY_VERIFY(business->count() > 0);
        business->setCurrentIndex(0);
        form->findChild<QLineEdit*>("codeField")->setText("LOCAL1");
        form->findChild<QLineEdit*>("valueField")->setText("5");
        QVERIFY(!form->save());
        QVERIFY(form->isVisible() && !form->isSaving());
        QVERIFY(SnackBar::current(form));
        QCOMPARE(SnackBar::current(form)->text(), "Erreur : " + PromoCodeRepository::kServerAwayCreate);
        QCOMPARE(form->findChild<QLineEdit*>("codeField")->text(), QString("LOCAL1"));
        form->reject();
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT COUNT(*) FROM promo_codes"), 0);
    }

    // A new code is made only where it lasts: the file's codes are not carried to the server. At
    // a till with a server address whose server is away, was never reached, or goes under the
    // save (which then runs again on the file), the save is refused and writes nothing anywhere;
    // once the server is back, the code is made there. A shop without a server makes it in its
    // file.
    void aNewCodeIsMadeOnlyWhereItLasts_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("server away") << "away";
        QTest::newRow("server never reached") << "never";
        QTest::newRow("server lost under the save") << "lost";
        QTest::newRow("no server") << "none";
    }
    void aNewCodeIsMadeOnlyWhereItLasts() {
        QFETCH(QString, server);
        TcpRelay relay(cluster_->port());
        auto other = cluster_->connect();
        const auto addOwner = [&] {
            return scalar(*other, "INSERT INTO customers (name, client_type, created_at, updated_at) "
                                  "VALUES ('Sarl Atlas', 'business', $1, $1) RETURNING id", {kWhen});
        };
        if (server == "never") pointAt(freePort());
        if (server == "lost") pointAt(relay.port());
        QTemporaryDir dir;
        DatabaseService& service = server == "none" ? openWithoutServer(dir) : openService(dir);
        // The server's tables stand once a till has reached it.
        const qint64 owner = server == "away" || server == "lost" ? addOwner() : 1;
        if (server == "away") goAway(service);
        if (server == "lost") {
            QVERIFY(service.isOnline());
            relay.cutOnAnswer("INSERT 0 1");
        }
        PromoCode code;
        code.code = "LOCAL1";
        code.businessId = owner;
        code.discountValue = 10;
        code.validFrom = "2024-01-01";
        const QString answer = refusalOf([&] { PromoCodeRepository().save(code); });
        SqliteAdapter& file = *service.sqliteAdapter();
        if (server == "none") {
            QCOMPARE(answer, QString());
            QVERIFY(PromoCodeRepository().findByCode("local1"));
            QCOMPARE(scalar(file, "SELECT COUNT(*) FROM promo_codes"), 1);
            return;
        }
        QCOMPARE(answer, PromoCodeRepository::kServerAwayCreate);
        QCOMPARE(relay.didCut(), server == "lost");
        QVERIFY(!service.isOnline());
        QCOMPARE(scalar(file, "SELECT COUNT(*) FROM promo_codes"), 0);
        QCOMPARE(scalar(file, "SELECT COUNT(*) FROM server_promo_codes"), 0);
        QCOMPARE(service.pendingCount(), 0);
        // A server never reached has no tables yet.
        if (server != "never") QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM promo_codes"), 0);
        QVERIFY(!PromoCodeRepository().findByCode("LOCAL1"));

        comeBack(service, cluster_->port());
        if (server == "never") code.businessId = addOwner();
        QCOMPARE(refusalOf([&] { PromoCodeRepository().save(code); }), QString());
        QCOMPARE(scalar(*other, "SELECT COUNT(*) FROM promo_codes WHERE code = 'LOCAL1'"), 1);
        QCOMPARE(scalar(file, "SELECT COUNT(*) FROM server_promo_codes WHERE code = 'LOCAL1'"), 1);
        QCOMPARE(scalar(file, "SELECT COUNT(*) FROM promo_codes"), 0);
    }

    // What the till answers for a typed code. The file of a till with a server address cannot
    // know every code of the server (made there since the last copy, or the server never
    // reached): a code it does not hold is unknown offline, not invalid. A code it holds and
    // refuses keeps its reason; online, or without a server, a code not found is invalid.
    void aCodeTheFileLacksIsUnknownOffline_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");
        const QString unknown = PromoCode::kUnknownOfflineMessage, invalid = PromoCode::kUnknownMessage;
        QTest::newRow("online, no such code") << "online" << "nope" << invalid;
        QTest::newRow("away, made on the server since the copy") << "away" << "new10" << unknown;
        QTest::newRow("away, the copy forgotten as at a restore") << "restored" << "srv10" << unknown;
        QTest::newRow("away, no such code") << "away" << "nope" << unknown;
        QTest::newRow("away, copied and expired") << "away" << "old10" << QString("Ce code promo a expiré");
        QTest::newRow("away, copied and used up") << "away" << "used10" << kUsedUp;
        QTest::newRow("away, copied and usable") << "away" << "srv10" << QString();
        QTest::newRow("server never reached") << "never" << "srv10" << unknown;
        QTest::newRow("no server") << "none" << "srv10" << invalid;
    }
    void aCodeTheFileLacksIsUnknownOffline() {
        QFETCH(QString, server);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        if (server == "never") pointAt(freePort());
        QTemporaryDir dir;
        DatabaseService& service = server == "none" ? openWithoutServer(dir) : openService(dir);
        auto other = cluster_->connect();
        if (service.isOnline()) {
            serverCode(*other, "SRV10", std::nullopt);
            other->exec("UPDATE promo_codes SET valid_until = '2024-02-01' WHERE id = $1", {serverCode(*other, "OLD10", std::nullopt)});
            other->exec("UPDATE promo_codes SET uses_count = 1 WHERE id = $1", {serverCode(*other, "USED10", 1)});
        }
        if (server == "away" || server == "restored") {
            mirror(service);
            serverCode(*other, "NEW10", std::nullopt);
            goAway(service);
        }
        if (server == "restored") service.sqliteAdapter()->execute(ServerKnowledge::forgetStatement());
        QCOMPARE(service.isOnline(), server == "online");
        PosProvider till(service);
        QCOMPARE(till.applyPromoCode(typed).value_or(QString()), answer);
        QCOMPARE(till.appliedPromoCode().has_value(), answer.isEmpty());
    }

    // The checkout checks the code again at its commit, in the till's words: at a till whose
    // server was never reached the file judges, and a code deleted in the back office since it
    // was applied is unknown offline; online, a code another till deleted is invalid.
    void theCommitSaysTheSame_data() {
        QTest::addColumn<bool>("online");
        QTest::newRow("server never reached") << false;
        QTest::newRow("online") << true;
    }
    void theCommitSaysTheSame() {
        QFETCH(bool, online);
        QTemporaryDir dir;
        auto other = cluster_->connect();
        DatabaseService& service = online ? openService(dir) : openWithoutServer(dir, {"CODE1"});
        if (online) {
            serverCode(*other, "CODE1", std::nullopt);
        } else {
            DbConfig::saveServerIp("127.0.0.1");
            pointAt(freePort());
            QVERIFY(!recheck(service));
            QVERIFY(!service.isOnline());
        }
        addProduct(service);
        PosProvider till(service);
        QCOMPARE(till.applyPromoCode("code1").value_or(QString()), QString());
        const PromoCode applied = *till.appliedPromoCode();
        if (online) other->exec("DELETE FROM promo_codes");
        else PromoCodeRepository().remove(applied);
        QCOMPARE(checkoutRefusal(cartWith(applied)),
                 online ? PromoCode::kUnknownMessage : PromoCode::kUnknownOfflineMessage);
        QCOMPARE(scalar(service.adapter(), "SELECT COUNT(*) FROM sales"), 0);
    }

    // A use counted on the server at this till is counted in the copy at its commit, with the
    // uses other tills made since the copy: with the server gone next, the till finds the code as
    // used as the server has it, and no offline use takes it past its limit.
    void aUseOnlineIsCountedInTheCopyAtOnce_data() {
        QTest::addColumn<qint64>("maxUses");
        QTest::addColumn<qint64>("usedElsewhere");  // by another till, after the copy
        QTest::addColumn<bool>("usedUp");
        QTest::newRow("one use, used here") << qint64(1) << qint64(0) << true;
        QTest::newRow("three uses, one used by another till since the copy") << qint64(3) << qint64(1) << false;
        QTest::newRow("two uses, one used by another till since the copy") << qint64(2) << qint64(1) << true;
    }
    void aUseOnlineIsCountedInTheCopyAtOnce() {
        QFETCH(qint64, maxUses);
        QFETCH(qint64, usedElsewhere);
        QFETCH(bool, usedUp);
        QTemporaryDir dir;
        DatabaseService& service = openService(dir);
        addProduct(service);
        auto other = cluster_->connect();
        const qint64 id = serverCode(*other, "PROMO10", maxUses);
        mirror(service);
        other->exec("UPDATE promo_codes SET uses_count = $1 WHERE id = $2", {usedElsewhere, id});

        const std::optional<PromoCode> online = PromoCodeRepository().findByCode("PROMO10");
        QVERIFY(online && online->fromServer);
        QCOMPARE(checkoutRefusal(cartWith(*online)), QString());
        SqliteAdapter& file = *service.sqliteAdapter();
        QCOMPARE(scalar(file, "SELECT uses_count FROM server_promo_codes"), usedElsewhere + 1);

        goAway(service);
        const std::optional<PromoCode> offline = PromoCodeRepository().findByCode("PROMO10");
        QVERIFY(offline && offline->fromServer);
        QCOMPARE(offline->usesCount, usedElsewhere + 1);
        QCOMPARE(offline->refusal(QDateTime::currentDateTime()).value_or(QString()), usedUp ? kUsedUp : QString());
        if (!usedUp) QCOMPARE(checkoutRefusal(cartWith(*offline)), QString());
        comeBack(service, cluster_->port());
        QCOMPARE(service.pendingCount(), 0);
        QCOMPARE(scalar(*other, "SELECT uses_count FROM promo_codes"), usedUp ? usedElsewhere + 1 : usedElsewhere + 2);
        QVERIFY(scalar(*other, "SELECT uses_count FROM promo_codes") <= maxUses);
        QCOMPARE(scalar(file, "SELECT uses_count FROM server_promo_codes"), scalar(*other, "SELECT uses_count FROM promo_codes"));
    }

    // Letters beyond ASCII fold as the server folds them, each on its own ("ß" stays, as UPPER
    // leaves it): a code typed in any case is the same code offline as online, the server's in
    // the copy and the file's own alike (made before the shop took its server), and a code of
    // the file's own cannot take a copied code's text in another case.
    void aCodeIsTheSameInAnyCase() {
        auto other = cluster_->connect();
        for (const QString& text : {QStringLiteral("noël"), QStringLiteral("été"), QStringLiteral("straße"), QStringLiteral("ǆemal"),
                                    QStringLiteral("ıiſµ"), QStringLiteral("ﬁn"), QStringLiteral("çа́ω"), QStringLiteral("\U00010428")})
            QCOMPARE(serverUpper(text), other->exec("SELECT UPPER($1) AS u", {text}).rows.first().value("u").toString());

        QTemporaryDir dir;
        DatabaseService& service = openWithoutServer(dir);
        const qint64 ownId = ownCode("ÉTÉ");
        takeServer(service, cluster_->port());
        addProduct(service);
        const qint64 serverId = serverCode(*other, "NOËL", std::nullopt);
        mirror(service);
        QCOMPARE(PromoCodeRepository().findByCode("noël").value_or(PromoCode()).id.value_or(-1), serverId);
        goAway(service);
        const std::optional<PromoCode> offline = PromoCodeRepository().findByCode("noël");
        QVERIFY(offline);
        QCOMPARE(offline->id.value_or(-1), serverId);
        QVERIFY(offline->fromServer);
        QCOMPARE(checkoutRefusal(cartWith(*offline)), QString());
        QCOMPARE(scalar(*service.sqliteAdapter(), "SELECT uses_count FROM server_promo_codes"), 1);

        QCOMPARE(PromoCodeRepository().findByCode("été").value_or(PromoCode()).id.value_or(-1), ownId);
        QVERIFY(!PromoCodeRepository().findByCode("ÉTÉ")->fromServer);
        PromoCode clash = *PromoCodeRepository().findByCode("ÉTÉ");
        clash.code = "Noël";
        QCOMPARE(refusalOf([&] { PromoCodeRepository().save(clash); }), PromoCodeRepository::kDuplicate);

        comeBack(service, cluster_->port());
        QCOMPARE(scalar(*other, "SELECT uses_count FROM promo_codes"), 1);
    }
};

KESTROVA_TEST(PromoCodeOfflineTest)
#include "promo_offline_test.moc"
