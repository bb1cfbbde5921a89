// The hand-drawn bar chart over long periods: round values on its axis, a value band as wide as
// its widest label, labels under the bars that never run into each other, and bars that never
// overlap however many positions share the width.
#include "features/manager/widgets/simple_bar_chart.h"
#include "shared/theme/theme.h"
#include "test_registry.h"
#include "text_scale.h"

#include <QTest>

using namespace kestrova;

namespace {

// A year of days from 1 January: the labels are the days of the month, as the reports tab gives them.
QStringList yearOfDays() {
    QStringList labels;
    for (QDate d(2026, 1, 1); d.year() == 2026; d = d.addDays(1)) labels << d.toString("dd");
    return labels;
}

} // namespace

class SimpleBarChartTest : public QObject {
    Q_OBJECT
private slots:
    void ticksAreRound_data() {
        QTest::addColumn<double>("axisMax");
        QTest::addColumn<QList<double>>("ticks");
        QTest::newRow("empty chart") << 1.0 << QList<double>{0, 1};
        QTest::newRow("36001 a week") << 36001 * 1.2 + 1 << QList<double>{0, 10000, 20000, 30000, 40000};
        QTest::newRow("hundreds") << 120.0 << QList<double>{0, 25, 50, 75, 100};
        QTest::newRow("a year's best week") << 17285933 * 1.2 + 1
                                            << QList<double>{0, 5000000, 10000000, 15000000, 20000000};
        QTest::newRow("a few") << 7.2 << QList<double>{0, 2, 4, 6};
    }
    void ticksAreRound() {
        QFETCH(double, axisMax);
        QFETCH(QList<double>, ticks);
        QCOMPARE(SimpleBarChart::ticksOf(axisMax), ticks);
    }

    // A year of weeks with the largest figure in the millions, at both text scales: every value
    // label is drawn whole in its band, the labels under the bars keep apart at a regular step, and
    // the bars keep apart.
    void aYearOfWeeks_data() {
        test::addTextScaleRows();
    }
    void aYearOfWeeks() {
        QFETCH(double, scale);
        const test::TextScale textScale(scale);
        SimpleBarChart chart({Qt::green, 12, 3, theme::scaledPixels(50), theme::scaledPixels(22), 10, 10, 4},
                             theme::scaledPixels(200));
        chart.resize(1300, chart.height());
        QList<double> revenue, spent;
        QStringList weeks;
        for (int w = 0; w < 53; ++w) {
            revenue << (w == 20 ? 17285933 : 8642966 + w * 1000);
            spent << 1200000;
            weeks << QString("S%1").arg(w + 1);
        }
        chart.setSeries({revenue, spent}, {Qt::green, Qt::red}, weeks, 17285933 * 1.2 + 1);

        const QFontMetrics values(theme::scaledFont(10));
        for (const QString& label : chart.tickLabels())
            QVERIFY2(values.horizontalAdvance(label) + 6 <= chart.valueBand(), qPrintable(label));
        QCOMPARE(chart.tickLabels().last(), QString("20\u202F000\u202F000"));

        const auto labels = chart.labelRects();
        QVERIFY(labels.size() >= 10);
        QCOMPARE(labels.first().first, 0);
        // One week in every few all along the axis, also once "S10" is wider than "S9".
        for (qsizetype i = 1; i < labels.size(); ++i) {
            QVERIFY(labels[i - 1].second.right() < labels[i].second.left());
            QCOMPARE(labels[i].first - labels[i - 1].first, labels[1].first - labels[0].first);
        }
        for (int w = 0; w + 1 < 53; ++w) {
            QVERIFY(chart.barRect(w, 0).right() <= chart.barRect(w, 1).left());
            QVERIFY(chart.barRect(w, 1).right() < chart.barRect(w + 1, 0).left());
        }
        QVERIFY(chart.barRect(0, 0).left() >= chart.valueBand());
    }

    // 365 days on a 1300-pixel chart: labels spaced regularly without overlap, bars side by side;
    // a month of days keeps every label and the bars their given width.
    void daysOverAYearAndAMonth() {
        SimpleBarChart chart({Qt::blue, 14, 4, 60, 22, 10, 10}, 180);
        chart.resize(1300, 180);
        const QStringList days = yearOfDays();
        chart.setBars(QList<double>(days.size(), 1500), days, SimpleBarChart::axisMaxOf({1500}));
        const auto labels = chart.labelRects();
        QVERIFY(labels.size() > 20 && labels.size() < 365);
        for (qsizetype i = 1; i < labels.size(); ++i) {
            QVERIFY(labels[i - 1].second.right() < labels[i].second.left());
            QCOMPARE(labels[i].first - labels[i - 1].first, labels[1].first - labels[0].first);
        }
        for (int d = 0; d + 1 < days.size(); ++d) QVERIFY(chart.barRect(d).right() < chart.barRect(d + 1).left());

        const QStringList month = days.mid(0, 31);
        chart.setBars(QList<double>(month.size(), 1500), month, SimpleBarChart::axisMaxOf({1500}));
        QCOMPARE(chart.labelRects().size(), 31);
        QCOMPARE(chart.barRect(0).width(), 14.0);
    }
};

KESTROVA_TEST(SimpleBarChartTest)
#include "simple_bar_chart_test.moc"
