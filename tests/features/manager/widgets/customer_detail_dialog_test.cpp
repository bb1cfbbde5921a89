/*
 * Drives a customer's card as the manager would: saving a personal discount, correcting loyalty
 * points, reading the two histories, moving by keyboard, and fitting a 1366 × 768 window. A test
 * stores its customer and movements through the repositories, opens the dialog on a
 * ManagerProvider, finds fields and buttons by object name, then compares what the card shows with
 * what the repositories hold. Histories are read when the card is built, so sales and movements
 * meant to be listed must exist before it. The clock is fixed for each test, as a correction is
 * dated from it.
 */
#include "features/manager/widgets/customer_detail_dialog.h"
#include "core/repositories/config_repository.h"
#include "features/manager/back_office_fixture.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/loyalty_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/clock.h"
#include "features/manager/manager_provider.h"
#include "shared/theme/theme.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"

#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QScrollArea>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Creates the customer and reads it back, so that the copy handed to the dialog has the id the
// tests dereference. An empty phone or email is left unset rather than stored as empty text.
Customer stored(const QString& name, qint64 points, double rate = 0, const QString& phone = {}, const QString& email = {}) {
    Customer c;
    c.name = name;
    c.loyaltyPoints = points;
    c.discountRate = rate;
    if (!phone.isEmpty()) c.phone = phone;
    if (!email.isEmpty()) c.email = email;
    return *CustomerRepository().findById(CustomerRepository().create(c));
}

// Adds a history line with a date of the test's choosing, which may differ from the sale's own
// date. Points are signed: positive when earned, negative when redeemed.
void movement(qint64 customer, qint64 sale, qint64 points, LoyaltyReason reason, const QString& at) {
    LoyaltyTransaction t;
    t.customerId = customer;
    t.saleId = sale;
    t.points = points;
    t.reason = reason;
    t.createdAt = at;
    LoyaltyRepository().addMovement(t);
}

// Gives null when no child has this name; the tests use the result directly, so a renamed field
// stops them at once.
QLineEdit* line(QWidget* w, const char* name) { return w->findChild<QLineEdit*>(name); }
QLabel* label(QWidget* w, const char* name) { return w->findChild<QLabel*>(name); }

// Empty text stands for no message on show, which lets a test check that none appeared.
QString snack(QWidget* anchor) {
    SnackBar* bar = SnackBar::current(anchor);
    return bar ? bar->text() : QString();
}

// The texts of the rows of a history pane, each row as "title|under|amount".
QStringList rows(QWidget* dialog, const char* pane) {
    QStringList out;
    auto* stack = dialog->findChild<QStackedWidget*>(pane);
    // Page 2 is the list itself. On another page, such as the empty state on page 1, the result is
    // an empty list, just as for a list without rows.
    if (stack->currentIndex() != 2) return out;
    for (QWidget* row : stack->findChildren<QWidget*>("historyRow")) {
        QStringList texts;
        // Empty labels are skipped, so a row may have fewer than three parts: a sale reads
        // "date|amount".
        for (QLabel* l : row->findChildren<QLabel*>())
            if (!l->text().isEmpty()) texts << l->text();
        out << texts.join('|');
    }
    return out;
}

} // namespace

class CustomerDetailDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The corrections made by the tests are dated from this clock, hence "2026-12-15" in the
    // expected history rows.
    void init() { Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 30))); }
    void cleanup() { Clock::reset(); }

    // The stored rate is a fraction and the field shows whole percent: 0.125 is 12.5 %, shown as
    // 13.
    void theRateFieldShowsPercent_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("shown");
        QTest::newRow("5 %") << 0.05 << "5";
        QTest::newRow("12.5 % rounds") << 0.125 << "13";
        QTest::newRow("none") << 0.0 << "0";
    }
    void theRateFieldShowsPercent() {
        QFETCH(double, rate);
        QFETCH(QString, shown);
        TestDatabase db;
        ManagerProvider manager;
        // The field is filled by the constructor, so the dialog need not be shown.
        CustomerDetailDialog dialog(manager, stored("Nadia", 0, rate));
        QCOMPARE(line(&dialog, "rateField")->text(), shown);
    }

    // Refused rates leave the stored one; an accepted one is stored as a fraction.
    void savingTheRate_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("storedRate");
        // The shop's maximum is set to 10 in savingTheRate(). 7.5 passes and is divided by 100; 12
        // is within 0 to 50 but above the shop's limit; 51 fails the range itself, which has its
        // own message. An empty field is refused rather than read as 0, which would wipe out the
        // customer's discount.
        QTest::newRow("7.5 stored as 0.075") << "7.5" << "Remise mise à jour" << 0.075;
        QTest::newRow("above the shop's maximum") << "12" << "Remise perso ne peut pas dépasser la remise max (10%)" << 0.05;
        QTest::newRow("above 50") << "51" << "Taux invalide (0 – 50 %)" << 0.05;
        QTest::newRow("empty") << "" << "Taux invalide (0 – 50 %)" << 0.05;
    }
    void savingTheRate() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(double, storedRate);
        TestDatabase db;
        ConfigRepository().setMaxDiscountPercent(10);
        ManagerProvider manager;
        const Customer c = stored("Nadia", 40, 0.05);
        CustomerDetailDialog dialog(manager, c);
        dialog.show();
        line(&dialog, "rateField")->setText(typed);
        QTest::mouseClick(dialog.findChild<QPushButton*>("saveRateButton"), Qt::LeftButton);
        QCOMPARE(snack(&dialog), message);
        // Read again from the database, since the copy held by the test still has the old rate.
        // QCOMPARE allows for rounding between doubles, so 7.5 / 100 may be compared with 0.075.
        QCOMPARE(CustomerRepository().findById(*c.id)->discountRate, storedRate);
        // The button must be usable again after a refusal as well as after a success.
        QVERIFY(dialog.findChild<QPushButton*>("saveRateButton")->isEnabled());
    }

    // A rate saved on a card opened before a points correction and a rename keeps both: only the
    // rate is the card's to write.
    void savingTheRateKeepsWhatChangedMeanwhile() {
        TestDatabase db;
        ConfigRepository().setMaxDiscountPercent(20);
        ManagerProvider manager;
        const Customer c = stored("Nadia", 100, 0.05);
        CustomerDetailDialog dialog(manager, c);
        dialog.show();
        // From here the dialog's own copy is out of date: it was opened with 100 points and the
        // name "Nadia". Writing that whole copy back would undo both changes.
        LoyaltyService::instance().manualAdjust(*c.id, 50, QStringLiteral("geste commercial"));
        Customer renamed = *CustomerRepository().findById(*c.id);
        renamed.name = QStringLiteral("Nadia Benali");
        CustomerRepository().update(renamed);

        line(&dialog, "rateField")->setText("15");
        QTest::mouseClick(dialog.findChild<QPushButton*>("saveRateButton"), Qt::LeftButton);
        QCOMPARE(snack(&dialog), QString("Remise mise à jour"));
        const Customer after = *CustomerRepository().findById(*c.id);
        QCOMPARE(after.discountRate, 0.15);
        // 100 points plus the 50 added while the card was open.
        QCOMPARE(after.loyaltyPoints, qint64(150));
        QCOMPARE(after.name, QString("Nadia Benali"));
        // The header follows too: saving the rate shows the stored balance, not the 100 points the
        // card was opened with.
        QCOMPARE(label(&dialog, "headerPoints")->text(), QString("★ 150 pts"));
    }

    // A lone minus has to be allowed while typing, as the start of a withdrawal, so it can only be
    // refused when applied. A reason made of spaces counts as none.
    void correctionInputs_data() {
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("error");
        QTest::newRow("zero") << "0" << "motif" << "Valeur de points invalide";
        QTest::newRow("a lone minus") << "-" << "motif" << "Valeur de points invalide";
        QTest::newRow("empty") << "" << "motif" << "Valeur de points invalide";
        QTest::newRow("no reason") << "25" << "   " << "Le motif est obligatoire";
    }
    void correctionInputs() {
        QFETCH(QString, points);
        QFETCH(QString, reason);
        QFETCH(QString, error);
        TestDatabase db;
        ManagerProvider manager;
        const Customer c = stored("Nadia", 40);
        CustomerDetailDialog dialog(manager, c);
        dialog.show();
        line(&dialog, "adjustPointsField")->setText(points);
        line(&dialog, "adjustReasonField")->setText(reason);
        QTest::mouseClick(dialog.findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        QCOMPARE(dialog.adjustError(), error);
        // A refused correction leaves no movement behind: the inputs are checked before anything
        // is written.
        QVERIFY(LoyaltyRepository().getByCustomer(*c.id).isEmpty());
    }

    // A withdrawal: the message, the red row in the points history and the new balance in the
    // header (the customer is among the loaded ones).
    void aWithdrawal() {
        TestDatabase db;
        ManagerProvider manager;
        const Customer c = stored("Nadia Benali", 1250, 0, "0550123456", "nadia@example.dz");
        // Loads the provider's customers before the card opens, this one among them.
        manager.loadCustomers();
        CustomerDetailDialog dialog(manager, c);
        dialog.show();
        QCOMPARE(rows(&dialog, "pointsPane"), QStringList());
        // Typed key by key so that the field's filter is at work: the "a" is dropped and "-3"
        // stays.
        QTest::keyClicks(line(&dialog, "adjustPointsField"), "-3a");  // letters are refused while typed
        QCOMPARE(line(&dialog, "adjustPointsField")->text(), QString("-3"));
        line(&dialog, "adjustPointsField")->setText("-30");
        line(&dialog, "adjustReasonField")->setText("  erreur de caisse ");
        QTest::mouseClick(dialog.findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        QCOMPARE(snack(&dialog), QString("Ajustement de -30 points appliqué"));
        QCOMPARE(dialog.adjustError(), QString());
        // The kind of movement, the fixed clock's date and the signed amount; the reason typed is
        // not part of the row.
        QCOMPARE(rows(&dialog, "pointsPane"), QStringList{"Ajustement|2026-12-15|-30"});
        // 1250 − 30 = 1220.
        QCOMPARE(label(&dialog, "headerPoints")->text(), QString("★ 1220 pts"));
        // Both fields are emptied after a success, so that a second press cannot apply the same
        // correction again.
        QCOMPARE(line(&dialog, "adjustPointsField")->text(), QString());
        QCOMPARE(line(&dialog, "adjustReasonField")->text(), QString());

        line(&dialog, "adjustPointsField")->setText("25");
        line(&dialog, "adjustReasonField")->setText("geste");
        QTest::mouseClick(dialog.findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        // A number without a sign adds points: 1220 + 25 = 1245.
        QCOMPARE(CustomerRepository().findById(*c.id)->loyaltyPoints, qint64(1245));
        QCOMPARE(rows(&dialog, "pointsPane").size(), 2);
    }

    // A failed correction shows the back office's text in the section, and no success message.
    void aFailedCorrection() {
        TestDatabase db;
        ManagerProvider manager;
        const Customer c = stored("Nadia", 40);
        CustomerDetailDialog dialog(manager, c);
        dialog.show();
        // Dropped only once the card is open, so that it opens normally and the failure comes from
        // the correction.
        db.adapter().execute("DROP TABLE loyalty_transactions");
        line(&dialog, "adjustPointsField")->setText("10");
        line(&dialog, "adjustReasonField")->setText("geste");
        QTest::mouseClick(dialog.findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        QCOMPARE(dialog.adjustError(), QString("Erreur lors de l'ajustement des points"));
        QCOMPARE(snack(&dialog), QString());
        QCOMPARE(dialog.findChild<QStackedWidget*>("pointsPane")->currentIndex(), 1);  // a failed read: empty
    }

    // Checks the header for a customer without phone or email, whose two lines are hidden instead
    // of left blank. The initial is put in capitals, and a customer without a name gets "?".
    void theHeader() {
        TestDatabase db;
        ManagerProvider manager;
        Customer c = stored("nadia", 0);
        c.totalSpent = 15000.5;
        CustomerDetailDialog dialog(manager, c);
        dialog.show();
        QCOMPARE(label(&dialog, "initialBadge")->text(), QString("N"));
        QVERIFY(label(&dialog, "headerPhone")->isHidden());
        QVERIFY(label(&dialog, "headerEmail")->isHidden());
        QCOMPARE(label(&dialog, "headerSpent")->text(), QString("Total dépensé : 15\u202F000,50 DA"));
        // Page 1 is the empty state: this customer has no purchase.
        QCOMPARE(dialog.findChild<QStackedWidget*>("salesPane")->currentIndex(), 1);
        Customer unnamed = c;
        unnamed.name.clear();
        CustomerDetailDialog second(manager, unnamed);
        QCOMPARE(label(&second, "initialBadge")->text(), QString("?"));
    }

    // The purchases that earned points, newest sale first and each once, whatever order their
    // movements came in; a redemption, a sale deleted since and another customer's sale are not
    // listed.
    void thePurchases() {
        TestDatabase db;
        ManagerProvider manager;
        const Customer c = stored("Nadia", 0);
        const qint64 someoneElse = addCustomer("Karim");
        const qint64 march = addStoredSale("2026-03-02T09:15:00.000", 1250.5);
        const qint64 april = addStoredSale("2026-04-11T18:40:00.000", 18400);
        const qint64 redeemedOn = addStoredSale("2026-04-20T10:00:00.000", 300);
        const qint64 gone = addStoredSale("2026-05-01T10:00:00.000", 900);
        const qint64 notHers = addStoredSale("2026-05-02T10:00:00.000", 700);
        movement(*c.id, april, 18, LoyaltyReason::sale, "2026-04-11T18:40:01.000");
        // Credited after April's sale although the purchase is older. Sorted by movement March
        // would come first, so the expected order below shows that the sale's own date decides.
        movement(*c.id, march, 12, LoyaltyReason::sale, "2026-04-12T08:00:00.000");  // credited late
        // A second movement for the same sale: it must not list the March purchase twice.
        movement(*c.id, march, 3, LoyaltyReason::sale, "2026-04-12T08:00:01.000");
        movement(*c.id, redeemedOn, -50, LoyaltyReason::redemption, "2026-04-20T10:00:01.000");
        movement(*c.id, gone, 9, LoyaltyReason::sale, "2026-05-01T10:00:01.000");
        movement(someoneElse, notHers, 7, LoyaltyReason::sale, "2026-05-02T10:00:01.000");
        // Only the sale goes; its movement stays and is still expected in the points history.
        db.adapter().remove("sales", "id = ?", {gone});

        CustomerDetailDialog dialog(manager, *CustomerRepository().findById(*c.id));
        QCOMPARE(rows(&dialog, "salesPane"),
                 (QStringList{"11/04/2026 18:40|18\u202F400,00 DA", "02/03/2026 09:15|1\u202F250,50 DA"}));
        const QStringList points = rows(&dialog, "pointsPane");
        // April, March twice, the redemption and the deleted sale make five; Karim's movement is
        // not hers. Unlike the purchases, the points history has one row per movement.
        QCOMPARE(points.size(), 5);
        // The newest movement comes first, even though its sale no longer exists. Points earned
        // carry a plus sign.
        QCOMPARE(points.first(), QString("Achat|2026-05-01|+9"));
        QVERIFY2(points.contains("Utilisation|2026-04-20|-50"), qPrintable(points.join(" / ")));
    }

    // Enter does what the button beside the field does, Tab walks the card's fields in reading
    // order without stopping on the panes, and Escape closes.
    void theKeyboard() {
        TestDatabase db;
        ConfigRepository().setMaxDiscountPercent(20);
        ManagerProvider manager;
        const Customer c = stored("Nadia", 40, 0.05);
        manager.loadCustomers();
        QWidget window;
        window.resize(1366, 768);
        window.show();
        CustomerDetailDialog* dialog = CustomerDetailDialog::openOver(&window, manager, c);
        QTRY_VERIFY(dialog->isVisible());
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));

        QLineEdit* rate = line(dialog, "rateField");
        // The card opens with the keyboard in the rate field, which is also where the Tab walk
        // below starts.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(rate));
        // The field already holds "5"; selecting it makes the 8 replace it instead of being added
        // to it.
        rate->selectAll();
        QTest::keyClicks(rate, "8");
        QTest::keyClick(rate, Qt::Key_Return);
        QCOMPARE(CustomerRepository().findById(*c.id)->discountRate, 0.08);

        // The expected stops, in order. The tab bar is one of them, but the history panes are not.
        const QList<QWidget*> order{rate,
                                    dialog->findChild<QPushButton*>("saveRateButton"),
                                    dialog->findChild<QTabWidget*>("historyTabs")->tabBar(),
                                    line(dialog, "adjustPointsField"),
                                    line(dialog, "adjustReasonField"),
                                    dialog->findChild<QPushButton*>("applyButton"),
                                    dialog->findChild<QPushButton*>("closeButton")};
        for (int i = 1; i < order.size(); ++i) {
            // Tab is sent to whatever has the focus, so an extra stop shows up at the very step
            // where it occurs.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }

        QTest::keyClicks(line(dialog, "adjustPointsField"), "15");
        QTest::keyClicks(line(dialog, "adjustReasonField"), "geste");
        QTest::keyClick(line(dialog, "adjustReasonField"), Qt::Key_Return);
        // 40 + 15 = 55: Enter in the reason field applied the correction.
        QCOMPARE(CustomerRepository().findById(*c.id)->loyaltyPoints, qint64(55));
        QCOMPARE(dialog->adjustError(), QString());

        // Closing may delete the dialog. The guarded pointer then turns null instead of dangling,
        // and either a deleted or a hidden dialog counts as closed.
        QPointer<CustomerDetailDialog> alive(dialog);
        QTest::keyClick(line(dialog, "adjustReasonField"), Qt::Key_Escape);
        QTRY_VERIFY(!alive || !alive->isVisible());
    }

    // A 132-character name over a 1366 × 768 window: the card stays 80 % of the window wide, the
    // name cut with the whole of it in its tooltip, points and "Fermer" in sight, the points
    // field's placeholder whole, and a message along the bottom does not cover "Fermer".
    void aLongNameKeepsTheCardOnTheScreen_data() {
        test::addTextScaleRows();
    }
    void aLongNameKeepsTheCardOnTheScreen() {
        QFETCH(double, scale);
        const test::TextScale textScale(scale);
        TestDatabase db;
        ManagerProvider manager;
        // The phrase has 41 characters; four of them make 164, cut to 132. The size is checked on
        // the next line so that an edit of the text cannot quietly shorten the case.
        const QString name = QString("Établissements Benali-Boukhalfa et Fils, ").repeated(4).left(132);
        QCOMPARE(name.size(), 132);
        Customer c = stored(name, 1250, 0.05, "0550123456", "contact@benali-boukhalfa-et-fils.example.dz");
        c.totalSpent = 17285933;
        QWidget window;
        window.resize(1366, 768);
        window.show();
        CustomerDetailDialog* dialog = CustomerDetailDialog::openOver(&window, manager, c);
        QTRY_VERIFY(dialog->isVisible());
        // 80 % of the window, kept within the screen (the offscreen one is narrower than the window):
        // the name does not make it wider than the place it was given.
        QVERIFY(dialog->width() <= int(window.width() * 0.8));
        QCOMPARE(dialog->width(), TapOutsideBarrier::placement(dialog, &window).width());
        QLabel* shownName = label(dialog, "headerName");
        QCOMPARE(shownName->toolTip(), name);
        // The ellipsis proves that the name was really cut; the next check proves that what is
        // left fits the label.
        QVERIFY(dialog->shownName().endsWith(QChar(0x2026)));
        QVERIFY(shownName->fontMetrics().horizontalAdvance(dialog->shownName()) <= shownName->width());
        // The widgets sit in containers of their own, so their corners are mapped to the dialog
        // before being compared with its rectangle. A widget partly outside fails too.
        const QRect inside = dialog->rect();
        for (QWidget* w : {static_cast<QWidget*>(label(dialog, "headerPoints")), static_cast<QWidget*>(label(dialog, "headerSpent")),
                           static_cast<QWidget*>(dialog->findChild<QPushButton*>("applyButton")),
                           static_cast<QWidget*>(dialog->findChild<QPushButton*>("closeButton"))})
            QVERIFY2(inside.contains(QRect(w->mapTo(dialog, QPoint(0, 0)), w->size())), qPrintable(w->objectName()));
        QLabel* spent = label(dialog, "headerSpent");
        QVERIFY(spent->fontMetrics().horizontalAdvance(spent->text()) <= spent->width());
        // The points field shows "Points (+/-)" whole (the line edit keeps 2 pixels each side).
        QLineEdit* points = line(dialog, "adjustPointsField");
        // Rebuilds the frame description a line edit gives its style, to learn the rectangle left
        // for text. The frame width has to be filled in by hand, as initFrom() only copies the
        // widget's general state.
        QStyleOptionFrame frame;
        frame.initFrom(points);
        frame.lineWidth = points->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, points);
        const QRect text = points->style()->subElementRect(QStyle::SE_LineEditContents, &frame, points);
        QVERIFY(points->fontMetrics().horizontalAdvance(points->placeholderText()) <= text.width() - 4);

        // 51 is out of range, so saving brings up a message without changing the customer.
        line(dialog, "rateField")->setText("51");
        dialog->saveDiscountRate();
        QTRY_VERIFY(SnackBar::current(dialog) && SnackBar::current(dialog)->isVisible());
        SnackBar* bar = SnackBar::current(dialog);
        QPushButton* close = dialog->findChild<QPushButton*>("closeButton");
        // Retried, because the layout may make room only after the message has appeared.
        QTRY_VERIFY(!QRect(close->mapTo(dialog, QPoint(0, 0)), close->size()).intersects(bar->geometry()));
        SnackBar::clearAll(dialog);
        // With the messages cleared the bottom margin must be back at 16, so no room stays
        // reserved for a message that is gone.
        QTRY_COMPARE(dialog->layout()->contentsMargins().bottom(), 16);
        dialog->reject();
    }

    // At every text scale, on the screen of a shop's till: the correction's error line scrolls
    // into sight whole, and after a correction the message along the bottom hides none of its row.
    void theCorrectionStaysInSight_data() { test::addTextScaleRows(); }
    void theCorrectionStaysInSight() {
        QFETCH(double, scale);
        const test::TextScale textScale(scale);
        TestDatabase db;
        ManagerProvider manager;
        const Customer c = stored("Yasmine Haddad", 1280);
        QWidget window;
        window.resize(1366, 768);
        window.show();
        CustomerDetailDialog* dialog = CustomerDetailDialog::openOver(&window, manager, c);
        QTRY_VERIFY(dialog->isVisible());
        auto* body = dialog->findChild<QScrollArea*>();
        QVERIFY(body);
        // True only if the widget lies wholly within the visible part of the scrolled body; one
        // that is cut at an edge does not count.
        const auto inSight = [&](QWidget* w) {
            const QRect shown(w->mapTo(body->viewport(), QPoint(0, 0)), w->size());
            return body->viewport()->rect().contains(shown);
        };
        auto* apply = dialog->findChild<QPushButton*>("applyButton");
        auto* error = label(dialog, "adjustError");

        // Zero is refused, which brings up the error line. The reason typed next is not typed
        // again for the second attempt, which relies on a refusal leaving the fields as they were.
        line(dialog, "adjustPointsField")->setText("0");
        line(dialog, "adjustReasonField")->setText("correction");
        QTest::mouseClick(apply, Qt::LeftButton);
        QCOMPARE(dialog->adjustError(), QString("Valeur de points invalide"));
        // Retried because scrolling may follow the click. The button is then checked as well:
        // showing the error must not push it out of sight.
        QTRY_VERIFY2(inSight(error), qPrintable(QString::number(scale)));
        QVERIFY(inSight(apply));

        // A valid withdrawal this time: 1280 − 1230 leaves 50 points.
        line(dialog, "adjustPointsField")->setText("-1230");
        QTest::mouseClick(apply, Qt::LeftButton);
        QTRY_VERIFY(SnackBar::current(dialog) && SnackBar::current(dialog)->isVisible());
        const SnackBar* bar = SnackBar::current(dialog);
        // Measured in the dialog's coordinates, like the bar's geometry, whereas inSight() uses
        // the viewport's. Both are needed: a widget can be within the viewport and still be
        // covered by the bar.
        const auto clearOfTheBar = [&](QWidget* w) {
            return !QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()).intersects(bar->geometry());
        };
        QTest::qWait(50);  // laid out again above the bar, long before the bar goes
        // Makes sure the bar is still there after the wait; otherwise the checks below would pass
        // with nothing to hide the row.
        QVERIFY(bar->isVisible());
        QVERIFY(inSight(apply));
        QVERIFY(clearOfTheBar(apply) && clearOfTheBar(line(dialog, "adjustPointsField")));
        dialog->reject();
    }

    // The same text goes through both filters. A rate keeps at most two digits and one decimal,
    // without a sign: "12.55" gives "12.5" and "-45" nothing. Points take a leading minus and
    // whole numbers. A comma ends the number in both, so "7,5" becomes 7 and not 75.
    void typingFilters_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("points");
        QTest::newRow("decimal") << "12.55" << "12.5" << "12";
        QTest::newRow("three digits") << "123" << "12" << "123";
        QTest::newRow("signed") << "-45" << "" << "-45";
        QTest::newRow("comma") << "7,5" << "7" << "7";
    }
    void typingFilters() {
        QFETCH(QString, typed);
        QFETCH(QString, rate);
        QFETCH(QString, points);
        // The filters are static functions from text to text, so neither a dialog nor a database
        // is needed.
        QCOMPARE(CustomerDetailDialog::rateFilter(typed), rate);
        QCOMPARE(CustomerDetailDialog::pointsFilter(typed), points);
    }
};

KESTROVA_TEST(CustomerDetailDialogTest)
#include "customer_detail_dialog_test.moc"
