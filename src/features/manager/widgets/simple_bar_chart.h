#pragma once
// A bar chart drawn by hand: one bar per value, or a group of bars side by side per position (one
// per series, each in its colour), a label under the positions that have one (blank and repeated
// labels stand as given, which the chart library's category axes do not allow), optional value
// labels on the left with horizontal grid lines, and a tooltip with the value under the pointer.
// Bars keep their given width while there is room, and narrow when many positions share the
// width (a year of days). Labels under the bars that would run into the one before are left out;
// the value labels fall on round values and their band is as wide as the widest of them.
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <utility>

namespace kestrova {

class SimpleBarChart : public QWidget {
public:
    struct Style {
        QColor colour;
        double barWidth = 6;
        double cornerRadius = 0;
        int leftBand = 0;       // 0: no value labels and no grid; else the band's least width
        int bottomBand = 22;
        double labelSize = 9;
        double valueLabelSize = 9;
        double barGap = 4;  // between the bars of one group
    };

    SimpleBarChart(const Style& style, int height, QWidget* parent = nullptr);

    // Values and their labels (an empty label draws none); the axis runs from 0 to axisMax.
    void setBars(const QList<double>& values, const QStringList& labels, double axisMax);
    // One list of values per series, all of the same length, and the colour of each series.
    void setSeries(const QList<QList<double>>& series, const QList<QColor>& colours, const QStringList& labels,
                   double axisMax);
    // The tooltip text of a value; the value alone by default.
    void setValueText(std::function<QString(double)> text) { valueText_ = std::move(text); }

    QList<double> values() const { return series_.value(0); }
    QList<QList<double>> series() const { return series_; }
    // Where a bar is drawn (series 0 unless given), for tests of the layout.
    QRectF barRect(int index, int series = 0) const;
    QStringList labels() const { return labels_; }
    double axisMax() const { return axisMax_; }
    // The top of a value axis: 1.2 times the largest value, or 1 when none is above 0.
    static double axisMaxOf(const QList<double>& values);
    // The round values of an axis from 0 to `axisMax`, about five steps of 1, 2, 2.5 or 5 times a
    // power of ten, never below 1.
    static QList<double> ticksOf(double axisMax);
    QList<double> ticks() const { return ticksOf(axisMax_); }
    QStringList tickLabels() const;
    // The width of the value labels' band, 0 without value labels.
    int valueBand() const;
    // Where the labels under the bars are drawn, by position; a left-out label has none.
    QList<std::pair<int, QRectF>> labelRects() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF plotArea() const;
    // The width of one bar and the gap between the bars of a group, narrowed to fit the slot.
    std::pair<double, double> barGeometry(double slot) const;
    int count() const { return int(series_.value(0).size()); }

    Style style_;
    QList<QList<double>> series_;
    QList<QColor> colours_;
    QStringList labels_;
    double axisMax_ = 1;
    std::function<QString(double)> valueText_;
};

} // namespace kestrova
