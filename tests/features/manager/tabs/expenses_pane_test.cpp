// The expenses pane: what the amount field keeps and reads, recording an expense and what the form
// keeps for the next one, refusals, deletion after the question, the period and the category totals.
#include "core/repositories/expense_repository.h"
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/expenses_pane.h"
#include "features/manager/widgets/period_picker_dialog.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

// One date for the fixed clock, the end of the default period and the last day the form's picker
// allows. The default period therefore runs from 1 to 14 March.
const QDate kToday(2026, 3, 14);

// Expected amounts go through the application's own formatter, so these tests check the values and
// not how money is written.
QString da(double amount) { return formatters::formatCurrency(amount, "DA"); }

// A dialog is held by a top-level barrier, so the search goes through the visible barriers and
// asks each for its dialog. Gives null when none of the wanted type is open, which the callers
// check before using it.
template <class Dialog>
Dialog* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* barrier = qobject_cast<TapOutsideBarrier*>(w); barrier && barrier->isVisible())
            if (auto* d = qobject_cast<Dialog*>(barrier->dialog())) return d;
    return nullptr;
}

// Writes the row directly, past the form and its checks, so a test can store a category that the
// form does not offer.
void addExpense(const QString& day, const QString& category, const QString& label, double amount,
                const QString& mode = QStringLiteral("cash")) {
    DatabaseService::instance().adapter().insert(
        "expenses", {{"date", day}, {"category", category}, {"label", label}, {"amount", amount},
                     {"payment_mode", mode}, {"created_at", day + "T08:00:00.000"}});
}

// The pane over a fresh file, the clock in the afternoon of the test day; the first load done.
struct Pane {
    // Declared first and therefore destroyed last: the pane goes before the manager it was given,
    // and both go before the database.
    TestDatabase db;
    ManagerProvider manager;
    std::unique_ptr<ExpensesPane> pane;
    // The clock is set here and not in open, so it already stands when the pane works out its
    // default dates. Between the two a test can store expenses for the first load to find.
    Pane() { Clock::setFixed(QDateTime(kToday, QTime(15, 30))); }
    ExpensesPane& open() {
        pane = std::make_unique<ExpensesPane>(manager);
        pane->resize(1300, 700);
        pane->show();
        QTest::qWait(0);  // the load after the first frame, read on a worker
        // qFail only records the failure and does not leave this function, so the pane is still
        // returned and the test goes on, marked as failed.
        if (!QTest::qWaitFor([this] { return !pane->isLoading(); }))
            QTest::qFail("the first load did not end", __FILE__, __LINE__);
        return *pane;
    }
    // Only the amount goes in key by key, so that the field's filter sees it as it would from a
    // person. The fields are emptied first because a refused entry leaves its text behind.
    void type(const QString& label, const QString& amount, const QString& notes = {}) {
        pane->labelField()->clear();
        pane->amountField()->clear();
        pane->notesField()->clear();
        pane->labelField()->setText(label);
        QTest::keyClicks(pane->amountField(), amount);
        pane->notesField()->setText(notes);
    }
    // An empty string stands for no message, so a comparison fails cleanly instead of using a null
    // pointer.
    QString snack() const {
        SnackBar* s = SnackBar::current(pane.get());
        return s ? s->text() : QString();
    }
    // Reads the table itself, in order of insertion, so a test sees what was stored and not what
    // the pane shows.
    Rows stored() { return db.adapter().query("expenses", {.orderBy = "id"}); }
};

} // namespace

class ExpensesPaneTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        // A test that fails halfway leaves its dialog open, and the next search for a shown dialog
        // could find it. The deletion is only queued here and takes place during the wait below.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TapOutsideBarrier*>(w)) w->deleteLater();
        QTest::qWait(0);
        // Undoes the fixed time set when the Pane was built.
        Clock::reset();
    }

    void amountField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<double>("amount");
        // Zero is a readable amount at this level; it is the form that refuses it, as the refused
        // inputs below show.
        QTest::newRow("zero") << "0" << "0" << true << 0.0;
        // A lone point stays in the field because it may be the start of ".5", but it does not
        // read as a number yet.
        QTest::newRow("lone point") << "." << "." << false << 0.0;
        QTest::newRow("half") << ".5" << ".5" << true << 0.5;
        // The third decimal is cut, not rounded: 1250.755 would otherwise become 1250.76.
        QTest::newRow("two decimals kept") << "1250.755" << "1250.75" << true << 1250.75;
        // The text ends at the second point. Dropping the point alone would join the digits into
        // 12.53.
        QTest::newRow("second point dropped") << "12.5.3" << "12.5" << true << 12.5;
        QTest::newRow("comma as point") << "12,50" << "12.50" << true << 12.5;
        QTest::newRow("spaces dropped") << " 1 500 " << "1500" << true << 1500.0;
        QTest::newRow("letters stop it") << "15a0" << "15" << true << 15.0;
        // The minus stops the text at its first character, so nothing is kept, rather than turning
        // -20 into 20.
        QTest::newRow("minus refused") << "-20" << "" << false << 0.0;
        QTest::newRow("empty") << "" << "" << false << 0.0;
    }
    void amountField() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(bool, reads);
        QFETCH(double, amount);
        QCOMPARE(ExpensesPane::filterAmount(typed), kept);
        // Given the raw text and not the filtered one, so the reader must cope by itself with
        // commas, spaces and letters.
        const std::optional<double> read = ExpensesPane::readAmount(typed);
        QCOMPARE(read.has_value(), reads);
        // Only read when there is a value, as an empty optional must not be dereferenced.
        if (reads) QCOMPARE(*read, amount);
        // Pasted into the field at once, the same text stays.
        Pane p;
        p.open();
        QApplication::clipboard()->setText(typed);
        p.pane->amountField()->setFocus();
        QTest::keySequence(p.pane->amountField(), QKeySequence::Paste);
        QCOMPARE(p.pane->amountField()->text(), kept);
    }

    void refusedInputs_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("amount");
        // The first four rows have a good label and an amount that is zero or unreadable; the last
        // two have a good amount and a label that is empty or only spaces. Each fault alone must
        // be enough for a refusal.
        QTest::newRow("zero") << "Loyer mars" << "0";
        QTest::newRow("zero with decimals") << "Loyer mars" << "0.00";
        QTest::newRow("lone point") << "Loyer mars" << ".";
        QTest::newRow("no amount") << "Loyer mars" << "";
        QTest::newRow("label of spaces") << "   " << "1500";
        QTest::newRow("no label") << "" << "1500";
    }
    void refusedInputs() {
        QFETCH(QString, label);
        QFETCH(QString, amount);
        Pane p;
        p.open();
        p.type(label, amount);
        QTest::mouseClick(p.pane->addButton(), Qt::LeftButton);
        QCOMPARE(p.snack(), QString("Libellé et montant valide obligatoires"));
        // The message alone would not prove the refusal, so the database is checked too.
        QCOMPARE(p.stored().size(), 0);
        QCOMPARE(p.pane->amountField()->text(), ExpensesPane::filterAmount(amount));  // kept as typed
        QVERIFY(p.pane->addButton()->isEnabled());
    }

    void addStoresAndKeepsTheChoices() {
        Pane p;
        ExpensesPane& pane = p.open();
        QVERIFY(pane.emptyLabel()->isVisible());
        QVERIFY(!pane.summaryCard()->isVisible());
        QCOMPARE(pane.totalLabel()->text(), "Total : " + da(0));

        // A day within the default period, so that the reload after saving shows the new lines
        // without a change of period.
        pane.setFormDate(QDate(2026, 3, 2));
        pane.categoryBox()->setCurrentIndex(pane.categoryBox()->findText("Fournisseur"));
        pane.modeBox()->setCurrentIndex(pane.modeBox()->findText("Virement"));
        // Spaces around the label are to be trimmed and notes made only of spaces stored as null;
        // the point without a leading zero must be saved as 0.5.
        p.type("  Grossiste Benali, livraison du lundi  ", ".5", "   ");
        QTest::mouseClick(pane.addButton(), Qt::LeftButton);
        QTRY_VERIFY(pane.addButton()->isEnabled());  // free again once the reload is in
        // Day, category and mode are not set again for this second expense: they must carry over
        // from the first. The comma is taken as a decimal point.
        p.type("Facture Sonelgaz", "12500,75", " février ");
        QTest::mouseClick(pane.addButton(), Qt::LeftButton);
        QTRY_VERIFY(pane.addButton()->isEnabled());

        const Rows rows = p.stored();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["date"].toString(), QString("2026-03-02"));
        // The box shows a French name while the row stores a code: "Fournisseur" becomes
        // "fournisseur", and "Virement" becomes "transfer" further down.
        QCOMPARE(rows[0]["category"].toString(), QString("fournisseur"));
        QCOMPARE(rows[0]["label"].toString(), QString("Grossiste Benali, livraison du lundi"));
        QCOMPARE(rows[0]["amount"].toDouble(), 0.5);
        QCOMPARE(rows[0]["payment_mode"].toString(), QString("transfer"));
        QVERIFY(rows[0]["notes"].isNull());  // spaces only: none
        QCOMPARE(rows[1]["amount"].toDouble(), 12500.75);
        QCOMPARE(rows[1]["notes"].toString(), QString("février"));

        // The form is ready for the next one: same day, category and mode, empty texts.
        QCOMPARE(pane.formDateButton()->text().right(10), QString("2026-03-02"));
        QCOMPARE(pane.categoryBox()->currentText(), QString("Fournisseur"));
        QCOMPARE(pane.modeBox()->currentText(), QString("Virement"));
        QVERIFY(pane.labelField()->text().isEmpty());
        QVERIFY(pane.amountField()->text().isEmpty());
        QVERIFY(pane.notesField()->text().isEmpty());

        // The reload shows both lines, their total and the summary.
        QTableWidget* table = pane.table();
        QVERIFY(table->isVisible());
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 1)->text(), QString("Fournisseur"));
        QCOMPARE(table->item(0, 4)->text(), QString("Virement"));
        // 0.5 and 12500.75 make 12501.25.
        QCOMPARE(pane.totalLabel()->text(), "Total : " + da(12501.25));
        // Both expenses share a category, so they fall into one summary line, followed by the
        // total of the period.
        QCOMPARE(pane.summaryLines(), (QList<QPair<QString, QString>>{{"Fournisseur", da(12501.25)}, {"TOTAL", da(12501.25)}}));
    }

    void defaultsAndBounds() {
        Pane p;
        ExpensesPane& pane = p.open();
        // The period starts at midnight on the first of the month and ends at the present moment,
        // not at the end of the day.
        QCOMPARE(pane.periodStart(), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        QCOMPARE(pane.periodEnd(), QDateTime(kToday, QTime(15, 30)));
        // Two dates of ten characters and the three between them make 23, so whatever the button
        // shows before the dates does not matter.
        QCOMPARE(pane.periodButton()->text().right(23), QString("01/03/2026 — 14/03/2026"));
        QCOMPARE(pane.categoryBox()->currentText(), QString("Autre"));
        QCOMPARE(pane.modeBox()->currentText(), QString("Espèces"));
        QCOMPARE(pane.formDateButton()->text().right(10), QString("2026-03-14"));
        // The form's date picker goes from 1 January 2020 to today.
        QTest::mouseClick(pane.formDateButton(), Qt::LeftButton);
        auto* picker = shownDialog<PeriodPickerDialog>();
        QVERIFY(picker);
        QCOMPARE(picker->firstCalendar()->minimumDate(), QDate(2020, 1, 1));
        QCOMPARE(picker->firstCalendar()->maximumDate(), kToday);
        picker->firstCalendar()->setSelectedDate(QDate(2030, 1, 1));  // out of range: stays within
        QCOMPARE(picker->firstCalendar()->selectedDate(), kToday);
        // A day in the month before: the form's date is not held to the period the pane shows. It
        // reaches the button only after the click on OK.
        picker->firstCalendar()->setSelectedDate(QDate(2026, 2, 27));
        QTest::mouseClick(picker->okButton(), Qt::LeftButton);
        QCOMPARE(pane.formDateButton()->text().right(10), QString("2026-02-27"));
    }

    void periodOfOneDayAndTheSummary() {
        Pane p;
        // One expense on the 10th, two on the 11th and one on the 12th, so a period that misses or
        // adds a day at either end changes the count and the total.
        addExpense("2026-02-10", "loyer", "Loyer février", 45000);
        addExpense("2026-02-11", "autre", "Sacs", 1200.5);
        addExpense("2026-02-11", "frais_divers", "Ancien texte", 300);  // no category of ours: "Autre"
        addExpense("2026-02-12", "salaire", "Salaire Karim", 38000);
        ExpensesPane& pane = p.open();
        QVERIFY(pane.emptyLabel()->isVisible());  // March so far: nothing

        // The same day as start and end must cover that whole day: the two expenses of the 11th,
        // 1200.5 and 300, make 1500.5.
        pane.setPeriod(QDate(2026, 2, 11), QDate(2026, 2, 11));
        QTRY_VERIFY(!pane.isLoading());
        QCOMPARE(pane.table()->rowCount(), 2);
        QCOMPARE(pane.totalLabel()->text(), "Total : " + da(1500.5));
        // Two stored texts read as "Autre": two lines.
        QCOMPARE(pane.summaryLines(),
                 (QList<QPair<QString, QString>>{{"Autre", da(1200.5)}, {"Autre", da(300)}, {"TOTAL", da(1500.5)}}));

        // Through the picker: both chosen days count in full.
        QTest::mouseClick(pane.periodButton(), Qt::LeftButton);
        auto* picker = shownDialog<PeriodPickerDialog>();
        QVERIFY(picker);
        // The days are first set the wrong way round, from the 12th to the 10th, to see the OK
        // button disabled, then put right.
        picker->firstCalendar()->setSelectedDate(QDate(2026, 2, 12));
        picker->lastCalendar()->setSelectedDate(QDate(2026, 2, 10));
        QVERIFY(!picker->okButton()->isEnabled());  // last day before the first
        picker->firstCalendar()->setSelectedDate(QDate(2026, 2, 10));
        picker->lastCalendar()->setSelectedDate(QDate(2026, 2, 12));
        QTest::mouseClick(picker->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!pane.isLoading());
        QCOMPARE(pane.table()->rowCount(), 4);
        QCOMPARE(pane.table()->item(0, 0)->text(), QString("2026-02-12"));  // newest first
        // 45000, 1200.5, 300 and 38000 make 84500.5, so both end days are counted.
        QCOMPARE(pane.totalLabel()->text(), "Total : " + da(84500.5));
    }

    void deleteAsksFirst() {
        Pane p;
        addExpense("2026-03-05", "entretien", "Réparation vitrine", 7800);
        ExpensesPane& pane = p.open();
        QCOMPARE(pane.table()->rowCount(), 1);
        // Looks the button up in its cell at each call instead of keeping a pointer, since the
        // table may put in new buttons when it loads again. Only row 0 is needed, as a single
        // expense is stored.
        auto clickBin = [&] {
            auto* bin = qobject_cast<QPushButton*>(pane.table()->cellWidget(0, 5));
            QVERIFY(bin);
            QTest::mouseClick(bin, Qt::LeftButton);
        };
        clickBin();
        auto* ask = shownDialog<ConfirmDialog>();
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QString("Supprimer cette dépense ?"));
        QTest::mouseClick(ask->noButton(), Qt::LeftButton);
        // Lets anything the answer may have started run first, so a deletion made in spite of the
        // "no" would show in the count.
        QTest::qWait(0);
        QCOMPARE(p.stored().size(), 1);

        clickBin();
        ask = shownDialog<ConfirmDialog>();
        QVERIFY(ask);
        QCOMPARE(ask->yesButton()->text(), QString("Oui"));
        QTest::mouseClick(ask->yesButton(), Qt::LeftButton);
        QTest::qWait(0);
        QCOMPARE(p.stored().size(), 0);
        // The row is already gone from the database, but the pane shows it only after its reload,
        // hence the wait.
        QTRY_VERIFY(pane.emptyLabel()->isVisible());
        QVERIFY(!pane.summaryCard()->isVisible());
        QCOMPARE(pane.totalLabel()->text(), "Total : " + da(0));
    }

    // At every text scale a long label gives way: the amount and the delete button of each row
    // stand whole in the table, which does not scroll sideways.
    void theAmountsStayInSight_data() { kestrova::test::addTextScaleRows(); }
    void theAmountsStayInSight() {
        QFETCH(double, scale);
        // Must exist before the pane is built, so that its fonts and columns are made at this
        // scale.
        const kestrova::test::TextScale textScale(scale);
        Pane p;
        const QString label = QString("Achat de fournitures de bureau et produits d'entretien pour le magasin ").repeated(2);
        addExpense("2026-03-10", "fournisseur", label, 1234567.89);
        addExpense("2026-03-11", "loyer", "Loyer", 95000);
        p.open();
        // Resized after the first load, so the columns have to fit a width other than the one they
        // were filled at.
        p.pane->resize(1366 - 32, 700);
        auto* table = p.pane->findChild<QTableWidget*>("expensesTable");
        QVERIFY(table);
        QTRY_COMPARE(table->rowCount(), 2);
        QApplication::processEvents();
        // A maximum of zero means there is nothing to scroll to, whether or not a bar would be
        // drawn.
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
        const QRect viewport = table->viewport()->rect();
        for (int row = 0; row < 2; ++row) {
            QTableWidgetItem* amount = table->item(row, 3);
            const QRect cell = table->visualItemRect(amount);
            QVERIFY2(viewport.contains(cell), qPrintable(amount->text()));
            // Measured with the cell's own font, which may differ from the table's, with 8 pixels
            // to spare.
            QVERIFY(cell.width() >= QFontMetrics(amount->font()).horizontalAdvance(amount->text()) + 8);
            QWidget* remove = table->cellWidget(row, 5);
            QVERIFY(remove);
            // The button's position is relative to its parent, so it is mapped to the viewport
            // before the two rectangles are compared.
            QVERIFY(viewport.contains(QRect(remove->mapTo(table->viewport(), QPoint(0, 0)), remove->size())));
        }
        // The label cut in its column is whole under the pointer.
        const int longRow = table->item(0, 2)->text() == label ? 0 : 1;
        // The item keeps the full text and only its painting is cut. The long row was looked up by
        // its text, so the check does not depend on how the list is sorted.
        QCOMPARE(table->item(longRow, 2)->text(), label);
        QCOMPARE(table->item(longRow, 2)->toolTip(), label);
    }
};

KESTROVA_TEST(ExpensesPaneTest)
#include "expenses_pane_test.moc"
