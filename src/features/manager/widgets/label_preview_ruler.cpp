/*
 * Works out the ruler's marks in ticks() and draws them in paint(), with the numbers on the side
 * away from the label. Marks and numbers are held within the canvas the caller passes, in the
 * painter's current coordinates.
 */
#include "features/manager/widgets/label_preview_ruler.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {
const QColor kRulerColour(0x60, 0x7D, 0x8B);
constexpr int kNumberPx = 7;  // not scaled with the program's text
} // namespace

// Lengths are 16 pixels at tens, 9.6 at fives and 5.6 elsewhere. A length of 40.5 mm gives 41
// ticks, 0 to 40; the 0 is full length but has no number.
QList<RulerPainter::Tick> RulerPainter::ticks() const {
    QList<Tick> out;
    const int last = int(std::floor(lengthMm_));
    for (int i = 0; i <= last; ++i) {
        const double length = i % 10 == 0 ? kThickness : i % 5 == 0 ? kThickness * 0.6 : kThickness * 0.35;
        out.append({i, i * pxPerMm_, length, i % 10 == 0 && i != 0});
    }
    return out;
}

void RulerPainter::paint(QPainter& painter, const QSizeF& canvas) const {
    painter.save();
    // Without smoothing, the one-pixel ticks stay sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QFont font;
    font.setPixelSize(kNumberPx);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double along = horizontal_ ? canvas.width() : canvas.height();
    for (const Tick& t : ticks()) {
        // The last tick sits on the box's far edge: keep it on the canvas.
        const double pos = std::min(t.position, along - 1);
        // Ticks grow from the bottom edge of a horizontal ruler and from the right edge of a
        // vertical one.
        if (horizontal_)
            painter.fillRect(QRectF(pos, canvas.height() - t.length, 1, t.length), kRulerColour);
        else
            painter.fillRect(QRectF(canvas.width() - t.length, pos, t.length, 1), kRulerColour);
        if (!t.numbered) continue;
        const QString number = QString::number(t.mm);
        painter.setPen(kRulerColour);
        if (horizontal_) {
            // Centred on its tick, kept within the ruler at the far end.
            const double w = metrics.horizontalAdvance(number) + 2;
            // The inner max keeps the upper bound from falling below 0 on a short ruler, as
            // std::clamp needs ordered bounds.
            const double left = std::clamp(pos - w / 2, 0.0, std::max(0.0, along - w));
            painter.drawText(QRectF(left, 0, w, metrics.height()), Qt::AlignCenter, number);
        } else {
            const double h = metrics.height();
            const double top = std::clamp(pos - h / 2, 0.0, std::max(0.0, along - h));
            painter.drawText(QRectF(0, top, canvas.width(), h), Qt::AlignLeft | Qt::AlignVCenter, number);
        }
    }
    painter.restore();
}

} // namespace kestrova
