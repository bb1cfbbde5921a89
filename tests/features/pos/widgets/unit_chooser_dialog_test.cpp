#include "core/models/cart_item.h"
#include "features/pos/widgets/unit_chooser_dialog.h"

#include "features/pos/widgets/chooser_checks.h"
#include "stamped_keys.h"
#include "text_scale.h"
#include "test_registry.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// A product sold by the piece, the pack of 6 and the carton of 4 packs.
Product packsAndCartons() {
    Product p;
    p.id = 1;
    p.title = QStringLiteral("Jus d'orange 1 L");
    p.retailPrice = 100;
    p.packEnabled = p.cartonEnabled = true;
    p.packQuantity = 6;
    p.cartonQuantity = 4;
    return p;
}

// The chooser on screen with the keyboard, as the till opens it.
struct OpenChooser {
    UnitChooserDialog dialog{packsAndCartons()};
    QSignalSpy finished{&dialog, &QDialog::finished};
    test::StampedKeys keys;

    bool ready() {
        dialog.show();
        dialog.activateWindow();
        return QTest::qWaitForWindowActive(&dialog);
    }
    // "D" Down, "U" Up, "H" Home, "E" End, each typed by hand.
    void arrows(const QString& moves) {
        for (QChar m : moves) {
            const int key = m == u'D' ? Qt::Key_Down : m == u'U' ? Qt::Key_Up : m == u'H' ? Qt::Key_Home : Qt::Key_End;
            keys.key(key, QString(), 300);
        }
    }
    QString chosen() const { return dialog.chosenUnit().value_or(QStringLiteral("none")); }
};

} // namespace

class UnitChooserDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Each tile shows the price a cart line of its unit is charged.
    void tiles_data() {
        QTest::addColumn<std::optional<double>>("packPrice");
        QTest::addColumn<std::optional<double>>("cartonPrice");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<double>>("prices");
        const QStringList all{"pcs", "Pack (6 × pcs)", "Carton (4 × Pack)"};
        QTest::newRow("no own prices") << std::optional<double>() << std::optional<double>() << all
                                       << QList<double>{100, 600, 2400};
        QTest::newRow("pack price") << std::optional<double>(550) << std::optional<double>() << all
                                    << QList<double>{100, 550, 2400};
        QTest::newRow("carton price") << std::optional<double>() << std::optional<double>(2000) << all
                                      << QList<double>{100, 600, 2000};
    }
    void tiles() {
        QFETCH(std::optional<double>, packPrice);
        QFETCH(std::optional<double>, cartonPrice);
        QFETCH(QStringList, labels);
        QFETCH(QList<double>, prices);
        Product p;
        p.id = 1;
        p.retailPrice = 100;
        p.packEnabled = p.cartonEnabled = true;
        p.packQuantity = 6;
        p.cartonQuantity = 4;
        p.packPrice = packPrice;
        p.cartonPrice = cartonPrice;
        const QList<UnitChooserDialog::Tile> tiles = UnitChooserDialog::tilesOf(p);
        QCOMPARE(tiles.size(), 3);
        for (int i = 0; i < tiles.size(); ++i) {
            QCOMPARE(tiles[i].label, labels[i]);
            QCOMPARE(tiles[i].price, prices[i]);
            CartItem line;
            line.product = p;
            line.selectedUnit = tiles[i].unit;
            QCOMPARE(line.catalogPrice(), tiles[i].price);
        }
        p.cartonEnabled = false;
        QCOMPARE(UnitChooserDialog::tilesOf(p).size(), 2);
    }

    // Enter typed by hand takes the tile that has the keyboard: the piece at first, then wherever
    // the arrows took it; they stop at the first and the last tile.
    void enterByHandTakesTheTileWithTheKeyboard_data() {
        QTest::addColumn<QString>("moves");
        QTest::addColumn<QString>("unit");
        QTest::newRow("as opened") << "" << "piece";
        QTest::newRow("down") << "D" << "pack";
        QTest::newRow("down, down, up") << "DDU" << "pack";
        QTest::newRow("down past the last") << "DDDDD" << "carton";
        QTest::newRow("up past the first") << "UUU" << "piece";
        QTest::newRow("end, up") << "EU" << "pack";
    }
    void enterByHandTakesTheTileWithTheKeyboard() {
        QFETCH(QString, moves);
        QFETCH(QString, unit);
        OpenChooser c;
        QVERIFY(c.ready());
        QCOMPARE(QApplication::focusWidget(), c.dialog.tileButtons().first());
        c.arrows(moves);
        QVERIFY(c.finished.isEmpty());
        c.keys.enter(400);
        QCOMPARE(c.finished.count(), 1);
        QCOMPARE(c.chosen(), unit);
    }

    // A scanner's burst never takes a tile, a space inside its code included; the cashier is told
    // that the code was not taken, and Enter by hand still works after it.
    void aScanTakesNoTile_data() {
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("one scan") << QStringList{"6130000000017"};
        QTest::newRow("three scans") << QStringList{"6130000000017", "6130000000017", "6140000099995"};
        QTest::newRow("a space in the code") << QStringList{"AB 1234"};
    }
    void aScanTakesNoTile() {
        QFETCH(QStringList, codes);
        OpenChooser c;
        QVERIFY(c.ready());
        c.arrows("D");
        QVERIFY(!c.dialog.scanNote()->isVisible());
        for (const QString& code : codes) {
            c.keys.scan(code);
            QTest::qWait(20);
        }
        QCOMPARE(c.finished.count(), 0);
        QVERIFY(c.dialog.isVisible());
        QVERIFY(c.dialog.scanNote()->isVisible());
        QCOMPARE(c.dialog.scanNote()->text(),
                 QStringLiteral("Code scanné non ajouté : choisissez d'abord l'unité de vente, puis scannez-le à nouveau."));
        QCOMPARE(QApplication::focusWidget(), c.dialog.tileButtons()[1]);
        c.keys.enter(400);
        QCOMPARE(c.finished.count(), 1);
        QCOMPARE(c.chosen(), QStringLiteral("pack"));
    }

    // Tab from the last tile reaches "Annuler", and Enter there takes nothing.
    void enterOnCancelTakesNothing() {
        OpenChooser c;
        QVERIFY(c.ready());
        c.arrows("E");
        c.keys.key(Qt::Key_Tab, QStringLiteral("\t"), 300);
        QCOMPARE(QApplication::focusWidget(), c.dialog.cancelButton());
        c.keys.enter(400);
        QCOMPARE(c.finished.count(), 1);
        QCOMPARE(c.chosen(), QStringLiteral("none"));
    }

    // Long names and prices over a thousand: every line whole, at the usual text scale and the
    // largest, also once the scan note shows.
    void wholeAtEveryScale_data() { test::addTextScaleRows(); }
    void wholeAtEveryScale() {
        QFETCH(double, scale);
        test::TextScale textScale(scale);
        Product p = packsAndCartons();
        p.title = QStringLiteral("Jus d'orange pressé sans sucres ajoutés, brique de 1 litre, origine Blida");
        p.unit = QStringLiteral("brique");
        p.packName = QStringLiteral("Pack familial de six briques avec anse");
        p.cartonName = QStringLiteral("Carton grossiste palettisable");
        p.retailPrice = 1150;
        p.cartonPrice = 1248000;
        UnitChooserDialog dialog(p);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(cutLabels(dialog).isEmpty(), qPrintable(cutLabels(dialog).join("; ")));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        test::StampedKeys().scan("6130000000017");
        QVERIFY(dialog.scanNote()->isVisible());
        QVERIFY2(cutLabels(dialog).isEmpty(), qPrintable(cutLabels(dialog).join("; ")));
    }

    // A click on a tile's price takes that tile; a double click takes it once.
    void mouse_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("click") << false;
        QTest::newRow("double click") << true;
    }
    void mouse() {
        QFETCH(bool, doubleClick);
        OpenChooser c;
        QVERIFY(c.ready());
        QPushButton* carton = c.dialog.tileButtons()[2];
        const QList<QLabel*> labels = carton->findChildren<QLabel*>();
        const QPoint price = labels.last()->geometry().center();
        // Through the window, as the window system sends them: a double click is a click, then a
        // second press that comes as a double click.
        QWindow* window = c.dialog.windowHandle();
        const QPoint at = carton->mapTo(&c.dialog, price);
        if (doubleClick) QTest::mouseDClick(window, Qt::LeftButton, {}, at);
        else QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(c.finished.count(), 1);
        QCOMPARE(c.chosen(), QStringLiteral("carton"));
    }
};

KESTROVA_TEST(UnitChooserDialogTest)
#include "unit_chooser_dialog_test.moc"
