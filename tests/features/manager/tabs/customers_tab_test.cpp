/*
 * Runs the customers tab in a real window over a TestDatabase and checks what a manager reads or
 * does there: rows, filters, search, deletion, creation, export and column widths. A test usually
 * opens the database, stores customers straight through the repositories, and only then builds the
 * window, whose first load brings them into the table. From there it works through the tab, its
 * manager or simulated keys and clicks, and reads the result back from the table model, the labels
 * or the database. Dialogs stay open while the test goes on, so it waits for them to appear and to
 * vanish. The clock is fixed around each test because dates reach both the rows and the export.
 */
#include "features/manager/tabs/customers_tab.h"
#include "core/models/promo_code.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/loyalty_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/services/loyalty_service.h"
#include "core/utils/clock.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/customer_detail_dialog.h"
#include "features/manager/widgets/customer_form_dialog.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/theme/theme.h"
#include "shared/widgets/snack_bar.h"

#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// The tests fill this by position, as in {"Amel", type, company, phone, 12, 0, 0.05}, so the order
// of the fields matters and a new one belongs at the end. The defaults let a test stop after the
// last value it cares about.
struct Person {
    QString name;
    ClientType type = ClientType::individual;
    std::optional<QString> company;
    std::optional<QString> phone;
    qint64 points = 0;
    double spent = 0;
    double rate = 0;
};

// Writes through the repository and not through the tab, so the tests call it before they build
// the window. Returns the id of the new customer, which the deletion test uses to look the record
// up again.
qint64 add(const Person& p) {
    Customer c;
    c.name = p.name;
    c.clientType = p.type;
    c.companyName = p.company;
    c.phone = p.phone;
    c.loyaltyPoints = p.points;
    c.totalSpent = p.spent;
    c.discountRate = p.rate;
    return CustomerRepository().create(c);
}

// The tab in a window, its first load done.
struct Shown {
    // Declared before the window because members are destroyed in reverse order: the window goes
    // first and takes the tab with it, while the manager handed to the tab still exists.
    ManagerProvider manager;
    QWidget window;
    // Owned by the window as its Qt child, so it is not deleted here.
    CustomersTab* tab;
    Shown() : tab(new CustomersTab(manager, &window)) {
        window.resize(1366, 768);
        tab->resize(1366, 768);
        window.show();
        // Showing the window only queues work. These passes through the event loop let the tab
        // load its customers before a test reads a row.
        QTest::qWait(0);
        QApplication::processEvents();
    }
    // Gives the text only while the label is the page in front of the stack. A text left on the
    // hidden label comes back as an empty string, so a test cannot pass on it by mistake.
    QString emptyText() const {
        auto* area = tab->findChild<QStackedWidget*>();
        auto* empty = tab->findChild<QLabel*>("emptyText");
        return area->currentWidget() == empty ? empty->text() : QString();
    }
    // Reads the model and not the painted cell, so the text comes back whole even where the column
    // cuts it on screen.
    QString cell(int row, int column) const {
        auto* table = tab->findChild<QTableView*>("customersTable");
        return table->model()->index(row, column).data().toString();
    }
};

// Looks through all widgets, nested ones included, and skips hidden ones, so a dialog that was
// closed but is not yet destroyed does not count. The order of the result is not defined, which is
// why callers wait for a size of one before they take the first.
template <typename T> QList<T*> visible() {
    QList<T*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) out << d;
    return out;
}

} // namespace

// QTest runs the private slots in their order here. A slot whose name ends in _data supplies the
// rows for the slot of the same name, and init and cleanup run around each row, not once for the
// whole table.
class CustomersTabTest : public QObject {
    Q_OBJECT
private slots:
    // The customers are stored without a date of their own, so this moment becomes their
    // registration date in the table and in the export, and its day goes into the export's file
    // name.
    void init() { Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 30))); }
    // The fixed time is shared by the whole process and would otherwise reach the tests that run
    // after this one.
    void cleanup() { Clock::reset(); }

    void discountLabel_data() {
        QTest::addColumn<bool>("business");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("label");
        QTest::newRow("individual at 0.05") << false << 0 << 0.0 << 0.05 << "5%";
        // The rate is a fraction shown as a whole percentage: 0.125 is 12.5 %, and the half goes
        // up to 13.
        QTest::newRow("individual at 0.125") << false << 0 << 0.0 << 0.125 << "13%";
        QTest::newRow("individual without") << false << 0 << 0.0 << 0.0 << "—";
        // For an individual only the personal rate counts. The default of 10 % is set here, yet
        // with a rate of 0 the label stays a dash.
        QTest::newRow("individual ignores a default") << false << int(DiscountType::percent) << 10.0 << 0.0 << "—";
        QTest::newRow("business at 10 %") << true << int(DiscountType::percent) << 10.0 << 0.0 << "10%";
        // A business default is already in percent, not a fraction. The half goes up again, 2.5 to
        // 3, where rounding halves to even would give 2.
        QTest::newRow("business at 2.5 %") << true << int(DiscountType::percent) << 2.5 << 0.0 << "3%";
        QTest::newRow("business at a fixed 500") << true << int(DiscountType::fixedDa) << 500.0 << 0.0 << "500 DA";
        // This label has no thousands separator, unlike the amounts in the spent column.
        QTest::newRow("business at 1 250 DA") << true << int(DiscountType::fixedDa) << 1250.0 << 0.0 << "1250 DA";
        // The personal rate of 0.3 is set to show that it is ignored for a business: without a
        // default discount the label says "globale" and not 30%.
        QTest::newRow("business without a default") << true << int(DiscountType::none) << 0.0 << 0.3 << "globale";
    }
    void discountLabel() {
        QFETCH(bool, business);
        QFETCH(int, kind);
        QFETCH(double, value);
        QFETCH(double, rate);
        QFETCH(QString, label);
        Customer c;
        c.clientType = business ? ClientType::business : ClientType::individual;
        // The data table carries the enum as an int, so it is cast back here.
        c.defaultDiscountType = DiscountType(kind);
        c.defaultDiscountValue = value;
        c.discountRate = rate;
        QCOMPARE(CustomersTab::discountLabel(c), label);
    }

    // The rows as a manager reads them, and the empty texts of a shop without customers and of a
    // filter or search without matches.
    void rowsAndEmptyTexts() {
        TestDatabase db;
        {
            // The inner scope destroys this window before the customers are stored, so the second
            // one below starts with its own first load.
            Shown none;
            QCOMPARE(none.emptyText(), QString("Aucun client enregistré"));
            // The database is still empty, but a filter other than All changes the message from
            // "no customers" to "no result".
            none.tab->setKindFilter(CustomersTab::KindFilter::Businesses);
            QCOMPARE(none.emptyText(), QString("Aucun résultat"));
        }
        // The individual is stored last and still expected in row 0, so the row numbers below rely
        // on the list being sorted and not on the order of insertion.
        add({"Samir Oukaci", ClientType::business, QStringLiteral("SARL Oukaci Distribution"), QStringLiteral("0661223344"), 1250, 184500.75});
        add({"Yacine", ClientType::business, std::nullopt, std::nullopt, 0});
        add({"Amel", ClientType::individual, std::nullopt, std::nullopt, 12, 0, 0.05});
        Shown s;
        QCOMPARE(s.tab->shown().size(), 3);
        QCOMPARE(s.cell(0, 1), QString("Amel"));
        QCOMPARE(s.cell(0, 2), QString("—"));
        QCOMPARE(s.cell(0, 5), QString("5%"));
        // Nobody set this date: it is the day of the clock fixed in init.
        QCOMPARE(s.cell(0, 6), QString("2026-12-15"));
        QCOMPARE(s.cell(1, 0), QString("Entreprise"));
        QCOMPARE(s.cell(1, 1), QString("SARL Oukaci Distribution"));
        QCOMPARE(s.cell(1, 3), QString("1250"));
        // The thousands are parted by U+202F, the narrow no-break space, and the decimals by a
        // comma, so 184500.75 must match character for character. An ordinary space here would
        // fail the comparison.
        QCOMPARE(s.cell(1, 4), QString("184\u202F500,75 DA"));
        QCOMPARE(s.cell(2, 1), QString("Yacine"));  // a business without a company name
        QCOMPARE(s.cell(2, 0), QString("Entreprise"));
        QCOMPARE(s.cell(2, 3), QString("0"));
        s.tab->setKindFilter(CustomersTab::KindFilter::Individuals);
        // The three customers split into one individual and two businesses, and the business
        // without a company name still counts among the latter.
        QCOMPARE(s.tab->shown().size(), 1);
        s.tab->setKindFilter(CustomersTab::KindFilter::Businesses);
        QCOMPARE(s.tab->shown().size(), 2);

        // The search matches the contact name or the phone, not the company name.
        s.manager.searchCustomers("Distribution");
        // Back to All, so that the empty list can only come from the search and not from the type
        // filter set before it.
        s.tab->setKindFilter(CustomersTab::KindFilter::All);
        QCOMPARE(s.emptyText(), QString("Aucun résultat"));
    }

    // A large amount right-aligned in "Total dépensé" is drawn whole and stands apart from the
    // "Remise perso" text beside it, as 18 pixels between columns keep it.
    void theAmountsStandApart() {
        TestDatabase db;
        add({"Boualem Kaci", ClientType::individual, std::nullopt, std::nullopt, 15230, 12845300.5, 0.075});
        Shown s;
        auto* table = s.tab->findChild<QTableView*>("customersTable");
        // The grabbed image and visualRect share the viewport's origin, so the corners of a cell
        // serve directly as pixel positions in the image.
        const QImage image = table->viewport()->grab().toImage();
        const QRect spent = table->visualRect(table->model()->index(0, 4));
        const QRect discount = table->visualRect(table->model()->index(0, 5));
        // Walks the cell column by column from the chosen side and returns the x of the first dark
        // pixel, a gray below 128. Seen from the right that is the end of the amount, from the
        // left the start of the discount. A blank cell gives -1.
        const auto ink = [&](const QRect& cell, bool fromRight) {
            for (int i = 0; i < cell.width(); ++i) {
                const int x = fromRight ? cell.right() - i : cell.left() + i;
                // Four pixels are left out at the top and the bottom, so that lines drawn along
                // the edge of a row are not taken for text.
                for (int y = cell.top() + 4; y < cell.bottom() - 4; ++y)
                    if (qGray(image.pixel(x, y)) < 128) return x;
            }
            return -1;
        };
        const int amountEnd = ink(spent, true);
        const int labelStart = ink(discount, false);
        // Stops on the -1 of a blank cell, which would otherwise enter the subtraction below and
        // give a gap that means nothing.
        QVERIFY(amountEnd > 0 && labelStart > 0);
        QVERIFY2(labelStart - amountEnd >= 16, qPrintable(QString("%1 px apart").arg(labelStart - amountEnd)));
        const QFontMetrics metrics(table->font());
        // The gap above is measured on drawn pixels, this one on the font's advance: the column
        // must hold the amount and 18 pixels more, so the amount is not cut either.
        QVERIFY(spent.width() >= metrics.horizontalAdvance(s.cell(0, 4)) + 18);
        // 0.075 is 7.5 %, shown as 8%.
        QCOMPARE(s.cell(0, 5), QString("8%"));
    }

    // Three keys typed quickly make one search, 300 ms after the last.
    void theSearchWaitsForTheLastKey() {
        TestDatabase db;
        add({"Amel"});
        add({"Amina"});
        add({"Karim"});
        Shown s;
        // Created after the first load, so the count starts at zero and holds only the loads that
        // the typing causes.
        QSignalSpy loads(&s.manager.customerState(), &CustomerState::changed);
        auto* field = s.tab->findChild<QLineEdit*>("customerSearch");
        QTest::keyClicks(field, "ami");
        QApplication::processEvents();
        QCOMPARE(loads.count(), 0);
        // Half of the delay: a search started by the first key, or a delay much too short, would
        // show here.
        QTest::qWait(150);
        QCOMPARE(loads.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, 1000);
        // Longer than the delay, so a second load still pending from one of the earlier keys would
        // have time to arrive and break the count of one.
        QTest::qWait(400);
        QCOMPARE(loads.count(), 1);
        QCOMPARE(s.manager.customerSearchQuery(), QString("ami"));
        // The lower-case "ami" finds "Amina", so case does not matter. "Amel" and "Karim" do not
        // contain these three letters in a row.
        QCOMPARE(s.tab->shown().size(), 1);
        QCOMPARE(s.tab->shown().first().name, QString("Amina"));
    }

    // With more than 50 customers and no search, the first 50 by name; the filter works on those.
    void theFirstFiftyByName() {
        TestDatabase db;
        // The numbers are padded to two digits so that the order by name is the order by number.
        // Without the zero, "Client 10" would sort before "Client 2" and the fiftieth name would
        // not be 49. Odd numbers are businesses, even ones individuals.
        for (int i = 0; i < 60; ++i)
            add({QStringLiteral("Client %1").arg(i, 2, 10, QChar('0')), i % 2 ? ClientType::business : ClientType::individual});
        Shown s;
        QCOMPARE(s.tab->shown().size(), 50);
        QCOMPARE(s.tab->shown().last().name, QString("Client 49"));
        // Numbers 00 to 49 hold 25 odd ones. A filter applied before the limit would find all 30
        // businesses among the 60, so the count tells the two orders apart.
        s.tab->setKindFilter(CustomersTab::KindFilter::Businesses);
        QCOMPARE(s.tab->shown().size(), 25);
    }

    // The deletion names the company, removes the loyalty movements with the customer, and a
    // customer who owns promo codes stays, with the reason in red.
    void deletion() {
        TestDatabase db;
        const qint64 owner = add({"Samir Oukaci", ClientType::business, QStringLiteral("SARL Oukaci Distribution")});
        const qint64 gone = add({"Amel", ClientType::individual, std::nullopt, std::nullopt, 0});
        // Gives this customer a loyalty movement; without one, the check that the movements went
        // with the customer would pass on nothing.
        LoyaltyService::instance().manualAdjust(gone, 40, QStringLiteral("bienvenue"));
        PromoCode code;
        code.code = QStringLiteral("OUKACI10");
        // This link is what makes the repository refuse to delete the business.
        code.businessId = owner;
        code.discountValue = 10;
        code.validFrom = QStringLiteral("2026-01-01");
        PromoCodeRepository().create(code);
        Shown s;
        auto* error = s.tab->findChild<QLabel*>("customersError");

        // The call returns while the question is still open, so the test waits for the dialog and
        // answers it by clicking its buttons.
        s.tab->confirmDelete(1);  // SARL Oukaci, after Amel
        QTRY_COMPARE(visible<ConfirmDialog>().size(), 1);
        ConfirmDialog* ask = visible<ConfirmDialog>().first();
        QStringList texts;
        // Collects the texts of all labels, so the check does not depend on which label holds
        // which sentence, and a failure prints them all. The sentence must carry the company and
        // not the contact's name.
        for (QLabel* l : ask->findChildren<QLabel*>()) texts << l->text();
        QVERIFY2(texts.contains("Supprimer ?"), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains("\"SARL Oukaci Distribution\" et ses données de fidélité seront supprimés."), qPrintable(texts.join('|')));
        QTest::mouseClick(ask->yesButton(), Qt::LeftButton);
        QTRY_VERIFY(visible<ConfirmDialog>().isEmpty());
        // The answer was yes, yet the record is still there: the refusal comes after the question,
        // from the repository, and reaches the manager as the red message.
        QVERIFY(CustomerRepository().findById(owner));
        QVERIFY(!error->isHidden());
        QCOMPARE(error->text(), CustomerRepository::kOwnsPromoCodesMessage);

        // First answered with no: the customer must outlive the question before the same row is
        // deleted for real.
        s.tab->confirmDelete(0);
        QTRY_COMPARE(visible<ConfirmDialog>().size(), 1);
        QTest::mouseClick(visible<ConfirmDialog>().first()->noButton(), Qt::LeftButton);
        QTRY_VERIFY(visible<ConfirmDialog>().isEmpty());
        QVERIFY(CustomerRepository().findById(gone));

        s.tab->confirmDelete(0);
        QTRY_COMPARE(visible<ConfirmDialog>().size(), 1);
        QTest::mouseClick(visible<ConfirmDialog>().first()->yesButton(), Qt::LeftButton);
        QTRY_VERIFY(visible<ConfirmDialog>().isEmpty());
        QVERIFY(!CustomerRepository().findById(gone));
        QVERIFY(LoyaltyRepository().getByCustomer(gone).isEmpty());
        // The message of the earlier refusal must go once a deletion succeeds.
        QVERIFY(error->isHidden());
        QCOMPARE(s.tab->shown().size(), 1);
    }

    // The keyboard reaches the rows: the arrows choose one, Enter opens its card, Delete asks to
    // delete it; the chosen row stays chosen when the list is loaded again.
    void theRowsByKeyboard() {
        TestDatabase db;
        add({"Amel"});
        add({"Karim", ClientType::individual, std::nullopt, QStringLiteral("0661223344"), 40});
        Shown s;
        s.window.activateWindow();
        // A widget only holds the keyboard focus in an active window, so the focus check below
        // needs this wait.
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        auto* table = s.tab->findChild<QTableView*>("customersTable");
        table->setFocus(Qt::TabFocusReason);
        QVERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key_Down);
        // The second press ends on the last of the two rows, the one that Enter and Delete act on
        // below.
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        // Loaded again directly through the manager and checked without a wait. The table must
        // come back with the same row current, or the next key would act on another customer.
        s.manager.loadCustomers();
        QCOMPARE(table->currentIndex().row(), 1);

        QTest::keyClick(table, Qt::Key_Return);
        QTRY_COMPARE(visible<CustomerDetailDialog>().size(), 1);
        CustomerDetailDialog* card = visible<CustomerDetailDialog>().first();
        QCOMPARE(card->customer().name, QString("Karim"));
        card->reject();
        QTRY_VERIFY(visible<CustomerDetailDialog>().isEmpty());

        table->setFocus(Qt::OtherFocusReason);
        // Still aimed at the second row, as opening and closing the card did not move the choice;
        // the customer left at the end proves it.
        QTest::keyClick(table, Qt::Key_Delete);
        QTRY_COMPARE(visible<ConfirmDialog>().size(), 1);
        QTest::mouseClick(visible<ConfirmDialog>().first()->yesButton(), Qt::LeftButton);
        QTRY_VERIFY(visible<ConfirmDialog>().isEmpty());
        QCOMPARE(s.tab->shown().size(), 1);
        QCOMPARE(s.tab->shown().first().name, QString("Amel"));
    }

    // A customer created from the tab reloads the list; "Annuler" leaves it.
    void creationReloads() {
        TestDatabase db;
        Shown s;
        // The form is opened for a business, which is why the company field is filled below.
        s.tab->openCreateDialog(ClientType::business);
        QTRY_COMPARE(visible<CustomerFormDialog>().size(), 1);
        CustomerFormDialog* form = visible<CustomerFormDialog>().first();
        form->findChild<QLineEdit*>("nameField")->setText("Samir Oukaci");
        form->findChild<QLineEdit*>("companyField")->setText("SARL Oukaci");
        QTest::mouseClick(form->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        QTRY_VERIFY(visible<CustomerFormDialog>().isEmpty());
        QCOMPARE(s.tab->shown().size(), 1);
        QCOMPARE(s.cell(0, 1), QString("SARL Oukaci"));
        // The form was saved without a default discount, so the new business shows the shop-wide
        // text.
        QCOMPARE(s.cell(0, 5), QString("globale"));
    }

    // The export writes the customers' file in the documents folder and says where; a failure is
    // said in red and the button comes back.
    void export_() {
        TestDatabase db;
        // The comma and the quotes in the name force the export to quote the field, and the other
        // customer, without phone or email, shows how empty fields are written.
        add({"Samir, \"le grand\"", ClientType::business, QStringLiteral("SARL"), QStringLiteral("0661223344"), 1250, 184500.75, 0.05});
        add({"Amel"});
        Shown s;
        auto* csv = s.tab->findChild<QPushButton*>("csvButton");
        QTest::mouseClick(csv, Qt::LeftButton);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The day of the fixed clock without dashes: 15 December 2026 gives 20261215.
        const QString path = folder + "/clients_20261215.csv";
        QTRY_VERIFY(SnackBar::current(s.tab));  // written on a worker
        QCOMPARE(SnackBar::current(s.tab)->text(), "CSV exporté : " + path);
        QCOMPARE(SnackBar::current(s.tab)->kind(), SnackBar::Kind::Success);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte: no byte order mark, CRLF between lines but none after the last,
        // a point for decimals, and inner quotes doubled within a quoted field. The rows are
        // sorted by name and carry the contact's name, so the company "SARL" does not appear.
        QCOMPARE(file.readAll(), QByteArray("nom,telephone,email,points,total_depense,remise_perso,inscrit_le\r\n"
                                            "Amel,,,0,0.0,0.0,2026-12-15T10:30:00.000\r\n"
                                            "\"Samir, \"\"le grand\"\"\",0661223344,,1250,184500.75,0.05,2026-12-15T10:30:00.000"));
        QVERIFY(csv->isEnabled());
        file.close();
        // Takes the success message away, so that the next wait can only be satisfied by the
        // message of the failed export.
        SnackBar::clearAll(s.tab);

        // A documents "folder" that is a file cannot take the export.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTest::mouseClick(csv, Qt::LeftButton);
        QTRY_VERIFY(SnackBar::current(s.tab));
        QVERIFY2(SnackBar::current(s.tab)->text().startsWith("Erreur export : "), qPrintable(SnackBar::current(s.tab)->text()));
        QCOMPARE(SnackBar::current(s.tab)->kind(), SnackBar::Kind::Error);
        QVERIFY(csv->isEnabled());
        SnackBar::clearAll(s.tab);
        // Removes the blocking file, so that the folder can be created again under its name.
        QVERIFY(QFile::remove(folder));
    }

    // At 1366 pixels the actions and the amounts stay in sight at every text scale: the headings
    // take two lines and the name gives way, cut with an ellipsis (whole in its tooltip). A name
    // that fits shows whole; only a window too narrow for a readable name scrolls sideways.
    void theActionsStayInSight_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width");
        // This column and the next are expected results, not settings: both are compared as they
        // stand, so a name shown whole where it should be cut fails as well.
        QTest::addColumn<bool>("nameWhole");
        QTest::addColumn<bool>("sideways");
        QTest::newRow("1.0 at 1366") << 1.0 << 1366 << true << false;
        QTest::newRow("1.6 at 1366") << 1.6 << 1366 << false << false;
        QTest::newRow("1.6 at 900") << 1.6 << 900 << false << true;
    }
    void theActionsStayInSight() {
        QFETCH(double, scale);
        QFETCH(int, width);
        QFETCH(bool, nameWhole);
        QFETCH(bool, sideways);
        // Set before the window is built, so that the tab creates its fonts and measures its
        // columns at this scale.
        const test::TextScale textScale(scale);
        TestDatabase db;
        const QString name = QStringLiteral("Mohamed-Amine Benali-Boukhalfa dit « le Grand » de Bab El Oued");
        add({name, ClientType::individual, std::nullopt, QStringLiteral("0550123456"), 123456, 1234567.89, 0.05});
        add({QStringLiteral("Rachid"), ClientType::business, QStringLiteral("SARL Établissements Benmoussa et Fils, import-export"),
             QStringLiteral("0550654321"), 0, 17285933});
        Shown s;
        s.window.resize(width, 700);
        s.tab->resize(width, 700);
        QTableView* table = s.tab->table();
        QTRY_COMPARE(table->model()->rowCount(), 2);
        QApplication::processEvents();
        const int nameColumn = 1, spentColumn = 4;
        // The name is measured in a demi-bold font of its own size, wider than the regular weight;
        // measuring with the table's font would ask too little of the column.
        const QFontMetrics strong(theme::scaledFont(13, QFont::DemiBold));
        // A maximum above zero means the columns are wider than the viewport, whether or not the
        // bar is drawn.
        QTRY_COMPARE(table->horizontalScrollBar()->maximum() > 0, sideways);
        QCOMPARE(table->columnWidth(nameColumn) >= strong.horizontalAdvance(name) + 16, nameWhole);
        QCOMPARE(table->model()->index(0, nameColumn).data(Qt::ToolTipRole).toString(), name);
        // In the narrow window part of the row lies outside the view by design, so the checks
        // below do not apply to it.
        if (sideways) return;
        const QRect viewport = table->viewport()->rect();
        for (int row = 0; row < 2; ++row) {
            for (int which = 0; which < 3; ++which)
                QVERIFY2(viewport.contains(s.tab->actionRect(row, which)), qPrintable(QString("row %1, action %2").arg(row).arg(which)));
            const QString spent = table->model()->index(row, spentColumn).data().toString();
            QVERIFY2(table->columnWidth(spentColumn) >= table->fontMetrics().horizontalAdvance(spent) + 18, qPrintable(spent));
        }
        // Every heading whole in its column, on one line or two.
        QHeaderView* header = table->horizontalHeader();
        // The size hint is what the heading asks for, so a section at least that wide does not cut
        // it.
        for (int c = 0; c < table->model()->columnCount(); ++c)
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                     qPrintable(table->model()->headerData(c, Qt::Horizontal).toString()));
    }

    // A search that leaves a row of short values, the points of its customer adjusted on its card,
    // then the whole list back: at every step the columns stay within the width, with no sideways scroll.
    void theActionsStayInSightAfterANarrowingSearch_data() { addTextScaleRows(); }
    void theActionsStayInSightAfterANarrowingSearch() {
        QFETCH(double, scale);
        const test::TextScale textScale(scale);
        TestDatabase db;
        // Customer 0 gets short values and the other nine long ones, so the columns have a reason
        // to shrink when the search leaves only customer 0 and to grow when all ten return.
        for (int i = 0; i < 10; ++i) {
            Customer c;
            c.name = QStringLiteral("Yasmine Haddad %1").arg(i);
            c.clientType = ClientType::business;
            c.companyName = QStringLiteral("SARL %1").arg(i);
            c.phone = QStringLiteral("050000000%1").arg(i);
            c.loyaltyPoints = i == 0 ? 1280 : 123456;
            c.totalSpent = i == 0 ? 15855.80 : 1234567.89;
            c.defaultDiscountType = i == 0 ? DiscountType::none : DiscountType::fixedDa;
            c.defaultDiscountValue = i == 0 ? 0 : 1500;
            CustomerRepository().create(c);
        }
        Shown s;
        QTableView* table = s.tab->table();
        QTRY_COMPARE(table->model()->rowCount(), 10);
        QApplication::processEvents();
        // A failed QVERIFY2 leaves only this lambda, not the test, which is why callers ask
        // currentTestFailed after each call. The text passed in tells at which step a column went
        // out of view.
        const auto inSight = [&](const char* moment) {
            QApplication::processEvents();
            // Leaves time for column widths that are adjusted slightly after the change itself.
            QTest::qWait(50);
            QHeaderView* header = table->horizontalHeader();
            for (int c = 0; c < table->model()->columnCount(); ++c) {
                const int right = header->sectionViewportPosition(c) + header->sectionSize(c);
                QVERIFY2(right <= table->viewport()->width(),
                         qPrintable(QString("%1: column %2 ends at %3 of %4").arg(moment).arg(c).arg(right).arg(table->viewport()->width())));
            }
            QVERIFY2(!table->horizontalScrollBar()->isVisible(), moment);
            QVERIFY2(s.tab->table()->viewport()->rect().contains(s.tab->actionRect(0, 2)), moment);
        };
        inSight("all rows");
        if (QTest::currentTestFailed()) return;

        // The names differ only in their last digit, so this leaves one row. The wait of two
        // seconds includes the delay before a typed search starts.
        QTest::keyClicks(s.tab->findChild<QLineEdit*>("customerSearch"), "Haddad 0");
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 1, 2000);
        inSight("after the search");
        if (QTest::currentTestFailed()) return;

        s.tab->openDetail(0);
        QTRY_COMPARE(visible<CustomerDetailDialog>().size(), 1);
        CustomerDetailDialog* card = visible<CustomerDetailDialog>().first();
        QTest::keyClicks(card->findChild<QLineEdit*>("adjustReasonField"), "correction");
        // The adjustment is a difference, not a new balance: 1280 points less 1230 leaves 50. The
        // reason is filled in first because Return in this field submits.
        QTest::keyClicks(card->findChild<QLineEdit*>("adjustPointsField"), "-1230");
        QTest::keyClick(card->findChild<QLineEdit*>("adjustPointsField"), Qt::Key_Return);
        // "1280" does not contain "50", so this cannot be true before the row shows the new
        // balance.
        QTRY_COMPARE(s.cell(0, 3).contains("50"), true);
        card->reject();
        QTRY_VERIFY(visible<CustomerDetailDialog>().isEmpty());
        inSight("after the card");
        if (QTest::currentTestFailed()) return;

        // Brings the long values back into columns last fitted to short ones.
        s.tab->findChild<QLineEdit*>("customerSearch")->clear();
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 10, 2000);
        inSight("all rows again");
    }
};

// The generated moc file is included below because the Q_OBJECT class is declared in a .cpp file.
KESTROVA_TEST(CustomersTabTest)
#include "customers_tab_test.moc"
