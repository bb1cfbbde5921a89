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
        QTest::addColumn<QString>("caller");
        QTest::addColumn<int>("repositoryLines");
        QTest::addColumn<int>("callerLines");
        QTest::newRow("no caller scope") << "plain" << 1 << 0;
        QTest::newRow("caller logs it itself") << "logs" << 0 << 1;
        QTest::newRow("swallowed between them") << "swallowed" << 1 << 0;
    }
    void aFailureIsLoggedOnce() {
        QFETCH(QString, caller);
        QFETCH(int, repositoryLines);
        QFETCH(int, callerLines);
        TestDatabase tdb;
        tdb.unjournaled().execute("DROP TABLE product_barcodes");
        tdb.unjournaled().execute("DROP TABLE products");
        LogCapture log;
        const auto lookup = [] { ProductRepository().findByBarcode("111"); };
        if (caller == "plain") {
            QVERIFY_THROWS_EXCEPTION(std::exception, lookup());
        } else {
            try {
                const Log::CallerLogs scope;
                if (caller == "swallowed") {
                    try {
                        lookup();
                    } catch (const std::exception&) {
                        // A service between them goes on without the failure.
                    }
                } else {
                    lookup();
                }
            } catch (const std::exception& e) {
                Log::failure("Till", "scan", e);
            }
        }
        QVERIFY(!Log::CallerLogs::isOpen());
        const QStringList repository = log.linesWith("[ProductRepository] findByBarcode error: ");
        QCOMPARE(repository.size(), repositoryLines);
        if (repositoryLines) QVERIFY2(repository.first().contains("products"), qPrintable(repository.first()));
        QCOMPARE(log.linesWith("[Till] scan error: ").size(), callerLines);
        QCOMPARE(log.linesWith(" error: ").size(), 1);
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
