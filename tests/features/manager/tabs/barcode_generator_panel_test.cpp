/*
 * Checks the barcode label panel from typed text to finished output: which texts each code type
 * accepts, how large the label is drawn, and what PNG export, printing and the surrounding dialog
 * do with it. A test opens a TestDatabase and stores any settings it needs before it builds the
 * panel, which then works from those values. Tables of rows feed the validation, size and export
 * tests, while the others walk through one sequence of clicks or calls. The clock and the
 * documents folder are shared between tests and are put back after each one.
 */
#include "features/manager/tabs/barcode_generator_panel.h"
#include "core/repositories/config_repository.h"
#include "core/services/barcode_image_decoder.h"
#include "core/utils/clock.h"
#include "shared/widgets/snack_bar.h"

#include "receipt_fixture.h"
#include "test_database.h"
#include "test_registry.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

// Lets the enum travel as a QVariant through the QTest data columns. The macro has to stand at
// global scope, hence the qualified name ahead of the anonymous namespace.
Q_DECLARE_METATYPE(kestrova::BarcodeGeneratorType)

namespace {

Product product(const QString& barcode, double price = 1250) {
    Product p;
    p.id = 7;
    p.barcode = barcode;
    p.title = QStringLiteral("Huile d'olive vierge extra 1 L");
    p.retailPrice = price;
    return p;
}

// Looks the button up by object name and gives null when there is none. Callers use the result
// unchecked, so renaming a button in the panel breaks them here.
QPushButton* button(QWidget* panel, const char* name) { return panel->findChild<QPushButton*>(name); }

// Picks a type the way a user would. Setting the index in code does not emit activated(), which Qt
// keeps for user choices, so the signal is emitted by hand. The enum value doubles as the row, so
// the chooser's entries must stay in the order of the enum.
void choose(BarcodeGeneratorPanel& panel, BarcodeGeneratorType type) {
    auto* chooser = panel.findChild<QComboBox*>("typeChooser");
    chooser->setCurrentIndex(int(type));
    emit chooser->activated(int(type));
}

QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

} // namespace

class BarcodeGeneratorPanelTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and after each data row. exportsPng() expects
    // exactly one file in the documents folder, so the PNG of an earlier row must be gone, and a
    // clock left fixed would carry over into the next test.
    void cleanup() {
        Clock::reset();
        QDir(documents()).removeRecursively();
    }

    // An empty message means the text is accepted. The last column is what displayData() returns,
    // and refused text is expected there too, trimmed but otherwise as typed.
    void validation_data() {
        QTest::addColumn<BarcodeGeneratorType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("encoded");
        const QString ean = QStringLiteral("EAN-13 : saisir exactement 12 chiffres (le 13ème est calculé)");
        QTest::newRow("ean13 twelve zeros") << BarcodeGeneratorType::ean13 << "000000000000" << "" << "0000000000000";
        // The check digit weighs the digits 1 and 3 in turn: 6+9+2+4+6+8 = 35, plus 3 ×
        // (1+1+3+5+7+9) = 78, makes 113, and 7 more reach 120.
        QTest::newRow("ean13 twelve digits, trimmed") << BarcodeGeneratorType::ean13 << " 619123456789 " << "" << "6191234567897";
        // Thirteen digits are taken as a finished code: the last one stays 0, although the
        // calculation on the first twelve gives 7.
        QTest::newRow("ean13 thirteen kept unchanged") << BarcodeGeneratorType::ean13 << "6191234567890" << "" << "6191234567890";
        QTest::newRow("ean13 eleven digits") << BarcodeGeneratorType::ean13 << "61912345678" << ean << "61912345678";
        QTest::newRow("ean13 fourteen digits") << BarcodeGeneratorType::ean13 << "61912345678901" << ean << "61912345678901";
        // Only outer spaces are trimmed; one between the digits makes the text invalid.
        QTest::newRow("ean13 space inside") << BarcodeGeneratorType::ean13 << "619123 456789" << ean << "619123 456789";
        QTest::newRow("ean13 letter") << BarcodeGeneratorType::ean13 << "61912345678A" << ean << "61912345678A";
        QTest::newRow("empty") << BarcodeGeneratorType::qrCode << "" << "Données requises" << "";
        QTest::newRow("spaces only") << BarcodeGeneratorType::code128 << "   " << "Données requises" << "";
        QTest::newRow("code128 any text") << BarcodeGeneratorType::code128 << " KS-42 " << "" << "KS-42";
        // The thirteenth digit belongs to EAN-13 alone, so the same twelve zeros pass through a QR
        // code unchanged.
        QTest::newRow("qr twelve digits stay twelve") << BarcodeGeneratorType::qrCode << "000000000000" << "" << "000000000000";
    }
    void validation() {
        QFETCH(BarcodeGeneratorType, type);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, encoded);
        TestDatabase db;
        BarcodeGeneratorPanel panel(std::nullopt, type);
        // The message follows changes of the text: change it, then set the case's text.
        panel.findChild<QLineEdit*>("dataField")->setText("?");
        // Matters most for the row "empty": the field starts out blank, and QLineEdit emits
        // textChanged only for a real change, so setting "" straight away would bring up no
        // message.
        panel.findChild<QLineEdit*>("dataField")->setText(text);
        QCOMPARE(panel.validationMessage(), message);
        QCOMPARE(panel.displayData(), encoded);
        auto* error = panel.findChild<QLabel*>("validationMessage");
        QCOMPARE(error->text(), message);
        // The panel is never shown here, so isVisible() would be false in every row. isHidden()
        // tells whether the label itself was hidden.
        QCOMPARE(error->isHidden(), message.isEmpty());
        const bool valid = message.isEmpty();
        QCOMPARE(panel.isValid(), valid);
        QCOMPARE(button(&panel, "exportPngButton")->isEnabled(), valid);
        QCOMPARE(button(&panel, "printButton")->isEnabled(), valid);
    }

    void switchingTypeRevalidates() {
        TestDatabase db;
        BarcodeGeneratorPanel panel(product("KS-42"), BarcodeGeneratorType::qrCode);
        QVERIFY(panel.isValid());
        // No object name is given, so this takes the label the search meets first. The title has
        // to stay ahead of the panel's other labels.
        QCOMPARE(panel.findChild<QLabel*>()->text(), QStringLiteral("Générateur de codes"));
        // "KS-42" suits a QR code but is not twelve digits. The text stays untouched, so only the
        // change of type can turn the result, and the step to Code 128 must clear the message
        // again.
        choose(panel, BarcodeGeneratorType::ean13);
        QVERIFY(!panel.isValid());
        QVERIFY(panel.validationMessage().startsWith("EAN-13 : "));
        QVERIFY(!button(&panel, "printButton")->isEnabled());
        choose(panel, BarcodeGeneratorType::code128);
        QVERIFY(panel.validationMessage().isEmpty());
        QVERIFY(panel.isValid());
    }

    // The test label: no product, nothing to encode, no message until something is typed.
    void opensWithoutProduct() {
        TestDatabase db;
        BarcodeGeneratorPanel panel(std::nullopt, BarcodeGeneratorType::qrCode);
        QVERIFY(!panel.isValid());
        // Invalid, yet silent: "Données requises" appears only once the text has been changed, as
        // in validation().
        QVERIFY(panel.validationMessage().isEmpty());
        QVERIFY(panel.findChild<QLabel*>("validationMessage")->isHidden());
        QVERIFY(!button(&panel, "exportPngButton")->isEnabled());
        // The placeholder has the label box's size.
        QCOMPARE(panel.findChild<QWidget*>("labelPreview")->size(), QSize(140, 180));
        QTest::keyClicks(panel.findChild<QLineEdit*>("dataField"), "X");
        QVERIFY(panel.isValid());
    }

    // Sizes on screen at 4 px/mm from the stored settings, and the information line.
    void sizesFromSettings_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("barcodeWidth");
        QTest::addColumn<QString>("info");
        const QString tail = QStringLiteral("  (Paramètres → Impression)");
        QTest::newRow("defaults") << "" << "" << 140 << 180 << 112.0 << "Étiquette : 35×45 mm  │  Copies : 1" + tail;
        // 10 mm would be 40 px, so the width is held at a minimum of 80. The bars take 80 % of the
        // width: 64.
        QTest::newRow("width 10") << "label_width_mm" << "10" << 80 << 180 << 64.0 << "Étiquette : 10×45 mm  │  Copies : 1" + tail;
        // 80 mm would be 320 px and is cut to 300; 80 % of that is 240.
        QTest::newRow("width 80") << "label_width_mm" << "80" << 300 << 180 << 240.0 << "Étiquette : 80×45 mm  │  Copies : 1" + tail;
        // 10 mm would give 40 px; the height does not go below 100.
        QTest::newRow("height 10") << "label_height_mm" << "10" << 140 << 100 << 112.0 << "Étiquette : 35×10 mm  │  Copies : 1" + tail;
        QTest::newRow("height 100") << "label_height_mm" << "100" << 140 << 400 << 112.0 << "Étiquette : 35×100 mm  │  Copies : 1" + tail;
        // The thickness scales the bars and not the label: 140 × 0.8 × 0.5 = 56.
        QTest::newRow("thickness 0.5") << "barcode_bar_thickness" << "0.5" << 140 << 180 << 56.0 << "Étiquette : 35×45 mm  │  Copies : 1" + tail;
        QTest::newRow("copies 3") << "print_copies" << "3" << 140 << 180 << 112.0 << "Étiquette : 35×45 mm  │  Copies : 3" + tail;
        QTest::newRow("rotation 90") << "label_rotation" << "90" << 140 << 180 << 112.0
                                     << "Étiquette : 35×45 mm  │  Copies : 1  │  Rotation : 90°" + tail;
        // The information line repeats the angle as stored, even past a full turn.
        QTest::newRow("rotation 450") << "label_rotation" << "450" << 140 << 180 << 112.0
                                      << "Étiquette : 35×45 mm  │  Copies : 1  │  Rotation : 450°" + tail;
    }
    void sizesFromSettings() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, barcodeWidth);
        QFETCH(QString, info);
        TestDatabase db;
        // The row "defaults" has no key and stores nothing, so the panel falls back on 35 × 45 mm
        // and one copy.
        if (!key.isEmpty()) ConfigRepository().setValue(key, value);
        BarcodeGeneratorPanel panel(product("KS-42"), BarcodeGeneratorType::code128);
        QCOMPARE(panel.displayWidth(), width);
        QCOMPARE(panel.displayHeight(), height);
        QCOMPARE(panel.displayBarcodeWidth(), barcodeWidth);
        QCOMPARE(panel.findChild<QLabel*>("infoLine")->text(), info);
        // displayWidth() and displayHeight() stay those of the unturned label. Only the preview
        // swaps its sides, and only for an odd number of quarter turns.
        const bool turned = panel.settings().quarterTurns() % 2;
        QCOMPARE(panel.findChild<QWidget*>("labelPreview")->size(), turned ? QSize(height, width) : QSize(width, height));
    }

    // The PNG lands in the documents folder under a safe name and reads back to its text.
    void exportsPng_data() {
        QTest::addColumn<BarcodeGeneratorType>("type");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("ean13 with its check digit") << BarcodeGeneratorType::ean13 << "000000000000"
                                                    << "etiquette_0000000000000_1765800000000.png" << "0000000000000";
        // The slash becomes an underscore in the file name, while the code inside the picture must
        // still read "AB/CD".
        QTest::newRow("path separator") << BarcodeGeneratorType::code128 << "AB/CD"
                                        << "etiquette_AB_CD_1765800000000.png" << "AB/CD";
    }
    void exportsPng() {
        QFETCH(BarcodeGeneratorType, type);
        QFETCH(QString, barcode);
        QFETCH(QString, fileName);
        QFETCH(QString, decoded);
        TestDatabase db;
        // The file name ends in this millisecond value, so the clock must stand still at the
        // number written in the rows.
        Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1765800000000));
        QWidget window;
        window.resize(800, 600);
        auto* panel = new BarcodeGeneratorPanel(product(barcode), type, &window);
        window.show();
        QTest::mouseClick(button(panel, "exportPngButton"), Qt::LeftButton);
        const QString path = documents() + "/" + fileName;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QCOMPARE(QDir(documents()).entryList(QDir::Files).size(), 1);
        const auto read = BarcodeImageDecoder::decodeFile(path);
        QVERIFY(read.found);
        // The reader gives an EAN-13 that starts with 0 in its 12-digit UPC-A form.
        QCOMPARE(read.text.size() == 12 ? "0" + read.text : read.text, decoded);
        QVERIFY(SnackBar::current(panel));
        QCOMPARE(SnackBar::current(panel)->text(), "PNG exporté : " + QDir::toNativeSeparators(path));
        QCOMPARE(SnackBar::current(panel)->kind(), SnackBar::Kind::Success);
    }

    void exportFailureIsShown() {
        TestDatabase db;
        QWidget window;
        auto* panel = new BarcodeGeneratorPanel(product("KS-42"), BarcodeGeneratorType::code128, &window);
        window.show();
        // The documents folder cannot be made: a file stands in its place.
        QDir().mkpath(QFileInfo(documents()).path());
        QFile blocker(documents());
        // Opening for writing creates the file, and closing leaves it there empty. This fails if
        // the documents folder already exists as a directory.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        panel->exportPng();
        QVERIFY(SnackBar::current(panel));
        QVERIFY(SnackBar::current(panel)->text().startsWith("Erreur export PNG : "));
        QCOMPARE(SnackBar::current(panel)->kind(), SnackBar::Kind::Error);
        // cleanup() removes a directory, not a plain file, so the blocker is taken away here.
        QFile::remove(documents());
    }

    // Three copies: the print dialog receives three pages of the label's size, named after the code.
    void printsThroughTheDialog() {
        TestDatabase db;
        ConfigRepository().setValue("print_copies", "3");
        ConfigRepository().setValue("label_rotation", "90");
        FakeSystemPrinters printers;
        QWidget window;
        auto* panel = new BarcodeGeneratorPanel(product("000000000000"), BarcodeGeneratorType::ean13, &window);
        window.show();
        QTest::mouseClick(button(panel, "printButton"), Qt::LeftButton);
        QCOMPARE(printers.dialogs, 1);
        QCOMPARE(printers.jobs.size(), 1);
        // The job name carries the completed code: twelve zeros typed, thirteen in the name.
        QCOMPARE(printers.jobs[0].name, QStringLiteral("Etiquette_0000000000000"));
        const QByteArray& pdf = printers.jobs[0].pdf;
        // The page tree of a PDF states its number of pages under /Count. Latin-1 maps each byte
        // to one character, so binary parts of the file do not disturb the search.
        const auto count = QRegularExpression(QStringLiteral("/Count (\\d+)")).match(QString::fromLatin1(pdf));
        QVERIFY(count.hasMatch());
        QCOMPARE(count.captured(1), QStringLiteral("3"));
        QVERIFY(!SnackBar::current(panel));

        printers.dialogAnswer = PrintOutcome::Failed;
        panel->printCode();
        QVERIFY(SnackBar::current(panel));
        QVERIFY(SnackBar::current(panel)->text().startsWith("Erreur impression : "));

        // Refused data prints nothing.
        panel->findChild<QLineEdit*>("dataField")->setText("12");
        // The methods are called directly because a click on a disabled button does nothing. They
        // must refuse "12" by themselves, without a further dialog or a file.
        const int dialogs = printers.dialogs;
        panel->printCode();
        panel->exportPng();
        QCOMPARE(printers.dialogs, dialogs);
        QVERIFY(!QDir(documents()).exists() || QDir(documents()).isEmpty());
    }

    // Alone in its dialog: sized before shown within 480 × 700, closed by a click outside.
    void opensInItsDialog() {
        TestDatabase db;
        // The label becomes 400 px high, which puts the dialog's height limit to the test.
        ConfigRepository().setValue("label_height_mm", "100");
        QWidget window;
        window.resize(1366, 768);
        window.show();
        // QPointer turns null when the dialog is destroyed, which is how the end of the test sees
        // it close.
        QPointer<QDialog> dialog = BarcodeGeneratorPanel::showInDialog(&window, product("KS-42"), BarcodeGeneratorType::qrCode);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->width() <= BarcodeGeneratorPanel::kMaxDialogWidth);
        QVERIFY(dialog->height() <= BarcodeGeneratorPanel::kMaxDialogHeight);
        QVERIFY(dialog->findChild<BarcodeGeneratorPanel*>());
        QWidget* barrier = dialog->parentWidget();
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        // The deletion may come only after the click has returned, so this runs the event loop
        // until the pointer is null or the wait times out.
        QTRY_VERIFY(dialog.isNull());
    }
};

// A Q_OBJECT class defined in a .cpp file needs its generated .moc included in that same file,
// after the class.
KESTROVA_TEST(BarcodeGeneratorPanelTest)
#include "barcode_generator_panel_test.moc"
