/*
 * Opens the receipt preview as a top-level window on a fixture sale and checks its loading,
 * closing and printing through real clicks. Settings arrive after the window is shown, so the
 * tests look at the loading state first or let the event loop run until it ends. Printing is
 * watched at two ends: a recording transport stands for the receipt printer, and fake system
 * printers catch the print dialog. The transport belongs to a shared service and outlives a test,
 * so cleanup() resets it.
 */
#include "features/manager/widgets/receipt_preview_widget.h"
#include "core/printing/print_service.h"
#include "receipt_fixture.h"
#include "shared/widgets/snack_bar.h"
#include "test_database.h"
#include "test_registry.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kestrova;
using namespace kestrova::test;

class ReceiptPreviewWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void loadsSettingsThenShowsTheSheet();
    void closeButtonsClose();
    void printsOnTheReceiptPrinter_data();
    void printsOnTheReceiptPrinter();
    void withoutReceiptPrinterOpensThePrintDialog();
    void failingSettingsKeepLoadingAndStillPrint();

private:
    // The null parent makes the preview a top-level widget, which is how cleanup() finds it when a
    // test leaves it open.
    ReceiptPreviewWidget* open(const ReceiptFixture& f) {
        return showReceiptPreview(nullptr, f.sale, f.items, f.products);
    }
};

void ReceiptPreviewWidgetTest::cleanup() {
    PrintService::instance().setTransport(nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ReceiptPreviewWidget*>(w)) w->close();
    // One turn of the event loop lets closed previews finish their deferred deletion before the
    // next test.
    QTest::qWait(0);
}

void ReceiptPreviewWidgetTest::loadsSettingsThenShowsTheSheet() {
    TestDatabase db;
    ReceiptFixture f = ReceiptFixture::small();
    // The narrow paper is chosen to show that the sheet still measures 300 pixels wide on screen.
    f.settings.paperWidthMm = 58;
    f.settings.fontSize = 12;
    f.storeSettings();
    ReceiptPreviewWidget* dialog = open(f);
    // Must come before anything runs the event loop: at this point only the defaults are visible,
    // an empty store name and the "TVA" label.
    QVERIFY(dialog->isLoading());
    QVERIFY(dialog->settings().storeName.isEmpty());
    QCOMPARE(dialog->settings().taxLabel, QStringLiteral("TVA"));
    QTRY_VERIFY(!dialog->isLoading());
    QCOMPARE(dialog->settings().storeName, QStringLiteral("Épicerie Nour"));
    QCOMPARE(dialog->settings().fontSize, 12);
    QVERIFY(dialog->paper());
    QCOMPARE(dialog->paper()->width(), 300);  // whatever the paper width
    QVERIFY(dialog->width() <= ReceiptPreviewWidget::kMaxWidth);
    QVERIFY(dialog->height() <= ReceiptPreviewWidget::kMaxHeight);
}

void ReceiptPreviewWidgetTest::closeButtonsClose() {
    TestDatabase db;
    const ReceiptFixture f = ReceiptFixture::small();
    for (const char* which : {"closeButton", "Fermer"}) {
        bool closed = false;
        auto* dialog = showReceiptPreview(nullptr, f.sale, f.items, f.products, [&closed] { closed = true; });
        QPointer<ReceiptPreviewWidget> guard(dialog);
        // The first value is an object name and the second a button's text: "Fermer" matches no
        // tool button, so the push buttons are searched by label.
        QAbstractButton* button = dialog->findChild<QToolButton*>(which);
        if (!button)
            for (auto* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QLatin1String(which)) button = b;
        QVERIFY2(button, which);
        if (auto* tool = qobject_cast<QToolButton*>(button)) QCOMPARE(tool->toolTip(), QStringLiteral("Fermer"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(closed);
        // The callback fires within the click, but the widget is deleted later, hence the wait.
        QTRY_VERIFY(guard.isNull());
    }
}

void ReceiptPreviewWidgetTest::printsOnTheReceiptPrinter_data() {
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    QTest::newRow("sent") << false << "Ticket envoyé à l'imprimante" << int(SnackBar::Kind::Success);
    QTest::newRow("not sent") << true << "Le ticket n'a pas pu être envoyé à l'imprimante"
                              << int(SnackBar::Kind::Warning);
}

void ReceiptPreviewWidgetTest::printsOnTheReceiptPrinter() {
    QFETCH(bool, fails);
    QFETCH(QString, message);
    QFETCH(int, kind);
    TestDatabase db;
    const ReceiptFixture f = ReceiptFixture::small();
    f.storeSettings();
    auto transport = std::make_shared<RecordingTransport>();
    transport->fail = fails;
    PrintService::instance().setTransport(transport);
    FakeSystemPrinters system;
    ReceiptPreviewWidget* dialog = open(f);
    QTRY_VERIFY(!dialog->isLoading());
    // Registered before the click, because the warning is logged during it; the test also fails if
    // the warning never comes.
    if (fails) QTest::ignoreMessage(QtWarningMsg, "[PrintService] printReceipt error: printer offline");
    QTest::mouseClick(dialog->findChild<QPushButton*>("printButton"), Qt::LeftButton);
    QCOMPARE(transport->jobs.size(), fails ? 0 : 1);
    // Zero in both rows: a receipt printer that fails does not fall back to the print dialog.
    QCOMPARE(system.dialogs, 0);
    SnackBar* snack = SnackBar::current(dialog);
    QVERIFY(snack);
    QCOMPARE(snack->text(), message);
    QCOMPARE(int(snack->kind()), kind);
    QVERIFY(dialog->isVisible());  // the dialog stays open after printing
}

void ReceiptPreviewWidgetTest::withoutReceiptPrinterOpensThePrintDialog() {
    TestDatabase db;
    const ReceiptFixture f = ReceiptFixture::small();
    f.storeSettings();
    // With no transport set, the same button goes to the system printers instead, handing over a
    // PDF and showing no snack bar.
    FakeSystemPrinters system;
    ReceiptPreviewWidget* dialog = open(f);
    QTRY_VERIFY(!dialog->isLoading());
    QTest::mouseClick(dialog->findChild<QPushButton*>("printButton"), Qt::LeftButton);
    QCOMPARE(system.dialogs, 1);
    QCOMPARE(system.jobs.size(), 1);
    QCOMPARE(system.jobs.first().name, QStringLiteral("Ticket_42"));
    QVERIFY(system.jobs.first().pdf.startsWith("%PDF"));
    QVERIFY(!SnackBar::current(dialog));
}

void ReceiptPreviewWidgetTest::failingSettingsKeepLoadingAndStillPrint() {
    DatabaseService::instance().close();  // every settings read now fails
    const ReceiptFixture f = ReceiptFixture::small();
    FakeSystemPrinters system;
    // A pattern, since only the start of the message is fixed here and the database's error text
    // follows it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ReceiptPreview\\] loadConfig error: "));
    ReceiptPreviewWidget* dialog = open(f);
    // Staying in loading gives no signal to wait for, so a fixed 50 ms leaves the failed read time
    // to run.
    QTest::qWait(50);
    QVERIFY(dialog->isLoading());
    QVERIFY(!dialog->paper());
    QTest::mouseClick(dialog->findChild<QPushButton*>("printButton"), Qt::LeftButton);
    QCOMPARE(system.jobs.size(), 1);
    QCOMPARE(system.jobs.first().name, QStringLiteral("Ticket_42"));
}

KESTROVA_TEST(ReceiptPreviewWidgetTest)
#include "receipt_preview_widget_test.moc"
