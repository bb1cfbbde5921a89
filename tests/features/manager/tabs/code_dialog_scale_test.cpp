// The code dialog at the usual and the largest text size: its empty preview says "Prévisualisation"
// whole inside the label's box, down to the narrowest label, and the dialog shows every text
// whole without a sideways scroll bar, for the test label, a product of a long name and a big
// price, a label turned a quarter and the EAN-13's longer caption with its refusal.
#include "features/manager/tabs/barcode_generator_panel.h"
#include "core/repositories/config_repository.h"

#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

class CodeDialogScaleTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<QWidget> window_;

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        window_ = std::make_unique<QWidget>();
        window_->resize(1366, 768);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() {
        window_.reset();
        db_.reset();
    }

    // The placeholder's word within the box less its rounded corners, at a size still read.
    void theEmptyPreviewSaysItsWordWhole_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("widthMm");
        for (double scale : {1.0, 1.6})
            for (int width : {35, 10}) QTest::addRow("%d mm, %.1f", width, scale) << scale << width;
    }
    void theEmptyPreviewSaysItsWordWhole() {
        QFETCH(double, scale);
        QFETCH(int, widthMm);
        const TextScale textScale(scale);
        ConfigRepository().setLabelWidth(widthMm);
        BarcodeGeneratorPanel panel(std::nullopt, BarcodeGeneratorType::qrCode);
        QVERIFY(panel.showsPlaceholder());
        const QFontMetrics metrics(panel.placeholderFont());
        const int word = metrics.horizontalAdvance(BarcodeGeneratorPanel::kPlaceholderText);
        QVERIFY2(word <= panel.previewSize().width() - 2 * 6,
                 qPrintable(QString("%1 px in a box of %2").arg(word).arg(panel.previewSize().width())));
        QVERIFY(panel.placeholderFont().pixelSize() >= 8);
        // As large as the text size asks where that fits: the default label keeps it at 1.0.
        if (scale == 1.0 && widthMm == 35) QCOMPARE(panel.placeholderFont().pixelSize(), theme::scaledPixels(13));
    }

    void theDialogNeverScrollsSideways_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("shown");
        for (double scale : {1.0, 1.6})
            for (const char* shown : {"test label", "product", "turned EAN-13"})
                QTest::addRow("%s, %.1f", shown, scale) << scale << QString(shown);
    }
    void theDialogNeverScrollsSideways() {
        QFETCH(double, scale);
        QFETCH(QString, shown);
        const TextScale textScale(scale);
        std::optional<Product> product;
        if (shown != "test label") {
            Product p;
            p.barcode = QStringLiteral("6130000000015");
            p.title = QStringLiteral("Huile de tournesol Elio bouteille familiale 5 L");
            p.retailPrice = 1245000.5;
            product = p;
        }
        if (shown == "turned EAN-13") {
            ConfigRepository config;
            config.setLabelRotation(90);
            config.setLabelHeight(100);
        }
        const BarcodeGeneratorType type = shown == "turned EAN-13" ? BarcodeGeneratorType::ean13 : BarcodeGeneratorType::qrCode;
        QPointer<QDialog> dialog = BarcodeGeneratorPanel::showInDialog(window_.get(), product, type);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        for (int step = 0; step < 2; ++step) {
            QCoreApplication::processEvents();
            QStringList wrong = sidewaysScrollBars(dialog) + cutTexts(dialog);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
            QVERIFY(dialog->width() <= BarcodeGeneratorPanel::kMaxDialogWidth);
            // The EAN-13's longer caption, and the refusal it shows under the field.
            auto* panel = dialog->findChild<BarcodeGeneratorPanel*>();
            panel->setType(BarcodeGeneratorType::ean13);
            panel->findChild<QLineEdit*>("dataField")->setText(QStringLiteral("61300000000"));
        }
        dialog->reject();
    }
};

KESTROVA_TEST(CodeDialogScaleTest)
#include "code_dialog_scale_test.moc"
