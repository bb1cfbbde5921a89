// A scanner's burst in the back office's forms whose Enter records or confirms (the expenses form,
// the customer's card, the date pickers, the deletion's password): whatever field it lands in, the
// field shows again what it held, nothing is stored or chosen and the form says a code has no
// place there; Enter typed by hand still records. Amounts no shop means are refused with their reason.
#include "features/manager/tabs/expenses_pane.h"
#include "features/manager/widgets/customer_detail_dialog.h"
#include "features/manager/widgets/period_picker_dialog.h"
#include "features/manager/widgets/sale_delete_dialog.h"
#include "features/manager/widgets/sale_dialog_parts.h"

#include "core/repositories/config_repository.h"
#include "core/repositories/customer_repository.h"
#include "core/utils/clock.h"
#include "features/manager/back_office_fixture.h"
#include "features/manager/manager_provider.h"
#include "shared/widgets/snack_bar.h"

#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

const QString kCode = QStringLiteral("6130000000001");

QString snack(QWidget* anchor) {
    SnackBar* bar = SnackBar::current(anchor);
    return bar ? bar->text() : QString();
}

} // namespace

class BackOfficeScansTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<ManagerProvider> manager_;
    std::unique_ptr<QWidget> host_;

    ExpensesPane* openExpenses() {
        auto* pane = new ExpensesPane(*manager_, host_.get());
        pane->resize(host_->size());
        pane->show();
        host_->activateWindow();
        if (!QTest::qWaitForWindowActive(host_.get())) return nullptr;
        if (!QTest::qWaitFor([pane] { return !pane->isLoading(); })) return nullptr;
        return pane;
    }
    CustomerDetailDialog* openCard(qint64 points, double rate) {
        Customer c;
        c.name = QStringLiteral("Nadia Benali");
        c.loyaltyPoints = points;
        c.discountRate = rate;
        const qint64 id = CustomerRepository().create(c);
        manager_->loadCustomers();
        auto* dialog = CustomerDetailDialog::openOver(host_.get(), *manager_, *CustomerRepository().findById(id));
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog)) return nullptr;
        return dialog;
    }
    Customer storedCustomer() { return CustomerRepository().getAll(10).value(0); }

private slots:
    void init() {
        Clock::setFixed(QDateTime(QDate(2026, 3, 14), QTime(15, 30)));
        db_ = std::make_unique<TestDatabase>();
        ConfigRepository().setMaxDiscountPercent(20);
        manager_ = std::make_unique<ManagerProvider>();
        host_ = std::make_unique<QWidget>();
        host_->resize(1366, 768);
        host_->show();
    }
    void cleanup() {
        host_.reset();
        manager_.reset();
        db_.reset();
        Clock::reset();
    }

    // A label typed, then a scan wherever the keyboard is: the form shows what it held, the
    // expense is not recorded, and a hand-typed Enter then records it as typed.
    void aScanInTheExpenseForm_data() {
        QTest::addColumn<QString>("field");
        for (const char* f : {"labelField", "amountField", "notesField", "categoryBox", "modeBox", "addExpenseButton"})
            QTest::newRow(f) << f;
    }
    void aScanInTheExpenseForm() {
        QFETCH(QString, field);
        ExpensesPane* pane = openExpenses();
        QVERIFY(pane);
        pane->labelField()->setText(QStringLiteral("Facture électricité"));
        pane->amountField()->setText(QStringLiteral("4500"));
        auto* target = pane->findChild<QWidget*>(field);
        QVERIFY(target);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        const int category = pane->categoryBox()->currentIndex();
        const int mode = pane->modeBox()->currentIndex();
        StampedKeys keys;
        keys.scan(kCode);
        QCOMPARE(pane->labelField()->text(), QString("Facture électricité"));
        QCOMPARE(pane->amountField()->text(), QString("4500"));
        QCOMPARE(pane->notesField()->text(), QString());
        QCOMPARE(pane->categoryBox()->currentIndex(), category);
        QCOMPARE(pane->modeBox()->currentIndex(), mode);
        QCOMPARE(db_->adapter().query("expenses").size(), 0);
        QCOMPARE(snack(pane), ExpensesPane::kScanIsNoExpense);

        pane->amountField()->setFocus();
        keys.enter(400);
        QTRY_COMPARE(db_->adapter().query("expenses").size(), 1);
        QCOMPARE(db_->adapter().query("expenses").value(0).value("amount").toDouble(), 4500.0);
    }

    // An amount typed by hand is bounded: what no shop spends at once is refused, its bound kept.
    void anExpenseBeyondWhatAShopSpends_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("stored");
        QTest::newRow("a code as an amount") << kCode << false;
        QTest::newRow("just beyond") << "100000000.01" << false;
        QTest::newRow("the bound") << "100000000" << true;
        QTest::newRow("a rent") << "85000" << true;
    }
    void anExpenseBeyondWhatAShopSpends() {
        QFETCH(QString, amount);
        QFETCH(bool, stored);
        ExpensesPane* pane = openExpenses();
        QVERIFY(pane);
        pane->labelField()->setText(QStringLiteral("Loyer mars"));
        QTest::keyClicks(pane->amountField(), amount);
        QTest::mouseClick(pane->addButton(), Qt::LeftButton);
        if (stored) {
            QTRY_COMPARE(db_->adapter().query("expenses").size(), 1);
        } else {
            QCOMPARE(snack(pane), ExpensesPane::amountTooLarge());
            QVERIFY(snack(pane).contains("100"));
            QCOMPARE(db_->adapter().query("expenses").size(), 0);
            QCOMPARE(pane->amountField()->text(), amount);  // kept, to be corrected
        }
    }

    // A scan into the rate, the points or the reason of the card: the field shows what it held,
    // neither the rate nor the points change, and the card says so where the scan went.
    void aScanInTheCustomerCard_data() {
        QTest::addColumn<QString>("field");
        for (const char* f : {"rateField", "adjustPointsField", "adjustReasonField", "saveRateButton", "applyButton"})
            QTest::newRow(f) << f;
    }
    void aScanInTheCustomerCard() {
        QFETCH(QString, field);
        CustomerDetailDialog* card = openCard(40, 0.12);
        QVERIFY(card);
        auto* rate = card->findChild<QLineEdit*>("rateField");
        auto* points = card->findChild<QLineEdit*>("adjustPointsField");
        auto* reason = card->findChild<QLineEdit*>("adjustReasonField");
        QTest::keyClicks(points, "15");
        QTest::keyClicks(reason, "geste commercial");
        auto* target = card->findChild<QWidget*>(field);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        StampedKeys keys;
        keys.scan(kCode);
        QCOMPARE(rate->text(), QString("12"));
        QCOMPARE(points->text(), QString("15"));
        QCOMPARE(reason->text(), QString("geste commercial"));
        QCOMPARE(storedCustomer().loyaltyPoints, qint64(40));
        QCOMPARE(storedCustomer().discountRate, 0.12);
        if (field == "rateField" || field == "saveRateButton")
            QCOMPARE(snack(card), CustomerDetailDialog::kScanIsNoRate);
        else
            QCOMPARE(card->adjustError(), CustomerDetailDialog::kScanIsNoCorrection);

        // Typed by hand, Enter applies what the fields show.
        reason->setFocus();
        keys.enter(400);
        QCOMPARE(storedCustomer().loyaltyPoints, qint64(55));
    }

    // A scan into a calendar of the date pickers (an expense's day, a period) picks no day and
    // closes nothing: the day shown stays, and a hand-typed Enter then takes it.
    void aScanInADatePicker_data() {
        QTest::addColumn<bool>("range");
        QTest::newRow("one day") << false;
        QTest::newRow("a period") << true;
    }
    void aScanInADatePicker() {
        QFETCH(bool, range);
        std::optional<QDate> picked;
        PeriodPickerDialog* d = range ? PeriodPickerDialog::pickRange(host_.get(), QDate(2026, 3, 1), QDate(2026, 3, 10),
                                                                      [&](const QDate&, const QDate& last) { picked = last; })
                                      : PeriodPickerDialog::pickDay(host_.get(), QDate(2026, 3, 10),
                                                                    [&](const QDate& day) { picked = day; });
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        QCalendarWidget* calendar = range ? d->lastCalendar() : d->firstCalendar();
        calendar->setFocus();
        StampedKeys keys;
        keys.scan(kCode);
        QVERIFY(d->isVisible());
        QVERIFY(!picked);
        QCOMPARE(calendar->selectedDate(), QDate(2026, 3, 10));
        bool told = false;
        for (QLabel* l : d->findChildren<QLabel*>()) told = told || l->text() == PeriodPickerDialog::kScanIsNoDate;
        QVERIFY(told);

        calendar->setFocus();
        keys.enter(400);
        if (range) d->okButton()->click();
        QTRY_COMPARE(picked, std::optional<QDate>(QDate(2026, 3, 10)));
    }

    // A scan into the manager password of a deletion is not tried as the password: the field
    // stays as it was and the dialog says where the password comes from.
    void aScanInTheDeletionPassword() {
        const qint64 id = addStoredSale(QStringLiteral("2026-03-14T11:00:00.000"), 1800);
        SaleDeleteDialog d(*manager_, *SaleRepository().getSaleById(id), host_.get());
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.passwordField()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.passwordField()));
        StampedKeys().scan(kCode);
        QCOMPARE(d.passwordField()->text(), QString());
        QCOMPARE(d.errorText(), sale_dialog_parts::kScanIsNoPassword);
        QVERIFY(d.isVisible());
        QVERIFY(SaleRepository().getSaleById(id));
    }

    // A correction of points is bounded either way; within the bound it applies.
    void aCorrectionBeyondWhatAShopGives_data() {
        QTest::addColumn<QString>("points");
        QTest::addColumn<qint64>("balance");
        QTest::newRow("a code as points") << kCode << qint64(40);
        QTest::newRow("just beyond") << "1000001" << qint64(40);
        QTest::newRow("just beyond, taken") << "-1000001" << qint64(40);
        QTest::newRow("the bound") << "1000000" << qint64(1000040);
        QTest::newRow("a gesture") << "-30" << qint64(10);
    }
    void aCorrectionBeyondWhatAShopGives() {
        QFETCH(QString, points);
        QFETCH(qint64, balance);
        CustomerDetailDialog* card = openCard(40, 0);
        QVERIFY(card);
        QTest::keyClicks(card->findChild<QLineEdit*>("adjustPointsField"), points);
        QTest::keyClicks(card->findChild<QLineEdit*>("adjustReasonField"), "inventaire");
        QTest::mouseClick(card->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        QCOMPARE(storedCustomer().loyaltyPoints, balance);
        if (balance == 40) QCOMPARE(card->adjustError(), CustomerDetailDialog::correctionTooLarge());
        else QCOMPARE(card->adjustError(), QString());
    }
};

KESTROVA_TEST(BackOfficeScansTest)
#include "back_office_scans_test.moc"
