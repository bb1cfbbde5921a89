// Deleting a cancelled sale for good: the password rules, the repository's refusals (a sale that is
// not cancelled, a cash sale returned on another day), and the sale gone once confirmed.
#include "features/manager/back_office_fixture.h"
#include "core/repositories/config_repository.h"
#include "core/repositories/return_repository.h"
#include "core/utils/clock.h"
#include "core/services/auth_service.h"
#include "core/services/cashier_close_service.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/sale_delete_dialog.h"
#include "test_database.h"
#include "test_registry.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

namespace {
// Sets just the is_cancelled column, directly through the adapter, so no return or cancellation
// code of the repositories runs before the dialog is tried.
qint64 cancelledSale() {
    const qint64 id = addStoredSale("2026-03-18T11:00:00.000", 1800);
    DatabaseService::instance().adapter().update("sales", {{"is_cancelled", qint64(1)}}, "id = ?", {id});
    return id;
}
// The result is dereferenced unchecked, so the id must belong to a sale still stored when this is
// called.
Sale saleOf(qint64 id) { return *SaleRepository().getSaleById(id); }
} // namespace

class SaleDeleteDialogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    // Declared after db_, so it is also destroyed before it; cleanup() keeps the same order by
    // hand.
    std::unique_ptr<ManagerProvider> manager_;

private slots:
    void init() {
        // The database has to be there before the password can be stored in it. What is kept under
        // kHashKey is the hash of "1234", which makes "1234" the right password in these tests.
        db_ = std::make_unique<TestDatabase>();
        manager_ = std::make_unique<ManagerProvider>();
        ConfigRepository().setValue(AuthService::kHashKey, DatabaseService::hashPassword("1234"));
    }
    void cleanup() {
        // A failing QCOMPARE leaves the test function at once, so the fixed clock is released here
        // and not at the end of the test that set it.
        Clock::reset();
        manager_.reset();
        db_.reset();
    }

    void passwordRules_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("storedHash");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "" << true << "Mot de passe obligatoire";
        QTest::newRow("wrong") << "4321" << true << "Mot de passe incorrect";
        // The password is compared as typed, without trimming: "1234" with a space after it is a
        // different password.
        QTest::newRow("trailing space kept") << "1234 " << true << "Mot de passe incorrect";
        // With no hash in the config even "1234" is refused, and with the same message as a wrong
        // password.
        QTest::newRow("no stored password") << "1234" << false << "Mot de passe incorrect";
    }
    void passwordRules() {
        QFETCH(QString, password);
        QFETCH(bool, storedHash);
        QFETCH(QString, error);
        if (!storedHash) db_->adapter().remove("config", "key = ?", {AuthService::kHashKey});
        // The sale is cancelled in each row, so the password is the one thing left that can cause
        // the refusal.
        const qint64 id = cancelledSale();
        SaleDeleteDialog d(*manager_, saleOf(id));
        d.show();
        QCOMPARE(d.windowTitle(), QString("Supprimer la vente #%1").arg(id));
        QCOMPARE(d.passwordField()->echoMode(), QLineEdit::Password);
        QTest::keyClicks(d.passwordField(), password);
        // Hidden behind "•", as at the login.
        QCOMPARE(d.passwordField()->displayText(), QString(password.size(), QChar(0x2022)));
        QTest::mouseClick(d.deleteButton(), Qt::LeftButton);
        QCOMPARE(d.errorText(), error);
        QVERIFY(d.isVisible());
        QVERIFY(d.deleteButton()->isEnabled());
        // The refusal must leave the row in place, not just show a message.
        QVERIFY(SaleRepository().getSaleById(id));
    }

    // Failed tries count nothing: the fourth, right one deletes.
    void wrongThriceThenRight() {
        const qint64 id = cancelledSale();
        SaleDeleteDialog d(*manager_, saleOf(id));
        d.show();
        // The same dialog takes all three wrong tries, so its error text and button have to
        // recover after each one for the fourth to work.
        for (int i = 0; i < 3; ++i) {
            d.passwordField()->setText("0000");
            QTest::mouseClick(d.deleteButton(), Qt::LeftButton);
            QCOMPARE(d.errorText(), QString("Mot de passe incorrect"));
        }
        d.passwordField()->setText("1234");
        QTest::mouseClick(d.deleteButton(), Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!SaleRepository().getSaleById(id));
        // The lines must go with the sale; otherwise they would stay behind under an id that no
        // longer exists.
        QVERIFY(SaleRepository().getSaleItemsWithProducts(id).isEmpty());
    }

    void refusedForASaleNotCancelled() {
        // This sale keeps its uncancelled state and the password below is right, so the refusal
        // comes from the sale itself.
        const qint64 id = addStoredSale("2026-03-18T11:00:00.000", 1800);
        SaleDeleteDialog d(*manager_, saleOf(id));
        d.show();
        d.passwordField()->setText("1234");
        QTest::mouseClick(d.deleteButton(), Qt::LeftButton);
        QCOMPARE(d.errorText(), QString("Annuler la vente avant de la supprimer"));
        QVERIFY(d.isVisible());
        QVERIFY(d.deleteButton()->isEnabled());
        QVERIFY(SaleRepository().getSaleById(id));
    }

    // Sold in cash one day and handed back the next: the manager reads why the sale stays, and
    // neither day's cash moves.
    void refusedForASaleReturnedOnAnotherDay() {
        Clock::setFixed(QDateTime(QDate(2026, 3, 18), QTime(11, 0)));
        const qint64 id = addStoredSale("2026-03-18T11:00:00.000", 218.12);
        // The return is processed with the clock on the 19th for a sale dated the 18th; with both
        // on one day this refusal would not be reached.
        Clock::setFixed(QDateTime(QDate(2026, 3, 19), QTime(10, 0)));
        // A return names the sale line, not the product, so the line's id is read back first.
        const qint64 line = SaleRepository().getSaleItemsWithProducts(id).first().value("id").toLongLong();
        ReturnRepository().processReturn({{line, std::nullopt, 1.0}}, "Retour client", id);
        const DayStats today = CashierCloseService::instance().computeDayStats(Clock::now());
        // Shows that the refund really counts in today's figures; without it the comparison at the
        // end could pass on a day where nothing had happened.
        QCOMPARE(today.totalCashRefunds, 218.12);

        SaleDeleteDialog d(*manager_, saleOf(id));
        d.show();
        d.passwordField()->setText("1234");
        QTest::mouseClick(d.deleteButton(), Qt::LeftButton);
        QCOMPARE(d.errorText(), SaleRepository::kReturnedOnOtherDay);
        QVERIFY(d.isVisible());
        QVERIFY(d.deleteButton()->isEnabled());
        QVERIFY(SaleRepository().getSaleById(id));
        // Computed again after the refused deletion and compared whole with the figures taken
        // before it.
        QVERIFY(CashierCloseService::instance().computeDayStats(Clock::now()) == today);
    }
};

KESTROVA_TEST(SaleDeleteDialogTest)
#include "sale_delete_dialog_test.moc"
