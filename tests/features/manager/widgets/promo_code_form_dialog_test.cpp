/*
 * Drives the promo code form through its widgets, found by object name, and checks the texts,
 * sizes and signals of failure it shows along with what reaches the repository. A test opens its
 * TestDatabase first, adds the customers it needs, and only then builds the form, because the
 * choice of businesses is expected to be filled by the time the form exists. The clock stands at
 * 15 December 2026, 10:30 during each test, and the expected dates are worked out from it. Some
 * tests build the form directly and call save(), others go through openOver() and follow the
 * callback and the closing of the form.
 */
#include "features/manager/widgets/promo_code_form_dialog.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/utils/clock.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/suffix_line_edit.h"

#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QPointer>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Returns the id given by the repository, which the tests use as a promo code's businessId.
// Without a company the customer has only its own name to be listed under.
qint64 addCustomer(const QString& name, ClientType type, const std::optional<QString>& company = std::nullopt) {
    Customer c;
    c.name = name;
    c.clientType = type;
    c.companyName = company;
    return CustomerRepository().create(c);
}

// The search goes through all descendants and gives null when no child has both the name and the
// type. Callers use the result unchecked, so renaming a widget in the form crashes a test instead
// of failing a comparison. A SuffixLineEdit such as "valueField" is found here too, as a
// QLineEdit.
QLineEdit* field(QWidget* form, const char* name) { return form->findChild<QLineEdit*>(name); }
QPushButton* button(QWidget* form, const char* name) { return form->findChild<QPushButton*>(name); }

// The error texts shown under the fields, top to bottom.
QStringList errors(QWidget* form) {
    // Error labels are recognised by the red in their style sheet, so changing that colour in the
    // form empties this list. The order is the one findChildren() gives, not one computed from
    // positions, and tests compare it exactly.
    QStringList out;
    // isHidden() is true only for a label that was itself hidden, so an error counts even when its
    // parent is not on screen. isVisible() would miss it in a form that was never shown.
    for (auto* label : form->findChildren<QLabel*>())
        if (label->styleSheet().contains("F44336") && !label->isHidden()) out << label->text();
    return out;
}

// A form ready to save: a code, the first business, a value.
void fill(PromoCodeFormDialog& form, const QString& code = QStringLiteral("PROMO10")) {
    // setText() sends no key events, so this does not exercise typing;
    // codeDropsSpacesAndTurnsUpper covers that.
    field(&form, "codeField")->setText(code);
    // Needs a business customer added before the form was built: on an empty list the index would
    // stay at -1 and the save would be refused.
    form.findChild<QComboBox*>("businessChoice")->setCurrentIndex(0);
    field(&form, "valueField")->setText("10");
}

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data exists. Q_OBJECT in a .cpp file is the reason for the .moc include at the end.
class PromoCodeFormDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so a form built in any of them starts from the same
    // day.
    void init() { Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 30))); }
    // Also runs after a failed test, so the fixed time does not leak into what follows.
    void cleanup() { Clock::reset(); }

    // Covers three ways in: typing, pasting, and typing in the middle of existing text.
    void codeDropsSpacesAndTurnsUpper() {
        TestDatabase db;
        PromoCodeFormDialog form;
        form.show();
        QLineEdit* code = field(&form, "codeField");
        QTest::keyClicks(code, "promo 10");
        QCOMPARE(code->text(), QStringLiteral("PROMO10"));
        code->clear();
        // A tab, a line break and a trailing space must all go, not just the plain space, and
        // accented letters must change case as well: é becomes É.
        QApplication::clipboard()->setText("été\tsolde\n2026 ");
        code->paste();
        QCOMPARE(code->text(), QStringLiteral("ÉTÉSOLDE2026"));
        // The cursor stays where it was typed.
        code->setText("ABCD");
        code->setCursorPosition(2);
        // With the cursor at 2, the space is dropped and x becomes X between B and C, so the
        // cursor ends at 3. A form that rewrote the whole text without restoring the cursor would
        // leave it at 5.
        QTest::keyClicks(code, " x");
        QCOMPARE(code->text(), QStringLiteral("ABXCD"));
        QCOMPARE(code->cursorPosition(), 3);
    }

    // The text is cut at the first character that cannot continue the number; later digits are not
    // joined on. So "12a5" gives 12, not 125, and a comma ends the number like a letter does. A
    // lone point is kept here and is refused only at the save, as the validation rows show.
    void numberFieldsKeepTheirLeadingNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("two points") << "1.2.3" << "1.2";
        QTest::newRow("letter and what follows") << "12a5" << "12";
        QTest::newRow("lone point") << "." << ".";
        QTest::newRow("comma") << "12,5" << "12";
        QTest::newRow("digits") << "1500" << "1500";
    }
    void numberFieldsKeepTheirLeadingNumber() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        // The rule is checked on the static function first, then through the fields, so a failure
        // tells whether the rule or its wiring is at fault.
        QCOMPARE(PromoCodeFormDialog::decimalPrefix(typed), kept);
        TestDatabase db;
        PromoCodeFormDialog form;
        form.show();
        // Pasted whole: the leading number stays, the rest goes.
        QApplication::clipboard()->setText(typed);
        for (const char* name : {"valueField", "businessPointsField", "customerPointsField"}) {
            QLineEdit* f = field(&form, name);
            // paste() inserts at the cursor, so getting exactly the kept text also shows that the
            // field of a new form starts empty.
            f->paste();
            QCOMPARE(f->text(), kept);
        }
        // The count follows another rule than the decimal fields: characters that are not digits
        // are skipped and the digits after them kept, so "1a2.3" gives 123 where decimalPrefix()
        // would give 1.
        QLineEdit* maxUses = field(&form, "maxUsesField");
        QTest::keyClicks(maxUses, "1a2.3");
        QCOMPARE(maxUses->text(), QStringLiteral("123"));
        // A run too long to read as a count stops at nine digits instead of being stored as 0.
        maxUses->clear();
        QTest::keyClicks(maxUses, "12345678901234567890123");
        QCOMPARE(maxUses->text(), QStringLiteral("123456789"));
    }

    // Switches to the fixed amount and back, since the suffix and the recorded type must follow in
    // both directions.
    void kindChangesLabelAndSuffix() {
        TestDatabase db;
        PromoCodeFormDialog form;
        auto* value = form.findChild<SuffixLineEdit*>("valueField");
        QCOMPARE(value->suffix(), QStringLiteral("%"));
        QTest::mouseClick(button(&form, "kindFixed"), Qt::LeftButton);
        QCOMPARE(value->suffix(), QStringLiteral("DA"));
        // record() gives the promo code as the fields stand now, without saving, so the type can
        // be read while other fields are still empty.
        QCOMPARE(form.record().discountType, QStringLiteral("fixed_da"));
        bool captionFound = false;
        // The caption is searched by its text among all labels; |= keeps an earlier match when
        // later labels differ.
        for (auto* l : form.findChildren<QLabel*>()) captionFound |= l->text() == QStringLiteral("Valeur (DA) *");
        QVERIFY(captionFound);
        QTest::mouseClick(button(&form, "kindPercent"), Qt::LeftButton);
        QCOMPARE(value->suffix(), QStringLiteral("%"));
        QCOMPARE(form.record().discountType, QStringLiteral("percent"));
    }

    // Every business customer, under its company name when it has one; never an individual; also
    // one that comes after the first 500 customers by name.
    void businessChoices() {
        TestDatabase db;
        addCustomer("Zohra Traiteur", ClientType::business, QStringLiteral("SARL Zohra Events"));
        addCustomer("Amine", ClientType::individual);
        addCustomer("Boulangerie Atlas", ClientType::business);
        // Written straight through the adapter in one transaction instead of 520 repository calls,
        // which is why the two timestamps are filled in by hand.
        db.unjournaled().transaction([](DatabaseAdapter& tx) {
            for (int i = 0; i < 520; ++i) {
                Customer c;
                // Padded to four digits, so 7 gives "Client 0007". All these names sort before
                // "Zohra Traiteur", which puts that business beyond the first 500 customers.
                c.name = QStringLiteral("Client %1").arg(i, 4, 10, QLatin1Char('0'));
                c.createdAt = c.updatedAt = nowIso();
                tx.insert("customers", c.toMap());
            }
        });
        PromoCodeFormDialog form;
        auto* choice = form.findChild<QComboBox*>("businessChoice");
        // The 520 clients keep the default client type; the count of 2 holds only if that default
        // is not business and Amine is left out.
        QCOMPARE(choice->count(), 2);
        QCOMPARE(choice->itemText(0), QStringLiteral("Boulangerie Atlas"));
        QCOMPARE(choice->itemText(1), QStringLiteral("SARL Zohra Events"));
        // Nothing is chosen beforehand, so a missing choice can be told from the first business
        // and reported.
        QCOMPARE(choice->currentIndex(), -1);
        choice->setCurrentIndex(1);
        QCOMPARE(form.record().businessName, QStringLiteral("SARL Zohra Events"));
    }

    // Each row lists the exact messages expected, in order, so an extra message fails as well as a
    // missing one. An empty value is "required", while 0 and a lone point are both "must be
    // positive".
    void validation_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("business");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("all missing") << "" << false << "" << QStringList{"Le code est requis", "Veuillez sélectionner une entreprise", "La valeur est requise"};
        QTest::newRow("zero") << "A1" << true << "0" << QStringList{"La valeur doit être positive"};
        QTest::newRow("lone point") << "A1" << true << "." << QStringList{"La valeur doit être positive"};
        QTest::newRow("no business") << "A1" << false << "5" << QStringList{"Veuillez sélectionner une entreprise"};
    }
    void validation() {
        QFETCH(QString, code);
        QFETCH(bool, business);
        QFETCH(QString, value);
        QFETCH(QStringList, messages);
        TestDatabase db;
        addCustomer("Boulangerie Atlas", ClientType::business);
        PromoCodeFormDialog form;
        form.show();
        field(&form, "codeField")->setText(code);
        // When the row says false the index stays at -1, although a business is there to be
        // chosen.
        if (business) form.findChild<QComboBox*>("businessChoice")->setCurrentIndex(0);
        field(&form, "valueField")->setText(value);
        // A refused save has three effects to check: the messages appear, no row is written, and
        // the form stays open for correction.
        QVERIFY(!form.save());
        QCOMPARE(errors(&form), messages);
        QVERIFY(PromoCodeRepository().getAll().isEmpty());
        QVERIFY(form.isVisible());
    }

    void createsTheCode() {
        TestDatabase db;
        const qint64 owner = addCustomer("Boulangerie Atlas", ClientType::business);
        QWidget window;
        window.resize(1366, 768);
        window.show();
        // Starts empty so that a callback never called can be told from one called with false.
        std::optional<bool> result;
        // The form goes away by itself after closing; QPointer turns null then, where a plain
        // pointer would dangle.
        QPointer<PromoCodeFormDialog> form = PromoCodeFormDialog::openOver(&window, std::nullopt, [&](bool saved) { result = saved; });
        QCOMPARE(form->windowTitle(), QStringLiteral("Nouveau code promo"));
        QCOMPARE(button(form, "saveButton")->text(), QStringLiteral("Créer"));
        QVERIFY(form->height() <= 768);
        // setText() leaves the field's text as given, as duplicateCodeIsReported checks, so the
        // stored "PRO10" shows that spaces and case are also handled on the way to the record.
        fill(*form, "  pro10 ");
        field(form, "valueField")->setText("12.5");
        // Zero is a limit of its own and must be stored as 0. Only an empty field means no limit,
        // as editingKeepsTheUses shows.
        field(form, "maxUsesField")->setText("0");
        // An end before the start is accepted as it is.
        form->setEndDate(QDate(2026, 12, 1));
        QTest::mouseClick(button(form, "saveButton"), Qt::LeftButton);
        // The click is handled before mouseClick() returns, so the callback's result can be read
        // at once. The deletion comes later through the event loop, hence the waiting check after
        // it.
        QCOMPARE(result, std::optional<bool>(true));
        QTRY_VERIFY(form.isNull());

        const auto codes = PromoCodeRepository().getAll();
        QCOMPARE(codes.size(), 1);
        const PromoCode& c = codes.first();
        QCOMPARE(c.code, QStringLiteral("PRO10"));
        QCOMPARE(c.businessId, owner);
        QCOMPARE(c.discountType, QStringLiteral("percent"));
        QCOMPARE(c.discountValue, 12.5);
        // The two points fields were left empty; they are stored as 0 instead of stopping the
        // save.
        QCOMPARE(c.pointsPerUse, 0.0);
        QCOMPARE(c.customerPointsPerUse, 0.0);
        QCOMPARE(c.maxUses, std::optional<qint64>(0));
        QCOMPARE(c.usesCount, qint64(0));
        // The start was never touched: it is the fixed clock's day, stored as year-month-day.
        QCOMPARE(c.validFrom, QStringLiteral("2026-12-15"));
        QCOMPARE(c.validUntil, std::optional<QString>("2026-12-01"));
        QVERIFY(c.isActive);
    }

    void editingKeepsTheUses() {
        TestDatabase db;
        const qint64 owner = addCustomer("Boulangerie Atlas", ClientType::business);
        PromoCode code;
        code.code = QStringLiteral("ATLAS7");
        code.businessId = owner;
        code.discountType = QStringLiteral("fixed_da");
        code.discountValue = 1500;
        code.pointsPerUse = 2.5;
        code.maxUses = 10;
        code.validFrom = QStringLiteral("2026-01-01");
        code.validUntil = QStringLiteral("2027-03-05");
        code.isActive = false;
        const qint64 id = PromoCodeRepository().create(code);
        // The uses are counted up through the repository, so the row holds 7 before the form
        // opens.
        for (int i = 0; i < 7; ++i) PromoCodeRepository().incrementUses(id);
        // Read back so that the form receives the id, the count of uses and the creation time as
        // the table holds them; `code` has none of these up to date.
        const PromoCode stored = PromoCodeRepository().getAll().first();

        PromoCodeFormDialog form(stored);
        QCOMPARE(form.windowTitle(), QStringLiteral("Modifier le code promo"));
        QCOMPARE(button(&form, "saveButton")->text(), QStringLiteral("Enregistrer"));
        QCOMPARE(field(&form, "codeField")->text(), QStringLiteral("ATLAS7"));
        // Decimal values are shown with at least one decimal, so 1500 reads "1500.0" and 0 reads
        // "0.0", while the count of uses below is a plain "10".
        QCOMPARE(field(&form, "valueField")->text(), QStringLiteral("1500.0"));
        QCOMPARE(field(&form, "businessPointsField")->text(), QStringLiteral("2.5"));
        QCOMPARE(field(&form, "customerPointsField")->text(), QStringLiteral("0.0"));
        QCOMPARE(field(&form, "maxUsesField")->text(), QStringLiteral("10"));
        QCOMPARE(form.chosenBusinessId(), std::optional<qint64>(owner));
        QCOMPARE(form.startDate(), std::optional<QDate>(QDate(2026, 1, 1)));
        QCOMPARE(form.endDate(), std::optional<QDate>(QDate(2027, 3, 5)));
        QVERIFY(!form.findChild<QCheckBox*>("activeSwitch")->isChecked());
        QCOMPARE(form.findChild<SuffixLineEdit*>("valueField")->suffix(), QStringLiteral("DA"));

        // Emptying the field must turn the limit of 10 into no limit, not into 0.
        field(&form, "maxUsesField")->clear();
        // The end date's cross removes the end of validity.
        form.findChild<QWidget*>("endDateField")->findChild<QAbstractButton*>("clearDate")->click();
        QVERIFY(!form.endDate());
        QVERIFY(form.save());
        const PromoCode back = PromoCodeRepository().getAll().first();
        // Saving an edit must carry over what the form does not ask for: a record built from the
        // fields alone would bring the uses back to 0 and change the creation time.
        QCOMPARE(back.usesCount, qint64(7));
        QVERIFY(!back.maxUses);
        QVERIFY(!back.validUntil);
        QCOMPARE(back.createdAt, stored.createdAt);
    }

    // A start date that cannot be read leaves startDate() empty, and the form must ask for one
    // instead of putting today in its place.
    void unreadableStartStopsTheSave() {
        TestDatabase db;
        const qint64 owner = addCustomer("Boulangerie Atlas", ClientType::business);
        PromoCode code;
        code.id = 1;
        code.code = "X1";
        code.businessId = owner;
        code.discountValue = 5;
        code.validFrom = "bientôt";
        QWidget window;
        window.show();
        // The window owns the form and deletes it at the end of the test.
        auto* form = new PromoCodeFormDialog(code, &window);
        form->show();
        QVERIFY(!form->startDate());
        QVERIFY(!form->save());
        // This message is looked for in the snack bar, not among the labels under the fields.
        QVERIFY(SnackBar::current(form));
        QCOMPARE(SnackBar::current(form)->text(), QStringLiteral("Veuillez sélectionner la date de début"));
    }

    // Another promo code with the same code: said in French under the code, in sight, on either
    // engine; the table's own refusal is recognised on both too.
    void duplicateCodeIsReported_data() { addEngineRows(); }
    // Goes in two steps: first the table is made to refuse a duplicate, to check that its
    // exception is recognised, then the same clash is provoked through the form.
    void duplicateCodeIsReported() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        const qint64 business = addCustomer("Boulangerie Atlas", ClientType::business);
        PromoCode existing;
        existing.code = "PROMO10";
        existing.businessId = business;
        existing.validFrom = "2026-01-01";
        PromoCodeRepository().create(existing);
        try {
            PromoCodeRepository().create(existing);
            QFAIL("the table took the same code twice");
        } catch (const std::exception& e) {
            QVERIFY2(PromoCodeFormDialog::isDuplicateCode(e), e.what());
        }
        try {
            // isDuplicateCode() must stay narrow: if it accepted any database error, an unrelated
            // failure would be reported to the user as a code already taken.
            db.adapter().rawQuery("SELECT no_such_column FROM promo_codes");
            QFAIL("an unknown column was read");
        } catch (const std::exception& e) {
            QVERIFY(!PromoCodeFormDialog::isDuplicateCode(e));  // another failure, not a duplicate
        }

        QWidget window;
        window.resize(1366, 768);
        window.show();
        auto* form = PromoCodeFormDialog::openOver(&window, std::nullopt, {});
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // Lower case on purpose: it must clash with the stored "PROMO10", so the comparison has to
        // use the normalised code.
        fill(*form, "promo10");
        QVERIFY(!form->save());
        QVERIFY(form->isVisible());
        // After a refusal the form must be usable again; a saving state left on, or buttons left
        // disabled, would keep the user from correcting the code or leaving.
        QVERIFY(!form->isSaving());
        QVERIFY(button(form, "saveButton")->isEnabled());
        QVERIFY(button(form, "cancelButton")->isEnabled());
        QCOMPARE(field(form, "codeField")->text(), QStringLiteral("promo10"));  // as it was set
        QCOMPARE(errors(form), QStringList{"Ce code promo existe déjà"});
        QVERIFY(SnackBar::current(form));
        QCOMPARE(SnackBar::current(form)->text(), QStringLiteral("Erreur : Ce code promo existe déjà"));
        QCOMPARE(SnackBar::current(form)->kind(), SnackBar::Kind::Error);
        // The message stands inside the form's visible part, above the snack bar.
        QLabel* message = nullptr;
        // The snack bar's text starts with "Erreur : ", so comparing the whole text picks only the
        // label under the field.
        for (QLabel* l : form->findChildren<QLabel*>())
            if (l->text() == "Ce code promo existe déjà") message = l;
        QVERIFY(message);
        const QRect shown(message->mapTo(form, QPoint()), message->size());
        QVERIFY(form->rect().contains(shown));
        QVERIFY(!shown.intersects(SnackBar::current(form)->geometry()));
        // The visible region leaves out what the scroll area clips. Equal sizes mean the whole
        // message is in sight, not just its first pixels.
        QCOMPARE(message->visibleRegion().boundingRect().size(), message->size());
        // The form's buttons stand above the message while it is up, and come back down after.
        const QPointer<SnackBar> bar = SnackBar::current(form);
        for (const char* name : {"saveButton", "cancelButton"}) {
            QPushButton* b = button(form, name);
            QTRY_VERIFY2_WITH_TIMEOUT(bar && !QRect(b->mapTo(form, QPoint()), b->size()).intersects(bar->geometry()), name, 2000);
        }
        // The form grew by the bar's height, so the buttons come back down by shrinking it again.
        const int raisedGap = form->height() - button(form, "saveButton")->geometry().bottom();
        SnackBar::clearAll(form);
        QTRY_VERIFY(form->height() - button(form, "saveButton")->geometry().bottom() < raisedGap);
        QCOMPARE(PromoCodeRepository().getAll().size(), 1);
    }

    // While the red bar is up (a scan into a field of numbers) the form grows by its height (the screen having room) and moves up to
    // stay on it: the fields keep their place and none is cut, "Code actif" at the bottom included;
    // the form takes its height and place back after.
    void anErrorCutsNoField() {
        TestDatabase db;
        addCustomer("Boulangerie Atlas", ClientType::business);
        QWidget window;
        window.resize(1366, 768);
        window.show();
        auto* form = PromoCodeFormDialog::openOver(&window, std::nullopt, {});
        QVERIFY(QTest::qWaitForWindowExposed(form));
        const QRect screen = form->screen()->availableGeometry();
        // Low enough on the screen that the grown form must move up to stay on it.
        form->setGeometry(form->x(), screen.bottom() - 400, PromoCodeFormDialog::kWidth, 400);
        auto* scroll = form->findChild<QScrollArea*>();
        QWidget* active = form->findChild<QCheckBox*>("activeSwitch");
        // A window's new size may take effect only after some events, so the reference measures
        // below wait for it.
        QTRY_COMPARE(form->height(), 400);
        // Brings the lowest field into view first: it is the one that would be cut if the bar took
        // its room from the scroll area.
        scroll->ensureWidgetVisible(active, 0, 0);
        QTRY_COMPARE(active->visibleRegion().boundingRect().size(), active->size());
        const QRect before = form->geometry();
        const int viewport = scroll->viewport()->height();
        // A scan into the last field of numbers: the form says where a code goes.
        auto* maxUses = field(form, "maxUsesField");
        // The scan is delivered as keys, so the window must be active and the field focused first;
        // otherwise the keys could go elsewhere.
        form->activateWindow();
        maxUses->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), maxUses);
        StampedKeys().scan("6130000000011");
        const QPointer<SnackBar> bar = SnackBar::current(form);
        QVERIFY(bar);
        QCOMPARE(bar->text(), PromoCodeFormDialog::kScanGoesToCode);
        QVERIFY(bar && bar->isVisible());
        // Before the bar goes by itself: a form that took the room from its fields never grows.
        QTRY_VERIFY_WITH_TIMEOUT(bar && form->height() == before.height() + bar->height(), 2000);
        // An unchanged viewport height shows that all the added height went to the bar and none
        // was taken from the fields.
        QTRY_COMPARE_WITH_TIMEOUT(scroll->viewport()->height(), viewport, 1000);
        QVERIFY(bar);
        QCOMPARE(active->visibleRegion().boundingRect().size(), active->size());
        // frameGeometry() includes the window's title bar, which must stay on the screen too.
        QVERIFY2(screen.contains(form->frameGeometry()), qPrintable(QString("%1 %2 %3 %4").arg(form->y()).arg(form->height()).arg(screen.top()).arg(screen.bottom())));
        QVERIFY(!QRect(button(form, "saveButton")->mapTo(form, QPoint()), button(form, "saveButton")->size()).intersects(bar->geometry()));
        SnackBar::clearAll(form);
        // Compares the whole rectangle, so the form must return to its old position as well as to
        // its old height.
        QTRY_COMPARE(form->geometry(), before);
        QCOMPARE(scroll->viewport()->height(), viewport);
    }

    // Cancelling must call the callback with false, not leave it uncalled, so that the opener
    // learns the form is done.
    void cancelClosesWithFalse() {
        TestDatabase db;
        QWidget window;
        window.show();
        std::optional<bool> result;
        QPointer<PromoCodeFormDialog> form = PromoCodeFormDialog::openOver(&window, std::nullopt, [&](bool saved) { result = saved; });
        QTest::mouseClick(button(form, "cancelButton"), Qt::LeftButton);
        QCOMPARE(result, std::optional<bool>(false));
        QTRY_VERIFY(form.isNull());
    }

    void datePickers() {
        TestDatabase db;
        QWidget window;
        window.show();
        auto* form = new PromoCodeFormDialog(std::nullopt, &window);
        form->show();
        QCOMPARE(form->startDate(), std::optional<QDate>(QDate(2026, 12, 15)));
        QCOMPARE(form->pickerStart(false), QDate(2026, 12, 15));
        // With no end date chosen, the end picker opens thirty days after 15 December 2026:
        // sixteen days to the end of the month, then fourteen, giving 14 January 2027.
        QCOMPARE(form->pickerStart(true), QDate(2027, 1, 14));
        // pickDate() returns while the picker is still open, which lets the test work its
        // calendar. The choice reaches the form only after "pickButton" is clicked.
        QPointer<QDialog> picker = form->pickDate(true);
        auto* calendar = picker->findChild<QCalendarWidget*>();
        QCOMPARE(calendar->selectedDate(), QDate(2027, 1, 14));
        QCOMPARE(calendar->minimumDate(), QDate(2020, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2100, 1, 1));
        calendar->setSelectedDate(QDate(2027, 6, 30));
        picker->findChild<QPushButton*>("pickButton")->click();
        QTRY_VERIFY(picker.isNull());
        QCOMPARE(form->endDate(), std::optional<QDate>(QDate(2027, 6, 30)));
        // Shown day first, unlike the year-month-day form in which dates are stored.
        QCOMPARE(form->findChild<QWidget*>("endDateField")->findChild<QLabel*>("dateText")->text(), QStringLiteral("30/06/2027"));
        // Cancelling a picker changes nothing.
        picker = form->pickDate(false);
        picker->reject();
        QTRY_VERIFY(picker.isNull());
        QCOMPARE(form->startDate(), std::optional<QDate>(QDate(2026, 12, 15)));
    }

    // Every text of the form shows whole, at the usual text scale and at the largest, also when a
    // business has a long name: each label and button is wide enough for its drawn text and
    // stands inside the part of the form the dialog shows.
    void textsAreWhole_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("editing");
        // Two scales by two modes give four rows. The scale is part of the row's name, so the rows
        // stay distinct.
        for (double scale : {1.0, 1.6}) {
            for (bool editing : {false, true}) {
                const char* fixedKind = editing ? "fixed_da" : "percent";
                QTest::addRow("%.1f, %s", scale, editing ? "editing a fixed amount" : "new code")
                    << scale << fixedKind << editing;
            }
        }
    }
    void textsAreWhole() {
        QFETCH(double, scale);
        QFETCH(QString, kind);
        QFETCH(bool, editing);
        // Set before any widget is built, so the form computes its sizes with the scaled text, and
        // kept until the end of the test.
        const TextScale textScale(scale);
        TestDatabase db;
        const qint64 business = addCustomer("Nadia Benali", ClientType::business,
                                            QStringLiteral("SARL Établissements Benali Frères Import-Export Alimentation Générale"));
        std::optional<PromoCode> edited;
        if (editing) {
            PromoCode code;
            code.code = "ETE2027";
            code.businessId = business;
            code.discountType = kind;
            code.discountValue = 150;
            code.validFrom = "2026-12-15";
            code.validUntil = "2027-06-30";
            code.isActive = true;
            code.createdAt = "2026-12-15T10:30:00";
            // The id is put back into the record so that the form edits the stored row.
            code.id = PromoCodeRepository().create(code);
            edited = code;
        }
        QWidget window;
        window.resize(1366, 768);
        window.show();
        QPointer<PromoCodeFormDialog> form = PromoCodeFormDialog::openOver(&window, edited, {});
        QVERIFY(QTest::qWaitForWindowExposed(form));
        auto* scroll = form->findChild<QScrollArea*>();
        QWidget* viewport = scroll->viewport();
        QStringList seen;
        // `drawn`: what the text needs; `room`: what the widget gives it.
        auto check = [&](QWidget* w, const QString& text, int drawn, int room) {
            if (!w->isVisible() || text.isEmpty()) return;
            seen << text;
            // Inside the part of the form in sight, or of the dialog for the title and the actions.
            QWidget* frame = viewport->isAncestorOf(w) ? viewport : static_cast<QWidget*>(form.data());
            const QRect at(w->mapTo(frame, QPoint()), w->size());
            // right() is left() + width - 1, hence the strict comparison: a widget from 0 to 99
            // fits a frame 100 wide.
            QVERIFY2(at.left() >= 0 && at.right() < frame->width(),
                     qPrintable(QString("%1 at %2..%3 of %4").arg(text).arg(at.left()).arg(at.right()).arg(frame->width())));
            QVERIFY2(drawn <= room, qPrintable(QString("%1 needs %2, has %3").arg(text).arg(drawn).arg(room)));
        };
        for (QLabel* label : form->findChildren<QLabel*>()) {
            const QFontMetrics metrics = label->fontMetrics();
            // Wrapped text normally fits the width by taking more lines, so what can overflow is a
            // single word wider than the label. Text on one line needs its full advance.
            const int drawn = label->wordWrap()
                                  ? metrics.boundingRect(label->contentsRect(), Qt::TextWordWrap, label->text()).width()
                                  : metrics.horizontalAdvance(label->text());
            check(label, label->text(), drawn, label->contentsRect().width());
        }
        // A button's wanted width is its drawn text, its icon and the style's margins.
        for (QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
            // The next check trusts the wanted width to cover the text. If it were smaller than
            // the text, a cut button could still pass.
            QVERIFY(b->sizeHint().width() >= b->fontMetrics().horizontalAdvance(b->text()));
            check(b, b->text(), b->sizeHint().width(), b->width());
        }
        // Guards against passing on nothing: a text that was hidden, empty or removed is skipped
        // by the check above and would go unnoticed without this list.
        for (const char* text : {"Code promo *", "Entreprise *", "% du panier", "Montant fixe DA", "Valable du *",
                                 "Valable jusqu'au", "Code actif", "Annuler"})
            QVERIFY2(seen.contains(text), text);
        form->reject();
    }

    // 10,000 generated codes: eight characters each, all from A-Z and 0-9, every character drawn.
    void generatedCodes() {
        QHash<QChar, int> counts;
        for (int i = 0; i < 10000; ++i) {
            const QString code = PromoCodeFormDialog::generateCode();
            QCOMPARE(code.size(), 8);
            for (QChar c : code) {
                QVERIFY2((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'), qPrintable(code));
                // A character gets its entry on first use, so the number of entries, 26 letters
                // plus 10 digits, tells whether one was never drawn.
                ++counts[c];
            }
        }
        QCOMPARE(counts.size(), 36);
        // 80,000 draws: about 2,222 of each; 300 away is more than six standard deviations.
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            QVERIFY2(qAbs(it.value() - 2222) < 300, qPrintable(QString(it.key()) + " " + QString::number(it.value())));

        TestDatabase db;
        PromoCodeFormDialog form;
        field(&form, "codeField")->setText("OLD");
        // The new code must replace the old text: added to "OLD" it would be eleven characters
        // long.
        button(&form, "generateButton")->click();
        QCOMPARE(field(&form, "codeField")->text().size(), 8);
        QVERIFY(field(&form, "codeField")->text() != QStringLiteral("OLD"));
    }
};

KESTROVA_TEST(PromoCodeFormDialogTest)
#include "promo_code_form_dialog_test.moc"
