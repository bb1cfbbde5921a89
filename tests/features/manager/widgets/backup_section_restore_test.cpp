// A backup picked through "Parcourir et restaurer…" whose tables another hand made again: the
// panel restores its rows into the program's own tables, or shows the French reason it is refused,
// and the till sells after it either way.
#include "core/database/local_schema.h"
#include "core/repositories/sale_repository.h"
#include "core/repositories/sale_repository_fixtures.h"
#include "core/services/backup_service.h"
#include "core/utils/clock.h"
#include "features/manager/widgets/backup_section.h"
#include "shared/widgets/confirm_dialog.h"
#include "older_files.h"
#include "test_database.h"
#include "test_registry.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace kestrova;

namespace {

// Null means that no visible widget has this name yet, which lets callers poll it. A widget of
// that name that is not a dialog also gives null.
QDialog* shownNamed(const QString& name) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible()) return qobject_cast<QDialog*>(w);
    return nullptr;
}

// A file that cannot be opened gives an empty digest, which differs from the 32 bytes of any file
// that was read.
QByteArray digestOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The row counts only if SQLite holds the amount as a real number. A missing sale, or an amount
// stored as an integer or text, gives 0, so comparing with 240.0 checks the value and its storage
// type together.
double storedAmount(qint64 sale) {
    return DatabaseService::instance()
        .adapter()
        .rawQuery("SELECT total_amount FROM sales WHERE id = ? AND typeof(total_amount) = 'real'", {sale})
        .value(0)
        .value("total_amount")
        .toDouble();
}

} // namespace

// One scenario runs for both a backup that is restored and one that is refused: sell, back up,
// alter the backup, restore it through the panel, then sell again. Digests of the files show what
// each outcome may change.
class BackupSectionRestoreTest : public QObject {
    Q_OBJECT

private slots:
    // The planted column is either the word "ceiling", which has the sales table remade, or an SQL
    // statement run on the backup as it stands.
    void aPickedBackupIsRestoredIntoTheProgramsTablesOrRefused_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("refusal");  // empty: restored
        QTest::newRow("sales under a ceiling on the amount") << "ceiling" << "";
        // The counter is set to the largest 64-bit integer. SQLite could not number another sale
        // after it, since an AUTOINCREMENT table refuses inserts once its counter is there.
        QTest::newRow("a counter at the top")
            << "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'sales'"
            << "Ce fichier porte pour la table « sales » un compteur de numéros (9223372036854775807) bien au-delà de son "
               "numéro le plus haut (1) : il n'est pas restauré.";
    }
    void aPickedBackupIsRestoredIntoTheProgramsTablesOrRefused() {
        QFETCH(QString, planted);
        QFETCH(QString, refusal);
        test::TestDatabase db;
        const qint64 product = test::addProduct(db.adapter(), "CAFE", 10, "Café moulu");
        const qint64 sold = SaleRepository().createSaleWithItems(test::makeSale(nowIso(), 240), {test::makeLine(product, 2, 120)});
        // The refusal text quotes 1 as the highest sale number, so the first sale must have
        // exactly that id.
        QCOMPARE(sold, qint64(1));
        const QString backup = BackupService::instance().createBackup();
        if (planted == "ceiling") {
            // The ceiling of 1000 accepts the 240 sale already in the table but would refuse the
            // 1250 sale made at the end, so that sale shows whether the remade table was carried
            // over.
            test::remakeTable(backup, "sales",
                              {{"cancellation_reason TEXT\n)", "cancellation_reason TEXT,\n  CHECK (total_amount <= 1000)\n)"}});
        } else {
            SqliteConnection file(backup);
            file.exec(planted);
            // Leaving the write-ahead log puts the planted change into the main file. The
            // connection then closes with its block, before the file's digest is taken.
            file.select("PRAGMA journal_mode=DELETE");
        }
        const QByteArray offered = digestOf(backup);
        // Moves the log into the main file so that the digest covers all that is committed. The
        // refused case does the same before comparing again.
        DatabaseService::instance().sqliteAdapter()->connection().checkpoint();
        const QByteArray live = digestOf(db.localPath());

        QWidget window;
        window.resize(1366, 768);
        auto* panel = new BackupSection(std::function<void(const QString&)>{}, &window);
        panel->resize(1366, 768);
        window.show();
        bool quit = false;
        // Replaces the real exit with a flag, so the test can go on after the success button and
        // see whether quitting was asked for.
        panel->setQuit([&] { quit = true; });
        panel->setFilePicker([backup] { return std::optional<QString>(backup); });
        panel->browseButton()->click();
        QDialog* confirm = nullptr;
        // The assignment inside the condition is repeated at each poll and keeps the dialog once
        // it is shown.
        QTRY_VERIFY((confirm = shownNamed("restoreConfirm")));
        confirm->findChild<QPushButton*>("yesButton")->click();

        // The fixture's writes wait in the backup's journal: the manager declines to send them.
        const auto consent = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                for (auto* d : w->findChildren<ConfirmDialog*>())
                    if (d->isVisible() && d->windowTitle() == "Opérations en attente") return d;
            // The cast gives both returns of the lambda the same type; a bare nullptr would not
            // match the deduced one.
            return static_cast<ConfirmDialog*>(nullptr);
        };
        const QString expected = refusal.isEmpty() ? "restoreSucceeded" : "restoreFailed";
        // Waits for the question or the outcome, whichever comes first, so the test does not
        // depend on the question being asked.
        QTRY_VERIFY_WITH_TIMEOUT(consent() || shownNamed(expected), 20000);
        if (ConfirmDialog* ask = consent()) ask->noButton()->click();
        QDialog* outcome = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((outcome = shownNamed(expected)), 20000);
        // Restored or refused, the picked file must stay byte for byte as it was offered.
        QCOMPARE(digestOf(backup), offered);
        if (refusal.isEmpty()) {
            outcome->findChild<QPushButton*>("outcomeButton")->click();
            QVERIFY(quit);
            const auto& ours = local_schema::programObjects();
            // Compares the creation text of each table with the program's own. A sales table that
            // kept the planted CHECK would differ here.
            for (const Row& t : DatabaseService::instance().adapter().rawQuery("SELECT name, sql FROM sqlite_master WHERE type = 'table'"))
                QCOMPARE(t.value("sql").toString(), ours.value(t.value("name").toString()).sql);
        } else {
            QCOMPARE(outcome->findChild<QLabel*>("outcomeText")->text(), refusal);
            outcome->findChild<QPushButton*>("outcomeButton")->click();
            QVERIFY(!quit);
            DatabaseService::instance().sqliteAdapter()->connection().checkpoint();
            // A refusal must leave the live file identical to what it was before the attempt.
            QCOMPARE(digestOf(db.localPath()), live);
        }
        // Either file the till now runs on takes the next sale of 1 250 DA as rung up.
        QCOMPARE(storedAmount(sold), 240.0);
        const qint64 next = SaleRepository().createSaleWithItems(test::makeSale(nowIso(), 1250), {test::makeLine(product, 1, 1250)});
        // The number follows on from the first sale, 2 after 1, so the counter is in step with the
        // rows whichever file is in use.
        QCOMPARE(next, sold + 1);
        QCOMPARE(storedAmount(next), 1250.0);
    }
};

KESTROVA_TEST(BackupSectionRestoreTest)
#include "backup_section_restore_test.moc"
