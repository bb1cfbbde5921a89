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

double SimpleBarChart::axisMaxOf(const QList<double>& values) {
    double m = 0;
    for (double v : values) m = std::max(m, v);
    return m > 0 ? m * 1.2 : 1;
}

void SimpleBarChart::setBars(const QList<double>& values, const QStringList& labels, double axisMax) {
    setSeries({values}, {style_.colour}, labels, axisMax);
}

void SimpleBarChart::setSeries(const QList<QList<double>>& series, const QList<QColor>& colours,
                               const QStringList& labels, double axisMax) {
    series_ = series;
    colours_ = colours;
    labels_ = labels;
    axisMax_ = axisMax > 0 ? axisMax : 1;
    update();
}

QRectF SimpleBarChart::plotArea() const {
    return QRectF(style_.leftBand, 6, std::max(1, width() - style_.leftBand), std::max(1, height() - style_.bottomBand - 6));
}

QRectF SimpleBarChart::barRect(int index, int series) const {
    const QRectF plot = plotArea();
    const double slot = plot.width() / std::max(1, count());
    const double value = std::max(0.0, series_.value(series).value(index));
    const double h = plot.height() * std::min(1.0, value / axisMax_);
    const auto bars = double(series_.size());
    const double group = bars * style_.barWidth + (bars - 1) * style_.barGap;
    const double x = plot.left() + slot * index + (slot - group) / 2 + series * (style_.barWidth + style_.barGap);
    return QRectF(x, plot.bottom() - h, style_.barWidth, h);
}

void SimpleBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plotArea();
    if (style_.leftBand > 0) {
        p.setFont(theme::scaledFont(style_.valueLabelSize));
        for (int i = 0; i <= 4; ++i) {
            const double value = axisMax_ * i / 4;
            const double y = plot.bottom() - plot.height() * i / 4;
            p.setPen(QColor(0xEE, 0xEE, 0xEE));
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            p.setPen(QColor(0x75, 0x75, 0x75));
            p.drawText(QRectF(0, y - 8, style_.leftBand - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(std::llround(value)));
        }
    }
    p.setPen(Qt::NoPen);
    for (int s = 0; s < series_.size(); ++s) {
        p.setBrush(colours_.value(s, style_.colour));
        for (int i = 0; i < count(); ++i) {
            const QRectF bar = barRect(i, s);
            if (bar.height() <= 0) continue;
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
    const double slot = plot.width() / std::max(1, count());
    for (int i = 0; i < labels_.size() && i < count(); ++i) {
        if (labels_.at(i).isEmpty()) continue;
        const QRectF cell(plot.left() + slot * i - slot * 1.5, plot.bottom() + 3, slot * 4, style_.bottomBand - 3);
        p.drawText(cell, Qt::AlignHCenter | Qt::AlignTop, labels_.at(i));
    }
}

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
            const double v = series_.at(nearest).at(index);
            QToolTip::showText(help->globalPos(), valueText_ ? valueText_(v) : QString::number(v), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace kestrova
