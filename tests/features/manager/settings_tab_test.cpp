// The settings tab as a manager uses it: the values it shows and stores, what it refuses, the
// password change, the store information and the backups.
#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/repositories/config_repository.h"
#include "core/services/auth_service.h"
#include "core/services/backup_service.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/sync_queue.h"
#include "features/manager/tabs/settings_tab.h"
#include "features/manager/widgets/backup_section.h"
#include "features/manager/widgets/change_password_dialog.h"
#include "features/manager/widgets/network_section.h"
#include "features/manager/widgets/pikora_server_card.h"
#include "features/manager/widgets/print_section.h"
#include "core/database/db_config.h"
#include "features/manager/widgets/receipt_preview_widget.h"
#include "features/manager/widgets/store_info_form.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/theme/palette.h"
#include "shared/widgets/snack_bar.h"
#include "back_office_fixture.h"
#include "log_capture.h"
#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"
#include "wheel_events.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSlider>
#include <QTest>
#include <memory>

using namespace kestrova;

namespace {
QString stored(const QString& key) { return ConfigRepository().getValue(key).value_or(QStringLiteral("<none>")); }
// Gives an empty text when no bar is up, so comparing with QString() checks that the widget said
// nothing. SnackBar::current is asked with the same widget the message is expected on: the tab, or
// the section that was saved.
QString snackText(QWidget* w) {
    SnackBar* bar = SnackBar::current(w);
    return bar ? bar->text() : QString();
}
// Finds a visible dialog of type T whoever owns it, or null when there is none. It takes the first
// one met, so with two dialogs of one type open the result can be either; a caller waiting for a
// second one must compare it with the first.
template <typename T>
T* shownDialog() {
    // A dialog built with a parent is a child in the object tree though it is a window on screen,
    // so findChildren reaches it. Hidden ones are passed over, since a closed dialog may still
    // exist.
    for (QWidget* w : QApplication::topLevelWidgets())
        for (T* d : w->findChildren<T*>())
            if (d->isVisible()) return d;
    // findChildren leaves out the object it is called on, so a dialog without a parent is caught
    // only by this second pass over the top-level widgets themselves.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Restores the one listed backup: its button, yes to the first question, and gives the second, on
// the backup's writes that never reached a server; none when a step did not come.
ConfirmDialog* askToRestoreTheListedBackup(BackupSection* panel) {
    // The list may fill after the panel is shown, hence the wait. Exactly one button is asked for:
    // with two backups on disk the wait runs out and the caller gets null. The files init()
    // removes make that count dependable.
    if (!QTest::qWaitFor([&] { return panel->restoreButtons().size() == 1; })) return nullptr;
    panel->restoreButtons().first()->click();
    ConfirmDialog* ask = nullptr;
    // The pointer is assigned inside the condition, so it holds what the last poll found. The
    // click above has to return while the question is open; a dialog run in a blocking loop there
    // would never let this wait start.
    if (!QTest::qWaitFor([&] { return (ask = shownDialog<ConfirmDialog>()) != nullptr; })) return nullptr;
    ask->yesButton()->click();
    ConfirmDialog* consent = nullptr;
    // None when the second question does not come: `consent` may then hold the first one.
    if (!QTest::qWaitFor([&] { return (consent = shownDialog<ConfirmDialog>()) && consent != ask; })) return nullptr;
    // The dialog still belongs to the panel's side; the caller only presses one of its buttons.
    // Until then the restore is waiting for the answer.
    return consent;
}
} // namespace

// Each test, and each row of a data-driven one, runs between init() and cleanup(), so it gets its
// own database, a known password hash and no earlier backups. A test first writes or removes the
// config rows it depends on, then builds the widget through show(), since the values are read from
// the table while it is built. It then acts as a manager would and compares three things: the
// widget, its snack bar and the row read back by stored().
class SettingsTabTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> db_;
    // Owns the shown widget through Qt's parent link. Declared after db_, so it is also destroyed
    // before it, and a page never outlives the database it reads.
    std::unique_ptr<QWidget> window_;

    // The tab inside a window of its own, as the dashboard shows it.
    template <typename T, typename... Args>
    T* show(Args&&... args) {
        // Replacing the window deletes the former one with the widget inside it, so a pointer from
        // an earlier show() is dead after the next call. The fixed size matters to the tests on
        // scrolling and cut texts, which need the same layout on each run.
        window_ = std::make_unique<QWidget>();
        window_->resize(1366, 768);
        // The window goes in as the last constructor argument, so T must take its parent last. The
        // parent then owns the widget: the returned pointer is for use only and must not be
        // deleted.
        auto* w = new T(std::forward<Args>(args)..., window_.get());
        w->resize(1366, 768);
        window_->show();
        return w;
    }

private slots:
    // QTest calls this before each test function and again before each data row, so no row sees
    // what another stored.
    void init() {
        // Comes first: the repository writes below go into this database.
        db_ = std::make_unique<test::TestDatabase>();
        // Gives the login a password the tests know. The hash is stored, not the text, because
        // that is what a password check compares with.
        ConfigRepository().setValue(AuthService::kHashKey, DatabaseService::hashPassword("ancien1"));
        // The service is a singleton and lives on between tests, so failed attempts counted in one
        // would otherwise show up in the next.
        AuthService::instance().resetForTesting();
        // Backups are files and can outlast the test that made them. Left in place, they would
        // break the tests that expect an empty list at first and exactly one entry after a backup.
        for (const BackupFile& old : BackupService::instance().listBackups()) QFile::remove(old.path());
    }
    void cleanup() {
        // The window goes before the database, because its widgets may still use the store while
        // they are being destroyed.
        window_.reset();
        db_.reset();
    }

    // The rows are written before the tab exists, since the fields are filled as it is built.
    // Points per DA and the opening cash are not written here, so 1 and 5000 are what the page
    // shows without any action of this test.
    void valuesShowAsStored() {
        ConfigRepository config;
        config.setValue("max_discount_percent", "12.50");
        config.setValue("business_default_discount_percent", "10.00");
        config.setValue("display_name", "Épicerie Nadia");
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        // Checked without a wait: the fields must already be filled when show() returns. The
        // comparisons below rely on it.
        QVERIFY(!tab->isLoading());
        // The two discounts show the formatting rule side by side: a stored 12.50 keeps both
        // decimals, while 10.00 is a whole number and shows as 10.
        QCOMPARE(tab->field(SettingsTab::TillMaximum)->text(), QString("12.50"));
        QCOMPARE(tab->field(SettingsTab::BusinessDefault)->text(), QString("10"));
        QCOMPARE(tab->field(SettingsTab::DisplayName)->text(), QString("Épicerie Nadia"));
        QCOMPARE(tab->field(SettingsTab::PointsPerDa)->text(), QString("1"));
        QCOMPARE(tab->field(SettingsTab::OpeningCash)->text(), QString("5000"));
        QCOMPARE(tab->cardTitles().first(), QString("Général"));
        QVERIFY(tab->cardTitles().contains("Sauvegarde & Restauration"));
    }

    // Each row gives the keys typed and the text left in the field. A key that would make the text
    // break the field's pattern is dropped and the ones after it are still tried: "7.25" in a
    // field with one decimal stops at "7.2", "1234" in one with three digits at "123".
    void typingKeepsTheLeadingPartThatFits_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("discount, one decimal") << int(SettingsTab::TillMaximum) << "7.25" << "7.2";
        QTest::newRow("discount, three digits") << int(SettingsTab::BusinessDefault) << "1234" << "123";
        QTest::newRow("discount, a hundred") << int(SettingsTab::TillMaximum) << "100" << "100";
        QTest::newRow("discount, point after two digits") << int(SettingsTab::TillMaximum) << "12.55" << "12.5";
        QTest::newRow("rate, two decimals") << int(SettingsTab::DaPerPoint) << "0.555" << "0.55";
        // The refused key need not be the last. The opening cash takes no point, so "5000" stays,
        // the point is dropped and the 5 after it is accepted, which gives 50005.
        QTest::newRow("cash, a point dropped") << int(SettingsTab::OpeningCash) << "5000.5" << "50005";
        QTest::newRow("minimum points, six digits") << int(SettingsTab::MinimumPoints) << "1234567" << "123456";
        QTest::newRow("letters") << int(SettingsTab::OpeningCash) << "abc" << "";
    }
    void typingKeepsTheLeadingPartThatFits() {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        // QTest data columns carry plain ints, so the enum is cast to int in the row and back
        // here.
        QLineEdit* edit = tab->field(SettingsTab::Field(field));
        edit->clear();
        // Real key events, one for each character, so each meets the field's own filter. Setting
        // the text in one go would not exercise the typing.
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), kept);
    }

    // A discount typed key by key past 50 stays as typed and is refused, nothing stored.
    void typedDiscountsAboveFiftyAreRefused_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // The pattern of a discount field limits digits, not the amount: 100 fits it, so the upper
        // limit of 50 can only be enforced at the save. In the next row "1234" is kept as 123,
        // which is refused for the same reason.
        QTest::newRow("till 100") << int(SettingsTab::TillMaximum) << "100" << "Remise caisse : valeur entre 0 et 50 %";
        QTest::newRow("business 1234") << int(SettingsTab::BusinessDefault) << "1234" << "Remise entreprise : valeur entre 0 et 50 %";
    }
    void typedDiscountsAboveFiftyAreRefused() {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        db_->adapter().remove("config", "key = ?", {"max_discount_percent"});
        db_->adapter().remove("config", "key = ?", {"business_default_discount_percent"});
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        QLineEdit* edit = tab->field(SettingsTab::Field(field));
        // The first key then replaces the whole content, as when a manager tabs into the field and
        // types over it.
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        tab->saveDiscounts();
        QCOMPARE(snackText(tab), message);
        QCOMPARE(stored("max_discount_percent"), QString("<none>"));
        QCOMPARE(stored("business_default_discount_percent"), QString("<none>"));
    }

    // Each save button's checks, and what a valid save stores.
    void savesCheckAndStore_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("storedText");
        // The limit itself is allowed: 50 is stored, and the next row shows 50.5 refused.
        QTest::newRow("discount 50") << int(SettingsTab::TillMaximum) << "50" << "Remises sauvegardées"
                                     << "max_discount_percent" << "50.00";
        QTest::newRow("discount 50.5") << int(SettingsTab::TillMaximum) << "50.5" << "Remise caisse : valeur entre 0 et 50 %"
                                       << "max_discount_percent" << "<none>";
        QTest::newRow("business 60") << int(SettingsTab::BusinessDefault) << "60"
                                     << "Remise entreprise : valeur entre 0 et 50 %"
                                     << "business_default_discount_percent" << "<none>";
        QTest::newRow("points per DA 1") << int(SettingsTab::PointsPerDa) << "1" << "Fidélité sauvegardée"
                                         << "loyalty_points_per_da" << "1.0";
        QTest::newRow("empty minimum") << int(SettingsTab::MinimumPoints) << "" << "Seuil minimum invalide"
                                       << "loyalty_min_redeem" << "<none>";
        QTest::newRow("empty cash") << int(SettingsTab::OpeningCash) << "" << "Fond de caisse invalide"
                                    << "opening_cash_default" << "<none>";
        QTest::newRow("cash 7500") << int(SettingsTab::OpeningCash) << "7500" << "Caisse sauvegardée"
                                   << "opening_cash_default" << "7500";
        // A name is trimmed before it is judged, so spaces alone count as empty, while the row
        // below is stored without the spaces around it.
        QTest::newRow("name of spaces") << int(SettingsTab::DisplayName) << "   " << "Le nom affiché ne peut pas être vide"
                                        << "display_name" << "<none>";
        QTest::newRow("name with spaces around") << int(SettingsTab::DisplayName) << "  Chez Karim " << "Nom affiché sauvegardé"
                                                 << "display_name" << "Chez Karim";
    }
    void savesCheckAndStore() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, key);
        QFETCH(QString, storedText);
        // Without this, a row left by the database's set-up could pass for a saved value, or hide
        // that a refused one was not written.
        db_->adapter().remove("config", "key = ?", {key});
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        tab->field(SettingsTab::Field(field))->setText(text);
        // Sends the field to the save of the card it sits in. Both discounts share one save, and
        // the default branch takes the loyalty fields, which share another, so a new field on
        // another card needs a case of its own.
        switch (SettingsTab::Field(field)) {
        case SettingsTab::DisplayName: tab->saveDisplayName(); break;
        case SettingsTab::TillMaximum:
        case SettingsTab::BusinessDefault: tab->saveDiscounts(); break;
        case SettingsTab::OpeningCash: tab->saveOpeningCash(); break;
        default: tab->saveLoyalty(); break;
        }
        QCOMPARE(snackText(tab), message);
        QCOMPARE(stored(key), storedText);
        // A saved name must also reach the running program through the provider, not only the
        // table. Skipped for the refused row, where there is no new name to compare.
        if (key == "display_name" && storedText != "<none>") QCOMPARE(app.displayName(), storedText);
        // Checked after refusals as well as after saves: a button left disabled would keep the
        // manager from correcting the value and trying again.
        for (QPushButton* b : tab->saveButtons()) QVERIFY(b->isEnabled());
    }

    // A scanner's bursts in a field of the page: the field keeps what it held, nothing is stored
    // (its Enter saves no card) and the card says where the code went; the same field typed by
    // hand, Enter included, then saved, stores what was typed.
    void aScanInAFieldIsTakenBackAndSavesNothing_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("bursts");
        QTest::addColumn<QString>("line");
        const QString points = "Code scanné ignoré : saisissez les points au clavier";
        const QString cash = "Code scanné ignoré : saisissez le montant au clavier";
        const QString footer = "Code scanné ignoré : saisissez le message au clavier";
        const QString phone = "Code scanné ignoré : saisissez le téléphone au clavier";
        // Four fields with one, two and three bursts make twelve rows. Repeated bursts matter
        // because a field could restore its text after the first and still let the second in. The
        // paper width is added below with a single burst.
        for (int bursts = 1; bursts <= 3; ++bursts) {
            QTest::addRow("loyalty, %d", bursts) << "loyalty" << bursts << points;
            QTest::addRow("opening cash, %d", bursts) << "cash" << bursts << cash;
            QTest::addRow("footer, %d", bursts) << "footer" << bursts << footer;
            QTest::addRow("store phone, %d", bursts) << "phone" << bursts << phone;
        }
        QTest::newRow("paper width, 1") << "paper" << 1 << PrintSection::kScanIsNoWidth;
    }
    void aScanInAFieldIsTakenBackAndSavesNothing() {
        QFETCH(QString, where);
        QFETCH(int, bursts);
        QFETCH(QString, line);
        ConfigRepository config;
        config.setValue("loyalty_points_per_da", "1.5");
        config.setValue("opening_cash_default", "5000");
        config.setValue("receipt_footer", "Merci");
        config.setValue("store_phone", "0555 12 34 56");
        db_->adapter().remove("config", "key = ?", {QString("receipt_paper_width_mm")});
        const QStringList keys{"loyalty_points_per_da", "opening_cash_default", "receipt_footer", "store_phone",
                               "receipt_paper_width_mm"};
        // Taken before the page is built, so the later comparison would also notice a value
        // written by merely opening it.
        QStringList before;
        for (const QString& key : keys) before << stored(key);
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        window_->activateWindow();
        // A widget has the keyboard focus only inside the active window, and the hasFocus() checks
        // below would fail without it.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        auto* store = tab->findChild<StoreInfoForm*>();
        auto* print = tab->findChild<PrintSection*>();
        QWidget* field = where == "loyalty" ? static_cast<QWidget*>(tab->field(SettingsTab::PointsPerDa))
                         : where == "cash"  ? static_cast<QWidget*>(tab->field(SettingsTab::OpeningCash))
                         : where == "footer" ? static_cast<QWidget*>(store->footerField())
                         : where == "paper"  ? static_cast<QWidget*>(print->paperField())
                                             : static_cast<QWidget*>(store->lineField(4));
        // The footer is the only plain text box among the five fields, so anything that is no
        // QLineEdit can be read as one.
        auto textOf = [field] {
            if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit->text();
            return qobject_cast<QPlainTextEdit*>(field)->toPlainText();
        };
        auto lineOf = [&] {
            if (where == "loyalty") return tab->scanLineText(SettingsTab::PointsPerDa);
            if (where == "cash") return tab->scanLineText(SettingsTab::OpeningCash);
            if (where == "paper") return print->scanLineText();
            return store->scanLineText();
        };
        field->setFocus(Qt::TabFocusReason);
        QVERIFY(field->hasFocus());
        // The hardest case for a scan: with the whole content selected, its first character would
        // wipe out what the field held.
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
        const QString held = textOf();
        QVERIFY(lineOf().isEmpty());
        // One object sends both the scans and the later typing, so the hand-typed part follows the
        // bursts on the same field, as it would at a counter.
        test::StampedKeys keys_;
        for (int i = 0; i < bursts; ++i) {
            // Codes differ from burst to burst, ending in 4, 5 and 6. The text and the message are
            // checked after each one and not just at the end, so a burst that slips through is
            // caught where it happens.
            keys_.scan(QString("613000000002%1").arg(4 + i));
            QCOMPARE(textOf(), held);
            QCOMPARE(lineOf(), line);
        }
        QVERIFY(field->hasFocus());
        // The message belongs on the card's own line. A snack bar here would mean that the scan's
        // Enter had triggered a save, either stored or refused. The three possible owners are each
        // asked.
        QCOMPARE(snackText(tab), QString());
        QCOMPARE(snackText(store), QString());
        QCOMPARE(snackText(print), QString());
        for (int i = 0; i < keys.size(); ++i) QCOMPARE(stored(keys[i]), before[i]);

        // By hand, in place of what it held: stored once the card is saved.
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
        else qobject_cast<QPlainTextEdit*>(field)->selectAll();
        // The same field must still accept a person's keys right after scans, or the guard would
        // lock it.
        keys_.byHand("25");
        if (where == "loyalty") {
            QCOMPARE(textOf(), QString("25"));
            // Save buttons are reached by position: 0 is the display name, 1 the discounts, 2 the
            // loyalty, 3 the till. Moving a card changes what these indexes press.
            tab->saveButtons().at(2)->click();
            QCOMPARE(stored("loyalty_points_per_da"), QString("25.0"));
        } else if (where == "cash") {
            QCOMPARE(textOf(), QString("25"));
            tab->saveButtons().at(3)->click();
            QCOMPARE(stored("opening_cash_default"), QString("25"));
        } else if (where == "paper") {
            QCOMPARE(textOf(), QString("25"));
            // 25 is typed in full but lies under the 48 mm minimum. The refusal naming the range
            // shows that the typed number reached the check, and that it was not taken for a scan.
            print->saveReceiptButton()->click();
            QCOMPARE(snackText(print), QString("Largeur papier : valeur entre 48 et 210 mm"));  // checked as typed
            QCOMPARE(stored("receipt_paper_width_mm"), QString("<none>"));
        } else {
            QCOMPARE(textOf().trimmed(), QString("25"));  // the footer takes Enter as a new line
            store->saveButton()->click();
            QCOMPARE(stored(where == "footer" ? "receipt_footer" : "store_phone"), QString("25"));
        }
        // Typing by hand clears the remark about the scanned code; it must not stay beside a value
        // that was accepted.
        QVERIFY(lineOf().isEmpty());
    }

    // A rate, a minimum or an opening cash beyond what a shop can mean is refused and not stored;
    // the bound itself is kept.
    void numbersBeyondTheirBoundAreRefused_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("storedText");
        QTest::newRow("points per DA, a scanned code") << int(SettingsTab::PointsPerDa) << "6130000000024"
                                                       << SettingsTab::pointsPerDaTooLarge() << "loyalty_points_per_da" << "1.5";
        // The bound is inclusive: exactly 1000000000 is stored, with the one decimal this setting
        // always gets here.
        QTest::newRow("points per DA, at the bound") << int(SettingsTab::PointsPerDa) << "1000000000"
                                                     << "Fidélité sauvegardée" << "loyalty_points_per_da" << "1000000000.0";
        // Four hundred nines go beyond the largest double, about 1.8e308, so reading them gives no
        // finite number. The field must still answer with the message for a value too large and
        // keep 1.5.
        QTest::newRow("points per DA, four hundred digits") << int(SettingsTab::PointsPerDa) << QString(400, '9')
                                                            << SettingsTab::pointsPerDaTooLarge() << "loyalty_points_per_da" << "1.5";
        // One hundredth over the bound is enough to be refused, so the comparison must not round
        // to a whole number first.
        QTest::newRow("DA per point") << int(SettingsTab::DaPerPoint) << "1000000000.01" << SettingsTab::daPerPointTooLarge()
                                      << "loyalty_da_per_point" << "0.5";
        QTest::newRow("minimum points") << int(SettingsTab::MinimumPoints) << "1000000001" << SettingsTab::minimumTooLarge()
                                        << "loyalty_min_redeem" << "100";
        QTest::newRow("opening cash") << int(SettingsTab::OpeningCash) << "1000000001" << SettingsTab::openingCashTooLarge()
                                      << "opening_cash_default" << "5000";
    }
    void numbersBeyondTheirBoundAreRefused() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, key);
        QFETCH(QString, storedText);
        ConfigRepository config;
        // The seeds are valid and different from the texts under test, so a refused save that
        // wrote anything would change what stored() returns.
        config.setValue("loyalty_points_per_da", "1.5");
        config.setValue("loyalty_da_per_point", "0.5");
        config.setValue("loyalty_min_redeem", "100");
        config.setValue("opening_cash_default", "5000");
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        tab->field(SettingsTab::Field(field))->setText(text);  // pasted past the field's pattern, or kept by it
        // The remaining fields of this table all sit on the loyalty card, so one save covers them.
        if (field == SettingsTab::OpeningCash) tab->saveOpeningCash();
        else tab->saveLoyalty();
        QCOMPARE(snackText(tab), message);
        QCOMPARE(stored(key), storedText);
    }

    // After a card is saved the keyboard stays on its button, the next field neither focused nor
    // selected, and the page where it was.
    void theKeyboardStaysOnTheSavedCard_data() {
        // Zero and above are positions in the tab's own save buttons. The negative numbers stand
        // for buttons that belong to the sections inside the page: -1 the store form, -2 the
        // receipt.
        QTest::addColumn<int>("button");
        QTest::newRow("display name") << 0;
        QTest::newRow("discounts") << 1;
        QTest::newRow("loyalty") << 2;
        QTest::newRow("till") << 3;
        QTest::newRow("store information") << -1;
        QTest::newRow("receipt") << -2;
    }
    void theKeyboardStaysOnTheSavedCard() {
        QFETCH(int, button);
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QPushButton* save = button >= 0   ? tab->saveButtons().at(button)
                            : button == -1 ? tab->findChild<StoreInfoForm*>()->saveButton()
                                           : tab->findChild<PrintSection*>()->saveReceiptButton();
        auto* area = tab->findChild<QScrollArea*>();
        area->ensureWidgetVisible(save, 0, 0);  // at the page's foot: the next field lies out of sight
        // click() does not move the focus as a mouse would, so the button is given it first.
        // Otherwise the check after the save would prove nothing.
        save->setFocus(Qt::MouseFocusReason);
        QVERIFY(save->hasFocus());
        const int scrolled = area->verticalScrollBar()->value();
        save->click();
        // Qt passes the focus on when the widget holding it is disabled. A save that disables its
        // button for a moment would thus send the keyboard to the next field, select its text and
        // scroll the page to it, and the next key would overwrite a setting.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(save));
        QCOMPARE(area->verticalScrollBar()->value(), scrolled);
        for (QLineEdit* edit : tab->findChildren<QLineEdit*>()) QVERIFY2(!edit->hasSelectedText(), qPrintable(edit->objectName()));
    }

    // The loops end only because a button turns disabled at its bound; one that stayed enabled
    // would keep the test running for ever. The reset is pressed from the smallest size, so
    // reaching 100% shows a real change.
    void theTextSizeStopsAtItsBounds() {
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        while (tab->increaseButton()->isEnabled()) tab->increaseButton()->click();
        QCOMPARE(font.scale(), FontSizeProvider::kMax);
        QCOMPARE(tab->scaleText(), font.label());
        while (tab->decreaseButton()->isEnabled()) tab->decreaseButton()->click();
        QCOMPARE(font.scale(), FontSizeProvider::kMin);
        tab->resetScaleButton()->click();
        QCOMPARE(tab->scaleText(), QString("100%"));
    }

    // From the keyboard, a press too many at a bound of the text size changes nothing: the
    // keyboard stays on the step buttons, not on "Réinitialiser".
    void aPressPastABoundOfTheTextSizeChangesNothing() {
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        tab->increaseButton()->setFocus();
        // The focus is asked for again on each turn on purpose. If it slid to the reset button
        // when the step button went disabled, the next space would reset the size and the scale
        // would no longer be at its maximum.
        for (int i = 0; i < 12; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(font.scale(), FontSizeProvider::kMax);
        QVERIFY(QApplication::focusWidget() != tab->resetScaleButton());
        tab->decreaseButton()->setFocus();
        // Starts at the maximum, so twelve presses have to cover the whole range down to the
        // minimum with some to spare. A finer step would need more presses here.
        for (int i = 0; i < 12; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(font.scale(), FontSizeProvider::kMin);
        QVERIFY(QApplication::focusWidget() != tab->resetScaleButton());
    }

    void passwordChecks_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QStringList>("messages");
        // The messages stand in the order of the fields: current, new, confirmation, an empty text
        // meaning that the field is fine. Each empty field gets its own message in the same pass,
        // not just the first.
        QTest::newRow("all empty") << "" << "" << ""
                                   << QStringList{"Le mot de passe actuel est obligatoire", "Le nouveau mot de passe est obligatoire",
                                                  "La confirmation est obligatoire"};
        QTest::newRow("five characters") << "x" << "12345" << "12345"
                                         << QStringList{"", "Le nouveau mot de passe doit contenir au moins 6 caractères", ""};
        // The three characters are too few and the confirmation differs too, but only the length
        // is reported. Compare the mismatch row, where the length is right and the difference is
        // then told.
        QTest::newRow("short and different: only the length") << "x" << "abc" << "abd"
                                                              << QStringList{"", "Le nouveau mot de passe doit contenir au moins 6 caractères", ""};
        QTest::newRow("mismatch") << "x" << "123456" << "123457" << QStringList{"", "", "Les mots de passe ne correspondent pas"};
        // Six is the shortest length accepted, one more than the refused row. "x" passes as the
        // current password because this check looks only at the form, not at the stored hash.
        QTest::newRow("six characters") << "x" << "123456" << "123456" << QStringList{"", "", ""};
    }
    void passwordChecks() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirmation);
        QFETCH(QStringList, messages);
        const auto got = ChangePasswordDialog::check(current, next, confirmation);
        // The inner parentheses are needed: the macro would split its arguments at the commas
        // inside the braces.
        QCOMPARE((QStringList{got[0], got[1], got[2]}), messages);
    }

    // A wrong current password keeps the dialog with its message and locks nothing; the right one,
    // typed with its trailing space, stores the new password for the login.
    void passwordChangeAsTyped() {
        // Replaces the hash written by init() with one for a password ending in a space. If the
        // dialog trimmed its input, the right password would be refused and the one without the
        // space could not be told apart from it.
        ConfigRepository().setValue(AuthService::kHashKey, DatabaseService::hashPassword("ancien1 "));
        ChangePasswordDialog dialog;
        dialog.show();
        bool changed = false;
        connect(&dialog, &ChangePasswordDialog::passwordChanged, this, [&] { changed = true; });
        dialog.field(ChangePasswordDialog::Current)->setText("ancien1");
        dialog.field(ChangePasswordDialog::New)->setText("nouveau9");
        dialog.field(ChangePasswordDialog::Confirmation)->setText("nouveau9");
        dialog.changeButton()->click();
        QCOMPARE(dialog.generalMessage(), QString("Mot de passe actuel incorrect"));
        QVERIFY(!changed);
        QVERIFY(dialog.changeButton()->isEnabled());
        // The login counts failed tries; a wrong entry in this dialog must not add to them, or a
        // typing slip here could count towards locking the manager out.
        QCOMPARE(AuthService::instance().failedAttempts(), 0);

        // Only the current password is typed again. The change can succeed only if the refusal
        // left the new password and its confirmation in their fields.
        dialog.field(ChangePasswordDialog::Current)->setText("ancien1 ");
        dialog.changeButton()->click();
        QVERIFY(changed);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Logging in proves that the stored hash belongs to the new text; the next line proves
        // that the old one no longer opens anything.
        QVERIFY(AuthService::instance().login("nouveau9"));
        QVERIFY(!AuthService::instance().checkPassword("ancien1 "));
    }

    void storeInformationIsStoredTrimmed() {
        ConfigRepository config;
        // The form offers no choice called DZD, so it shows DA for it. The stored code must
        // survive a save in which nobody touched the currency.
        config.setValue("currency_symbol", "DZD");
        config.setValue("store_address2", "Bâtiment B");
        auto* form = show<StoreInfoForm>();
        QVERIFY(!form->isLoading());
        QCOMPARE(form->currencyChoice()->currentText(), QString("DA"));
        // The lines are reached by position: 0 is the name, 2 the second address line, 4 the
        // phone, as the rows read back below show.
        form->lineField(0)->setText("  Supérette El Amel  ");
        form->lineField(2)->clear();
        form->lineField(4)->setText(" 0555 12 34 56 ");
        form->footerField()->setPlainText("Merci de votre visite\n");
        QVERIFY(form->save());
        QCOMPARE(snackText(form), QString("Informations sauvegardées"));
        QCOMPARE(stored("store_name"), QString("Supérette El Amel"));
        QCOMPARE(stored("store_address2"), QString(""));
        QCOMPARE(stored("store_phone"), QString("0555 12 34 56"));
        QCOMPARE(stored("receipt_footer"), QString("Merci de votre visite"));
        QCOMPARE(stored("currency_symbol"), QString("DZD"));  // not one of the choices, and not changed
        form->currencyChoice()->setCurrentIndex(1);
        // QComboBox sends activated only for a user's own choice, not for setCurrentIndex, so the
        // test sends it itself. It is what separates a picked currency from one the form merely
        // shows.
        emit form->currencyChoice()->activated(1);
        QVERIFY(form->save());
        QCOMPARE(stored("currency_symbol"), QString("€"));
    }

    // A blank name is refused, and the preview still opens with what the table holds.
    void aBlankNameIsRefusedAndThePreviewStillShows() {
        ConfigRepository().setValue("store_name", "Supérette El Amel");
        auto* form = show<StoreInfoForm>();
        form->lineField(0)->setText("   ");
        // This one press leads to two results: a save attempt, refused with a message for the
        // blank name, and the preview, which opens all the same.
        form->previewButton()->click();
        QCOMPARE(snackText(form), QString("Le nom du magasin est obligatoire"));
        QCOMPARE(stored("store_name"), QString("Supérette El Amel"));
        // The preview may appear a moment after the click, hence the retrying check. It is closed
        // on the next line so that it does not stay open over the rest of the test.
        QTRY_VERIFY(shownDialog<ReceiptPreviewWidget>());
        shownDialog<ReceiptPreviewWidget>()->reject();
        const Sale sale = StoreInfoForm::sampleSale();
        // The sample must add up as a real ticket does: 2000 given for 1500 leaves 500 in change.
        QCOMPARE(sale.totalAmount, 1500.0);
        QCOMPARE(sale.cashGiven.value_or(0), 2000.0);
        QCOMPARE(sale.changeGiven.value_or(0), 500.0);
        QCOMPARE(StoreInfoForm::sampleProduct().title, QString("Article exemple"));
    }

    void aBackupIsMadeListedAndKeptOnNo() {
        auto* panel = show<BackupSection>(std::function<void(const QString&)>{});
        // Holds only because init() removed earlier backup files. The label below is the sign for
        // an empty list.
        QCOMPARE(panel->backups().size(), 0);
        QVERIFY(panel->findChild<QLabel*>("noBackups"));
        panel->createButton()->click();
        QTRY_COMPARE(panel->backups().size(), 1);
        QVERIFY(panel->statusOk());
        QVERIFY(panel->statusText().startsWith("Sauvegarde créée :\n"));
        // The status is a fixed first line and then the path. section('\n', 1) returns what
        // follows the first line break, which must be the very path the list shows.
        QCOMPARE(panel->statusText().section('\n', 1), panel->backups().first().path());
        QCOMPARE(panel->folderText(), BackupService::instance().backupDirPath());

        // Waited for separately: the list can hold the backup before the row's buttons are built.
        QTRY_COMPARE(panel->deleteButtons().size(), 1);
        panel->deleteButtons().first()->click();
        ConfirmDialog* ask = nullptr;
        QTRY_VERIFY((ask = shownDialog<ConfirmDialog>()));
        ask->noButton()->click();
        QTRY_VERIFY(!shownDialog<ConfirmDialog>());
        // Both the service and the disk are asked, since a list that was not refreshed would still
        // show a backup already deleted.
        QCOMPARE(BackupService::instance().listBackups().size(), 1);
        QVERIFY(QFile::exists(panel->backups().first().path()));
    }

    // A picked file that is no database is refused in the failure dialog; the shop keeps its data.
    void aPickedFileThatIsNoDatabaseIsRefused() {
        // A product to look for at the end, which shows that the shop's own data was not replaced.
        test::addCatalogueProduct("6111111111116", "Eau minérale 1,5 L");
        const QString junk = QDir(db_->folder()).filePath("notes.db");
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Four hundred copies make about 6 kB, well over the 100 bytes of an SQLite header. The
        // file is thus refused for what it contains and not for being too short.
        file.write(QByteArray("id;nom\n1;Café\n").repeated(400));
        file.close();
        auto* panel = show<BackupSection>(std::function<void(const QString&)>{});
        bool quit = false;
        // Quitting for real would end the test run, so it only raises a flag, and the flag must
        // stay down after a failed restore.
        panel->setQuit([&] { quit = true; });
        // Stands in for the system's file dialog, which a test cannot drive. The result is an
        // optional, so a picker can also report that nothing was chosen.
        panel->setFilePicker([junk] { return std::optional<QString>(junk); });
        // Looks dialogs up by object name because the confirmation and the failure are told apart
        // by name here and not by class. Both returns are given the type QDialog*, as a lambda
        // needs one return type.
        const auto shownNamed = [](const QString& name) {
            for (QWidget* w : QApplication::allWidgets())
                if (w->objectName() == name && w->isVisible()) return qobject_cast<QDialog*>(w);
            return static_cast<QDialog*>(nullptr);
        };
        panel->browseButton()->click();
        QDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = shownNamed("restoreConfirm")));
        // The name is read from the tooltip, and only the file name is expected there, without its
        // folder.
        QCOMPARE(confirm->findChild<QLabel*>("pickedFileName")->toolTip(), QString("notes.db"));
        confirm->findChild<QPushButton*>("yesButton")->click();
        QDialog* failed = nullptr;
        QTRY_VERIFY((failed = shownNamed("restoreFailed")));
        // The failure's own text in red, the reassurance under it.
        const QLabel* reason = failed->findChild<QLabel*>("outcomeText");
        QVERIFY2(!reason->text().isEmpty() && !reason->text().startsWith("Exception: "), qPrintable(reason->text()));
        QVERIFY(reason->styleSheet().contains(palette::red.name()));
        QCOMPARE(failed->findChild<QLabel*>("outcomeNote")->text(), QString("Vos données actuelles n'ont pas été modifiées."));
        failed->findChild<QPushButton*>("outcomeButton")->click();
        QVERIFY(!quit);
        QVERIFY(ProductRepository().findByBarcode("6111111111116"));
    }

    // A listed restore says so, then hands the route stack to the login.
    void aListedRestoreReturnsToTheLogin() {
        // Made through the service before the panel is built, so it is already there to be listed.
        // The product added next exists only in the present data, and its absence later proves
        // that the restore took place.
        const QString backup = BackupService::instance().createBackup();
        test::addCatalogueProduct("6111111111116", "Eau minérale 1,5 L");  // made after the backup
        QStringList routes;
        auto* panel = show<BackupSection>(std::function<void(const QString&)>([&](const QString& r) { routes << r; }));
        // The backup holds writes that never reached a server: they go only with the manager's consent.
        ConfirmDialog* consent = askToRestoreTheListedBackup(panel);
        QVERIFY(consent);
        QCOMPARE(consent->windowTitle(), QString("Opérations en attente"));
        // "No" does not call off the restore. It goes on without sending the waiting writes, and
        // the count of 0 further down shows that none are left in the restored queue.
        consent->noButton()->click();
        // The file work runs on workers behind a notice that keeps the screens off the closed store.
        QVERIFY(panel->progressDialog());
        QVERIFY(!panel->createButton()->isEnabled());
        QVERIFY(!panel->browseButton()->isEnabled());
        // The work ends on other threads, so the outcome is polled. On a timeout the status text
        // itself is printed, which tells why the restore failed.
        QTRY_VERIFY2(panel->statusText().startsWith("Restauration réussie."), qPrintable(panel->statusText()));
        QTRY_VERIFY(!panel->progressDialog());
        QVERIFY(panel->createButton()->isEnabled());
        QCOMPARE(SyncQueue::pendingCount(*DatabaseService::instance().sqliteAdapter()), 0);
        QVERIFY(panel->statusOk());
        QVERIFY(!ProductRepository().findByBarcode("6111111111116"));
        // The success is shown first and the change of page follows after kBackToLoginMs, which
        // leaves time to read it. The check below waits that long plus 3 seconds for slow
        // machines.
        QVERIFY(routes.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(routes, QStringList{"/manager/login"}, BackupSection::kBackToLoginMs + 3000);
        // Restoring copies from the backup and must not use it up: the file can serve again.
        QVERIFY(QFile::exists(backup));
    }

    // Writes journaled while the page is open, then a backup of this moment restored: the question
    // and the server card beside it show the same count of waiting writes.
    void theRestoreQuestionAndTheServerCardCountAlike() {
        // With no server address the program is offline, the mode in which writes pile up and the
        // card shows their number.
        DbConfig::clearServerIp();
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        auto* card = tab->findChild<NetworkSection*>();
        auto* panel = tab->findChild<BackupSection*>();
        QVERIFY(card && panel);
        // Kept to prove later that the card followed the new writes and did not just show a number
        // that was right from the start.
        const QString opened = card->statusText();
        for (int i = 0; i < 3; ++i)
            test::addCatalogueProduct(QString("61300000000%1").arg(i), QString("Jus d'orange 1 L n°%1").arg(i));
        // The expected figure comes from the queue itself, as the database's set-up may have
        // journaled writes of its own. Three is therefore a lower limit, not an exact count.
        const int waiting = SyncQueue::pendingCount(*DatabaseService::instance().sqliteAdapter());
        QVERIFY(waiting >= 3);
        BackupService::instance().createBackup();
        // The backup was made behind the open page's back, so the panel has to be told to read the
        // list again before its button can be pressed.
        panel->refresh();
        ConfirmDialog* consent = askToRestoreTheListedBackup(panel);
        QVERIFY(consent);
        const QString figure = QString::number(waiting);
        // The space in front of the figure makes the match exact: without it, 3 would also be
        // found inside 13.
        QVERIFY2(consent->findChild<QLabel*>("questionText")->text().contains(" " + figure + " opération(s)"),
                 qPrintable(consent->findChild<QLabel*>("questionText")->text()));
        QCOMPARE(card->statusText(), "Mode hors-ligne — " + figure + " opération(s) en attente");
        QVERIFY(card->statusText() != opened);
        consent->noButton()->click();
        // The restore still runs after the answer. Waiting for its notice to close keeps cleanup()
        // from removing the database under it.
        QTRY_VERIFY(!panel->progressDialog());
    }

    // Built, shown and drawn at every text scale a shop can choose, the page sets no font to a
    // size of zero or less.
    void noFontOfThePageHasASizeOfZero_data() {
        QTest::addColumn<double>("scale");
        for (double scale : {0.8, 1.0, 1.3, 1.6}) QTest::addRow("%.1f", scale) << scale;
    }
    void noFontOfThePageHasASizeOfZero() {
        QFETCH(double, scale);
        // Lives outside the inner block, so it also hears warnings given while the page is being
        // torn down.
        const test::LogCapture log;
        {
            // Set before the page is built, because the widgets work out their font sizes from the
            // scale in force at that moment.
            const test::TextScale textScale(scale);
            AppSettingsProvider app;
            FontSizeProvider font;
            auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
            QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
            QTRY_VERIFY(!tab->isLoading());
            auto* area = tab->findChild<QScrollArea*>();
            for (int at = 0; at <= area->verticalScrollBar()->maximum(); at += area->viewport()->height()) {
                area->verticalScrollBar()->setValue(at);
                // grab() paints the window into a picture, which runs the paint code that may set
                // fonts as well. The page moves on by the height of its viewport between two
                // pictures.
                window_->grab();
            }
            // Deletes the page while the providers and the scale it was built with still exist.
            window_.reset();
        }
        // Part of the warning Qt itself logs when a font is given such a size. An empty list means
        // that it was never raised.
        QCOMPARE(log.linesWith("Point size <= 0"), QStringList());
    }

    // A slider follows the hand and stores only when let go; the value text drops a lone ".0".
    void labelSlidersStoreWhenLetGo_data() {
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("storedText");
        QTest::addColumn<QString>("shown");
        // The index is the slider's position, not its value. For the margin a position is half a
        // millimetre: 5 gives 2.5 and 6 gives 3, stored as "3.0" but shown as "3 mm".
        QTest::newRow("width 50") << int(PrintSection::Width) << 40 << "label_width_mm" << "50" << "50 mm";
        QTest::newRow("margin 2.5") << int(PrintSection::Margin) << 5 << "label_margin_mm" << "2.5" << "2.5 mm";
        QTest::newRow("margin 3") << int(PrintSection::Margin) << 6 << "label_margin_mm" << "3.0" << "3 mm";
        QTest::newRow("code width 85") << int(PrintSection::CodeWidth) << 11 << "barcode_width_percent" << "85" << "85 %";
    }
    void labelSlidersStoreWhenLetGo() {
        QFETCH(int, slider);
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(QString, storedText);
        QFETCH(QString, shown);
        db_->adapter().remove("config", "key = ?", {key});
        auto* section = show<PrintSection>();
        QVERIFY(!section->isLoading());
        QSlider* s = section->slider(PrintSection::Slider(slider));
        // Puts the slider in the state it has under a pressed mouse button, so the move that
        // follows counts as a drag. The label's text must follow at once while the table stays
        // untouched, or a single drag would write many times.
        s->setSliderDown(true);
        s->setValue(index);
        QCOMPARE(section->valueText(PrintSection::Slider(slider)), shown);
        QCOMPARE(stored(key), QString("<none>"));
        // Letting go is what stores, without any further change of the value.
        s->setSliderDown(false);
        QCOMPARE(stored(key), storedText);
    }

    // Scrolling down the page over a slider moves the page, not the label's size.
    void theWheelScrollsThePageNotItsSliders() {
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        QVERIFY(!tab->isLoading());
        QSlider* slider = tab->findChild<PrintSection*>()->slider(PrintSection::Width);
        QScrollBar* page = tab->findChild<QScrollArea*>()->verticalScrollBar();
        // If the page fitted the window, there would be nothing to scroll and the last check could
        // not pass.
        QVERIFY(page->maximum() > 0);
        const int width = slider->value();
        const int scrolled = page->value();
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        // An angle of -120 is one notch towards the user, that is down the page. The position is
        // the slider's centre, so the event is plainly meant for it.
        QWheelEvent wheel(at, slider->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // QApplication offers a wheel event that a widget ignores to its parents in turn, which
        // gives the page its chance to scroll.
        QApplication::sendEvent(slider, &wheel);
        QCOMPARE(slider->value(), width);
        QVERIFY(page->value() > scrolled);
    }

    // Every box of several lines (the receipt's footer) and every guarded control of the page, under
    // the wheel with and without the keyboard: nothing ever crashes; without the keyboard the
    // page scrolls and the control keeps its value; holding it, a box scrolls its own text and
    // the page stays, a control takes the wheel or, at the end of its range, leaves it to the page.
    void theWheelOverEveryControlScrollsThePageOrTheControl_data() {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("without the keyboard") << false;
        QTest::newRow("holding the keyboard") << true;
    }
    void theWheelOverEveryControlScrollsThePageOrTheControl() {
        QFETCH(bool, keyboard);
        AppSettingsProvider app;
        FontSizeProvider font;
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QVERIFY(!tab->isLoading());
        auto* area = tab->findChild<QScrollArea*>();
        QWidget* page = area->widget();
        QScrollBar* pageBar = area->verticalScrollBar();
        QVERIFY(pageBar->maximum() > 0);

        // What the wheel is turned over, and what is measured. A text box and its scroll bar are
        // two targets with the same box, since turning over either must move the same text; for a
        // plain control the box is null.
        struct Target {
            QWidget* widget;
            QAbstractScrollArea* box;  // the box it scrolls, for a box and its scroll bar
        };
        QList<Target> targets;
        QStringList boxes;
        for (QAbstractScrollArea* box : page->findChildren<QAbstractScrollArea*>()) {
            if (!box->isVisible()) continue;
            // Text enough to scroll: the wheel has something to move in the box.
            QStringList lines;
            for (int i = 0; i < 40; ++i) lines << QString("Merci de votre visite %1").arg(i);
            if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) plain->setPlainText(lines.join('\n'));
            // The scroll range is worked out when the layout runs. Without this the maximum read
            // next could still be that of the short text.
            QCoreApplication::processEvents();
            QVERIFY2(box->verticalScrollBar()->maximum() > 0, box->metaObject()->className());
            targets.append(Target{box, box});
            targets.append(Target{box->verticalScrollBar(), box});
            boxes << box->objectName();
        }
        QVERIFY2(boxes.contains("receipt_footer"), qPrintable(boxes.join(", ")));
        int controls = 0;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            // A QScrollBar is a QAbstractSlider too and has to be left out: scroll bars are meant
            // to take the wheel.
            const bool guarded = qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                                 (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
            // The window check drops widgets that sit in a window of their own, such as a combo
            // box's list.
            if (!guarded || !w->isVisible() || w->window() != window_.get()) continue;
            targets.append(Target{w, nullptr});
            ++controls;
        }
        // Keeps the test from passing with nothing tested, should the controls no longer be found.
        QVERIFY(controls >= 10);  // the label's sliders, the currency

        // One number for whatever the wheel could have changed, so the loop can compare before and
        // after without knowing the kind of control.
        auto valueOf = [](QWidget* w, QAbstractScrollArea* box) {
            if (box) return box->verticalScrollBar()->value();
            if (auto* slider = qobject_cast<QAbstractSlider*>(w)) return slider->value();
            if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentIndex();
            return qobject_cast<QAbstractSpinBox*>(w)->text().toInt();
        };
        for (const Target& t : targets) {
            const QString name = QString("%1 %2").arg(t.widget->metaObject()->className(), t.widget->objectName());
            // In sight, under the pointer; at the page's end the wheel turns up.
            area->ensureWidgetVisible(t.box ? t.box : t.widget);
            // The wheel turns down while the page has room below. For the last controls the page
            // is already at its end and could not move down, so the turn goes up instead.
            const int notches = pageBar->value() < pageBar->maximum() ? -1 : 1;
            // The box starts at the end opposite to the turn: at the top for a turn down, at the
            // bottom for a turn up. It always has room to move, so a box that stands still is a
            // failure and not a limit.
            if (t.box) t.box->verticalScrollBar()->setValue(notches < 0 ? 0 : t.box->verticalScrollBar()->maximum());
            QWidget* holder = t.box ? t.box : t.widget;
            // In the other case the scroll area takes the focus, which also removes it from the
            // control tested just before.
            if (keyboard) holder->setFocus(Qt::MouseFocusReason);
            else area->setFocus(Qt::MouseFocusReason);
            QCOMPARE(holder->hasFocus(), keyboard);
            const int pageBefore = pageBar->value();
            const int before = valueOf(t.widget, t.box);
            test::turnWheelOver(t.widget, notches);
            const bool pageMoved = pageBar->value() != pageBefore;
            const bool controlMoved = valueOf(t.widget, t.box) != before;
            if (!keyboard) {
                QVERIFY2(!controlMoved, qPrintable(name));
                // Not only moved, but moved the way the wheel turned.
                QVERIFY2(notches < 0 ? pageBar->value() > pageBefore : pageBar->value() < pageBefore, qPrintable(name));
            } else if (t.box) {
                QVERIFY2(controlMoved && !pageMoved, qPrintable(name));
            } else {
                // Between two bools this means exactly one of them. A slider in the middle of its
                // range moves itself; a currency list at its first choice, turned up, leaves the
                // notch to the page. Both moving or neither is wrong.
                QVERIFY2(controlMoved != pageMoved, qPrintable(name));
            }
        }
    }

    // Unlike the card's receipt part, these controls have no save button: each click is stored by
    // the time it returns, so the rows are read at once.
    void labelSwitchesStoreAtOnce() {
        auto* section = show<PrintSection>();
        QVERIFY(section->priceStyleRow()->isVisible());
        section->showPriceBox()->click();
        QCOMPARE(stored("show_price"), QString("0"));
        QVERIFY(!section->priceStyleRow()->isVisible());
        // Without a price on the label, its style and its size mean nothing, so both rows are
        // hidden, and the values handed out for the label agree.
        QVERIFY(!section->sliderRow(PrintSection::PriceSize)->isVisible());
        QVERIFY(!section->labelValues().showPrice);

        QVERIFY(!section->minusButton()->isEnabled());
        // The copies start at their minimum, as the disabled minus button shows, and stop at 10.
        // Clicking a disabled button does nothing, so the presses left over are harmless.
        for (int i = 0; i < 12; ++i) section->plusButton()->click();
        QCOMPARE(stored("print_copies"), QString("10"));
        QVERIFY(!section->plusButton()->isEnabled());

        const bool autoPrint = section->autoPrintSwitch()->isChecked();
        section->ticketSwitch()->click();
        QCOMPARE(stored("ticket_printing_enabled"), QString("0"));
        QVERIFY(!section->autoPrintSwitch()->isEnabled());
        // Turning tickets off only disables the automatic printing. Its own position is kept, so
        // the manager's choice is still there when tickets are turned on again.
        QCOMPARE(section->autoPrintSwitch()->isChecked(), autoPrint);
    }

    void theReceiptPaperIsCheckedBeforeItIsStored_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("storedText");
        QTest::newRow("empty") << "" << "Largeur papier : valeur entre 48 et 210 mm" << "<none>";
        // 47 and 211 lie just outside the two limits. The last row shows that a fraction may be
        // typed but a whole number is stored: 57.5 becomes 58.
        QTest::newRow("47") << "47" << "Largeur papier : valeur entre 48 et 210 mm" << "<none>";
        QTest::newRow("211") << "211" << "Largeur papier : valeur entre 48 et 210 mm" << "<none>";
        QTest::newRow("57.5") << "57.5" << "Paramètres ticket sauvegardés" << "58";
    }
    void theReceiptPaperIsCheckedBeforeItIsStored() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, storedText);
        db_->adapter().remove("config", "key = ?", {QString("receipt_paper_width_mm")});
        auto* section = show<PrintSection>();
        section->paperField()->clear();
        QTest::keyClicks(section->paperField(), typed);
        // An empty field cannot be read as a width, so the chips fall back to 80 mm. That is for
        // display only: the save below still refuses the empty field.
        if (typed.isEmpty()) QVERIFY(section->paperChips().at(1)->isChecked());  // unread: 80 mm
        section->saveReceiptButton()->click();
        QCOMPARE(snackText(section), message);
        QCOMPARE(stored("receipt_paper_width_mm"), storedText);
    }

    void theServerAddressTakesDigitsAndPoints_data() {
        // Only the characters are filtered, not the shape of an address. A dropped letter can
        // leave two points in a row, a host name shrinks to its single point, and without its
        // colon the port's digits run on from the address.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("an address") << "192.168.1.10" << "192.168.1.10";
        QTest::newRow("letters dropped") << "192.168.l.1O" << "192.168..1";
        QTest::newRow("a host name") << "serveur.local" << ".";
        QTest::newRow("spaces and a port") << " 10.0.0.5:5432" << "10.0.0.55432";
    }
    void theServerAddressTakesDigitsAndPoints() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        auto* panel = show<NetworkSection>();
        panel->addressField()->clear();
        QTest::keyClicks(panel->addressField(), typed);
        QCOMPARE(panel->addressField()->text(), kept);
    }

    // Offline with writes waiting; a test of an address keeps the stored one and says what it found.
    void theServerPanelTellsTheModeAndTestsWithoutSaving() {
        DbConfig::clearServerIp();
        auto* panel = show<NetworkSection>();
        QVERIFY2(panel->statusText().startsWith("Mode hors-ligne — "), qPrintable(panel->statusText()));
        QVERIFY2(panel->statusText().endsWith(" opération(s) en attente"), qPrintable(panel->statusText()));
        // With nothing typed there is nothing to try, so the message comes at once and is read
        // without waiting.
        panel->testButton()->click();
        QCOMPARE(snackText(panel), QString("Saisissez une adresse IP"));

        const QString port = QString::number(DbConfig::port());
        panel->addressField()->setText("127.0.0.2");  // nothing listens there
        panel->testButton()->click();
        // The attempt runs while the page stays usable, and a refused or silent address can take
        // some time, hence the 8 seconds. The message names the port too, as it may be the port
        // that is wrong.
        QTRY_COMPARE_WITH_TIMEOUT(snackText(panel), "Impossible de joindre 127.0.0.2 (port " + port + ")", 8000);
        // The button comes back on its own time after the message, and it is needed for the next
        // attempt.
        QTRY_VERIFY(panel->testButton()->isEnabled());
        // A success needs a real server, so this part runs only where one is found.
        if (test::hasPostgres()) {
            // Takes the failure message away first, so that the wait below reads the answer of the
            // new attempt.
            SnackBar::clearAll(panel);
            panel->addressField()->setText("127.0.0.1");
            panel->testButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(snackText(panel), QString("Connexion réussie à 127.0.0.1 !"), 8000);
        }
        // Even after a successful test the address stays unsaved and the program offline: trying
        // an address never switches the mode.
        QVERIFY(!DbConfig::serverIp());
        QCOMPARE(DatabaseService::instance().mode(), DbMode::sqliteOffline);
    }

    void thePhoneCardShowsTheLinkAndItsSwitch() {
        // Nothing starts the phone server in this test, so the card must show it stopped, with no
        // sync to force and none in the past.
        auto* card = show<PikoraServerCard>();
        QCOMPARE(card->statusText(), QString("Serveur arrêté"));
        QVERIFY(!card->forceSyncButton()->isEnabled());
        QVERIFY(card->addressText().endsWith("  :  7878"));
        QCOMPARE(card->syncLineText(), QString("Dernière sync catalogue : jamais"));
        QVERIFY(!card->mobileSwitch()->isChecked());  // no row: off
        QVERIFY(!card->mobileBadgeShown());
        card->mobileSwitch()->click();
        QCOMPARE(stored("mobile_pos_enabled"), QString("1"));
        QVERIFY(card->mobileBadgeShown());
        // Drawn whole: its text within its label, the label within the badge.
        QCoreApplication::processEvents();
        auto* badgeText = card->mobileBadge()->findChild<QLabel*>("mobileBadgeText");
        QVERIFY(badgeText);
        QVERIFY(badgeText->fontMetrics().horizontalAdvance(badgeText->text()) <= badgeText->contentsRect().width());
        QVERIFY(card->mobileBadge()->contentsRect().contains(badgeText->geometry()));
        card->mobileSwitch()->click();
        QCOMPARE(stored("mobile_pos_enabled"), QString("0"));
        // Only the time is kept, padded with zeros: five past nine reads 09:05, and the date is
        // left out.
        QCOMPARE(PikoraServerCard::formatSyncTime(QDateTime(QDate(2026, 12, 16), QTime(9, 5))), QString("09:05"));
    }

    // The labels' card at both text sizes, and at the largest one chosen on the open page: every
    // slider at every one of its positions shows its name and its value whole (35 × 45 mm read
    // "5 mm" and "5 mm", 20 mm "0 mm", 1.5 px ".5 px", "Largeur étiquett"), and so does every
    // text of every card, within a page that never runs wider than the window.
    void everyTextOfTheCardsShowsWhole_data() {
        // The first number is the scale the page is built at, the second the one it is checked at.
        // The last two rows change it on the open page, in both directions, since a layout that
        // grows well may still fail to shrink.
        QTest::addColumn<double>("opened");
        QTest::addColumn<double>("shown");
        QTest::newRow("1.0") << 1.0 << 1.0;
        QTest::newRow("1.6") << 1.6 << 1.6;
        QTest::newRow("1.0, then 1.6 on the open page") << 1.0 << 1.6;
        QTest::newRow("1.6, then 1.0 on the open page") << 1.6 << 1.0;
    }
    void everyTextOfTheCardsShowsWhole() {
        QFETCH(double, opened);
        QFETCH(double, shown);
        const test::TextScale textScale(opened);
        AppSettingsProvider app;
        FontSizeProvider font;
        // As the program does: every new scale of the provider is applied at once.
        connect(&font, &FontSizeProvider::changed, this, [&font] { theme::apply(font.scale()); });
        auto* tab = show<SettingsTab>(app, font, std::function<void(const QString&)>{});
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_VERIFY(!tab->isLoading());
        auto* print = tab->findChild<PrintSection*>();
        QVERIFY(print && !print->isLoading());
        if (shown != opened) {
            // The scale chosen on the page itself, in its "Apparence" card.
            const int paper = print->paperField()->width();
            // The loop stops at the largest size, which has to be the 1.6 of the row; the reset
            // has to give 1.0. The comparison of the current scale below holds the two to that.
            if (shown > opened) {
                while (tab->increaseButton()->isEnabled()) tab->increaseButton()->click();
            } else {
                tab->resetScaleButton()->click();
            }
            QCOMPARE(theme::currentScale(), shown);
            // The section fits itself to the new sizes once its widgets have them: the paper
            // width's field grows or shrinks with its digits.
            QTRY_VERIFY(shown > opened ? print->paperField()->width() > paper : print->paperField()->width() < paper);
        }
        // The page laid out again with the new sizes.
        QTRY_VERIFY2(test::cutTexts(tab).isEmpty(), qPrintable(test::cutTexts(tab).join('\n')));
        // The texts that used to lose their first characters are compared in full, and they also
        // show where the sliders stand before they are moved.
        QCOMPARE(print->valueText(PrintSection::Width), QString("35 mm"));
        QCOMPARE(print->valueText(PrintSection::CodeHeight), QString("20 mm"));
        QCOMPARE(print->valueText(PrintSection::BarThickness), QString("1.5 px"));
        QStringList cut;
        for (int s = 0; s < PrintSection::kSliders; ++s) {
            const auto slider = PrintSection::Slider(s);
            QSlider* control = print->slider(slider);
            const int at = control->value();
            // Widths of text differ with the digits, so a label that fits at one position may be
            // cut at another. The whole range is tried and not just its ends.
            for (int i = control->minimum(); i <= control->maximum(); ++i) {
                control->setValue(i);
                for (QLabel* label : {print->nameLabel(slider), print->valueTextLabel(slider)}) {
                    const QString why = test::labelCut(label);
                    if (!why.isEmpty()) cut << QString("%1: %2").arg(label->text(), why);
                }
            }
            // Puts the slider back, so the later check of the whole page sees it as it was found.
            control->setValue(at);
        }
        // A slider's name does not change with its position, so a cut one would be reported once
        // for each step.
        cut.removeDuplicates();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
        QTRY_VERIFY2(test::cutTexts(tab).isEmpty(), qPrintable(test::cutTexts(tab).join('\n')));
        QVERIFY2(test::sidewaysScrollBars(tab).isEmpty(), qPrintable(test::sidewaysScrollBars(tab).join('\n')));
        // The sliders still line up, one under the other.
        const int left = print->slider(PrintSection::Width)->mapTo(print, QPoint()).x();
        for (auto s : {PrintSection::Height, PrintSection::CodeHeight, PrintSection::TextSpacing})
            QCOMPARE(print->slider(s)->mapTo(print, QPoint()).x(), left);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the code moc generates for it has to be included
// after the class. Without it the private slots would be unknown to QTest.
KESTROVA_TEST(SettingsTabTest)
#include "settings_tab_test.moc"
