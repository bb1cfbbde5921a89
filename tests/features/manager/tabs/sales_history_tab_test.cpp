// The sales history tab over a real shop database: the filter bar, paging, what a row shows and
// offers, the row actions and the exports.
#include "features/manager/back_office_fixture.h"
#include "core/repositories/return_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "features/manager/tabs/sales_history_model.h"
#include "features/manager/tabs/sales_history_tab.h"
#include "core/printing/print_service.h"
#include "features/manager/widgets/sale_delete_dialog.h"
#include "features/manager/widgets/sale_detail_dialog.h"
#include "features/manager/widgets/sale_reprint_dialog.h"
#include "features/manager/widgets/sale_return_dialog.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/snack_bar.h"
#include "calendar_texts.h"
#include "receipt_fixture.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QBrush>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <memory>
#include <tuple>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Ticket numbers of the rows shown, top to bottom.
QList<qint64> shownIds(const SalesHistoryTab& tab) {
    QList<qint64> ids;
    // A row without an id gives 0, so the list still has one entry for each row.
    for (const Sale& s : tab.model()->sales()) ids << s.id.value_or(0);
    return ids;
}

// A sale whose loyalty movement ties it to the customer, as the till writes it.
qint64 customerSale(qint64 customer, const QString& when, double total) {
    const qint64 sale = addStoredSale(when, total);
    // The sale itself is stored without a customer; this row is what links the two, and the search
    // by customer name depends on it.
    DatabaseService::instance().adapter().insert(
        "loyalty_transactions",
        {{"customer_id", customer}, {"sale_id", sale}, {"points", qint64(1)}, {"reason", "sale"}, {"created_at", when}});
    return sale;
}

// Lets the reloads the tab started run, and the tab show their answer.
void settle() {
    // A fixed wait that checks nothing itself. It is also used before asserting that no dialog
    // opened, to give an unwanted one the time to appear.
    QTest::qWait(20);
    QCoreApplication::processEvents();
}

// Gives the centre of an action icon in viewport coordinates. Icons are 28 pixels wide and start
// every 32 pixels after a margin of 8, so slots 0, 1 and 2 lie 22, 54 and 86 pixels from the
// cell's left edge. These numbers must follow the way the actions column is drawn.
QPoint actionPoint(const SalesHistoryTab& tab, int row, int slot) {
    const QRect cell = tab.table()->visualRect(tab.model()->index(row, SalesHistoryModel::ActionsColumn));
    return QPoint(cell.left() + 8 + slot * 32 + 14, cell.center().y());
}

} // namespace

// Each test gets a fresh database and provider from init(), stores its sales, and only then opens
// a tab, which reads them as it opens. Actions go through the real widgets, followed by settle()
// or a waiting check because the answers arrive through the event loop.
class SalesHistoryTabTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    // The tabs built on this provider are locals of the test functions, so they are gone before
    // cleanup() releases it.
    std::unique_ptr<ManagerProvider> manager_;

    // Opens a shown tab of fixed size and lets its first load finish. Sales meant to appear in
    // that load have to be stored before this call.
    std::unique_ptr<SalesHistoryTab> openTab() {
        auto tab = std::make_unique<SalesHistoryTab>(*manager_);
        tab->resize(1300, 640);
        tab->show();
        settle();
        return tab;
    }

private slots:
    void init() {
        // The database comes first, so that it is in place before the provider is created.
        db_ = std::make_unique<TestDatabase>();
        manager_ = std::make_unique<ManagerProvider>();
        Clock::setFixed(parseIso("2026-03-20T18:00:00.000"));
    }
    void cleanup() {
        // Released in the reverse order of init(): the provider goes while its database still
        // exists.
        manager_.reset();
        Clock::reset();
        db_.reset();
    }

    // The period's two calendars read in French under any system language, weeks from Monday.
    void thePeriodCalendarsAreFrench() {
        // A default-constructed QLocale is a copy of the current default, kept here so that it can
        // be put back.
        const QLocale system;
        // A failed check returns from the function early, and the guard restores the locale in
        // that case too.
        const auto restore = qScopeGuard([system] { QLocale::setDefault(system); });
        // American English names months differently and starts the week on Sunday, so a calendar
        // that followed the default locale would fail both checks.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto tab = openTab();
        tab->dateButton()->click();
        for (const char* name : {"firstDay", "lastDay"}) {
            QCalendarWidget* calendar = nullptr;
            // The calendars are looked for until they exist, since they may not be there yet when
            // the click returns.
            QTRY_VERIFY((calendar = tab->findChild<QCalendarWidget*>(name)));
            // The calendars open on the month of the fixed clock, March 2026.
            QCOMPARE(shownMonth(calendar), QStringLiteral("mars"));
            const QStringList days = shownDayNames(calendar);
            QCOMPARE(days.size(), 7);
            QVERIFY2(days.first().startsWith(QStringLiteral("lun")) && days.last().startsWith(QStringLiteral("dim")),
                     qPrintable(days.join(' ')));
        }
    }

    // Each filter of the bar narrows the same six sales; the amounts typed without Enter are
    // applied by a range or a mode.
    void filterBar_data() {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<int>("mode");  // index in the dropdown, -1 none
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QList<int>>("shown");  // indexes of the six sales, newest first
        // Sale 0 is one millisecond before 10 March and stays out; sale 1 at midnight and sale 2
        // in the day's last millisecond are both in.
        QTest::newRow("one day, first to last instant") << QDate(2026, 3, 10) << QDate(2026, 3, 10) << -1 << "" << ""
                                                        << QList<int>{2, 1};
        QTest::newRow("range ending today") << QDate(2026, 3, 15) << QDate(2026, 3, 20) << -1 << "" << ""
                                            << QList<int>{5, 4, 3};
        // Entry 2 of the dropdown is the card mode, which matches sales 4 and 1.
        QTest::newRow("card") << QDate() << QDate() << 2 << "" << "" << QList<int>{4, 1};
        // Of the two cheque sales, 300 is under the minimum and 2400 remains.
        QTest::newRow("cheque with a minimum") << QDate() << QDate() << 3 << "1500" << "" << QList<int>{5};
        // Entry 0 means all modes, so only the amounts decide: 1250.5 and 1999 lie between 1000
        // and 2000.
        QTest::newRow("all modes, amounts") << QDate() << QDate() << 0 << "1000" << "2000" << QList<int>{4, 2};
        // Three filters at once: sales 0 and 2 are the cash sales within the dates, and the 80 of
        // sale 0 is below the minimum of 100.
        QTest::newRow("range, mode and amounts") << QDate(2026, 3, 1) << QDate(2026, 3, 16) << 1 << "100" << ""
                                                 << QList<int>{2};
    }
    void filterBar() {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(int, mode);
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(QList<int>, shown);
        // Stored from oldest to newest, so an index in the rows above is a position in this list,
        // while the tab lists them the other way round.
        const QList<qint64> sales{
            addStoredSale("2026-03-09T23:59:59.999", 80, "cash"),    addStoredSale("2026-03-10T00:00:00.000", 950, "card"),
            addStoredSale("2026-03-10T23:59:59.999", 1250.5, "cash"), addStoredSale("2026-03-15T09:00:00.000", 300, "check"),
            addStoredSale("2026-03-16T10:00:00.000", 1999, "card"),   addStoredSale("2026-03-20T17:30:00.000", 2400, "check")};
        auto tab = openTab();
        QCOMPARE(tab->countLabel()->text(), QString("(6)"));
        // The filter bar starts hidden, and its fields can be typed into once it is open.
        QTest::mouseClick(tab->filterToggle(), Qt::LeftButton);
        QVERIFY(tab->filterBar()->isVisible());
        QCOMPARE(tab->filterToggle()->text(), QString("Masquer filtres"));
        QTest::keyClicks(tab->minField(), min);
        QTest::keyClicks(tab->maxField(), max);
        if (mode >= 0) {
            tab->modeBox()->setCurrentIndex(mode);
            // activated() is emitted by hand because Qt does not send it when the index is set
            // from code.
            emit tab->modeBox()->activated(mode);
        }
        if (first.isValid()) tab->applyDateRange(first, last);
        if (mode < 0 && !first.isValid()) QTest::keyClick(tab->minField(), Qt::Key_Return);
        settle();
        QList<qint64> expected;
        for (int i : shown) expected << sales[i];
        QCOMPARE(shownIds(*tab), expected);
        // The count beside the title follows the filtered sales, not all of those stored.
        QCOMPARE(tab->countLabel()->text(), QString("(%1)").arg(expected.size()));
        if (first.isValid())
            QCOMPARE(tab->dateButton()->text(), formatters::formatDateShort(QDateTime(first, QTime())) + " — " +
                                                    formatters::formatDateShort(QDateTime(last, QTime())));

        // "Réinitialiser" empties the bar and lists everything again.
        QTest::mouseClick(tab->resetButton(), Qt::LeftButton);
        settle();
        QCOMPARE(tab->model()->rowCount(), 6);
        QCOMPARE(tab->dateButton()->text(), QString("Toutes les dates"));
        QVERIFY(tab->minField()->text().isEmpty());
        // After a reset no entry is chosen at all, which is not the same as entry 0, "all modes".
        QCOMPARE(tab->modeBox()->currentIndex(), -1);
        QVERIFY(manager_->salesFilters().isEmpty());
    }

    void amountFieldsTakeDigitsOnly() {
        auto tab = openTab();
        QTest::keyClicks(tab->minField(), "1e3,5-");
        // Each key is judged on its own: the letter, the comma and the minus sign are dropped, and
        // 1, 3 and 5 stay.
        QCOMPARE(tab->minField()->text(), QString("135"));
    }

    // The name filter is set once, 300 ms after the last key; spaces alone remove it.
    void customerNameWaitsForTheTyping() {
        const qint64 amina = addCustomer("Amina Belkacem", 0, "0550123456");
        const qint64 other = addCustomer("Karim Ould", 0);
        const qint64 hers = customerSale(amina, "2026-03-12T10:00:00.000", 4300);
        customerSale(other, "2026-03-13T10:00:00.000", 120);
        // This sale has no customer, so it is listed without a name filter and disappears with
        // one.
        addStoredSale("2026-03-14T10:00:00.000", 60);
        auto tab = openTab();
        QCOMPARE(tab->model()->rowCount(), 3);
        QTest::keyClicks(tab->customerField(), "  Amina ");
        // Nothing is applied while the keys are still coming in.
        QVERIFY(!manager_->salesFilters().contains(ManagerProvider::kCustomerName));
        // Half of the delay has passed, which is too early for the filter.
        QTest::qWait(SalesHistoryTab::kCustomerNameDelayMs / 2);
        QVERIFY(!manager_->salesFilters().contains(ManagerProvider::kCustomerName));
        // The spaces around the name are trimmed before it becomes the filter.
        QTRY_COMPARE(manager_->salesFilters().value(ManagerProvider::kCustomerName), QVariant("Amina"));
        settle();
        QCOMPARE(shownIds(*tab), QList<qint64>{hers});

        tab->customerField()->selectAll();
        // Typing over the selection replaces the old name with blanks, which trim to nothing and
        // therefore remove the filter.
        QTest::keyClicks(tab->customerField(), "   ");
        QTRY_VERIFY(!manager_->salesFilters().contains(ManagerProvider::kCustomerName));
        settle();
        QCOMPARE(tab->model()->rowCount(), 3);

        QTest::keyClicks(tab->customerField(), "Personne");
        QTRY_VERIFY(manager_->salesFilters().contains(ManagerProvider::kCustomerName));
        settle();
        QCOMPARE(tab->countLabel()->text(), QString("(0)"));
        QVERIFY(tab->emptyLabel()->isVisible());
        QCOMPARE(tab->emptyLabel()->text(), QString("Aucune vente trouvée"));
        // With nothing to list, the empty message takes over and the page controls are hidden.
        QVERIFY(!tab->pager()->isVisible());
    }

    // A page holds 50 sales, so 49, 50 and 51 test both sides of the limit, and 120 gives two full
    // pages and one of 20.
    void paging_data() {
        QTest::addColumn<int>("sales");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("lastPageRows");
        QTest::newRow("49") << 49 << 1 << 49;
        QTest::newRow("50") << 50 << 1 << 50;
        QTest::newRow("51") << 51 << 2 << 1;
        QTest::newRow("120") << 120 << 3 << 20;
    }
    void paging() {
        QFETCH(int, sales);
        QFETCH(int, pages);
        QFETCH(int, lastPageRows);
        const QDateTime start(QDate(2026, 1, 1), QTime(9, 0));
        QList<qint64> ids;
        // Sales are ten minutes apart, and each id is put at the front, so ids has the tab's
        // newest-first order.
        for (int i = 0; i < sales; ++i) ids.prepend(addStoredSale(toIso(start.addSecs(i * 600)), 1000 + i));
        auto tab = openTab();
        QCOMPARE(tab->model()->rowCount(), qMin(sales, 50));
        QCOMPARE(tab->model()->saleAt(0).id, std::optional<qint64>(ids.first()));
        // The pager shows even for a single page, with both of its buttons disabled.
        QVERIFY(tab->pager()->isVisible());
        QCOMPARE(tab->pageLabel()->text(), QString("Page 1 / %1").arg(pages));
        QVERIFY(!tab->prevButton()->isEnabled());
        QCOMPARE(tab->nextButton()->isEnabled(), pages > 1);
        // The clicks follow one another without settling, so each must count even when the page
        // before it has not been read yet. With 120 sales, two clicks lead from page 1 to page 3.
        for (int p = 1; p < pages; ++p) QTest::mouseClick(tab->nextButton(), Qt::LeftButton);
        settle();
        // Both places carry the number %1, so the one argument fills the two: "Page 3 / 3".
        QCOMPARE(tab->pageLabel()->text(), QString("Page %1 / %1").arg(pages));
        QCOMPARE(tab->model()->rowCount(), lastPageRows);
        // The last row of the last page is the oldest sale, which shows that no row was lost or
        // repeated at the end of the paging.
        QCOMPARE(tab->model()->saleAt(lastPageRows - 1).id, std::optional<qint64>(ids.last()));
        QVERIFY(!tab->nextButton()->isEnabled());
        QCOMPARE(tab->prevButton()->isEnabled(), pages > 1);
        if (pages > 1) {
            QTest::mouseClick(tab->prevButton(), Qt::LeftButton);
            settle();
            QCOMPARE(tab->pageLabel()->text(), QString("Page %1 / %2").arg(pages - 1).arg(pages));
        }
    }

    // What the cells show for a plain, a rebated, a phone-link refund, a cancelled and a partly
    // returned sale, read for the page in one go.
    void rowsShowTheSale() {
        const qint64 product = addCatalogueProduct("R1", "Huile d'olive 5 L", 20);
        // The lines come to 2 × 1225 + 70 = 2520, and the discount of 100 on the whole sale brings
        // the total to 2420.
        Sale rebated;
        rebated.dateTime = "2026-03-18T11:00:00.000";
        rebated.totalAmount = 2420;
        rebated.discountAmount = 100;
        rebated.paymentMode = "card";
        SaleItem a;
        a.productId = product;
        a.quantity = 2;
        a.unitPrice = 1225;
        a.catalogPrice = 1250;
        // The rebate covers the whole line: 25 off the catalogue price on each of two units.
        a.discount = 50;
        SaleItem b = a;
        b.quantity = 1;
        b.unitPrice = 70;
        b.catalogPrice = 100;
        // The two line rebates, 50 and 30, add up to the 80 expected in the rebate column, apart
        // from the discount on the sale.
        b.discount = 30;
        const qint64 rebatedId = SaleRepository().createSaleWithItems(rebated, {a, b});
        // The negative total is what makes this row a refund.
        const qint64 refund = addStoredSale("2026-03-18T12:00:00.000", -20, "téléphone");
        const qint64 cancelled = addStoredSale("2026-03-18T13:00:00.000", 1500);
        // The cancellation is written straight into the table, which gives it a known time and
        // reason for the tooltip.
        db_->adapter().update("sales", {{"is_cancelled", qint64(1)}, {"cancelled_at", "2026-03-18T14:00:00.000"},
                                         {"cancellation_reason", "Erreur de caisse"}},
                              "id = ?", {cancelled});
        const qint64 partly = addStoredSale("2026-03-18T15:00:00.000", 3000);
        const Rows partlyLines = SaleRepository().getSaleItemsWithProducts(partly);
        const qint64 line = partlyLines.first().value("id").toLongLong();
        // Rewrites the stored line as 3 × 1000, in keeping with the total of 3000, so that
        // returning one unit leaves two and the return is only partial.
        db_->adapter().update("sale_items", {{"quantity", 3.0}, {"unit_price", 1000.0}}, "id = ?", {line});
        ReturnRepository().processReturn({{line, std::nullopt, 1.0}}, "Abîmé", partly);

        auto tab = openTab();
        SalesHistoryModel& m = *tab->model();
        // Newest first, so below, row 0 is the partly returned sale, row 1 the cancelled one, row
        // 2 the refund and row 3 the rebated one.
        QCOMPARE(shownIds(*tab), (QList<qint64>{partly, cancelled, refund, rebatedId}));
        const auto text = [&](int row, int column) { return m.index(row, column).data().toString(); };
        const auto colour = [&](int row, int column) { return m.index(row, column).data(Qt::ForegroundRole).value<QBrush>().color(); };
        // The rebated card sale.
        QCOMPARE(text(3, SalesHistoryModel::TicketColumn), QString("#%1").arg(rebatedId));
        QCOMPARE(text(3, SalesHistoryModel::DateColumn), QString("18/03/2026 11:00"));
        // The thousands separator is a narrow no-break space, U+202F; an ordinary space would not
        // compare equal.
        QCOMPARE(text(3, SalesHistoryModel::TotalColumn), QString("2\u202F420,00 DA"));
        QCOMPARE(text(3, SalesHistoryModel::DiscountColumn), QString("-100,00 DA"));
        QCOMPARE(text(3, SalesHistoryModel::LineRebateColumn), QString("-80,00 DA"));
        QCOMPARE(colour(3, SalesHistoryModel::LineRebateColumn), palette::orange);
        QCOMPARE(text(3, SalesHistoryModel::ModeColumn), QString("Carte"));
        // The phone-link refund: red number and total, light red row, no return.
        QCOMPARE(colour(2, SalesHistoryModel::TicketColumn), palette::red);
        QCOMPARE(colour(2, SalesHistoryModel::TotalColumn), palette::red);
        // This mode is shown as stored, while "card" is turned into its French label.
        QCOMPARE(text(2, SalesHistoryModel::ModeColumn), QString("téléphone"));
        QCOMPARE(text(2, SalesHistoryModel::DiscountColumn), QString("—"));
        QCOMPARE(text(2, SalesHistoryModel::LineRebateColumn), QString("—"));
        QVERIFY(!SalesHistoryModel::isReturnable(m.saleAt(2)));
        QVERIFY(m.index(2, 0).data(Qt::BackgroundRole).isValid());
        // The cancelled sale: dark red row, tooltip of its cancellation.
        QVERIFY(m.saleAt(1).isCancelled);
        // Alpha 77 out of 255 is about 30% opacity. It sets the cancelled row apart from the
        // refund, which is tinted as well.
        QCOMPARE(m.index(1, 0).data(Qt::BackgroundRole).value<QBrush>().color().alpha(), 77);
        QCOMPARE(SalesHistoryModel::cancellationTooltip(m.saleAt(1)),
                 QString("Annulée le 18/03/2026 14:00 — Erreur de caisse"));
        // Partial badge only on the partly returned sale.
        QVERIFY(m.hasPartialReturn(0));
        QVERIFY(!m.hasPartialReturn(3));
        QVERIFY(!m.index(0, 0).data(Qt::BackgroundRole).isValid());

        // The return icon follows the two first icons, after the badge; a cancelled sale has none.
        QTest::mouseClick(tab->table()->viewport(), Qt::LeftButton, {}, actionPoint(*tab, 3, 2));
        // Slot 2 of the rebated sale is its return icon, and the dialog may take a moment to open.
        QTRY_VERIFY(qobject_cast<SaleReturnDialog*>(tab->openDialog()));
        tab->openDialog()->reject();
        settle();
        QTest::mouseClick(tab->table()->viewport(), Qt::LeftButton, {}, actionPoint(*tab, 2, 2));
        // The refund has no return icon at this place; the pause lets a dialog opened by mistake
        // show itself before the check.
        settle();
        QVERIFY(!tab->openDialog());
        // A cancelled sale can still be opened: slot 0 leads to its detail.
        QTest::mouseClick(tab->table()->viewport(), Qt::LeftButton, {}, actionPoint(*tab, 1, 0));
        QTRY_VERIFY(qobject_cast<SaleDetailDialog*>(tab->openDialog()));
        tab->openDialog()->reject();
    }

    // A manager without a mouse: Tab reaches the rows, the arrows choose one, Enter opens its detail,
    // Delete and Ctrl+P its deletion and reprint, the menu key every action it offers; after each
    // dialog the keyboard is back on the same row.
    void theRowsAreDrivenFromTheKeyboard() {
        const qint64 older = addStoredSale("2026-03-18T10:00:00.000", 700);
        const qint64 cancelled = addStoredSale("2026-03-18T11:00:00.000", 1500);
        // A cancelled sale offers deletion, so the middle row can take part in the Delete key
        // check.
        db_->adapter().update("sales", {{"is_cancelled", qint64(1)}}, "id = ?", {cancelled});
        const qint64 newest = addStoredSale("2026-03-18T12:00:00.000", 2400);
        auto tab = openTab();
        QCOMPARE(shownIds(*tab), (QList<qint64>{newest, cancelled, older}));
        tab->activateWindow();
        // Keyboard focus works only in an active window, so the test cannot go on without it.
        QVERIFY(QTest::qWaitForWindowActive(tab.get()));
        QTableView* table = tab->table();
        const auto focused = [] { return QApplication::focusWidget(); };
        // Gives the selected row, or -1 unless exactly one is selected, so a lost or widened
        // selection fails the comparisons.
        const auto selectedRow = [table]() {
            const QModelIndexList rows = table->selectionModel()->selectedRows();
            return rows.size() == 1 ? rows.first().row() : -1;
        };
        const auto closeDialog = [&] {
            QDialog* dialog = tab->openDialog();
            QTest::keyClick(dialog, Qt::Key_Escape);
            QTRY_VERIFY(!tab->openDialog());
            // The next key would go astray if it were sent before the table has the focus again.
            QTRY_COMPARE(focused(), static_cast<QWidget*>(table));
        };

        tab->filterToggle()->setFocus();
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(table));
        // Reaching the table with Tab also selects its first row, so the actions have a target at
        // once.
        QCOMPARE(selectedRow(), 0);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(selectedRow(), 1);

        QTest::keyClick(table, Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<SaleDetailDialog*>(tab->openDialog()));
        // The number in the title shows that the dialog belongs to the selected row and not to the
        // first one.
        QCOMPARE(tab->openDialog()->windowTitle(), QString("Vente #%1").arg(cancelled));
        closeDialog();
        QCOMPARE(selectedRow(), 1);
        QTest::keyClick(table, Qt::Key_Delete);
        QTRY_VERIFY(qobject_cast<SaleDeleteDialog*>(tab->openDialog()));
        closeDialog();
        QTest::keyClick(table, Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(qobject_cast<SaleReprintDialog*>(tab->openDialog()));
        closeDialog();

        // The newest sale can be returned, not deleted: its menu offers the return, last.
        QTest::keyClick(table, Qt::Key_Up);
        // The newest sale is not cancelled, so Delete has no effect on it.
        QTest::keyClick(table, Qt::Key_Delete);
        settle();
        QVERIFY(!tab->openDialog());
        QTest::keyClick(table, Qt::Key_Menu);
        // The menu is read straight after the key press, so it has to be open without blocking the
        // caller.
        QMenu* menu = tab->rowMenu();
        QVERIFY(menu);
        QStringList entries;
        // In a menu text Qt puts the shortcut after a tab character; only the part before it is
        // compared.
        for (QAction* a : menu->actions()) entries << a->text().section('\t', 0, 0);
        QCOMPARE(entries, (QStringList{"Détail", "Réimprimer le ticket", "Gérer le retour"}));
        QTRY_VERIFY(menu->isVisible());
        // With no entry chosen yet, Up goes round to the last one, the return.
        QTest::keyClick(menu, Qt::Key_Up);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<SaleReturnDialog*>(tab->openDialog()));
        closeDialog();
        QCOMPARE(selectedRow(), 0);
    }

    // "Ticket envoyé à l'imprimante" only once a printer took the receipt: the receipt printer, or
    // without one the system's default printer; a failure stays in the dialog with its own text.
    void reprintSaysWhetherTheTicketWasSent_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("error");
        QTest::newRow("receipt printer") << "receipt printer" << "";
        QTest::newRow("default printer") << "default printer" << "";
        QTest::newRow("receipt printer fails")
            << "failing receipt printer" << "Erreur d'impression : Le ticket n'a pas pu être envoyé à l'imprimante";
        QTest::newRow("no printer") << "none" << "Erreur d'impression : Aucune imprimante trouvée — ticket non imprimé";
    }
    void reprintSaysWhetherTheTicketWasSent() {
        QFETCH(QString, route);
        QFETCH(QString, error);
        addStoredSale("2026-03-18T11:00:00.000", 1800);
        auto transport = std::make_shared<RecordingTransport>();
        // A transport that fails stands in for a receipt printer that cannot be reached.
        transport->fail = route == "failing receipt printer";
        // Matches both "receipt printer" and "failing receipt printer"; the other two routes leave
        // the service without a transport.
        if (route.contains("receipt printer")) PrintService::instance().setTransport(transport);
        // The print service is shared by the whole program, so the transport is taken out again
        // however the test ends.
        auto cleanup = qScopeGuard([] { PrintService::instance().setTransport(nullptr); });
        FakeSystemPrinters system;
        if (route != "none") system.list = {{"Caisse", true}};
        auto tab = openTab();
        QTest::mouseClick(tab->table()->viewport(), Qt::LeftButton, {}, actionPoint(*tab, 0, 1));
        SaleReprintDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<SaleReprintDialog*>(tab->openDialog())));
        // The print button becomes usable only after the dialog has what it needs, and a click
        // before that would do nothing.
        QTRY_VERIFY(dialog->printButton()->isEnabled());
        // The expected message has to be announced before the click that causes it. Qt Test also
        // fails the test if the announced message never comes.
        if (transport->fail) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("printReceipt error"));
        if (route == "none") QTest::ignoreMessage(QtInfoMsg, "[PrintService] No system printers found — skipping PDF print");
        QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
        QCOMPARE(transport->jobs.size(), route == "receipt printer" ? 1 : 0);
        // When the receipt printer fails, a system printer is available and still gets no job: the
        // failure is reported and not worked around.
        QCOMPARE(system.jobs.size(), route == "default printer" ? 1 : 0);
        if (error.isEmpty()) {
            QTRY_VERIFY(SnackBar::current(tab.get()));
            QCOMPARE(SnackBar::current(tab.get())->text(), QString("Ticket envoyé à l'imprimante"));
            QCOMPARE(SnackBar::current(tab.get())->kind(), SnackBar::Kind::Success);
            QTRY_VERIFY(!tab->openDialog());
            return;
        }
        // The failure is known as soon as the click returns, and the dialog stays open with the
        // reason.
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->errorText(), error);
        QVERIFY(!SnackBar::current(tab.get()));
        dialog->reject();
        QTRY_VERIFY(!tab->openDialog());
        // Closing the dialog after a failure must not bring up the success message either.
        QVERIFY(!SnackBar::current(tab.get()));
    }

    void exports() {
        addStoredSale("2026-03-18T11:00:00.000", 1800);
        auto tab = openTab();
        auto [from, to] = tab->exportPeriod();
        // With no range chosen, the export reaches from the start of 2000 to the current time.
        QCOMPARE(from, QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        QCOMPARE(to, Clock::now());
        tab->modeBox()->setCurrentIndex(2);
        emit tab->modeBox()->activated(2);
        // The dates are given in reverse; the tab puts them in order, as the next two checks show,
        // and the last day counts up to 23:59:59.999.
        tab->applyDateRange(QDate(2026, 3, 2), QDate(2026, 3, 1));
        std::tie(from, to) = tab->exportPeriod();
        QCOMPARE(from, QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        QCOMPARE(to, QDateTime(QDate(2026, 3, 2), QTime(23, 59, 59, 999)));

        tab->exportExcel();
        // The export is still running when exportExcel() returns, and its result is announced in
        // the snack bar.
        QVERIFY(tab->isExporting());
        QTRY_VERIFY(!tab->isExporting());
        SnackBar* bar = SnackBar::current(tab.get());
        QVERIFY(bar);
        QCOMPARE(bar->kind(), SnackBar::Kind::Success);
        QVERIFY(bar->text().startsWith("Excel exporté : "));
        // The path is taken from the message itself, so the check covers the very file the manager
        // is told about.
        const QString path = bar->text().mid(QString("Excel exporté : ").size());
        QVERIFY(QFileInfo(path).size() > 0);
    }

    // With the filters shown, the tab never asks for more than a 1366-pixel window at any text
    // scale: the filter controls go on to a second line, each whole inside the tab, and the
    // table's actions stay in sight.
    void theFiltersFitTheWindow_data() { addTextScaleRows(); }
    void theFiltersFitTheWindow() {
        QFETCH(double, scale);
        const TextScale textScale(scale);
        // Long amounts make the total and discount columns as wide as they are likely to get in
        // this test.
        addStoredSale("2026-03-20T10:00:00.000", 1234567.89, "check", 123456.78);
        const qint64 cancelled = addStoredSale("2026-03-20T11:00:00.000", 1234567.89, "cash", 123456.78);
        db_->adapter().update("sales", {{"is_cancelled", qint64(1)}, {"cancelled_at", "2026-03-20T12:00:00.000"},
                                         {"cancellation_reason", "Erreur de caisse"}},
                              "id = ?", {cancelled});
        const qint64 partly = addStoredSale("2026-03-20T13:00:00.000", 3000);
        const qint64 line = SaleRepository().getSaleItemsWithProducts(partly).first().value("id").toLongLong();
        // Three units of 1000 with one returned make this row carry the partial-return badge, the
        // third kind of action cell measured below.
        db_->adapter().update("sale_items", {{"quantity", 3.0}, {"unit_price", 1000.0}}, "id = ?", {line});
        ReturnRepository().processReturn({{line, std::nullopt, 1.0}}, "Abîmé", partly);
        auto tab = std::make_unique<SalesHistoryTab>(*manager_);
        // The tab gets the window's 1366 pixels less 32, so 1334.
        tab->resize(1366 - 32, 640);
        tab->show();
        settle();
        tab->filterToggle()->click();
        settle();
        // A larger minimum would force the whole window to grow, whatever size the tab is given
        // here.
        QVERIFY2(tab->minimumSizeHint().width() <= 1366 - 32, qPrintable(QString::number(tab->minimumSizeHint().width())));
        QFrame* bar = tab->filterBar();
        QVERIFY(bar->isVisible());
        for (QWidget* w : bar->findChildren<QWidget*>()) {
            // Only buttons, text fields and dropdowns are measured; containers and the inner parts
            // of controls are passed over.
            if (!w->isVisibleTo(tab.get()) || !(qobject_cast<QPushButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)))
                continue;
            const QRect r(w->mapTo(tab.get(), QPoint(0, 0)), w->size());
            // The whole rectangle has to lie inside the tab, so a control pushed past the right
            // edge or below the bottom fails.
            QVERIFY2(tab->rect().contains(r), qPrintable(w->objectName() + " runs past the tab"));
            QVERIFY(w->width() >= w->minimumSizeHint().width());
        }
        // Every row's actions whole in sight: a cancelled sale's chip and bin, a partial return's badge.
        QTableView* table = tab->table();
        QTRY_COMPARE(tab->model()->rowCount(), 3);
        QTRY_COMPARE(table->horizontalScrollBar()->maximum(), 0);
        const int actions = SalesHistoryModel::ActionsColumn;
        QVERIFY(table->columnViewportPosition(actions) + table->columnWidth(actions) <= table->viewport()->width());
        for (int row = 0; row < 3; ++row) {
            QStyleOptionViewItem option;
            option.initFrom(table);
            // The width needed differs from row to row with the icons and badges, so the delegate
            // is asked for each row, and the one shared column must satisfy the widest.
            const int needed = table->itemDelegate()->sizeHint(option, tab->model()->index(row, actions)).width();
            QVERIFY2(table->columnWidth(actions) >= needed, qPrintable(QString("row %1: %2 < %3").arg(row).arg(table->columnWidth(actions)).arg(needed)));
            for (int c = 0; c < actions; ++c) {
                const QString text = tab->model()->index(row, c).data().toString();
                // The text needs 8 pixels to spare, about what the cell's margins take; less would
                // cut it with an ellipsis.
                QVERIFY2(table->columnWidth(c) >= table->fontMetrics().horizontalAdvance(text) + 8, qPrintable(text));
            }
        }
    }

    // A text scale raised while the tab is alive: the filter fields widen with their hints.
    void aNewScaleWidensTheFilterFields() {
        // Built before the scale is raised, since the point is a tab that adapts while it is open
        // and not one created at the larger size.
        auto tab = std::make_unique<SalesHistoryTab>(*manager_);
        tab->resize(1366 - 32, 640);
        tab->show();
        settle();
        tab->filterToggle()->click();
        const int before = tab->minField()->width();
        // Declared after the tab, so it is destroyed first and the scale ends while the tab still
        // exists.
        const TextScale large(1.6);
        // The fields are resized some time after the scale changes, so the width is polled. The
        // expected value comes from the theme's own rule for a base width of 110.
        QTRY_VERIFY(tab->minField()->width() >= theme::fieldWidth(tab->minField(), 110));
        QVERIFY(tab->minField()->width() > before);
        // The field must also show the words "Montant min" in full at the new size, with 8 pixels
        // to spare.
        QVERIFY(tab->minField()->width() >= tab->minField()->fontMetrics().horizontalAdvance("Montant min") + 8);
    }
};

// As in the other test files, the .moc include below has to match this file's name.
KESTROVA_TEST(SalesHistoryTabTest)
#include "sales_history_tab_test.moc"
