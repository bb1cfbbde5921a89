// The manager password change as the manager types it: a refused field is retyped, not added to.
#include "core/database/db_config.h"
#include "core/repositories/config_repository.h"
#include "core/services/auth_service.h"
#include "core/utils/password_digest.h"
#include "features/manager/widgets/change_password_dialog.h"
#include "test_database.h"
#include "test_registry.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace kestrova;

class ChangePasswordDialogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db_;

private slots:
    void init() {
        db_ = std::make_unique<test::TestDatabase>();
        ConfigRepository().setValue(AuthService::kHashKey, DatabaseService::hashPassword("ancien1"));
        AuthService::instance().resetForTesting();
    }
    void cleanup() {
        AuthService::instance().resetForTesting();
        db_.reset();
    }

    // The field at fault has the keyboard, its text selected, so that the text typed next replaces
    // it; then the change goes through.
    void aRefusedFieldIsRetypedWhole_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("retyped");
        QTest::newRow("a wrong current password") << "ancien2" << "nouveau9" << int(ChangePasswordDialog::Current) << "ancien1";
        QTest::newRow("a confirmation that differs") << "ancien1" << "nouveau8" << int(ChangePasswordDialog::Confirmation)
                                                     << "nouveau9";
    }
    void aRefusedFieldIsRetypedWhole() {
        QFETCH(QString, current);
        QFETCH(QString, confirmation);
        QFETCH(int, refused);
        QFETCH(QString, retyped);
        ChangePasswordDialog dialog;
        bool changed = false;
        connect(&dialog, &ChangePasswordDialog::passwordChanged, this, [&] { changed = true; });
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.field(ChangePasswordDialog::Current)->setText(current);
        dialog.field(ChangePasswordDialog::New)->setText("nouveau9");
        dialog.field(ChangePasswordDialog::Confirmation)->setText(confirmation);
        QTest::mouseClick(dialog.changeButton(), Qt::LeftButton);
        QVERIFY(!changed);
        PasswordField* field = dialog.field(ChangePasswordDialog::Field(refused));
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->selectedText(), field->text());
        QTest::keyClicks(QApplication::focusWidget(), retyped);
        QCOMPARE(field->text(), retyped);
        QTest::mouseClick(dialog.changeButton(), Qt::LeftButton);
        QVERIFY(changed);
        QCOMPARE(passwordForm(*ConfigRepository().getValue(AuthService::kHashKey)), PasswordForm::Salted);
        QVERIFY(AuthService::instance().checkPassword("nouveau9"));
    }

    // Offline at a till with a server, the current password is right and the server alone can take
    // the change: the dialog says so, not that the password was wrong, and keeps what was typed.
    void aServerAwayIsShownAsSuch() {
        DbConfig::setServerIp(QString("127.0.0.1"));
        ChangePasswordDialog dialog;
        bool changed = false;
        connect(&dialog, &ChangePasswordDialog::passwordChanged, this, [&] { changed = true; });
        dialog.show();
        dialog.field(ChangePasswordDialog::Current)->setText("ancien1");
        dialog.field(ChangePasswordDialog::New)->setText("nouveau9");
        dialog.field(ChangePasswordDialog::Confirmation)->setText("nouveau9");
        QTest::mouseClick(dialog.changeButton(), Qt::LeftButton);
        DbConfig::setServerIp(std::nullopt);
        QVERIFY(!changed);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.generalMessage(), AuthService::kServerAway);
        QCOMPARE(dialog.field(ChangePasswordDialog::Current)->text(), QString("ancien1"));
        QVERIFY(dialog.changeButton()->isEnabled());
        QVERIFY(AuthService::instance().checkPassword("ancien1"));
    }
};

KESTROVA_TEST(ChangePasswordDialogTest)
#include "change_password_dialog_test.moc"
