// A repository's failure is logged once: by the repository when its caller only passes it on, by
// the caller alone when it logs failures with its own tag; an operation that swallows its failure
// always logs it.
#include "core/repositories/product_repository.h"
#include "core/repositories/unknown_product_repository.h"
#include "core/utils/log.h"
#include "log_capture.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using namespace kestrova::test;

class RepositoryLoggingTest : public QObject {
    Q_OBJECT
private slots:
    void aFailureIsLoggedOnce_data() {
        QTest::addColumn<bool>("callerLogs");
        QTest::addColumn<int>("repositoryLines");
        QTest::newRow("caller passes it on") << false << 1;
        QTest::newRow("caller logs it itself") << true << 0;
    }
    void aFailureIsLoggedOnce() {
        QFETCH(bool, callerLogs);
        QFETCH(int, repositoryLines);
        TestDatabase tdb;
        tdb.unjournaled().execute("DROP TABLE product_barcodes");
        tdb.unjournaled().execute("DROP TABLE products");
        LogCapture log;
        {
            std::optional<Log::CallerLogs> scope;
            if (callerLogs) scope.emplace();
            QVERIFY_THROWS_EXCEPTION(std::exception, ProductRepository().findByBarcode("111"));
        }
        const QStringList lines = log.linesWith("[ProductRepository] findByBarcode error: ");
        QCOMPARE(lines.size(), repositoryLines);
        if (repositoryLines) QVERIFY2(lines.first().contains("products"), qPrintable(lines.first()));
        // The scope ends with the caller: the next failure outside it is the repository's to log.
        QVERIFY(!Log::CallerLogs::isOpen());
        QVERIFY_THROWS_EXCEPTION(std::exception, ProductRepository().findByBarcode("222"));
        QCOMPARE(log.linesWith("[ProductRepository] findByBarcode error: ").size(), repositoryLines + 1);
    }

    // Swallowed failures have no caller to log them: their line stays, scope or not.
    void aSwallowedFailureIsAlwaysLogged() {
        TestDatabase tdb;
        tdb.unjournaled().execute("DROP TABLE unknown_products");
        LogCapture log;
        const Log::CallerLogs scope;
        QCOMPARE(UnknownProductRepository().getPendingCount(), qint64(0));
        UnknownProductRepository().deletePendingRecord(7, false);
        QCOMPARE(log.linesWith("[UnknownProductRepository] getPendingCount error: ").size(), 1);
        QCOMPARE(log.linesWith("[UnknownProductRepository] deletePendingRecord error: ").size(), 1);
    }
};

KESTROVA_TEST(RepositoryLoggingTest)
#include "repository_logging_test.moc"
