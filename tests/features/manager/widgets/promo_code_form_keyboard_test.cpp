// The promo code form by the keyboard alone: Tab reaches every field as the form draws it, the two
// dates included; a date field shows that it holds the keyboard, opens its picker with Space or
// Enter, where the arrows and Enter pick a day, and the end date is cleared by a key; a scanner's
// burst into the dates or their picker stores nothing and opens nothing.
#include "features/manager/widgets/promo_code_form_dialog.h"
#include "features/manager/widgets/period_picker_dialog.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/utils/clock.h"
#include "shared/theme/palette.h"
#include "shared/widgets/snack_bar.h"

#include "calendar_texts.h"
#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace kestrova;
using namespace kestrova::test;

namespace {

QString nameOf(const QWidget* w) {
    return !w ? QStringLiteral("<none>")
              : w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The date picker open over the form, if any.
QDialog* openPicker() {
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QDialog* d : w->findChildren<QDialog*>("datePicker"))
            if (d->isVisible()) return d;
    return nullptr;
}

int storedCodes() { return int(PromoCodeRepository().getAll().size()); }

} // namespace

class PromoCodeFormKeyboardTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<QWidget> host_;
    QPointer<PromoCodeFormDialog> form_;
    StampedKeys keys_;  // at a person's pace: a scanner's burst is what the form refuses

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ")
                             : key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                             : key == Qt::Key_Escape ? QStringLiteral("\x1b")
                                                     : QString();
        keys_.key(key, text, 400, modifiers);
    }

    QWidget* startField() const { return form_->findChild<QWidget*>("startDateField"); }
    QWidget* endField() const { return form_->findChild<QWidget*>("endDateField"); }
    QToolButton* endCross() const { return endField()->findChild<QToolButton*>("clearDate"); }

    // The form open over the till's window, ready to save: a code, the business, a value.
    void open() {
        form_ = PromoCodeFormDialog::openOver(host_.get(), std::nullopt, {});
        QVERIFY(QTest::qWaitForWindowActive(form_));
        form_->findChild<QLineEdit*>("codeField")->setText("PROMO10");
        form_->findChild<QComboBox*>("businessChoice")->setCurrentIndex(0);
        form_->findChild<QLineEdit*>("valueField")->setText("10");
    }
    void focus(QWidget* w) {
        form_->activateWindow();
        w->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), w);
    }
    // The picker open over the form with the keyboard on its days.
    bool pickerHasKeyboard() {
        return QTest::qWaitFor([] {
            QDialog* picker = openPicker();
            return picker && picker->isActiveWindow() && picker->isAncestorOf(QApplication::focusWidget()) &&
                   picker->findChild<QCalendarWidget*>("calendar")->isAncestorOf(QApplication::focusWidget());
        });
    }
    // The picker's answer given, the keyboard back in the form where it was.
    void backInTheForm() {
        QTRY_VERIFY(!openPicker());
        QVERIFY(form_);
        form_->activateWindow();  // the offscreen platform does not give the window back by itself
        QTRY_VERIFY(form_->isActiveWindow());
    }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 30)));
        Customer business;
        business.name = QStringLiteral("Karim Benali");
        business.clientType = ClientType::business;
        business.companyName = QStringLiteral("Sarl Tassili");
        CustomerRepository().create(business);
        host_ = std::make_unique<QWidget>();
        host_->resize(1366, 768);
        host_->show();
        QVERIFY(QTest::qWaitForWindowExposed(host_.get()));
    }
    void cleanup() {
        if (form_) form_->reject();
        host_.reset();
        Clock::reset();
        db_.reset();
    }

    // Tab from the code to the last button, then Shift+Tab back: both dates on the way, the end
    // date's cross after its field while it holds a date, at both text sizes (side by side, and
    // one above the other).
    void tabReachesEveryFieldAsDrawn_data() { addTextScaleRows(); }
    void tabReachesEveryFieldAsDrawn() {
        QFETCH(double, scale);
        const TextScale textScale(scale);
        open();
        form_->setEndDate(QDate(2026, 12, 31));
        // The kind of discount is one stop, its chosen segment; the arrows go along its segments.
        const QStringList expected{"codeField", "generateButton", "businessChoice", "kindPercent", "valueField", "businessPointsField", "customerPointsField", "maxUsesField",
                                   "startDateField", "endDateField", "clearDate", "activeSwitch", "cancelButton",
                                   "saveButton"};
        focus(form_->findChild<QLineEdit*>("codeField"));
        QStringList forward{nameOf(QApplication::focusWidget())};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            press(Qt::Key_Tab);
            forward << nameOf(QApplication::focusWidget());
        }
        QCOMPARE(forward, expected);
        // From the last button the next stop is the code again, nothing unseen between them.
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(QApplication::focusWidget()), expected.first());
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(nameOf(QApplication::focusWidget()), expected.last());
        QStringList back{forward.last()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(nameOf(QApplication::focusWidget()));
        }
        QCOMPARE(back, expected);
        focus(form_->findChild<QWidget*>("kindPercent"));
        press(Qt::Key_Right);
        QCOMPARE(nameOf(QApplication::focusWidget()), QString("kindFixed"));
        // Each one after the other as drawn: the end right of the start, or under it.
        const QRect start = startField()->geometry();
        const QRect end = endField()->geometry();
        QVERIFY(end.left() >= start.right() || end.top() >= start.bottom());
    }

    // The form opens with the keyboard in the code, new or edited: letters typed at once land there.
    void theCodeHoldsTheKeyboardAsTheFormOpens_data() {
        QTest::addColumn<bool>("editing");
        QTest::newRow("new") << false;
        QTest::newRow("edited") << true;
    }
    void theCodeHoldsTheKeyboardAsTheFormOpens() {
        QFETCH(bool, editing);
        std::optional<PromoCode> edited;
        if (editing) {
            PromoCode code;
            code.id = 1;
            code.code = QStringLiteral("HIVER");
            code.businessId = CustomerRepository().getBusinesses().first().id.value_or(0);
            code.validFrom = QStringLiteral("2026-12-01");
            edited = code;
        }
        form_ = PromoCodeFormDialog::openOver(host_.get(), edited, {});
        QVERIFY(QTest::qWaitForWindowActive(form_));
        auto* code = form_->findChild<QLineEdit*>("codeField");
        QTRY_COMPARE(QApplication::focusWidget(), code);
        code->end(false);
        keys_.type(QStringLiteral("ab"), 150);
        QCOMPARE(code->text(), editing ? QStringLiteral("HIVERAB") : QStringLiteral("AB"));
    }

    // The calendars of the back office read in French under any system language: the promo form's
    // picker and the period picker of the reports and expenses.
    void theCalendarsAreFrench() {
        const QLocale system;
        const auto restore = qScopeGuard([system] { QLocale::setDefault(system); });
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto check = [](const QCalendarWidget* calendar) {
            QVERIFY(calendar);
            QCOMPARE(shownMonth(calendar), QStringLiteral("décembre"));
            const QStringList days = shownDayNames(calendar);
            QCOMPARE(days.size(), 7);
            QVERIFY2(days.first().startsWith(QStringLiteral("lun")) && days.last().startsWith(QStringLiteral("dim")),
                     qPrintable(days.join(' ')));
        };
        QPointer<PeriodPickerDialog> period = PeriodPickerDialog::pickRange(host_.get(), QDate(2026, 12, 1), QDate(2026, 12, 15), {});
        check(period->firstCalendar());
        check(period->lastCalendar());
        period->reject();
        QTRY_VERIFY(!period);
        open();
        QDialog* picker = form_->pickDate(false);
        check(picker->findChild<QCalendarWidget*>("calendar"));
        picker->reject();
    }

    // Holding the keyboard, a date field draws its border in the form's focus blue.
    void aDateFieldShowsItHasTheKeyboard() {
        open();
        QWidget* field = endField();
        focus(form_->findChild<QLineEdit*>("codeField"));
        const QImage before = field->grab().toImage();
        focus(field);
        const QImage focused = field->grab().toImage();
        QVERIFY(before != focused);
        auto blueAt = [](const QImage& image, int x, int y) {
            const QColor c = image.pixelColor(x, y);
            return std::abs(c.red() - palette::blue.red()) < 40 && std::abs(c.green() - palette::blue.green()) < 40 &&
                   std::abs(c.blue() - palette::blue.blue()) < 40;
        };
        const int dpr = int(focused.devicePixelRatio());
        const int midY = focused.height() / 2;
        QVERIFY(blueAt(focused, dpr, midY));
        QVERIFY(!blueAt(before, dpr, midY));
        // The end date's cross, reached by Tab after it, shows the keyboard the same way.
        form_->setEndDate(QDate(2026, 12, 31));
        const QImage crossBefore = endCross()->grab().toImage();
        focus(endCross());
        const QImage crossFocused = endCross()->grab().toImage();
        QVERIFY(blueAt(crossFocused, dpr, crossFocused.height() / 2));
        QVERIFY(!blueAt(crossBefore, dpr, crossBefore.height() / 2));
    }

    // Space, Enter or the keypad's Enter on either date opens the picker and never saves the
    // form; Right then Enter picks the next day, and the keyboard comes back to the field.
    void aKeyOpensThePickerAndTheArrowsPickADay_data() {
        QTest::addColumn<bool>("endDate");
        QTest::addColumn<int>("key");
        QTest::addColumn<QDate>("picked");
        for (bool end : {false, true}) {
            // The start field shows today; the empty end field opens 30 days ahead.
            const QDate from = end ? QDate(2027, 1, 14) : QDate(2026, 12, 15);
            const char* which = end ? "end" : "start";
            QTest::addRow("%s, Space", which) << end << int(Qt::Key_Space) << from.addDays(1);
            QTest::addRow("%s, Enter", which) << end << int(Qt::Key_Return) << from.addDays(1);
            QTest::addRow("%s, keypad Enter", which) << end << int(Qt::Key_Enter) << from.addDays(1);
        }
    }
    void aKeyOpensThePickerAndTheArrowsPickADay() {
        QFETCH(bool, endDate);
        QFETCH(int, key);
        QFETCH(QDate, picked);
        open();
        QWidget* field = endDate ? endField() : startField();
        focus(field);
        press(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QVERIFY(pickerHasKeyboard());
        QVERIFY(form_->isVisible());
        QCOMPARE(storedCodes(), 0);
        press(Qt::Key_Right);
        press(Qt::Key_Return);
        backInTheForm();
        QCOMPARE(endDate ? form_->endDate() : form_->startDate(), std::optional<QDate>(picked));
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(storedCodes(), 0);
        // Escape leaves the picker without a change.
        press(Qt::Key_Space);
        QVERIFY(pickerHasKeyboard());
        press(Qt::Key_Escape);
        backInTheForm();
        QCOMPARE(endDate ? form_->endDate() : form_->startDate(), std::optional<QDate>(picked));
    }

    // Delete or Backspace on the end date, or Space on its cross reached by Tab, leaves no end of
    // validity, the keyboard on the field; the start date cannot be cleared.
    void theEndDateIsClearedByAKey_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Delete") << "Delete";
        QTest::newRow("Backspace") << "Backspace";
        QTest::newRow("the cross") << "cross";
    }
    void theEndDateIsClearedByAKey() {
        QFETCH(QString, how);
        open();
        form_->setEndDate(QDate(2026, 12, 31));
        focus(endField());
        if (how == "cross") {
            press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), endCross());
            press(Qt::Key_Space);
        } else {
            press(how == "Delete" ? Qt::Key_Delete : Qt::Key_Backspace);
        }
        QCOMPARE(form_->endDate(), std::nullopt);
        QVERIFY(!endCross()->isVisible());
        QCOMPARE(QApplication::focusWidget(), endField());
        QVERIFY(!openPicker());

        focus(startField());
        press(Qt::Key_Delete);
        QCOMPARE(form_->startDate(), std::optional<QDate>(QDate(2026, 12, 15)));
    }

    // A scanner's burst, Enter included, on either date, the end date's cross or the open picker:
    // nothing is stored, no picker opens, the dates stay, the form says where a code goes.
    void aScanIntoTheDatesStoresNothing_data() {
        QTest::addColumn<QString>("where");
        for (const char* where : {"start", "end", "cross", "picker"}) QTest::newRow(where) << QString(where);
    }
    void aScanIntoTheDatesStoresNothing() {
        QFETCH(QString, where);
        open();
        form_->setEndDate(QDate(2026, 12, 31));
        if (where == "start") focus(startField());
        else if (where == "end") focus(endField());
        else if (where == "cross") focus(endCross());
        else {
            focus(endField());
            press(Qt::Key_Space);
            QVERIFY(pickerHasKeyboard());
        }
        keys_.scan(QStringLiteral("6130000000008"));
        QCoreApplication::processEvents();
        QCOMPARE(storedCodes(), 0);
        QVERIFY(form_ && form_->isVisible());
        QCOMPARE(form_->startDate(), std::optional<QDate>(QDate(2026, 12, 15)));
        QCOMPARE(form_->endDate(), std::optional<QDate>(QDate(2026, 12, 31)));
        if (where == "picker") {
            // Still open on the day it showed; cancelled, the end date is unchanged.
            QVERIFY(openPicker());
            QCOMPARE(openPicker()->findChild<QCalendarWidget*>("calendar")->selectedDate(), QDate(2026, 12, 31));
            press(Qt::Key_Escape);
            backInTheForm();
            QCOMPARE(form_->endDate(), std::optional<QDate>(QDate(2026, 12, 31)));
        } else {
            QVERIFY(!openPicker());
            SnackBar* bar = SnackBar::current(form_);
            QVERIFY(bar);
            QCOMPARE(bar->text(), PromoCodeFormDialog::kScanGoesToCode);
        }
        // The form still saves by hand.
        focus(form_->findChild<QWidget*>("saveButton"));
        press(Qt::Key_Space);
        QTRY_COMPARE(storedCodes(), 1);
    }
};

KESTROVA_TEST(PromoCodeFormKeyboardTest)
#include "promo_code_form_keyboard_test.moc"
