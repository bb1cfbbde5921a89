/*
 * Turns lists of values into bars, grid lines and labels, all computed again from the stored
 * series at each paint. Setting the data only stores it and asks for a repaint; the plot area is
 * then worked out from the widget's size and the width of the value labels, and bars, bottom
 * labels and tooltips take their positions from it. Painting and the tooltip share the same bar
 * rectangles, so the pointer is matched against what is drawn.
 */
#include "features/manager/widgets/simple_bar_chart.h"

#include "shared/theme/theme.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace kestrova {

SimpleBarChart::SimpleBarChart(const Style& style, int height, QWidget* parent) : QWidget(parent), style_(style) {
    setFixedHeight(height);
    setMinimumWidth(120);
    setMouseTracking(true);
}

// The fifth added on top keeps the tallest bar clear of the upper edge: a largest value of 100
// gives an axis of 120. An empty list, or one without a positive value, gives 1, so the result can
// be divided by.
double SimpleBarChart::axisMaxOf(const QList<double>& values) {
    double m = 0;
    for (double v : values) m = std::max(m, v);
    return m > 0 ? m * 1.2 : 1;
}

// Takes the smallest round step that is at least a fifth of the axis. For 120, the raw step is 24
// and the magnitude 10: 10 and 20 are too small, 25 fits, and the ticks are 0, 25, 50, 75 and 100.
// For 12, the raw step is 2.4, 2.5 is passed over and the step is 5, giving 0, 5 and 10.
QList<double> SimpleBarChart::ticksOf(double axisMax) {
    const double top = axisMax > 0 ? axisMax : 1;
    const double raw = top / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
        // 2.5 only where it stays whole (25, 250, ...): the labels carry no decimals.
        if (m == 2.5 && magnitude < 10) continue;
        // The small tolerance lets a raw step that equals a round one, give or take floating point
        // error, match it instead of jumping to the next.
        if (m * magnitude >= raw - 1e-9 * top) {
            step = m * magnitude;
            break;
        }
    }
    // Labels are rounded to whole numbers, so a step under 1 would repeat them: an axis of 1 would
    // step by 0.2, and gets 0 and 1 instead.
    step = std::max(step, 1.0);
    QList<double> ticks;
    // Each tick is multiplied out rather than summed, so errors do not build up, and the margin
    // keeps a last tick that falls right on the top.
    for (int i = 0; i * step <= top * (1 + 1e-9); ++i) ticks << i * step;
    return ticks;
}

QStringList SimpleBarChart::tickLabels() const {
    QStringList labels;
    for (double t : ticks()) {
        // Whole, its digits grouped by three as the amounts of the program are: 20 000 000.
        QString digits = QString::number(std::llround(t));
        // Works from the right, so an insertion never shifts the places still to come. The
        // separator is a narrow no-break space.
        for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar(0x202F));
        labels << digits;
    }
    return labels;
}

// The 10 pixels beyond the widest label are its margins: painting ends the text 6 pixels before
// the plot and leaves the rest on the left.
int SimpleBarChart::valueBand() const {
    if (style_.leftBand <= 0) return 0;
    const QFontMetrics metrics(theme::scaledFont(style_.valueLabelSize));
    int widest = 0;
    for (const QString& label : tickLabels()) widest = std::max(widest, metrics.horizontalAdvance(label));
    return std::max(style_.leftBand, widest + 10);
}

// Bars and gaps shrink by one scale. Two bars of 6 with a gap of 4 take 16; in a slot of 10 they
// have 8, so the scale is 0.5 and they become 3 wide with a gap of 2. The width stops at half a
// pixel.
std::pair<double, double> SimpleBarChart::barGeometry(double slot) const {
    const auto bars = double(std::max<qsizetype>(1, series_.size()));
    const double group = bars * style_.barWidth + (bars - 1) * style_.barGap;
    // A group takes at most 80 % of its slot, so neighbouring groups never touch.
    const double room = slot * 0.8;
    if (group <= room || group <= 0) return {style_.barWidth, style_.barGap};
    const double scale = room / group;
    return {std::max(0.5, style_.barWidth * scale), style_.barGap * scale};
}

// Each label is centred under its slot and keeps its position index, by which painting finds its
// text again. With labels 30 wide in slots of 20, neighbours overlap at step 1; at step 2 they
// start 40 apart, enough for 30 plus the gap of 6. The step counts labels that have text, not
// positions.
QList<std::pair<int, QRectF>> SimpleBarChart::labelRects() const {
    const QRectF plot = plotArea();
    const double slot = plot.width() / std::max(1, count());
    const QFontMetricsF metrics(theme::scaledFont(style_.labelSize));
    constexpr double kGap = 6;
    QList<std::pair<int, QRectF>> all;
    for (int i = 0; i < labels_.size() && i < count(); ++i) {
        const QString& text = labels_.at(i);
        if (text.isEmpty()) continue;
        const double w = metrics.horizontalAdvance(text) + 2;
        QRectF r(plot.left() + slot * (i + 0.5) - w / 2, plot.bottom() + 3, w, style_.bottomBand - 3);
        // Whole inside the chart at its two ends.
        if (r.left() < 0) r.moveLeft(0);
        if (r.right() > width()) r.moveRight(width());
        all.append({i, r});
    }
    // One label in every `step`, the same step along the whole axis (S1, S3, S5 ... rather than
    // every label while they are short and every other once they grow), the smallest that fits.
    for (int step = 1; step <= std::max(1, int(all.size())); ++step) {
        QList<std::pair<int, QRectF>> placed;
        bool fits = true;
        for (int j = 0; j < all.size() && fits; j += step) {
            if (!placed.isEmpty() && all.at(j).second.left() < placed.last().second.right() + kGap) fits = false;
            else placed.append(all.at(j));
        }
        if (fits) return placed;
    }
    return all.mid(0, 1);
}

void SimpleBarChart::setBars(const QList<double>& values, const QStringList& labels, double axisMax) {
    setSeries({values}, {style_.colour}, labels, axisMax);
}

void SimpleBarChart::setSeries(const QList<QList<double>>& series, const QList<QColor>& colours,
                               const QStringList& labels, double axisMax) {
    series_ = series;
    colours_ = colours;
    labels_ = labels;
    // Bar heights and grid lines divide by this value, so it must stay above 0.
    axisMax_ = axisMax > 0 ? axisMax : 1;
    update();
}

// Width and height are held to at least 1, so the slot width that others divide by is never 0,
// even in a tiny widget.
QRectF SimpleBarChart::plotArea() const {
    const int band = valueBand();
    // Room above the top value label, half of which stands above its grid line.
    const int top = band > 0 ? QFontMetrics(theme::scaledFont(style_.valueLabelSize)).height() / 2 + 2 : 6;
    return QRectF(band, top, std::max(1, width() - band), std::max(1, height() - style_.bottomBand - top));
}

// The group is centred in its slot: with a slot of 40 and two bars of 6 with a gap of 4, 12 stays
// free on each side and the second bar starts at 22. A negative or absent value has no height, and
// one above the axis stops at the top of the plot.
QRectF SimpleBarChart::barRect(int index, int series) const {
    const QRectF plot = plotArea();
    const double slot = plot.width() / std::max(1, count());
    const double value = std::max(0.0, series_.value(series).value(index));
    const double h = plot.height() * std::min(1.0, value / axisMax_);
    const auto bars = double(series_.size());
    const auto [barWidth, gap] = barGeometry(slot);
    const double group = bars * barWidth + (bars - 1) * gap;
    const double x = plot.left() + slot * index + (slot - group) / 2 + series * (barWidth + gap);
    return QRectF(x, plot.bottom() - h, barWidth, h);
}

// The grid goes first so that the bars cover its lines.
void SimpleBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plotArea();
    const int band = valueBand();
    if (band > 0) {
        const QFont font = theme::scaledFont(style_.valueLabelSize);
        p.setFont(font);
        const int textHeight = QFontMetrics(font).height();
        const QList<double> marks = ticks();
        const QStringList texts = tickLabels();
        for (int i = 0; i < marks.size(); ++i) {
            const double y = plot.bottom() - plot.height() * std::min(1.0, marks[i] / axisMax_);
            p.setPen(QColor(0xEE, 0xEE, 0xEE));
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            p.setPen(QColor(0x75, 0x75, 0x75));
            p.drawText(QRectF(0, y - textHeight / 2.0, band - 6, textHeight), Qt::AlignRight | Qt::AlignVCenter, texts[i]);
        }
    }
    p.setPen(Qt::NoPen);
    for (int s = 0; s < series_.size(); ++s) {
        p.setBrush(colours_.value(s, style_.colour));
        for (int i = 0; i < count(); ++i) {
            const QRectF bar = barRect(i, s);
            if (bar.height() <= 0) continue;
            // The radius is limited by half the width and by the full height, so the corners of a
            // thin or very low bar neither cross nor dip below the base line.
            const double r = std::min(style_.cornerRadius, std::min(bar.width() / 2, bar.height()));
            QPainterPath path;
            // Rounded at the top only.
            path.moveTo(bar.bottomLeft());
            path.lineTo(bar.left(), bar.top() + r);
            path.quadTo(bar.topLeft(), QPointF(bar.left() + r, bar.top()));
            path.lineTo(bar.right() - r, bar.top());
            path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + r));
            path.lineTo(bar.bottomRight());
            path.closeSubpath();
            p.drawPath(path);
        }
    }
    p.setPen(QColor(0x61, 0x61, 0x61));
    p.setFont(theme::scaledFont(style_.labelSize));
    for (const auto& [i, cell] : labelRects()) p.drawText(cell, Qt::AlignHCenter | Qt::AlignTop, labels_.at(i));
}

// The cast to int rounds toward zero, so a pointer just left of the plot would give index 0; the
// separate test against the plot's left edge excludes it.
bool SimpleBarChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRectF plot = plotArea();
        const double slot = plot.width() / std::max(1, count());
        const int index = int((help->pos().x() - plot.left()) / slot);
        if (index >= 0 && index < count() && help->pos().x() >= plot.left()) {
            // The bar of the group nearest the pointer.
            int nearest = 0;
            for (int s = 1; s < series_.size(); ++s)
                if (std::abs(barRect(index, s).center().x() - help->pos().x()) <
                    std::abs(barRect(index, nearest).center().x() - help->pos().x()))
                    nearest = s;
            // The index was checked against the first series only, so this relies on all series
            // having the same length.
            const double v = series_.at(nearest).at(index);
            QToolTip::showText(help->globalPos(), valueText_ ? valueText_(v) : QString::number(v), this);
        } else {
            QToolTip::hideText();
        }
        // Handled here, so the base class does not go on to show the widget's own tooltip text.
        return true;
    }
    return QWidget::event(event);
}

} // namespace kestrova
