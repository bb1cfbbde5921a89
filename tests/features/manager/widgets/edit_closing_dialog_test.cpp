// Correcting a stored closing: what the dialog shows, what it stores, and the gap colours.
#include "core/services/cashier_close_service.h"
#include "core/utils/formatters.h"
#include "features/manager/widgets/edit_closing_dialog.h"
#include "shared/widgets/cashier_closing_cash_field.h"
#include "shared/theme/palette.h"
#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

// Writes the row straight into the table, past the service's own calculation, so a test can store
// a count and a difference that contradict each other or are null. A default-constructed QVariant
// stands for null. The expected cash is simply the caller's figure: 1500 of sales less 200 of
// expenses is not 4800, and nothing here depends on it.
qint64 closing(const QVariant& counted, double expected, const QVariant& difference = {}, const QVariant& notes = {}) {
    return DatabaseService::instance().adapter().insert(
        "cashier_closings", {{"date", "2026-03-14"}, {"total_cash_sales", 1500.0}, {"total_expenses", 200.0},
                             {"expected_cash", expected}, {"counted_cash", counted}, {"difference", difference},
                             {"notes", notes}, {"closed_at", "2026-03-14T19:00:00.000"}});
}

// Reads the closing afresh on each call, so checks made after a save see the table and not the
// dialog's copy. The result is dereferenced without a test, hence the id must belong to an
// existing row; closingGone queries the table instead once its row is deleted.
Row stored(qint64 id) { return *CashierCloseService::instance().getClosingById(id); }

} // namespace

// Qt Test runs each private slot as a test and calls a slot once per row of its _data twin. The
// tests that touch storage each open a database of their own, so none relies on rows left by
// another.
class EditClosingDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The bands go by absolute value: under 1 is green, 1 up to and including 100 is orange,
    // beyond 100 is red. The rows sit on both sides of each limit, and the negative ones show that
    // a shortage is coloured like a surplus.
    void diffColour_data() {
        QTest::addColumn<double>("difference");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("0.99") << 0.99 << palette::green;
        QTest::newRow("-0.5") << -0.5 << palette::green;
        QTest::newRow("1") << 1.0 << palette::orange;
        QTest::newRow("-1") << -1.0 << palette::orange;
        QTest::newRow("100") << 100.0 << palette::orange;
        QTest::newRow("100.01") << 100.01 << palette::red;
        QTest::newRow("-250") << -250.0 << palette::red;
        // None of the three terms has an exact binary form, so the sum may differ from 0.99 in its
        // last digits. It stays under 1 and must not tip into orange.
        QTest::newRow("binary noise under 1") << (0.1 + 0.2 + 0.69) << palette::green;
    }
    void diffColour() {
        QFETCH(double, difference);
        QFETCH(QColor, colour);
        QCOMPARE(EditClosingDialog::diffColor(difference), colour);
    }

    // Each expected gap is the count less the 4800 that opening() stores. The field shows a whole
    // count without decimals and any other with two decimals and a point, while the label uses the
    // French comma.
    void opening_data() {
        QTest::addColumn<QVariant>("counted");
        QTest::addColumn<QVariant>("storedDifference");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("difference");
        QTest::newRow("whole count") << QVariant(5000.0) << QVariant(200.0) << "5000" << "+200,00 DA";
        QTest::newRow("half") << QVariant(4999.5) << QVariant(199.5) << "4999.50" << "+199,50 DA";
        QTest::newRow("no count") << QVariant() << QVariant() << "0" << "-4\u202F800,00 DA";
        // The label is worked out again from the count when the dialog opens: 4700 - 4800 gives
        // -100, and the stored 12 is ignored.
        QTest::newRow("stored gap disagrees") << QVariant(4700.0) << QVariant(12.0) << "4700" << "-100,00 DA";
    }
    void opening() {
        QFETCH(QVariant, counted);
        QFETCH(QVariant, storedDifference);
        QFETCH(QString, field);
        QFETCH(QString, difference);
        // Declared before the dialog because locals are destroyed in reverse order: the database
        // must still be there when the dialog goes.
        TestDatabase db;
        EditClosingDialog dialog(stored(closing(counted, 4800, storedDifference, "Note")));
        QCOMPARE(dialog.windowTitle(), QString("Modifier la clôture du 2026-03-14"));
        QCOMPARE(dialog.countedField()->text(), field);
        QCOMPARE(dialog.countedField()->suffix(), QString("DA"));
        QCOMPARE(dialog.differenceLabel()->text(), "Écart : " + difference);
        QCOMPARE(dialog.notesField()->toPlainText(), QString("Note"));
        const QStringList texts = [&] {
            QStringList out;
            for (QLabel* l : dialog.findChildren<QLabel*>()) out << l->text();
            return out;
        }();
        // The list lookup needs a label whose whole text is the formatted amount. Which label
        // carries it is not checked, so the layout can change freely.
        for (double amount : {1500.0, 200.0, 4800.0}) QVERIFY(texts.contains(formatters::formatCurrency(amount, "DA")));
    }

    void saving() {
        TestDatabase db;
        const qint64 id = closing(5000.0, 4800, 200.0, "Avant");
        EditClosingDialog dialog(stored(id));
        dialog.show();
        dialog.countedField()->clear();  // an empty field stores 0
        // Checked before the save: the label and its colour follow the field at each change, not
        // only once the closing is stored.
        QCOMPARE(dialog.differenceLabel()->text(), QString("Écart : -4\u202F800,00 DA"));
        QVERIFY(dialog.differenceLabel()->styleSheet().contains(palette::red.name()));
        // A note of nothing but spaces is stored as null, replacing the earlier "Avant", rather
        // than as blank text.
        dialog.notesField()->setPlainText("   ");
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const Row row = stored(id);
        QCOMPARE(row.value("counted_cash").toDouble(), 0.0);
        QCOMPARE(row.value("difference").toDouble(), -4800.0);
        QVERIFY(row.value("notes").isNull());
        // A correction rewrites the count, the gap and the note; the expected cash stays the
        // figure fixed when the till was closed.
        QCOMPARE(row.value("expected_cash").toDouble(), 4800.0);
    }

    void commaCount() {
        TestDatabase db;
        const qint64 id = closing(5000.0, 4800);
        EditClosingDialog dialog(stored(id));
        dialog.show();
        dialog.countedField()->clear();
        // Typed key by key, so the comma passes through the field's own input handling. 4800,75
        // must be read as 4800.75, a gap of 0.75, which is under 1 and therefore green.
        QTest::keyClicks(dialog.countedField(), "4800,75");
        QCOMPARE(dialog.differenceLabel()->text(), QString("Écart : +0,75 DA"));
        QVERIFY(dialog.differenceLabel()->styleSheet().contains(palette::green.name()));
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        QCOMPARE(stored(id).value("counted_cash").toDouble(), 4800.75);
        QCOMPARE(stored(id).value("difference").toDouble(), 0.75);
    }

    // A scanner's bursts in the count or the note are taken back, the dialog neither saved nor
    // closed; the count typed by hand after them is stored.
    void scans_data() {
        QTest::addColumn<int>("bursts");
        QTest::addColumn<bool>("inNotes");
        QTest::newRow("one in the count") << 1 << false;
        QTest::newRow("two in the count") << 2 << false;
        QTest::newRow("three in the count") << 3 << false;
        QTest::newRow("one in the note") << 1 << true;
    }
    void scans() {
        QFETCH(int, bursts);
        QFETCH(bool, inNotes);
        TestDatabase db;
        const qint64 id = closing(5000.0, 4800, 200.0, "Avant");
        EditClosingDialog dialog(stored(id));
        dialog.show();
        // Qt gives keyboard focus only inside the active window, and the simulated keys are sent
        // without naming a target widget, so the window is activated before the field takes focus.
        QApplication::setActiveWindow(&dialog);
        QWidget* field = inNotes ? static_cast<QWidget*>(dialog.notesField()) : dialog.countedField();
        field->setFocus();
        test::StampedKeys keys;
        for (int i = 0; i < bursts; ++i) {
            keys.scan("6130000000017");
            // qWait keeps the event loop running, so timers that fall due within this time fire
            // before the next burst or the checks below.
            QTest::qWait(60);
        }
        QCOMPARE(dialog.countedField()->text(), QString("5000"));
        QCOMPARE(dialog.notesField()->toPlainText(), QString("Avant"));
        // The message depends on the field that received the burst: one wording for an amount,
        // another for a note.
        QCOMPARE(dialog.errorText(), inNotes ? CashierClosingCashField::kScanIsNoNote : CashierClosingCashField::kScanIsNoAmount);
        QVERIFY(dialog.isVisible());
        // Rejected is also the value a QDialog holds before it is finished, so this proves "not
        // saved"; the visibility check above is what proves "not closed".
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(stored(id).value("counted_cash").toDouble(), 5000.0);

        dialog.countedField()->setFocus();
        // Without the selection the typed digits would join the 5000 already in the field instead
        // of replacing it. The new gap is then 4850 - 4800 = 50.
        dialog.countedField()->selectAll();
        keys.type("4850", 150);
        keys.enter(400);
        QCOMPARE(dialog.countedField()->text(), QString("4850"));
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(stored(id).value("counted_cash").toDouble(), 4850.0);
        QCOMPARE(stored(id).value("difference").toDouble(), 50.0);
    }

    void countedAboveBound() {
        TestDatabase db;
        const qint64 id = closing(5000.0, 4800);
        EditClosingDialog dialog(stored(id));
        dialog.show();
        dialog.countedField()->clear();
        // The number is far above 1 000 000 000. The save must refuse it with the limit in the
        // message, keep the dialog open and leave the stored 5000 alone.
        QTest::keyClicks(dialog.countedField(), "6129999995024");
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        QCOMPARE(dialog.errorText(), QString("Montant hors limites (1 000 000 000 au plus)"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(stored(id).value("counted_cash").toDouble(), 5000.0);
    }

    // Deleted from another screen meanwhile: the dialog says so, stays open and stores nothing.
    void closingGone() {
        TestDatabase db;
        const qint64 id = closing(5000.0, 4800);
        EditClosingDialog dialog(stored(id));
        dialog.show();
        CashierCloseService::instance().deleteClosing(id);
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        QCOMPARE(dialog.errorText(), QString("Erreur : Clôture introuvable (id=%1)").arg(id));
        QVERIFY(dialog.isVisible());
        // The button must be usable again after a failed save, otherwise the user could only
        // cancel.
        QVERIFY(dialog.saveButton()->isEnabled());
        // Saving a correction must never bring the deleted closing back as a new row.
        QVERIFY(db.adapter().query("cashier_closings").isEmpty());
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

KESTROVA_TEST(EditClosingDialogTest)
#include "edit_closing_dialog_test.moc"
