/*
 * Draws the back office's icons as strokes on a 24 × 24 grid and delivers them as pixmaps or as
 * QIcons with a fainter disabled state. pixmap() scales a painter to the wanted size and lets
 * draw() trace the shape, except for Bank and Lock, which come from the shared icons. make() and
 * tabIcon() both build on pixmap(). tabIcon() also paints a badge beside the drawing, placed by
 * badgeRect() on a canvas that tabIconSize() makes wide enough for four digits.
 */
#include "features/manager/widgets/back_office_icons.h"

#include "shared/theme/icons.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace kestrova::back_office_icons {

namespace {
constexpr qreal kDpr = 2.0;  // sharp on high-density screens too

// Each icon is drawn on a 24 × 24 grid.
void draw(QPainter& p, Icon icon, const QColor& c) {
    // The width is in grid units, so it scales with the icon: 2 units become 1.5 at size 18. The
    // round cap is also what makes drawPoint() leave a round dot in the help and error icons.
    p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case Icon::Inventory:
        p.drawRect(QRectF(3, 4, 18, 5));
        p.drawPolyline(QPolygonF({QPointF(5, 9), QPointF(5, 20), QPointF(19, 20), QPointF(19, 9)}));
        p.drawLine(QPointF(10, 13), QPointF(14, 13));
        break;
    case Icon::Warehouse:
        p.drawPolyline(QPolygonF({QPointF(3, 20), QPointF(3, 9), QPointF(12, 4), QPointF(21, 9), QPointF(21, 20)}));
        p.drawRect(QRectF(7, 12, 10, 8));
        p.drawLine(QPointF(7, 16), QPointF(17, 16));
        break;
    case Icon::People:
        p.drawEllipse(QPointF(9, 8), 3.2, 3.2);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. 0
        // to 180 draws only the upper half, so this rectangle may reach below the grid to 25 while
        // the stroke ends at 19.
        p.drawArc(QRectF(2.5, 13, 13, 12), 0, 180 * 16);
        p.drawEllipse(QPointF(16.5, 8.5), 2.6, 2.6);
        p.drawArc(QRectF(13.5, 13.5, 9, 9), 0, 180 * 16);
        break;
    case Icon::History:
        // Starts at 200°, just below nine o'clock, and runs 310° clockwise to 250°. The gap of 50°
        // is at the lower left, beside the arrow head.
        p.drawArc(QRectF(4, 4, 16, 16), 200 * 16, -310 * 16);
        p.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(4.5, 13), QPointF(8, 11)}));
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12), QPointF(15, 14)}));
        break;
    case Icon::BarChart:
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
        p.drawRect(QRectF(5, 12, 3, 8));
        p.drawRect(QRectF(10.5, 6, 3, 14));
        p.drawRect(QRectF(16, 9, 3, 11));
        break;
    case Icon::DiscountTag: {
        QPainterPath tag;
        tag.moveTo(3, 3); tag.lineTo(11, 3); tag.lineTo(21, 13); tag.lineTo(13, 21); tag.lineTo(3, 11);
        tag.closeSubpath();
        p.drawPath(tag);
        p.drawEllipse(QPointF(7.5, 7.5), 1.5, 1.5);
        p.drawLine(QPointF(10, 16), QPointF(16, 10));
        break;
    }
    case Icon::Bank:
    case Icon::Lock:
        break;  // the till's own drawings, see pixmap()
    case Icon::HelpCircle:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // From the left, 240° clockwise over the top to the lower right, ending near (13.5, 12.1),
        // just above the stem.
        p.drawArc(QRectF(9, 6.5, 6, 6), 180 * 16, -240 * 16);
        p.drawLine(QPointF(12, 12.6), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17.2));
        break;
    case Icon::Gear:
        p.drawEllipse(QPointF(12, 12), 3, 3);
        // Eight teeth, 45° apart. Restoring the painter each time makes every angle count from the
        // start instead of adding to the previous one. The ring drawn afterwards, of radius 6.5,
        // joins the inner ends at 6.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(45.0 * i);
            p.drawLine(QPointF(0, -6), QPointF(0, -9));
            p.restore();
        }
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        break;
    case Icon::Logout:
        p.drawPolyline(QPolygonF({QPointF(10, 4), QPointF(4, 4), QPointF(4, 20), QPointF(10, 20)}));
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
        break;
    case Icon::Login:
        p.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(20, 4), QPointF(20, 20), QPointF(14, 20)}));
        p.drawLine(QPointF(4, 12), QPointF(15, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 8), QPointF(15, 12), QPointF(11, 16)}));
        break;
    case Icon::Eye:
    case Icon::EyeOff: {
        QPainterPath eye;
        // A quadratic curve goes only halfway to its control point: with controls at y = 2 and y =
        // 22 the lids reach 7 and 17.
        eye.moveTo(2, 12); eye.quadTo(12, 2, 22, 12); eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (icon == Icon::EyeOff) p.drawLine(QPointF(4, 20), QPointF(20, 4));
        break;
    }
    case Icon::Error:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case Icon::Progress:
        // From twelve o'clock, 270° clockwise to nine o'clock, which leaves the upper left quarter
        // open.
        p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, -270 * 16);
        break;
    case Icon::Till:
        p.drawRoundedRect(QRectF(3, 12, 18, 8), 1.5, 1.5);
        p.drawRect(QRectF(6, 4, 12, 5));
        p.drawLine(QPointF(12, 9), QPointF(12, 12));
        p.drawLine(QPointF(7, 16), QPointF(17, 16));
        break;
    }
}

// Size 24 gives 48 × 48 device pixels, while painting still uses logical units. The fill is
// required, as a new pixmap's content is undefined.
QPixmap blank(int size) {
    QPixmap pm(int(size * kDpr), int(size * kDpr));
    pm.setDevicePixelRatio(kDpr);
    pm.fill(Qt::transparent);
    return pm;
}
} // namespace

QPixmap pixmap(Icon icon, const QColor& colour, int size) {
    // Bank and Lock must return here, because draw() paints nothing for them.
    if (icon == Icon::Bank) return icons::pixmap(icons::Icon::Bank, colour, size);
    if (icon == Icon::Lock) return icons::pixmap(icons::Icon::Lock, colour, size);
    QPixmap pm = blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    draw(p, icon, colour);
    return pm;
}

// The disabled pixmap is supplied with the colour faded, so Qt does not derive a grey one itself.
QIcon make(Icon icon, const QColor& colour, int size) {
    QIcon out;
    out.addPixmap(pixmap(icon, colour, size), QIcon::Normal);
    out.addPixmap(pixmap(icon, palette::withAlpha(colour, 0.38), size), QIcon::Disabled);
    return out;
}

namespace {
// The badge's text, and the gap between the icon's square and the badge's outline.
QFont badgeFont() { return theme::scaledFont(10, QFont::Bold); }
constexpr qreal kBadgeGap = 2;
} // namespace

// The height is 60% of the icon or the text's height plus 2, whichever is larger, but at most size
// - 1.5. With the 0.75 offset, half of the 1.5 outline, the tallest badge fits exactly between 0
// and size. The width is never below the height, so a short text gives a circle: at size 24, with
// text 13 high and 7 wide, both are 15.
QRectF badgeRect(const QString& badge, int size) {
    const QFontMetricsF metrics(badgeFont());
    const qreal h = std::min<qreal>(size - 1.5, std::max<qreal>(size * 0.6, metrics.height() + 2));
    const qreal w = std::max(h, metrics.horizontalAdvance(badge) + 8);
    // Over the icon's corner, at the largest text the badge hid half the drawing (the warehouse of
    // "Stocks" was a red pill): it stands beside the icon, at its top, its white outline included.
    return {size + kBadgeGap, 0.75, w, h};
}

// Measured for four digits whatever the badge says, so an icon keeps its size when its count
// changes or disappears. The extra 1 makes room for the outline's outer half. A text wider than
// "0000" would be cut at the right.
QSize tabIconSize(int size) {
    const QRectF widest = badgeRect(QStringLiteral("0000"), size);
    return {int(std::ceil(widest.right() + 1)), size};
}

QIcon tabIcon(Icon icon, const QColor& colour, const QString& badge, int size) {
    const QSize canvas = tabIconSize(size);
    QIcon out;
    for (const bool enabled : {true, false}) {
        // Only the drawing fades when disabled; the badge keeps its full colours in both states.
        const QColor c = enabled ? colour : palette::withAlpha(colour, 0.38);
        QPixmap pm(int(canvas.width() * kDpr), int(canvas.height() * kDpr));
        pm.setDevicePixelRatio(kDpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawPixmap(QPointF(0, 0), pixmap(icon, c, size));
        if (!badge.isEmpty()) {
            const QRectF pill = badgeRect(badge, size);
            // Half the height as radius gives the pill fully round ends.
            const qreal h = pill.height();
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(palette::red);
            p.drawRoundedRect(pill, h / 2, h / 2);
            p.setFont(badgeFont());
            p.setPen(Qt::white);
            p.drawText(pill, Qt::AlignCenter, badge);
        }
        // Painting has to end before the pixmap is handed to the icon.
        p.end();
        out.addPixmap(pm, enabled ? QIcon::Normal : QIcon::Disabled);
        // The selected state gets the same pixmap, otherwise Qt would generate a tinted one.
        if (enabled) out.addPixmap(pm, QIcon::Selected);
    }
    return out;
}

} // namespace kestrova::back_office_icons
