// The unreferenced products tab: the groups, and completing a code's product into the catalogue.
#include "features/manager/tabs/unreferenced_products_tab.h"
#include "core/repositories/product_repository.h"
#include "core/repositories/unknown_product_repository.h"
#include "core/utils/formatters.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/product_form_dialog.h"
#include "shared/theme/theme.h"
#include "shared/widgets/snack_bar.h"

#include "../back_office_fixture.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

namespace {
// Looks through all widgets, not just top-level ones, so a dialog is found whatever its parent.
// Hidden dialogs are skipped, and null means none is on screen, so callers verify the result
// before using it.
template <typename T> T* shownDialog() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}
} // namespace

// Each test starts from its own database and provider, records sales with sold(), then opens the
// tab with show() and drives it through addToStock(). Results are read from both sides: the rows
// and messages of the tab, and the groups and counts of the provider.
class UnreferencedProductsTabTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    // Declared between the database and the tab because members are destroyed in reverse order:
    // the tab goes first, then the provider it was built on, then the database.
    std::unique_ptr<ManagerProvider> manager_;
    std::unique_ptr<UnreferencedProductsTab> tab_;

    // The tab stays owned by tab_, so the returned reference holds until cleanup() or another
    // show(). Its rows are not there yet on return, which is why callers poll the row count.
    UnreferencedProductsTab& show() {
        tab_ = std::make_unique<UnreferencedProductsTab>(*manager_);
        tab_->resize(1366, 700);
        tab_->show();
        return *tab_;
    }
    // A code sold at the till: its record, and the product the till made under it.
    void sold(const QString& code, double qty, double price, bool makeProduct = true) {
        // Each call writes a new record, even for a code already sold, so three calls with "U-1"
        // give three sales to group.
        const qint64 id = UnknownProductRepository().insertPending("Divers", code, qty, price);
        UnknownProductRepository().markSold(id, false, qty, price);  // a record of the local file
        // The product is made once per code, since a second sale finds the first one's product.
        // With makeProduct false the code stays without a product, the case
        // aCodeWithoutItsProductStays() needs.
        if (makeProduct && !ProductRepository().findByBarcode(code)) addCatalogueProduct(code, "Divers", 0, 0, "pcs", price);
    }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        manager_ = std::make_unique<ManagerProvider>();
    }
    // Releases in the reverse order of init(), so the tab never outlives its provider, nor the
    // provider its database.
    void cleanup() {
        tab_.reset();
        manager_.reset();
        db_.reset();
    }

    void nothingPending() {
        UnreferencedProductsTab& tab = show();
        QTRY_VERIFY(tab.showsEmptyText());
    }

    void oneGroupPerCode() {
        sold("U-1", 1, 1500);
        sold("U-1", 2, 1500);
        sold("U-1", 0.5, 1600);
        UnreferencedProductsTab& tab = show();
        QTRY_COMPARE(tab.list()->model()->rowCount(), 1);  // loaded after the first frame
        // The three sales fold into one group: 1 + 2 + 0.5 gives the quantity 3.5, and the price
        // kept is the 1600 of the last sale, not the 1500 of the first two.
        const UnknownProductGroup g = manager_->unknownProductGroups().first();
        QCOMPARE(g.saleCount, 3);
        QCOMPARE(UnreferencedProductsTab::detailText(g.scannedBarcode, g.totalQty, g.lastUnitPrice, g.saleCount),
                 QString("Code-barres : U-1\nQuantité vendue : 3.5 · Dernier prix : ") +
                     formatters::formatCurrency(1600, "DA") + " · 3 vente(s)");
        // A whole quantity keeps one decimal, so 3 reads "3.0". The section after the line break
        // is cut at 22 characters, just past the quantity, which leaves the price out of the
        // comparison.
        QCOMPARE(UnreferencedProductsTab::detailText("X", 3, 0, 1).section('\n', 1).left(22), QString("Quantité vendue : 3.0 "));
    }

    void aCodeWithoutItsProductStays() {
        sold("U-2", 1, 800, false);
        UnreferencedProductsTab& tab = show();
        QTRY_COMPARE(tab.list()->model()->rowCount(), 1);
        tab.addToStock("U-2");
        QVERIFY(SnackBar::current(&tab));
        QCOMPARE(SnackBar::current(&tab)->text(), QString("Produit introuvable pour ce code-barres"));
        QCOMPARE(manager_->unknownProductGroups().size(), 1);
    }

    void cancellingChangesNothing() {
        sold("U-3", 1, 800);
        UnreferencedProductsTab& tab = show();
        QTRY_COMPARE(tab.list()->model()->rowCount(), 1);
        tab.addToStock("U-3");
        // The form must already be visible when addToStock() returns. If the call blocked until
        // the form closed, the test could not reach reject().
        auto* form = shownDialog<ProductFormDialog>();
        QVERIFY(form);
        form->reject();
        // Lets the event loop run for 50 ms, so that a group removed by work queued after the
        // rejection would show in the next check.
        QTest::qWait(50);
        QCOMPARE(manager_->unknownProductGroups().size(), 1);
    }

    // The group of the scanned code leaves, even when the product now carries another code.
    void addingToStockMarksTheScannedCode() {
        // Three pending records in two groups: two sales under "U-4" and one under "U-5".
        // Completing "U-4" must take both of its records and leave one group with one record.
        sold("U-4", 1, 2200);
        sold("U-4", 1, 2200);
        sold("U-5", 1, 300);
        // The pending count comes from a summary that has to be loaded first. The test does not
        // load it again after the save, so the count of 1 checked later also shows that saving
        // refreshed it.
        manager_->loadUnknownProductsSummary();
        QCOMPARE(manager_->pendingUnknownProductsCount(), 3);
        UnreferencedProductsTab& tab = show();
        QTRY_COMPARE(tab.list()->model()->rowCount(), 2);
        tab.addToStock("U-4");
        auto* form = shownDialog<ProductFormDialog>();
        // Editing mode shows that the form opened on the product the till made, not on a blank
        // one.
        QVERIFY(form && form->isEditing());
        form->field("barcodeField")->setText("6190000000002");
        form->field("titleField")->setText("Plateau de service en bois d'olivier fait main");
        form->field("purchasePriceField")->setText("1500");
        form->field("stockField")->setText("6");
        QVERIFY(form->save());
        QTRY_VERIFY(SnackBar::current(&tab));
        QCOMPARE(SnackBar::current(&tab)->text(), QString("Produit ajouté au stock"));
        QCOMPARE(manager_->unknownProductGroups().size(), 1);
        QCOMPARE(manager_->pendingUnknownProductsCount(), 1);
        // Found under the new code, the product holds the 6 typed in the form: the 2 units already
        // sold under "U-4" are not taken off.
        const std::optional<Product> p = ProductRepository().findByBarcode("6190000000002");
        QVERIFY(p);
        QCOMPARE(p->stockQty, 6.0);
        QCOMPARE(p->purchasePrice, 1500.0);
    }

    // At every text scale the card's button shows "Ajouter au stock" whole inside the card, and the
    // card is high enough for its title and its two lines of details.
    void cardsAreWhole_data() { addTextScaleRows(); }
    void cardsAreWhole() {
        QFETCH(double, scale);
        // Made before the tab so that the card is laid out at this scale, and named so that it
        // lives until the measurements are done.
        const TextScale textScale(scale);
        sold("6130009000168", 25, 1234567.89);
        UnreferencedProductsTab& tab = show();
        QTRY_COMPARE(tab.list()->model()->rowCount(), 1);
        // Handles pending layout and paint events before the rectangles are read.
        QApplication::processEvents();
        const QRect card = tab.list()->visualRect(tab.list()->model()->index(0, 0));
        const QRect button = tab.addButtonRect(0);
        QVERIFY(card.contains(button));
        QVERIFY(tab.list()->viewport()->rect().contains(button));
        // The label is measured in the demi-bold 13 font, with 12 pixels more for the space around
        // it.
        QVERIFY(button.width() >= QFontMetrics(theme::scaledFont(13, QFont::DemiBold)).horizontalAdvance("Ajouter au stock") + 12);
        // One bold title line and two detail lines, all at the current scale. The check below asks
        // for 20 pixels beyond their sum.
        const int lines = QFontMetrics(theme::scaledFont(14, QFont::Bold)).height() + 2 * QFontMetrics(theme::scaledFont(12)).height();
        QVERIFY2(card.height() >= lines + 20, qPrintable(QString("%1 < %2").arg(card.height()).arg(lines + 20)));
    }
};

KESTROVA_TEST(UnreferencedProductsTabTest)
#include "unreferenced_products_tab_test.moc"
