#pragma once
// A bar chart drawn by hand: one bar per value, or a group of bars side by side per position (one
// per series, each in its colour), a label under the positions that have one (blank and repeated
// labels stand as given, which the chart library's category axes do not allow), optional value
// labels on the left with horizontal grid lines, and a tooltip with the value under the pointer.
// Bars keep their given width whatever the chart's width.
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace kestrova {

class SimpleBarChart : public QWidget {
public:
    struct Style {
        QColor colour;
        double barWidth = 6;
        double cornerRadius = 0;
        int leftBand = 0;       // 0: no value labels and no grid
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

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF plotArea() const;
    int count() const { return int(series_.value(0).size()); }

    Style style_;
    QList<QList<double>> series_;
    QList<QColor> colours_;
    QStringList labels_;
    double axisMax_ = 1;
    std::function<QString(double)> valueText_;
};

} // namespace kestrova
