/*
 * Paints a shop-front icon and a short text beside it in one colour; the size hint and the
 * painting work from the same scaled icon size, gap and font, so the fixed-size widget holds both.
 */
#include "shared/widgets/app_logo.h"

#include "shared/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrova {

namespace {
const QString kText = QStringLiteral("QOR");
constexpr double kGap = 8;
} // namespace

AppLogo::AppLogo(double iconSize, double fontSize, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), iconSize_(iconSize), fontSize_(fontSize), color_(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The palette is read at each call, so a mark without its own colour follows a palette change at
// its next paint.
QColor AppLogo::color() const { return color_.value_or(palette().color(QPalette::Highlight)); }

QFont AppLogo::textFont() const { return theme::scaledFont(fontSize_, QFont::Bold); }

QSize AppLogo::sizeHint() const {
    const QFontMetrics metrics(textFont());
    const int icon = theme::scaledPixels(iconSize_);
    return {icon + int(kGap) + metrics.horizontalAdvance(kText), std::max(icon, metrics.height())};
}

void AppLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = theme::scaledPixels(iconSize_);
    const double top = (height() - s) / 2;
    const QColor c = color();

    // A shop front: an awning of three scallops over a body with a door.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const QRectF awning(s * 0.08, top + s * 0.12, s * 0.84, s * 0.24);
    p.drawRoundedRect(awning, s * 0.06, s * 0.06);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QRectF(awning.left() + i * awning.width() / 3, awning.bottom() - s * 0.1, awning.width() / 3, s * 0.18));
    QPainterPath body;
    body.addRoundedRect(QRectF(s * 0.16, top + s * 0.44, s * 0.68, s * 0.46), s * 0.06, s * 0.06);
    QPainterPath door;
    door.addRoundedRect(QRectF(s * 0.42, top + s * 0.6, s * 0.16, s * 0.3), s * 0.03, s * 0.03);
    // Door and body both end at 0.9 of the icon size, so subtracting the door leaves an opening
    // through which the background shows.
    p.drawPath(body.subtracted(door));

    // The shapes were filled with no outline, but text is drawn with the pen, so one is set again.
    p.setPen(c);
    p.setFont(textFont());
    p.drawText(QRectF(s + kGap, 0, width() - s - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft, kText);
}

} // namespace kestrova
