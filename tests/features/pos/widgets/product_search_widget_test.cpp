#include "features/pos/widgets/product_search_widget.h"

#include "core/repositories/product_repository.h"
#include "shared/theme/theme.h"
#include "test_database.h"
#include "test_registry.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

using namespace kestrova;

namespace {

Product product(const QString& title, const QString& code, double price, double stock) {
    Product p;
    p.title = title;
    p.barcode = code;
    p.retailPrice = price;
    p.stockQty = stock;
    return p;
}

// A till window with the search widget over the real repository, counting its queries. The
// searches run on the widget's worker: `beforeSearch` runs there first (a test holds a search
// with it), and the queries are read under the lock.
struct Till {
    test::TestDatabase db;
    QWidget window;
    QLineEdit* other = nullptr;
    ProductSearchWidget* search = nullptr;
    QStringList picked;
    std::function<void(const QString&)> beforeSearch;
    mutable QMutex mutex;
    QStringList asked;

    QStringList queries() const {
        QMutexLocker lock(&mutex);
        return asked;
    }

    explicit Till(const QString& engine = QStringLiteral("sqlite")) : db(engine) {
        ProductRepository repo;
        for (int i = 0; i < 20; ++i)
            repo.create(product(QStringLiteral("Biscuit %1").arg(QChar('T' - i)), QStringLiteral("BIS%1").arg(i), 100 + i, i));
        repo.create(product("Café moulu 250 g", "3017620422003", 350, 12));
        repo.create(product("Thé vert", "6111111111111", 180, -2));

        auto* layout = new QVBoxLayout(&window);
        search = new ProductSearchWidget(
            "DA", [this](const QString& code) { picked << code; }, &window, [this](DatabaseAdapter& adapter, const QString& text) {
                {
                    QMutexLocker lock(&mutex);
                    asked << text;
                }
                if (beforeSearch) beforeSearch(text);
                return ProductRepository(adapter).searchByNameOrBarcode(text);
            });
        other = new QLineEdit(&window);
        layout->addWidget(search);
        layout->addWidget(other);
        layout->addStretch(1);
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        search->field()->setFocus();
    }

    void type(const QString& text) { QTest::keyClicks(search->field(), text); }
    QRect rowRect(int row) const {
        QListView* list = search->dropdown();
        return list->visualRect(list->model()->index(row, 0));
    }
};

} // namespace

class ProductSearchWidgetTest : public QObject {
    Q_OBJECT

private slots:
    // A second keystroke within 300 ms restarts the wait: one query, with the whole text.
    void debounceGivesOneQuery() {
        Till t;
        t.type("c");
        QVERIFY(t.search->isSearchPending());
        t.type("a");  // within the pause: it starts again
        QVERIFY(t.queries().isEmpty());
        QTRY_COMPARE(t.queries(), QStringList{"ca"});
        QVERIFY(!t.search->isSearchPending());  // nothing more to come
        QTRY_VERIFY(t.search->isDropdownOpen());  // the worker answers after it was asked
        QCOMPARE(t.search->results().size(), 1);
        QCOMPARE(t.search->results().first().title, QStringLiteral("Café moulu 250 g"));
    }

    void oneLetterIsEnough() {
        Till t;
        t.type("b");
        QTRY_COMPARE(t.queries(), QStringList{"b"});
        // 20 biscuits match: the first 8 by title.
        QTRY_COMPARE(t.search->results().size(), 8);
        QCOMPARE(t.search->results().first().title, QStringLiteral("Biscuit A"));
        QCOMPARE(t.search->results().last().title, QStringLiteral("Biscuit H"));
    }

    // Enter searches at once with the trimmed text and the pending timer never fires.
    void enterSearchesAtOnce() {
        Till t;
        t.type("  vert ");
        QTest::keyClick(t.search->field(), Qt::Key_Return);
        QVERIFY(!t.search->isSearchPending());  // asked by Enter, not by the end of the pause
        QTRY_COMPARE(t.queries(), QStringList{"vert"});
        QTRY_VERIFY(t.search->isDropdownOpen());  // the worker answers after it was asked
    }

    void enterOnBlankDoesNothing() {
        Till t;
        t.type("   ");
        QTest::keyClick(t.search->field(), Qt::Key_Return);
        QVERIFY(!t.search->isSearchPending());
        QVERIFY(t.queries().isEmpty());  // Enter cancelled the wait and found nothing to search
    }

    void clearingClosesWithoutSearch() {
        Till t;
        t.type("caf");
        QTRY_VERIFY(t.search->isDropdownOpen());
        const int before = t.queries().size();
        t.search->field()->selectAll();
        QTest::keyClick(t.search->field(), Qt::Key_Backspace);
        QVERIFY(!t.search->isDropdownOpen());
        QVERIFY(!t.search->isSearchPending());
        QCOMPARE(t.queries().size(), before);
    }

    void nothingFoundClosesTheList() {
        Till t;
        t.type("caf");
        QTRY_VERIFY(t.search->isDropdownOpen());
        t.type("zzz");
        QTRY_COMPARE(t.queries().size(), 2);
        QTRY_VERIFY(!t.search->isDropdownOpen());
    }

    void dropdownFloatsUnderTheField() {
        Till t;
        t.type("b");
        QTRY_VERIFY(t.search->isDropdownOpen());
        QWidget* overlay = t.search->dropdown()->parentWidget();
        QCOMPARE(overlay->parentWidget(), &t.window);
        const QPoint fieldBottomLeft = t.search->field()->mapTo(&t.window, QPoint(0, t.search->field()->height()));
        QCOMPARE(overlay->x(), fieldBottomLeft.x());
        QCOMPARE(overlay->y(), fieldBottomLeft.y() + 4);
        QCOMPARE(overlay->width(), t.search->field()->width());
        QVERIFY(overlay->height() <= 370);
        QCOMPARE(QApplication::focusWidget(), t.search->field());  // the keyboard stays in the field
        t.type("i");
        QCOMPARE(t.search->field()->text(), QStringLiteral("bi"));
    }

    // The list is as tall as its rows, up to 360 pixels, in the till's own style: it covers no
    // more of the till than its rows and scrolls only past the limit.
    void dropdownIsAsTallAsItsRows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::newRow("one") << "Biscuit T" << 1;
        QTest::newRow("three") << "0" << 3;  // a title and two codes
        QTest::newRow("eight, past the limit") << "b" << 8;
    }
    void dropdownIsAsTallAsItsRows() {
        QFETCH(QString, text);
        QFETCH(int, rows);
        // The till's style for this test alone, whatever it ends with.
        struct Styled {
            QFont font = qApp->font();
            Styled() { theme::apply(1.0); }
            ~Styled() {
                qApp->setStyleSheet(QString());
                qApp->setFont(font);
            }
        } styled;
        Till t;
        theme::useDarkTheme(&t.window);
        t.type(text);
        QTRY_VERIFY(t.search->isDropdownOpen());
        QListView* list = t.search->dropdown();
        QCOMPARE(list->model()->rowCount(), rows);
        QTRY_VERIFY(list->isVisible());
        const int rowsHeight = t.rowRect(rows - 1).bottom() + 1 - t.rowRect(0).top();
        const int limit = 360;
        const QWidget* overlay = list->parentWidget();
        if (rowsHeight <= limit) {
            QCOMPARE(list->verticalScrollBar()->maximum(), 0);
            QVERIFY2(list->viewport()->height() >= rowsHeight, qPrintable(QString::number(list->viewport()->height())));
            QVERIFY2(overlay->height() <= rowsHeight + 12, qPrintable(QString::number(overlay->height())));
        } else {
            QCOMPARE(list->viewport()->height(), limit);
            QVERIFY(list->verticalScrollBar()->maximum() > 0);
        }
    }

    // The focus leaves the field and a row is tapped within 200 ms: it is still chosen. An
    // out-of-stock product can be chosen too.
    void rowChosenWithinFocusLoss() {
        Till t;
        t.type("vert");
        QTRY_VERIFY(t.search->isDropdownOpen());
        t.other->setFocus();  // the tap comes before the list's delay runs out
        QVERIFY(t.search->isDropdownOpen());
        QTest::mouseClick(t.search->dropdown()->viewport(), Qt::LeftButton, {}, t.rowRect(0).center());
        QCOMPARE(t.picked, QStringList{"6111111111111"});
        QVERIFY(!t.search->isDropdownOpen());
        QVERIFY(t.search->field()->text().isEmpty());
        QVERIFY(t.search->results().isEmpty());
        QVERIFY(!t.search->field()->hasFocus());
    }

    void focusLossClosesAfterTheDelay() {
        Till t;
        t.type("b");
        QTRY_VERIFY(t.search->isDropdownOpen());
        t.other->setFocus();
        QVERIFY(t.search->isDropdownOpen());  // until the delay runs out
        QTRY_VERIFY(!t.search->isDropdownOpen());
        QVERIFY(t.picked.isEmpty());
    }

    // Typing then leaving the field at once cancels the pending search.
    void focusLossCancelsThePendingSearch() {
        Till t;
        t.type("caf");
        t.other->setFocus();
        QVERIFY(!t.search->isSearchPending());
        QVERIFY(t.queries().isEmpty());
    }

    void escapeClearsAndDoesNotCancelTheSale() {
        Till t;
        int cancels = 0;
        auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), &t.window);
        connect(cancel, &QShortcut::activated, [&] { ++cancels; });
        t.type("b");
        QTRY_VERIFY(t.search->isDropdownOpen());
        t.type("i");
        QTest::keyClick(t.search->field(), Qt::Key_Escape);
        QCOMPARE(cancels, 0);
        QVERIFY(!t.search->isDropdownOpen());
        QVERIFY(t.search->field()->text().isEmpty());
        QVERIFY(!t.search->field()->hasFocus());
        QVERIFY(!t.search->isSearchPending());
        QCOMPARE(t.queries(), QStringList{"b"});  // the pending "bi" was dropped
    }

    // A failing search closes the list of the older text: it never stays open under the new one.
    void aFailedSearchClosesTheList() {
        Till t;
        t.type("b");
        QTRY_VERIFY(t.search->isDropdownOpen());
        test::TestDatabase other;  // a fresh database without products...
        other.adapter().execute("DROP TABLE product_barcodes");  // ...where the search statement fails
        t.type("i");
        QTRY_COMPARE(t.search->searchState(), ProductSearchWidget::SearchState::Failed);
        QCOMPARE(t.queries().size(), 2);
        QVERIFY(!t.search->isDropdownOpen());
        QVERIFY(t.search->results().isEmpty());
    }

    // A search held on its worker while the cashier types on: the till takes the keys meanwhile,
    // the newer text waits for the worker, and the older text's answer, which comes back after
    // the newer text was asked, is never shown.
    void anOlderTextsLateAnswerIsDropped() {
        Till t;
        QSemaphore held, release;
        t.beforeSearch = [&](const QString& text) {
            if (text != QLatin1String("b")) return;
            held.release();
            release.tryAcquire(1, 5000);
        };
        QStringList shown;  // the first row of every answer taken
        connect(t.search, &ProductSearchWidget::searchFinished, [&] { shown << t.search->results().value(0).title; });
        t.type("b");
        QTRY_COMPARE(held.available(), 1);
        QCOMPARE(t.search->searchState(), ProductSearchWidget::SearchState::Searching);
        t.search->field()->selectAll();
        t.type("vert");
        QCOMPARE(t.search->field()->text(), QStringLiteral("vert"));
        QTest::qWait(ProductSearchWidget::kDebounceMs + 100);  // "vert" is asked, "b" still held
        QCOMPARE(t.queries(), QStringList{"b"});
        release.release();
        QTRY_COMPARE(t.queries(), (QStringList{"b", "vert"}));
        QTRY_COMPARE(shown, QStringList{QStringLiteral("Thé vert")});
        QTest::qWait(100);
        QCOMPARE(shown, QStringList{QStringLiteral("Thé vert")});
        QVERIFY(t.search->isDropdownOpen());
        QCOMPARE(t.search->searchState(), ProductSearchWidget::SearchState::Idle);
    }

    // An answer that comes back after the field was cleared opens nothing over the empty field.
    void clearingDropsTheRunningSearch() {
        Till t;
        QSemaphore held, release;
        t.beforeSearch = [&](const QString&) {
            held.release();
            release.tryAcquire(1, 5000);
        };
        t.type("b");
        QTRY_COMPARE(held.available(), 1);
        t.search->field()->selectAll();
        QTest::keyClick(t.search->field(), Qt::Key_Backspace);
        release.release();
        QTest::qWait(200);
        QVERIFY(!t.search->isDropdownOpen());
        QVERIFY(t.search->results().isEmpty());
        QCOMPARE(t.search->searchState(), ProductSearchWidget::SearchState::Idle);
    }

    // The search reads over a connection of its own to the local file, and closing the store (as
    // a restore does before it replaces the file) closes that connection too.
    void theSearchConnectionGoesWithTheStore() {
        Till t;
        const QString path = QFileInfo(t.db.localPath()).canonicalFilePath();
        const auto handles = [&] {
            int n = 0;
            const QDir fds(QStringLiteral("/proc/self/fd"));
            for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                if (QFile::symLinkTarget(fds.filePath(fd)) == path) ++n;
            return n;
        };
        const int till = handles();
        t.type("b");
        QTRY_VERIFY(t.search->isDropdownOpen());
        QCOMPARE(handles(), till + 1);
        t.db.service().close();
        QCOMPARE(handles(), 0);
    }
};

KESTROVA_TEST(ProductSearchWidgetTest)
#include "product_search_widget_test.moc"
