#include "core/models/cart_item.h"
#include "features/pos/widgets/unit_chooser_dialog.h"

#include "test_registry.h"

#include <QTest>

using namespace kestrova;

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
};

KESTROVA_TEST(UnitChooserDialogTest)
#include "unit_chooser_dialog_test.moc"
