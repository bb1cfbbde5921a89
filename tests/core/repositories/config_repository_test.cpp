// Settings: defaults, clamps, decimals, and stored texts that cannot be read.
#include "core/repositories/config_repository.h"
#include "core/database/sqlite_adapter.h"
#include "core/database/sync/sync_queue.h"
#include "sale_repository_fixtures.h"
#include "test_database.h"
#include "test_registry.h"

#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

namespace {
// The engines a table of cases runs on: the server too when the test script started one.
QStringList engines() {
    QStringList list{"sqlite"};
    // On CI postgres is listed even when no server is found, so its cases cannot quietly drop out
    // of the table.
    if (test::hasPostgres() || qEnvironmentVariable("CI") == QLatin1String("true")) list << "postgres";
    return list;
}
} // namespace

// Each test creates its TestDatabase before the repository, which is handed no connection. The
// tables of cases name a getter or setter by a short word, as a data row can hold values but not a
// call; the test looks the word up in a map of lambdas.
class ConfigRepositoryTest : public QObject {
    Q_OBJECT
private slots:
    // Two rules run through the numeric cases: text that cannot be read as a number gives the
    // default, as a missing row does, while a readable number out of range is moved to the nearest
    // bound. So "abc" gives a font size of 10, but "3" gives 7.
    void readers_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");  // null: no row
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QVariant>("expected");
        // A QVariant without a value is null, one that holds an empty text is not. That keeps "no
        // row" apart from "empty row".
        const QVariant none;
        QTest::newRow("font below clamp") << "receipt_font_size" << QVariant("3") << "receiptFont" << QVariant(7.0);
        QTest::newRow("font letters") << "receipt_font_size" << QVariant("abc") << "receiptFont" << QVariant(10.0);
        QTest::newRow("font missing") << "receipt_font_size" << none << "receiptFont" << QVariant(10.0);
        QTest::newRow("font nan") << "receipt_font_size" << QVariant("nan") << "receiptFont" << QVariant(10.0);
        QTest::newRow("font inf") << "receipt_font_size" << QVariant("inf") << "receiptFont" << QVariant(10.0);
        QTest::newRow("font exponent") << "receipt_font_size" << QVariant("1e1") << "receiptFont" << QVariant(10.0);
        // Spaces around a number are ignored; in the flags below they are not.
        QTest::newRow("font padded") << "receipt_font_size" << QVariant(" 12 ") << "receiptFont" << QVariant(12.0);
        QTest::newRow("paper above clamp") << "receipt_paper_width_mm" << QVariant("500") << "paper" << QVariant(210.0);
        // Reading does not apply the limit of 50 that writing does, so a larger stored percentage
        // comes back as it is.
        QTest::newRow("discount unclamped") << "max_discount_percent" << QVariant("75") << "maxDiscount" << QVariant(75.0);
        // An empty symbol is a valid choice and is kept; DA stands in only when the row is
        // missing.
        QTest::newRow("currency empty") << "currency_symbol" << QVariant("") << "currency" << QVariant("");
        QTest::newRow("currency missing") << "currency_symbol" << none << "currency" << QVariant("DA");
        QTest::newRow("auto print 0") << "auto_print_receipt" << QVariant("0") << "autoPrint" << QVariant(false);
        // Only the exact text "1" means on. "true" and " 1" are read as off, and do not fall back
        // to the default, which is on.
        QTest::newRow("auto print true") << "auto_print_receipt" << QVariant("true") << "autoPrint" << QVariant(false);
        QTest::newRow("auto print space 1") << "auto_print_receipt" << QVariant(" 1") << "autoPrint" << QVariant(false);
        QTest::newRow("auto print missing") << "auto_print_receipt" << none << "autoPrint" << QVariant(true);
        QTest::newRow("mobile missing") << "mobile_pos_enabled" << none << "mobile" << QVariant(false);
        // A fraction is not cut to a whole number: "2.5" gives 1, not 2.
        QTest::newRow("copies fraction") << "print_copies" << QVariant("2.5") << "copies" << QVariant(1);
        QTest::newRow("copies above") << "print_copies" << QVariant("15") << "copies" << QVariant(10);
        QTest::newRow("rotation negative") << "label_rotation" << QVariant("-90") << "rotation" << QVariant(-90);
        QTest::newRow("thickness fraction") << "barcode_bar_thickness" << QVariant("0.2") << "thickness" << QVariant(0.5);
    }
    void readers() {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, reader);
        QFETCH(QVariant, expected);
        TestDatabase db;
        ConfigRepository config;
        // Clears whatever the new database may already hold under this key, so that the cases
        // without a row really have none.
        db.adapter().remove("config", "key = ?", {key});
        if (!stored.isNull()) config.setValue(key, stored.toString());

        const std::map<QString, std::function<QVariant()>> readers{
            {"receiptFont", [&] { return QVariant(config.getReceiptFontSize()); }},
            {"paper", [&] { return QVariant(config.getReceiptPaperWidth()); }},
            {"maxDiscount", [&] { return QVariant(config.getMaxDiscountPercent()); }},
            {"currency", [&] { return QVariant(config.getCurrencySymbol()); }},
            {"autoPrint", [&] { return QVariant(config.getAutoPrintReceipt()); }},
            {"mobile", [&] { return QVariant(config.getMobilePosEnabled()); }},
            {"copies", [&] { return QVariant(config.getPrintCopies()); }},
            {"rotation", [&] { return QVariant(config.getLabelRotation()); }},
            {"thickness", [&] { return QVariant(config.getBarcodeBarThickness()); }},
        };
        // at() throws for a name that is not in the map, where [] would add an empty function
        // under it.
        QCOMPARE(readers.at(reader)(), expected);
    }

    void writers_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("writer");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        for (const QString& engine : engines()) {
            // Starts a row with its engine column filled in; the caller streams the other four.
            // The engine is also part of the row's name, which keeps names distinct when the same
            // cases run on two engines.
            const auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(engine + ": " + name)) << engine; };
            // 2.25 is exact as a double, so this is a true half: it goes up to 2.3, where rounding
            // to even would give 2.2.
            row("margin half up") << "margin" << 2.25 << "label_margin_mm" << "2.3";
            row("width clamp") << "labelWidth" << 5.0 << "label_width_mm" << "10";
            row("copies clamp") << "copies" << 0.0 << "print_copies" << "1";
            // The limit is applied when writing, and two decimals are stored even for a whole
            // percentage.
            row("discount clamp") << "maxDiscount" << 75.0 << "max_discount_percent" << "50.00";
            row("discount decimals") << "maxDiscount" << 12.345 << "max_discount_percent" << "12.35";
            // Paper width is stored in whole millimetres, so 57.6 becomes 58.
            row("paper whole") << "paper" << 57.6 << "receipt_paper_width_mm" << "58";
            row("thickness") << "thickness" << 1.55 << "barcode_bar_thickness" << "1.6";
            row("rotation") << "rotation" << 270.0 << "label_rotation" << "270";
            // A half as typed rounds up, even where the double lies just below it.
            row("typed half of a tenth") << "height" << 8.45 << "barcode_height_mm" << "8.5";
            row("typed half below") << "margin" << 0.15 << "label_margin_mm" << "0.2";
            // The nearest double to 2.675 is about 2.67499999999999982; rounding that value as it
            // stands would store 2.67.
            row("typed half of a cent") << "maxDiscount" << 2.675 << "max_discount_percent" << "2.68";
            // Another exact half, this time to a whole number: 13, where rounding to even would
            // give 12.
            row("half of a unit") << "labelWidth" << 12.5 << "label_width_mm" << "13";
        }
    }
    void writers() {
        QFETCH(QString, engine);
        QFETCH(QString, writer);
        QFETCH(double, value);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        TestDatabase db(engine);
        ConfigRepository config;
        // All values come in as doubles. Copies and rotation are cast to int, which loses nothing
        // for 0 and 270.
        const std::map<QString, std::function<void()>> writers{
            {"margin", [&] { config.setLabelMargin(value); }},
            {"labelWidth", [&] { config.setLabelWidth(value); }},
            {"copies", [&] { config.setPrintCopies(int(value)); }},
            {"maxDiscount", [&] { config.setMaxDiscountPercent(value); }},
            {"paper", [&] { config.setReceiptPaperWidth(value); }},
            {"thickness", [&] { config.setBarcodeBarThickness(value); }},
            {"rotation", [&] { config.setLabelRotation(int(value)); }},
            {"height", [&] { config.setBarcodeHeightMm(value); }},
        };
        writers.at(writer)();
        QCOMPARE(config.getValue(key).value_or("<none>"), stored);
    }

    void setValueAddsThenReplaces_data() { test::addEngineRows(); }
    void setValueAddsThenReplaces() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ConfigRepository config;
        // The key must be absent at first, so that the first write adds the row and the second one
        // meets it.
        QVERIFY(!config.getValue("store_phone"));
        config.setValue("store_phone", "0555 12");
        config.setValue("store_phone", "0666 34");
        QCOMPARE(config.getValue("store_phone").value_or(""), QString("0666 34"));
        // Counts the rows, because getValue returns a single value and would not reveal a second
        // row for the key.
        QCOMPARE(db.adapter().query("config", {{"COUNT(*) as cnt"}, "key = ?", {"store_phone"}}).first().value("cnt").toLongLong(), 1);
    }

    // A card's settings are stored together: the third write failing leaves the first two unwritten
    // (and, offline, nothing journaled for the server); then the same writes succeed together.
    void settingsWrittenTogetherAreAllOrNothing_data() { test::addEngineRows(); }
    void settingsWrittenTogetherAreAllOrNothing() {
        QFETCH(QString, engine);
        TestDatabase db(engine);
        ConfigRepository config;
        config.setValue("loyalty_points_per_da", "1");
        config.setValue("loyalty_min_redeem", "100");
        const auto journal = [&] { return SyncQueue::pendingCount(*db.service().sqliteAdapter()); };
        // Taken after the two starting values are written, so any entries they leave in the
        // journal are not counted against the failed attempt.
        const int journalBefore = journal();
        // Kept in a lambda because the same three writes run twice: once to fail, once to succeed.
        const auto writeLoyalty = [&] {
            config.writeTogether([](ConfigRepository& c) {
                c.setValue("loyalty_points_per_da", "2");
                c.setMaxDiscountPercent(12.5);
                c.setValue("loyalty_min_redeem", "250");
            });
        };
        // The condition matches only the key written last, so the first two writes have already
        // gone through when the error comes and have to be undone.
        test::injectInsertFailure(db.unjournaled(), engine, "config", "NEW.key = 'loyalty_min_redeem'");
        QVERIFY_THROWS_EXCEPTION(std::exception, writeLoyalty());
        QCOMPARE(config.getValue("loyalty_points_per_da").value_or(""), QString("1"));
        // The test has not set this percentage yet, so it must still read as 10 and not as the
        // 12.5 of the failed attempt.
        QCOMPARE(config.getMaxDiscountPercent(), 10.0);
        QCOMPARE(config.getValue("loyalty_min_redeem").value_or(""), QString("100"));
        QCOMPARE(journal(), journalBefore);

        // PostgreSQL needs the table named to drop a trigger, SQLite takes the trigger's name
        // alone. The name has to match the one that injectInsertFailure creates.
        db.unjournaled().execute(engine == "postgres" ? "DROP TRIGGER kestrova_injected_failure ON config"
                                                      : "DROP TRIGGER kestrova_injected_failure");
        // Running the same writes again also shows that the failed attempt left the repository
        // usable.
        writeLoyalty();
        QCOMPARE(config.getValue("loyalty_points_per_da").value_or(""), QString("2"));
        QCOMPARE(config.getValue("max_discount_percent").value_or(""), QString("12.50"));
        QCOMPARE(config.getValue("loyalty_min_redeem").value_or(""), QString("250"));
    }

    // A missing row gives a default, but a table that cannot be read must not look like a missing
    // row. The error has to come through both the plain getValue and a getter built for one
    // setting.
    void failureReachesTheCaller() {
        TestDatabase db;
        ConfigRepository config;
        db.adapter().execute("DROP TABLE config");
        QVERIFY_THROWS_EXCEPTION(std::exception, config.getValue("store_name"));
        QVERIFY_THROWS_EXCEPTION(std::exception, config.getStoreName());
    }
};

KESTROVA_TEST(ConfigRepositoryTest)
#include "config_repository_test.moc"
