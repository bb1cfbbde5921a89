// The day closing at the till: the button, the modal on an open and a closed day, the correction
// behind the manager password, and the closing report.
#include "core/database/database_service.h"
#include "core/models/product.h"
#include "core/repositories/config_repository.h"
#include "core/services/cashier_close_service.h"
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "features/manager/back_office_dialogs_impl.h"
#include "features/manager/back_office_fixture.h"
#include "features/manager/widgets/edit_closing_dialog.h"
#include "features/manager/widgets/z_report_dialog.h"
#include "features/pos/pos_provider.h"
#include "features/pos/pos_screen.h"
#include "features/pos/widgets/cashier_closing_button.h"
#include "shared/widgets/cashier_closing_cash_field.h"
#include "features/pos/widgets/cashier_closing_modal.h"
#include "shared/widgets/cashier_closing_password_dialog.h"
#include "pdf_text.h"
#include "receipt_fixture.h"
#include "stamped_keys.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "test_database.h"
#include "test_registry.h"

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {

const QDate kDay(2026, 3, 14);
const QString kPassword = QStringLiteral("Caisse-2026");

void sell(double total, const QString& mode, const QDateTime& when) {
    DatabaseService::instance().adapter().insert(
        "sales", {{"date_time", toIso(when)}, {"total_amount", total}, {"tax_amount", 0.0}, {"payment_mode", mode}});
}

// A till over a fresh file: password set, the clock at 18:00 on the test day, a few sales.
struct Till {
    TestDatabase db;
    PosProvider pos;
    Till() {
        ConfigRepository().setValue("admin_password_hash", DatabaseService::hashPassword(kPassword));
        ConfigRepository().setValue("store_name", "Épicerie Nour");
        Clock::setFixed(QDateTime(kDay, QTime(18, 0)));
        sell(1234.5, "cash", QDateTime(kDay, QTime(9, 30)));
        sell(2300, "card", QDateTime(kDay, QTime(11, 0)));
        sell(800, "check", QDateTime(kDay, QTime(15, 0)));
    }
};

// The dialog of that type shown over the screen, or null.
template <class Dialog>
Dialog* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* barrier = qobject_cast<TapOutsideBarrier*>(w); barrier && barrier->isVisible())
            if (auto* d = qobject_cast<Dialog*>(barrier->dialog())) return d;
    return nullptr;
}

void type(QLineEdit* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
}

// The colour of a dialog's scrolling body at a point of its content where no control stands.
int bodyGrey(QWidget* dialog, const QPoint& inContent) {
    QWidget* content = dialog->findChild<QScrollArea*>()->widget();
    return qGray(dialog->grab().toImage().pixel(content->mapTo(dialog, inContent)));
}

QString pdfText(const QByteArray& pdf) { return test::readPdf(pdf).text; }

double luminance(QRgb c) {
    auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The pixels of a part of a dialog's picture that stand out from the box behind them (the most
// common colour of the part) as text must to be read: a contrast of at least 2.5 to 1.
int readablePixels(const QImage& shot, const QRect& part) {
    QHash<QRgb, int> counts;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) ++counts[shot.pixel(x, y) | 0xFF000000];
    QRgb box = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), box = it.key();
    const double back = luminance(box);
    int out = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = luminance(it.key());
        if ((std::max(l, back) + 0.05) / (std::min(l, back) + 0.05) >= 2.5) out += it.value();
    }
    return out;
}

// Every text of the dialog in sight of its scrolling body reads on its box: each label, and each
// table's heading row and lines. The body is scrolled to each in turn. Gives what does not read.
QStringList unreadableTexts(QDialog* dialog) {
    QStringList out;
    auto* scroll = dialog->findChild<QScrollArea*>();
    QList<QWidget*> parts;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisibleTo(dialog) && !label->text().trimmed().isEmpty() && label->objectName() != "suffix") parts << label;
    for (QTableWidget* table : dialog->findChildren<QTableWidget*>())
        if (table->isVisibleTo(dialog)) parts << table->horizontalHeader() << table->viewport();
    for (QWidget* part : parts) {
        if (scroll && scroll->widget()->isAncestorOf(part)) scroll->ensureWidgetVisible(part, 0, 0);
        QApplication::processEvents();
        const QImage shot = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect rect(part->mapTo(dialog, QPoint()), part->size());
        if (scroll && scroll->widget()->isAncestorOf(part))
            rect &= QRect(scroll->viewport()->mapTo(dialog, QPoint()), scroll->viewport()->size());
        rect &= shot.rect();
        const QLabel* label = qobject_cast<QLabel*>(part);
        const QString name = label ? label->text() : part->parentWidget()->objectName() + "/" + part->metaObject()->className();
        if (rect.height() < 4 || readablePixels(shot, rect) < 12) out << name;
    }
    return out;
}

// The error line lies inside the part of the scrolling body in sight.
bool inSight(QWidget* line, QScrollArea* scroll) {
    if (!line || !line->isVisible()) return false;
    const QRect shown(line->mapTo(scroll->viewport(), QPoint()), line->size());
    return scroll->viewport()->rect().contains(shown);
}

// Today's correction as the till opens it: "Modifier" on the closed day, then the manager password.
EditClosingDialog* correctionFromTill(CashierClosingModal* modal) {
    QTest::mouseClick(modal->editButton(), Qt::LeftButton);
    auto* ask = shownDialog<CashierClosingPasswordDialog>();
    if (!ask) return nullptr;
    QTest::keyClicks(ask->passwordField(), kPassword);
    QTest::keyClick(ask->passwordField(), Qt::Key_Return);
    QTest::qWait(0);
    return shownDialog<EditClosingDialog>();
}

// A page in the till's dark theme, or a light page of the back office.
std::unique_ptr<QWidget> pageUnder(bool till, PosProvider& pos) {
    std::unique_ptr<QWidget> page;
    if (till) page = std::make_unique<PosScreen>(pos);
    else page = std::make_unique<QWidget>();
    page->resize(1366, 768);
    page->show();
    return page;
}

} // namespace

class CashierClosingTest : public QObject {
    Q_OBJECT
private slots:
    // The till opens the back office's dialogs through the entry the application fills.
    void initTestCase() { installBackOfficeDialogs(); }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TapOutsideBarrier*>(w)) w->deleteLater();
        QTest::qWait(0);
        Clock::reset();
        theme::apply(1.0);
    }

    void cartWarning_data() {
        QTest::addColumn<QList<double>>("quantities");
        QTest::addColumn<QString>("warning");  // empty: none shown
        QTest::newRow("empty cart") << QList<double>{} << QString();
        QTest::newRow("one line of five") << QList<double>{5} << "⚠️ Vous avez 1 article en cours dans le panier — "
                                                                  "finalisez ou mettez en attente avant de clôturer.";
        QTest::newRow("three lines") << QList<double>{1, 2, 1} << "⚠️ Vous avez 3 articles en cours dans le panier — "
                                                                   "finalisez ou mettez en attente avant de clôturer.";
    }
    void cartWarning() {
        QFETCH(QList<double>, quantities);
        QFETCH(QString, warning);
        Till till;
        for (int i = 0; i < quantities.size(); ++i) till.pos.addFreeItemToCart(QString("Article %1").arg(i), quantities[i], 10);
        CashierClosingModal modal("DA", till.pos);
        modal.show();
        QCOMPARE(modal.warningLabel()->isVisible(), !warning.isEmpty());
        if (!warning.isEmpty()) QCOMPARE(modal.warningLabel()->text(), warning);
        // It follows the cart while open; the day can still be closed.
        till.pos.addFreeItemToCart("Encore", 1, 10);
        QVERIFY(modal.warningLabel()->isVisible());
        type(modal.countedField(), "5000");
        QTest::mouseClick(modal.validateButton(), Qt::LeftButton);
        QVERIFY(CashierCloseService::instance().isClosedToday());
    }

    void openDaySummary() {
        Till till;
        ConfigRepository().setValue("opening_cash_default", "1000000");
        CashierClosingModal modal("DA", till.pos);
        modal.show();
        QVERIFY(!modal.isClosedDay());
        const QStringList texts = modal.bodyTexts();
        for (double amount : {1234.5, 2300.0, 800.0, 4334.5, 1001234.5})
            QVERIFY2(texts.contains(formatters::formatCurrency(amount, "DA")), qPrintable(QString::number(amount)));
        QVERIFY(texts.contains("3"));
        QVERIFY(texts.contains("Espèces théoriques en caisse"));
        QVERIFY(!texts.join('\n').contains("Fond de caisse"));  // the opening float is not shown
        // The white texts stand on the dialog's dark surface, not on a light box.
        QWidget* content = modal.findChild<QScrollArea*>()->widget();
        QVERIFY(bodyGrey(&modal, QPoint(content->width() - 2, content->height() - 2)) < 80);
        // The currency after the counted amount is drawn in a colour that reads on the field.
        const QImage field = modal.countedField()->grab().toImage();
        const QRect suffix = modal.countedField()->findChild<QLabel*>("suffix")->geometry();
        int darkest = 255;
        for (int y = suffix.top(); y <= suffix.bottom(); ++y)
            for (int x = suffix.left(); x <= suffix.right(); ++x) darkest = std::min(darkest, qGray(field.pixel(x, y)));
        QVERIFY2(darkest < 160, qPrintable(QString::number(darkest)));
        QVERIFY(modal.validateButton()->isVisible());
        QVERIFY(!modal.editButton()->isVisible());
        QVERIFY(modal.width() <= CashierClosingModal::kMaxWidth && modal.height() <= CashierClosingModal::kMaxHeight);
        // The largest amount fits its label.
        for (QLabel* label : modal.findChildren<QLabel*>())
            if (label->text().startsWith("1\u202F001"))
                QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    }

    void countedField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("difference");
        QTest::addColumn<QString>("colour");
        // Expected cash: 5000 + 1234.50 = 6234.50.
        QTest::newRow("empty") << "" << "" << "Écart : -6 234,50 DA" << "red";
        QTest::newRow("zero") << "0" << "0" << "Écart : -6 234,50 DA" << "red";
        QTest::newRow("exact") << "6234.5" << "6234.5" << "Écart : +0,00 DA" << "green";
        QTest::newRow("comma") << "6234,50" << "6234,50" << "Écart : +0,00 DA" << "green";
        QTest::newRow("third decimal") << "6300.345" << "6300.34" << "Écart : +65,84 DA" << "orange";
        QTest::newRow("letters") << "abc" << "" << "Écart : -6 234,50 DA" << "red";
        QTest::newRow("lone point") << "." << "." << "Écart : -6 234,50 DA" << "red";
    }
    void countedField() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, difference);
        QFETCH(QString, colour);
        Till till;
        CashierClosingModal modal("DA", till.pos);
        modal.show();
        type(modal.countedField(), typed);
        QCOMPARE(modal.countedField()->text(), kept);
        QCOMPARE(modal.differenceLabel()->text(), QString(difference).replace("6 234", "6\u202F234"));
        const QColor c = colour == "green" ? palette::green : colour == "orange" ? palette::orange : palette::red;
        QVERIFY(modal.differenceLabel()->styleSheet().contains(c.name()));
    }

    void validating() {
        Till till;
        CashierClosingModal modal("DA", till.pos);
        modal.show();
        QTest::mouseClick(modal.validateButton(), Qt::LeftButton);
        QCOMPARE(modal.errorText(), QString("Saisissez le montant d'espèces comptées (0 accepté)"));
        QVERIFY(!CashierCloseService::instance().isClosedToday());
        QVERIFY(modal.isVisible());

        type(modal.countedField(), "6200,5");
        modal.notesField()->setPlainText("   ");
        QTest::mouseClick(modal.validateButton(), Qt::LeftButton);
        QVERIFY(modal.validated());
        QVERIFY(!modal.isVisible());
        const Row row = *CashierCloseService::instance().getTodayClosing();
        QCOMPARE(row.value("counted_cash").toDouble(), 6200.5);
        QCOMPARE(row.value("difference").toDouble(), -34.0);
        QVERIFY(row.value("notes").isNull());
    }

    // Opened before midnight, validated after: the day shown is the day closed. A sale made in
    // between changes its figures: the new ones are shown, nothing is stored, and the next press
    // closes the day with them.
    // The till's scanner while the closing is open: each burst in the counted field is taken back,
    // its Enter closes nothing and the product it names does not reach the cart. Typed by hand,
    // the count then closes the day.
    void scansInCountedField_data() {
        QTest::addColumn<int>("bursts");
        QTest::addColumn<QString>("before");
        QTest::newRow("one, empty field") << 1 << QString();
        QTest::newRow("two, over a count") << 2 << QString("6200");
        QTest::newRow("three in a row") << 3 << QString("62");
    }
    void scansInCountedField() {
        QFETCH(int, bursts);
        QFETCH(QString, before);
        Till till;
        Product p;
        p.barcode = "6130000000017";
        p.title = "Eau minérale";
        p.retailPrice = 40;
        p.createdAt = p.updatedAt = nowIso();
        DatabaseService::instance().adapter().insert("products", p.toMap());
        PosScreen screen(till.pos);
        screen.resize(1366, 768);
        screen.show();
        QApplication::processEvents();
        QTest::mouseClick(screen.findChild<CashierClosingButton*>(), Qt::LeftButton);
        auto* modal = shownDialog<CashierClosingModal>();
        QVERIFY(modal);
        QApplication::setActiveWindow(modal);
        modal->countedField()->setFocus();
        QVERIFY(QApplication::focusWidget() == modal->countedField());
        modal->countedField()->setText(before);
        test::StampedKeys keys;
        for (int i = 0; i < bursts; ++i) {
            keys.scan("6130000000017");
            QTest::qWait(60);
        }
        QCOMPARE(modal->countedField()->text(), before);
        QCOMPARE(modal->errorText(), CashierClosingCashField::kScanIsNoAmount);
        QVERIFY(shownDialog<CashierClosingModal>() == modal);
        QVERIFY(!CashierCloseService::instance().isClosedToday());
        QVERIFY(till.pos.cartItems().isEmpty());

        // By hand, after the scans: the count is kept and closes the day.
        modal->countedField()->setFocus();
        keys.type("00", 150);
        keys.enter(400);
        QVERIFY(shownDialog<CashierClosingModal>() == modal);  // Enter closes nothing here
        QCOMPARE(modal->countedField()->text(), before + "00");
        QTest::mouseClick(modal->validateButton(), Qt::LeftButton);
        QVERIFY(CashierCloseService::instance().isClosedToday());
        QCOMPARE(CashierCloseService::instance().getTodayClosing()->value("counted_cash").toDouble(),
                 CashierClosingCashField::read(before + "00"));
        QVERIFY(till.pos.cartItems().isEmpty());
    }

    // A count past 1 000 000 000 is refused on screen, the typed text kept, nothing stored.
    void countedAboveBound_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the bound itself") << "1000000000" << false;
        QTest::newRow("a cent above") << "1000000000,01" << true;
        QTest::newRow("a scanned code's digits") << "6129999995024" << true;
    }
    void countedAboveBound() {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        Till till;
        CashierClosingModal modal("DA", till.pos);
        modal.show();
        type(modal.countedField(), typed);
        QTest::mouseClick(modal.validateButton(), Qt::LeftButton);
        QCOMPARE(CashierCloseService::instance().isClosedToday(), !refused);
        if (!refused) return;
        QCOMPARE(modal.errorText(), QString("Montant hors limites (1 000 000 000 au plus)"));
        QCOMPARE(modal.countedField()->text(), typed);
        QVERIFY(modal.isVisible());
    }

    void validatedAfterMidnight() {
        Till till;
        Clock::setFixed(QDateTime(kDay, QTime(23, 59)));
        CashierClosingModal modal("DA", till.pos);
        modal.show();
        QVERIFY(modal.bodyTexts().contains("Journée du 14/03/2026"));
        QVERIFY(modal.bodyTexts().contains("6\u202F234,50 DA"));
        sell(150, "cash", QDateTime(kDay, QTime(23, 59, 30)));
        Clock::setFixed(QDateTime(kDay.addDays(1), QTime(0, 0, 17)));
        sell(40, "cash", QDateTime(kDay.addDays(1), QTime(0, 0, 5)));  // the new day's
        type(modal.countedField(), "6400");
        modal.notesField()->setPlainText("Tard");
        QTest::mouseClick(modal.validateButton(), Qt::LeftButton);
        QCOMPARE(modal.errorText(), QString("Erreur : Les chiffres du 14/03/2026 ont changé depuis leur affichage : "
                                            "vérifiez-les puis validez à nouveau"));
        QVERIFY(till.db.adapter().query("cashier_closings").isEmpty());
        QVERIFY(modal.isVisible());
        QVERIFY(modal.bodyTexts().contains("6\u202F384,50 DA"));  // the new expected cash
        QVERIFY(modal.bodyTexts().contains("Journée du 14/03/2026"));
        QCOMPARE(modal.countedField()->text(), QString("6400"));
        QCOMPARE(modal.notesField()->toPlainText(), QString("Tard"));
        QCOMPARE(modal.differenceLabel()->text(), QString("Écart : +15,50 DA"));
        QVERIFY(modal.validateButton()->isEnabled());

        QTest::mouseClick(modal.validateButton(), Qt::LeftButton);
        QVERIFY(modal.validated());
        const Rows rows = till.db.adapter().query("cashier_closings");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("date").toString(), QString("2026-03-14"));
        QCOMPARE(rows[0].value("total_cash_sales").toDouble(), 1384.5);
        QCOMPARE(rows[0].value("expected_cash").toDouble(), 6384.5);
        QCOMPARE(rows[0].value("difference").toDouble(), 15.5);
        QCOMPARE(rows[0].value("notes").toString(), QString("Tard"));
        QVERIFY(!CashierCloseService::instance().isClosedToday());  // the new day stays open
    }

    // Closed from the back office while the modal was open: the till's closing is refused and the
    // first count stays.
    void secondClosingRefused() {
        Till till;
        CashierClosingModal modal("DA", till.pos);
        modal.show();
        CashierCloseService::instance().closeDay(Clock::now(), QString("Bureau"), 6234.5);
        type(modal.countedField(), "100");
        QTest::mouseClick(modal.validateButton(), Qt::LeftButton);
        QCOMPARE(modal.errorText(), QString("Erreur : La journée du 14/03/2026 est déjà clôturée"));
        QVERIFY(modal.isVisible());
        QVERIFY(!modal.validated());
        QCOMPARE(CashierCloseService::instance().getTodayClosing()->value("notes").toString(), QString("Bureau"));
    }

    void closedDaySummary() {
        Till till;
        CashierCloseService::instance().closeDay(QDateTime(kDay, QTime(19, 42, 10, 500)), QString("Billet de 500 abîmé"), 6000);
        CashierClosingModal modal("DA", till.pos);
        modal.show();
        QVERIFY(modal.isClosedDay());
        const QStringList texts = modal.bodyTexts();
        QVERIFY(texts.contains("Clôture du 2026-03-14 — enregistrée à 2026-03-14 18:00"));
        QVERIFY(texts.contains("6\u202F000,00 DA"));
        QVERIFY(texts.contains("Billet de 500 abîmé"));
        QCOMPARE(modal.differenceLabel()->text(), QString("Écart : -234,50 DA"));
        QVERIFY(modal.differenceLabel()->styleSheet().contains(palette::red.name()));
        QVERIFY(modal.findChild<QLabel*>("closedPill")->isVisible());
        QVERIFY(modal.editButton()->isVisible());
        QVERIFY(!modal.validateButton()->isVisible());
        QVERIFY(!modal.countedField());
    }

    void correctionBehindPassword() {
        Till till;
        CashierCloseService::instance().closeDay(Clock::now(), std::nullopt, 6000);
        CashierClosingModal modal("DA", till.pos);
        modal.show();

        QTest::mouseClick(modal.editButton(), Qt::LeftButton);
        auto* ask = shownDialog<CashierClosingPasswordDialog>();
        QVERIFY(ask);
        QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
        QCOMPARE(ask->errorText(), QString("Mot de passe obligatoire"));
        type(ask->passwordField(), "mauvais");
        QTest::keyClick(ask->passwordField(), Qt::Key_Return);  // Enter confirms
        QCOMPARE(ask->errorText(), QString("Mot de passe incorrect"));
        QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
        QTest::qWait(0);
        QVERIFY(!shownDialog<EditClosingDialog>());

        QTest::mouseClick(modal.editButton(), Qt::LeftButton);
        ask = shownDialog<CashierClosingPasswordDialog>();
        type(ask->passwordField(), kPassword);
        QTest::keyClick(ask->passwordField(), Qt::Key_Return);
        QTest::qWait(0);
        auto* edit = shownDialog<EditClosingDialog>();
        QVERIFY(edit);
        QCOMPARE(edit->countedField()->text(), QString("6000"));
        // Over the till the correction is dark too, under its white texts.
        const QRect gapBelow = edit->differenceLabel()->geometry();
        QVERIFY(bodyGrey(edit, QPoint(gapBelow.center().x(), gapBelow.bottom() + 4)) < 80);
        type(edit->countedField(), "6234,5");
        edit->notesField()->setPlainText("Recompté");
        QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
        QTest::qWait(0);
        QCOMPARE(modal.differenceLabel()->text(), QString("Écart : +0,00 DA"));
        QVERIFY(modal.bodyTexts().contains("Recompté"));
    }

    // Every dialog over the till reads in the till's theme, and the Z report also reads over the
    // back office's light pages: no text drawn in the colour of the box behind it.
    void dialogsRead_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("overTill");
        for (const char* dialog : {"z report", "closing", "correction"})
            QTest::newRow(qPrintable(QString(dialog) + " over the till")) << QString(dialog) << true;
        QTest::newRow("z report over the back office") << QString("z report") << false;
        QTest::newRow("correction over the back office") << QString("correction") << false;
    }
    void dialogsRead() {
        QFETCH(QString, dialog);
        QFETCH(bool, overTill);
        Till till;
        theme::apply(1.0);
        const qint64 oil = test::addCatalogueProduct("6130000000011", "Huile Elio 5 L", 20, 0, "pcs", 1300);
        test::addStoredSale("2026-03-14T16:15:00.000", 12600, "cash", 0, oil);
        const auto page = pageUnder(overTill, till.pos);
        QDialog* shown = nullptr;
        if (dialog == "z report") {
            ZReportDialog* z = ZReportDialog::showOver(page.get());
            QTRY_VERIFY(!z->isLoading());
            QVERIFY(z->hourlyTable() && z->topTable());
            QCOMPARE(z->isDark(), overTill);
            shown = z;
        } else if (dialog == "closing") {
            auto* modal = new CashierClosingModal("DA", till.pos);
            TapOutsideBarrier::open(modal, page.get(), true);
            shown = modal;
        } else {
            CashierCloseService::instance().closeDay(Clock::now(), QString("Billet abîmé"), 18000);
            if (overTill) {
                auto* modal = new CashierClosingModal("DA", till.pos);
                TapOutsideBarrier::open(modal, page.get(), true);
                shown = correctionFromTill(modal);
                QVERIFY(shown);
            } else {
                shown = new EditClosingDialog(*CashierCloseService::instance().getTodayClosing());
                TapOutsideBarrier::open(shown, page.get(), true);
            }
        }
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QCOMPARE(unreadableTexts(shown), QStringList());
    }

    // The actions keep their whole texts at both text scales, on an open and on a closed day: when
    // the three do not fit side by side, the main one takes a row of its own rather than squeeze
    // "Imprimer le rapport".
    void actionsWhole_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("closed");
        for (double scale : {1.0, 1.6}) {
            QTest::newRow(qPrintable(QString("open day at %1").arg(scale))) << scale << false;
            QTest::newRow(qPrintable(QString("closed day at %1").arg(scale))) << scale << true;
        }
    }
    void actionsWhole() {
        QFETCH(double, scale);
        QFETCH(bool, closed);
        Till till;
        theme::apply(scale);
        if (closed) CashierCloseService::instance().closeDay(Clock::now(), std::nullopt, 4000);
        const auto page = pageUnder(true, till.pos);
        auto* modal = new CashierClosingModal("DA", till.pos);
        TapOutsideBarrier::open(modal, page.get(), true);
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        for (QPushButton* action : {modal->closeButton(), modal->printButton(), closed ? modal->editButton() : modal->validateButton()}) {
            QVERIFY(action->isVisible());
            QVERIFY2(action->width() >= action->sizeHint().width(), qPrintable(action->text()));
        }
        const QPushButton* main = closed ? modal->editButton() : modal->validateButton();
        const QRect print = modal->printButton()->geometry();
        if (scale == 1.0) QVERIFY(main->geometry().center().y() > print.top() && main->geometry().center().y() < print.bottom());  // one row while they fit
        QVERIFY(modal->width() <= modal->screen()->availableGeometry().width());
    }

    // An error line is in sight when it appears, however long the body: at the largest text the
    // closing window and the correction scroll, and the line is brought into view.
    // At the usual and the largest text, the line of two scans taken back and the bound's refusal
    // show whole and in sight under the notes. With KESTROVA_SCREENSHOTS naming a folder, each is
    // saved there as a picture.
    void scanAndBoundLinesWhole_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("1.0") << 1.0;
        QTest::newRow("1.6") << 1.6;
    }
    void scanAndBoundLinesWhole() {
        QFETCH(double, scale);
        Till till;
        theme::apply(scale);
        const auto page = pageUnder(true, till.pos);
        auto* modal = new CashierClosingModal("DA", till.pos);
        TapOutsideBarrier::open(modal, page.get(), true);
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        auto* scroll = modal->findChild<QScrollArea*>();
        auto* error = modal->findChild<QLabel*>("formError");
        auto whole = [&] {
            const QRect box = error->contentsRect();
            for (const QString& word : error->text().split(' '))
                if (error->fontMetrics().horizontalAdvance(word) > box.width()) return false;
            return error->heightForWidth(error->width()) <= error->height() && inSight(error, scroll);
        };
        const QString folder = qEnvironmentVariable("KESTROVA_SCREENSHOTS");
        auto shoot = [&](const QString& step) {
            if (folder.isEmpty()) return;
            QDir().mkpath(folder);
            QTest::qWait(300);
            modal->screen()->grabWindow(0).save(QDir(folder).filePath(QString("closing-%1-%2.png").arg(scale).arg(step)));
        };
        modal->activateWindow();
        modal->countedField()->setFocus();
        modal->countedField()->setText("6200");
        test::StampedKeys keys;
        for (const char* code : {"6130000000017", "6130000000024"}) {
            keys.scan(code);
            QTest::qWait(60);
        }
        QCOMPARE(modal->countedField()->text(), QString("6200"));
        QCOMPARE(modal->errorText(), CashierClosingCashField::kScanIsNoAmount);
        QTRY_VERIFY(whole());
        shoot("two-scans");

        type(modal->countedField(), "6129999995024");
        QTest::mouseClick(modal->validateButton(), Qt::LeftButton);
        QCOMPARE(modal->errorText(), CashierCloseService::countedTooLarge());
        QTRY_VERIFY(whole());
        shoot("bound");
        QVERIFY(!CashierCloseService::instance().isClosedToday());
        theme::apply(1.0);
    }

    void errorLinesInSight() {
        Till till;
        theme::apply(1.6);
        for (int i = 0; i < 3; ++i) till.pos.addFreeItemToCart(QString("Article %1").arg(i), 1, 10);
        const auto page = pageUnder(true, till.pos);
        auto* modal = new CashierClosingModal("DA", till.pos);
        TapOutsideBarrier::open(modal, page.get(), true);
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        auto* scroll = modal->findChild<QScrollArea*>();
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);  // the form runs below the fold
        QTest::mouseClick(modal->validateButton(), Qt::LeftButton);
        auto* error = modal->findChild<QLabel*>("formError");
        QCOMPARE(error->text(), QString("Saisissez le montant d'espèces comptées (0 accepté)"));
        QTRY_VERIFY(inSight(error, scroll));

        // The correction of a closing deleted meanwhile: its error under the notes is in sight,
        // and the notes show their three lines.
        CashierCloseService::instance().closeDay(Clock::now(), std::nullopt, 6000);
        const Row closing = *CashierCloseService::instance().getTodayClosing();
        modal->load();
        EditClosingDialog* edit = correctionFromTill(modal);
        QVERIFY(edit);
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        QPlainTextEdit* notes = edit->notesField();
        QVERIFY(notes->viewport()->height() >= 3 * notes->fontMetrics().lineSpacing());
        CashierCloseService::instance().deleteClosing(closing.value("id").toLongLong());
        QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
        const QString missing = QString("Erreur : Clôture introuvable (id=%1)").arg(closing.value("id").toLongLong());
        QCOMPARE(edit->errorText(), missing);
        QTRY_VERIFY(inSight(edit->findChild<QLabel*>("formError"), edit->scrollArea()));
        theme::apply(1.0);
    }

    void button() {
        Till till;
        QWidget window;
        auto* button = new CashierClosingButton("DA", till.pos, &window);
        window.resize(400, 300);
        window.show();
        QVERIFY(!button->closedToday());
        QCOMPARE(button->toolTip(), QString("Clôture de caisse"));
        // Closed meanwhile elsewhere: shown only once the modal has been used.
        CashierCloseService::instance().closeDay(Clock::now(), std::nullopt, 6234.5);
        QVERIFY(!button->closedToday());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->modal());
        QVERIFY(button->modal()->isClosedDay());
        QTest::mouseClick(button->modal()->closeButton(), Qt::LeftButton);
        QTest::qWait(0);
        QVERIFY(button->closedToday());
        QCOMPARE(button->toolTip(), QString("Clôture du jour effectuée — voir le résumé"));

        // A closing made in the modal is announced on the till.
        CashierCloseService::instance().deleteClosing(CashierCloseService::instance().getTodayClosing()->value("id").toLongLong());
        QTest::mouseClick(button, Qt::LeftButton);
        type(button->modal()->countedField(), "6234.5");
        QTest::mouseClick(button->modal()->validateButton(), Qt::LeftButton);
        QTest::qWait(0);
        QVERIFY(SnackBar::current(&window));
        QCOMPARE(SnackBar::current(&window)->text(), QString("Clôture validée — bonne fin de journée !"));
        QCOMPARE(SnackBar::current(&window)->kind(), SnackBar::Kind::Success);
        QVERIFY(button->closedToday());
    }

    // The till's app bar: the closing button first of the actions, before the connection badge,
    // and the day (Z) report between the QR scan and the back office.
    void placesInTheAppBar() {
        Till till;
        PosScreen screen(till.pos);
        screen.resize(1366, 768);
        screen.show();
        QApplication::processEvents();
        auto* closing = screen.findChild<CashierClosingButton*>();
        QVERIFY(closing);
        QWidget* badge = screen.findChild<QWidget*>("connectionBadge");
        QVERIFY(badge);
        QList<int> lefts{closing->mapTo(&screen, QPoint()).x(), badge->mapTo(&screen, QPoint()).x()};
        for (const char* name : {"browseButton", "qrButton", "zReportButton", "backOfficeButton"}) {
            auto* button = screen.findChild<QToolButton*>(name);
            QVERIFY2(button && button->isVisible(), name);
            lefts << button->mapTo(&screen, QPoint()).x();
        }
        QList<int> sorted = lefts;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(lefts, sorted);
        QCOMPARE(screen.findChild<QToolButton*>("zReportButton")->toolTip(), QString("État Z (journée en cours)"));
        QVERIFY(closing->isVisible());
        QCOMPARE(closing->toolTip(), QString("Clôture de caisse"));
    }

    void reportOfOpenDay() {
        Till till;
        ConfigRepository().setValue("opening_cash_default", "1000");
        test::FakeSystemPrinters printers;
        CashierClosingModal modal("DA", till.pos);
        modal.show();
        type(modal.countedField(), "2200");
        modal.notesField()->setPlainText("  Fond de caisse recompté  ");
        QTest::mouseClick(modal.printButton(), Qt::LeftButton);
        QCOMPARE(printers.jobs.size(), 1);
        QCOMPARE(printers.jobs[0].name, QString("cloture_2026-03-14"));
        const test::PdfReading pdf = test::readPdf(printers.jobs[0].pdf);
        QCOMPARE(pdf.pageSizes.size(), 1);  // one A4 portrait page
        QVERIFY(qAbs(pdf.pageSizes[0].width() - 595.28) <= 0.5 && qAbs(pdf.pageSizes[0].height() - 841.89) <= 0.5);
        const QString text = pdf.text;
        QStringList lines;
        for (const QString& line : text.split('\n')) {
            QString simple = line.simplified();
            if (!simple.isEmpty()) lines << simple.replace(QChar(0x202F), ' ');
        }
        QCOMPARE(lines, (QStringList{"Épicerie Nour", "Rapport de clôture de caisse", "14/03/2026 18:00",
                                     "Ventes espèces 1 234,50 DA", "Ventes carte 2 300,00 DA", "Ventes chèque 800,00 DA",
                                     "Total ventes 4 334,50 DA", "Nombre de ventes 3",
                                     "Fond de caisse (ouverture) 1 000,00 DA", "Remboursements espèces 0,00 DA",
                                     "Dépenses espèces 0,00 DA",
                                     "Espèces théoriques 2 234,50 DA", "Espèces comptées 2 200,00 DA", "Écart -34,50 DA",
                                     "Notes :", "Fond de caisse recompté"}));
        QVERIFY(modal.printButton()->isEnabled());
    }

    // A closed day prints the stored closing: its count, its gap and its notes.
    void reportOfClosedDay() {
        Till till;
        CashierCloseService::instance().closeDay(Clock::now(), QString("RAS"), 6300);
        Clock::setFixed(QDateTime(kDay, QTime(20, 0)));
        sell(99, "cash", QDateTime(kDay, QTime(19, 0)));  // after the closing: not in the stored figures
        test::FakeSystemPrinters printers;
        CashierClosingModal modal("DA", till.pos);
        modal.show();
        QTest::mouseClick(modal.printButton(), Qt::LeftButton);
        QCOMPARE(printers.jobs.size(), 1);
        const QString text = pdfText(printers.jobs[0].pdf).replace(QChar(0x202F), ' ');
        QVERIFY(text.contains("Ventes espèces") && text.contains("1 234,50 DA"));
        QVERIFY(text.contains("Espèces comptées") && text.contains("6 300,00 DA"));
        QVERIFY(text.contains(QRegularExpression("Écart\\s+65,50 DA")));  // no plus sign on paper
        QVERIFY(text.contains("RAS"));
        QVERIFY(text.contains("20:00"));
        QVERIFY(text.contains(QRegularExpression("Nombre de ventes\\s+3\\n")));  // the sale after the closing is not one of them

        printers.dialogAnswer = PrintOutcome::Failed;
        QTest::mouseClick(modal.printButton(), Qt::LeftButton);
        QVERIFY(SnackBar::current(&modal));
        QVERIFY(SnackBar::current(&modal)->text().startsWith("Erreur impression : "));
    }
};

KESTROVA_TEST(CashierClosingTest)
#include "cashier_closing_test.moc"
