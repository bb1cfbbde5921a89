// The import preview: how each row of a file is classed, the counts and the import button.
#include "features/manager/widgets/csv_import_preview_dialog.h"
#include "core/models/product_barcode.h"
#include "core/repositories/product_repository.h"

#include "../back_office_fixture.h"
#include "stamped_keys.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

namespace {
using Status = CsvImportPreviewDialog::RowStatus;

// Writes the bytes exactly as given, so a row can hold CRLF endings or broken UTF-8. The name is
// fixed and the file truncated, so a second call with the same folder replaces the first file: a
// dialog must have loaded its preview before the next call. The file is flushed and closed when f
// goes out of scope, before the caller hands the path to a dialog.
QString write(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("import.csv"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}
} // namespace

// Each test makes its own database and temporary folder before the dialog, so no product or file
// carries over from one to the next. Nothing is read until loadPreview() is called, and the tests
// read its outcome on the next line without waiting.
class CsvImportPreviewDialogTest : public QObject {
    Q_OBJECT
private slots:
    void rows_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QStringList>("statuses");  // "ok", "dup", or the error message
        // A single line is data even when it reads like a heading: it gets number 2 and fails
        // because "purchase_price" is no number.
        QTest::newRow("header alone is data") << QByteArray("barcode,title,purchase_price,retail_price")
                                              << QList<int>{2} << QStringList{"Prix invalide"};
        // With more lines after it, a first cell reading "Barcode" in whatever case marks a
        // header. It is dropped without a row of its own, and the product that follows is number
        // 2.
        QTest::newRow("header left out") << QByteArray("Barcode,t,p,r\r\nN-1,Neuf,1,2\r\n") << QList<int>{2} << QStringList{"ok"};
        QTest::newRow("no header: row 2 first") << QByteArray("N-1,Neuf,1,2\nN-2,Neuf 2,1,2") << QList<int>{2, 3}
                                                << QStringList{"ok", "ok"};
        // The header test looks at the first cell untrimmed: the leading space makes this line an
        // ordinary product, and both rows are kept.
        QTest::newRow("a space before the word is data") << QByteArray(" barcode,t,1,2\nN-1,Neuf,1,2") << QList<int>{2, 3}
                                                        << QStringList{"ok", "ok"};
        // The empty line keeps its place as a row with too few columns. If it were skipped, N-1
        // would be number 3 and no longer match what is expected, 4.
        QTest::newRow("short rows and an empty line") << QByteArray("A,B,1\n\nN-1,Neuf,1,2") << QList<int>{2, 3, 4}
                                                      << QStringList{"Colonnes insuffisantes", "Colonnes insuffisantes", "ok"};
        // A code of spaces alone counts as missing.
        QTest::newRow("blank code") << QByteArray("   ,Titre,1,2") << QList<int>{2} << QStringList{"Code ou titre manquant"};
        // Three ways to miss a price: a negative amount, a decimal comma (quoted so that it stays
        // in one cell) and an exponent without digits.
        QTest::newRow("bad prices") << QByteArray("N-1,Neuf,-1,2\nN-2,Neuf,1,\"12,50\"\nN-3,Neuf,1,1e") << QList<int>{2, 3, 4}
                                    << QStringList{"Prix invalide", "Prix invalide", "Prix invalide"};
        // The columns after the prices are the tax rate, the stock and the minimum stock. N-1
        // passes with 1000 and 0.0025; N-2's retail price of 1e10 is above 1e9; N-3's sixth cell
        // and N-4's seventh are far out of bounds, -1e400 being more than a double can hold; N-5
        // gives the rate as 19 where a fraction such as 0.19 is wanted.
        QTest::newRow("exponents, and numbers beyond the bounds")
            << QByteArray("N-1,Neuf,1e3,2.5E-3\nN-2,Neuf,1,1e10\nN-3,Neuf,1,2,0,1e+308\nN-4,Neuf,1,2,0.19,3,-1e400\n"
                          "N-5,Neuf,1,2,19")
            << QList<int>{2, 3, 4, 5, 6}
            << QStringList{"ok", "Prix hors limites (1 000 000 000 au plus)", "Stock hors limites (1 000 000 000 au plus)",
                           "Stock minimum hors limites (1 000 000 000 au plus)", "TVA hors limites (un taux entre 0 et 1)"};
        // The limit itself is allowed: 201 characters are refused, 200 pass.
        QTest::newRow("title longer than 200 characters")
            << "N-1," + QByteArray(201, 'x') + ",1,2\nN-2," + QByteArray(200, 'x') + ",1,2" << QList<int>{2, 3}
            << QStringList{"La désignation ne peut pas dépasser 200 caractères", "ok"};
        // Spaces around the code and its case are ignored when it is looked up: " old-1 " and
        // "old-1" both meet the stored OLD-1.
        QTest::newRow("duplicates, normalised") << QByteArray(" old-1 ,Autre,1,2\nold-1,X,1,2") << QList<int>{2, 3}
                                                << QStringList{"dup", "dup"};
        // EXTRA-1 is stored by rows() as a second barcode of the OLD-1 product. Such a code is an
        // error and not a duplicate, so the two lookups must stay apart.
        QTest::newRow("a code held as an extra barcode is refused like the import does")
            << QByteArray("EXTRA-1,Neuf,1,2") << QList<int>{2} << QStringList{"Code-barres déjà utilisé par une variante"};
        // A row is compared with the stored products, not with the rows above it: both are shown
        // as ready to import.
        QTest::newRow("same new code twice") << QByteArray("N-1,Neuf,1,2\nN-1,Neuf,1,2") << QList<int>{2, 3}
                                             << QStringList{"ok", "ok"};
    }
    void rows() {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, numbers);
        QFETCH(QStringList, statuses);
        TestDatabase db;
        // The two codes the data rows collide with: OLD-1 as a product's own code, EXTRA-1 as an
        // additional barcode of the same product.
        const qint64 old = addCatalogueProduct("OLD-1", "Savon de Marseille 300 g");
        ProductBarcode extra;
        extra.productId = old;
        extra.barcode = "EXTRA-1";
        extra.createdAt = "2026-01-01T00:00:00.000";
        ProductRepository().addBarcode(extra);
        QTemporaryDir dir;
        CsvImportPreviewDialog dialog(write(dir, file));
        dialog.loadPreview();
        QVERIFY(!dialog.isLoading());
        QVERIFY(!dialog.failure());
        // Checked before the loop, which indexes the dialog's rows by the expected count.
        QCOMPARE(dialog.rows().size(), numbers.size());
        for (int i = 0; i < numbers.size(); ++i) {
            const auto& r = dialog.rows()[i];
            QCOMPARE(r.rowNumber, numbers[i]);
            if (statuses[i] == "ok") {
                QCOMPARE(r.status, Status::ok);
            } else if (statuses[i] == "dup") {
                QCOMPARE(r.status, Status::duplicate);
                // The message names the stored product, not the title in the file, which is
                // "Autre" or "X" in these rows.
                QCOMPARE(r.message, std::optional<QString>("Doublon: Savon de Marseille 300 g"));
            } else {
                QCOMPARE(r.status, Status::error);
                QCOMPARE(r.message, std::optional<QString>(statuses[i]));
            }
        }
        const int n = dialog.count(Status::ok);
        // The dialog is not shown here, so isVisible() would be false in every case; isVisibleTo()
        // tells whether the button would appear with it.
        QCOMPARE(dialog.importButton()->isVisibleTo(&dialog), n > 0);
    }

    // A row with too few columns is shown as it stands in the file: the code keeps its spaces, and
    // the retail price, whose cell does not exist, is empty text.
    void shortRowsKeepTheirCellsAsRead() {
        TestDatabase db;
        QTemporaryDir dir;
        CsvImportPreviewDialog dialog(write(dir, " a ,b,1"));
        dialog.loadPreview();
        QCOMPARE(dialog.rows()[0].code, QString(" a "));
        QCOMPARE(dialog.rows()[0].title, QString("b"));
        QVERIFY(dialog.rows()[0].retailPriceText.isEmpty());
    }

    // A text the inventory export guarded against spreadsheet formulas shows as it will be stored.
    void guardedTextsShowWithoutTheirApostrophe() {
        TestDatabase db;
        QTemporaryDir dir;
        // The apostrophe goes from the code and from the title alike, and the row still counts as
        // importable.
        CsvImportPreviewDialog dialog(write(dir, "'=SUM(A1),'@x,1,2"));
        dialog.loadPreview();
        QCOMPARE(dialog.rows()[0].status, Status::ok);
        QCOMPARE(dialog.rows()[0].code, QString("=SUM(A1)"));
        QCOMPARE(dialog.rows()[0].title, QString("@x"));
    }

    // One new row, two duplicates (OLD-1 in either case) and one row without a title. The words
    // agree with their counts, and the error chip is left out when there is none, while "0 à
    // importer" stays.
    void chipsAndButton() {
        TestDatabase db;
        addCatalogueProduct("OLD-1", "Ancien");
        QTemporaryDir dir;
        CsvImportPreviewDialog one(write(dir, "N-1,Neuf,1,2\nOLD-1,a,1,2\nold-1,b,1,2\nX,,1,2"));
        one.loadPreview();
        QCOMPARE(one.chipTexts(), (QStringList{"1 à importer", "2 doublons", "1 erreur"}));
        QCOMPARE(one.importButton()->text(), QString("Importer 1 produit"));
        // This overwrites the file the first dialog read, which is harmless since its preview is
        // already loaded.
        CsvImportPreviewDialog none(write(dir, "OLD-1,a,1,2"));
        none.loadPreview();
        QCOMPARE(none.chipTexts(), (QStringList{"0 à importer", "1 doublon"}));
        QVERIFY(!none.importButton()->isVisibleTo(&none));
    }

    // A big shop's file at the usual and the largest text: every number, code, price and heading
    // shows whole in its column, the refused row's icon and its reason are there, and the dialog
    // keeps within its screen.
    void columnsShowWhole_data() { addTextScaleRows(); }
    void columnsShowWhole() {
        QFETCH(double, scale);
        // Set before the dialog is built, so that its fonts and widths are worked out at this
        // scale.
        TextScale textScale(scale);
        TestDatabase db;
        // Makes the file's first row a duplicate. The second is new and the third, having no code,
        // is refused, so the three statuses are all in the table.
        addCatalogueProduct("6130000011035", "Beurre Amor 1 L");
        QTemporaryDir dir;
        QByteArray file = "barcode,title,purchase_price,retail_price\n"
                          "6130000011035,Beurre Amor 1 L,300,443.0\n"
                          "2000000000077,Nouveau produit très long pour une étagère de la boutique,1000000,1234567.89\n"
                          ",Sans code,10,20\n";
        // Brings the file to 123 products, numbered 2 to 124, so that the number column has to
        // hold three digits.
        for (int i = 0; i < 120; ++i) file += "2100000000" + QByteArray::number(100 + i) + ",Produit " + QByteArray::number(i) + ",1,2\n";
        CsvImportPreviewDialog dialog(write(dir, file));
        dialog.show();
        dialog.loadPreview();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableView* table = dialog.table();
        QHeaderView* header = table->horizontalHeader();
        const QFontMetrics heading(theme::scaledFont(14, QFont::Bold));
        // Column 3, the designation, is left out: a long title may be cut there, and only its
        // minimum width is checked further down.
        for (int c : {0, 1, 2, 4}) {
            const QString name = table->model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(heading.horizontalAdvance(name) + 16 <= header->sectionSize(c), qPrintable(name));
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                const QModelIndex index = table->model()->index(row, c);
                const QString text = index.data().toString();
                // A cell may carry a font of its own; measuring it with the table's font would
                // then give the wrong width.
                const QVariant font = index.data(Qt::FontRole);
                const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table->font());
                QVERIFY2(metrics.horizontalAdvance(text) + 2 * theme::scaledPixels(4) <= header->sectionSize(c),
                         qPrintable(QString("column %1, %2").arg(c).arg(text)));
            }
        }
        QVERIFY(header->sectionSize(1) >= table->iconSize().width() + 8);
        QCOMPARE(table->iconSize().width(), theme::scaledPixels(18));
        // The refused row: its icon's tooltip gives the reason.
        const QModelIndex refused = table->model()->index(2, 1);
        // Third row of the file, the one without a code; column 1 holds the status icon.
        QVERIFY(!refused.data(Qt::DecorationRole).isNull());
        QCOMPARE(refused.data(Qt::ToolTipRole).toString(), QString("Code ou titre manquant"));
        // The designation keeps room of its own, and the dialog fits its screen.
        QVERIFY(header->sectionSize(3) >= theme::scaledPixels(120));
        // The right edge of column 4 lies within the viewport, so the prices are seen without
        // scrolling sideways.
        QVERIFY(header->sectionViewportPosition(4) + header->sectionSize(4) <= table->viewport()->width());
        // boundedTo() takes the smaller width and the smaller height, so the result equals the
        // dialog's size only if neither exceeds the screen's free area.
        QVERIFY(dialog.screen()->availableGeometry().size().boundedTo(dialog.size()) == dialog.size());
    }

    // A scanner's burst, once or more, on the focused "Annuler" or import button: the preview stays
    // open without an answer and says the code was set aside; Enter typed by hand still presses.
    void scansNeitherImportNorCancel_data() {
        QTest::addColumn<bool>("onImport");
        QTest::addColumn<int>("scans");
        for (int scans : {1, 2, 3}) {
            QTest::addRow("Annuler, %d scans", scans) << false << scans;
            QTest::addRow("Importer, %d scans", scans) << true << scans;
        }
    }
    void scansNeitherImportNorCancel() {
        QFETCH(bool, onImport);
        QFETCH(int, scans);
        TestDatabase db;
        QTemporaryDir dir;
        CsvImportPreviewDialog dialog(write(dir, "N-1,Neuf,1,2\n"));
        dialog.show();
        dialog.loadPreview();
        dialog.activateWindow();
        // Focus reaches a button only in an active window; without this wait the keys could go
        // nowhere and the test would prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QPushButton* button = onImport ? dialog.importButton() : dialog.findChild<QPushButton*>("cancelButton");
        button->setFocus();
        // Watching starts before the first scan, so that a close during the burst is counted even
        // if the dialog were shown again.
        QSignalSpy finished(&dialog, &QDialog::finished);
        StampedKeys keys;
        for (int i = 0; i < scans; ++i) keys.scan(QStringLiteral("6130000011035"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.size(), 0);
        QVERIFY(dialog.scanNote()->isVisibleTo(&dialog));
        QCOMPARE(dialog.scanNote()->text(), CsvImportPreviewDialog::kScanIgnored);
        // The focus has not moved since the scans, so this Enter presses the same button: exactly
        // one finish, accepted from the import button and rejected from "Annuler".
        keys.enter(400);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(dialog.result(), int(onImport ? QDialog::Accepted : QDialog::Rejected));
    }

    // A file that is absent and one that is empty give different messages. For the two reading
    // errors only the beginning is expected, since the detail follows the colon.
    void failures_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << false << "Fichier introuvable";
        QTest::newRow("empty") << QByteArray() << true << "Fichier CSV vide";
        // The bytes FF and FE cannot occur in valid UTF-8.
        QTest::newRow("bad utf-8") << QByteArray("A,\xff\xfe,1,2") << true << "Erreur lecture: ";
        QTest::newRow("open quote") << QByteArray("A,\"open,1,2") << true << "Erreur lecture: ";
    }
    void failures() {
        QFETCH(QByteArray, file);
        QFETCH(bool, exists);
        QFETCH(QString, message);
        TestDatabase db;
        QTemporaryDir dir;
        // For the missing file the path is made but nothing is written there; the empty one is
        // really created, with no bytes in it.
        const QString path = exists ? write(dir, file) : dir.filePath("none.csv");
        CsvImportPreviewDialog dialog(path);
        dialog.loadPreview();
        // Checked first because the next line dereferences it; QVERIFY leaves the test when it
        // fails.
        QVERIFY(dialog.failure());
        QVERIFY2(dialog.failure()->startsWith(message), qPrintable(*dialog.failure()));
        QVERIFY(dialog.rows().isEmpty());
        QVERIFY(!dialog.importButton()->isVisibleTo(&dialog));
    }
};

KESTROVA_TEST(CsvImportPreviewDialogTest)
#include "csv_import_preview_dialog_test.moc"
