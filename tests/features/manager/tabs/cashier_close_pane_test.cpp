// The back office's cash closing pane: the gap hint and its confirmation, closing, deleting behind
// the manager password, and the history with its own colours.
#include "core/database/database_service.h"
#include "core/repositories/config_repository.h"
#include "core/services/cashier_close_service.h"
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "features/manager/tabs/cashier_close_pane.h"
#include "features/manager/widgets/edit_closing_dialog.h"
#include "shared/widgets/cashier_closing_cash_field.h"
#include "shared/widgets/cashier_closing_password_dialog.h"
#include "shared/theme/palette.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

const QDate kDay(2026, 3, 14);
// BackOffice stores only its hash; the deletion test types the plain text into the password
// dialog.
const QString kPassword = QStringLiteral("Bureau#7");

// Finds an open dialog by way of its barrier, a top-level widget that holds it. Hidden barriers
// are passed over, and null means that no dialog of this type is open. Tests use that null to
// prove that no question was asked.
template <class Dialog>
Dialog* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* barrier = qobject_cast<TapOutsideBarrier*>(w); barrier && barrier->isVisible())
            if (auto* d = qobject_cast<Dialog*>(barrier->dialog())) return d;
    return nullptr;
}

// The back office over a fresh file: the clock on the test day, 1000 in cash sales, 200 of cash
// expenses, an opening of 5000: 5800 expected.
struct BackOffice {
    // Declared before the pane, so it is built first and destroyed last: the pane never outlives
    // its database.
    TestDatabase db;
    std::unique_ptr<CashierClosePane> pane;
    // Expected cash is 5000 + 1000 - 0 - 200 = 5800. The opening of 5000 is not inserted here. The
    // clock is fixed and the rows are stored before open(), because a pane shows the figures as
    // they stand when it is built.
    BackOffice() {
        Clock::setFixed(QDateTime(kDay, QTime(19, 0)));
        ConfigRepository().setValue("admin_password_hash", DatabaseService::hashPassword(kPassword));
        db.adapter().insert("sales", {{"date_time", "2026-03-14T10:00:00.000"}, {"total_amount", 1000.0},
                                      {"tax_amount", 0.0}, {"payment_mode", "cash"}});
        db.adapter().insert("expenses", {{"date", "2026-03-14"}, {"category", "autre"}, {"label", "Sacs"},
                                         {"amount", 200.0}, {"payment_mode", "cash"}, {"created_at", "2026-03-14T08:00:00.000"}});
        open();
    }
    // Replaces the pane by a new one, which takes up the current clock and database. It must
    // really be shown, as the tests check isVisible() on its labels and click its buttons.
    void open() {
        pane = std::make_unique<CashierClosePane>();
        pane->resize(1000, 700);
        pane->show();
    }
    // Types with key events, so the field reacts as it does to a person. It needs an open day:
    // once the day is closed, countedField() is null.
    void count(const QString& text) {
        pane->countedField()->clear();
        QTest::keyClicks(pane->countedField(), text);
    }
    void pressClose() { QTest::mouseClick(pane->closeButton(), Qt::LeftButton); }
    // An empty string stands for "no snack bar", so a comparison with an expected text simply
    // fails instead of crashing.
    QString snack() const {
        SnackBar* s = SnackBar::current(pane.get());
        return s ? s->text() : QString();
    }
    qint64 closings() { return db.adapter().query("cashier_closings").size(); }
};

} // namespace

// The colour and percentage rules are tested as static functions on rows of data. The other tests
// drive a shown pane, then check both what it displays and what reached the cashier_closings
// table. A press may rebuild the pane only once the event loop runs, so QTest::qWait(0) comes
// before a look at the new widgets.
class CashierClosePaneTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        // Barriers are top-level widgets, so one left by a test that stopped early would be found
        // by shownDialog() in the next test. deleteLater() needs the event loop, hence the short
        // wait that follows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TapOutsideBarrier*>(w)) w->deleteLater();
        QTest::qWait(0);
        Clock::reset();
    }

    // The percentage is the gap over the absolute expected amount. Below 5 the hint is green, from
    // 5 to just under 20 orange, from 20 on red.
    void gapHint_data() {
        QTest::addColumn<double>("counted");
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QColor>("tint");
        QTest::newRow("nothing expected, nothing counted") << 0.0 << 0.0 << 0.0 << palette::green;
        // With nothing expected there is nothing to divide by: any gap counts as 100 %, and no gap
        // as 0 %, as in the row above.
        QTest::newRow("nothing expected, a cent counted") << 0.01 << 0.0 << 100.0 << palette::red;
        // 49.99 / 1000 is 4.999 %, still under the bound, while the next row hits 5 % exactly and
        // is already orange.
        QTest::newRow("just below 5 %") << 1049.99 << 1000.0 << 4.999 << palette::green;
        QTest::newRow("exactly 5 %") << 950.0 << 1000.0 << 5.0 << palette::orange;
        QTest::newRow("exactly 20 %") << 1200.0 << 1000.0 << 20.0 << palette::red;
        QTest::newRow("negative expected") << 0.0 << -900.0 << 100.0 << palette::red;
        // The gap is 20 on an expected -900: 20 / 900 = 2.22 %. Dividing by the signed amount
        // would give a negative percentage.
        QTest::newRow("negative expected, close") << -880.0 << -900.0 << 2.2222 << palette::green;
    }
    void gapHint() {
        QFETCH(double, counted);
        QFETCH(double, expected);
        QFETCH(double, percent);
        QFETCH(QColor, tint);
        // The tolerance is needed because the table holds rounded values such as 2.2222.
        QVERIFY(qAbs(CashierClosePane::gapPercent(counted, expected) - percent) < 0.001);
        const CashierClosePane::GapHint hint = CashierClosePane::gapHint(counted, expected);
        QCOMPARE(hint.tint, tint);
        const QString d = formatters::formatCurrency(qAbs(counted - expected), "DA");
        const QString text = tint == palette::green    ? QString("✅ Cohérent avec les ventes")
                             : tint == palette::orange ? "⚠️ Écart de " + d + " — vérifiez"
                                                       : "🚨 Écart important de " + d;
        QCOMPARE(hint.text, text);
    }

    // The history judges the gap by its amount in dinars, not by percentage: green at zero, orange
    // below 1000, red from 1000 on, whatever the sign.
    void historyColour_data() {
        QTest::addColumn<double>("difference");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << 0.0 << palette::green << "+0,00 DA";
        QTest::newRow("999.99") << 999.99 << palette::orange << "+999,99 DA";
        // U+202F is the narrow no-break space between thousands. An ordinary space looks the same
        // in a failure message but does not compare equal.
        QTest::newRow("1000") << 1000.0 << palette::red << "+1\u202F000,00 DA";
        QTest::newRow("-1000") << -1000.0 << palette::red << "-1\u202F000,00 DA";
        QTest::newRow("-0.5") << -0.5 << palette::orange << "-0,50 DA";
    }
    void historyColour() {
        QFETCH(double, difference);
        QFETCH(QColor, colour);
        QFETCH(QString, shown);
        TestDatabase db;
        Clock::setFixed(QDateTime(kDay, QTime(19, 0)));
        // Stored before the pane is built, as the table is filled on construction. The day lies
        // before the fixed date, so the line is purely history.
        db.adapter().insert("cashier_closings", {{"date", "2026-03-10"}, {"expected_cash", 5000.0},
                                                 {"counted_cash", 5000.0 + difference}, {"difference", difference},
                                                 {"closed_at", "2026-03-10T20:00:00.000"}});
        QCOMPARE(CashierClosePane::historyColor(difference), colour);
        CashierClosePane pane;
        QTableWidget* table = pane.historyTable();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QString("2026-03-10"));
        QCOMPARE(table->item(0, 3)->text(), shown);
        QCOMPARE(table->item(0, 3)->foreground().color(), colour);
        // Only a red line also gets a coloured background; in the others the brush keeps the style
        // NoBrush.
        QCOMPARE(table->item(0, 0)->background().style() != Qt::NoBrush, colour == palette::red);
    }

    void statusAndForm() {
        BackOffice bo;
        QCOMPARE(bo.pane->statusLabel()->text(), QString("Clôture du 2026-03-14 : ⚠️ Non effectuée"));
        QCOMPARE(bo.pane->expectedLabel()->text(), formatters::formatCurrency(5800, "DA"));
        // The placeholder is the bare number, without currency or thousands separator, unlike the
        // label beside it.
        QCOMPARE(bo.pane->countedField()->placeholderText(), QString("5800"));
        QCOMPARE(bo.pane->closeButton()->text(), QString("Valider la clôture du 2026-03-14"));
        // Which widgets exist depends on the day's state: before the closing there is a form and
        // no edit button, and an empty history shows a label in place of rows. closing() checks
        // the reverse.
        QVERIFY(!bo.pane->editTodayButton());
        QVERIFY(bo.pane->findChild<QLabel*>("noHistory"));
        const QLabel* formula = bo.pane->findChild<QLabel*>("formula");
        QCOMPARE(formula->text(), QString("Fond ouverture (%1) + Ventes espèces (%2) - Remboursements espèces (%3)"
                                          " - Dépenses espèces (%4) = %5")
                                      .arg(formatters::formatCurrency(5000, "DA"), formatters::formatCurrency(1000, "DA"),
                                           formatters::formatCurrency(0, "DA"), formatters::formatCurrency(200, "DA"),
                                           formatters::formatCurrency(5800, "DA")));
        // An untouched field is not a count of zero, so no gap is announced yet.
        QVERIFY(!bo.pane->gapHintLabel()->isVisible());
        // The gap is 300 on 5800, between the bounds of 5 % and 20 %, so the orange wording is
        // expected.
        bo.count("5500");  // 5.17 %
        QVERIFY(bo.pane->gapHintLabel()->isVisible());
        QCOMPARE(bo.pane->gapHintLabel()->text(), "⚠️ Écart de " + formatters::formatCurrency(300, "DA") + " — vérifiez");
    }

    void closing() {
        BackOffice bo;
        // An empty field is refused with a message and stores nothing, although a typed 0 would be
        // accepted.
        bo.pressClose();
        QCOMPARE(bo.snack(), QString("Saisissez le montant d'espèces comptées (0 DA accepté)"));
        QCOMPARE(bo.closings(), 0);

        // The gap is 1160 on 5800. The hint is already red at 20 %, but the question comes only
        // above it, so the two bounds differ at this very value.
        bo.count("4640");  // exactly 20 %: no question
        // Notes made only of spaces are stored as null, not as blanks.
        bo.pane->notesField()->setText("   ");
        bo.pressClose();
        QVERIFY(!shownDialog<ConfirmDialog>());
        QCOMPARE(bo.closings(), 1);
        // The optional is dereferenced without a test because the row count just above has shown
        // that a closing exists.
        const Row row = *CashierCloseService::instance().getTodayClosing();
        QCOMPARE(row.value("counted_cash").toDouble(), 4640.0);
        QVERIFY(row.value("notes").isNull());
        QTest::qWait(0);
        QCOMPARE(bo.pane->statusLabel()->text(), QString("Clôture du 2026-03-14 : ✅ Effectuée"));
        QVERIFY(!bo.pane->countedField());
        QVERIFY(bo.pane->editTodayButton());
        QCOMPARE(bo.pane->historyTable()->rowCount(), 1);
    }

    void largeGapAsks() {
        BackOffice bo;
        // The gap is 5800 on 5800, so the question must come up. It also shows that the check for
        // an empty field looks at the text and not at the parsed number.
        bo.count(".");  // a lone point is not blank: 0 counted, 100 % off
        bo.pressClose();
        auto* ask = shownDialog<ConfirmDialog>();
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QString("🚨 Écart important"));
        const QString text = ask->findChild<QLabel*>("questionText")->text();
        QCOMPARE(text, "Vous saisissez " + formatters::formatCurrency(0, "DA") + " mais le système attend " +
                           formatters::formatCurrency(5800, "DA") + ".\nÉcart de " + formatters::formatCurrency(5800, "DA") +
                           ". Confirmer quand même ?");
        // Refusing the question must change nothing: no row is stored, and the text stays in the
        // field for correction.
        QTest::mouseClick(ask->noButton(), Qt::LeftButton);  // "Corriger"
        QTest::qWait(0);
        QCOMPARE(bo.closings(), 0);
        QCOMPARE(bo.pane->countedField()->text(), QString("."));

        // The earlier refusal is not remembered; each press asks again as long as the gap is too
        // large.
        bo.pressClose();
        ask = shownDialog<ConfirmDialog>();
        QCOMPARE(ask->yesButton()->text(), QString("Confirmer quand même"));
        QTest::mouseClick(ask->yesButton(), Qt::LeftButton);
        QTest::qWait(0);
        QCOMPARE(bo.closings(), 1);
        QCOMPARE(CashierCloseService::instance().getTodayClosing()->value("counted_cash").toDouble(), 0.0);
    }

    // Up to a gap of 20 % the day closes at once; a cent beyond, on either side, asks first.
    void confirmationThreshold_data() {
        QTest::addColumn<QString>("counted");
        QTest::addColumn<bool>("asks");
        // 5800 expected: 20 % is 1160.
        QTest::newRow("20 % short") << "4640" << false;
        // The gap is 5800 - 4639.99 = 1160.01, one cent past the 1160 allowed.
        QTest::newRow("a cent more short") << "4639.99" << true;
        QTest::newRow("20 % over") << "6960" << false;
        // Written with a comma, so this row also covers the decimal separator used in French:
        // 6960.01 - 5800 = 1160.01.
        QTest::newRow("a cent more over") << "6960,01" << true;
    }
    void confirmationThreshold() {
        QFETCH(QString, counted);
        QFETCH(bool, asks);
        BackOffice bo;
        bo.count(counted);
        bo.pressClose();
        auto* ask = shownDialog<ConfirmDialog>();
        QCOMPARE(ask != nullptr, asks);
        // Without a question the row is stored before the click returns; with one, nothing may be
        // stored until it is answered.
        QCOMPARE(bo.closings(), asks ? 0 : 1);
        if (ask) {
            QTest::mouseClick(ask->noButton(), Qt::LeftButton);
            QTest::qWait(0);
            QCOMPARE(bo.closings(), 0);
        }
    }

    // Closed from the till while the pane was shown: the pane's closing is refused, the till's stays.
    void secondClosingRefused() {
        BackOffice bo;
        // Goes straight to the service, so the pane still shows its form and knows nothing of this
        // closing. The text "Caisse" ends up in the notes, which later tells whose row survived.
        CashierCloseService::instance().closeDay(Clock::now(), QString("Caisse"), 5800);
        bo.count("5800");
        bo.pressClose();
        QCOMPARE(bo.snack(), QString("Erreur clôture : La journée du 14/03/2026 est déjà clôturée"));
        QCOMPARE(bo.closings(), 1);
        QCOMPARE(CashierCloseService::instance().getTodayClosing()->value("notes").toString(), QString("Caisse"));
        QTest::qWait(0);
        // The refusal also refreshes the pane, which now shows the day as closed.
        QCOMPARE(bo.pane->statusLabel()->text(), QString("Clôture du 2026-03-14 : ✅ Effectuée"));
    }

    // The form closes the day it shows, past midnight too; figures changed since they were shown
    // are shown anew and the closing waits for the next press.
    void closingAcrossMidnight() {
        BackOffice bo;
        // The pane is rebuilt at 23:59 so that its form belongs to the 14th.
        Clock::setFixed(QDateTime(kDay, QTime(23, 59)));
        bo.open();
        QCOMPARE(bo.pane->expectedLabel()->text(), formatters::formatCurrency(5800, "DA"));
        // Arrives after the form has read its figures: 5800 + 1250 = 7050 is now expected, while
        // the screen still says 5800.
        bo.db.adapter().insert("sales", {{"date_time", "2026-03-14T23:59:40.000"}, {"total_amount", 1250.0},
                                         {"tax_amount", 0.0}, {"payment_mode", "cash"}});
        Clock::setFixed(QDateTime(kDay.addDays(1), QTime(0, 0, 17)));
        // The gap is 700 on 5800, about 12 %, and then 550 on 7050, about 8 %. No dialog can
        // therefore step in and hide the refusal under test.
        bo.count("6500");  // within 20 % of both amounts: no confirmation asked
        bo.pane->notesField()->setText("Minuit");
        bo.pressClose();
        QCOMPARE(bo.snack(), QString("Erreur clôture : Les chiffres du 14/03/2026 ont changé depuis leur affichage : "
                                     "vérifiez-les puis validez à nouveau"));
        QCOMPARE(bo.closings(), 0);
        QCOMPARE(bo.pane->expectedLabel()->text(), formatters::formatCurrency(7050, "DA"));
        QCOMPARE(bo.pane->closeButton()->text(), QString("Valider la clôture du 2026-03-14"));
        // The refresh keeps what was typed and works out the hint again: 7050 - 6500 = 550.
        QCOMPARE(bo.pane->countedField()->text(), QString("6500"));
        QCOMPARE(bo.pane->gapHintLabel()->text(), "⚠️ Écart de " + formatters::formatCurrency(550, "DA") + " — vérifiez");

        // The figures on screen now match the database, so the same count goes through.
        bo.pressClose();
        QCOMPARE(bo.closings(), 1);
        // Reads the table directly, because the clock is already on the 15th and getTodayClosing()
        // would look for that day.
        const Row row = bo.db.adapter().query("cashier_closings").first();
        QCOMPARE(row.value("date").toString(), QString("2026-03-14"));
        QCOMPARE(row.value("expected_cash").toDouble(), 7050.0);
        QCOMPARE(row.value("difference").toDouble(), -550.0);
        QCOMPARE(row.value("notes").toString(), QString("Minuit"));
        QTest::qWait(0);
        // Reloaded on the new day: open, with the counted cash as its opening float.
        QCOMPARE(bo.pane->statusLabel()->text(), QString("Clôture du 2026-03-15 : ⚠️ Non effectuée"));
        // The 15th has no sales or expenses, so the expected cash is just the opening float of
        // 6500.
        QCOMPARE(bo.pane->expectedLabel()->text(), formatters::formatCurrency(6500, "DA"));
    }

    void deletingAsksThePassword() {
        BackOffice bo;
        CashierCloseService::instance().closeDay(Clock::now(), std::nullopt, 5800);
        // The constructor built its pane before the day was closed; only a new one has the delete
        // button.
        bo.open();
        QTest::mouseClick(bo.pane->deleteTodayButton(), Qt::LeftButton);
        auto* ask = shownDialog<CashierClosingPasswordDialog>();
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QString("Supprimer la clôture ?"));
        // The labels are taken by position, so the message must remain the second label in the
        // dialog.
        QVERIFY(ask->findChildren<QLabel*>().at(1)->text() ==
                "Supprimer la clôture du 2026-03-14 ? Cette action est irréversible.");
        QCOMPARE(ask->passwordField()->echoMode(), QLineEdit::Password);
        QTest::mouseClick(ask->eyeButton(), Qt::LeftButton);
        QCOMPARE(ask->passwordField()->echoMode(), QLineEdit::Normal);
        // A single space makes a password that is wrong but not empty. The error must still be
        // blank after Enter, which shows that the key did not submit it.
        QTest::keyClicks(ask->passwordField(), " ");
        QTest::keyClick(ask->passwordField(), Qt::Key_Return);  // Enter does nothing here
        QCOMPARE(ask->errorText(), QString());
        QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
        QCOMPARE(ask->errorText(), QString("Mot de passe incorrect"));
        QCOMPARE(ask->passwordField()->text(), QString(" "));
        QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
        QTest::qWait(0);
        QCOMPARE(bo.closings(), 1);

        // The arguments are the line and the action: 0 is edit, 1 is delete. Deleting from the
        // history goes through the same password dialog as the button for today.
        QTest::mouseClick(bo.pane->historyButton(0, 1), Qt::LeftButton);
        ask = shownDialog<CashierClosingPasswordDialog>();
        QTest::keyClicks(ask->passwordField(), kPassword);
        QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
        QTest::qWait(0);
        QCOMPARE(bo.closings(), 0);
        QCOMPARE(bo.snack(), QString("Clôture supprimée"));
        QVERIFY(bo.pane->countedField());  // the day can be closed again
        QCOMPARE(bo.pane->statusLabel()->text(), QString("Clôture du 2026-03-14 : ⚠️ Non effectuée"));
    }

    void editingFromTheHistory() {
        BackOffice bo;
        CashierCloseService::instance().closeDay(Clock::now(), std::nullopt, 5800);
        bo.open();
        // The line's two actions stand side by side at the start of their wide column.
        QApplication::processEvents();
        // Positions are valid only once the layout has run, hence the processEvents() call before
        // them. The checks allow at most 8 px between the buttons and keep the pencil from
        // stretching over the column.
        const QRect pencil = bo.pane->historyButton(0, 0)->geometry();
        QVERIFY(bo.pane->historyButton(0, 1)->x() - pencil.right() <= 8);
        QVERIFY(pencil.width() < 60);
        QTest::mouseClick(bo.pane->historyButton(0, 0), Qt::LeftButton);
        auto* edit = shownDialog<EditClosingDialog>();
        QVERIFY(edit);  // no password in the back office
        edit->countedField()->clear();
        QTest::keyClicks(edit->countedField(), "4700");
        QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
        QTest::qWait(0);
        QCOMPARE(bo.snack(), QString("Clôture modifiée"));
        // 4700 - 5800 = -1100, which is past the 1000 bound of the history and therefore red.
        QCOMPARE(bo.pane->historyTable()->item(0, 3)->text(), "-" + formatters::formatCurrency(1100, "DA"));
        QCOMPARE(bo.pane->historyTable()->item(0, 3)->foreground().color(), palette::red);
    }

    // A scanner in the back office while the pane is shown: a burst in the counted field or the
    // notes is taken back and stores nothing; a field of the same window outside the pane is left
    // to the scan. Typed by hand, the count then closes the day.
    void scansInTheForm_data() {
        QTest::addColumn<int>("bursts");
        QTest::addColumn<QString>("field");
        QTest::newRow("one in the count") << 1 << "countedField";
        QTest::newRow("two in the count") << 2 << "countedField";
        QTest::newRow("three in the count") << 3 << "countedField";
        QTest::newRow("two in the notes") << 2 << "notesField";
    }
    void scansInTheForm() {
        QFETCH(int, bursts);
        QFETCH(QString, field);
        QWidget window;  // outlives the pane, which the office deletes first
        BackOffice office;
        // Drops the pane the constructor opened as its own window. The new one is placed beside a
        // search field, since the test needs a field in the same window but outside the pane.
        office.pane.reset();
        auto* layout = new QVBoxLayout(&window);
        auto* search = new QLineEdit;
        layout->addWidget(search);
        office.pane = std::make_unique<CashierClosePane>();
        // The layout makes the window the pane's parent, yet the unique_ptr still deletes it. That
        // works only while the pane goes first; a window destroyed earlier would delete it a
        // second time.
        layout->addWidget(office.pane.get());
        window.resize(1000, 760);
        window.show();
        // Key events go to the focused widget, and setFocus() takes effect only in the active
        // window.
        QApplication::setActiveWindow(&window);
        QLineEdit* target = office.pane->findChild<QLineEdit*>(field);
        QVERIFY(target);
        target->setFocus();
        // An amount already present must survive: the scan's digits are taken back, but "58"
        // stays.
        target->setText("58");
        test::StampedKeys keys;
        for (int i = 0; i < bursts; ++i) {
            keys.scan("6130000000017");
            QTest::qWait(60);
        }
        QCOMPARE(target->text(), QString("58"));
        // The text of the refusal depends on the field that was hit, since a scan is neither an
        // amount nor a note.
        QCOMPARE(office.snack(), field == "notesField" ? CashierClosingCashField::kScanIsNoNote
                                                        : CashierClosingCashField::kScanIsNoAmount);
        QCOMPARE(office.closings(), 0);

        search->setFocus();
        keys.scan("6130000000017");
        QCOMPARE(search->text(), QString("6130000000017"));

        // The focus was left in the search field, so it has to return before typing. Digits typed
        // by hand must stay, and Enter after them must leave the text as it is.
        office.pane->countedField()->setFocus();
        office.pane->countedField()->clear();
        keys.type("5800", 150);
        keys.enter(400);
        QCOMPARE(office.pane->countedField()->text(), QString("5800"));
        office.pressClose();
        QCOMPARE(office.closings(), 1);
        QCOMPARE(CashierCloseService::instance().getTodayClosing()->value("counted_cash").toDouble(), 5800.0);
    }

    void countedAboveBound() {
        BackOffice office;
        // One cent above the bound named in the message. The amount is refused before any question
        // about the gap, and the typed text is kept.
        office.count("1000000000,01");
        office.pressClose();
        QCOMPARE(office.snack(), QString("Montant hors limites (1 000 000 000 au plus)"));
        QCOMPARE(office.pane->countedField()->text(), QString("1000000000,01"));
        QCOMPARE(office.closings(), 0);
    }

    void historyHoldsThirty() {
        TestDatabase db;
        Clock::setFixed(QDateTime(kDay, QTime(19, 0)));
        // Days run back from 13 March to 11 February, 31 in all, so one must be left out.
        // closed_at is the same in each row and cannot decide the order.
        for (int i = 0; i < 31; ++i)
            db.adapter().insert("cashier_closings", {{"date", dayText(kDay.addDays(-i - 1))}, {"expected_cash", 5000.0},
                                                     {"counted_cash", 5000.0}, {"difference", 0.0},
                                                     {"closed_at", "2026-03-01T20:00:00.000"}});
        CashierClosePane pane;
        QCOMPARE(pane.historyTable()->rowCount(), 30);
        // The newest day comes first, so the thirty lines kept start at the day before the fixed
        // date.
        QCOMPARE(pane.historyTable()->item(0, 0)->text(), QString("2026-03-13"));
    }
};

KESTROVA_TEST(CashierClosePaneTest)
#include "cashier_close_pane_test.moc"
