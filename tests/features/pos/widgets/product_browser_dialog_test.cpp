#include "features/pos/widgets/product_browser_dialog.h"

#include "core/utils/clock.h"
#include "test_database.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "test_registry.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

using namespace kestrova;

namespace {

// A catalogue of `count` products in title order, with categories that appear as pages load.
QList<Product> catalogue(int count) {
    QList<Product> products;
    for (int i = 0; i < count; ++i) {
        Product p;
        p.id = i + 1;
        p.title = QStringLiteral("Article %1").arg(i, 4, 10, QLatin1Char('0'));
        p.barcode = QStringLiteral("CODE%1").arg(i, 5, 10, QLatin1Char('0'));
        p.retailPrice = 10 + i;
        p.stockQty = i % 7 == 0 ? 0 : 12;
        if (i % 2 == 0) p.category = i < 100 ? QStringLiteral("epicerie") : QStringLiteral("Boissons");
        products << p;
    }
    return products;
}

// The catalogue stored in a fresh database, read back through the product repository.
void store(const QList<Product>& products) {
    DatabaseService::instance().adapter().transaction([&](DatabaseAdapter& tx) {
        for (Product p : products) {
            p.id.reset();
            p.createdAt = p.updatedAt = nowIso();
            tx.insert("products", p.toMap());
        }
    });
}

struct Catalogue {
    QList<Product> products;
    int reads = 0;
    bool fail = false;
    ProductBrowserDialog::PageLoader loader() {
        return [this](int limit, int page) {
            ++reads;
            if (fail) throw std::runtime_error("disk I/O error");
            return products.mid(page * limit, limit);
        };
    }
};

// Waits for the page being read, if one still is.
bool waitForPage(ProductBrowserDialog& dialog) {
    if (!dialog.isLoading()) return true;
    QSignalSpy loaded(&dialog, &ProductBrowserDialog::pageLoaded);
    return loaded.wait(2000);
}

} // namespace

class ProductBrowserDialogTest : public QObject {
    Q_OBJECT

private slots:
    void pagesOf250() {
        test::TestDatabase db;
        store(catalogue(250));
        ProductBrowserDialog dialog("DA", {});
        QCOMPARE(dialog.bodyState(), QStringLiteral("progress"));
        QVERIFY(waitForPage(dialog));
        QCOMPARE(dialog.shownCount(), 100);
        QVERIFY(dialog.offersMore());
        QCOMPARE(dialog.grid()->model()->rowCount(), 101);  // the "Charger plus" cell
        dialog.loadNextPage();
        QVERIFY(waitForPage(dialog));
        QCOMPARE(dialog.shownCount(), 200);
        dialog.loadNextPage();
        QVERIFY(waitForPage(dialog));
        QCOMPARE(dialog.shownCount(), 250);
        QVERIFY(!dialog.offersMore());
        QCOMPARE(dialog.grid()->model()->rowCount(), 250);
        QCOMPARE(dialog.shownProducts().first().title, QStringLiteral("Article 0000"));
        QCOMPARE(dialog.shownProducts().last().title, QStringLiteral("Article 0249"));
    }

    void exactlyOneFullPage() {
        test::TestDatabase db;
        store(catalogue(100));
        ProductBrowserDialog dialog("DA", {});
        QVERIFY(waitForPage(dialog));
        QVERIFY(dialog.offersMore());
        dialog.loadNextPage();
        QVERIFY(waitForPage(dialog));
        QCOMPARE(dialog.shownCount(), 100);
        QVERIFY(!dialog.offersMore());
        QCOMPARE(dialog.grid()->model()->rowCount(), 100);
        QCOMPARE(dialog.lastPage(), 1);
    }

    // A second tap on "Charger plus" while its page loads reads nothing more.
    void loadMoreWhileLoadingDoesNothing() {
        Catalogue c{catalogue(250)};
        ProductBrowserDialog dialog("DA", {}, nullptr, c.loader());
        QVERIFY(waitForPage(dialog));
        dialog.loadNextPage();
        dialog.loadNextPage();
        QVERIFY(waitForPage(dialog));
        QTest::qWait(20);
        QCOMPARE(c.reads, 2);
        QCOMPARE(dialog.lastPage(), 1);
    }

    void filters() {
        Catalogue c{catalogue(250)};
        c.products[3].title = QStringLiteral("Thé Vert Bio");
        ProductBrowserDialog dialog("DA", {}, nullptr, c.loader());
        QVERIFY(waitForPage(dialog));

        dialog.filterField()->setText(QStringLiteral("thé v"));  // case-insensitive on the title
        QCOMPARE(dialog.shownCount(), 1);
        dialog.filterField()->setText(QStringLiteral("code00010"));  // and on the main barcode
        QCOMPARE(dialog.shownCount(), 1);
        // Only a product not yet loaded matches: nothing shown, and no "Charger plus" either.
        dialog.filterField()->setText(QStringLiteral("Article 0150"));
        QCOMPARE(dialog.shownCount(), 0);
        QCOMPARE(dialog.bodyState(), QStringLiteral("empty"));
        dialog.filterField()->clear();
        QCOMPARE(dialog.shownCount(), 100);

        QCOMPARE(dialog.categories(), QStringList{"epicerie"});
        dialog.loadNextPage();
        QVERIFY(waitForPage(dialog));
        // The list grows as pages load, in character-code order (upper case first).
        QCOMPARE(dialog.categories(), (QStringList{"Boissons", "epicerie"}));
        QCOMPARE(dialog.categoryBox()->itemText(0), QStringLiteral("Toutes"));
        dialog.categoryBox()->setCurrentText(QStringLiteral("Boissons"));
        QCOMPARE(dialog.shownCount(), 50);
        for (const Product& p : dialog.shownProducts()) QCOMPARE(p.category.value_or(""), QStringLiteral("Boissons"));
        dialog.filterField()->setText(QStringLiteral("0198"));
        QCOMPARE(dialog.shownCount(), 1);
        dialog.filterField()->clear();
        dialog.categoryBox()->setCurrentIndex(0);
        QCOMPARE(dialog.shownCount(), 200);
        // The chosen category survives a further page.
        dialog.categoryBox()->setCurrentText(QStringLiteral("epicerie"));
        dialog.loadNextPage();
        QVERIFY(waitForPage(dialog));
        QCOMPARE(dialog.categoryBox()->currentText(), QStringLiteral("epicerie"));
        QCOMPARE(dialog.shownCount(), 50);
    }

    void failedLoadKeepsWhatWasLoaded() {
        Catalogue c{catalogue(250)};
        ProductBrowserDialog dialog("DA", {}, nullptr, c.loader());
        QVERIFY(waitForPage(dialog));
        c.fail = true;
        dialog.loadNextPage();
        QVERIFY(waitForPage(dialog));
        QVERIFY(!dialog.isLoading());
        QCOMPARE(dialog.shownCount(), 100);
        QCOMPARE(dialog.lastPage(), 0);
        QVERIFY(dialog.offersMore());
    }

    // A tap on a card hands its code on and shows its title; a second tap within 2 s replaces it,
    // and the strip goes 2 s after the last tap. Out-of-stock cards can be tapped too.
    void tappingCards() {
        Catalogue c{catalogue(30)};
        QStringList codes;
        QWidget till;
        till.resize(700, 500);
        till.show();
        auto* opened = new ProductBrowserDialog("DA", [&](const QString& code) { codes << code; }, nullptr, c.loader());
        ProductBrowserDialog& dialog = *opened;
        TapOutsideBarrier::open(opened, &till, true);
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(waitForPage(dialog));
        QCOMPARE(dialog.size(), QSize(int(700 * 0.9), int(500 * 0.85)));  // sized before it was shown

        QListView* grid = dialog.grid();
        const QRect first = grid->visualRect(grid->model()->index(0, 0));
        const QRect second = grid->visualRect(grid->model()->index(1, 0));
        QVERIFY(first.isValid() && second.left() > first.left());  // three columns, side by side
        QCOMPARE(grid->visualRect(grid->model()->index(3, 0)).top() > first.top(), true);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(codes, QStringList{"CODE00000"});  // stock 0: still added
        QCOMPARE(dialog.lastAddedTitle(), std::optional<QString>("Article 0000"));
        QVERIFY(dialog.confirmationStrip()->isVisible());
        // The second tap once the first one's strip has shown half its time: it shows its own
        // for the whole time.
        QTRY_VERIFY(dialog.confirmationLeftMs() < ProductBrowserDialog::kConfirmationMs / 2);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(codes, (QStringList{"CODE00000", "CODE00001"}));
        QCOMPARE(dialog.lastAddedTitle(), std::optional<QString>("Article 0001"));
        QVERIFY(dialog.confirmationLeftMs() > ProductBrowserDialog::kConfirmationMs / 2);
        QTRY_VERIFY(!dialog.lastAddedTitle());
        QTRY_VERIFY(!dialog.confirmationStrip()->isVisible());
        QVERIFY(dialog.isVisible());
    }
};

KESTROVA_TEST(ProductBrowserDialogTest)
#include "product_browser_dialog_test.moc"
