// The products tab: its cards, columns and cells, paging, the search, and create, edit, delete,
// export and import through the state holder.
#include "features/manager/tabs/products_tab.h"
#include "core/database/database_service.h"
#include "core/repositories/product_repository.h"
#include "core/utils/clock.h"
#include "core/utils/formatters.h"
#include "shared/theme/theme.h"
#include "features/manager/manager_provider.h"
#include "features/manager/widgets/csv_import_preview_dialog.h"
#include "features/manager/widgets/extra_barcode_dialog.h"
#include "features/manager/widgets/metric_card.h"
#include "features/manager/widgets/product_form_dialog.h"
#include "shared/widgets/confirm_dialog.h"
#include "shared/widgets/snack_bar.h"

#include "../back_office_fixture.h"
#include "test_database.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Finds an open dialog by type, since the tab hands none back to its caller. Hidden dialogs are
// passed over because a closed one can still exist for a while. The result is null when none is
// visible, and with two of one type open either could come back.
template <typename T> T* shownDialog() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// An absent bar reads as an empty text, so the tests can poll this until a message appears.
QString snack(QWidget* w) {
    SnackBar* bar = SnackBar::current(w);
    return bar ? bar->text() : QString();
}

// Many products in one transaction: `same` of them share one title placed across the first page's end.
void addMany(int count, int same) {
    const QString now = QStringLiteral("2026-01-01T00:00:00.000");
    // Rows go straight to the adapter inside a single transaction, which keeps twenty thousand
    // inserts quick.
    DatabaseService::instance().adapter().transaction([&](DatabaseAdapter& tx) {
        // With same = 60, rows 0 to 29 are "A produit", rows 30 to 89 share the title, and row 90
        // on is "Z produit 00090" and up. With same = 0 the first "Z" title is 00030.
        for (int i = 0; i < count; ++i) {
            Product p;
            p.barcode = QStringLiteral("BULK-%1").arg(i, 5, 10, QLatin1Char('0'));
            // "A…" titles sort first: 30 of them, then the shared title, then the rest.
            p.title = i < 30 ? QStringLiteral("A produit %1").arg(i, 2, 10, QLatin1Char('0'))
                     : i < 30 + same ? QStringLiteral("Même titre")
                                     : QStringLiteral("Z produit %1").arg(i, 5, 10, QLatin1Char('0'));
            p.retailPrice = 1500;
            p.stockQty = 10;
            // All rows carry the same timestamps, so rows that share a title can't be told apart
            // by date either.
            p.createdAt = p.updatedAt = now;
            tx.insert(QStringLiteral("products"), p.toMap());
        }
    });
}

} // namespace

// Each test gets a new database and manager from init, fills the catalogue, and then builds the
// tab through show(). Products stored behind the manager's back are brought in with
// loadProducts(true) before the tab is built. Dialogs are driven through their own fields and
// buttons, and results are read from the snack bar, the table model and the repository.
class ProductsTabTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> db_;
    // The tab is built on a reference to this object, so it must outlive tab_.
    std::unique_ptr<ManagerProvider> manager_;
    std::unique_ptr<ProductsTab> tab_;

    // Kept out of init so that a test can store its products and set the text scale before the tab
    // is built.
    ProductsTab& show() {
        tab_ = std::make_unique<ProductsTab>(*manager_);
        tab_->resize(1366, 700);
        tab_->show();
        return *tab_;
    }

private slots:
    void init() {
        db_ = std::make_unique<TestDatabase>();
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 30)));
        manager_ = std::make_unique<ManagerProvider>();
    }
    void cleanup() {
        // Teardown runs against the order of construction: the tab refers to the manager, and the
        // database stays until both are gone.
        tab_.reset();
        manager_.reset();
        Clock::reset();
        db_.reset();
    }

    // The pairs sit on both sides of each limit: 800 still gives five columns and 801 seven, 1200
    // still gives seven and 1201 nine.
    void columnsFollowTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("count");
        QTest::newRow("800") << 800 << 5;
        QTest::newRow("801") << 801 << 7;
        QTest::newRow("1200") << 1200 << 7;
        QTest::newRow("1201") << 1201 << 9;
    }
    void columnsFollowTheWidth() {
        QFETCH(int, width);
        QFETCH(int, count);
        QCOMPARE(ProductsTab::visibleColumns(width).size(), count);
    }

    void portionDesignation() {
        Product p;
        p.title = "Sirop de menthe";
        p.unit = "mL";
        p.stockQty = 1500;
        p.packQuantity = 30;
        p.purchasePrice = 12;
        // 1500 mL in packs of 30 make 50 doses, and the value is 50 × 12 = 600: the purchase price
        // counts per dose, not per mL.
        QCOMPARE(ProductsTab::portionLine(p),
                 QString("1500 mL → ~50 doses (÷30 mL/dose) · Valeur : ") + formatters::formatCurrency(600, QString()));
        // A pack quantity of zero gives no line, so there is never a division by it.
        p.packQuantity = 0;
        QVERIFY(ProductsTab::portionLine(p).isEmpty());
        // A product counted in pieces has no portion line even with a pack quantity set.
        p.unit = "pcs";
        p.packQuantity = 30;
        QVERIFY(ProductsTab::portionLine(p).isEmpty());
    }

    void cardsAndCells() {
        // Stock equals the minimum here, 12 and 12, to show that the low mark includes the limit
        // itself. The second product, 20 against 2, is the one that must stay unmarked.
        addCatalogueProduct("619000000000", "Coffret de thé vert à la menthe et aux agrumes, édition limitée", 12, 12, "pcs", 15000);
        addCatalogueProduct("L-1", "Huile 5 L", 20, 2, "L", 2400);
        manager_->loadProducts(true);
        ProductsTab& tab = show();
        QCOMPARE(tab.card(0)->value(), QString("2 références"));
        // 12 pieces and 20 litres are added together whatever their unit.
        QCOMPARE(tab.card(1)->value(), QString("32 unités"));
        QCOMPARE(tab.card(3)->value(), formatters::formatCurrency(manager_->totalStockValueAtRetail(), "DA"));
        // The comparison above would also hold if both sides were zero, so the amount itself is
        // checked too.
        QVERIFY(manager_->totalStockValueAtRetail() > 1000);
        QCOMPARE(tab.card(4)->value(), QString("1"));
        QAbstractItemModel* model = tab.table()->model();
        QCOMPARE(model->rowCount(), 2);
        // The row is found by its title, so the checks don't depend on the sort order. With two
        // rows, 1 - coffret is the other one.
        const int coffret = model->index(0, ProductsTab::TitleColumn).data().toString().startsWith("Coffret") ? 0 : 1;
        QCOMPARE(model->index(coffret, ProductsTab::StockColumn).data().toString(), QString("12.0"));
        QCOMPARE(model->index(coffret, ProductsTab::RetailColumn).data().toString(),
                 formatters::formatCurrency(15000, QString()).trimmed());
        // At its minimum the row is low: red background, red stock.
        QVERIFY(model->index(coffret, ProductsTab::TitleColumn).data(Qt::BackgroundRole).isValid());
        QVERIFY(!model->index(1 - coffret, ProductsTab::TitleColumn).data(Qt::BackgroundRole).isValid());
        QCOMPARE(model->index(coffret, ProductsTab::CategoryColumn).data().toString(), QString("—"));
        QCOMPARE(tab.table()->isColumnHidden(ProductsTab::CategoryColumn), false);
        // The amounts fit their cards.
        for (int i = 0; i < 5; ++i) QCOMPARE(tab.card(i)->shownValue(), tab.card(i)->value());
        // The portions card filters the loaded list.
        QTest::mouseClick(tab.card(4), Qt::LeftButton);
        QCOMPARE(model->rowCount(), 1);
        // A second click on the same card lifts the filter.
        QTest::mouseClick(tab.card(4), Qt::LeftButton);
        QCOMPARE(model->rowCount(), 2);
    }

    void anEmptyCatalogueSaysSo() {
        ProductsTab& tab = show();
        QVERIFY(tab.showsEmptyText());
    }

    // Twenty thousand products, sixty of one title across the first page's end: scrolling appends
    // each page once, and no product of the shared title is lost or repeated.
    void pagingAcrossASharedTitle() {
        addMany(20000, 60);
        manager_->loadProducts(true);
        ProductsTab& tab = show();
        // The first page ends at row 50, inside the shared titles at rows 30 to 89: 20 of them
        // fall on this page and 40 on the next.
        QCOMPARE(tab.table()->model()->rowCount(), 50);
        QScrollBar* bar = tab.table()->verticalScrollBar();
        // The scroll range is only known once the view has been laid out. With a maximum of 0 the
        // setValue below would move nothing and no page would load.
        QTRY_VERIFY(bar->maximum() > 0);
        int before = bar->maximum();
        bar->setValue(bar->maximum());
        QCOMPARE(tab.table()->model()->rowCount(), 100);
        // The range must have grown before the next jump, because setting the bar to the value it
        // already has would signal nothing.
        QTRY_VERIFY(bar->maximum() > before);
        before = bar->maximum();
        bar->setValue(bar->maximum());
        QCOMPARE(tab.table()->model()->rowCount(), 150);
        QTRY_VERIFY(bar->maximum() > before);
        QSet<qint64> ids;
        int shared = 0;
        for (const Product& p : manager_->products()) {
            ids.insert(*p.id);
            if (p.title == "Même titre") ++shared;
        }
        // 150 distinct ids over three pages of 50 mean that no row was repeated, and the 60 shared
        // titles below mean that none was skipped at the page's end.
        QCOMPARE(ids.size(), 150);
        QCOMPARE(shared, 60);
        // The view kept its place: rows were appended, not rebuilt.
        QVERIFY(bar->value() > 0);
    }

    void searchSendsOnlyTheLastText() {
        addCatalogueProduct("S-1", "Savon noir");
        addCatalogueProduct("S-2", "Shampooing");
        manager_->loadProducts(true);
        ProductsTab& tab = show();
        QTest::keyClicks(tab.searchField(), "sav");
        QCOMPARE(manager_->productSearchQuery(), QString());  // not before the pause
        // The fourth key arrives during the pause, so the query goes from empty to "savo" without
        // "sav" being sent.
        QTest::keyClicks(tab.searchField(), "o");
        QTRY_COMPARE(manager_->productSearchQuery(), QString("savo"));
        // "savo" finds "Savon noir", so the search ignores case.
        QCOMPARE(tab.table()->model()->rowCount(), 1);
        tab.searchField()->clear();
        QTRY_COMPARE(tab.table()->model()->rowCount(), 2);
    }

    // A search typed after scrolling down shows its first results, not the old list's offset.
    void aSearchShowsItsFirstResults() {
        addMany(120, 0);
        manager_->loadProducts(true);
        ProductsTab& tab = show();
        QScrollBar* bar = tab.table()->verticalScrollBar();
        // 400 has to lie within the range, or setValue would clamp it and the test would start
        // from another offset.
        QTRY_VERIFY(bar->maximum() > 400);
        bar->setValue(400);
        QTest::keyClicks(tab.searchField(), "Z produit");
        QTRY_COMPARE(manager_->productSearchQuery(), QString("Z produit"));
        QCOMPARE(tab.table()->model()->index(0, 0).isValid(), true);
        // The 30 "A produit" rows don't match, so the first result is number 00030.
        QCOMPARE(manager_->products().first().title, QString("Z produit 00030"));
        // The offset of 400 from the old list must be gone, or the first results would sit above
        // the visible part.
        QCOMPARE(bar->value(), 0);
    }

    void createStoresTheProductWithItsPendingCodes() {
        ProductsTab& tab = show();
        tab.openCreateDialog();
        auto* form = shownDialog<ProductFormDialog>();
        QVERIFY(form);
        form->field("barcodeField")->setText("new-1");
        form->field("titleField")->setText("Biscuits au beurre");
        form->field("purchasePriceField")->setText("1100");
        // A decimal comma is accepted: this is stored as 1450.5. The barcode typed in small
        // letters above is stored as "NEW-1".
        form->field("retailPriceField")->setText("1450,5");
        // The product has no id yet, so extra codes wait in the form until it is saved. One is
        // generated here and one typed in the dialog below, which makes two.
        form->generateVariantBarcode();
        form->openVariantDialog();
        auto* extra = shownDialog<ExtraBarcodeDialog>();
        extra->codeField()->setText("NEW-1-PACK");
        extra->confirm();
        QCOMPARE(form->pendingBarcodes().size(), 2);
        QVERIFY(form->save());
        QTRY_COMPARE(snack(&tab), QString("Produit créé avec succès"));
        const std::optional<Product> p = ProductRepository().findByBarcode("NEW-1");
        QVERIFY(p);
        QCOMPARE(p->retailPrice, 1450.5);
        // The two pending codes are now attached to the new product's id. The main barcode is not
        // counted among them.
        QCOMPARE(ProductRepository().getBarcodesForProduct(*p->id).size(), 2);
        QCOMPARE(tab.table()->model()->rowCount(), 1);
    }

    void aRefusedCreateStoresNothing() {
        addCatalogueProduct("TAKEN", "Déjà là");
        manager_->loadProducts(true);
        ProductsTab& tab = show();
        tab.openCreateDialog();
        auto* form = shownDialog<ProductFormDialog>();
        form->field("barcodeField")->setText("FREE-1");
        form->field("titleField")->setText("Nouveau");
        form->field("purchasePriceField")->setText("1");
        form->field("retailPriceField")->setText("2");
        form->generateVariantBarcode();
        // The variant was generated while the code was still free. Changing to a code already in
        // use makes the store refuse a product that has a pending code with it.
        form->field("barcodeField")->setText("TAKEN");
        // save() returns true once the form accepts its input. Whether the product was stored is
        // known only later, from the kind of snack bar.
        QVERIFY(form->save());
        QTRY_VERIFY(SnackBar::current(&tab) && SnackBar::current(&tab)->kind() == SnackBar::Kind::Error);
        QCOMPARE(ProductRepository().getTotalProductCount(), 1);
    }

    // The form writes the stock only as the change it made: a sale stored while it was open stays counted.
    void editKeepsSalesMadeWhileOpen() {
        const qint64 id = addCatalogueProduct("E-1", "Confiture d'abricot 370 g", 10, 2);
        manager_->loadProducts(true);
        ProductsTab& tab = show();
        tab.openEditDialog(0);
        auto* form = shownDialog<ProductFormDialog>();
        QVERIFY(form);
        ProductRepository().adjustStock(id, -3, "Vente");  // the till sells three meanwhile
        // The stock field is left alone, so its change is zero and the 7 left by the sale stay.
        // Writing back the 10 shown at opening would undo the sale.
        form->field("titleField")->setText("Confiture d'abricot 370 g bio");
        QVERIFY(form->save());
        QTRY_COMPARE(snack(&tab), QString("Produit mis à jour"));
        std::optional<Product> p = ProductRepository().findByBarcode("E-1");
        QCOMPARE(p->title, QString("Confiture d'abricot 370 g bio"));
        QCOMPARE(p->stockQty, 7.0);
        // Both edits end with the same message, so the old one must go or the second wait would
        // succeed at once.
        SnackBar::clearAll(&tab);
        tab.openEditDialog(0);
        form = shownDialog<ProductFormDialog>();
        ProductRepository().adjustStock(id, -1, "Vente");
        form->field("stockField")->setText("9");  // shown 7, counted 9: two more
        QVERIFY(form->save());
        QTRY_COMPARE(snack(&tab), QString("Produit mis à jour"));
        // The sale left 6 and the form adds 9 - 7 = 2, which gives 8 and not the 9 typed.
        QCOMPARE(ProductRepository().findByBarcode("E-1")->stockQty, 8.0);
    }

    void deleteAsksAndRefusesASoldProduct() {
        const qint64 sold = addCatalogueProduct("D-1", "Vendu");
        addCatalogueProduct("D-2", "Libre");
        // This stored sale refers to the product, which is what makes its deletion fail further
        // down.
        addStoredSale("2026-12-15T09:00:00.000", 1250, "cash", 0, sold);
        manager_->loadProducts(true);
        ProductsTab& tab = show();
        tab.confirmDelete(0);  // "Libre" sorts first
        auto* ask = shownDialog<ConfirmDialog>();
        QVERIFY(ask);
        ask->noButton()->click();
        // The refused dialog must be out of sight before the next one opens, or shownDialog could
        // return the old one.
        QTRY_VERIFY(!shownDialog<ConfirmDialog>());
        QCOMPARE(ProductRepository().getTotalProductCount(), 2);
        tab.confirmDelete(0);
        // The assignment is part of the polled expression, so ask is looked up again at each try
        // and holds the new dialog when the wait ends.
        QTRY_VERIFY((ask = shownDialog<ConfirmDialog>()));
        ask->yesButton()->click();
        QTRY_COMPARE(snack(&tab), QString("Produit supprimé"));
        SnackBar::clearAll(&tab);
        // "Libre" is gone, so row 0 is now "Vendu". The dialog still opens for a sold product, and
        // the refusal comes only after the yes button.
        tab.confirmDelete(0);
        QTRY_VERIFY((ask = shownDialog<ConfirmDialog>()));
        ask->yesButton()->click();
        QTRY_COMPARE(snack(&tab), QString("Impossible de supprimer : ce produit est référencé dans des ventes"));
        QVERIFY(ProductRepository().findByBarcode("D-1"));
    }

    void exportWritesTheInventory() {
        addCatalogueProduct("X-1", "Exporté");
        ProductsTab& tab = show();
        QTemporaryDir dir;
        tab.exportInventoryTo(dir.path());
        QTRY_VERIFY(!snack(&tab).isEmpty());  // written on a worker
        const QString text = snack(&tab);
        QVERIFY2(text.startsWith("CSV exporté : "), qPrintable(text));
        // The message ends with the path of the file, so the text after the prefix is used to look
        // for it on disk.
        QVERIFY(QFile::exists(text.mid(QString("CSV exporté : ").size())));
        SnackBar::clearAll(&tab);
        // The folder doesn't exist, so the write fails and the error has to come back from the
        // worker to the snack bar.
        tab.exportInventoryTo(dir.filePath("missing/folder"));
        QTRY_VERIFY(!snack(&tab).isEmpty());
        QVERIFY2(snack(&tab).startsWith("Erreur export : "), qPrintable(snack(&tab)));
    }

    void importAfterThePreview() {
        addCatalogueProduct("OLD-1", "Ancien");
        ProductsTab& tab = show();
        QTemporaryDir dir;
        const QString path = dir.filePath("import.csv");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // One code is new and one is already in the catalogue, hence one product on the import
        // button, and one imported and one ignored in the final message.
        f.write("barcode,title,purchase_price,retail_price\nN-1,Dattes Deglet Nour 1 kg,900,1350\nOLD-1,Ancien,1,2\n");
        // Closing flushes the buffered text, so the import reads the whole file.
        f.close();
        tab.importFrom(path);
        CsvImportPreviewDialog* preview = nullptr;
        QTRY_VERIFY((preview = shownDialog<CsvImportPreviewDialog>()));
        // The preview opens before the file has been read, so its button text is checked only once
        // loading is over.
        QTRY_VERIFY(!preview->isLoading());
        QCOMPARE(preview->importButton()->text(), QString("Importer 1 produit"));
        preview->importButton()->click();
        QTRY_COMPARE(snack(&tab), QString("Import terminé — Importés: 1, Ignorés: 1"));
        QVERIFY(ProductRepository().findByBarcode("N-1"));
        // The test doesn't reload the list after the import: the tab has to show the new row by
        // itself.
        QCOMPARE(tab.table()->model()->rowCount(), 2);
    }

    // At 1366 pixels and every text scale, the codes, prices and quantities show whole in their
    // columns, the action buttons stand in the view without a sideways scroll, and a portion
    // product's three lines fit its row.
    void codesAndAmountsAreWhole_data() { addTextScaleRows(); }
    void codesAndAmountsAreWhole() {
        QFETCH(double, scale);
        // Set before the tab is built, so its columns are measured at this scale from the start.
        const TextScale textScale(scale);
        // The long title competes for width with the large amounts, and it must be the title that
        // gives way.
        addCatalogueProduct("6130000011035", QString("Huile d'olive vierge extra ").repeated(5), 12345.5, 20000, "pcs", 1234567.89);
        addCatalogueProduct("6140000099995", "Eau minérale", 2, 5, "pcs", 45);
        Product portion;
        portion.barcode = "3760000000017";
        portion.title = "Sirop de menthe";
        portion.unit = "mL";
        portion.stockQty = 1500;
        portion.packQuantity = 30;
        portion.retailPrice = 250;
        ProductRepository().create(portion);
        manager_->loadProducts(true);
        ProductsTab& tab = show();
        QTableView* table = tab.table();
        QTRY_COMPARE(table->model()->rowCount(), 3);
        QApplication::processEvents();
        // A maximum of 0 means that the columns together are no wider than the view.
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
        const QRect viewport = table->viewport()->rect();
        const int actions = ProductsTab::ActionsColumn;
        QVERIFY(table->columnViewportPosition(actions) + table->columnWidth(actions) <= viewport.width());
        QVERIFY(table->columnWidth(actions) >= 3 * 30 + 20);
        QHeaderView* header = table->horizontalHeader();
        int portions = 0;
        for (int row = 0; row < 3; ++row) {
            for (int c : {ProductsTab::CodeColumn, ProductsTab::PurchaseColumn, ProductsTab::RetailColumn, ProductsTab::TaxColumn,
                          ProductsTab::StockColumn, ProductsTab::MinColumn}) {
                const QModelIndex index = table->model()->index(row, c);
                const QVariant font = index.data(Qt::FontRole);
                // A cell may bring its own font through the model. The table's font applies only
                // where it gives none, and measuring with the wrong one would give a false width.
                const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table->font());
                const QString text = index.data().toString();
                QVERIFY2(table->columnWidth(c) >= metrics.horizontalAdvance(text) + 8, qPrintable(text));
                // A column wide enough for its cells could still cut its heading, so that is
                // measured as well.
                QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(header->model()->headerData(c, Qt::Horizontal).toString()));
            }
            // Table rows and the manager's products are matched by position, which holds as long
            // as the model shows the list unfiltered and in the same order.
            if (!ProductsTab::portionLine(manager_->products()[row]).isEmpty()) {
                // Three lines of text at sizes 13, 11 and 10, each measured at the current scale,
                // plus 10 pixels.
                const int lines = QFontMetrics(theme::scaledFont(13)).height() + QFontMetrics(theme::scaledFont(11)).height() +
                                  QFontMetrics(theme::scaledFont(10, QFont::DemiBold)).height() + 10;
                QVERIFY2(table->rowHeight(row) >= lines, qPrintable(QString::number(table->rowHeight(row))));
                ++portions;
            }
        }
        // Shows that the row height was really checked, for the one portion product.
        QCOMPARE(portions, 1);
    }

    // The text scale raised in the settings while the tab is alive: the columns are measured again.
    void aNewScaleMeasuresTheColumnsAgain() {
        addCatalogueProduct("6130000011035", "Huile d'olive", 12345.5, 5, "pcs", 1234567.89);
        manager_->loadProducts(true);
        ProductsTab& tab = show();
        QTableView* table = tab.table();
        QTRY_COMPARE(table->model()->rowCount(), 1);
        // Measured at the normal scale, to have a width to compare with after the change.
        const int before = table->columnWidth(ProductsTab::CodeColumn);
        const TextScale large(1.6);
        // The font is read after the scale was raised, so the width asked for below is that of the
        // larger text.
        const QFontMetrics code(table->model()->index(0, ProductsTab::CodeColumn).data(Qt::FontRole).value<QFont>());
        // The columns may be measured again only when later events run, so the width is polled
        // instead of read once.
        QTRY_VERIFY(table->columnWidth(ProductsTab::CodeColumn) >= code.horizontalAdvance("6130000011035") + 8);
        QVERIFY(table->columnWidth(ProductsTab::CodeColumn) > before);
        const QString price = table->model()->index(0, ProductsTab::RetailColumn).data().toString();
        QTRY_VERIFY(table->columnWidth(ProductsTab::RetailColumn) >= table->fontMetrics().horizontalAdvance(price) + 8);
        // The wider columns must still fit the view without a sideways scroll.
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    }
};

KESTROVA_TEST(ProductsTabTest)
#include "products_tab_test.moc"
