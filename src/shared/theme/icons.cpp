/*
 * Paints each icon from vector strokes into a transparent pixmap. make() calls pixmap() twice, for
 * the normal and the disabled look, and pixmap() sets up the scale before handing its painter to
 * draw(). The shapes can therefore use fixed grid coordinates whatever the size asked for.
 */
#include "shared/theme/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestrova::icons {

namespace {
// Each icon is drawn on a 24 × 24 grid.
void draw(QPainter& p, Icon icon, const QColor& c) {
    // Strokes are 2 units wide and reach 1 unit past their coordinates, so the widest shapes run
    // from 2 to 22 to stay inside the grid.
    QPen pen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case Icon::Store: {
        QPainterPath awning;
        awning.moveTo(3, 9); awning.lineTo(5, 4); awning.lineTo(19, 4); awning.lineTo(21, 9); awning.closeSubpath();
        p.drawPath(awning);
        p.drawRect(QRectF(5, 9, 14, 11));
        p.drawRect(QRectF(10, 14, 4, 6));
        break;
    }
    case Icon::Person:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        // Arc angles are in sixteenths of a degree, so 180 * 16 is a half turn. The ellipse spans
        // y 13 to 27, but only its upper half is drawn, which ends at y 20.
        p.drawArc(QRectF(4, 13, 16, 14), 0, 180 * 16);
        break;
    case Icon::Business:
        p.drawRect(QRectF(4, 4, 10, 16));
        p.drawRect(QRectF(14, 9, 6, 11));
        // Rows at y 7, 11 and 15 give six points; the round cap of the pen makes each a dot 2
        // units wide.
        for (int y = 7; y <= 15; y += 4) { p.drawPoint(QPointF(7, y)); p.drawPoint(QPointF(11, y)); }
        break;
    case Icon::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    case Icon::Pause:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(10, 8.5), QPointF(10, 15.5));
        p.drawLine(QPointF(14, 8.5), QPointF(14, 15.5));
        break;
    case Icon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Icon::Grid:
        for (int x : {4, 13})
            for (int y : {4, 13}) p.drawRoundedRect(QRectF(x, y, 7, 7), 1.5, 1.5);
        break;
    case Icon::QrCode:
        p.drawRect(QRectF(4, 4, 6, 6)); p.drawRect(QRectF(14, 4, 6, 6)); p.drawRect(QRectF(4, 14, 6, 6));
        // The brush fills the three small squares only, as the larger ones are already drawn
        // hollow. The pen still outlines them, so each 2-unit square shows 4 units wide.
        p.setBrush(c);
        p.drawRect(QRectF(15, 15, 2, 2)); p.drawRect(QRectF(18, 18, 2, 2)); p.drawRect(QRectF(18, 14, 2, 2));
        break;
    case Icon::Report:
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        p.drawLine(QPointF(8, 8), QPointF(16, 8));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(8, 16), QPointF(13, 16));
        break;
    case Icon::Lock:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        // The upper half of an ellipse centred at y 10, ending at (8, 10) and (16, 10); the two
        // short lines below carry it down to the body at y 11.
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 11));
        p.drawLine(QPointF(16, 10), QPointF(16, 11));
        break;
    case Icon::Delete:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawLine(QPointF(9, 6), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(15, 6));
        // Left open at the top, where the line at y 6 already closes it.
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 20), QPointF(17, 20), QPointF(18, 6)}));
        break;
    case Icon::Barcode:
        // Two passes with their own pens replace the common one: thin bars first, then the three
        // thick ones set between them.
        p.setPen(QPen(c, 1.6));
        for (double x : {3.0, 5.5, 9.0, 11.0, 14.5, 17.0, 20.5}) p.drawLine(QPointF(x, 5), QPointF(x, 19));
        p.setPen(QPen(c, 3.0));
        for (double x : {7.2, 12.8, 18.8}) p.drawLine(QPointF(x, 5), QPointF(x, 19));
        break;
    case Icon::Banknotes:
        p.drawRoundedRect(QRectF(2, 6, 20, 12), 2, 2);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    case Icon::CreditCard:
        p.drawRoundedRect(QRectF(2, 5, 20, 14), 2, 2);
        p.drawLine(QPointF(2, 10), QPointF(22, 10));
        p.drawLine(QPointF(5, 15), QPointF(10, 15));
        break;
    case Icon::Receipt: {
        QPainterPath path;
        path.moveTo(5, 3); path.lineTo(19, 3); path.lineTo(19, 21);
        // Zigzags leftwards along the bottom edge in four teeth of 3.5 units, which fill the width
        // of 14. The first goes to (17.25, 19) and (15.5, 21), the last to (6.75, 19) and (5, 21),
        // the lower left corner.
        for (int i = 0; i < 4; ++i) { path.lineTo(17.25 - 3.5 * i, 19); path.lineTo(15.5 - 3.5 * i, 21); }
        path.lineTo(5, 21); path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(8, 8), QPointF(16, 8));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        break;
    }
    case Icon::Bank:
        p.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(12, 3), QPointF(21, 9)}));
        p.drawLine(QPointF(3, 9), QPointF(21, 9));
        for (double x : {6.0, 10.0, 14.0, 18.0}) p.drawLine(QPointF(x, 11), QPointF(x, 18));
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
        break;
    }
}
} // namespace

QPixmap pixmap(Icon icon, const QColor& colour, int size) {
    const qreal dpr = 2.0;  // sharp on high-density screens too
    QPixmap pm(int(size * dpr), int(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Painting is already in logical pixels thanks to the pixel ratio, so only the grid is scaled
    // here. At size 36 the factor is 1.5: a 2-unit stroke is 3 logical pixels, or 6 real ones.
    p.scale(size / 24.0, size / 24.0);
    draw(p, icon, colour);
    return pm;
}

QIcon make(Icon icon, const QColor& colour, int size) {
    QIcon out;
    out.addPixmap(pixmap(icon, colour, size), QIcon::Normal);
    QColor disabled = colour;
    // Replaces the colour's own alpha rather than multiplying it, so a translucent colour also
    // ends at 0.38. Giving the icon this pixmap keeps the style from making its own disabled
    // version.
    disabled.setAlphaF(0.38f);
    out.addPixmap(pixmap(icon, disabled, size), QIcon::Disabled);
    return out;
}

} // namespace kestrova::icons
