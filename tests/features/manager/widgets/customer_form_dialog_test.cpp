/*
 * Drives the customer form through its widgets, found by object name, and checks what the form
 * reports, where focus and scrolling end up, and what reaches the customer repository. The tests
 * open a TestDatabase before they build a form, because both the form's submit and the direct
 * repository calls need a store. Some tests keep the form on the stack and call submit()
 * themselves; others go through openOver and wait for the answer its callback delivers. The clock
 * is fixed around each test, so creation times can be compared as exact text.
 */
#include "features/manager/widgets/customer_form_dialog.h"
#include "core/repositories/customer_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/clock.h"
#include "shared/widgets/suffix_line_edit.h"

#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// The phone held by the customer "Autre". The creation rows repeat these digits as a literal with
// spaces around them, so the two must change together.
const QString kOtherPhone = QStringLiteral("0550000001");

// Gives null when the form has no such field. The creation test relies on that to tell a business
// form from an individual one; the other callers use the result unchecked.
QLineEdit* line(QWidget* form, const char* name) { return form->findChild<QLineEdit*>(name); }

// Clicks the button as a user would instead of setting the kind. The names are indexed by the
// enum's integer value, so their order must stay that of none, percent and fixedDa, and a new kind
// needs an entry here.
void choose(CustomerFormDialog& form, DiscountType kind) {
    const char* names[] = {"kindNone", "kindPercent", "kindFixed"};
    QTest::mouseClick(form.findChild<QPushButton*>(names[int(kind)]), Qt::LeftButton);
}

// Reads the customer back after creating it, so the result carries the id and whatever else the
// store holds for it. The form needs that id to open as an edit.
Customer storedBusiness(double value, DiscountType kind) {
    Customer c;
    c.name = QStringLiteral("Samir Oukaci");
    c.phone = QStringLiteral("0661223344");
    c.email = QStringLiteral("samir@sarl-oukaci.dz");
    c.clientType = ClientType::business;
    c.companyName = QStringLiteral("SARL Oukaci Distribution");
    c.defaultDiscountType = kind;
    c.defaultDiscountValue = value;
    // The edit test adds 30 to this and expects 150, so the two figures go together.
    c.loyaltyPoints = 120;
    return *CustomerRepository().findById(CustomerRepository().create(c));
}

} // namespace

class CustomerFormDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row as well as before each plain test. The creation test expects this
    // very moment as "2026-12-15T10:30:00.000".
    void init() { Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 30))); }
    void cleanup() { Clock::reset(); }

    // What a creation refuses, and the bounds it brings a discount value to without a word.
    void creation_data() {
        // An empty error means the save must succeed. In refused rows the two stored columns are
        // never compared, since the test returns before reaching them. Discount kinds travel as
        // int and are cast back where they are used.
        QTest::addColumn<bool>("business");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("storedKind");
        QTest::addColumn<double>("storedValue");
        const int none = int(DiscountType::none), percent = int(DiscountType::percent), fixed = int(DiscountType::fixedDa);
        QTest::newRow("name of spaces") << false << "   " << "" << "" << none << "" << "Le nom est obligatoire" << none << 0.0;
        // Name and company are both blank here, so the row pins the order of the checks: the name
        // is reported first.
        QTest::newRow("the name comes before the company") << true << "  " << "" << "" << none << "" << "Le nom est obligatoire" << none << 0.0;
        QTest::newRow("business without a company name") << true << "Samir" << "   " << "" << none << "" << "La raison sociale est obligatoire" << none << 0.0;
        // The spaces around the number matter: it matches the stored 0550000001 only if the form
        // trims it before looking for a duplicate.
        QTest::newRow("someone else's phone") << false << "Nadia" << "" << " 0550000001 " << none << "" << "Ce numéro de téléphone est déjà utilisé" << none << 0.0;
        // Values out of range are brought to the bound, not refused: 60 becomes 50 for a
        // percentage, and in the next row 250000 becomes 99999 for a fixed amount.
        QTest::newRow("60 % stored as 50") << true << "Samir" << "SARL Oukaci" << "" << percent << "60" << "" << percent << 50.0;
        QTest::newRow("fixed above 99999") << true << "Samir" << "SARL Oukaci" << "" << fixed << "250000" << "" << fixed << 99999.0;
        // A lone point is accepted and read as 0, yet the kind stays fixed: a zero value doesn't
        // turn the discount back to none.
        QTest::newRow("a lone point is 0") << true << "Samir" << "SARL Oukaci" << "" << fixed << "." << "" << fixed << 0.0;
        QTest::newRow("two decimals kept") << true << "Samir" << "SARL Oukaci" << "" << percent << "2.55" << "" << percent << 2.55;
        QTest::newRow("an individual has no default discount") << false << "Nadia" << "" << "0770112233" << none << "" << "" << none << 0.0;
    }
    void creation() {
        QFETCH(bool, business);
        QFETCH(QString, name);
        QFETCH(QString, company);
        QFETCH(QString, phone);
        QFETCH(int, kind);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QFETCH(int, storedKind);
        QFETCH(double, storedValue);
        TestDatabase db;
        // This customer causes the phone collision and is also the base of the count below: one
        // row after a refusal, two after a save.
        Customer other;
        other.name = QStringLiteral("Autre");
        other.phone = kOtherPhone;
        CustomerRepository().create(other);

        CustomerFormDialog form(business ? ClientType::business : ClientType::individual);
        form.show();
        // An individual's form must not contain the company field at all; a hidden one would still
        // be found and fail here.
        QCOMPARE(bool(line(&form, "companyField")), business);
        line(&form, "nameField")->setText(name);
        line(&form, "phoneField")->setText(phone);
        // The kind is chosen before the value is typed because the value field is hidden until a
        // kind needs it. Typing key by key puts the field's own key handling to the test as well.
        if (business) {
            line(&form, "companyField")->setText(company);
            choose(form, DiscountType(kind));
            QTest::keyClicks(line(&form, "valueField"), value);
        }
        const bool saved = form.submit();
        // Compared before the result flag, so that a failure prints the message the form gave and
        // not just true against false.
        QCOMPARE(form.errorText(), error);
        QCOMPARE(saved, error.isEmpty());
        const QList<Customer> all = CustomerRepository().getAll(10);
        QCOMPARE(all.size(), saved ? 2 : 1);
        if (!saved) return;
        // Safe to dereference only because refused rows have already returned.
        const Customer c = *form.savedCustomer();
        QVERIFY(c.id);
        QCOMPARE(c.name, name.trimmed());
        QCOMPARE(c.createdAt, QString("2026-12-15T10:30:00.000"));
        QCOMPARE(int(c.defaultDiscountType), storedKind);
        QCOMPARE(c.defaultDiscountValue, storedValue);
        QCOMPARE(c.clientType, business ? ClientType::business : ClientType::individual);
        // For an individual the company name must be no value, not an empty text.
        QCOMPARE(c.companyName.has_value(), business);
        QCOMPARE(c.loyaltyPoints, qint64(0));
    }

    // The next press replaces the message, or clears it once the form passes.
    void theErrorFollowsTheLastPress() {
        TestDatabase db;
        CustomerFormDialog form(ClientType::business);
        // One form is pressed three times: empty, it names the missing name; with a name, the
        // missing company; with both, it saves and the message goes.
        QVERIFY(!form.submit());
        QCOMPARE(form.errorText(), QString("Le nom est obligatoire"));
        line(&form, "nameField")->setText("Samir");
        QVERIFY(!form.submit());
        QCOMPARE(form.errorText(), QString("La raison sociale est obligatoire"));
        line(&form, "companyField")->setText("SARL Oukaci");
        QVERIFY(form.submit());
        QCOMPARE(form.errorText(), QString());
    }

    // A refused press or a refused scan shows its red text in sight together with the field it
    // names, which takes the keyboard, also on a form too short for all its fields; the "Valeur"
    // field comes into sight when it appears. The text keeps its room: no field moves when it shows.
    void theErrorIsInSight_data() {
        // "emptied" is the field cleared after a full fill, "field" the one that must end up with
        // the focus, and "scanned" replaces the press on save with a barcode scan.
        QTest::addColumn<QString>("emptied");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<QString>("error");
        QTest::newRow("name") << "nameField" << "nameField" << false << "Le nom est obligatoire";
        QTest::newRow("company") << "companyField" << "companyField" << false << "La raison sociale est obligatoire";
        // Nothing is emptied here because the form is always filled with the phone already taken.
        // The two rows above still get their own message, which shows that name and company are
        // checked before the phone.
        QTest::newRow("phone used") << "" << "phoneField" << false << QStringLiteral("Ce numéro de téléphone est déjà utilisé");
        QTest::newRow("scan in the name") << "" << "nameField" << true << CustomerFormDialog::kScanHasNoPlace;
    }
    void theErrorIsInSight() {
        QFETCH(QString, emptied);
        QFETCH(QString, field);
        QFETCH(bool, scanned);
        QFETCH(QString, error);
        TestDatabase db;
        Customer other;
        other.name = QStringLiteral("Autre");
        other.phone = kOtherPhone;
        CustomerRepository().create(other);
        CustomerFormDialog form(ClientType::business);
        // Squeezes the form so that its fields can't all be in view at once; without this the
        // scrolling checks would prove little.
        form.scrollArea()->setMinimumHeight(160);
        form.resize(form.width(), 320);
        form.show();
        form.activateWindow();
        // Without an active window QApplication::focusWidget() gives null, and the focus checks
        // below would fail.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        line(&form, "nameField")->setText("Samir Oukaci");
        line(&form, "companyField")->setText("SARL Oukaci Distribution");
        line(&form, "phoneField")->setText(kOtherPhone);
        if (!emptied.isEmpty()) line(&form, qPrintable(emptied))->clear();
        // isVisible() stays true for a widget scrolled out of view, so the whole rectangle is also
        // mapped into the viewport and must lie inside it.
        const auto inSight = [&](QWidget* w) {
            const QRect box(w->mapTo(form.scrollArea()->viewport(), QPoint(0, 0)), w->size());
            return w->isVisible() && form.scrollArea()->viewport()->rect().contains(box);
        };
        auto* text = form.findChild<QLabel*>("formError");
        // The message must stand inside the form but clear of the scroll area, so that scrolling
        // can't carry it away.
        const auto textInSight = [&] {
            const QRect box(text->mapTo(&form, QPoint(0, 0)), text->size());
            return text->isVisible() && form.rect().contains(box) && !box.intersects(form.scrollArea()->geometry());
        };

        // Moves focus and scroll position to the value field first, so the refusal has to bring
        // both back to the field it names.
        choose(form, DiscountType::fixedDa);
        QLineEdit* value = line(&form, "valueField");
        QTRY_VERIFY(inSight(value));
        QCOMPARE(QApplication::focusWidget(), value);

        QLineEdit* named = line(&form, qPrintable(field));
        // Taken while no message shows, to be compared at the end with the area once the message
        // is there.
        const QRect areaBefore = form.scrollArea()->geometry();
        // A scan goes to the widget with the focus, so the field is focused and in view
        // beforehand. The digits must not end up in its text.
        if (scanned) {
            named->setFocus();
            form.scrollArea()->ensureWidgetVisible(named);
            QTRY_VERIFY(inSight(named));
            StampedKeys().scan("6140000000007");
            QCOMPARE(named->text(), QString("Samir Oukaci"));
        } else {
            QVERIFY(!form.submit());
        }
        QCOMPARE(form.errorText(), error);
        QTRY_VERIFY(textInSight());
        QCOMPARE(QApplication::focusWidget(), named);
        QTRY_VERIFY(inSight(named));
        QTest::qWait(50);  // the scroll made once the layout has room
        QVERIFY(inSight(named));
        QLabel* caption = nullptr;
        // The caption is found by its text, which must equal the field's accessible name. A field
        // whose accessible name differs from its label fails here even when it is in view.
        for (QLabel* label : form.scrollArea()->widget()->findChildren<QLabel*>())
            if (label->text() == named->accessibleName()) caption = label;
        QVERIFY(caption);
        QVERIFY2(inSight(caption), qPrintable(caption->text()));
        // The area must keep its place only when the message fits on one line, with one pixel of
        // tolerance; a wrapped message may take more room.
        if (text->height() <= text->fontMetrics().lineSpacing() + 1) QCOMPARE(form.scrollArea()->geometry(), areaBefore);
    }

    // At its own height the business form, with its "Valeur" field and a red text, holds on a
    // 768-pixel screen without scrolling.
    void theWholeFormFitsA768PixelScreen() {
        TestDatabase db;
        CustomerFormDialog form(ClientType::business);
        form.show();
        choose(form, DiscountType::percent);
        // The empty form is refused on purpose, so that the red text is counted in the height.
        QVERIFY(!form.submit());
        QApplication::processEvents();
        // Replaces the scroll area's current height by what its content asks for, giving the
        // height at which nothing scrolls. A form of 600 with an area of 400 and content of 450
        // would want 650.
        const int content = form.scrollArea()->widget()->sizeHint().height();
        const int wanted = form.height() - form.scrollArea()->height() + content;
        QVERIFY2(wanted <= 768 - CustomerFormDialog::kScreenMargin, qPrintable(QString::number(wanted)));
    }

    // Tab walks the form in reading order, stopping on the chosen discount kind (the arrows reach
    // the others, Space chooses) and on the "Valeur" field once it shows, and on nothing unseen; Enter in a field
    // saves and Escape cancels.
    void theKeyboard() {
        TestDatabase db;
        QWidget window;
        window.resize(1366, 768);
        window.show();
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // a customer. A cancel is therefore a set outer value holding an empty inner one.
        std::optional<std::optional<Customer>> answer;
        CustomerFormDialog* form = CustomerFormDialog::openOver(&window, ClientType::business, std::nullopt,
                                                                [&](const std::optional<Customer>& c) { answer = c; });
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        choose(*form, DiscountType::percent);
        line(form, "companyField")->setFocus();
        // Only the chosen kind is listed, so a stop on either of the other two buttons breaks the
        // walk. The notes field is included because Tab must leave it, not insert a tab character.
        const QList<QWidget*> order{line(form, "companyField"), line(form, "taxIdField"), line(form, "nameField"),
                                    line(form, "phoneField"), line(form, "emailField"),
                                    form->findChild<QPlainTextEdit*>("notesField"),
                                    form->findChild<QPushButton*>("kindPercent"), line(form, "valueField"),
                                    form->findChild<QPushButton*>("cancelButton"), form->findChild<QPushButton*>("saveButton")};
        // Ten presses for ten widgets: the last compares with index 10 % 10 = 0, so Tab on the
        // save button must return to the company field.
        for (int i = 1; i <= order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i % order.size()]);
        }
        // The arrow moves the focus and Space makes the choice. Going right and then back left
        // leaves the percent kind chosen, with the value field still shown for the typing below.
        form->findChild<QPushButton*>("kindPercent")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), form->findChild<QPushButton*>("kindFixed"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(form->discountKind(), DiscountType::fixedDa);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(form->discountKind(), DiscountType::percent);
        QTest::keyClicks(line(form, "companyField"), "SARL Oukaci");
        QTest::keyClicks(line(form, "nameField"), "Samir Oukaci");
        line(form, "valueField")->setFocus();
        StampedKeys().byHand("8");  // typed, not scanned: Enter saves
        // The answer may arrive after the event loop has run, so it is waited for before it is
        // read.
        QTRY_VERIFY(answer.has_value());
        QVERIFY(answer->has_value());
        QCOMPARE((*answer)->companyName, std::optional<QString>("SARL Oukaci"));
        QCOMPARE((*answer)->defaultDiscountValue, 8.0);

        // Cleared so that the wait below can't be satisfied by the first form's answer.
        answer.reset();
        form = CustomerFormDialog::openOver(&window, ClientType::individual, std::nullopt,
                                            [&](const std::optional<Customer>& c) { answer = c; });
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTest::keyClicks(line(form, "nameField"), "Nadia");
        QTest::keyClick(line(form, "nameField"), Qt::Key_Escape);
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
        // The one customer is the business saved above; the cancelled "Nadia" must not add a
        // second.
        QCOMPARE(CustomerRepository().getAll(10).size(), 1);
    }

    // Two customers without a phone both fit: an empty phone is no value, not an empty text.
    void emptyPhonesCoexist_data() { addEngineRows(); }
    // Runs once for each row of addEngineRows, on the engine that row names. Blank phones kept as
    // equal texts would make the second customer collide with the first.
    void emptyPhonesCoexist() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        for (const char* name : {"Sans téléphone 1", "Sans téléphone 2"}) {
            CustomerFormDialog form(ClientType::individual);
            line(&form, "nameField")->setText(QString::fromUtf8(name));
            line(&form, "phoneField")->setText("   ");
            QVERIFY2(form.submit(), qPrintable(form.errorText()));
            QVERIFY(!form.savedCustomer()->phone);
        }
        // Asks the column itself, so that an empty text which the repository reads back as no
        // value can't pass for NULL.
        QCOMPARE(db.adapter().rawQuery("SELECT COUNT(*) AS n FROM customers WHERE phone IS NULL").first().value("n").toLongLong(), qint64(2));
    }

    // "Aucune" empties the value; "%" and "DA fixe" keep it between them.
    void theKindButtons() {
        TestDatabase db;
        CustomerFormDialog form(ClientType::business);
        // The form must be shown, since isVisible() is false for any child of a hidden window and
        // the check after the click would fail.
        form.show();
        auto* value = line(&form, "valueField");
        QVERIFY(!value->isVisible());
        choose(form, DiscountType::percent);
        QVERIFY(value->isVisible());
        QTest::keyClicks(value, "12,5");  // the comma is the decimal point
        QCOMPARE(value->text(), QString("12.5"));
        choose(form, DiscountType::fixedDa);
        QCOMPARE(value->text(), QString("12.5"));
        // Only the unit changes between the two kinds; the number is neither converted nor
        // cleared.
        QCOMPARE(static_cast<SuffixLineEdit*>(value)->suffix(), QString("DA"));
        choose(form, DiscountType::none);
        QCOMPARE(value->text(), QString());
        line(&form, "nameField")->setText("Samir");
        line(&form, "companyField")->setText("SARL");
        QVERIFY(form.submit());
        QCOMPARE(form.savedCustomer()->defaultDiscountType, DiscountType::none);
        QCOMPARE(form.savedCustomer()->defaultDiscountValue, 0.0);
    }

    // An edit keeps the customer's own phone, writes what the form shows (2.5 % stays 2.5 %, an
    // emptied e-mail goes) and leaves the counters to the relative updates: points earned while the
    // form was open stay.
    void edit() {
        TestDatabase db;
        Customer other;
        other.name = QStringLiteral("Autre");
        other.phone = kOtherPhone;
        CustomerRepository().create(other);
        // A snapshot with 120 points and a 2.5 % discount, which the form is opened on.
        const Customer stored = storedBusiness(2.5, DiscountType::percent);

        CustomerFormDialog form(ClientType::business, stored);
        QCOMPARE(form.findChild<QLabel*>("formTitle")->text(), QString("Modifier l'entreprise"));
        QCOMPARE(line(&form, "valueField")->text(), QString("2.5"));
        QCOMPARE(line(&form, "companyField")->text(), QString("SARL Oukaci Distribution"));
        QCOMPARE(form.discountKind(), DiscountType::percent);
        // Done while the form is open, so the form's copy still says 120. Writing that copy back
        // whole would lose the 30 points; the expected result is 120 + 30 = 150.
        LoyaltyService::instance().manualAdjust(*stored.id, 30, QStringLiteral("geste"));

        form.findChild<QPlainTextEdit*>("notesField")->setPlainText("Livraison le mardi");
        line(&form, "emailField")->clear();
        // The customer's own phone is still in the field, so this passes only if the duplicate
        // check leaves out the customer being edited.
        QVERIFY2(form.submit(), qPrintable(form.errorText()));
        const Customer after = *CustomerRepository().findById(*stored.id);
        QCOMPARE(after.defaultDiscountValue, 2.5);
        QCOMPARE(after.defaultDiscountType, DiscountType::percent);
        QCOMPARE(after.notes, std::optional<QString>("Livraison le mardi"));
        QVERIFY(!after.email);
        QCOMPARE(after.phone, stored.phone);
        QCOMPARE(after.loyaltyPoints, qint64(150));
        QCOMPARE(after.createdAt, stored.createdAt);

        // The edit exception covers the customer's own number only: taking that of "Autre" is
        // still refused, and the stored phone stays as it was.
        CustomerFormDialog again(ClientType::business, after);
        line(&again, "phoneField")->setText(kOtherPhone);
        QVERIFY(!again.submit());
        QCOMPARE(again.errorText(), QString("Ce numéro de téléphone est déjà utilisé"));
        QCOMPARE(CustomerRepository().findById(*stored.id)->phone, stored.phone);
    }

    // The edit form opens with the long company name shown from its start, wholly chosen so that
    // typing replaces it.
    void aLongCompanyNameShowsFromItsStart() {
        TestDatabase db;
        Customer stored = storedBusiness(0, DiscountType::none);
        stored.companyName = QStringLiteral("SARL Établissements Boualem Frères Import-Export Distribution Alimentaire");
        CustomerRepository().update(stored);
        QWidget window;
        window.resize(1366, 768);
        window.show();
        CustomerFormDialog* form = CustomerFormDialog::openOver(&window, ClientType::business, stored, {});
        QLineEdit* company = line(form, "companyField");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(company));
        // Guards the test itself: if the name fitted the field, showing it from its start would
        // prove nothing.
        QVERIFY(company->fontMetrics().horizontalAdvance(company->text()) > company->width());
        // The cursor stands at 0 while the whole text is selected, so the selection has to run
        // from the end back to the start. A plain selectAll() leaves the cursor at the end and
        // scrolls a long name to its tail.
        QTRY_COMPARE(company->cursorPosition(), 0);
        QCOMPARE(company->selectedText(), *stored.companyName);
        form->reject();
    }

    // A write the store refuses (a duplicate stored between the check and the write) is shown,
    // with what was typed kept.
    void aRefusedWriteIsShown() {
        TestDatabase db;
        CustomerFormDialog form(ClientType::individual);
        line(&form, "nameField")->setText("Nadia");
        line(&form, "phoneField")->setText("0770112233");
        // Dropping the table once the form is filled makes the database fail during submit, with
        // input that is itself valid.
        db.adapter().execute("DROP TABLE customers");
        QVERIFY(!form.submit());
        // Only the prefix is compared, and a mismatch prints the full text. The form must also not
        // stay busy after the failure.
        QVERIFY2(form.errorText().startsWith("Erreur : "), qPrintable(form.errorText()));
        QVERIFY(!form.isBusy());
        QCOMPARE(line(&form, "nameField")->text(), QString("Nadia"));
    }

    // The typed name shows that a cancel drops the input: the callback must run with no customer,
    // and the repository must stay empty.
    void cancelReturnsNothing() {
        TestDatabase db;
        QWidget window;
        window.resize(1366, 768);
        window.show();
        std::optional<std::optional<Customer>> answer;
        CustomerFormDialog* form = CustomerFormDialog::openOver(&window, ClientType::individual, std::nullopt,
                                                                [&](const std::optional<Customer>& c) { answer = c; });
        line(form, "nameField")->setText("Nadia");
        QTest::mouseClick(form->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
        QVERIFY(CustomerRepository().getAll(10).isEmpty());
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class definition, or the test won't link.
KESTROVA_TEST(CustomerFormDialogTest)
#include "customer_form_dialog_test.moc"
