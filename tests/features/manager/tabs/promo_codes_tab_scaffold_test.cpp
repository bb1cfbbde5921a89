/*
 * Checks a manager's tab that lists promo codes, first through its static text and status
 * functions and then as a live widget over a test database. The widget tests store a business and
 * its codes, build the tab, wait until its loading ends, and then compare the shown codes, the
 * table model and the database. Searching, deleting and editing go through the tab's own fields,
 * buttons and dialogs. Codes must be stored before the tab is built, because the first load starts
 * with the tab. The clock is fixed for each test, so expiry and creation order do not depend on
 * the real date.
 */
#include "features/manager/tabs/promo_codes_tab_scaffold.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/utils/clock.h"
#include "features/manager/widgets/promo_code_form_dialog.h"
#include "shared/widgets/confirm_dialog.h"

#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Builds a 10-unit discount that belongs to the given customer, with no end date. An absent
// maxUses means no limit, which is not the same as a limit of 0. The start date lies before the
// day set in init(), so the code has already begun.
PromoCode code(const QString& text, qint64 owner, std::optional<qint64> maxUses = std::nullopt) {
    PromoCode c;
    c.code = text;
    c.businessId = owner;
    c.discountValue = 10;
    c.maxUses = maxUses;
    c.validFrom = QStringLiteral("2026-01-01");
    return c;
}

// Stores a business customer and returns its id for use as a code's owner. A TestDatabase must
// already be alive in the calling test.
qint64 business(const QString& name, const std::optional<QString>& company = std::nullopt) {
    Customer c;
    c.name = name;
    c.clientType = ClientType::business;
    c.companyName = company;
    return CustomerRepository().create(c);
}

// Finds the first visible widget of the wanted dialog type among all widgets of the application,
// or null. Hidden ones are skipped, so a dialog that was closed but not yet destroyed does not
// count as open.
template <typename T> T* findDialog() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}

} // namespace

class PromoCodesTabTest : public QObject {
    Q_OBJECT
private slots:
    // Every date in the rows below is relative to this moment, 15 December 2026 at 10:30.
    void init() { Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 30))); }
    void cleanup() { Clock::reset(); }

    void status_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("uses");
        QTest::addColumn<int>("maxUses");  // -1: unlimited
        QTest::addColumn<QString>("until");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("text");
        QTest::newRow("expired whatever the rest") << true << 0 << -1 << "2026-12-14" << "2026-01-01" << "Expiré";
        QTest::newRow("ends today: expired all day") << true << 0 << -1 << "2026-12-15" << "2026-01-01" << "Expiré";
        // Expiry is decided first: this code is also switched off and has used 9 of 9, yet it
        // reads as expired.
        QTest::newRow("expired and inactive") << false << 9 << 9 << "2026-12-01" << "2026-01-01" << "Expiré";
        QTest::newRow("active unlimited") << true << 40 << -1 << "" << "2026-01-01" << "Actif";
        QTest::newRow("active with uses left") << true << 2 << 3 << "2026-12-16" << "2026-01-01" << "Actif";
        // A limit of 0 is a real limit: 0 uses out of 0 already counts as used up.
        QTest::newRow("active, limit 0") << true << 0 << 0 << "" << "2026-01-01" << "Épuisé";
        QTest::newRow("active, limit reached") << true << 3 << 3 << "" << "2026-01-01" << "Épuisé";
        // Being switched off outranks having no uses left, so 3 of 3 does not show here.
        QTest::newRow("inactive and exhausted") << false << 3 << 3 << "" << "2026-01-01" << "Inactif";
        // A start date still to come does not alter the status: the code begins on the 16th and is
        // listed as active on the 15th.
        QTest::newRow("starts tomorrow") << true << 0 << -1 << "" << "2026-12-16" << "Actif";
    }
    void status() {
        QFETCH(bool, active);
        QFETCH(int, uses);
        QFETCH(int, maxUses);
        QFETCH(QString, until);
        QFETCH(QString, from);
        QFETCH(QString, text);
        // The int column cannot hold an absent value, so a negative number stands for it and is
        // turned back into no limit here.
        PromoCode c = code("X", 1, maxUses < 0 ? std::nullopt : std::optional<qint64>(maxUses));
        c.isActive = active;
        c.usesCount = uses;
        c.validFrom = from;
        if (!until.isEmpty()) c.validUntil = until;
        const auto status = PromoCodesTabScaffold::statusOf(c, Clock::now());
        QCOMPARE(status.text, text);
        // Expected colours are looked up by status text. A text without an entry gives an invalid
        // colour and fails the comparison, so a new status needs a line here too.
        const QMap<QString, QColor> colours{{"Expiré", QColor(0x9E, 0x9E, 0x9E)}, {"Actif", QColor(0x4C, 0xAF, 0x50)},
                                            {"Épuisé", QColor(0xF4, 0x43, 0x36)}, {"Inactif", QColor(0xFF, 0x98, 0x00)}};
        QCOMPARE(status.colour, colours[text]);
    }

    void cellTexts() {
        PromoCode c = code("X", 1, 0);
        c.discountType = "fixed_da";
        c.discountValue = 1500;
        QCOMPARE(PromoCodesTabScaffold::valueText(c), QStringLiteral("1500.00 DA"));
        // The zero limit is printed as a number; only an absent limit gives the infinity sign
        // tested further down.
        QCOMPARE(PromoCodesTabScaffold::usesText(c), QStringLiteral("0 / 0"));
        QCOMPARE(PromoCodesTabScaffold::expiryText(c), QStringLiteral("—"));
        c.discountType = "percent";
        c.discountValue = 12.5;
        c.maxUses.reset();
        c.usesCount = 3;
        c.validUntil = "2027-03-05";
        QCOMPARE(PromoCodesTabScaffold::valueText(c), QStringLiteral("12.5 %"));
        c.discountValue = 10;
        // Percentages keep one decimal even when whole, while fixed amounts above keep two.
        QCOMPARE(PromoCodesTabScaffold::valueText(c), QStringLiteral("10.0 %"));
        QCOMPARE(PromoCodesTabScaffold::usesText(c), QStringLiteral("3 / ∞"));
        QCOMPARE(PromoCodesTabScaffold::expiryText(c), QStringLiteral("05/03/2027"));
    }

    void listsAndSearches() {
        TestDatabase db;
        // The customer's name contains "ABC" and its company name does not, so the search below
        // can reach PAIN20 only through the name in the business column.
        const qint64 atlas = business("Boulangerie ABCdaire", QStringLiteral("SARL Atlas Pain"));
        const qint64 other = business("Épicerie Nour");
        PromoCodeRepository repo;
        repo.create(code("ABC12", other));
        // Moves the fixed clock between the creations; with equal times, "newest first" would have
        // no definite answer.
        Clock::advance(1000);
        repo.create(code("NOUR5", other));
        Clock::advance(1000);
        repo.create(code("PAIN20", atlas));

        PromoCodesTabScaffold tab;
        // Loading is still under way when the constructor returns and ends only once the event
        // loop runs, hence the waiting check on the next line.
        QVERIFY(tab.isLoading());
        QTRY_VERIFY(!tab.isLoading());
        QCOMPARE(tab.shownCodes().size(), 3);
        QCOMPARE(tab.shownCodes().first().code, QStringLiteral("PAIN20"));  // newest first
        QTableView* table = tab.table();
        QCOMPARE(table->model()->rowCount(), 3);
        QCOMPARE(table->model()->columnCount(), 8);
        QCOMPARE(table->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Statut"));
        // The business column shows the customer's name, not its company name.
        QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("Boulangerie ABCdaire"));

        tab.searchField()->setText("abc");
        QStringList shown;
        for (const auto& c : tab.shownCodes()) shown << c.code;
        // Lower-case "abc" matches PAIN20 by its owner's name and ABC12 by its own code; NOUR5
        // matches by neither. The newest-first order survives the filtering.
        QCOMPARE(shown, (QStringList{"PAIN20", "ABC12"}));
        QCOMPARE(table->model()->rowCount(), 2);

        tab.searchField()->setText("zzz ");
        QVERIFY(tab.shownCodes().isEmpty());
        // The message quotes the search as typed, trailing space included.
        QCOMPARE(tab.emptyText(), QStringLiteral("Aucun résultat pour \"zzz \"."));
        QCOMPARE(tab.findChild<QStackedWidget*>()->currentWidget(), tab.findChild<QLabel*>("emptyText"));

        // Clearing the search works on the codes in memory.
        db.adapter().remove("promo_codes");
        tab.searchField()->clear();
        // The stored codes were removed just before, so a reload would have shown 0 rows instead
        // of 3.
        QCOMPARE(tab.shownCodes().size(), 3);
        QCOMPARE(tab.findChild<QStackedWidget*>()->currentWidget(), table);
    }

    void emptyShop() {
        TestDatabase db;
        PromoCodesTabScaffold tab;
        QTRY_VERIFY(!tab.isLoading());
        // With no codes at all the text invites the manager to create one, unlike the message for
        // a search without a match.
        QCOMPARE(tab.emptyText(), QStringLiteral("Aucun code promo.\nCliquez sur + pour en créer un."));
        QCOMPARE(tab.findChild<QLabel*>("emptyText")->text(), tab.emptyText());
    }

    void deletesAfterConfirmation() {
        TestDatabase db;
        const qint64 owner = business("Épicerie Nour");
        PromoCodeRepository().create(code("NOUR5", owner));
        QWidget window;
        window.resize(1366, 768);
        // The window owns the tab, so it is not deleted here.
        auto* tab = new PromoCodesTabScaffold(&window);
        tab->resize(window.size());
        window.show();
        QTRY_VERIFY(!tab->isLoading());

        // "Annuler", then a click outside: nothing deleted, nothing reloaded.
        for (int attempt = 0; attempt < 2; ++attempt) {
            tab->deleteCode(0);
            // The dialog is looked up straight after deleteCode(), which therefore has to show it
            // and return without waiting for the answer.
            auto* confirm = findDialog<ConfirmDialog>();
            QVERIFY(confirm);
            bool textFound = false;
            for (auto* l : confirm->findChildren<QLabel*>())
                textFound |= l->text() == QStringLiteral("Le code \"NOUR5\" sera définitivement supprimé.");
            QVERIFY(textFound);
            // The second attempt clicks at (3, 3) in the dialog's parent, a corner away from the
            // dialog itself.
            if (attempt == 0)
                confirm->noButton()->click();
            else
                QTest::mouseClick(confirm->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
            // Waits for the dialog to vanish, otherwise the next findDialog() could return the old
            // one.
            QTRY_VERIFY(!findDialog<ConfirmDialog>());
            QCOMPARE(PromoCodeRepository().getAll().size(), 1);
            QVERIFY(!tab->isLoading());
        }

        tab->deleteCode(0);
        findDialog<ConfirmDialog>()->yesButton()->click();
        // The list empties only after the reload that follows the deletion, so this check has to
        // wait; the repository is then read directly.
        QTRY_VERIFY(tab->shownCodes().isEmpty());
        QVERIFY(PromoCodeRepository().getAll().isEmpty());
    }

    // The row's edit button opens the form with that code; a save reloads the list.
    void editsThroughTheForm() {
        TestDatabase db;
        const qint64 owner = business("Épicerie Nour");
        PromoCodeRepository().create(code("NOUR5", owner));
        QWidget window;
        window.resize(1366, 768);
        auto* tab = new PromoCodesTabScaffold(&window);
        tab->resize(window.size());
        window.show();
        QTRY_VERIFY(!tab->isLoading());
        QTableView* table = tab->table();
        const QRect cell = table->visualRect(table->model()->index(0, 7));
        // The click lands 22 pixels from the cell's left edge: an 8-pixel margin plus half of a
        // 28-pixel button. A change to the button layout must be followed here.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(8 + 14, cell.height() / 2));
        PromoCodeFormDialog* form = nullptr;
        QTRY_VERIFY((form = findDialog<PromoCodeFormDialog>()));
        QCOMPARE(form->findChild<QLineEdit*>("codeField")->text(), QStringLiteral("NOUR5"));
        form->findChild<QLineEdit*>("valueField")->setText("15");
        QVERIFY(form->save());
        // The new value reaches the list through the reload after the save, not at the moment
        // save() returns.
        QTRY_COMPARE(tab->shownCodes().first().discountValue, 15.0);

        // The floating button opens an empty form.
        tab->findChild<QPushButton*>("newPromoButton")->click();
        QTRY_VERIFY((form = findDialog<PromoCodeFormDialog>()));
        // The empty code field also tells this form from the earlier one, which held NOUR5.
        QVERIFY(form->findChild<QLineEdit*>("codeField")->text().isEmpty());
        form->reject();
    }

    // At 1366 pixels and every text scale the codes, values and dates show whole and the edit and
    // delete buttons stand in the table without a sideways scroll; a long business name gives way.
    void theListFitsTheWindow_data() { addTextScaleRows(); }
    void theListFitsTheWindow() {
        QFETCH(double, scale);
        const TextScale textScale(scale);
        TestDatabase db;
        // Three repetitions make a name far too long for its column, so that column has to give up
        // width for the others.
        const qint64 owner = business(QString("Établissements Benmoussa et Fils, import-export ").repeated(3));
        PromoCode fixed = code("PROMO-ETE-2026-FAMILLE-14", owner, 100000);
        fixed.discountType = QStringLiteral("fixed");
        fixed.discountValue = 150000;
        fixed.usesCount = 12345;
        fixed.validUntil = QStringLiteral("2027-03-16");
        PromoCodeRepository().create(fixed);
        PromoCodesTabScaffold tab;
        tab.resize(1366, 700);
        tab.show();
        QTRY_VERIFY(!tab.isLoading());
        QApplication::processEvents();
        QTableView* table = tab.table();
        QCOMPARE(table->model()->rowCount(), 1);
        // A maximum of 0 means the table has nothing to scroll sideways.
        QTRY_COMPARE(table->horizontalScrollBar()->maximum(), 0);
        const int actions = 7;
        QVERIFY(table->columnViewportPosition(actions) + table->columnWidth(actions) <= table->viewport()->width());
        // Room for two 28-pixel buttons and 16 pixels of margins and gap, 72 in all.
        QVERIFY(table->columnWidth(actions) >= 2 * 28 + 16);
        // Column 1, the business name, is left out because it may be cut; 6 and 7 hold the status
        // and the buttons and are not measured as plain text.
        for (int c : {0, 2, 3, 4, 5}) {
            const QModelIndex index = table->model()->index(0, c);
            const QVariant font = index.data(Qt::FontRole);
            // A cell may carry its own font, and measuring with the table's font would then give
            // the wrong width.
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table->font());
            QVERIFY2(table->columnWidth(c) >= metrics.horizontalAdvance(index.data().toString()) + 6, qPrintable(index.data().toString()));
        }
    }
};

// The class declares Q_OBJECT inside a .cpp file, so the generated .moc file included below must
// keep the name of this file.
KESTROVA_TEST(PromoCodesTabTest)
#include "promo_codes_tab_scaffold_test.moc"
