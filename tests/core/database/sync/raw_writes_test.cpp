#include "core/database/sync/raw_writes.h"
#include "test_registry.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace kestrova;

// The journal refuses a raw write whose text is not registered to the letter, so a statement
// written out again at a call site works online and fails offline the day it drifts by a space.
class RawWritesTest : public QObject {
    Q_OBJECT
private slots:
    void statementIsWrittenOnceInTheProgram_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("stock lowered") << RawWrites::kLowerStock;
        QTest::newRow("stock raised") << RawWrites::kRaiseStock;
        QTest::newRow("points moved") << RawWrites::kAddLoyaltyPoints;
        QTest::newRow("total spent") << RawWrites::kAddTotalSpent;
        QTest::newRow("loyalty detached") << RawWrites::kDetachLoyaltyFromSale;
        QTest::newRow("return lines of a sale") << RawWrites::kDeleteReturnLinesOfSale;
    }
    void statementIsWrittenOnceInTheProgram() {
        QFETCH(QString, sql);
        const RawWrites::Statement* registered = RawWrites::find(sql);
        QVERIFY(registered);
        QCOMPARE(registered->table, RawWrites::tableOf(sql));

        const QString source = qEnvironmentVariable("KESTROVA_SOURCE_DIR");
        if (source.isEmpty()) QSKIP("KESTROVA_SOURCE_DIR is not set (ctest sets it)");
        // The opening of the statement is enough to find a copy, also one split over two literals.
        const QString opening = sql.left(60);
        QStringList copies;
        QDirIterator it(source + "/src", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith("/sync/raw_writes.cpp")) continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            if (QString::fromUtf8(file.readAll()).contains(opening)) copies << path.mid(source.size() + 1);
        }
        QVERIFY2(copies.isEmpty(), qPrintable("written again in " + copies.join(", ") + "; use its name"));
    }
};

KESTROVA_TEST(RawWritesTest)
#include "raw_writes_test.moc"
