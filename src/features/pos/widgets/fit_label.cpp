/*
 * Keeps the label's full text and font untouched and works out at paint time what really appears.
 * The two modes split the work: shownFont() changes only Shrink labels and shownText() only Elide
 * ones. paintEvent() draws by hand when either differs from the label's own, and minimumSizeHint()
 * lets layouts squeeze the label down to that limit.
 */
#include "features/pos/widgets/fit_label.h"

#include <QPainter>
#include <QStyle>
#include <cmath>

namespace kestrova {

FitLabel::FitLabel(Fit fit, const QString& text, QWidget* parent) : QLabel(text, parent), fit_(fit) {
    setTextFormat(Qt::PlainText);
}

QFont FitLabel::shownFont() const {
    QFont font = this->font();
    if (fit_ != Fit::Shrink) return font;
    const int room = contentsRect().width();
    const int needed = QFontMetrics(font).horizontalAdvance(text());
    if (needed <= room || needed == 0) return font;
    const bool pixels = font.pixelSize() > 0;
    const double size = pixels ? font.pixelSize() : font.pointSizeF();
    // With size 15, room 80 and needed 100, the first try is 12 and least is 10.5. If 12 and 11
    // are still too wide, 10 ends the loop, because it is not above 10.5, whether or not the text
    // fits.
    const double least = size * kLeastShrink;
    // The size in proportion first, then a step down while the text is still too wide.
    for (double next = std::floor(size * room / needed); ; next -= 1) {
        next = std::max(next, std::floor(least));
        if (pixels) font.setPixelSize(std::max(1, int(next)));
        else font.setPointSizeF(std::max(1.0, next));
        if (next <= least || QFontMetrics(font).horizontalAdvance(text()) <= room) break;
    }
    return font;
}

QString FitLabel::shownText() const {
    if (fit_ != Fit::Elide) return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize FitLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    if (fit_ == Fit::Shrink) {
        QFont least = font();
        if (least.pixelSize() > 0) least.setPixelSize(std::max(1, int(std::floor(least.pixelSize() * kLeastShrink))));
        else least.setPointSizeF(std::max(1.0, std::floor(least.pointSizeF() * kLeastShrink)));
        const QMargins m = contentsMargins();
        size.setWidth(QFontMetrics(least).horizontalAdvance(text()) + m.left() + m.right() + 2 * margin());
    } else {
        // An elided label asks only for one letter and the ellipsis, so a long name cannot widen
        // its layout.
        size.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("M…")));
    }
    return size;
}

void FitLabel::paintEvent(QPaintEvent* event) {
    const QFont font = shownFont();
    const QString text = shownText();
    if (font == this->font() && text == this->text()) return QLabel::paintEvent(event);
    QPainter p(this);
    p.setFont(font);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&p, room, int(alignment()), palette(), isEnabled(), text, foregroundRole());
}

} // namespace kestrova
