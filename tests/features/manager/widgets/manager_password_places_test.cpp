// Every place that asks the manager password, with the password stored in the salted form, on the
// local file and on the server: the sale's deletion and return, and the password dialog of the
// closing's deletion and correction each refuse a wrong password, storing nothing, and accept the
// right one.
#include "features/manager/back_office_fixture.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/return_repository.h"
#include "core/services/auth_service.h"
#include "core/utils/password_digest.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/sale_delete_dialog.h"
#include "features/manager/widgets/sale_return_dialog.h"
#include "shared/widgets/cashier_closing_password_dialog.h"
#include "test_database.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

// Each test first calls open() with the engine of its data row, tries a wrong password, then the
// right one in the same dialog. The refusal must therefore leave the dialog usable as well as the
// data untouched.
class ManagerPasswordPlacesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    // Declared after the database so that it is destroyed before it, the same order cleanup()
    // follows.
    std::unique_ptr<ManagerProvider> manager_;
    QString before_;

    // The database comes first: the stored password is written into it through ConfigRepository,
    // and the dialogs' checks read it from there.
    void open(const QString& engine) {
        db_ = std::make_unique<TestDatabase>(engine);
        manager_ = std::make_unique<ManagerProvider>();
        // Fewer iterations than the program's own, as a stored file may hold.
        before_ = saltedPasswordDigest("Caisse 7", 2000, "c2VsZGVtZXI=");
        // The digest is written directly under the key, bypassing any password-setting call, so
        // its exact text is known and storedIsUnchanged() can compare it character by character.
        ConfigRepository().setValue(AuthService::kHashKey, before_);
    }
    // A wrong password leaves the stored form as it was.
    void storedIsUnchanged() { QCOMPARE(ConfigRepository().getValue(AuthService::kHashKey).value_or(""), before_); }

private slots:
    // Qt Test calls this after every data row, a failed one included. AuthService is a single
    // instance that outlives the database, so it is reset to keep what it holds from reaching the
    // next row.
    void cleanup() {
        manager_.reset();
        db_.reset();
        AuthService::instance().resetForTesting();
    }

    void saleDeletion_data() { addEngineRows(); }
    void saleDeletion() {
        QFETCH(QString, engine);
        // Asked only on the postgres row, so the local-file row runs without a server, and before
        // open(), which would otherwise already need one.
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        open(engine);
        const qint64 id = addStoredSale("2026-03-18T11:00:00.000", 1800);
        // Done before the sale is read on the next line, so the dialog receives it as a cancelled
        // sale.
        DatabaseService::instance().adapter().update("sales", {{"is_cancelled", qint64(1)}}, "id = ?", {id});
        SaleDeleteDialog d(*manager_, *SaleRepository().getSaleById(id));
        d.show();
        d.passwordField()->setText("Caisse 8");
        QTest::mouseClick(d.deleteButton(), Qt::LeftButton);
        QCOMPARE(d.errorText(), QString("Mot de passe incorrect"));
        QVERIFY(SaleRepository().getSaleById(id));
        storedIsUnchanged();
        d.passwordField()->setText("Caisse 7");
        QTest::mouseClick(d.deleteButton(), Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!SaleRepository().getSaleById(id));
    }

    void saleReturn_data() { addEngineRows(); }
    void saleReturn() {
        QFETCH(QString, engine);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        open(engine);
        const qint64 product = addCatalogueProduct("FAR1", "Farine 1 kg", 10);
        Sale sale;
        sale.dateTime = "2026-03-18T11:00:00.000";
        // Two units at 480 make the 960, so the total agrees with the single line of the sale.
        sale.totalAmount = 960;
        sale.paymentMode = "cash";
        SaleItem flour;
        flour.productId = product;
        flour.quantity = 2;
        flour.unitPrice = 480;
        flour.catalogPrice = 480;
        const qint64 id = SaleRepository().createSaleWithItems(sale, {flour});
        SaleReturnDialog d(*manager_, *SaleRepository().getSaleById(id));
        d.show();
        // The dialog loads its lines after it opens; the first quantity field can be filled only
        // once loading is over.
        QTRY_VERIFY(!d.isLoading());
        d.quantityField(0)->setText("1");
        d.reasonField()->setPlainText("Abîmé");
        d.passwordField()->setText("Caisse 8");
        // Quantity and reason are already valid here. The later click changes nothing but the
        // password and succeeds, so the refusal can only come from the password.
        QTest::mouseClick(d.submitButton(), Qt::LeftButton);
        QCOMPARE(d.errorText(), QString("Mot de passe incorrect"));
        QVERIFY(ReturnRepository().getReturnsBySale(id).isEmpty());
        storedIsUnchanged();
        d.passwordField()->setText("Caisse 7");
        QTest::mouseClick(d.submitButton(), Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // Exactly one return: the refused attempt left nothing behind, not even a partial record.
        QCOMPARE(ReturnRepository().getReturnsBySale(id).size(), 1);
    }

    // The dialog that guards the closing's deletion and its correction from the till.
    void closingDeletionAndCorrection_data() { addEngineRows(); }
    void closingDeletionAndCorrection() {
        QFETCH(QString, engine);
        if (engine == "postgres") KESTROVA_REQUIRE_PG();
        open(engine);
        // The second round opens a new dialog after the first accepted the right password. It must
        // refuse the wrong one again, since an earlier success gives no lasting access.
        for (const char* confirm : {"Supprimer", "Corriger"}) {
            CashierClosingPasswordDialog::Texts texts;
            texts.title = QStringLiteral("Clôture de caisse");
            texts.text = QStringLiteral("Mot de passe administrateur requis.");
            texts.confirmLabel = QString::fromUtf8(confirm);
            CashierClosingPasswordDialog dialog(texts);
            dialog.show();
            dialog.passwordField()->setText("Caisse 8");
            QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
            QCOMPARE(dialog.errorText(), QString("Mot de passe incorrect"));
            QVERIFY(dialog.isVisible());
            storedIsUnchanged();
            dialog.passwordField()->setText("Caisse 7");
            QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
    }
};

KESTROVA_TEST(ManagerPasswordPlacesTest)
#include "manager_password_places_test.moc"
