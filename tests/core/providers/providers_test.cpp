// Text scale and display name: steps, bounds, stored texts.
#include "core/providers/app_settings_provider.h"
#include "core/providers/font_size_provider.h"
#include "core/repositories/config_repository.h"
#include "test_database.h"
#include "test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestrova;
using kestrova::test::TestDatabase;

// Each test opens its own database before it builds a provider, so no stored setting carries over
// from one test to the next.
class ProvidersTest : public QObject {
    Q_OBJECT
private slots:
    void newInstallation() {
        TestDatabase db;
        FontSizeProvider fonts;
        AppSettingsProvider settings;
        settings.load();
        QCOMPARE(fonts.scale(), 1.0);
        QCOMPARE(fonts.label(), QString("100%"));
        QCOMPARE(settings.displayName(), QString("QOR"));
        // Asking for the scale must not store the default: the key stays absent until somebody
        // changes the size.
        QVERIFY(!ConfigRepository().getValue("font_scale"));
    }

    // A readable scale is rounded to one decimal, so 1.25 becomes 1.3. One outside 0.8 to 1.6 is
    // not pulled to the nearest bound but dropped for 1.0, as is text that is no number: "2" gives
    // 1.0, not 1.6.
    void storedScaleIsRead_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("scale");
        QTest::newRow("one decimal") << "1.25" << 1.3;
        QTest::newRow("top") << "1.6" << 1.6;
        QTest::newRow("above") << "2" << 1.0;
        QTest::newRow("below") << "0.5" << 1.0;
        QTest::newRow("letters") << "grand" << 1.0;
        QTest::newRow("nan") << "nan" << 1.0;
    }
    void storedScaleIsRead() {
        QFETCH(QString, stored);
        QFETCH(double, scale);
        TestDatabase db;
        ConfigRepository().setValue("font_scale", stored);
        // The provider is built after the row is written and gets no load call, so it has to read
        // the stored scale by itself.
        QCOMPARE(FontSizeProvider().scale(), scale);
    }

    void stepsStayWithinBoundsWithoutDrift() {
        TestDatabase db;
        FontSizeProvider fonts;
        QSignalSpy spy(&fonts, &FontSizeProvider::changed);
        for (int i = 0; i < 9; ++i) fonts.increase();
        // From 1.0 to 1.6 there are six steps of 0.1. The last three of the nine calls change
        // nothing and must not signal.
        QCOMPARE(spy.count(), 6);
        QCOMPARE(fonts.scale(), 1.6);
        QCOMPARE(fonts.label(), QString("160%"));
        QCOMPARE(ConfigRepository().getValue("font_scale").value_or(""), QString("1.6"));

        // Eight steps lead from 1.6 down to 0.8; the other four calls must leave the scale at the
        // lower bound.
        for (int i = 0; i < 12; ++i) fonts.decrease();
        QCOMPARE(fonts.scale(), 0.8);
        QCOMPARE(ConfigRepository().getValue("font_scale").value_or(""), QString("0.8"));
        for (int i = 0; i < 8; ++i) fonts.increase();
        QCOMPARE(fonts.scale(), 1.6);  // exactly, after eight steps up from 0.8

        // Two steps down to 1.4 first, so that the reset has something to undo.
        fonts.decrease();
        fonts.decrease();
        fonts.reset();
        QCOMPARE(fonts.scale(), 1.0);
        QCOMPARE(ConfigRepository().getValue("font_scale").value_or(""), QString("1.0"));
    }

    void displayNameIsTrimmedAndDefaulted() {
        TestDatabase db;
        AppSettingsProvider settings;
        settings.updateDisplayName("  Zed  ");
        QCOMPARE(settings.displayName(), QString("Zed"));
        // Only spaces trim to an empty name, which falls back to the default in the provider and
        // in the repository alike.
        settings.updateDisplayName("   ");
        QCOMPARE(settings.displayName(), QString("QOR"));
        QCOMPARE(ConfigRepository().getDisplayName(), QString("QOR"));
    }

    void failedStoreKeepsTheOldName() {
        TestDatabase db;
        AppSettingsProvider settings;
        settings.updateDisplayName("Zed");
        // Without the table the next write throws. The provider may take over a new name only once
        // it is stored, or it would show one that is gone at the next start.
        db.adapter().execute("DROP TABLE config");
        QVERIFY_THROWS_EXCEPTION(std::exception, settings.updateDisplayName("Autre"));
        QCOMPARE(settings.displayName(), QString("Zed"));
    }
};

KESTROVA_TEST(ProvidersTest)
#include "providers_test.moc"
