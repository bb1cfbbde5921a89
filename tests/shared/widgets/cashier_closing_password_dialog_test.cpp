// The manager password asked before a closing is corrected or deleted, as the manager types it:
// a refused password is retyped, not added to.
#include "core/repositories/config_repository.h"
#include "core/services/auth_service.h"
#include "shared/widgets/cashier_closing_password_dialog.h"
#include "test_database.h"
#include "test_registry.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace kestrova;

class CashierClosingPasswordDialogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db_;

private slots:
    void init() {
        db_ = std::make_unique<test::TestDatabase>();
        ConfigRepository().setValue(AuthService::kHashKey, DatabaseService::hashPassword("1234"));
        AuthService::instance().resetForTesting();
    }
    void cleanup() {
        AuthService::instance().resetForTesting();
        db_.reset();
    }

    // Keys typed where the keyboard is, confirmed by Enter or by the button (where Enter does not
    // confirm): after "Mot de passe incorrect" the next password replaces the refused one.
    void aCorrectedPasswordIsAccepted_data() {
        QTest::addColumn<bool>("enterConfirms");
        QTest::newRow("Enter confirms") << true;
        QTest::newRow("the button confirms") << false;
    }
    void aCorrectedPasswordIsAccepted() {
        QFETCH(bool, enterConfirms);
        CashierClosingPasswordDialog::Texts texts;
        texts.title = QStringLiteral("Supprimer la clôture ?");
        texts.text = QStringLiteral("Cette action est irréversible.");
        texts.confirmLabel = QStringLiteral("Supprimer");
        texts.enterConfirms = enterConfirms;
        CashierClosingPasswordDialog dialog(texts);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_COMPARE(QApplication::focusWidget(), dialog.passwordField());
        const auto attempt = [&](const QString& password) {
            QTest::keyClicks(QApplication::focusWidget(), password);
            if (enterConfirms) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            else QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
        };
        attempt("mauvais");
        QCOMPARE(dialog.errorText(), QString("Mot de passe incorrect"));
        QCOMPARE(dialog.passwordField()->text(), QString("mauvais"));
        QCOMPARE(dialog.passwordField()->selectedText(), QString("mauvais"));
        QVERIFY(dialog.isVisible());
        attempt("1234");
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }
};

KESTROVA_TEST(CashierClosingPasswordDialogTest)
#include "cashier_closing_password_dialog_test.moc"
